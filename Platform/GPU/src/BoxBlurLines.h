#pragma once
// The box blur's loops, one set per instruction set (BoxBlurImpl.inc).
#include <cstddef>

namespace platform::gpu::boxblur {

// Columns [first, last) of floats (a multiple of 8 wide, but for the image's last
// strip): out row y = the mean of in rows y − r … y + r, rows clamped to the image.
// `sums` holds last − first floats.
#define VANTOR_BOX_BLUR_LOOPS                                                                                         \
    void columns(const float *in, float *out, std::size_t rowFloats, int height, int radius, std::size_t first,       \
                 std::size_t last, float *sums);                                                                       \
    /* Rows [y0, y1) of `image` in place: each pixel the mean of the 2r + 1 around it                              \
       along its row, edges extended. `padded` holds (width + 2r + 2) × 4 floats a row,                             \
       for two rows. */                                                                                              \
    void rows(float *image, int width, int y0, int y1, int radius, float *padded);

namespace portable {
VANTOR_BOX_BLUR_LOOPS
}
namespace avx2 {
VANTOR_BOX_BLUR_LOOPS
}
#undef VANTOR_BOX_BLUR_LOOPS

}  // namespace platform::gpu::boxblur
