// DNG files, laid out directly: the TIFF header, the mosaic as it is in memory,
// then IFD 0 with the raw image's tags and the metadata's IFD 0 entries, and the
// EXIF and GPS directories of the metadata's EXIF block (exiv2's encoding).
//
// File layout (little-endian, "II"):
//   0        header: "II", 42, offset of IFD 0
//   8        the samples, row-major, 16 bits each, in strips of `kStripBytes`
//   8 + N    IFD 0, its values that do not fit in an entry, then each sub-IFD
//            (EXIF, GPS, interoperability) with its own values
// Every value and directory starts on an even offset.

#include <Platform/Media/StillImage.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "StillPixels.h"

namespace platform::media {

namespace {

static_assert(std::endian::native == std::endian::little, "the mosaic is written as it is in memory");

constexpr std::size_t kStripBytes = 131072;

enum Type : std::uint16_t {
    byteType = 1,
    asciiType = 2,
    shortType = 3,
    longType = 4,
    rationalType = 5,
    srationalType = 10,
};

std::size_t typeSize(std::uint16_t type)
{
    switch (type) {
    case 1: case 2: case 6: case 7: return 1;
    case 3: case 8: return 2;
    case 4: case 9: case 11: case 13: return 4;
    case 5: case 10: case 12: return 8;
    default: return 0;
    }
}

// Pointer tags: their value is the offset of another directory.
constexpr std::uint16_t kExifPointer = 0x8769, kGpsPointer = 0x8825, kInteropPointer = 0xa005;

bool isPointer(std::uint16_t tag)
{
    return tag == kExifPointer || tag == kGpsPointer || tag == kInteropPointer;
}

struct Directory;

struct Entry {
    std::uint16_t tag = 0, type = 0;
    std::uint32_t count = 0;
    Bytes value;                           // count * typeSize(type) bytes, little-endian
    std::shared_ptr<Directory> directory;  // pointer tags: the directory pointed at
};

struct Directory {
    std::vector<Entry> entries;  // sorted by tag when written
};

void put16(std::uint8_t *p, std::uint16_t v)
{
    std::memcpy(p, &v, 2);
}
void put32(std::uint8_t *p, std::uint32_t v)
{
    std::memcpy(p, &v, 4);
}
std::uint16_t get16(const std::uint8_t *p)
{
    std::uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
std::uint32_t get32(const std::uint8_t *p)
{
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

template <typename T>
Entry entry(std::uint16_t tag, std::uint16_t type, const std::vector<T> &values)
{
    Entry e{tag, type, std::uint32_t(values.size() * sizeof(T) / typeSize(type)), {}, {}};
    e.value.resize(values.size() * sizeof(T));
    std::memcpy(e.value.data(), values.data(), e.value.size());
    return e;
}

Entry asciiEntry(std::uint16_t tag, const std::string &text)
{
    Entry e{tag, asciiType, std::uint32_t(text.size() + 1), Bytes(text.begin(), text.end()), {}};
    e.value.push_back(0);
    return e;
}

// A (signed) rational of a finite value: millionths, or thousandths beyond 2000.
std::optional<std::pair<std::int32_t, std::int32_t>> rational(double v)
{
    if (!std::isfinite(v) || std::fabs(v) > 2.0e6)
        return std::nullopt;
    const std::int32_t denominator = std::fabs(v) < 2000.0 ? 1000000 : 1000;
    return std::pair{std::int32_t(std::llround(v * denominator)), denominator};
}

// --- Reading the metadata's EXIF block ------------------------------------------

// The directory at `offset` of a little-endian TIFF block (exiv2's EXIF encoding),
// with the directories its pointer tags name; none when the block is malformed.
std::shared_ptr<Directory> readDirectory(const Bytes &block, std::uint32_t offset, int depth)
{
    if (depth > 3 || std::size_t(offset) + 2 > block.size())
        return nullptr;
    const std::size_t count = get16(block.data() + offset);
    if (std::size_t(offset) + 2 + count * 12 > block.size())
        return nullptr;
    auto directory = std::make_shared<Directory>();
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t *p = block.data() + offset + 2 + i * 12;
        Entry e;
        e.tag = get16(p);
        e.type = get16(p + 2);
        e.count = get32(p + 4);
        const std::size_t unit = typeSize(e.type);
        if (unit == 0 || e.count > block.size())
            return nullptr;
        const std::size_t size = unit * e.count;
        if (size <= 4) {
            e.value.assign(p + 8, p + 8 + size);
        } else {
            const std::size_t at = get32(p + 8);
            if (at + size > block.size())
                return nullptr;
            e.value.assign(block.begin() + std::ptrdiff_t(at), block.begin() + std::ptrdiff_t(at + size));
        }
        if (isPointer(e.tag)) {
            if (e.count != 1 || size != 4)
                return nullptr;
            e.directory = readDirectory(block, get32(e.value.data()), depth + 1);
            if (!e.directory)
                return nullptr;
        }
        directory->entries.push_back(std::move(e));
    }
    return directory;
}

// --- Writing directories ----------------------------------------------------------

std::size_t even(std::size_t n)
{
    return n + (n & 1);
}

// Bytes a directory takes with its values and the directories it points at.
std::size_t sizeOf(const Directory &d)
{
    std::size_t size = 2 + d.entries.size() * 12 + 4;
    for (const auto &e : d.entries) {
        if (e.value.size() > 4)
            size += even(e.value.size());
        if (e.directory)
            size += sizeOf(*e.directory);
    }
    return size;
}

// Appends the directory to `out`, the file so far.
void write(Directory &d, Bytes &out)
{
    std::stable_sort(d.entries.begin(), d.entries.end(), [](const Entry &a, const Entry &b) { return a.tag < b.tag; });
    const std::size_t start = out.size();
    out.resize(start + 2 + d.entries.size() * 12 + 4);
    put16(out.data() + start, std::uint16_t(d.entries.size()));
    std::size_t next = out.size();  // file offset of the next value
    std::vector<std::pair<Directory *, std::size_t>> children;
    for (std::size_t i = 0; i < d.entries.size(); ++i) {
        auto &e = d.entries[i];
        if (e.directory) {
            children.emplace_back(e.directory.get(), 0);
            continue;
        }
        if (e.value.size() > 4)
            next += even(e.value.size());
    }
    // Children follow the values; their offsets go into the pointer entries.
    for (auto &[child, at] : children) {
        at = next;
        next += sizeOf(*child);
    }
    std::size_t child = 0;
    std::size_t valueAt = out.size();
    for (std::size_t i = 0; i < d.entries.size(); ++i) {
        auto &e = d.entries[i];
        std::uint8_t *p = out.data() + start + 2 + i * 12;
        put16(p, e.tag);
        put16(p + 2, e.directory ? std::uint16_t(longType) : e.type);
        put32(p + 4, e.directory ? 1 : e.count);
        if (e.directory) {
            put32(p + 8, std::uint32_t(children[child++].second));
        } else if (e.value.size() <= 4) {
            std::memcpy(p + 8, e.value.data(), e.value.size());
        } else {
            put32(p + 8, std::uint32_t(valueAt));
            valueAt += even(e.value.size());
        }
    }
    // Next-directory offset: none (the bytes are zero already).
    for (const auto &e : d.entries)
        if (!e.directory && e.value.size() > 4) {
            out.insert(out.end(), e.value.begin(), e.value.end());
            if (e.value.size() & 1)
                out.push_back(0);
        }
    for (auto &[c, at] : children)
        write(*c, out);  // starts at `at`: the values above take exactly their sizes
}

bool isValid(const RawImage &image)
{
    const auto finite = [](double v) { return std::isfinite(v) && std::fabs(v) <= 2.0e6; };
    return image.width > 0 && image.height > 0 && image.width % 2 == 0 && image.height % 2 == 0 &&
           std::int64_t(image.width) * image.height <= detail::kMaxPixels &&
           image.samples.size() == std::size_t(image.width) * std::size_t(image.height) &&
           image.whiteLevel > image.blackLevel &&
           std::none_of(image.cfaPattern.begin(), image.cfaPattern.end(), [](std::uint8_t c) { return c > 2; }) &&
           std::all_of(image.colorMatrix.begin(), image.colorMatrix.end(), finite) &&
           std::all_of(image.asShotNeutral.begin(), image.asShotNeutral.end(),
                       [&](double v) { return finite(v) && v >= 0; });
}

}  // namespace

std::expected<Bytes, StillImageError> encodeDNG(const RawImage &image, const ImageProperties &properties)
{
    if (!isValid(image))
        return std::unexpected(StillImageError::invalidImage);

    Directory ifd0;
    if (properties.is_object() && !properties.empty()) {
        auto block = exifBlock(properties);
        if (!block)
            return std::unexpected(block.error());
        if (!block->empty()) {
            auto metadata = block->size() >= 8 ? readDirectory(*block, get32(block->data() + 4), 0) : nullptr;
            static constexpr std::uint8_t kLittleEndian[4] = {'I', 'I', 42, 0};
            if (!metadata || std::memcmp(block->data(), kLittleEndian, 4) != 0)
                return std::unexpected(StillImageError::metadataFailed);
            ifd0 = std::move(*metadata);
        }
    }

    const std::size_t rowBytes = std::size_t(image.width) * 2;
    const std::size_t imageBytes = rowBytes * std::size_t(image.height);
    const std::uint32_t rowsPerStrip = std::uint32_t(std::max<std::size_t>(1, kStripBytes / rowBytes));
    const std::size_t stripBytes = rowBytes * rowsPerStrip;
    std::vector<std::uint32_t> offsets, counts;
    for (std::size_t at = 0; at < imageBytes; at += stripBytes) {
        offsets.push_back(std::uint32_t(8 + at));
        counts.push_back(std::uint32_t(std::min(stripBytes, imageBytes - at)));
    }
    std::vector<std::int32_t> matrix;
    for (double v : image.colorMatrix) {
        const auto r = *rational(v);
        matrix.insert(matrix.end(), {r.first, r.second});
    }
    std::vector<std::uint32_t> neutral;
    for (double v : image.asShotNeutral) {
        const auto r = *rational(v);
        neutral.insert(neutral.end(), {std::uint32_t(r.first), std::uint32_t(r.second)});
    }
    const std::string model = image.uniqueCameraModel.empty() ? "Camera" : image.uniqueCameraModel;
    const Entry raw[] = {
        entry<std::uint32_t>(254, longType, {0}),  // NewSubfileType: the main image
        entry<std::uint32_t>(256, longType, {std::uint32_t(image.width)}),
        entry<std::uint32_t>(257, longType, {std::uint32_t(image.height)}),
        entry<std::uint16_t>(258, shortType, {16}),     // BitsPerSample
        entry<std::uint16_t>(259, shortType, {1}),      // Compression: none
        entry<std::uint16_t>(262, shortType, {32803}),  // PhotometricInterpretation: CFA
        entry(273, longType, offsets),                  // StripOffsets
        entry<std::uint16_t>(277, shortType, {1}),      // SamplesPerPixel
        entry<std::uint32_t>(278, longType, {rowsPerStrip}),
        entry(279, longType, counts),                   // StripByteCounts
        entry<std::uint16_t>(284, shortType, {1}),      // PlanarConfiguration: chunky
        entry<std::uint16_t>(33421, shortType, {2, 2}),  // CFARepeatPatternDim
        entry(33422, byteType, std::vector<std::uint8_t>(image.cfaPattern.begin(), image.cfaPattern.end())),
        entry<std::uint8_t>(50706, byteType, {1, 4, 0, 0}),  // DNGVersion
        entry<std::uint8_t>(50707, byteType, {1, 1, 0, 0}),  // DNGBackwardVersion
        asciiEntry(50708, model),                            // UniqueCameraModel
        entry<std::uint32_t>(50714, longType, {image.blackLevel}),
        entry<std::uint32_t>(50717, longType, {image.whiteLevel}),
        entry(50721, srationalType, matrix),                 // ColorMatrix1 (XYZ to camera)
        entry(50728, rationalType, neutral),                 // AsShotNeutral
        entry<std::uint16_t>(50778, shortType, {21}),        // CalibrationIlluminant1: D65
    };
    // The metadata's entries win over the image's where both have a tag.
    for (const auto &e : raw)
        if (std::none_of(ifd0.entries.begin(), ifd0.entries.end(), [&](const Entry &m) { return m.tag == e.tag; }))
            ifd0.entries.push_back(e);

    const std::size_t directoryAt = 8 + imageBytes;
    const std::size_t total = directoryAt + sizeOf(ifd0);
    if (total > std::numeric_limits<std::uint32_t>::max())
        return std::unexpected(StillImageError::invalidImage);
    Bytes out;
    out.reserve(total);
    const std::uint8_t header[8] = {'I', 'I', 42, 0, 0, 0, 0, 0};
    out.insert(out.end(), header, header + 8);
    put32(out.data() + 4, std::uint32_t(directoryAt));
    const auto *samples = reinterpret_cast<const std::uint8_t *>(image.samples.data());
    out.insert(out.end(), samples, samples + imageBytes);
    write(ifd0, out);
    return out;
}

}  // namespace platform::media
