// The linear-to-sRGB bytes loop for AVX2: eight pixels a step, the same expressions as
// the reference (a multiply, then an add; the file is built without contraction into
// fused multiply-adds), so the same bytes. The indices are made in vectors and the
// table is read with plain loads: no gather.
#include "SrgbBytesAVX2.h"
#include "VectorTarget.h"

#include <cstring>

#include <immintrin.h>

VANTOR_VECTOR_TARGET_PUSH("avx2,fma")

namespace platform::gpu::detail::avx2 {

std::size_t linearToSrgbBytes(const float *rgba, std::uint8_t *out, std::size_t pixels, float gain,
                              const std::uint8_t *table)
{
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f), half = _mm256_set1_ps(0.5f);
    // Lanes 3 and 7 of a pair of pixels are alpha: not scaled by the gain, and scaled to
    // 0…255 where the colours become table indices.
    const __m256 gains = _mm256_setr_ps(gain, gain, gain, 1.0f, gain, gain, gain, 1.0f);
    const __m256 scales = _mm256_setr_ps(float(kSrgbSteps), float(kSrgbSteps), float(kSrgbSteps), 255.0f,
                                         float(kSrgbSteps), float(kSrgbSteps), float(kSrgbSteps), 255.0f);
    alignas(32) std::int32_t index[32];
    std::size_t i = 0;
    for (; i + 8 <= pixels; i += 8) {
        const float *src = rgba + i * 4;
        for (int k = 0; k < 4; ++k) {
            const __m256 v = _mm256_mul_ps(_mm256_loadu_ps(src + 8 * k), gains);
            // Held to 0…1: max(v, 0) gives 0 for NaN (its second operand), then min(·, 1).
            const __m256 held = _mm256_min_ps(_mm256_max_ps(v, zero), one);
            _mm256_store_si256(reinterpret_cast<__m256i *>(index + 8 * k),
                               _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(held, scales), half)));
        }
        std::uint8_t *dst = out + i * 4;
        for (int p = 0; p < 8; ++p) {
            const std::int32_t *at = index + 4 * p;
            const std::uint32_t word = std::uint32_t(table[at[0]]) | std::uint32_t(table[at[1]]) << 8 |
                                       std::uint32_t(table[at[2]]) << 16 | std::uint32_t(at[3]) << 24;
            std::memcpy(dst + 4 * p, &word, 4);
        }
    }
    return i;
}

}  // namespace platform::gpu::detail::avx2

VANTOR_VECTOR_TARGET_POP
