#pragma once
// PNG files (libpng's simplified API): 8-bit RGBA read and written, sRGB. fromData()
// reads them too. Images larger than 16384 × 16384 pixels are refused.

#include <Platform/Image/Image.h>

#include <expected>

namespace platform::image {

std::expected<Image, ImageError> decodePNG(const media::Bytes &data);
// The image's pixels as 8-bit sRGB RGBA (converted to sRGB, clamped, rounded).
std::expected<media::Bytes, ImageError> encodePNG(const Image &image);

}  // namespace platform::image
