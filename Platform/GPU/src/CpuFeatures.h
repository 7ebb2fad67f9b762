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

// Whether the environment variable `name` is set, not empty and not "0".
inline bool environmentSwitch(const char *name)
{
    const char *v = std::getenv(name);
    return v && *v && std::string_view(v) != "0";
}

// VANTOR_SCALAR_LOOPS: the plain scalar loops everywhere, the reference each vector
// variant is tested against (the test suite runs once so).
inline bool scalarLoopsForced()
{
    static const bool forced = environmentSwitch("VANTOR_SCALAR_LOOPS");
    return forced;
}

// VANTOR_PORTABLE_LOOPS: the road of a CPU without AVX2, FMA and F16C, whatever this
// one has: the SSE4.1 variants where the CPU has SSE4.1, else the scalar loops. The
// test suite runs once so, and the benchmarks show that road on a CPU with AVX2.
inline bool portableLoopsForced()
{
    static const bool forced = environmentSwitch("VANTOR_PORTABLE_LOOPS") || scalarLoopsForced();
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

// SSE4.1 (with SSSE3) where the AVX2 variants do not run: the variants of the kernels
// that have one for that road (the 8-bit recording and conversion, the viewfinder's
// kernels), the scalar loops elsewhere.
inline bool cpuRunsSSE41Variants()
{
    static const bool has = !scalarLoopsForced() && !cpuRunsAVX2Variants() && __builtin_cpu_supports("ssse3") &&
                            __builtin_cpu_supports("sse4.1");
    return has;
}

// AVX (its 256-bit float and double vectors, with the system saving their registers)
// beside the SSE4.1 variants: the recording kernels then take their AVX variant.
inline bool cpuHasAVX()
{
    static const bool has = __builtin_cpu_supports("avx") && !environmentSwitch("VANTOR_NO_AVX");
    return has;
}

}  // namespace platform::gpu::detail
#endif
