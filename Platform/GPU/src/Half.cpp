/*
 * Converts arrays between 32-bit floats and 16-bit halves, eight values at a time where the
 * processor has F16C and one at a time otherwise. The public functions ask cpuHasF16C on each call
 * and fall back to the scalar loops, which are also the sole path on other architectures.
 */
#include <Platform/GPU/Half.h>

#if defined(__x86_64__) || defined(__i386__)
#include "CpuFeatures.h"
#include <immintrin.h>
#define VANTOR_GPU_HAS_F16C_PATH 1
#endif

namespace platform::gpu {

void convertFloatToHalfScalar(const float *source, std::uint16_t *destination, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        destination[i] = floatToHalf(source[i]);
}

void convertHalfToFloatScalar(const std::uint16_t *source, float *destination, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        destination[i] = halfToFloat(source[i]);
}

#ifdef VANTOR_GPU_HAS_F16C_PATH
namespace {

// The target attribute allows these instructions in this function alone, so call it only after
// cpuHasF16C returned true.
__attribute__((target("avx,f16c"))) void floatToHalfF16C(const float *source, std::uint16_t *destination,
                                                          std::size_t count)
{
    std::size_t i = 0;
    // Takes full blocks of eight; with a count of 19, two blocks cover 16 values and the loop
    // below does the last 3.
    for (; i + 8 <= count; i += 8) {
        const __m256 v = _mm256_loadu_ps(source + i);
        // Rounds to nearest, with ties to even, whatever rounding mode the thread has set.
        const __m128i h = _mm256_cvtps_ph(v, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(destination + i), h);
    }
    for (; i < count; ++i)
        destination[i] = floatToHalf(source[i]);
}

__attribute__((target("avx,f16c"))) void halfToFloatF16C(const std::uint16_t *source, float *destination,
                                                          std::size_t count)
{
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m128i h = _mm_loadu_si128(reinterpret_cast<const __m128i *>(source + i));
        _mm256_storeu_ps(destination + i, _mm256_cvtph_ps(h));
    }
    for (; i < count; ++i)
        destination[i] = halfToFloat(source[i]);
}

bool cpuHasF16C()
{
    // Worked out once, on the first call, so forcing the portable loops later has no effect.
    static const bool has = [] {
        __builtin_cpu_init();
        return !detail::portableLoopsForced() && __builtin_cpu_supports("avx") && detail::cpuHasF16CBit();
    }();
    return has;
}

}  // namespace
#endif

bool halfConversionIsVectorised()
{
#ifdef VANTOR_GPU_HAS_F16C_PATH
    return cpuHasF16C();
#else
    return false;
#endif
}

void convertFloatToHalf(const float *source, std::uint16_t *destination, std::size_t count)
{
#ifdef VANTOR_GPU_HAS_F16C_PATH
    if (cpuHasF16C())
        return floatToHalfF16C(source, destination, count);
#endif
    convertFloatToHalfScalar(source, destination, count);
}

void convertHalfToFloat(const std::uint16_t *source, float *destination, std::size_t count)
{
#ifdef VANTOR_GPU_HAS_F16C_PATH
    if (cpuHasF16C())
        return halfToFloatF16C(source, destination, count);
#endif
    convertHalfToFloatScalar(source, destination, count);
}

}  // namespace platform::gpu
