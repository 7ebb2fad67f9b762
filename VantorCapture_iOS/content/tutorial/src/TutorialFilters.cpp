#include "TutorialFilters.h"

#include <Platform/Image/Image.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

namespace app {

namespace image = platform::image;

void boxBlurPass(const float *in, float *out, int width, int height, int radius, bool horizontal)
{
    // A running sum along each line: add the pixel entering the window, drop the one
    // leaving it; indices outside the line read its end pixel.
    const int lines = horizontal ? height : width;
    const int length = horizontal ? width : height;
    const std::size_t along = horizontal ? 4 : std::size_t(width) * 4;
    const std::size_t across = horizontal ? std::size_t(width) * 4 : 4;
    const double scale = 1.0 / double(2 * radius + 1);
    for (int line = 0; line < lines; ++line) {
        const float *src = in + std::size_t(line) * across;
        float *dst = out + std::size_t(line) * across;
        auto at = [&](int i) { return src + std::size_t(std::clamp(i, 0, length - 1)) * along; };
        double sum[4] = {0, 0, 0, 0};
        for (int i = -radius; i <= radius; ++i)
            for (int c = 0; c < 4; ++c)
                sum[c] += at(i)[c];
        for (int i = 0; i < length; ++i) {
            float *d = dst + std::size_t(i) * along;
            for (int c = 0; c < 4; ++c)
                d[c] = float(sum[c] * scale);
            const float *enter = at(i + radius + 1), *leave = at(i - radius);
            for (int c = 0; c < 4; ++c)
                sum[c] += double(enter[c]) - double(leave[c]);
        }
    }
}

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
    if (r == 0 || linear.width() == 0 || linear.height() == 0)
        return image::Image(linear.width(), linear.height(), linear.rgba(), image::ColorSpace::linearSRGB,
                            picture.orientation())
            .convertedTo(picture.colorSpace());
    std::vector<float> pass(linear.rgba().size()), out(linear.rgba().size());
    boxBlurPass(linear.rgba().data(), pass.data(), linear.width(), linear.height(), r, true);
    boxBlurPass(pass.data(), out.data(), linear.width(), linear.height(), r, false);
    return image::Image(linear.width(), linear.height(), std::move(out), image::ColorSpace::linearSRGB,
                        picture.orientation())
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
