// The colour stages' row loops for AVX2, two pixels (eight floats) a step, computing the
// scalar references' expressions in the same order (built without contraction into
// fused multiply-adds, see CMakeLists): the same floats. A pixel left over at the end,
// and a pair with a value outside a table's range, go through the reference.
#include "ColorRowsAVX2.h"
#include "VectorTarget.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

// Only what follows is compiled for AVX2 (the headers' inline functions stay baseline
// code). Elsewhere than x86-64 the variant is the reference.
#if defined(__x86_64__) && defined(__GNUC__)
#define COLOR_ROWS_AVX2 1
VANTOR_VECTOR_TARGET_PUSH("avx2,fma,f16c")
#endif

namespace platform::gpu::avx2 {

#if defined(COLOR_ROWS_AVX2)

namespace {

// Two pixels a step; `Mixed`: the cube's colour laid over the pixel by `share`
// (mixedCubeRowsScalar's expressions: the matrix's four products summed in order,
// plus 0, then top·a + under·(1 − a)).
template <bool Mixed>
void cubeRowsOf(const ColorCube &cube, float share, float *px, std::size_t count)
{
    const float *t = cube.entries;
    const std::int32_t n = cube.size, dg = n * 4, db = dg * n;
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f), scale = _mm256_set1_ps(float(n - 1));
    // The matrix's coefficients of red, green, blue and alpha for the four output lanes.
    const __m256 k0 = _mm256_setr_ps(1, 0, 0, 0, 1, 0, 0, 0), k1 = _mm256_setr_ps(0, 1, 0, 0, 0, 1, 0, 0),
                 k2 = _mm256_setr_ps(0, 0, 1, 0, 0, 0, 1, 0), k3 = _mm256_setr_ps(0, 0, 0, share, 0, 0, 0, share);
    (void)k0, (void)k1, (void)k2, (void)k3;
    const __m256i last = _mm256_set1_epi32(n - 2), strides = _mm256_setr_epi32(4, dg, db, 0, 4, dg, db, 0);
    std::size_t i = 0;
    for (; i + 2 <= count; i += 2) {
        float *p = px + 4 * i;
        const __m256 v = _mm256_loadu_ps(p);
        // v > 0 ? min(v, 1) : 0 (NaN: 0), × the index range.
        const __m256 pos = _mm256_mul_ps(_mm256_and_ps(_mm256_cmp_ps(v, zero, _CMP_GT_OQ), _mm256_min_ps(v, one)), scale);
        const __m256i lo = _mm256_min_epi32(_mm256_cvttps_epi32(pos), last);
        const __m256 f = _mm256_sub_ps(pos, _mm256_cvtepi32_ps(lo));
        alignas(32) std::int32_t offset[8];
        _mm256_store_si256(reinterpret_cast<__m256i *>(offset), _mm256_mullo_epi32(lo, strides));
        const float *a = t + (offset[0] + offset[1] + offset[2]), *b = t + (offset[4] + offset[5] + offset[6]);
        // Each pixel's weights across its lane.
        const __m256 f0 = _mm256_permute_ps(f, 0x00), f1 = _mm256_permute_ps(f, 0x55), f2 = _mm256_permute_ps(f, 0xAA);
        const __m256 g0 = _mm256_sub_ps(one, f0), g1 = _mm256_sub_ps(one, f1), g2 = _mm256_sub_ps(one, f2);
        // Along red at a (green, blue) corner: the entry and the next, both pixels.
        const auto alongRed = [&](std::int32_t at) {
            const __m256 low = _mm256_loadu2_m128(b + at, a + at), high = _mm256_loadu2_m128(b + at + 4, a + at + 4);
            return _mm256_add_ps(_mm256_mul_ps(low, g0), _mm256_mul_ps(high, f0));
        };
        const __m256 c00 = alongRed(0), c10 = alongRed(dg), c01 = alongRed(db), c11 = alongRed(dg + db);
        const __m256 c0 = _mm256_add_ps(_mm256_mul_ps(c00, g1), _mm256_mul_ps(c10, f1));
        const __m256 c1 = _mm256_add_ps(_mm256_mul_ps(c01, g1), _mm256_mul_ps(c11, f1));
        const __m256 out = _mm256_add_ps(_mm256_mul_ps(c0, g2), _mm256_mul_ps(c1, f2));
        if constexpr (!Mixed) {
            _mm256_storeu_ps(p, _mm256_blend_ps(out, v, 0x88));  // alpha as it was
        } else {
            // The cube's result with the pixel's alpha, through the matrix: lane c sums
            // row c's coefficients times the four channels, channel by channel.
            const __m256 in = _mm256_blend_ps(out, v, 0x88);
            const __m256 top = _mm256_add_ps(
                _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(k0, _mm256_permute_ps(in, 0x00)),
                                                          _mm256_mul_ps(k1, _mm256_permute_ps(in, 0x55))),
                                            _mm256_mul_ps(k2, _mm256_permute_ps(in, 0xAA))),
                              _mm256_mul_ps(k3, _mm256_permute_ps(in, 0xFF))),
                zero);
            // top's alpha > 0 ? min(it, 1) : 0 (NaN: 0), across each pixel's lane.
            const __m256 ta = _mm256_permute_ps(top, 0xFF);
            const __m256 a = _mm256_and_ps(_mm256_cmp_ps(ta, zero, _CMP_GT_OQ), _mm256_min_ps(ta, one));
            const __m256 mixed = _mm256_add_ps(_mm256_mul_ps(top, a), _mm256_mul_ps(v, _mm256_sub_ps(one, a)));
            _mm256_storeu_ps(p, _mm256_blend_ps(mixed, v, 0x88));
        }
    }
    if (i < count) {
        if constexpr (Mixed)
            mixedCubeRowsScalar(cube, share, px + 4 * i, count - i);
        else
            cubeRowsScalar(cube, px + 4 * i, count - i);
    }
}

}  // namespace

