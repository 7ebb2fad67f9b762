#pragma once
// The image layer: images over a texture, a pixel buffer or encoded data (with a
// colour space and an orientation), named filters whose inputs are set by key,
// and a context that renders an image into a texture or encodes it as JPEG or
// HEIF in a colour space.
//
// Pixels: an image holds RGBA floats, rows top first, in its colour space's own
// encoding (deviceRGB and sRGB carry the sRGB curve, linearSRGB none). Filters
// are evaluated when their output image is asked for. Adding a filter is one
// function and one `registerFilter` call (or one entry in Filters.cpp's table).
//
// Point stages (per-pixel work that reads nothing but the pixel itself) are not run
// when they are applied: an image keeps them pending, and stages applied one after
// another run fused, chunk by chunk through all of them, in one pass over the
// pixels the first time the pixels are read (rgba()). Colour kernels of one image
// argument (ColorKernel.h) and the point filters are such stages.
//
// Thread rules: images are immutable values; a Filter belongs to one thread at a
// time; a Context may be used from any thread.

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <Platform/Media/StillImage.h>

namespace platform::gpu {
class Device;
class Texture;
}  // namespace platform::gpu
namespace platform::media {
class PixelBuffer;
}

namespace platform::image {

enum class ColorSpace : std::uint8_t { deviceRGB, sRGB, displayP3, linearSRGB };

enum class ImageError : std::uint8_t {
    unreadableSource,   // a texture the CPU cannot read, a format without conversion, data no decoder takes
    invalidTarget,      // a texture the image cannot be written into, bounds outside it
    encodingFailed,     // the encoder refused the image
};
const char *text(ImageError error);

struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
};

// A per-pixel stage: rewrites `count` RGBA pixels in place. It may be called from
// several threads at once (on different pixels).
using PointStage = std::function<void(float *rgba, std::size_t count)>;
// A point stage told where its pixels lie: `first` is the index (row × width + column,
// rows top first) of the first of the `count` pixels at `rgba`. It draws what belongs at
// those places (an overlay over its rows) and reads no other pixel of the image.
using PlacedStage = std::function<void(float *rgba, std::size_t first, std::size_t count)>;

class Image {
public:
    Image(int width, int height, std::vector<float> rgba, ColorSpace colorSpace, int orientation = 1);

    // An image whose pixels `write` makes: it is handed width × height × 4 floats to
    // fill whole, taken from the layer's pool of pixel vectors (their old contents, not
    // zero-filled), so that a filter run every frame allocates nothing.
    static Image made(int width, int height, ColorSpace colorSpace, int orientation,
                      const std::function<void(float *rgba)> &write);

    // The texels of an 8-bit, half-float or float RGBA/BGRA texture (not of
    // private storage), taken as `colorSpace`.
    static std::expected<Image, ImageError> fromTexture(const gpu::Texture &texture, ColorSpace colorSpace);
    // A camera buffer, in its attachments' colour space (P3 primaries → Display P3, else sRGB).
    static std::expected<Image, ImageError> fromPixelBuffer(const media::PixelBuffer &buffer);
    // A JPEG file (its EXIF orientation and sRGB), or a HEIF file.
    static std::expected<Image, ImageError> fromData(const media::Bytes &data);

    int width() const { return width_; }
    int height() const { return height_; }
    // Where the image lies in the plane it was drawn in (y up, from its lower-left
    // corner): (0, 0) unless a filter gave it another place, as a composite that grew
    // past its picture on the left or below does. The pixels are the extent's.
    Rect extent() const { return {originX_, originY_, width_, height_}; }
    Image withExtentOrigin(int x, int y) const;
    // The pixels of `rect` of the plane (transparent where the image has none), an
    // image at (0, 0) of the rectangle's size; the image itself when it is its extent
    // at (0, 0).
    Image cropped(Rect rect) const;
    ColorSpace colorSpace() const { return colorSpace_; }
    int orientation() const { return orientation_; }  // TIFF orientation 1-8
    // The pixels; runs the pending point stages first (once, whoever asks first).
    const std::vector<float> &rgba() const;

