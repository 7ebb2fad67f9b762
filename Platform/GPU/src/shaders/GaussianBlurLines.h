#pragma once
// The line loops of the 8-bit Gaussian blur, one set per instruction set
// (GaussianBlurImpl.inc). Lines are pixels of four interleaved channels as floats
// in 0…255 units.
#include <cstddef>
#include <cstdint>

namespace platform::gpu::blur {

// A kernel of 2 × radius + 1 taps cut into `segments` runs of `length` taps, each
// a cubic in the tap's place u (0 … length − 1) within its run: a0 + a1 u + a2 u² + a3 u³
// (`coefficients`, four per run). The last run reaches `extra` taps past the kernel;
// their weights (`extraWeights`) are taken away again one by one.
struct PolynomialKernel {
    std::size_t radius = 0, length = 0, segments = 0, extra = 0;
    const double *coefficients = nullptr;
    const double *extraWeights = nullptr;
};

// At most this many segments and extra taps (GaussianBlur.cpp plans no more).
inline constexpr std::size_t kMaxPolynomialSegments = 32, kMaxPolynomialExtra = 40;

// Windows of moments a line needs (convolveLinePolynomial): outputs are made eight
// pixels at a time.
inline std::size_t polynomialWindows(std::size_t pixels, const PolynomialKernel &k)
{
    return (pixels + 7) / 8 * 8 + (k.segments - 1) * k.length;
}
// Floats of convolveLinePolynomial's `moments`: four moments of every window of two lines,
// and the pixels of both lines the windows cover.
inline std::size_t polynomialMoments(std::size_t pixels, const PolynomialKernel &k)
{
    return 8 * (5 * polynomialWindows(pixels, k) + k.length);
}

// Floats of the running sums of convolveColumnsPolynomial: sixteen values a row.
inline std::size_t polynomialSums(std::size_t height) { return 16 * height; }

// A short kernel in 16-bit fixed point: weights[k] = round(w[k] × 2^bits) for
// k = 0 … radius + 1 (the last 0), the centre adjusted so that the taps sum to 2^bits
// exactly. Sums are exact integers, so every variant gives the same bytes. Taps are
// taken in pairs (k, k + 1) for k = 1, 3, 5 …, each pair with its mirror added first;
// `pairs` counts them with the centre.
struct FixedKernel {
    std::size_t radius = 0, pairs = 0;
    unsigned bits = 0;  // 7 … 15
    // The fractional bits of the first pass's input: bytes 0, their (1 3 3 1) sums across 3,
    // 16-bit values × 2^kFixedFraction kFixedFraction.
    unsigned inputFraction = 0;
    const std::int16_t *weights = nullptr;
    // Pairs as one 32-bit word each (low half first): for the first pass (w[0], 0),
    // then (w[2t − 1], w[2t]); for the second (w[2t], w[2t + 1]), t < (radius + 2) / 2.
    const std::int32_t *weightPairs = nullptr, *evenPairs = nullptr;
};
inline std::size_t fixedPairs(std::size_t radius) { return 1 + (radius + 1) / 2; }
// Radii up to this take the first pass over a line of 16-bit values (convolveLineFixed),
// wider ones over pair lines (pairPixels, convolvePixelPairs).
inline constexpr std::size_t kUnrolledFixedRadius = 8;
// The first pass leaves values × 64 (16320 at most); the second divides that out.
inline constexpr unsigned kFixedFraction = 6;

// A picture at half the size (decimateBytes, decimateFixed): sample I of a line of n
// pixels is centred between pixels 2I − 3 and 2I − 2, so that the first and the last
// sample see nothing but the line's edge pixels repeated, and a half-size picture's own
// edges, repeated, stand for the larger picture's.
inline std::size_t decimatedPixels(std::size_t pixels) { return (pixels + 1) / 2 + 2; }

}  // namespace platform::gpu::blur

