/*
 * Builds a complete little-endian TIFF in memory, computing every offset before any byte is
 * written. metadataDirectory parses the EXIF block into a tree of directories whose entries own
 * their value bytes, so the tree no longer depends on its old offsets. layOutTiff merges that tree
 * with the writer's entries, fixes where the image, reduced picture and IFD 0 go, then appends
 * them in that order. sizeOf and write must agree byte for byte, because offsets predicted by the
 * first are filled by the second.
 */
#include "StillTiffLayout.h"

#include <algorithm>
#include <bit>
#include <limits>

#include <nlohmann/json.hpp>

namespace platform::media::detail {

// The put and get helpers below also copy host bytes unchanged, so a big-endian build would
// contradict the "II" header.
static_assert(std::endian::native == std::endian::little, "samples are written as they are in memory");

namespace {

// "II", 42: a little-endian TIFF header, before the offset of IFD 0.
constexpr std::uint8_t kLittleEndian[4] = {'I', 'I', 42, 0};

// Pointer tags: their value is the offset of another directory.
constexpr std::uint16_t kExifPointer = 0x8769, kGpsPointer = 0x8825, kInteropPointer = 0xa005;
// layOutTiff attaches this entry's directory itself when the reduced picture is a SubIFD.
constexpr std::uint16_t kSubIFDs = 330;

bool isPointer(std::uint16_t tag)
{
    return tag == kExifPointer || tag == kGpsPointer || tag == kInteropPointer;
}

// memcpy rather than a cast pointer, because 12-byte entries after a 2-byte count leave 32-bit
// fields off 4-byte boundaries.
void put32(std::uint8_t *p, std::uint32_t v)
{
    std::memcpy(p, &v, 4);
}
void put16(std::uint8_t *p, std::uint16_t v)
{
    std::memcpy(p, &v, 2);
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

// The directory at `offset` of a little-endian TIFF block (exiv2's EXIF encoding),
// with the directories its pointer tags name; none when the block is malformed.
std::shared_ptr<TiffDirectory> readDirectory(const Bytes &block, std::uint32_t offset, int depth)
{
    // IFD 0 is depth 0, so at most four levels are read; this also ends the recursion when
    // pointers form a loop.
    if (depth > 3 || std::size_t(offset) + 2 > block.size())
        return nullptr;
    const std::size_t count = get16(block.data() + offset);
    // Only the count and the entries have to fit; the next-directory offset after them is not
    // read.
    if (std::size_t(offset) + 2 + count * 12 > block.size())
        return nullptr;
    auto directory = std::make_shared<TiffDirectory>();
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t *p = block.data() + offset + 2 + i * 12;
        TiffEntry e;
        e.tag = get16(p);
        e.type = get16(p + 2);
        e.count = get32(p + 4);
        const std::size_t unit = tiffTypeSize(e.type);
        // An unknown type has no size, so its value could not be located. A count above the
        // block's length cannot fit either, as each element takes at least one byte.
        if (unit == 0 || e.count > block.size())
            return nullptr;
        const std::size_t size = unit * e.count;
        // Values of up to four bytes sit in the entry itself; for longer ones the same field holds
        // an offset from the start of the block.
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
            // The value keeps the old offset, but write ignores it for entries with a directory
            // and puts the new position instead.
            e.directory = readDirectory(block, get32(e.value.data()), depth + 1);
            if (!e.directory)
                return nullptr;
        }
        directory->entries.push_back(std::move(e));
    }
    return directory;
}

std::size_t even(std::size_t n)
{
    return n + (n & 1);
}

// Bytes a directory takes with its values and the directories it points at.
std::size_t sizeOf(const TiffDirectory &d)
{
    // Entry count, 12 bytes per entry and the next-directory offset. Two entries, one with a
    // 5-byte value, take 2 + 24 + 4 + 6 = 36 bytes.
    std::size_t size = 2 + d.entries.size() * 12 + 4;
    for (const auto &e : d.entries) {
        if (e.directory)
            size += sizeOf(*e.directory);
        else if (e.value.size() > 4)
            size += even(e.value.size());
    }
    return size;
}

// Appends the directory to `out`, the file so far: the entries, their values, then
// the directories they point at (each taking exactly sizeOf of it).
void write(TiffDirectory &d, Bytes &out)
{
    // TIFF requires ascending tags, so callers may add entries in any order; sorting does not
    // change the size.
    std::stable_sort(d.entries.begin(), d.entries.end(),
                     [](const TiffEntry &a, const TiffEntry &b) { return a.tag < b.tag; });
    const std::size_t start = out.size();
    out.resize(start + 2 + d.entries.size() * 12 + 4);  // the next-directory offset stays 0
    put16(out.data() + start, std::uint16_t(d.entries.size()));
    std::size_t valueAt = out.size();
    // Child directories start after all the long values. With start 100, two entries, one 5-byte
    // value and one child, valueAt is 130 and childAt is 136.
    std::size_t childAt = valueAt;
    for (const auto &e : d.entries)
        if (!e.directory && e.value.size() > 4)
            childAt += even(e.value.size());
    for (std::size_t i = 0; i < d.entries.size(); ++i) {
        const auto &e = d.entries[i];
        std::uint8_t *p = out.data() + start + 2 + i * 12;
        put16(p, e.tag);
        put16(p + 2, e.directory ? std::uint16_t(tiffLong) : e.type);
        put32(p + 4, e.directory ? 1 : e.count);
        if (e.directory) {
            put32(p + 8, std::uint32_t(childAt));
            childAt += sizeOf(*e.directory);
        } else if (e.value.size() <= 4) {
            // Unused bytes of the field stay zero from the resize above.
            std::memcpy(p + 8, e.value.data(), e.value.size());
        } else {
            put32(p + 8, std::uint32_t(valueAt));
            valueAt += even(e.value.size());
        }
    }
    // This loop and the next must follow the entry order used above, since the offsets were handed
    // out in that order.
    for (const auto &e : d.entries)
        if (!e.directory && e.value.size() > 4) {
            out.insert(out.end(), e.value.begin(), e.value.end());
            if (e.value.size() & 1)
                out.push_back(0);
        }
    for (auto &e : d.entries)
        if (e.directory)
            write(*e.directory, out);
}

}  // namespace

