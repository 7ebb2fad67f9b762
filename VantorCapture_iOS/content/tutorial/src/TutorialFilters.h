#pragma once
// The image filters the tutorial animates beyond the image layer's own: "CIBoxBlur"
// (inputRadius, default 10): the mean of a (2r + 1) × (2r + 1) square of linear light
// around each pixel, r the radius rounded to a whole pixel, edges extended; the image
// keeps its size. Registered once, on first use.
//
// Thread rules: any thread.

#include <cstddef>

namespace app {

void registerTutorialFilters();

// One box-blur pass over RGBA rows (4 floats a pixel, `width` × `height`, rows
// packed): `out` gets the mean of the 2r + 1 pixels around each pixel along a row
// (horizontal) or a column (vertical), edges extended.
void boxBlurPass(const float *in, float *out, int width, int height, int radius, bool horizontal);

}  // namespace app
