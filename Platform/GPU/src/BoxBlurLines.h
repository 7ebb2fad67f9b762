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
#define VANTOR_BOX_BLUR_LOOPS                                                                                         \
    void band(const float *in, float *out, std::uint8_t *bytes, int width, int height, int radius, int y0, int y1, \
              float *sums, float *padded, float *rowFloats);

namespace portable {
VANTOR_BOX_BLUR_LOOPS
}
namespace avx2 {
VANTOR_BOX_BLUR_LOOPS
}
#undef VANTOR_BOX_BLUR_LOOPS

}  // namespace platform::gpu::boxblur
