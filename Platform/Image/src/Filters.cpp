// The filter registry and the built-in filters. A new filter is one function
// below and one entry in builtInFilters().

#include <Platform/Image/Image.h>

#include <algorithm>
#include <cmath>
#include <mutex>

#include "ColorFilters.h"
#include "ColorMath.h"

namespace platform::image {

namespace {

using detail::input;
using detail::number;

// "CIColorCubeWithColorSpace": a 3-D table (inputCubeDimension N, inputCubeData
// N³ RGBA floats, red fastest, then green, then blue) applied with trilinear
// interpolation in inputColorSpace (the image's own when absent). A table of the
// wrong size leaves the image as it is.
std::optional<Image> colorCube(const FilterInputs &inputs)
{
    const Image *source = input<Image>(inputs, kInputImageKey);
    if (!source)
        return std::nullopt;
    const auto n = std::int64_t(number(inputs, "inputCubeDimension", 0));
    const auto *data = input<std::vector<float>>(inputs, "inputCubeData");
    if (n < 2 || n > 128 || !data || data->size() != std::size_t(n * n * n * 4))
        return *source;
    const ColorSpace space = input<ColorSpace>(inputs, "inputColorSpace") ? *input<ColorSpace>(inputs, "inputColorSpace")
                                                                        : source->colorSpace();
    // A point stage over a copy of the table (the caller may change its input later).
    auto table = std::make_shared<const std::vector<float>>(*data);
    const float scale = float(n - 1);
    const Image cubed = source->convertedTo(space).applyingPointStage([table, n, scale](float *px, std::size_t count) {
        // Each cell's corner (lo) and its neighbours at +4 (red), +4n (green), +4n² (blue)
        // floats; the last cell is taken with a weight of 1 at its far side, so every
        // corner lies inside the table.
        const float *t = table->data();
        const std::size_t dg = std::size_t(n) * 4, db = dg * std::size_t(n);
        const int last = int(n) - 2;
        for (std::size_t i = 0; i < count * 4; i += 4) {
            int lo[3];
            float f[3];
            for (int c = 0; c < 3; ++c) {
                const float v = px[i + std::size_t(c)];
                const float pos = (v > 0.0f ? std::min(v, 1.0f) : 0.0f) * scale;  // NaN: 0
                lo[c] = std::min(int(pos), last);
                f[c] = pos - float(lo[c]);
            }
            const float *p000 = t + std::size_t(lo[0]) * 4 + std::size_t(lo[1]) * dg + std::size_t(lo[2]) * db;
            const float *p010 = p000 + dg, *p001 = p000 + db, *p011 = p000 + dg + db;
            for (int c = 0; c < 3; ++c) {
                const float c00 = p000[c] * (1 - f[0]) + p000[c + 4] * f[0];
                const float c10 = p010[c] * (1 - f[0]) + p010[c + 4] * f[0];
                const float c01 = p001[c] * (1 - f[0]) + p001[c + 4] * f[0];
                const float c11 = p011[c] * (1 - f[0]) + p011[c + 4] * f[0];
                const float c0 = c00 * (1 - f[1]) + c10 * f[1], c1 = c01 * (1 - f[1]) + c11 * f[1];
                px[i + std::size_t(c)] = c0 * (1 - f[2]) + c1 * f[2];
            }
        }
    });
    return cubed.convertedTo(source->colorSpace());
}

// "CIExposureAdjust": scales linear light by 2^inputEV.
std::optional<Image> exposureAdjust(const FilterInputs &inputs)
{
    const Image *source = input<Image>(inputs, kInputImageKey);
    if (!source)
        return std::nullopt;
    const float gain = float(std::exp2(number(inputs, "inputEV", 0)));
    Image linear = source->convertedTo(ColorSpace::linearSRGB);
    std::vector<float> out(linear.rgba());
    for (std::size_t i = 0; i + 3 < out.size(); i += 4)
        for (std::size_t c = 0; c < 3; ++c)
            out[i + c] *= gain;
    return Image(linear.width(), linear.height(), std::move(out), ColorSpace::linearSRGB, source->orientation())
        .convertedTo(source->colorSpace());
}

struct Registered {
    FilterFunction function;
    FilterInputs defaults;
};

struct Registry {
    std::mutex mutex;
    std::map<std::string, Registered> filters;  // guarded by mutex
};

Registry &registry()
{
    static Registry *r = [] {
        auto *made = new Registry;
        made->filters = {
            {"CIColorCubeWithColorSpace", {colorCube, {}}},
            {"CIExposureAdjust", {exposureAdjust, {}}},
        };
        for (auto &entry : detail::colorFilters())
            made->filters[entry.name] = {std::move(entry.function), std::move(entry.defaults)};
        return made;
    }();
    return *r;
}

}  // namespace

void registerFilter(std::string name, FilterFunction function, FilterInputs defaults)
{
    auto &r = registry();
    std::lock_guard lock(r.mutex);
    r.filters[std::move(name)] = {std::move(function), std::move(defaults)};
}

std::vector<std::string> filterNames()
{
    auto &r = registry();
    std::lock_guard lock(r.mutex);
    std::vector<std::string> names;
    for (const auto &entry : r.filters)
        names.push_back(entry.first);
    return names;
}

std::shared_ptr<Filter> Filter::make(const std::string &name)
{
    auto &r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.filters.find(name);
    if (it == r.filters.end())
        return nullptr;
    return std::shared_ptr<Filter>(new Filter(name, it->second.function, it->second.defaults));
}

std::optional<FilterValue> Filter::value(const std::string &key) const
{
    auto it = inputs_.find(key);
    if (it == inputs_.end())
        return std::nullopt;
    return it->second;
}

std::optional<Image> Filter::outputImage() const
{
    return function_ ? function_(inputs_) : std::nullopt;
}

void Filter::setDefaults()
{
    for (const auto &[key, value] : defaults_)
        inputs_[key] = value;
}

}  // namespace platform::image