    // Hands out the pixels chunk by chunk, side by side on the pool: `body(first, rgba,
    // count)` for pixels first … first + count − 1. Pending point stages run on a copy of
    // each chunk and are not kept, so a reader that turns the pixels into something
    // else (the view's bytes) never makes the whole float frame.
    void forEachChunk(const std::function<void(std::size_t first, const float *rgba, std::size_t count)> &body) const;

    // The image with `stage` run on every pixel after the stages still pending.
    Image applyingPointStage(PointStage stage) const;
    Image applyingPlacedStage(PlacedStage stage) const;
    // Point stages not yet run (0 once the pixels have been read).
    std::size_t pendingStageCount() const;

    // The same pixels in another colour space (converted).
    Image convertedTo(ColorSpace colorSpace) const;
    Image withOrientation(int orientation) const;

private:
    struct Pixels;
    Image(int width, int height, std::shared_ptr<Pixels> pixels, ColorSpace colorSpace, int orientation);
    int width_, height_;
    int originX_ = 0, originY_ = 0;
    std::shared_ptr<Pixels> pixels_;
    ColorSpace colorSpace_;
    int orientation_;
};

using FilterValue = std::variant<double, std::int64_t, std::vector<float>, Image, ColorSpace, std::string>;
using FilterInputs = std::map<std::string, FilterValue>;
// A filter's work: its output from its inputs, or none (a missing input image).
using FilterFunction = std::function<std::optional<Image>(const FilterInputs &)>;

inline constexpr const char *kInputImageKey = "inputImage";

// Makes a filter known by name (a later registration of the same name wins). A new
// filter's inputs start as `defaults`, and setDefaults() restores them.
void registerFilter(std::string name, FilterFunction function, FilterInputs defaults = {});
std::vector<std::string> filterNames();

// A filter: inputs set by key, an output image made from them when asked. Named
// filters come from the registry (make); a filter with state of its own derives
// from this class and gives its own outputImage().
class Filter {
public:
    // The filter of that name; null when none is registered.
    static std::shared_ptr<Filter> make(const std::string &name);
    virtual ~Filter() = default;

    const std::string &name() const { return name_; }
    void setValue(const std::string &key, FilterValue value) { inputs_[key] = std::move(value); }
    void removeValue(const std::string &key) { inputs_.erase(key); }
    std::optional<FilterValue> value(const std::string &key) const;
    const FilterInputs &inputs() const { return inputs_; }
    virtual std::optional<Image> outputImage() const;
    // Every input that has a default takes it again; the others are kept.
    virtual void setDefaults();

protected:
    explicit Filter(std::string name, FilterInputs defaults = {})
        : name_(std::move(name)), defaults_(defaults), inputs_(std::move(defaults))
    {
    }

private:
    Filter(std::string name, FilterFunction function, FilterInputs defaults)
        : name_(std::move(name)), function_(std::move(function)), defaults_(defaults), inputs_(std::move(defaults))
    {
    }
    std::string name_;
    FilterFunction function_;
    FilterInputs defaults_;
    FilterInputs inputs_;
};

class Context {
public:
    static std::shared_ptr<Context> make(std::shared_ptr<gpu::Device> device);
    const std::shared_ptr<gpu::Device> &device() const { return device_; }

    // Writes the image (converted to `colorSpace`) into `bounds` of the texture
    // (8-bit, half-float or float RGBA/BGRA; not private storage). Done when it returns.
    std::expected<void, ImageError> render(const Image &image, gpu::Texture &texture, Rect bounds,
                                           ColorSpace colorSpace) const;
    // JPEG or HEIF bytes of the image in `colorSpace` (sRGB or Display P3 profile),
    // with its orientation. HEIF: 8 bits, or 10 for a 10- or 16-bit request (the
    // encoder has no 16-bit mode).
    std::expected<media::Bytes, ImageError> jpegRepresentation(const Image &image, ColorSpace colorSpace,
                                                               double quality = 0.9) const;
    std::expected<media::Bytes, ImageError> heifRepresentation(const Image &image, ColorSpace colorSpace,
                                                               int bitDepth = 8, double quality = 0.9) const;

private:
    explicit Context(std::shared_ptr<gpu::Device> device) : device_(std::move(device)) {}
    std::shared_ptr<gpu::Device> device_;
};

}  // namespace platform::image
