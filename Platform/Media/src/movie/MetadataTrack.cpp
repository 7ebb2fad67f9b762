/*
 * Adds timed metadata tracks to an existing movie by rewriting it into a temporary file, which
 * then takes the movie's place. The top-level boxes are listed first, then the movie box is loaded
 * whole and searched for its header, time scale and used track identifiers. Each track with groups
 * becomes a trak box built from the inside out, while its sample bytes gather in one shared
 * payload that ends up as a last mdat box. Chunk offsets can only be known once the new movie box
 * has its final size, so they are written as zeros, their positions remembered, and filled in just
 * before output.
 */
#include "MetadataTrack.h"

#include "BoxBytes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace platform::media::movie {

namespace {

// The identity transform: 0x10000 is 1.0 in 16.16 fixed point, and the last entry is 1.0 in 2.30.
void putMatrix(Bytes &b)
{
    const std::uint32_t m[9] = {0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000};
    for (auto v : m)
        put32(b, v);
}

// Well-known QuickTime data types of the metadata item data types.
std::uint32_t wellKnownType(const std::string &dataType)
{
    if (dataType == metadata_data_type::int8)
        return 65;
    if (dataType == "com.apple.metadata.datatype.int16")
        return 66;
    if (dataType == "com.apple.metadata.datatype.int32")
        return 67;
    if (dataType == "com.apple.metadata.datatype.int64")
        return 74;
    // Also the answer for any data type not listed above, so an unknown type is declared as text.
    return 1;  // UTF-8
}

// Bytes an integer value takes in a sample; it must agree with the type declared in the track's
// key table. A type that is not one of the small integers gets 8.
int integerWidth(const std::string &dataType)
{
    switch (wellKnownType(dataType)) {
    case 65: return 1;
    case 66: return 2;
    case 67: return 4;
    default: return 8;
    }
}

// One box of the file's outermost level. The size includes the box's own header, and the fifth
// type byte stays zero as a terminator.
struct TopBox {
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    char type[5] = {};
};

// Walks the file by box sizes alone, reading headers and never payloads. Fewer than 8 bytes left
// at the end cannot hold a header and are ignored.
std::expected<std::vector<TopBox>, std::string> topLevelBoxes(std::FILE *file, std::uint64_t fileSize)
{
    std::vector<TopBox> boxes;
    std::uint64_t offset = 0;
    while (offset + 8 <= fileSize) {
        std::uint8_t header[16];
        if (std::fseek(file, long(offset), SEEK_SET) != 0 || std::fread(header, 1, 8, file) != 8)
            return std::unexpected("cannot read a box header");
        TopBox top;
        top.offset = offset;
        top.size = read32(header);
        std::memcpy(top.type, header + 4, 4);
        // A 32-bit size of 1 means the real size follows the type as 64 bits, so that header is 16
        // bytes long.
        if (top.size == 1) {
            if (std::fread(header + 8, 1, 8, file) != 8)
                return std::unexpected("cannot read a box size");
            top.size = (std::uint64_t(read32(header + 8)) << 32) | read32(header + 12);
        } else if (top.size == 0) {
            // A size of 0 means the box runs to the end of the file.
            top.size = fileSize - offset;
        }
        // The lower bound also keeps the walk moving: a size below a header's 8 bytes cannot be a
        // real box.
        if (top.size < 8 || offset + top.size > fileSize)
            break;  // a cut-off last box (an interrupted write) ends the list
        boxes.push_back(top);
        offset += top.size;
    }
    return boxes;
}

// Copies through a buffer of 1 MiB, so large media data is never held in memory whole. A short
// read or write fails the copy and leaves a partial output for the caller to discard.
bool copyRange(std::FILE *from, std::FILE *to, std::uint64_t offset, std::uint64_t size)
{
    if (std::fseek(from, long(offset), SEEK_SET) != 0)
        return false;
    std::vector<char> buffer(1 << 20);
    while (size > 0) {
        const std::size_t n = std::size_t(std::min<std::uint64_t>(size, buffer.size()));
        if (std::fread(buffer.data(), 1, n, from) != n || std::fwrite(buffer.data(), 1, n, to) != n)
            return false;
        size -= n;
    }
    return true;
}

// The children of the box at `at` (a plain box, or a full box when `full`).
template <class Visit>
void forEachChild(const Bytes &data, std::size_t at, bool full, Visit visit)
{
    // Children start after the 8-byte header, plus 4 bytes of version and flags in a full box. A
    // child that is too small or overruns its parent ends the walk silently. The visitor gets the
    // child's offset in the data and a pointer to its type, which has no terminator and so is
    // compared over exactly four bytes.
    const std::size_t end = at + read32(&data[at]);
    for (std::size_t child = at + 8 + (full ? 4 : 0); child + 8 <= end;) {
        const std::uint32_t size = read32(&data[child]);
        if (size < 8 || child + size > end)
            return;
        visit(child, reinterpret_cast<const char *>(&data[child + 4]));
        child += size;
    }
}

// The track identifiers in a movie box: of every track header and every track
// extends box.
std::vector<std::uint32_t> trackIdentifiers(const Bytes &moov)
{
    std::vector<std::uint32_t> ids;
    forEachChild(moov, 0, false, [&](std::size_t child, const char *type) {
        if (!std::memcmp(type, "trak", 4)) {
            forEachChild(moov, child, false, [&](std::size_t box, const char *boxType) {
                if (std::memcmp(boxType, "tkhd", 4))
                    return;
                // The version byte is the first after the 8-byte header. Version 1 stores the two
                // dates before the identifier as 64 bits each, which moves the identifier from
                // offset 20 to offset 28.
                const bool v1 = moov[box + 8] == 1;
                const std::size_t id = box + 12 + (v1 ? 16 : 8);
                if (id + 4 <= box + read32(&moov[box]))
                    ids.push_back(read32(&moov[id]));
            });
        } else if (!std::memcmp(type, "mvex", 4)) {
            forEachChild(moov, child, false, [&](std::size_t box, const char *boxType) {
                // 16 bytes are the header (8), version and flags (4) and the track identifier (4).
                if (!std::memcmp(boxType, "trex", 4) && read32(&moov[box]) >= 16)
                    ids.push_back(read32(&moov[box + 12]));
            });
        }
    });
    return ids;
}

// A time in ticks of the given scale, rounded to the nearest: 1.5 s at 600 gives 900. An invalid
// time counts as 0.
std::uint32_t toScale(Time t, std::uint32_t scale)
{
    return t.isValid() ? std::uint32_t(std::llround(t.seconds() * scale)) : 0;
}

}  // namespace