void cubeRows(const ColorCube &cube, float *px, std::size_t count) { cubeRowsOf<false>(cube, 0, px, count); }

void mixedCubeRows(const ColorCube &cube, float share, float *px, std::size_t count)
{
    cubeRowsOf<true>(cube, share, px, count);
}



void tableRows(const ChannelTables &tables, float *px, std::size_t count)
{
    // Two pixels a step: the arithmetic on both at once, the indices stored, then for
    // each channel one 8-byte load of its entries k and k + 1 (gathers cost more here).
    const auto stride = std::int32_t(tables.channelStride);
    const __m256 low = _mm256_set1_ps(tables.low), span = _mm256_set1_ps(tables.span), zero = _mm256_setzero_ps(),
                 one = _mm256_set1_ps(1.0f), steps = _mm256_set1_ps(float(tables.steps)),
                 reciprocal = _mm256_set1_ps(1.0f / tables.span);
    const __m256i lastStart = _mm256_set1_epi32(tables.steps - 1),
                  channels = _mm256_setr_epi32(0, stride, 2 * stride, 0, 0, stride, 2 * stride, 0),
                  colour = _mm256_setr_epi32(-1, -1, -1, 0, -1, -1, -1, 0);
    // Over a span that is a power of two, × its reciprocal is the quotient exactly.
    int exponent = 0;
    const bool powerOfTwo = std::isfinite(tables.span) && std::frexp(tables.span, &exponent) == 0.5f;
    const float *values = tables.values;
    std::size_t i = 0;
    for (; i + 2 <= count; i += 2) {
        float *p = px + 4 * i;
        const __m256 v = _mm256_loadu_ps(p);
        const __m256 at = powerOfTwo ? _mm256_mul_ps(_mm256_sub_ps(v, low), reciprocal)
                                     : _mm256_div_ps(_mm256_sub_ps(v, low), span);
        const __m256 inside = _mm256_and_ps(_mm256_cmp_ps(at, zero, _CMP_GE_OQ), _mm256_cmp_ps(at, one, _CMP_LT_OQ));
        if (tables.outside && (_mm256_movemask_ps(inside) & 0x77) != 0x77) {
            tableRowsScalar(tables, p, 2);
            continue;
        }
        // Outside (held at the ends): the cell at the start (its first entry) or at the
        // end (its second entry).
        const __m256 above = _mm256_cmp_ps(at, one, _CMP_GE_OQ);
        const __m256 pos = _mm256_mul_ps(at, steps);
        const __m256i k = _mm256_blendv_epi8(_mm256_and_si256(_mm256_castps_si256(above), lastStart),
                                             _mm256_min_epi32(_mm256_cvttps_epi32(pos), lastStart),
                                             _mm256_castps_si256(inside));
        const __m256 f = _mm256_sub_ps(pos, _mm256_cvtepi32_ps(k));
        alignas(32) std::int32_t index[8];
        _mm256_store_si256(reinterpret_cast<__m256i *>(index), _mm256_and_si256(_mm256_add_epi32(k, channels), colour));
        const auto pair = [&](int lane) {
            return _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(values + index[lane])));
        };
        // Per pixel: r_k g_k r_k+1 g_k+1 and b_k b_k+1, into (r g b b)_k and (r g b b)_k+1.
        const __m128 rgA = _mm_unpacklo_ps(pair(0), pair(1)), bA = pair(2);
        const __m128 rgB = _mm_unpacklo_ps(pair(4), pair(5)), bB = pair(6);
        const __m256 first = _mm256_set_m128(_mm_shuffle_ps(rgB, bB, _MM_SHUFFLE(0, 0, 1, 0)),
                                             _mm_shuffle_ps(rgA, bA, _MM_SHUFFLE(0, 0, 1, 0)));
        const __m256 second = _mm256_set_m128(_mm_shuffle_ps(rgB, bB, _MM_SHUFFLE(1, 1, 3, 2)),
                                              _mm_shuffle_ps(rgA, bA, _MM_SHUFFLE(1, 1, 3, 2)));
        const __m256 mixed = _mm256_add_ps(first, _mm256_mul_ps(_mm256_sub_ps(second, first), f));
        const __m256 out = _mm256_blendv_ps(_mm256_blendv_ps(first, second, above), mixed, inside);
        _mm256_storeu_ps(p, _mm256_blend_ps(out, v, 0x88));  // alpha as it was
    }
    if (i < count)
        tableRowsScalar(tables, px + 4 * i, count - i);
}

