#pragma once
// The box blur's loop, one per instruction set (BoxBlurImpl.inc).
#include <cstddef>
#include <cstdint>

namespace platform::gpu::boxblur {

// Rows [y0, y1) of `out` from `in`, both passes at once: for each row the column
// means of the 2r + 1 rows around it (rows clamped to the image) into a padded row,
// then each pixel the mean of the 2r + 1 around it along that row (edges extended).
// `sums` holds width × 4 floats, `padded` (width + 2r + 2) × 4 (the last pixel is
// read by the sum that follows the row's last mean, and never used). With `bytes` the
// rows go through `rowFloats` (width × 4 floats) into the view's sRGB bytes instead of `out`.
//
// `band16` is the same blur of 16-bit linear light (boxBlur16ToSrgbBytes) into the
// view's bytes, in whole numbers: `padded` holds (width + 2r + 2) × 4 sums and
// `rowSums` width × 4; every pixel's sum of its square is exact, and its bytes are
// `srgbBytesOfSums` of it. `band16Rgb` is `band16` of three values a pixel (an opaque
// picture's colours, boxBlur16RgbToSrgbBytes): `padded` holds (width + 2r + 2) × 3 + 1
// sums, `rowSums` width × 4; every pixel's alpha byte is 255.
#define VANTOR_BOX_BLUR_LOOPS                                                                                         \
    void band(const float *in, float *out, std::uint8_t *bytes, int width, int height, int radius, int y0, int y1, \
              float *sums, float *padded, float *rowFloats);                                                          \
    void band16(const std::uint16_t *in, std::uint8_t *bytes, int width, int height, int radius, int y0, int y1,    \
                std::uint32_t *padded, std::uint32_t *rowSums);                                             \
    void band16Rgb(const std::uint16_t *in, std::uint8_t *bytes, int width, int height, int radius, int y0, int y1, \
                   std::uint32_t *padded, std::uint32_t *rowSums);

namespace portable {
VANTOR_BOX_BLUR_LOOPS
}
namespace avx2 {
VANTOR_BOX_BLUR_LOOPS
}
#undef VANTOR_BOX_BLUR_LOOPS

// A square's sum of 16-bit values times `sumScale(radius)` is its mean m in 0…1. Its
// byte, held to 255: alpha ⌊fma(m, 255, 0.5)⌋; a colour on the sRGB curve by
// arithmetic, no table: ⌊fma(m, kLinearSlope, 0.5)⌋ up to kLinearEnd, else a
// polynomial in √m by fused multiply-adds (Horner, kCurve[6] first) for
// 255 × (1.055 m^(1 / 2.4) − 0.055) + 0.5, within 0.09 of a level of it. The same
// operations in every loop (fma and the square root are exactly rounded), so the
// same bytes.
float sumScale(int radius);
inline constexpr float kLinearEnd = 0.0031308f, kLinearSlope = 255.0f * 12.92f;
inline constexpr float kCurve[7] = {-9.920325160849755f, 393.2957733185175f, -419.6309392091341f, 773.3171958188741f,
                                    -905.9506518862465f, 573.3672611167887f, -148.98902635555345f};
// The bytes of `pixels` pixels' sums (four a pixel): the reference.
void srgbBytesOfSums(const std::uint32_t *sums, std::uint8_t *out, std::size_t pixels, float scale);

}  // namespace platform::gpu::boxblur