// Packs a group into one sample: for each item a 32-bit size, a 32-bit local key and the value.
// The local key is the specification's position counted from 1, the same number the key table in
// the sample description uses. If no item matches, the sample is empty.
Bytes metadataSample(const MetadataTrack &track, const TimedMetadataGroup &group)
{
    Bytes sample;
    for (const auto &item : group.items) {
        const std::string identifier = item.keySpace + "/" + item.key;
        std::uint32_t localKey = 0;
        std::string dataType;
        for (std::size_t i = 0; i < track.specifications.size(); ++i)
            if (track.specifications[i].identifier == identifier) {
                localKey = std::uint32_t(i + 1);
                dataType = track.specifications[i].dataType;
                break;
            }
        // Keys start at 1, so 0 means that no specification has this identifier; such an item
        // could not be looked up by a reader and is left out.
        if (!localKey)
            continue;
        Bytes value;
        if (auto text = std::get_if<std::string>(&item.value)) {
            value.assign(text->begin(), text->end());
        } else {
            // Big-endian, keeping only the low bytes that the declared type holds: 258 as int16
            // becomes 01 02, and the item is 10 bytes long with its size and key.
            const auto v = std::uint64_t(std::get<std::int64_t>(item.value));
            const int width = integerWidth(dataType);
            for (int i = width - 1; i >= 0; --i)
                value.push_back(std::uint8_t(v >> (8 * i)));
        }
        put32(sample, std::uint32_t(8 + value.size()));
        put32(sample, localKey);
        putBytes(sample, value);
    }
    return sample;
}

