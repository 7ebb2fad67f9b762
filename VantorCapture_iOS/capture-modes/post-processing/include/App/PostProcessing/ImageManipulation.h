#pragma once
// Stateless operations on a finished photo's image data (JPEG or HEIF): the
// anamorphic de-squeeze of photo capture and the slow-shutter still.
//
// Every step works on the pixels as stored, ignoring the orientation tag, so the
// stretch always widens the stored rows.
//
// Thread rules: pure functions, any thread.

#include <cstdint>
#include <optional>
#include <vector>

namespace app {

// 8-bit BGRA rows of width * 4 bytes, top row first.
struct ManipulatedPixels {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> bgra;
};

// A rectangle of whole pixels.
struct PixelRect {
    int x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const PixelRect &, const PixelRect &) = default;
};

struct ImageManipulation {
    // Resample factors outside (0, kMaxStretchFactor], or not finite, are refused.
    static constexpr double kMaxStretchFactor = 4.0;
    // libheif's lossy quality (0-100) of a de-squeezed HEIF.
    static constexpr int kHeifQuality = 90;

    // The photo stretched by `scale` (when given) and cropped to `aspectRatio` (when
    // given), in the same container, with its metadata and ICC profile kept and its
    // EXIF pixel dimensions set to the new size. A JPEG is written at quality 95 with
    // exiv2; a HEIF is encoded again with libheif (HEVC at kHeifQuality), its EXIF
    // (pixel dimensions set), XMP, ICC profile and orientation carried over. A picture
    // whose longer side is 2 or more times its shorter one, data that is not a readable
    // JPEG or HEIF, and a HEIF where no HEVC encoder is found come back unchanged.
    static std::vector<std::uint8_t> desqueezing(const std::vector<std::uint8_t> &data, std::optional<double> scale,
                                                 std::optional<double> aspectRatio);

    // Widens the rows by `factor` (the new width rounded half away from zero, at
    // least 1) with libswscale's Lanczos; the height stays. None for a factor that is
    // not finite or outside (0, 4], or an empty picture.
    static std::optional<ManipulatedPixels> stretchHorizontally(const ManipulatedPixels &image, double factor);

    // The centred rectangle of `aspectRatio` (long side over short side) inside the
    // picture: the short side becomes long / ratio, rounded; intersected with the
    // picture. None for a ratio that is not finite and positive.
    static std::optional<PixelRect> cropRect(int width, int height, double aspectRatio);
    static std::optional<ManipulatedPixels> crop(const ManipulatedPixels &image, double aspectRatio);
};

}  // namespace app