#define GAUSSIAN_BLUR_LINE_FUNCTIONS                                                                          \
    /* bytes → floats */                                                                                     \
    void widenBytes(const std::uint8_t *bytes, std::size_t count, float *out);                               \
    /* out[i] = Σ w[|k|] × line[i + k] for |k| ≤ radius, pixels rounded up to a multiple of 8; `padded`   */ \
    /* holds `radius` pixels before the line and radius + 3 after it.                                      */ \
    void convolveLine(const float *padded, std::size_t pixels, const float *weights, std::size_t radius,     \
                      float *out);                                                                           \
    /* The same with a polynomial kernel, two lines at once: every output costs 4 × segments          */ \
    /* multiply-adds whatever the radius; pixels rounded up to a multiple of 8. `moments` holds        */ \
    /* polynomialMoments() floats; each padded line holds radius + extra + 8 pixels after the line.    */ \
    /* Outputs go out as narrowToFixed makes them, in strips of 16 pixels `stripStride` values apart:  */ \
    /* pixel i of line 0 at out0[i / 16 × stripStride + 4 × (i % 16)], of line 1 likewise in out1      */ \
    /* (none when out1 is null; padded1 may then be padded0).                                         */ \
    void convolveLinePolynomial(const float *padded0, const float *padded1, std::size_t pixels,              \
                                const PolynomialKernel &kernel, float *moments, std::int16_t *out0,          \
                                std::int16_t *out1, std::size_t stripStride);                                \
    /* The second pass of a polynomial kernel down columns: `values` values (a multiple of 16) of    */ \
    /* `height` rows of 16-bit values × 2^kFixedFraction, `rowStride` apart, blurred down each column   */ \
    /* (edges repeated) into rows of bytes `outStride` apart. `sums` holds polynomialSums() floats.     */ \
    void convolveColumnsPolynomial(const std::int16_t *rows, std::size_t rowStride, std::size_t height,      \
                                   std::size_t values, const PolynomialKernel &kernel, float *sums,          \
                                   std::uint8_t *out, std::size_t outStride);                                \
    /* floats → bytes, clamped to 0…255 and rounded to nearest even */                                     \
    void narrowToBytes(const float *values, std::size_t count, std::uint8_t *out);                           \
    /* floats → 16-bit values × 2^kFixedFraction, rounded to nearest even (saturated), and back        */ \
    void narrowToFixed(const float *values, std::size_t count, std::int16_t *out);                          \
    void widenFixed(const std::int16_t *values, std::size_t count, float *out);                             \
    /* bytes → 16-bit values */                                                                             \
    void widenBytesToFixed(const std::uint8_t *bytes, std::size_t count, std::int16_t *out);                  \
    /* The first pass of a fixed kernel over a line of 16-bit values whose pixel 0 lies radius pixels     */ \
    /* before the first output: `pixels` outputs (a multiple of 4) × 2^kFixedFraction, four values a      */ \
    /* pixel; the line holds pixels + 2 × radius pixels.                                                  */ \
    void convolveLineFixed(const std::int16_t *line, std::size_t pixels, const FixedKernel &kernel,         \
                           std::int16_t *out);                                                               \
    /* Pixel pairs of a line of bytes: forward[8p + 2c] = x[p].c, forward[8p + 2c + 1] = x[p + 1].c and    */ \
    /* backward the two the other way round, for p < pixels (rounded up to 4); `bytes` holds that many    */ \
    /* pixels and five more.                                                                              */ \
    void pairPixels(const std::uint8_t *bytes, std::size_t pixels, std::int16_t *forward, std::int16_t *backward); \
    /* The first pass of a fixed kernel over pair lines whose pixel 0 lies radius + 1 pixels before the   */ \
    /* first output: `pixels` outputs (a multiple of 8) × 2^kFixedFraction, four values a pixel; the lines  */ \
    /* hold pixels + 2 × radius + 2 pairs.                                                                */ \
    void convolvePixelPairs(const std::int16_t *forward, const std::int16_t *backward, std::size_t pixels,   \
                            const FixedKernel &kernel, std::int16_t *out);                                   \
    /* The second pass for rows y and y + 1 (none when out1 is null): rows[i] is first-pass row          */ \
    /* y - radius + i for i ≤ 2 × radius + 1; bytes out for values [from, from + count), multiples of 16.  */ \
    void convolveRows(const std::int16_t *const *rows, std::size_t from, std::size_t count,                 \
                      const FixedKernel &kernel, std::uint8_t *out0, std::uint8_t *out1);                    \
    /* The same into 16-bit values × 2^kFixedFraction.                                                    */ \
    void convolveRowsFixed(const std::int16_t *const *rows, std::size_t from, std::size_t count,            \
                           const FixedKernel &kernel, std::int16_t *out0, std::int16_t *out1);               \
    /* pairPixels of a line of 16-bit values (four a pixel).                                              */ \
    void pairPixelsFixed(const std::int16_t *values, std::size_t pixels, std::int16_t *forward,              \
                         std::int16_t *backward);                                                            \
    /* Row I of the half-size picture from rows 2I − 3 … 2I of a picture `pixels` wide (rows[0 … 3],   */ \
    /* the caller repeating its edge rows): decimatedPixels(pixels) samples × 2^kFixedFraction, each     */ \
    /* (1 3 3 1) / 8 down and across. From bytes the sums are exact; from 16-bit values × 2^kFixedFraction */ \
    /* each direction rounds once (half up). `line` holds pixels + 16 pixels.                            */ \
    void decimateBytes(const std::uint8_t *const *rows, std::size_t pixels, std::int16_t *line,             \
                       std::int16_t *out);                                                                   \
    void decimateFixed(const std::int16_t *const *rows, std::size_t pixels, std::int16_t *line,             \
                       std::int16_t *out);                                                                   \
    /* A row of the picture twice the size, `pixels` wide, from the two rows of the half-size one about  */ \
    /* it: `nearer` weighs 3, `farther` 1 (rows j + 1 and j for row 2j, j + 1 and j + 2 for row 2j + 1);  */ \
    /* then across, pixel 2i from samples i and i + 1 (1 3), 2i + 1 from i + 1 and i + 2 (3 1). Each     */ \
    /* direction rounds once (half up): into 16-bit values × 2^kFixedFraction or bytes. The rows hold    */ \
    /* decimatedPixels(pixels) samples rounded up to 4; `line` that many and 8 more.                      */ \
    void upsampleFixed(const std::int16_t *nearer, const std::int16_t *farther, std::size_t pixels,          \
                       std::int16_t *line, std::int16_t *out);                                               \
    void upsampleToBytes(const std::int16_t *nearer, const std::int16_t *farther, std::size_t pixels,        \
                         std::int16_t *line, std::uint8_t *out);                                             \
    /* Across only: out[I] = (1 3 3 1) of pixels 2I … 2I + 3 of `bytes` for I < count, exact (× 8 out;    */ \
    /* `bytes` holds 2 × count + 2 pixels); and pixel 2i from samples i, i + 1 (1 3), 2i + 1 from i + 1,  */ \
    /* i + 2 (3 1), rounded (values × 2^kFixedFraction in and out), for `pixels` pixels.                 */ \
    void halveLine(const std::uint8_t *bytes, std::size_t count, std::int16_t *out);                         \
    void doubleLine(const std::int16_t *line, std::size_t pixels, std::int16_t *out);

namespace platform::gpu::blur {
namespace portable {
GAUSSIAN_BLUR_LINE_FUNCTIONS
}
namespace avx2 {
GAUSSIAN_BLUR_LINE_FUNCTIONS
}
}  // namespace platform::gpu::blur

#undef GAUSSIAN_BLUR_LINE_FUNCTIONS
