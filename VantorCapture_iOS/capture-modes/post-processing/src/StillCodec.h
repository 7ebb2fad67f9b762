#pragma once
// Decoding and encoding the stills the post-processing works on, as 8-bit BGRA rows,
// and carrying a still's metadata over to a new file with exiv2.

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace app::stillcodec {

using Bytes = std::vector<std::uint8_t>;

enum class Container : std::uint8_t { jpeg, heif };
std::optional<Container> containerOf(const Bytes &data);

// The largest picture decoded (as the image layer's readers).
inline constexpr std::int64_t kMaxPixels = 16384LL * 16384LL;

// Pixels as stored: rows of width * 4 bytes (B, G, R, A), top row first, the
// orientation tag not applied (`orientation` says what it asks, 1-8).
struct Pixels {
    int width = 0;
    int height = 0;
    Bytes bgra;
    Container container = Container::jpeg;
    int orientation = 1;
    Bytes iccProfile;  // empty: none in the file
};
std::optional<Pixels> decode(const Bytes &data);

// The picture turned as its orientation asks (1-8; 5-8 swap the sides); orientation 1 after.
Pixels upright(Pixels pixels);

// A baseline JPEG (4:2:0) of BGRA rows (RGB rows with `rgb`), without metadata.
std::optional<Bytes> encodeJPEG(const std::uint8_t *bgra, int width, int height, std::size_t bytesPerRow, int quality,
                                bool rgb = false);

// What changes while the metadata goes over.
struct MetadataEdit {
    bool removeOrientation = false;
    // EXIF PixelXDimension and PixelYDimension, set when the source has EXIF.
    std::optional<std::pair<int, int>> pixelDimensions;
    // The profile the new file carries instead of the source's.
    std::optional<Bytes> iccProfile;
};
// `target` (a JPEG) with the EXIF, IPTC and XMP of `source` (JPEG, or HEIF where
// exiv2 reads it) and its ICC profile, changed as `edit` says. A source exiv2 cannot
// read gives `target` with only the edit's profile. None when `target` cannot be written.
std::optional<Bytes> withMetadataOf(const Bytes &source, const Bytes &target, const MetadataEdit &edit);

// A HEIF (HEVC, libheif's x265 encoder at `quality` 0-100) of BGRA rows with the
// EXIF, XMP and ICC profile of the HEIF `source`: the EXIF as the source holds it but
// with PixelXDimension and PixelYDimension set to the new size, the orientation the
// source's EXIF asks for written as the file's transformation (the rows are as
// stored, as `decode` gives them). None when there is no HEVC encoder or a step fails.
std::optional<Bytes> encodeHEIFWithMetadataOf(const Bytes &source, const std::uint8_t *bgra, int width, int height,
                                              int quality);

// The EXIF pixel dimensions of a JPEG or HEIF (tests).
std::optional<std::pair<long, long>> exifPixelDimensions(const Bytes &data);

}  // namespace app::stillcodec
