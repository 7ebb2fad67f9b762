#pragma once
// CPU features the fast paths need, checked at run time (x86 only).

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>

#include <cstdlib>
#include <string_view>

namespace platform::gpu::detail {

// F16C, from CPUID leaf 1 (ECX bit 29): clang 16 does not know "f16c" for
// __builtin_cpu_supports.
inline bool cpuHasF16CBit()
{
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    return __get_cpuid(1, &eax, &ebx, &ecx, &edx) && (ecx & bit_F16C) != 0;
}

// Whether the environment variable VANTOR_PORTABLE_LOOPS (set, not empty and not "0")
// asks for the portable loops everywhere: the test suite runs once so, so that the
// portable code is what it checks on a CPU with AVX2 too.
inline bool portableLoopsForced()
{
    static const bool forced = [] {
        const char *v = std::getenv("VANTOR_PORTABLE_LOOPS");
        return v && *v && std::string_view(v) != "0";
    }();
    return forced;
}

// AVX2, FMA and F16C together: what the vectorised variants are compiled for (and not
// forced off).
inline bool cpuRunsAVX2Variants()
{
    static const bool has = !portableLoopsForced() && __builtin_cpu_supports("avx2") &&
                            __builtin_cpu_supports("fma") && cpuHasF16CBit();
    return has;
}

}  // namespace platform::gpu::detail
#endif
