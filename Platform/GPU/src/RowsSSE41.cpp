// Tile-memory rows to and from 8-bit unorm texels for a CPU without AVX2 (SSE4.1 with
// SSSE3), four pixels a step: the arithmetic of RowsAVX2.cpp on 128-bit registers, so
// the same bytes and values as the portable loops (rounding to nearest even, clamped to
// [0, 1], NaN to 0: values above 1 clamped as floats, those below 0 and NaN by the
// saturating packs).

#include "Rows.h"
#include "VectorTarget.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>

// Only the functions below are compiled for SSE4.1: the inline functions of the headers
// above stay baseline code, safe wherever the linker takes them from.
VANTOR_VECTOR_TARGET_PUSH("sse4.1")

namespace platform::gpu::detail::sse41 {

namespace {

inline __m128 load(const Float4 *p) { return _mm_loadu_ps(reinterpret_cast<const float *>(p)); }
inline void store(Float4 *p, __m128 v) { _mm_storeu_ps(reinterpret_cast<float *>(p), v); }

// Clamped above, scaled by 255 and rounded, as 32-bit integers.
inline __m128i codes(__m128 v)
{
    return _mm_cvtps_epi32(_mm_mul_ps(_mm_min_ps(_mm_set1_ps(1.0f), v), _mm_set1_ps(255.0f)));
}

// Four pixels as four 32-bit values each holding one pixel's bytes, R G B A; with
// kSwap, B G R A.
template<bool kSwap>
inline __m128i packPixels(const Float4 *p)
{
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(codes(load(p)), codes(load(p + 1))),
                                           _mm_packs_epi32(codes(load(p + 2)), codes(load(p + 3))));
    if constexpr (kSwap)
        return _mm_shuffle_epi8(bytes, _mm_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15));
    return bytes;
}

// Channels x and y of four pixels, in pixel order.
inline void splitXY(const Float4 *p, __m128 &x, __m128 &y)
{
    const __m128 a = _mm_unpacklo_ps(load(p), load(p + 1));      // x0 x1 y0 y1
    const __m128 b = _mm_unpacklo_ps(load(p + 2), load(p + 3));  // x2 x3 y2 y3
    x = _mm_movelh_ps(a, b);
    y = _mm_movehl_ps(b, a);
}

// Four 32-bit codes (0..255, or below 0) as four bytes in the low word.
inline __m128i narrow(__m128i v)
{
    const __m128i words = _mm_packs_epi32(v, v);
    return _mm_packus_epi16(words, words);
}

}  // namespace

std::size_t writeUnorm8Row(PixelFormat format, const Float4 *values, std::byte *row, std::size_t count)
{
    const std::size_t n = count & ~std::size_t(3);
    switch (format) {
    case PixelFormat::bgra8Unorm:
        for (std::size_t i = 0; i < n; i += 4)
            _mm_storeu_si128(reinterpret_cast<__m128i *>(row + 4 * i), packPixels<true>(values + i));
        return n;
    case PixelFormat::rgba8Unorm:
        for (std::size_t i = 0; i < n; i += 4)
            _mm_storeu_si128(reinterpret_cast<__m128i *>(row + 4 * i), packPixels<false>(values + i));
        return n;
    case PixelFormat::r8Unorm:
        for (std::size_t i = 0; i < n; i += 4) {
            __m128 x, y;
            splitXY(values + i, x, y);
            const int four = _mm_cvtsi128_si32(narrow(codes(x)));
            std::memcpy(row + i, &four, 4);
        }
        return n;
    case PixelFormat::rg8Unorm:
        for (std::size_t i = 0; i < n; i += 4) {
            __m128 x, y;
            splitXY(values + i, x, y);
            _mm_storel_epi64(reinterpret_cast<__m128i *>(row + 2 * i),
                             _mm_unpacklo_epi8(narrow(codes(x)), narrow(codes(y))));
        }
        return n;
    default:
        return 0;
    }
}

std::size_t readUnorm8Row(PixelFormat format, const std::byte *row, Float4 *out, std::size_t count)
{
    const __m128 inverse = _mm_set1_ps(1.0f / 255.0f);
    switch (format) {
    case PixelFormat::bgra8Unorm:
    case PixelFormat::rgba8Unorm: {
        const bool swap = format == PixelFormat::bgra8Unorm;
        for (std::size_t i = 0; i < count; ++i) {
            int four;
            std::memcpy(&four, row + 4 * i, 4);
            __m128 v = _mm_mul_ps(_mm_cvtepi32_ps(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(four))), inverse);
            if (swap)
                v = _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 0, 1, 2));
            store(out + i, v);
        }
        return count;
    }
    case PixelFormat::r8Unorm: {
        const __m128 tail = _mm_setr_ps(0, 0, 0, 1);
        for (std::size_t i = 0; i < count; ++i) {
            const float v = float(std::to_integer<std::uint8_t>(row[i]));
            store(out + i, _mm_add_ps(_mm_mul_ps(_mm_setr_ps(v, 0, 0, 0), inverse), tail));
        }
        return count;
    }
    case PixelFormat::rg8Unorm: {
        const __m128 alpha = _mm_setr_ps(0, 0, 0, 1);
        for (std::size_t i = 0; i < count; ++i) {
            const auto *b = reinterpret_cast<const std::uint8_t *>(row + 2 * i);
            store(out + i, _mm_add_ps(_mm_mul_ps(_mm_setr_ps(float(b[0]), float(b[1]), 0, 0), inverse), alpha));
        }
        return count;
    }
    default:
        return 0;
    }
}

std::size_t roundUnormRow(Float4 *values, std::size_t count, float scale, std::size_t channels)
{
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f), s = _mm_set1_ps(scale),
                 inverse = _mm_set1_ps(1.0f / scale);
    const float k1 = channels > 1 ? 1.0f : 0.0f, k2 = channels > 2 ? 1.0f : 0.0f, k3 = channels > 3 ? 1.0f : 0.0f;
    const __m128 keep = _mm_setr_ps(1, k1, k2, k3), alpha = _mm_setr_ps(0, 0, 0, channels > 3 ? 0.0f : 1.0f);
    for (std::size_t i = 0; i < count; ++i) {
        __m128 v = _mm_min_ps(_mm_max_ps(load(values + i), zero), one);
        v = _mm_round_ps(_mm_mul_ps(v, s), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
        // The portable code multiplies by the inverse too: the same value bit for bit.
        v = _mm_mul_ps(v, inverse);
        store(values + i, _mm_add_ps(_mm_mul_ps(v, keep), alpha));
    }
    return count;
}

}  // namespace platform::gpu::detail::sse41

VANTOR_VECTOR_TARGET_POP
#endif