namespace {

// Each pixel's red, green, blue and luma across its lane.
struct Channels {
    __m256 r, g, b, l;
};
inline Channels channelsOf(__m256 v)
{
    const __m256 r = _mm256_permute_ps(v, 0x00), g = _mm256_permute_ps(v, 0x55), b = _mm256_permute_ps(v, 0xAA);
    const __m256 l = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(kLumaR), r), _mm256_mul_ps(_mm256_set1_ps(kLumaG), g)),
                                   _mm256_mul_ps(_mm256_set1_ps(kLumaB), b));
    return {r, g, b, l};
}

}  // namespace

void vibranceRows(float amount, float *px, std::size_t count)
{
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f), k = _mm256_set1_ps(amount);
    std::size_t i = 0;
    for (; i + 2 <= count; i += 2) {
        float *p = px + 4 * i;
        const __m256 v = _mm256_loadu_ps(p);
        const auto [r, g, b, l] = channelsOf(v);
        // std::max(a, b) is (a < b ? b : a): max_ps(b, a); std::min(a, b): min_ps(b, a).
        const __m256 d = _mm256_sub_ps(_mm256_max_ps(b, _mm256_max_ps(g, r)), _mm256_min_ps(b, _mm256_min_ps(g, r)));
        // std::clamp(d, 0, 1): d < 0 ? 0 : 1 < d ? 1 : d (NaN stays).
        const __m256 chroma = _mm256_blendv_ps(_mm256_blendv_ps(d, one, _mm256_cmp_ps(one, d, _CMP_LT_OQ)), zero,
                                               _mm256_cmp_ps(d, zero, _CMP_LT_OQ));
        const __m256 scale = _mm256_add_ps(one, _mm256_mul_ps(k, _mm256_sub_ps(one, chroma)));
        const __m256 out = _mm256_add_ps(l, _mm256_mul_ps(_mm256_sub_ps(v, l), scale));
        _mm256_storeu_ps(p, _mm256_blend_ps(out, v, 0x88));  // alpha as it was
    }
    if (i < count)
        vibranceRowsScalar(amount, px + 4 * i, count - i);
}

