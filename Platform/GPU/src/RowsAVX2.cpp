// Tile-memory rows to and from 8-bit unorm texels, eight pixels per AVX2 step: what
// every render pass does when it stores a BGRA, R or RG attachment and after every
// draw that writes one (the rounding). Compiled with -mavx2 -mfma -mf16c; the callers
// pick these at run time and fall back to the portable loops.
//
// Conversions round to nearest even like the portable code (cvtps2dq in the default
// rounding mode), clamp to [0, 1] and turn NaN into 0: values above 1 are clamped as
// floats (min keeps NaN, its second operand), those below 0 and NaN (which converts to
// the lowest integer) by the saturating packs to bytes.

#include "Rows.h"
#include "VectorTarget.h"

#if defined(__x86_64__)
#include <immintrin.h>

// Only the functions below are compiled for AVX2, FMA and F16C: the inline functions
// of the headers above stay baseline code, safe wherever the linker takes them from.
VANTOR_VECTOR_TARGET_PUSH("avx2,fma,f16c")

namespace platform::gpu::detail::avx2 {

namespace {

inline __m256 load2(const Float4 *p) { return _mm256_loadu_ps(reinterpret_cast<const float *>(p)); }
inline void store2(Float4 *p, __m256 v) { _mm256_storeu_ps(reinterpret_cast<float *>(p), v); }

// Lane-crossing shuffles all queue for one port of the CPU; pixels are moved between
// lanes by 16-byte loads and stores instead.
// Pixels p[i] and p[i + 4] as the two lanes of a register.
inline __m256 pixelLanes(const Float4 *p, int i)
{
    return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(reinterpret_cast<const float *>(p + i))),
                                _mm_loadu_ps(reinterpret_cast<const float *>(p + i + 4)), 1);
}
// Pixels 0..7 from registers holding pixels (0, 4), (1, 5), (2, 6), (3, 7) as lanes.
inline void storeLanes(Float4 *p, __m256 a, __m256 b, __m256 c, __m256 d)
{
    auto *f = reinterpret_cast<float *>(p);
    _mm_storeu_ps(f, _mm256_castps256_ps128(a));
    _mm_storeu_ps(f + 4, _mm256_castps256_ps128(b));
    _mm_storeu_ps(f + 8, _mm256_castps256_ps128(c));
    _mm_storeu_ps(f + 12, _mm256_castps256_ps128(d));
    _mm_storeu_ps(f + 16, _mm256_extractf128_ps(a, 1));
    _mm_storeu_ps(f + 20, _mm256_extractf128_ps(b, 1));
    _mm_storeu_ps(f + 24, _mm256_extractf128_ps(c, 1));
    _mm_storeu_ps(f + 28, _mm256_extractf128_ps(d, 1));
}

// Clamped above, scaled by 255 and rounded, as 32-bit integers: codes up to 255, or
// below 0 for values below 0 and NaN (the packs to bytes saturate those to 0).
inline __m256i codes(__m256 v)
{
    return _mm256_cvtps_epi32(_mm256_mul_ps(_mm256_min_ps(_mm256_set1_ps(1.0f), v), _mm256_set1_ps(255.0f)));
}

// Eight pixels (four registers of two) as eight 32-bit values each holding one
// pixel's four bytes, R G B A; with kSwap, B G R A.
template<bool kSwap>
inline __m256i packPixels(const Float4 *p)
{
    const __m256i a = codes(pixelLanes(p, 0)), b = codes(pixelLanes(p, 1)), c = codes(pixelLanes(p, 2)),
                  d = codes(pixelLanes(p, 3));
    // packs keeps lanes apart: lane 0 holds pixels 0 1 2 3, lane 1 pixels 4 5 6 7.
    const __m256i bytes = _mm256_packus_epi16(_mm256_packs_epi32(a, b), _mm256_packs_epi32(c, d));
    if constexpr (kSwap) {
        const __m256i swap = _mm256_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15, 2, 1, 0, 3, 6, 5,
                                              4, 7, 10, 9, 8, 11, 14, 13, 12, 15);
        return _mm256_shuffle_epi8(bytes, swap);
    }
    return bytes;
}

// Channel x (and y) of eight pixels, in pixel order.
inline void splitXY(const Float4 *p, __m256 &x, __m256 &y)
{
    const __m256 a = _mm256_unpacklo_ps(pixelLanes(p, 0), pixelLanes(p, 1));  // x0 x1 y0 y1 | x4 x5 y4 y5
    const __m256 b = _mm256_unpacklo_ps(pixelLanes(p, 2), pixelLanes(p, 3));  // x2 x3 y2 y3 | x6 x7 y6 y7
    x = _mm256_castpd_ps(_mm256_unpacklo_pd(_mm256_castps_pd(a), _mm256_castps_pd(b)));
    y = _mm256_castpd_ps(_mm256_unpackhi_pd(_mm256_castps_pd(a), _mm256_castps_pd(b)));
}

// Eight 32-bit codes (0..255) as eight bytes.
inline __m128i narrow(__m256i v)
{
    const __m128i words = _mm_packus_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    return _mm_packus_epi16(words, words);
}

}  // namespace

