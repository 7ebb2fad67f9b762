// The linear-to-sRGB bytes loop for AVX2: two pixels a step, the same expressions as
// the reference (a multiply, then an add: no fused multiply-add), so the same bytes.
#include "SrgbBytesAVX2.h"

#include <cstring>

#include <immintrin.h>

#pragma GCC target("avx2,fma")

namespace platform::gpu::detail::avx2 {

std::size_t linearToSrgbBytes(const float *rgba, std::uint8_t *out, std::size_t pixels, const std::uint8_t *table)
{
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f), half = _mm256_set1_ps(0.5f);
    const __m256 steps = _mm256_set1_ps(float(kSrgbSteps)), alphaScale = _mm256_set1_ps(255.0f);
    const __m256i low = _mm256_set1_epi32(0xFF);
    const auto *bytes = reinterpret_cast<const int *>(table);
    std::size_t i = 0;
    for (; i + 2 <= pixels; i += 2) {
        const __m256 v = _mm256_loadu_ps(rgba + i * 4);
        // Held to 0…1: max(v, 0) gives 0 for NaN (its second operand), then min(·, 1).
        const __m256 held = _mm256_min_ps(_mm256_max_ps(v, zero), one);
        const __m256i index = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(held, steps), half));
        const __m256i colour = _mm256_and_si256(_mm256_i32gather_epi32(bytes, index, 1), low);
        const __m256i alpha = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(held, alphaScale), half));
        const __m256i both = _mm256_blend_epi32(colour, alpha, 0x88);  // lanes 3 and 7 are alpha
        // Eight 32-bit values to eight bytes.
        const __m128i packed16 = _mm_packus_epi32(_mm256_castsi256_si128(both), _mm256_extracti128_si256(both, 1));
        const __m128i packed8 = _mm_packus_epi16(packed16, packed16);
        const long long eight = _mm_cvtsi128_si64(packed8);
        std::memcpy(out + i * 4, &eight, 8);
    }
    return i;
}

}  // namespace platform::gpu::detail::avx2
