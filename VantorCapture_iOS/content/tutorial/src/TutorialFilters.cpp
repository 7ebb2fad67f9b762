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
    // leaving it; indices outside the image read its edge. The vertical pass keeps one
    // sum per column and walks the rows in order, so both passes read memory forwards.
    const double scale = 1.0 / double(2 * radius + 1);
    const std::size_t rowFloats = std::size_t(width) * 4;
    if (horizontal) {
        for (int y = 0; y < height; ++y) {
            const float *src = in + std::size_t(y) * rowFloats;
            float *dst = out + std::size_t(y) * rowFloats;
            auto at = [&](int x) { return src + std::size_t(std::clamp(x, 0, width - 1)) * 4; };
            double sum[4] = {0, 0, 0, 0};
            for (int i = -radius; i <= radius; ++i)
                for (int c = 0; c < 4; ++c)
                    sum[c] += at(i)[c];
            // Where the window stays inside the line, no clamping: the entering and
            // leaving pixels are at fixed distances.
            const int inside0 = std::min(width, radius), inside1 = std::max(inside0, width - radius - 1);
            auto step = [&](int x, const float *enter, const float *leave) {
                float *d = dst + std::size_t(x) * 4;
                for (int c = 0; c < 4; ++c) {
                    d[c] = float(sum[c] * scale);
                    sum[c] += double(enter[c]) - double(leave[c]);
                }
            };
            int x = 0;
            for (; x < inside0; ++x)
                step(x, at(x + radius + 1), at(x - radius));
            for (; x < inside1; ++x)
                step(x, src + std::size_t(x + radius + 1) * 4, src + std::size_t(x - radius) * 4);
            for (; x < width; ++x)
                step(x, at(x + radius + 1), at(x - radius));
        }
        return;
    }
    auto row = [&](int y) { return in + std::size_t(std::clamp(y, 0, height - 1)) * rowFloats; };
    std::vector<double> sum(rowFloats, 0.0);
    for (int i = -radius; i <= radius; ++i) {
        const float *src = row(i);
        for (std::size_t k = 0; k < rowFloats; ++k)
            sum[k] += src[k];
    }
    for (int y = 0; y < height; ++y) {
        float *dst = out + std::size_t(y) * rowFloats;
        const float *enter = row(y + radius + 1), *leave = row(y - radius);
        for (std::size_t k = 0; k < rowFloats; ++k) {
            dst[k] = float(sum[k] * scale);
            sum[k] += double(enter[k]) - double(leave[k]);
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
