#pragma once
// Little-endian TIFF files laid out directly (the TIFF and DNG writers):
//
//   0        header: "II", 42, offset of IFD 0
//   8        the image, row after row, in strips of whole rows
//   8 + N    a reduced picture (a JPEG preview or thumbnail), when there is one
//   …        IFD 0, its values that do not fit in an entry, then each directory
//            a pointer tag names (EXIF, GPS, interoperability, the preview's
//            SubIFD) with its values; then IFD 1 when the thumbnail is chained
//
// Every value and directory starts on an even offset. IFD 0 starts from the
// metadata's directory (exiv2's encoding of the image properties, re-based), so
// that EXIF and GPS entries come out exactly as exiv2 writes them.

#include <Platform/Media/StillImage.h>

#include "StillExif.h"

#include <cstdint>
#include <cstring>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace platform::media::detail {

enum TiffType : std::uint16_t {
    tiffByte = 1,
    tiffAscii = 2,
    tiffShort = 3,
    tiffLong = 4,
    tiffRational = 5,
    tiffUndefined = 7,
    tiffSRational = 10,
};
std::size_t tiffTypeSize(std::uint16_t type);

struct TiffDirectory;

struct TiffEntry {
    std::uint16_t tag = 0, type = 0;
    std::uint32_t count = 0;
    Bytes value;                               // count * tiffTypeSize(type) bytes, little-endian
    std::shared_ptr<TiffDirectory> directory;  // pointer tags: the directory pointed at
};

struct TiffDirectory {
    std::vector<TiffEntry> entries;  // sorted by tag when written
};

// An entry of `values` (a rational is two 32-bit values).
template <typename T>
TiffEntry tiffEntry(std::uint16_t tag, std::uint16_t type, const std::vector<T> &values)
{
    TiffEntry e{tag, type, std::uint32_t(values.size() * sizeof(T) / tiffTypeSize(type)), {}, {}};
    e.value.resize(values.size() * sizeof(T));
    if (!values.empty())
        std::memcpy(e.value.data(), values.data(), e.value.size());
    return e;
}
TiffEntry tiffText(std::uint16_t tag, const std::string &text);

// IFD 0 of the properties' metadata (with its EXIF and GPS directories and the
// tags `facts` requires); empty without properties.
std::expected<TiffDirectory, StillImageError> metadataDirectory(const ImageProperties &properties,
                                                                const ExifFacts &facts);

// A reduced picture after the main image (a JPEG preview or thumbnail): its
// bytes, placed right after the image rows, and its directory, either a SubIFD of
// IFD 0 (a DNG's preview) or IFD 1, chained after IFD 0 (a TIFF's thumbnail).
// The tags that locate the bytes (`offsetTag` and `lengthTag`: the strip tags, or
// the JPEG interchange format tags) are added here.
struct TiffReducedImage {
    Bytes data;
    std::vector<TiffEntry> entries;
    std::uint16_t offsetTag = 273, lengthTag = 279;
    bool subIFD = true;
};

// The whole file: `height` rows of `rowBytes` each, which `appendImage(out)`
// appends to `out` top row first, in strips of `rowsPerStrip` rows, described by
// `entries` and the metadata's IFD 0 (which wins where both have a tag), then the
// reduced picture when there is one. The strip tags are added here.
std::expected<Bytes, StillImageError> layOutTiff(std::size_t rowBytes, int height, std::uint32_t rowsPerStrip,
                                                 TiffDirectory metadata, std::span<const TiffEntry> entries,
                                                 const std::function<void(Bytes &)> &appendImage,
                                                 const TiffReducedImage *reduced = nullptr);

}  // namespace platform::media::detail
