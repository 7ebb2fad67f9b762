#include <Platform/Image/PNG.h>

#include "QtPixels.h"

#include <QBuffer>
#include <QImage>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace platform::image {

const char *text(PNGError error)
{
    switch (error) {
    case PNGError::notPNG: return "The data is not a PNG file.";
    case PNGError::tooLarge: return "The PNG image is larger than allowed.";
    case PNGError::undecodable: return "The PNG data cannot be decoded.";
    case PNGError::unencodable: return "The image cannot be written as PNG.";
    }
    return "";
}

std::expected<std::pair<int, int>, PNGError> pngDimensions(const std::vector<std::uint8_t> &bytes)
{
    static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    // Signature, then the IHDR chunk: length (4), "IHDR", width (4), height (4).
    if (bytes.size() < 24 || std::memcmp(bytes.data(), kSignature, 8) != 0 || std::memcmp(bytes.data() + 12, "IHDR", 4) != 0)
        return std::unexpected(PNGError::notPNG);
    auto be32 = [&](std::size_t at) {
        return std::uint32_t(bytes[at]) << 24 | std::uint32_t(bytes[at + 1]) << 16 | std::uint32_t(bytes[at + 2]) << 8 |
               std::uint32_t(bytes[at + 3]);
    };
    std::uint32_t width = be32(16), height = be32(20);
    if (width == 0 || height == 0 || width > 0x7fffffffu || height > 0x7fffffffu)
        return std::unexpected(PNGError::notPNG);
    return std::pair{int(width), int(height)};
}

std::expected<std::vector<std::uint8_t>, PNGError> encodePNG(const Image &image)
{
    if (image.width() <= 0 || image.height() <= 0)
        return std::unexpected(PNGError::unencodable);
    QImage canvas(image.width(), image.height(), QImage::Format_RGBA8888);
    const auto &rgba = image.rgba();
    for (int y = 0; y < image.height(); ++y) {
        uchar *row = canvas.scanLine(y);
        const float *in = rgba.data() + std::size_t(y) * std::size_t(image.width()) * 4;
        for (int i = 0; i < image.width() * 4; ++i) {
            float v = std::isfinite(in[i]) ? std::clamp(in[i], 0.0f, 1.0f) : 0.0f;
            row[i] = uchar(std::lround(v * 255));
        }
    }
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    if (!canvas.save(&buffer, "PNG"))
        return std::unexpected(PNGError::unencodable);
    return std::vector<std::uint8_t>(data.begin(), data.end());
}

std::expected<Image, PNGError> decodePNG(const std::vector<std::uint8_t> &bytes, PNGCaps caps)
{
    auto dimensions = pngDimensions(bytes);
    if (!dimensions)
        return std::unexpected(dimensions.error());
    auto [width, height] = *dimensions;
    if (width > caps.maxSide || height > caps.maxSide || std::int64_t(width) * height > caps.maxPixels)
        return std::unexpected(PNGError::tooLarge);
    QImage decoded;
    if (!decoded.loadFromData(reinterpret_cast<const uchar *>(bytes.data()), int(bytes.size()), "PNG") ||
        decoded.width() != width || decoded.height() != height)
        return std::unexpected(PNGError::undecodable);
    return detail::imageFromQImage(decoded, ColorSpace::sRGB);
}

}  // namespace platform::image