std::size_t writeUnorm8Row(PixelFormat format, const Float4 *values, std::byte *row, std::size_t count)
{
    const std::size_t n = count & ~std::size_t(7);
    switch (format) {
    case PixelFormat::bgra8Unorm:
        for (std::size_t i = 0; i < n; i += 8)
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(row + 4 * i),
                                packPixels<true>(values + i));
        return n;
    case PixelFormat::rgba8Unorm:
        for (std::size_t i = 0; i < n; i += 8)
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(row + 4 * i),
                                packPixels<false>(values + i));
        return n;
    case PixelFormat::r8Unorm:
        for (std::size_t i = 0; i < n; i += 8) {
            __m256 x, y;
            splitXY(values + i, x, y);
            _mm_storel_epi64(reinterpret_cast<__m128i *>(row + i), narrow(codes(x)));
        }
        return n;
    case PixelFormat::rg8Unorm:
        for (std::size_t i = 0; i < n; i += 8) {
            __m256 x, y;
            splitXY(values + i, x, y);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(row + 2 * i),
                             _mm_unpacklo_epi8(narrow(codes(x)), narrow(codes(y))));
        }
        return n;
    default:
        return 0;
    }
}

std::size_t readUnorm8Row(PixelFormat format, const std::byte *row, Float4 *out, std::size_t count)
{
    const std::size_t n = count & ~std::size_t(1);
    const __m256 inverse = _mm256_set1_ps(1.0f / 255.0f);
    switch (format) {
    case PixelFormat::bgra8Unorm:
    case PixelFormat::rgba8Unorm: {
        const bool swap = format == PixelFormat::bgra8Unorm;
        for (std::size_t i = 0; i < n; i += 2) {
            const __m128i eight = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(row + 4 * i));
            __m256 v = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(eight)), inverse);
            if (swap)
                v = _mm256_permute_ps(v, _MM_SHUFFLE(3, 0, 1, 2));
            store2(out + i, v);
        }
        return n;
    }
    case PixelFormat::r8Unorm: {
        // Eight bytes at a time, each spread into its pixel (v, 0, 0, 1).
        const std::size_t n8 = count & ~std::size_t(7);
        const __m256 zero = _mm256_setzero_ps();
        const __m256d tail = _mm256_castps_pd(_mm256_setr_ps(0, 1, 0, 1, 0, 1, 0, 1));
        for (std::size_t i = 0; i < n8; i += 8) {
            const __m128i eight = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(row + i));
            const __m256 v = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(eight)), inverse);
            const __m256d a = _mm256_castps_pd(_mm256_unpacklo_ps(v, zero));  // v0 0 v1 0 | v4 0 v5 0
            const __m256d b = _mm256_castps_pd(_mm256_unpackhi_ps(v, zero));  // v2 0 v3 0 | v6 0 v7 0
            storeLanes(out + i, _mm256_castpd_ps(_mm256_unpacklo_pd(a, tail)), _mm256_castpd_ps(_mm256_unpackhi_pd(a, tail)),
                       _mm256_castpd_ps(_mm256_unpacklo_pd(b, tail)), _mm256_castpd_ps(_mm256_unpackhi_pd(b, tail)));
        }
        return n8;
    }
    case PixelFormat::rg8Unorm: {
        const __m256 alpha = _mm256_setr_ps(0, 0, 0, 1, 0, 0, 0, 1);
        for (std::size_t i = 0; i < n; i += 2) {
            const auto *b = reinterpret_cast<const std::uint8_t *>(row + 2 * i);
            const __m256 v = _mm256_setr_ps(float(b[0]), float(b[1]), 0, 0, float(b[2]), float(b[3]), 0, 0);
            store2(out + i, _mm256_add_ps(_mm256_mul_ps(v, inverse), alpha));
        }
        return n;
    }
    default:
        return 0;
    }
}

std::size_t roundUnormRow(Float4 *values, std::size_t count, float scale, std::size_t channels)
{
    const std::size_t n = count & ~std::size_t(1);
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f), s = _mm256_set1_ps(scale),
                 inverse = _mm256_set1_ps(1.0f / scale);
    const float k1 = channels > 1 ? 1.0f : 0.0f, k2 = channels > 2 ? 1.0f : 0.0f, k3 = channels > 3 ? 1.0f : 0.0f;
    const float fill = channels > 3 ? 0.0f : 1.0f;
    const __m256 keep = _mm256_setr_ps(1, k1, k2, k3, 1, k1, k2, k3);
    const __m256 alpha = _mm256_setr_ps(0, 0, 0, fill, 0, 0, 0, fill);
    for (std::size_t i = 0; i < n; i += 2) {
        __m256 v = _mm256_min_ps(_mm256_max_ps(load2(values + i), zero), one);
        v = _mm256_round_ps(_mm256_mul_ps(v, s), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
        // The portable code multiplies by the inverse too: the same value bit for bit.
        v = _mm256_mul_ps(v, inverse);
        store2(values + i, _mm256_add_ps(_mm256_mul_ps(v, keep), alpha));
    }
    return n;
}

}  // namespace platform::gpu::detail::avx2

VANTOR_VECTOR_TARGET_POP
#endif
