#pragma once
// The image filters the tutorial animates beyond the image layer's own: "CIBoxBlur"
// (inputRadius, default 10): the mean of a (2r + 1) × (2r + 1) square of linear light
// around each pixel, r the radius rounded to a whole pixel, edges extended; the image
// keeps its size (the GPU layer's `boxBlur`). Registered once, on first use.
//
// Thread rules: any thread.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QImage;
namespace platform::image { class Image; }

namespace app {

void registerTutorialFilters();

// The whole-pixel radius "CIBoxBlur" blurs a picture of that size with.
int tutorialBlurRadius(double radius, int width, int height);

// The view's bytes of "CIExposureAdjust" (inputEV) or "CIBoxBlur" (inputRadius) on a
// picture in linear light, made in one pass into `out` (the picture's size, 8-bit
// RGBA): the exposure's gain and the blur's rows go straight into the bytes, no float
// frame is made. The bytes the filter's output image shows; with `unorm16`, the
// picture's values as 16-bit fractions (tutorialUnorm16: three a pixel for an opaque
// picture, else four), the blur reads those instead (half the memory or less; within
// one level of the float blur's bytes). False (nothing written) for another filter,
// key or picture.
bool renderTutorialFilterBytes(const std::string &filter, const std::string &key, double value,
                               const platform::image::Image &picture, QImage &out,
                               const std::vector<std::uint16_t> *unorm16 = nullptr);

// A picture's linear light as 16-bit fractions of 1 (the GPU layer's linearToUnorm16):
// its colours alone, three a pixel, when every alpha is 1 (linearToUnorm16Rgb), else
// all four; made once for each picture while it lives and shared; none when a value
// lies outside 0…1 (the blur then reads the floats).
std::shared_ptr<const std::vector<std::uint16_t>>
tutorialUnorm16(const std::shared_ptr<const platform::image::Image> &picture);

}  // namespace app
