/*
 * Takes finished images out of the pipeline, either into a region of a GPU texture or into JPEG or
 * HEIF data. Each path first converts the image to the requested colour space, then quantises its
 * floats to the target's layout. The two encoders share one helper that builds the pixel buffer,
 * and both pass the orientation along as a property, leaving the pixels unturned.
 */
#include <Platform/Image/Image.h>

#include <Platform/GPU/Half.h>
#include <Platform/GPU/Resources.h>
#include <Platform/GPU/Types.h>
#include <Platform/Media/PixelBuffer.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include <nlohmann/json.hpp>

namespace platform::image {

std::shared_ptr<Context> Context::make(std::shared_ptr<gpu::Device> device)
{
    return std::shared_ptr<Context>(new Context(std::move(device)));
}

std::expected<void, ImageError> Context::render(const Image &image, gpu::Texture &texture, Rect bounds,
                                                 ColorSpace colorSpace) const
{
    const auto &info = gpu::pixelFormatInfo(texture.pixelFormat());
    // The signs are checked before the sums are cast to an unsigned type, where a negative value
    // would turn huge.
    if (info.channels != 4 || bounds.width <= 0 || bounds.height <= 0 || bounds.x < 0 || bounds.y < 0 ||
        std::size_t(bounds.x + bounds.width) > texture.width() || std::size_t(bounds.y + bounds.height) > texture.height())
        return std::unexpected(ImageError::invalidTarget);
    const Image converted = image.convertedTo(colorSpace);
    const std::size_t w = std::size_t(bounds.width), h = std::size_t(bounds.height);
    const std::size_t rowBytes = w * info.bytesPerPixel;
    std::vector<std::uint8_t> bytes(rowBytes * h, 0);
    const auto &src = converted.rgba();
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x) {
            // Pixels of the region beyond the image stay transparent black; an image larger than
            // the region is cropped, not scaled.
            float px[4] = {0, 0, 0, 0};
            if (int(x) < converted.width() && int(y) < converted.height())
                std::memcpy(px, &src[(y * std::size_t(converted.width()) + x) * 4], 16);
            if (info.bgr)
                std::swap(px[0], px[2]);
            std::uint8_t *dst = &bytes[y * rowBytes + x * info.bytesPerPixel];
            for (std::size_t c = 0; c < 4; ++c) {
                // clamp passes NaN through and lround has no defined result for it, so NaN becomes
                // 0 first.
                const float v = std::isnan(px[c]) ? 0.0f : px[c];
                switch (info.component) {
                case gpu::ComponentType::unorm8: dst[c] = std::uint8_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); break;
                case gpu::ComponentType::unorm16: {
                    const auto s = std::uint16_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 65535.0f));
                    std::memcpy(dst + c * 2, &s, 2);
                    break;
                }
                // The float formats are not clamped, so values below 0 or above 1 reach the
                // texture, unlike in the unorm formats.
                case gpu::ComponentType::float16: {
                    const auto s = gpu::floatToHalf(v);
                    std::memcpy(dst + c * 2, &s, 2);
                    break;
                }
                case gpu::ComponentType::float32: std::memcpy(dst + c * 4, &v, 4); break;
                }
            }
        }
    // The rows were packed from the region's own corner, so the bounds' origin enters only here.
    gpu::Region region = gpu::makeRegion(w, h);
    region.origin.x = std::size_t(bounds.x);
    region.origin.y = std::size_t(bounds.y);
    if (!texture.replaceRegion(region, 0, bytes.data(), rowBytes))
        return std::unexpected(ImageError::invalidTarget);
    return {};
}

