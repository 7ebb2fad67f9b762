/*
 * Reads and writes PNG through libpng's simplified API, turning 8-bit RGBA into floats and back.
 * The plain decodePNG has a fixed size limit; the overload with caps first takes the dimensions
 * from the header through pngDimensions, so an oversized picture is turned away before any pixel
 * is decoded. encodePNG converts to sRGB first, which is also the space decoded images are tagged
 * with.
 */
#include <Platform/Image/PNG.h>

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace platform::image {

std::expected<Image, ImageError> decodePNG(const media::Bytes &data)
{
    png_image png;
    std::memset(&png, 0, sizeof png);
    // libpng checks the version, so it has to be set on the zeroed struct before the first call.
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, data.data(), data.size()))
        return std::unexpected(ImageError::unreadableSource);
    // Tested before allocating: at the limit the bytes alone take 16384 · 16384 · 4 = 1 GiB. The
    // read has begun, so leaving here has to free libpng's state.
    if (png.width == 0 || png.height == 0 || png.width > 16384 || png.height > 16384) {
        png_image_free(&png);
        return std::unexpected(ImageError::unreadableSource);
    }
    // Replaces the file's own format, so libpng converts grey, palette and 16-bit pictures to
    // RGBA. PNG_IMAGE_SIZE depends on it and must come after.
    png.format = PNG_FORMAT_RGBA;
    std::vector<std::uint8_t> bytes(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, bytes.data(), 0, nullptr)) {
        png_image_free(&png);
        return std::unexpected(ImageError::unreadableSource);
    }
    std::vector<float> rgba(bytes.size());
    std::transform(bytes.begin(), bytes.end(), rgba.begin(), [](std::uint8_t v) { return float(v) / 255.0f; });
    return Image(int(png.width), int(png.height), std::move(rgba), ColorSpace::sRGB);
}

std::expected<media::Bytes, ImageError> encodePNG(const Image &image)
{
    if (image.width() <= 0 || image.height() <= 0)
        return std::unexpected(ImageError::unreadableSource);
    const Image srgb = image.colorSpace() == ColorSpace::sRGB ? image : image.convertedTo(ColorSpace::sRGB);
    // A reference into srgb's pixels, which is why the converted image is kept in a named local.
    const auto &pixels = srgb.rgba();
    std::vector<std::uint8_t> bytes(pixels.size());
    std::transform(pixels.begin(), pixels.end(), bytes.begin(), [](float v) {
        // NaN and both infinities become 0, since lround has no defined result for them. Finite
        // values are clamped, then rounded: 0.5 gives 127.5 and so 128, 1.2 gives 255.
        return static_cast<std::uint8_t>(std::lround(std::clamp(std::isfinite(v) ? v : 0.0f, 0.0f, 1.0f) * 255.0f));
    });
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = png_uint_32(image.width());
    png.height = png_uint_32(image.height());
    png.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    // With no memory given, this call just works out the size; the second writes the bytes and
    // reports how many it used.
    if (!png_image_write_to_memory(&png, nullptr, &size, 0, bytes.data(), 0, nullptr))
        return std::unexpected(ImageError::unreadableSource);
    media::Bytes out(size);
    if (!png_image_write_to_memory(&png, out.data(), &size, 0, bytes.data(), 0, nullptr))
        return std::unexpected(ImageError::unreadableSource);
    out.resize(size);
    return out;
}

const char *text(PNGError error)
{
    switch (error) {
    case PNGError::notPNG: return "The data is not a PNG file.";
    case PNGError::tooLarge: return "The PNG image is larger than allowed.";
    case PNGError::undecodable: return "The PNG data cannot be decoded.";
    }
    return "";
}

// Needs the first 24 bytes and decodes nothing, so a good answer does not mean the rest is
// readable.
std::expected<std::pair<int, int>, PNGError> pngDimensions(const media::Bytes &bytes)
{
    static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    // The signature, then the IHDR chunk: length (4), "IHDR", width (4), height (4).
    if (bytes.size() < 24 || std::memcmp(bytes.data(), kSignature, 8) != 0 || std::memcmp(bytes.data() + 12, "IHDR", 4) != 0)
        return std::unexpected(PNGError::notPNG);
    auto be32 = [&](std::size_t at) {
        // Widened before shifting, as a byte of 0x80 or more would overflow a signed int. Bytes 00
        // 00 07 80 give 1920.
        return std::uint32_t(bytes[at]) << 24 | std::uint32_t(bytes[at + 1]) << 16 | std::uint32_t(bytes[at + 2]) << 8 |
               std::uint32_t(bytes[at + 3]);
    };
    const std::uint32_t width = be32(16), height = be32(20);
    if (width == 0 || height == 0 || width > 0x7fffffffu || height > 0x7fffffffu)
        return std::unexpected(PNGError::notPNG);
    return std::pair{int(width), int(height)};
}

std::expected<Image, PNGError> decodePNG(const media::Bytes &data, PNGCaps caps)
{
    auto dimensions = pngDimensions(data);
    if (!dimensions)
        return std::unexpected(dimensions.error());
    const auto [width, height] = *dimensions;
    // Both caps are inclusive, and the product is taken in 64 bits.
    if (width > caps.maxSide || height > caps.maxSide || std::int64_t(width) * height > caps.maxPixels)
        return std::unexpected(PNGError::tooLarge);
    // The fixed limit of 16384 a side still applies: a wider picture that the caps allow ends as
    // undecodable.
    auto image = decodePNG(data);
    if (!image || image->width() != width || image->height() != height)
        return std::unexpected(PNGError::undecodable);
    return std::move(*image);
}

}  // namespace platform::image
