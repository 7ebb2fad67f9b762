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

// Windows of moments one line needs (convolveLinePolynomial): outputs are made eight
// pixels at a time.
inline std::size_t polynomialWindows(std::size_t pixels, const PolynomialKernel &k)
{
    return (pixels + 7) / 8 * 8 + (k.segments - 1) * k.length;
}

}  // namespace platform::gpu::blur

#define GAUSSIAN_BLUR_LINE_FUNCTIONS                                                                          \
    /* bytes → floats */                                                                                     \
    void widenBytes(const std::uint8_t *bytes, std::size_t count, float *out);                               \
    /* out[i] = Σ w[|k|] × line[i + k] for |k| ≤ radius, pixels rounded up to a multiple of 8; `padded`   */ \
    /* holds `radius` pixels before the line and radius + 3 after it.                                      */ \
    void convolveLine(const float *padded, std::size_t pixels, const float *weights, std::size_t radius,     \
                      float *out);                                                                           \
    /* The same with a polynomial kernel: every output costs 4 × segments multiply-adds whatever the   */ \
    /* radius; pixels rounded up to a multiple of 8. `moments` holds 16 × polynomialWindows() floats;   */ \
    /* `padded` holds radius + extra + 8 pixels after the line.                                        */ \
    void convolveLinePolynomial(const float *padded, std::size_t pixels, const PolynomialKernel &kernel,     \
                                float *moments, float *out);                                                 \
    /* floats → bytes, clamped to 0…255 and rounded to nearest even */                                     \
    void narrowToBytes(const float *values, std::size_t count, std::uint8_t *out);

namespace platform::gpu::blur {
namespace portable {
GAUSSIAN_BLUR_LINE_FUNCTIONS
}
namespace avx2 {
GAUSSIAN_BLUR_LINE_FUNCTIONS
}
}  // namespace platform::gpu::blur

#undef GAUSSIAN_BLUR_LINE_FUNCTIONS
