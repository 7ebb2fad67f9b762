#include "TutorialFilters.h"

#include <Platform/GPU/BoxBlur.h>
#include <Platform/Image/Image.h>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace app {

namespace gpu = platform::gpu;
namespace image = platform::image;

namespace {

std::optional<image::Image> boxBlur(const image::FilterInputs &inputs)
{
    auto source = inputs.find("inputImage");
    if (source == inputs.end() || !std::holds_alternative<image::Image>(source->second))
        return std::nullopt;
    const auto &picture = std::get<image::Image>(source->second);
    double radius = 10;
    if (auto r = inputs.find("inputRadius"); r != inputs.end()) {
        if (const auto *d = std::get_if<double>(&r->second))
            radius = *d;
        else if (const auto *i = std::get_if<std::int64_t>(&r->second))
            radius = double(*i);
    }
    // A radius beyond the image (or not a number) blurs no further than the image's size.
    const int limit = std::max(picture.width(), picture.height());
    const int r = std::isfinite(radius) ? int(std::lround(std::clamp(radius, 0.0, double(limit)))) : 0;
    const image::Image linear = picture.convertedTo(image::ColorSpace::linearSRGB);
    const int w = linear.width(), h = linear.height();
    // Into a pooled vector: a frame of the tutorial's animation allocates nothing.
    const float *in = linear.rgba().data();
    return image::Image::made(w, h, image::ColorSpace::linearSRGB, picture.orientation(),
                              [&](float *out) { gpu::boxBlur(in, out, w, h, r); })
        .convertedTo(picture.colorSpace());
}

}  // namespace

void registerTutorialFilters()
{
    static std::once_flag once;
    std::call_once(once, [] {
        const auto names = image::filterNames();
        if (std::find(names.begin(), names.end(), "CIBoxBlur") == names.end())
            image::registerFilter("CIBoxBlur", boxBlur, {{"inputRadius", 10.0}});
    });
}

}  // namespace app