// Returns 0 for an unknown type, which readDirectory rejects; tiffEntry divides by the result, so
// it needs a known type.
std::size_t tiffTypeSize(std::uint16_t type)
{
    switch (type) {
    case 1: case 2: case 6: case 7: return 1;
    case 3: case 8: return 2;
    case 4: case 9: case 11: case 13: return 4;
    case 5: case 10: case 12: return 8;
    default: return 0;
    }
}

// The count includes the closing NUL: "abc" has count 4 and fits in its entry, while "abcd" has
// count 5 and is stored outside it.
TiffEntry tiffText(std::uint16_t tag, const std::string &text)
{
    TiffEntry e{tag, tiffAscii, std::uint32_t(text.size() + 1), Bytes(text.begin(), text.end()), {}};
    e.value.push_back(0);
    return e;
}

std::expected<TiffDirectory, StillImageError> metadataDirectory(const ImageProperties &properties,
                                                                const ExifFacts &facts)
{
    // Having no metadata is not an error: the caller gets an empty directory and the file is built
    // from its own entries.
    if (!properties.is_object() || properties.empty())
        return TiffDirectory{};
    auto block = exifBlock(properties, facts);
    if (!block)
        return std::unexpected(block.error());
    if (block->empty())
        return TiffDirectory{};
    if (block->size() < 8 || std::memcmp(block->data(), kLittleEndian, 4) != 0)
        return std::unexpected(StillImageError::metadataFailed);
    auto directory = readDirectory(*block, get32(block->data() + 4), 0);
    if (!directory)
        return std::unexpected(StillImageError::metadataFailed);
    return std::move(*directory);
}

