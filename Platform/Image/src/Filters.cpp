// The filter registry and the built-in filters. A new filter is one function
// below and one entry in builtInFilters().

#include <Platform/Image/Image.h>

#include <Platform/GPU/ColorRows.h>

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
    // The trilinear lookup's row loops (the layer's, vectorised where the CPU allows).
    const Image cubed = source->convertedTo(space).applyingPointStage([table, n](float *px, std::size_t count) {
        gpu::cubeRows(gpu::ColorCube{table->data(), int(n)}, px, count);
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
    // A point stage between the conversions: the three run fused in one pass when the
    // pixels are read (none at all for a picture in linear light already).
    return source->convertedTo(ColorSpace::linearSRGB)
        .applyingPointStage([gain](float *px, std::size_t count) {
            for (std::size_t i = 0; i < count; ++i)
                for (std::size_t c = 0; c < 3; ++c)
                    px[i * 4 + c] *= gain;
        })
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