void colorControlRows(const ColorControls &controls, float *px, std::size_t count)
{
    const __m256 saturation = _mm256_set1_ps(controls.saturation), brightness = _mm256_set1_ps(controls.brightness),
                 contrast = _mm256_set1_ps(controls.contrast), half = _mm256_set1_ps(0.5f);
    std::size_t i = 0;
    for (; i + 2 <= count; i += 2) {
        float *p = px + 4 * i;
        const __m256 v = _mm256_loadu_ps(p);
        const __m256 l = channelsOf(v).l;
        const __m256 moved = _mm256_add_ps(_mm256_add_ps(l, _mm256_mul_ps(_mm256_sub_ps(v, l), saturation)), brightness);
        const __m256 out = _mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(moved, half), contrast), half);
        _mm256_storeu_ps(p, _mm256_blend_ps(out, v, 0x88));
    }
    if (i < count)
        colorControlRowsScalar(controls, px + 4 * i, count - i);
}

void brightnessRows(float amount, float *px, std::size_t count)
{
    const __m256 k = _mm256_setr_ps(amount, amount, amount, 0, amount, amount, amount, 0);
    std::size_t i = 0;
    for (; i + 2 <= count; i += 2) {
        const __m256 v = _mm256_loadu_ps(px + 4 * i);
        _mm256_storeu_ps(px + 4 * i, _mm256_blend_ps(_mm256_add_ps(v, k), v, 0x88));
    }
    if (i < count)
        brightnessRowsScalar(amount, px + 4 * i, count - i);
}

void contrastRows(float factor, float *px, std::size_t count)
{
    const __m256 k = _mm256_set1_ps(factor), half = _mm256_set1_ps(0.5f);
    std::size_t i = 0;
    for (; i + 2 <= count; i += 2) {
        const __m256 v = _mm256_loadu_ps(px + 4 * i);
        const __m256 out = _mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(v, half), k), half);
        _mm256_storeu_ps(px + 4 * i, _mm256_blend_ps(out, v, 0x88));
    }
    if (i < count)
        contrastRowsScalar(factor, px + 4 * i, count - i);
}

void liftGainRows(const std::array<float, 3> &offset, const std::array<float, 3> &scale, float *px, std::size_t count)
{
    const __m256 o = _mm256_setr_ps(offset[0], offset[1], offset[2], 0, offset[0], offset[1], offset[2], 0);
    const __m256 s = _mm256_setr_ps(scale[0], scale[1], scale[2], 1, scale[0], scale[1], scale[2], 1);
    const __m256 one = _mm256_set1_ps(1.0f);
    std::size_t i = 0;
    for (; i + 2 <= count; i += 2) {
        const __m256 v = _mm256_loadu_ps(px + 4 * i);
        const __m256 out = _mm256_mul_ps(_mm256_add_ps(v, _mm256_mul_ps(o, _mm256_sub_ps(one, v))), s);
        _mm256_storeu_ps(px + 4 * i, _mm256_blend_ps(out, v, 0x88));
    }
    if (i < count)
        liftGainRowsScalar(offset, scale, px + 4 * i, count - i);
}

#else

void brightnessRows(float amount, float *rgba, std::size_t count) { brightnessRowsScalar(amount, rgba, count); }
void contrastRows(float factor, float *rgba, std::size_t count) { contrastRowsScalar(factor, rgba, count); }
void liftGainRows(const std::array<float, 3> &offset, const std::array<float, 3> &scale, float *rgba, std::size_t count)
{
    liftGainRowsScalar(offset, scale, rgba, count);
}
void vibranceRows(float amount, float *rgba, std::size_t count) { vibranceRowsScalar(amount, rgba, count); }
void colorControlRows(const ColorControls &controls, float *rgba, std::size_t count)
{
    colorControlRowsScalar(controls, rgba, count);
}
void cubeRows(const ColorCube &cube, float *rgba, std::size_t count) { cubeRowsScalar(cube, rgba, count); }
void mixedCubeRows(const ColorCube &cube, float share, float *rgba, std::size_t count)
{
    mixedCubeRowsScalar(cube, share, rgba, count);
}
void tableRows(const ChannelTables &tables, float *rgba, std::size_t count) { tableRowsScalar(tables, rgba, count); }

#endif

}  // namespace platform::gpu::avx2

#if defined(COLOR_ROWS_AVX2)
#undef COLOR_ROWS_AVX2
VANTOR_VECTOR_TARGET_POP
#endif
