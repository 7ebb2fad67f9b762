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
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, data.data(), data.size()))
        return std::unexpected(ImageError::unreadableSource);
    if (png.width == 0 || png.height == 0 || png.width > 16384 || png.height > 16384) {
        png_image_free(&png);
        return std::unexpected(ImageError::unreadableSource);
    }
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
    const auto &pixels = srgb.rgba();
    std::vector<std::uint8_t> bytes(pixels.size());
    std::transform(pixels.begin(), pixels.end(), bytes.begin(), [](float v) {
        return static_cast<std::uint8_t>(std::lround(std::clamp(std::isfinite(v) ? v : 0.0f, 0.0f, 1.0f) * 255.0f));
    });
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = png_uint_32(image.width());
    png.height = png_uint_32(image.height());
    png.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(&png, nullptr, &size, 0, bytes.data(), 0, nullptr))
        return std::unexpected(ImageError::unreadableSource);
    media::Bytes out(size);
    if (!png_image_write_to_memory(&png, out.data(), &size, 0, bytes.data(), 0, nullptr))
        return std::unexpected(ImageError::unreadableSource);
    out.resize(size);
    return out;
}

}  // namespace platform::image