namespace {

media::ColorProfile profileOf(ColorSpace space)
{
    // Anything but Display P3 is labelled sRGB. The encoders choose their conversion by the same
    // rule; the two must change together, or the pixels would carry the wrong profile.
    return space == ColorSpace::displayP3 ? media::ColorProfile::displayP3 : media::ColorProfile::sRGB;
}

// The image as a camera-style buffer: 'BGRA', or 10-bit full-range BT.709 4:2:0.
std::shared_ptr<media::PixelBuffer> bufferOf(const Image &img, bool wide)
{
    using namespace media;
    const auto &src = img.rgba();
    auto at = [&](int x, int y, std::size_t c) {
        return std::clamp(src[(std::size_t(y) * std::size_t(img.width()) + std::size_t(x)) * 4 + c], 0.0f, 1.0f);
    };
    if (!wide) {
        auto b = PixelBuffer::makeForOverwrite(img.width(), img.height(), pixel_format::bgra32);
        if (!b)
            return nullptr;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                std::uint8_t *px = b->row(0, y) + 4 * x;
                // Channel c goes to byte 2 − c, so red (0) lands in byte 2 and blue (2) in byte 0.
                for (std::size_t c = 0; c < 3; ++c)
                    px[2 - c] = std::uint8_t(std::lround(at(x, y, c) * 255.0f));
                // Alpha is dropped, not blended: a transparent pixel shows its stored colour.
                px[3] = 255;
            }
        return b;
    }
    auto b = PixelBuffer::makeForOverwrite(img.width(), img.height(), pixel_format::yuv420BiPlanar10FullRange);
    if (!b)
        return nullptr;
    // Names the matrix whose coefficients are used for luma and chroma below; change them
    // together.
    b->setAttachment(attachment_key::yCbCrMatrix, std::string(ycbcr_matrix::itu_r_709_2));
    auto store = [](std::uint8_t *row, int index, double v) {
        // The 10-bit code sits in the upper bits of a 16-bit word, low byte first: 1.0 gives 1023
        // << 6 = 0xFFC0, stored as C0 FF.
        const auto code = unsigned(std::clamp(std::lround(v * 1023.0), 0L, 1023L)) << 6;
        row[2 * index] = std::uint8_t(code & 0xff);
        row[2 * index + 1] = std::uint8_t(code >> 8);
    };
    // Weighs the encoded values, not linear light, as BT.709 Y′CbCr does.
    auto luma = [&](int x, int y) { return 0.2126 * at(x, y, 0) + 0.7152 * at(x, y, 1) + 0.0722 * at(x, y, 2); };
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            store(b->row(0, y), x, luma(x, y));
    for (int y = 0; y < b->planeHeight(1); ++y)
        for (int x = 0; x < b->planeWidth(1); ++x) {
            // Chroma comes from the top-left pixel of each 2 × 2 block, without averaging; min
            // keeps the sample inside the image whatever the plane's size.
            const int sx = std::min(2 * x, img.width() - 1), sy = std::min(2 * y, img.height() - 1);
            const double l = luma(sx, sy);
            // The divisors are 2 × (1 − 0.0722) and, for red, 2 × (1 − 0.2126), which hold each
            // difference to ±0.5. Pure blue gives 0.5 + 0.9278 / 1.8556 = 1, and greys sit at the
            // middle, 0.5.
            store(b->row(1, y), 2 * x, 0.5 + (at(sx, sy, 2) - l) / 1.8556);
            store(b->row(1, y), 2 * x + 1, 0.5 + (at(sx, sy, 0) - l) / 1.5748);
        }
    return b;
}

}  // namespace

std::expected<media::Bytes, ImageError> Context::jpegRepresentation(const Image &image, ColorSpace colorSpace,
                                                                    double quality) const
{
    // A request for linear or device RGB is encoded as sRGB, matching profileOf().
    const auto converted = image.convertedTo(colorSpace == ColorSpace::displayP3 ? ColorSpace::displayP3 : ColorSpace::sRGB);
    auto buffer = bufferOf(converted, false);
    if (!buffer)
        return std::unexpected(ImageError::encodingFailed);
    media::EncodeOptions options{.quality = quality, .profile = profileOf(colorSpace)};
    options.properties = {{"Orientation", image.orientation()}};
    auto bytes = media::encodeJPEG(*buffer, options);
    if (!bytes)
        return std::unexpected(ImageError::encodingFailed);
    return std::move(*bytes);
}

std::expected<media::Bytes, ImageError> Context::heifRepresentation(const Image &image, ColorSpace colorSpace,
                                                                    int bitDepth, double quality) const
{
    if (bitDepth != 8 && bitDepth != 10 && bitDepth != 16)
        return std::unexpected(ImageError::encodingFailed);
    const auto converted = image.convertedTo(colorSpace == ColorSpace::displayP3 ? ColorSpace::displayP3 : ColorSpace::sRGB);
    // Depths 10 and 16 both go through the 10-bit buffer, so 16 carries no finer steps from the
    // image; the encoder still receives the depth asked for.
    auto buffer = bufferOf(converted, bitDepth != 8);
    if (!buffer)
        return std::unexpected(ImageError::encodingFailed);
    media::EncodeOptions options{.quality = quality, .profile = profileOf(colorSpace), .bitDepth = bitDepth};
    options.properties = {{"Orientation", image.orientation()}};
    auto bytes = media::encodeHEIF(*buffer, options);
    if (!bytes)
        return std::unexpected(ImageError::encodingFailed);
    return std::move(*bytes);
}

}  // namespace platform::image