std::expected<Bytes, StillImageError> layOutTiff(std::size_t rowBytes, int height, std::uint32_t rowsPerStrip,
                                                 TiffDirectory ifd0, std::span<const TiffEntry> entries,
                                                 const std::function<void(Bytes &)> &appendImage,
                                                 const TiffReducedImage *reduced)
{
    const std::size_t imageBytes = rowBytes * std::size_t(height);
    const std::size_t stripBytes = rowBytes * rowsPerStrip;
    std::vector<std::uint32_t> offsets, counts;
    // With 3-byte rows, height 5 and two rows per strip, the strips start at 8, 14 and 20 and hold
    // 6, 6 and 3 bytes. rowsPerStrip must not be zero, as stripBytes is the step.
    for (std::size_t at = 0; at < imageBytes; at += stripBytes) {
        offsets.push_back(std::uint32_t(8 + at));
        counts.push_back(std::uint32_t(std::min(stripBytes, imageBytes - at)));
    }
    const TiffEntry strips[] = {
        tiffEntry(273, tiffLong, offsets),  // StripOffsets
        tiffEntry<std::uint32_t>(278, tiffLong, {rowsPerStrip}),
        tiffEntry(279, tiffLong, counts),  // StripByteCounts
    };
    // The first entry with a tag stays, so metadata goes before the strip tags, and those before
    // the caller's entries.
    auto add = [&](const TiffEntry &e) {
        if (std::none_of(ifd0.entries.begin(), ifd0.entries.end(), [&](const TiffEntry &m) { return m.tag == e.tag; }))
            ifd0.entries.push_back(e);
    };
    std::for_each(std::begin(strips), std::end(strips), add);
    std::for_each(entries.begin(), entries.end(), add);

    const std::size_t reducedAt = 8 + even(imageBytes);
    const std::size_t directoryAt = reducedAt + (reduced ? even(reduced->data.size()) : 0);
    std::shared_ptr<TiffDirectory> reducedDirectory;
    if (reduced) {
        reducedDirectory = std::make_shared<TiffDirectory>();
        reducedDirectory->entries = reduced->entries;
        reducedDirectory->entries.push_back(
            tiffEntry<std::uint32_t>(reduced->offsetTag, tiffLong, {std::uint32_t(reducedAt)}));
        reducedDirectory->entries.push_back(
            tiffEntry<std::uint32_t>(reduced->lengthTag, tiffLong, {std::uint32_t(reduced->data.size())}));
        if (reduced->subIFD)
            ifd0.entries.push_back(TiffEntry{kSubIFDs, tiffLong, 1, {}, reducedDirectory});
    }
    const bool chained = reduced && !reduced->subIFD;
    // Must come after the last entry is added to either directory, or the total would fall short
    // of what write produces.
    const std::size_t total = directoryAt + sizeOf(ifd0) + (chained ? sizeOf(*reducedDirectory) : 0);
    // TIFF offsets are 32 bits wide. Offsets narrowed earlier may have wrapped, but such a file is
    // refused here before anything is written.
    if (total > std::numeric_limits<std::uint32_t>::max())
        return std::unexpected(StillImageError::invalidImage);
    Bytes out;
    out.reserve(total);
    out.resize(8);
    std::memcpy(out.data(), kLittleEndian, 4);
    put32(out.data() + 4, std::uint32_t(directoryAt));
    appendImage(out);
    // The strip tags and directoryAt assume exactly imageBytes, so a callback that appends more or
    // less would leave every later offset wrong.
    if (out.size() != 8 + imageBytes)
        return std::unexpected(StillImageError::encodingFailed);
    if (imageBytes & 1)
        out.push_back(0);
    if (reduced) {
        out.insert(out.end(), reduced->data.begin(), reduced->data.end());
        if (reduced->data.size() & 1)
            out.push_back(0);
    }
    write(ifd0, out);
    // IFD 1 starts at the current end of the file, known once IFD 0 and its children are written.
    if (chained) {
        // IFD 0's next-directory offset, after its entries, points at IFD 1.
        put32(out.data() + directoryAt + 2 + ifd0.entries.size() * 12, std::uint32_t(out.size()));
        write(*reducedDirectory, out);
    }
    return out;
}

}  // namespace platform::media::detail
