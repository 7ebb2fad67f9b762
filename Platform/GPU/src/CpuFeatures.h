#pragma once
// CPU features the fast paths need, checked at run time (x86 only).

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>

namespace platform::gpu::detail {

// F16C, from CPUID leaf 1 (ECX bit 29): clang 16 does not know "f16c" for
// __builtin_cpu_supports.
inline bool cpuHasF16CBit()
{
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    return __get_cpuid(1, &eax, &ebx, &ecx, &edx) && (ecx & bit_F16C) != 0;
}

// AVX2, FMA and F16C together: what the vectorised variants are compiled for.
inline bool cpuRunsAVX2Variants()
{
    static const bool has =
        __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") && cpuHasF16CBit();
    return has;
}

// The AVX2 variants with AVX-512 (F, BW, VL and VNNI) as well.
inline bool cpuRunsAVX512Variants()
{
    static const bool has = cpuRunsAVX2Variants() && __builtin_cpu_supports("avx512f") &&
                            __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl") &&
                            __builtin_cpu_supports("avx512vnni");
    return has;
}

}  // namespace platform::gpu::detail
#endif
