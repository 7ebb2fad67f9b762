#pragma once
// Stills drawn by the tests, and what the standard tools read back from them.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace post_fixtures {

using Bytes = std::vector<std::uint8_t>;

// BGRA rows of a picture whose pixel (x, y) is `colour(x, y)` as {r, g, b}.
struct Rgb {
    std::uint8_t r, g, b;
};
Bytes drawBgra(int width, int height, const std::function<Rgb(int, int)> &colour);
// A JPEG of those rows (quality 98) with EXIF (Make "Vantor", the given orientation
// and pixel dimensions) when `exif` is set.
Bytes drawJpeg(int width, int height, const std::function<Rgb(int, int)> &colour, bool exif = true,
               int orientation = 1, std::pair<int, int> exifPixels = {0, 0});
// The JPEG as a HEIF made by libheif's `heif-enc` (quality 90), which carries the
// JPEG's EXIF, XMP and ICC profile over; an XMP dc:title is set first. Empty when
// the tools fail.
Bytes heifOf(const Bytes &jpeg, const std::string &xmpTitle);
// The picture's size and BGRA rows as TurboJPEG decodes them.
struct Decoded {
    int width = 0, height = 0;
    Bytes bgra;
    Rgb at(int x, int y) const
    {
        const std::size_t i = (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4;
        return {bgra[i + 2], bgra[i + 1], bgra[i]};
    }
};
Decoded decodeJpeg(const Bytes &jpeg);
// `exiftool -s3 -<tag>` of the data (written to a file of the case's own); empty when absent.
std::string exiftool(const Bytes &data, const std::string &tag);

}  // namespace post_fixtures
