#pragma once
// The image filters the tutorial animates beyond the image layer's own: "CIBoxBlur"
// (inputRadius, default 10): the mean of a (2r + 1) × (2r + 1) square of linear light
// around each pixel, r the radius rounded to a whole pixel, edges extended; the image
// keeps its size (the GPU layer's `boxBlur`). Registered once, on first use.
//
// Thread rules: any thread.

namespace app {

void registerTutorialFilters();

}  // namespace app
