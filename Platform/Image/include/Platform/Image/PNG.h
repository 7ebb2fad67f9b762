#pragma once
// PNG files of images (Qt's codec). The header's dimensions are checked against the
// caps before anything is decoded, so a file that claims 40,000 × 40,000 pixels costs
// nothing.
//
// Thread rules: plain functions, any thread (no Qt application needed).

#include <Platform/Image/Image.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

namespace platform::image {

enum class PNGError : std::uint8_t {
    notPNG,      // no PNG signature or header
    tooLarge,    // the header's width or height, or their product, beyond the caps
    undecodable, // the codec refused the data
    unencodable, // an image without pixels, or the encoder failed
};
const char *text(PNGError error);

struct PNGCaps {
    int maxSide = 8192;
    std::int64_t maxPixels = 8192LL * 8192;
};

// Width and height from the header, without decoding.
std::expected<std::pair<int, int>, PNGError> pngDimensions(const std::vector<std::uint8_t> &bytes);
// Straight-alpha RGBA, 8 bits a channel, the image's own encoding.
std::expected<std::vector<std::uint8_t>, PNGError> encodePNG(const Image &image);
std::expected<Image, PNGError> decodePNG(const std::vector<std::uint8_t> &bytes, PNGCaps caps = {});

}  // namespace platform::image