// Leaves the movie itself untouched until the final rename, so an error before that costs only the
// temporary file.
std::expected<void, std::string> appendMetadataTracks(const std::filesystem::path &path,
                                                      const std::vector<MetadataTrack> &tracks)
{
    std::error_code ec;
    const auto fileSize = std::filesystem::file_size(path, ec);
    if (ec)
        return std::unexpected("cannot read the movie: " + ec.message());
    std::unique_ptr<std::FILE, int (*)(std::FILE *)> in(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!in)
        return std::unexpected("cannot open the movie");
    auto boxes = topLevelBoxes(in.get(), fileSize);
    if (!boxes)
        return std::unexpected(boxes.error());
    auto moovIt = std::find_if(boxes->begin(), boxes->end(), [](const TopBox &b) { return !std::memcmp(b.type, "moov", 4); });
    // The movie box is loaded into memory whole, hence the limit of 64 MiB.
    if (moovIt == boxes->end() || moovIt->size > (64u << 20))
        return std::unexpected("the movie has no readable movie box");
    Bytes moov(moovIt->size);
    if (std::fseek(in.get(), long(moovIt->offset), SEEK_SET) != 0 ||
        std::fread(moov.data(), 1, moov.size(), in.get()) != moov.size())
        return std::unexpected("cannot read the movie box");
    // Everything below counts on an 8-byte header, with the first child at offset 8. A 64-bit
    // header has 1 in this field and fails the comparison.
    if (read32(moov.data()) != moov.size())
        return std::unexpected("a 64-bit movie box is not supported");

    // The movie header: its time scale and the next track identifier (its last
    // four bytes); whether the movie is fragmented (a movie-extends box).
    std::size_t mvhd = 0, mvex = 0;
    // Child positions start at 8, so 0 can stand for "not found" in both variables. Unlike the
    // child walk above, a bad size is an error here; the later search for the last track steps by
    // these sizes without checking them again.
    for (std::size_t at = 8; at + 8 <= moov.size();) {
        const std::uint32_t size = read32(&moov[at]);
        if (size < 8 || at + size > moov.size())
            return std::unexpected("a malformed box in the movie box");
        if (!std::memcmp(&moov[at + 4], "mvhd", 4))
            mvhd = at;
        if (!std::memcmp(&moov[at + 4], "mvex", 4))
            mvex = at;
        at += size;
    }
    if (!mvhd)
        return std::unexpected("the movie box has no movie header");
    const std::uint32_t mvhdSize = read32(&moov[mvhd]);
    const bool v1 = moov[mvhd + 8] == 1;
    const std::uint32_t movieScale = read32(&moov[mvhd + (v1 ? 28 : 20)]);
    if (movieScale == 0)
        return std::unexpected("the movie header has no time scale");
    // The new tracks are dated as the movie is (seconds since 1904; a header's
    // 64-bit time past what the tracks' 32 bits hold leaves them undated).
    const std::uint64_t created = v1 ? (std::uint64_t(read32(&moov[mvhd + 12])) << 32) | read32(&moov[mvhd + 16])
                                     : read32(&moov[mvhd + 12]);
    const std::uint32_t trackCreated = created <= 0xffffffffu ? std::uint32_t(created) : 0;
    // New tracks take identifiers after every one in use: the header's next
    // identifier may count only the tracks that had samples when it was written.
    std::uint32_t nextTrack = std::max<std::uint32_t>(1, read32(&moov[mvhd + mvhdSize - 4]));
    // With a stored next identifier of 2 and tracks 1, 2 and 3 present, the first new track gets
    // 4.
    for (std::uint32_t id : trackIdentifiers(moov))
        nextTrack = std::max(nextTrack, id + 1);

    // Samples of every new track, in one media data box after everything else.
    Bytes mdatPayload;
    Bytes newTraks, newTrex;
    std::vector<std::pair<std::size_t, std::uint64_t>> chunkOffsets;  // (position of co64 value in newTraks, payload offset)
    for (const auto &track : tracks) {
        if (track.groups.empty())
            continue;
        const std::uint32_t trackID = nextTrack++;
        // The first group's start supplies the media time scale for the whole track; 600 is used
        // when that start is invalid.
        const std::uint32_t mediaScale = std::uint32_t(std::max(1, track.groups.front().timeRange.start.isValid()
                                                                       ? track.groups.front().timeRange.start.timescale
                                                                       : 600));
        // Relative to the payload for now; the file position is added once the size of everything
        // before it is known.
        const std::uint64_t chunkStart = mdatPayload.size();
        Bytes stts, stsz;
        std::uint32_t mediaDuration = 0;
        for (const auto &group : track.groups) {
            const Bytes sample = metadataSample(track, group);
            putBytes(mdatPayload, sample);
            // At least one tick, so no sample vanishes from the timeline: 0.5 ms at 600 would
            // round to 0. Samples lie end to end, so start times after the first group's play no
            // part.
            const std::uint32_t duration = std::max<std::uint32_t>(1, toScale(group.timeRange.duration, mediaScale));
            put32(stts, 1);
            put32(stts, duration);
            put32(stsz, std::uint32_t(sample.size()));
            mediaDuration += duration;
        }
        const auto count = std::uint32_t(track.groups.size());
        // Edit list and track header durations use the movie's time scale, while the sample
        // durations use the media's. For example, 45 ticks at 30 become 900 at 600.
        const std::uint32_t startInMovie = toScale(track.groups.front().timeRange.start, movieScale);
        const std::uint32_t durationInMovie =
            std::uint32_t(std::llround(double(mediaDuration) * movieScale / mediaScale));

        Bytes tkhd;
        put32(tkhd, trackCreated), put32(tkhd, trackCreated), put32(tkhd, trackID), put32(tkhd, 0);
        // The track's duration includes the empty stretch before its first sample.
        put32(tkhd, startInMovie + durationInMovie);
        put64(tkhd, 0), put16(tkhd, 0), put16(tkhd, 0), put16(tkhd, 0), put16(tkhd, 0);
        putMatrix(tkhd);
        put32(tkhd, 0), put32(tkhd, 0);
        Bytes elst;
        put32(elst, startInMovie ? 2 : 1);
        // An empty edit, marked by a media time of -1, delays the samples to the first group's
        // start. A start of 2 s at 600 gives an empty edit of 1200 ticks followed by the real one.
        if (startInMovie) {
            put32(elst, startInMovie), put32(elst, 0xffffffff), put32(elst, 0x10000);
        }
        put32(elst, durationInMovie), put32(elst, 0), put32(elst, 0x10000);
        Bytes mdhd;
        put32(mdhd, trackCreated), put32(mdhd, trackCreated), put32(mdhd, mediaScale), put32(mdhd, mediaDuration);
        put16(mdhd, 0x55c4), put16(mdhd, 0);
        Bytes hdlr;
        putType(hdlr, "mhlr"), putType(hdlr, "meta"), put32(hdlr, 0), put32(hdlr, 0), put32(hdlr, 0);
        const std::string handlerName = "Core Media Metadata";
        // The name is a counted string, with its length in the first byte.
        put8(hdlr, std::uint8_t(handlerName.size()));
        hdlr.insert(hdlr.end(), handlerName.begin(), handlerName.end());
        Bytes keys;
        for (std::size_t i = 0; i < track.specifications.size(); ++i) {
            const auto &item = track.specifications[i];
            // Split at the first slash, so the key itself may contain more of them. Without a
            // slash the whole identifier is the key, in the "mdta" space.
            const auto slash = item.identifier.find('/');
            const std::string space = slash == std::string::npos ? "mdta" : item.identifier.substr(0, slash);
            const std::string key = slash == std::string::npos ? item.identifier : item.identifier.substr(slash + 1);
            Bytes keyd;
            keyd.insert(keyd.end(), space.begin(), space.end());
            // The key space field is exactly four bytes, padded with spaces or cut.
            keyd.resize(4, ' ');
            keyd.insert(keyd.end(), key.begin(), key.end());
            Bytes dtyp;
            put32(dtyp, 0);
            put32(dtyp, wellKnownType(item.dataType));
            Bytes entry = box("keyd", keyd);
            putBytes(entry, box("dtyp", dtyp));
            Bytes keyBox;
            put32(keyBox, std::uint32_t(8 + entry.size()));
            // The local key sits where a box normally has its type. It must stay the position plus
            // one, as in metadataSample, or samples would point at the wrong key.
            put32(keyBox, std::uint32_t(i + 1));
            putBytes(keyBox, entry);
            putBytes(keys, keyBox);
        }
        Bytes mebx;
        // The common start of a sample entry: six reserved bytes, then the index of the data
        // reference, here the single one written below.
        for (int i = 0; i < 6; ++i)
            put8(mebx, 0);
        put16(mebx, 1);
        putBytes(mebx, box("keys", keys));
        Bytes stsd;
        put32(stsd, 1);
        putBytes(stsd, box("mebx", mebx));
        Bytes sttsBox;
        // One entry for each sample, even when neighbouring durations are equal.
        put32(sttsBox, count);
        putBytes(sttsBox, stts);
        Bytes stsc;
        // All of the track's samples form one chunk, which is why a single chunk offset is enough.
        put32(stsc, 1), put32(stsc, 1), put32(stsc, count), put32(stsc, 1);
        Bytes stszBox;
        // A common sample size of 0 says that the sizes are listed one by one, which is needed as
        // samples differ in length.
        put32(stszBox, 0), put32(stszBox, count);
        putBytes(stszBox, stsz);
        Bytes co64;
        // A placeholder filled in later. Being 64 bits wide whatever its value, it cannot change
        // the size of the movie box when patched.
        put32(co64, 1), put64(co64, 0);

        Bytes stbl = fullBox("stsd", 0, 0, stsd);
        putBytes(stbl, fullBox("stts", 0, 0, sttsBox));
        putBytes(stbl, fullBox("stsc", 0, 0, stsc));
        putBytes(stbl, fullBox("stsz", 0, 0, stszBox));
        const std::size_t co64InStbl = stbl.size() + 16;  // header 8, version/flags 4, count 4
        putBytes(stbl, fullBox("co64", 0, 0, co64));
        Bytes dref;
        put32(dref, 1);
        // Flag 1 says the media data is in this same file, so no location is given.
        putBytes(dref, fullBox("url ", 0, 1, {}));
        Bytes minf = fullBox("nmhd", 0, 0, {});
        putBytes(minf, box("dinf", fullBox("dref", 0, 0, dref)));
        const std::size_t stblInMinf = minf.size();
        putBytes(minf, box("stbl", stbl));
        Bytes mdia = fullBox("mdhd", 0, 0, mdhd);
        putBytes(mdia, fullBox("hdlr", 0, 0, hdlr));
        const std::size_t minfInMdia = mdia.size();
        putBytes(mdia, box("minf", minf));
        Bytes trak = fullBox("tkhd", 0, 0, tkhd);
        putBytes(trak, box("edts", fullBox("elst", 0, 0, elst)));
        const std::size_t mdiaInTrak = trak.size();
        putBytes(trak, box("mdia", mdia));
        const Bytes trakBox = box("trak", trak);
        // The four eights are the headers of trak, mdia, minf and stbl, each entered on the way
        // down to the offset value. Adding a box ahead of any of these must go through the sizes
        // recorded above, or the patch would overwrite other bytes.
        const std::size_t co64Value = newTraks.size() + 8 + mdiaInTrak + 8 + minfInMdia + 8 + stblInMinf + 8 + co64InStbl;
        chunkOffsets.emplace_back(co64Value, chunkStart);
        putBytes(newTraks, trakBox);

        Bytes trex;
        put32(trex, trackID), put32(trex, 1), put32(trex, 0), put32(trex, 0), put32(trex, 0);
        putBytes(newTrex, fullBox("trex", 0, 0, trex));
    }
    // With no groups in any track there is nothing to add, and the file is not rewritten.
    if (chunkOffsets.empty())
        return {};

    // The new movie box: the old children, the new tracks after the last track,
    // the next track identifier raised, the new track-extends entries.
    write32(&moov[mvhd + mvhdSize - 4], nextTrack);
    Bytes children(moov.begin() + 8, moov.end());
    std::size_t tracksAt = 0;
    if (mvex) {
        // The children were copied without the movie box's 8-byte header, so positions found
        // earlier shift down by 8.
        const std::size_t at = mvex - 8;
        const std::uint32_t size = read32(&children[at]);
        // Appended inside the movie-extends box, whose size is then raised to cover them. The
        // tracks go in ahead of this box, so the insertion does not move their place.
        children.insert(children.begin() + long(at + size), newTrex.begin(), newTrex.end());
        write32(&children[at], std::uint32_t(size + newTrex.size()));
        tracksAt = at;  // before the movie-extends box
    } else {
        // Used as it is when the movie has no track yet; otherwise the loop moves it to the end of
        // the last one.
        tracksAt = children.size();
        for (std::size_t at = 0; at + 8 <= children.size();) {
            const std::uint32_t size = read32(&children[at]);
            if (!std::memcmp(&children[at + 4], "trak", 4))
                tracksAt = at + size;
            at += size;
        }
    }
    // From positions in the new tracks to positions in the new movie box, whose header adds 8.
    for (auto &[position, chunk] : chunkOffsets)
        position += tracksAt + 8;
    children.insert(children.begin() + long(tracksAt), newTraks.begin(), newTraks.end());
    Bytes newMoov = box("moov", children);

    // The number of bytes ahead of the new media data. It has to count exactly what the write loop
    // below puts out: the new movie box in place of the old, and no mfra, whose entries are file
    // positions of fragments.
    std::uint64_t before = 0;
    for (const auto &top : *boxes)
        if (std::memcmp(top.type, "mfra", 4))
            before += !std::memcmp(top.type, "moov", 4) ? newMoov.size() : top.size;
    for (auto &[position, chunk] : chunkOffsets) {
        // The 8 skips the header of the new mdat box. With 5000 bytes before it and a chunk at 40
        // in the payload, the offset is 5048, stored with the highest byte first.
        const std::uint64_t offset = before + 8 + chunk;
        for (int i = 0; i < 8; ++i)
            newMoov[position + std::size_t(i)] = std::uint8_t(offset >> (56 - 8 * i));
    }

    // In the movie's own directory, so the rename at the end stays within one file system.
    const auto temporary = path.string() + ".metadata-tmp";
    std::unique_ptr<std::FILE, int (*)(std::FILE *)> out(std::fopen(temporary.c_str(), "wb"), &std::fclose);
    if (!out)
        return std::unexpected("cannot create " + temporary);
    // Once this is false, the short-circuit in each later step skips further writing.
    bool ok = true;
    for (const auto &top : *boxes) {
        if (!std::memcmp(top.type, "mfra", 4))
            continue;
        if (!std::memcmp(top.type, "moov", 4))
            ok = ok && std::fwrite(newMoov.data(), 1, newMoov.size(), out.get()) == newMoov.size();
        else
            ok = ok && copyRange(in.get(), out.get(), top.offset, top.size);
    }
    const Bytes mdat = box("mdat", mdatPayload);
    ok = ok && std::fwrite(mdat.data(), 1, mdat.size(), out.get()) == mdat.size();
    // Brings out errors of writes still buffered while the old movie can be kept.
    ok = ok && std::fflush(out.get()) == 0;
    // Closed before the file is removed or renamed.
    out.reset();
    if (!ok) {
        std::filesystem::remove(temporary, ec);
        return std::unexpected("cannot write the movie with its metadata track");
    }
    std::filesystem::rename(temporary, path, ec);
    if (ec) {
        std::filesystem::remove(temporary, ec);
        return std::unexpected("cannot replace the movie: " + ec.message());
    }
    return {};
}

}  // namespace platform::media::movie
