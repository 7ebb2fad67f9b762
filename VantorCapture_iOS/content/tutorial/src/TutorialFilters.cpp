/*
 * Blurs or brightens a photo in linear light by two routes: a registered image filter that yields
 * a float image, and a direct writer that fills 8-bit RGBA. Both blurs take their radius from one
 * clamping function, so they agree on its size. The direct blur can read 16-bit values, which are
 * built once for a living picture and kept in a list behind a mutex.
 */
#include "TutorialFilters.h"

#include <Platform/GPU/BoxBlur.h>
#include <Platform/GPU/SrgbBytes.h>
#include <Platform/Image/Image.h>

#include <QImage>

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
    // The radius may arrive as a double or an integer; a missing one, or one of another type,
    // leaves the default of 10.
    if (auto r = inputs.find("inputRadius"); r != inputs.end()) {
        if (const auto *d = std::get_if<double>(&r->second))
            radius = *d;
        else if (const auto *i = std::get_if<std::int64_t>(&r->second))
            radius = double(*i);
    }
    const int r = tutorialBlurRadius(radius, picture.width(), picture.height());
    const image::Image linear = picture.convertedTo(image::ColorSpace::linearSRGB);
    const int w = linear.width(), h = linear.height();
    // Into a pooled vector: a frame of the tutorial's animation allocates nothing.
    const float *in = linear.rgba().data();
    return image::Image::made(w, h, image::ColorSpace::linearSRGB, picture.orientation(),
                              [&](float *out) { gpu::boxBlur(in, out, w, h, r); })
        .convertedTo(picture.colorSpace());
}

}  // namespace

int tutorialBlurRadius(double radius, int width, int height)
{
    // A radius beyond the image (or not a number) blurs no further than the image's size.
    const int limit = std::max(width, height);
    // On a 4000 × 3000 picture 20.4 gives 20, -3 gives 0 and 9000 gives 4000. Infinity and NaN
    // give 0, since lround has no usable result for them.
    return std::isfinite(radius) ? int(std::lround(std::clamp(radius, 0.0, double(limit)))) : 0;
}

bool renderTutorialFilterBytes(const std::string &filter, const std::string &key, double value,
                               const image::Image &picture, QImage &out, const std::vector<std::uint16_t> *unorm16)
{
    const int w = picture.width(), h = picture.height();
    // The writers below address the bytes as one packed run, so a row with padding or another
    // format is refused before anything is written.
    if (picture.colorSpace() != image::ColorSpace::linearSRGB || out.width() != w || out.height() != h ||
        out.format() != QImage::Format_RGBA8888 || out.bytesPerLine() != qsizetype(w) * 4)
        return false;
    // An EV of 2 gives a gain of 4, an EV of -1 a gain of 0.5.
    if (filter == "CIExposureAdjust" && key == "inputEV") {
        // The image layer's exposure: linear light times 2^EV (the same float product).
        const float gain = float(std::exp2(value));
        uchar *bits = out.bits();
        picture.forEachChunk([&](std::size_t first, const float *src, std::size_t count) {
            gpu::linearToSrgbBytes(src, bits + first * 4, count, gain);
        });
        return true;
    }
    if (filter == "CIBoxBlur" && key == "inputRadius") {
        const int r = tutorialBlurRadius(value, w, h);
        // The 16-bit sums take radii up to the GPU layer's limit; a wider one reads the floats.
        const std::size_t pixels = std::size_t(w) * std::size_t(h);
        // The length tells the layout, three or four values a pixel. Another length, or a false
        // from the 16-bit blur, leads to the float blur.
        const bool blurred = unorm16 && (unorm16->size() == pixels * 3
                                             ? gpu::boxBlur16RgbToSrgbBytes(unorm16->data(), out.bits(), w, h, r)
                                             : unorm16->size() == pixels * 4 &&
                                                   gpu::boxBlur16ToSrgbBytes(unorm16->data(), out.bits(), w, h, r));
        if (!blurred)
            gpu::boxBlurToSrgbBytes(picture.rgba().data(), out.bits(), w, h, r);
        return true;
    }
    return false;
}

std::shared_ptr<const std::vector<std::uint16_t>>
tutorialUnorm16(const std::shared_ptr<const image::Image> &picture)
{
    if (!picture)
        return nullptr;
    struct Entry {
        std::weak_ptr<const image::Image> picture;
        std::shared_ptr<const std::vector<std::uint16_t>> values;
    };
    static std::mutex mutex;
    static std::vector<Entry> &entries = *new std::vector<Entry>;
    // Held during the conversion as well, so two threads asking for the same new picture do not
    // both convert it.
    std::lock_guard lock(mutex);
    // A picture gone takes its entry along (a weak reference is never confused with a
    // later picture's).
    std::erase_if(entries, [](const Entry &e) { return e.picture.expired(); });
    // Neither pointer ordered before the other means the same owner; the weak reference need not
    // be locked for that.
    for (const auto &e : entries)
        if (!e.picture.owner_before(picture) && !picture.owner_before(e.picture))
            return e.values;
    const auto &rgba = picture->rgba();
    const std::size_t pixels = rgba.size() / 4;
    // An opaque photo's colours alone (a quarter less to read a frame), else all four.
    auto values = std::make_shared<std::vector<std::uint16_t>>(pixels * 3);
    std::shared_ptr<const std::vector<std::uint16_t>> kept;
    if (gpu::linearToUnorm16Rgb(rgba.data(), values->data(), pixels)) {
        kept = std::move(values);
    } else {
        values->resize(rgba.size());
        if (gpu::linearToUnorm16(rgba.data(), values->data(), rgba.size()))
            kept = std::move(values);
    }
    // A null result is stored too, so a picture with values out of range is not tried again at
    // each call.
    entries.push_back({picture, kept});
    return kept;
}

void registerTutorialFilters()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // A filter already registered under this name is left in place.
        const auto names = image::filterNames();
        if (std::find(names.begin(), names.end(), "CIBoxBlur") == names.end())
            image::registerFilter("CIBoxBlur", boxBlur, {{"inputRadius", 10.0}});
    });
}

}  // namespace app
