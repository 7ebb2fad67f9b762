#pragma once
// PNG files (libpng's simplified API): 8-bit RGBA read and written, sRGB. fromData()
// reads them too. Images larger than 16384 × 16384 pixels are refused.

#include <Platform/Image/Image.h>

#include <cstdint>
#include <expected>
#include <utility>

namespace platform::image {

std::expected<Image, ImageError> decodePNG(const media::Bytes &data);
// The image's pixels as 8-bit sRGB RGBA (converted to sRGB, clamped, rounded).
std::expected<media::Bytes, ImageError> encodePNG(const Image &image);

// Reading PNG data from outside (a look's icon): the header's dimensions are checked
// against the caps before anything is decoded, so data that claims 40,000 × 40,000
// pixels costs nothing.
enum class PNGError : std::uint8_t {
    notPNG,       // no PNG signature or header
    tooLarge,     // the header's width or height, or their product, beyond the caps
    undecodable,  // the decoder refused the data
};
const char *text(PNGError error);

struct PNGCaps {
    int maxSide = 8192;
    std::int64_t maxPixels = 8192LL * 8192;
};

// Width and height from the header, without decoding.
std::expected<std::pair<int, int>, PNGError> pngDimensions(const media::Bytes &data);
std::expected<Image, PNGError> decodePNG(const media::Bytes &data, PNGCaps caps);

}  // namespace platform::image
