// A fragmented movie rewritten as a regular one: the fragments' track runs become
// each track's sample tables, the media data is copied as it stands.

#include <Platform/Media/NewFile.h>
#include <Platform/Media/RegularMovie.h>

#include "BoxBytes.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <numeric>
#include <optional>
#include <string_view>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::media::movie {

namespace {

// The limit is 64 MiB, 67108864 bytes. The check is made in `readBox` before the buffer is
// allocated, so a damaged size field yields an error instead of a huge allocation. Media data
// boxes are not held to it, because they are copied in pieces and not loaded whole.
constexpr std::uint64_t kMaxIndexBox = 64u << 20;  // a movie or fragment box larger than this is refused

// One box at the top level of the file, located but not loaded. `size` counts the header, and
// `header` is 8, or 16 when the size is stored in 64 bits, so the payload is at `offset + header`
// and holds `size - header` bytes.
struct FileBox {
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::uint64_t header = 8;
    std::string type;
};

// Owns one file descriptor and closes it on destruction, which covers the many early returns of
// `rewriteAsRegular`. A value of -1 means nothing is owned. Copying is deleted because two owners
// would close the same number twice, the second time perhaps on a file opened since.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    ~Descriptor() { reset(); }
    int get() const { return fd_; }
    // Gives the descriptor up without closing it; from then on the caller has to close it.
    int release() { return std::exchange(fd_, -1); }
    // Returns what `close` returned, so that a write error reported only at closing can be
    // noticed; the destructor drops that result. With nothing owned it returns 0, so a second call
    // does no harm.
    int reset()
    {
        const int result = fd_ >= 0 ? ::close(fd_) : 0;
        // Cleared even when `close` failed, so the same number is never closed again.
        fd_ = -1;
        return result;
    }

private:
    int fd_;
};

// Fills the whole buffer or returns false; reaching the end of the file early counts as failure.
// `pread` takes its own offset and leaves the descriptor's position alone, so reads can come in
// any order.
bool readAt(int fd, std::uint8_t *to, std::size_t size, std::uint64_t offset)
{
    while (size > 0) {
        const ssize_t n = ::pread(fd, to, size, off_t(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        // A read may deliver less than was asked for, so the loop goes on from where it stopped.
        to += n, size -= std::size_t(n), offset += std::uint64_t(n);
    }
    return true;
}

// Writes everything at the descriptor's current position and returns 0 or an errno value. The
// error is handed back as a value so that later system calls cannot overwrite it before it is
// reported.
int writeAll(int fd, const std::uint8_t *from, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, from, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        // A write that takes nothing sets no errno; without this case the loop could spin forever.
        if (n == 0)
            return EIO;
        from += n, size -= std::size_t(n);
    }
    return 0;
}

// Copies `size` bytes from `offset` of `in` to the end of `out`: in the kernel where
// it can (no copy through this process), else through a buffer.
int copyRange(int in, int out, std::uint64_t offset, std::uint64_t size)
{
    auto position = off_t(offset);
    while (size > 0) {
        // `position` is advanced by the call, while the null output offset makes it write at the
        // current position of `out` and move that on. Each call asks for at most 1 GiB, and a
        // shorter copy just goes round the loop again.
        const ssize_t n = ::copy_file_range(in, &position, out, nullptr, std::size_t(std::min<std::uint64_t>(size, 1u << 30)), 0);
        if (n > 0) {
            size -= std::uint64_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // These results mean that the kernel will not do this copy, not that the data is bad. A
        // return of 0 may also be the real end of the input; the buffered loop then finds that
        // out, as `readAt` fails and EIO is returned.
        if (n == 0 || errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)
            break;  // the rest through a buffer
        return errno;
    }
    // At most 4 MiB, and less when less is left. `position` and `size` already account for what
    // the kernel copied, so this loop carries on at the right byte. If nothing is left the buffer
    // is empty and the loop does not run.
    std::vector<std::uint8_t> buffer(std::size_t(std::min<std::uint64_t>(size, 4u << 20)));
    while (size > 0) {
        const std::size_t n = std::size_t(std::min<std::uint64_t>(size, buffer.size()));
        if (!readAt(in, buffer.data(), n, std::uint64_t(position)))
            return EIO;
        if (const int e = writeAll(out, buffer.data(), n))
            return e;
        position += off_t(n), size -= n;
    }
    return 0;
}

// Walks the file from header to header without reading payloads, so its cost depends on the number
// of boxes and not on the length of the movie. The list is in file order, which `rewriteAsRegular`
// relies on for decode order and for its search through the media data.
std::expected<std::vector<FileBox>, std::string> topLevelBoxes(int fd, std::uint64_t fileSize)
{
    std::vector<FileBox> boxes;
    for (std::uint64_t offset = 0; offset + 8 <= fileSize;) {
        std::uint8_t header[16];
        if (!readAt(fd, header, 8, offset))
            return std::unexpected("cannot read a box header");
        FileBox top;
        top.offset = offset;
        top.size = read32(header);
        top.type.assign(reinterpret_cast<const char *>(header + 4), 4);
        // A 32-bit size of 1 announces a 64-bit size after the type, which makes the header 16
        // bytes long. A size of 0 means that the box reaches to the end of the file.
        if (top.size == 1) {
            if (!readAt(fd, header + 8, 8, offset + 8))
                return std::unexpected("cannot read a box size");
            top.size = read64(header + 8);
            top.header = 16;
        } else if (top.size == 0) {
            top.size = fileSize - offset;
        }
        if (top.size < top.header || offset + top.size > fileSize)
            break;  // a cut-off last box (an interrupted write) ends the movie
        boxes.push_back(top);
        offset += top.size;
    }
    return boxes;
}

// A box inside one read into memory.
struct Inner {
    std::size_t at = 0;      // its first byte
    std::size_t size = 0;    // header included
    std::size_t header = 8;  // 8 or 16
    // Points into the bytes the box was found in and owns nothing, so those bytes must stay alive
    // and unmoved while the `Inner` is in use. `Track::trak` keeps such a view of the movie box
    // for the whole rewrite.
    std::string_view type;
    std::size_t body() const { return at + header; }
    std::size_t end() const { return at + size; }
};

// Lists the boxes lying side by side in `data[from, end)`, without going into them. It stops at
// the first box that does not fit and returns those before it, so callers look for the boxes they
// need and report the missing ones themselves.
std::vector<Inner> children(const Bytes &data, std::size_t from, std::size_t end)
{
    std::vector<Inner> list;
    while (from + 8 <= end) {
        Inner box;
        box.at = from;
        box.size = read32(&data[from]);
        box.type = std::string_view(reinterpret_cast<const char *>(&data[from + 4]), 4);
        if (box.size == 1) {
            if (from + 16 > end)
                break;
            box.size = std::size_t(read64(&data[from + 8]));
            box.header = 16;
        } else if (box.size == 0) {
            box.size = end - from;
        }
        // Compared with the room left instead of adding to `from`, because a huge 64-bit size
        // could wrap the sum. Sizes below the header's are refused too; a size that small could
        // keep the loop from moving forward.
        if (box.size < box.header || box.size > end - from)
            break;
        list.push_back(box);
        from += box.size;
    }
    return list;
}
// `skip` passes over fields that stand between a box's header and its first child. If it reaches
// beyond the parent's end, the list is empty.
std::vector<Inner> children(const Bytes &data, const Inner &parent, std::size_t skip = 0)
{
    return children(data, parent.body() + skip, parent.end());
}
// Returns the first box of that type, or null. The pointer leads into `boxes`, so the list has to
// be kept in a variable for as long as the result is used.
const Inner *find(const std::vector<Inner> &boxes, std::string_view type)
{
    auto it = std::find_if(boxes.begin(), boxes.end(), [&](const Inner &b) { return b.type == type; });
    return it == boxes.end() ? nullptr : &*it;
}

// One sample as the fragments describe it, in decode order within its track. `duration` and
// `compositionOffset` count in the track's media time scale.
struct Sample {
    std::uint64_t offset = 0;  // in the fragmented file, then in the regular one
    std::uint32_t size = 0;
    std::uint32_t duration = 0;
    std::int64_t compositionOffset = 0;
    bool sync = true;
};

// The values a sample takes when its run does not carry its own. They come from the track-extends
// box and may be replaced for one track fragment by that fragment's header.
struct TrackDefaults {
    std::uint32_t duration = 0, size = 0, flags = 0;
};

// What is gathered about one track: `fragmentedTracks` fills in the identity, defaults and
// existing chunks, `readFragment` appends samples, `rewriteAsRegular` moves the offsets into the
// new payload, and `regularMovieBox` turns the result into tables. A track has either fragment
// samples or `indexed` set, never both, as `readFragment` refuses the mix.
struct Track {
    std::uint32_t id = 0;
    std::uint32_t mediaScale = 0;
    Inner trak;
    TrackDefaults defaults;  // of its track-extends box
    // Set once a fragment of this track has been read. The first decode time found then becomes
    // the track's start, while later ones are compared with `nextDecodeTime`.
    bool started = false;
    std::uint64_t firstDecodeTime = 0;
    // The decode time at which the samples read so far end: the start plus the durations added
    // since. A later fragment time beyond it shows a hole.
    std::uint64_t nextDecodeTime = 0;
    std::vector<Sample> samples;
    // A track indexed in the movie box already (timed metadata added after the
    // fragments): its tables are kept, its chunks' offsets moved with the data.
    bool indexed = false;
    std::vector<std::uint64_t> chunks;
};

// A bit of the 32-bit sample flags. When it is set the sample depends on others and cannot be a
// point to start decoding from.
constexpr std::uint32_t kNonSyncSample = 0x10000;

// Reads a fragment box (at `moofOffset` in the file) into the tracks' samples.
std::expected<void, std::string> readFragment(const Bytes &moof, std::uint64_t moofOffset, std::vector<Track> &tracks)
{
    const Inner whole{0, moof.size(), 8, "moof"};
    std::uint64_t previousTrafEnd = moofOffset;
    bool firstTraf = true;
    // Fragments must arrive in file order, since samples are appended and decode times carried on
    // from the previous fragment. On an error the tracks may already hold part of this fragment,
    // so the caller gives up the rewrite.
    for (const Inner &traf : children(moof, whole)) {
        if (traf.type != "traf")
            continue;
        const auto parts = children(moof, traf);
        const Inner *tfhd = find(parts, "tfhd");
        if (!tfhd || tfhd->size < tfhd->header + 8)
            return std::unexpected("a track fragment without its header");
        const std::uint8_t *h = &moof[tfhd->body()];
        const std::uint32_t flags = read32(h) & 0xffffff;
        const std::uint32_t id = read32(h + 4);
        auto track = std::find_if(tracks.begin(), tracks.end(), [&](const Track &t) { return t.id == id; });
        if (track == tracks.end())
            return std::unexpected("a fragment of an unknown track");
        if (track->indexed)
            return std::unexpected("fragments of a track indexed in the movie box");
        // The header's optional fields follow the track identifier in a fixed order and are there
        // only when their flag is set. Each present field must therefore be consumed in turn, or
        // the ones after it would be read from the wrong place.
        std::size_t field = tfhd->body() + 8;
        auto take32 = [&]() -> std::optional<std::uint32_t> {
            if (field + 4 > tfhd->end())
                return std::nullopt;
            field += 4;
            return read32(&moof[field - 4]);
        };
        // Where this track's data offsets count from, unless the header gives an address of its
        // own just below. The first track fragment, or one flagged for it, counts from the start
        // of the fragment box; another one continues where the previous track fragment's data
        // ended.
        std::uint64_t base = (flags & 0x20000) || firstTraf ? moofOffset : previousTrafEnd;
        if (flags & 0x1) {
            if (field + 8 > tfhd->end())
                return std::unexpected("a short track fragment header");
            base = read64(&moof[field]);
            field += 8;
        }
        // The value is not used here, but its four bytes have to be passed over to reach the
        // defaults behind it.
        if ((flags & 0x2) && !take32())
            return std::unexpected("a short track fragment header");
        // A copy, so that what this header overrides does not leak into the track's later
        // fragments.
        TrackDefaults defaults = track->defaults;
        const std::pair<std::uint32_t, std::uint32_t *> fields[] = {
            {0x8, &defaults.duration}, {0x10, &defaults.size}, {0x20, &defaults.flags}};
        for (auto [bit, value] : fields)
            if (flags & bit) {
                auto v = take32();
                if (!v)
                    return std::unexpected("a short track fragment header");
                *value = *v;
            }
        firstTraf = false;

        // A decode time box is optional; without one the samples simply follow those before. The
        // size test covers the 32-bit form, and version 1 needs four bytes more. A time at or
        // before the expected one leaves the timeline as it is.
        if (const Inner *tfdt = find(parts, "tfdt"); tfdt && tfdt->size >= tfdt->header + 8) {
            const bool v1 = moof[tfdt->body()] == 1;
            if (v1 && tfdt->size < tfdt->header + 12)
                return std::unexpected("a short decode time box");
            const std::uint64_t time = v1 ? read64(&moof[tfdt->body() + 4]) : read32(&moof[tfdt->body() + 4]);
            if (!track->started) {
                track->firstDecodeTime = track->nextDecodeTime = time;
            } else if (time > track->nextDecodeTime && !track->samples.empty()) {
                // A hole between fragments: the sample before it lasts until the next one.
                const std::uint64_t longer = track->samples.back().duration + (time - track->nextDecodeTime);
                // The sample table holds 32-bit durations. For example, if the samples end at
                // 3000, the last lasting 1000, and the next fragment starts at 3500, the last
                // sample is stretched to 1500 so that the following ones keep their times.
                if (longer > 0xffffffffu)
                    return std::unexpected("a hole of more than a sample's duration");
                track->samples.back().duration = std::uint32_t(longer);
                track->nextDecodeTime = time;
            }
        }
        track->started = true;

        // Runs that give no data offset follow one another: the first starts at `base`, the next
        // where the run before it ended.
        std::uint64_t dataEnd = base;
        bool firstRun = true;
        for (const Inner &trun : parts) {
            if (trun.type != "trun")
                continue;
            if (trun.size < trun.header + 8)
                return std::unexpected("a short track run");
            const std::uint8_t version = moof[trun.body()];
            const std::uint32_t runFlags = read32(&moof[trun.body()]) & 0xffffff;
            const std::uint32_t count = read32(&moof[trun.body() + 4]);
            std::size_t at = trun.body() + 8;
            std::uint64_t position = firstRun ? base : dataEnd;
            if (runFlags & 0x1) {
                if (at + 4 > trun.end())
                    return std::unexpected("a short track run");
                // The offset is signed and relative to `base`, not to the previous run. With the
                // fragment box at 1000 and an offset of 108, the run's first sample lies at 1108
                // in the file.
                position = std::uint64_t(std::int64_t(base) + std::int32_t(read32(&moof[at])));
                at += 4;
            }
            std::optional<std::uint32_t> firstFlags;
            if (runFlags & 0x4) {
                if (at + 4 > trun.end())
                    return std::unexpected("a short track run");
                firstFlags = read32(&moof[at]);
                at += 4;
            }
            // Each of the four flag bits in 0xf00 adds one 32-bit field per sample, so the number
            // of set bits gives the stride. Flags of 0x301 mean 8 bytes per sample; with 20 bytes
            // left a count of 3 is refused, as only 2 fit. The `max` merely avoids a division by
            // zero.
            const std::size_t perSample = 4 * std::size_t(std::popcount(runFlags & 0xf00));
            if (count > (trun.end() - at) / std::max<std::size_t>(perSample, 1) && perSample > 0)
                return std::unexpected("a track run longer than its box");
            for (std::uint32_t i = 0; i < count; ++i) {
                Sample s;
                s.duration = defaults.duration;
                s.size = defaults.size;
                // Three sources in rising order of weight: the fragment's default, the sample's
                // own flags, and, for the first sample, the run's first-sample flags.
                std::uint32_t sampleFlags = i == 0 && firstFlags ? *firstFlags : defaults.flags;
                if (runFlags & 0x100)
                    s.duration = read32(&moof[at]), at += 4;
                if (runFlags & 0x200)
                    s.size = read32(&moof[at]), at += 4;
                if (runFlags & 0x400) {
                    const std::uint32_t own = read32(&moof[at]);
                    at += 4;
                    // The sample's own flags have been consumed above either way, but they do not
                    // replace the first-sample flags.
                    if (!(i == 0 && firstFlags))
                        sampleFlags = own;
                }
                if (runFlags & 0x800) {
                    const std::uint32_t raw = read32(&moof[at]);
                    at += 4;
                    // Version 0 stores the offset unsigned, later versions signed; the detour
                    // through 32 bits restores the sign of a negative one.
                    s.compositionOffset = version == 0 ? std::int64_t(raw) : std::int64_t(std::int32_t(raw));
                }
                s.sync = !(sampleFlags & kNonSyncSample);
                s.offset = position;
                position += s.size;
                track->nextDecodeTime += s.duration;
                track->samples.push_back(s);
            }
            dataEnd = position;
            firstRun = false;
        }
        // Kept for the next track fragment, which starts from here if it names no base of its own.
        previousTrafEnd = dataEnd;
    }
    return {};
}

// Run-length tables.
template <class T>
std::vector<std::pair<std::uint32_t, T>> runs(const std::vector<Sample> &samples, T (*value)(const Sample &))
{
    std::vector<std::pair<std::uint32_t, T>> out;
    for (const auto &s : samples) {
        const T v = value(s);
        if (!out.empty() && out.back().second == v)
            ++out.back().first;
        else
            out.emplace_back(1, v);
    }
    return out;
}

// The sample tables of a track whose samples lie where `offset` now says.
Bytes sampleTables(const Track &track, bool wideOffsets)
{
    Bytes tables;
    const auto &samples = track.samples;
    const auto count = std::uint32_t(samples.size());

    Bytes stts;
    const auto durations = runs<std::uint32_t>(samples, [](const Sample &s) { return s.duration; });
    put32(stts, std::uint32_t(durations.size()));
    for (auto [n, d] : durations)
        put32(stts, n), put32(stts, d);
    putBytes(tables, fullBox("stts", 0, 0, stts));

    const auto offsets = runs<std::int64_t>(samples, [](const Sample &s) { return s.compositionOffset; });
    // Left out when no sample is shifted, since a missing table means an offset of zero
    // throughout.
    if (offsets.size() > 1 || (!offsets.empty() && offsets.front().second != 0)) {
        // One negative offset is enough to need version 1, where the fields are read as signed.
        // The values are written as their 32-bit two's complement in either version.
        const bool negative = std::any_of(offsets.begin(), offsets.end(), [](auto &r) { return r.second < 0; });
        Bytes ctts;
        put32(ctts, std::uint32_t(offsets.size()));
        for (auto [n, o] : offsets)
            put32(ctts, n), put32(ctts, std::uint32_t(o));
        putBytes(tables, fullBox("ctts", negative ? 1 : 0, 0, ctts));
    }

    // Without this table every sample counts as a sync sample, so it is written only if at least
    // one is not. A track with no sync sample at all still gets it, with a count of 0. Sample
    // numbers start at 1.
    if (std::any_of(samples.begin(), samples.end(), [](const Sample &s) { return !s.sync; })) {
        Bytes stss;
        Bytes numbers;
        std::uint32_t syncCount = 0;
        for (std::uint32_t i = 0; i < count; ++i)
            if (samples[i].sync)
                put32(numbers, i + 1), ++syncCount;
        put32(stss, syncCount);
        putBytes(stss, numbers);
        putBytes(tables, fullBox("stss", 0, 0, stss));
    }

    // Chunks: runs of samples that follow one another in the file.
    std::vector<std::uint64_t> chunkOffsets;
    std::vector<std::uint32_t> chunkSamples;
    for (std::uint32_t i = 0; i < count; ++i) {
        // A sample opens a new chunk unless it starts exactly where the one before it ended.
        // Samples at 0 (100 bytes), 100 (50 bytes) and 300 give two chunks, at 0 with two samples
        // and at 300 with one.
        if (i == 0 || samples[i].offset != samples[i - 1].offset + samples[i - 1].size) {
            chunkOffsets.push_back(samples[i].offset);
            chunkSamples.push_back(0);
        }
        ++chunkSamples.back();
    }
    Bytes stsc;
    Bytes entries;
    std::uint32_t entryCount = 0;
    // An entry holds the first chunk it applies to, counted from 1, the samples per chunk, and the
    // sample description number 1; it lasts until the next entry. Chunks of 5, 5 and 3 samples
    // need two entries: (1, 5, 1) and (3, 3, 1).
    for (std::size_t c = 0; c < chunkSamples.size(); ++c)
        if (c == 0 || chunkSamples[c] != chunkSamples[c - 1]) {
            put32(entries, std::uint32_t(c + 1)), put32(entries, chunkSamples[c]), put32(entries, 1);
            ++entryCount;
        }
    put32(stsc, entryCount);
    putBytes(stsc, entries);
    putBytes(tables, fullBox("stsc", 0, 0, stsc));

    Bytes stsz;
    // A common size goes into the first field and the list is dropped, which saves four bytes per
    // sample for uncompressed sound, for instance. Otherwise that field is 0 and the list follows.
    const bool sameSize = count > 0 && std::all_of(samples.begin(), samples.end(),
                                                   [&](const Sample &s) { return s.size == samples.front().size; });
    put32(stsz, sameSize ? samples.front().size : 0);
    put32(stsz, count);
    if (!sameSize)
        for (const auto &s : samples)
            put32(stsz, s.size);
    putBytes(tables, fullBox("stsz", 0, 0, stsz));

    Bytes stco;
    put32(stco, std::uint32_t(chunkOffsets.size()));
    for (auto offset : chunkOffsets)
        wideOffsets ? put64(stco, offset) : put32(stco, std::uint32_t(offset));
    putBytes(tables, wideOffsets ? fullBox("co64", 0, 0, stco) : fullBox("stco", 0, 0, stco));
    return tables;
}

Bytes container(const char (&type)[5], const Bytes &payload) { return box(type, payload); }
// Copies a box with its header, exactly as it stands in `data`.
Bytes copyOf(const Bytes &data, const Inner &b) { return Bytes(data.begin() + long(b.at), data.begin() + long(b.end())); }

// A time field of a header box (movie, track or media header) set: version 0
// holds 32 bits at `offset0`, version 1 64 bits at `offset1` (after the box header).
bool setTime(Bytes &header, std::size_t offset0, std::size_t offset1, std::uint64_t value)
{
    const bool v1 = header[8] == 1;
    const std::size_t at = 8 + (v1 ? offset1 : offset0);
    if (at + (v1 ? 8 : 4) > header.size() || (!v1 && value > 0xffffffffu))
        return false;
    v1 ? write64(&header[at], value) : write32(&header[at], std::uint32_t(value));
    return true;
}

// Converts a time between scales, rounded to the nearest unit: 1001 at 30000 units per second
// becomes 33 at 1000. `from` must not be 0, which the checks on the movie's and tracks' time
// scales ensure.
std::uint64_t rescale(std::uint64_t value, std::uint64_t from, std::uint64_t to)
{
    return std::uint64_t(std::llround(double(value) * double(to) / double(from)));
}

// A media box rebuilt: its sample tables keep the boxes `keep` accepts and end
// with `tables`; its media header becomes `mdhd` when given.
Bytes rebuiltMedia(const Bytes &moov, const Inner &mdia, bool (*keep)(std::string_view), const Bytes &tables,
                   const Bytes *mdhd)
{
    Bytes media;
    for (const Inner &m : children(moov, mdia)) {
        if (m.type == "mdhd" && mdhd) {
            putBytes(media, *mdhd);
            continue;
        }
        if (m.type != "minf") {
            putBytes(media, copyOf(moov, m));
            continue;
        }
        Bytes minf;
        for (const Inner &i : children(moov, m)) {
            if (i.type != "stbl") {
                putBytes(minf, copyOf(moov, i));
                continue;
            }
            Bytes stbl;
            for (const Inner &t : children(moov, i))
                if (keep(t.type))
                    putBytes(stbl, copyOf(moov, t));
            putBytes(stbl, tables);
            putBytes(minf, container("stbl", stbl));
        }
        putBytes(media, container("minf", minf));
    }
    return container("mdia", media);
}

// The number of samples in a kept track's sample sizes.
std::uint64_t keptSamples(const Bytes &moov, const Inner &trak)
{
    std::uint64_t count = 0;
    for (const Inner &part : children(moov, trak))
        if (part.type == "mdia")
            for (const Inner &m : children(moov, part))
                if (m.type == "minf")
                    for (const Inner &i : children(moov, m))
                        if (i.type == "stbl")
                            for (const Inner &t : children(moov, i))
                                if ((t.type == "stsz" || t.type == "stz2") && t.size >= t.header + 12)
                                    count = read32(&moov[t.body() + 8]);
    return count;
}

// A track indexed in the movie box already, as it was but for its chunk offsets
// (moved with the media data) and its movie-time durations (header and edits,
// multiplied by `factor` when the movie's time scale became finer).
Bytes keptTrack(const Bytes &moov, const Inner &trak, const std::vector<std::uint64_t> &chunks, std::uint64_t factor,
                bool wideOffsets)
{
    // Multiplies one duration, in the box's own version. With a factor of 1 the copy comes back
    // unchanged.
    auto scaled = [&](Bytes b, std::size_t offset0, std::size_t offset1) {
        const bool v1 = b[8] == 1;
        const std::size_t at = 8 + (v1 ? offset1 : offset0);
        if (factor > 1 && at + (v1 ? 8 : 4) <= b.size())
            (void)setTime(b, offset0, offset1, (v1 ? read64(&b[at]) : read32(&b[at])) * factor);
        return b;
    };
    Bytes trak_;
    for (const Inner &part : children(moov, trak)) {
        if (part.type == "tkhd") {
            putBytes(trak_, scaled(copyOf(moov, part), 20, 28));
        } else if (part.type == "edts") {
            Bytes edts;
            for (const Inner &e : children(moov, part)) {
                Bytes elst = copyOf(moov, e);
                // Of each edit only the first field, the duration, is multiplied, because it
                // counts in the movie's time scale; the media time behind it counts in the track's
                // and stays valid.
                if (e.type == "elst" && factor > 1 && elst.size() >= 16) {
                    const bool v1 = elst[8] == 1;
                    const std::size_t entry = v1 ? 20 : 12;
                    const std::uint32_t count = read32(&elst[12]);
                    // Bounded by the box's length as well as by its count, so a count that is too
                    // large cannot lead past the end. With 12-byte entries, two of them need 16 +
                    // 24 = 40 bytes.
                    for (std::uint32_t i = 0; i < count && 16 + (i + 1) * entry <= elst.size(); ++i) {
                        std::uint8_t *d = &elst[16 + i * entry];
                        v1 ? write64(d, read64(d) * factor) : write32(d, std::uint32_t(read32(d) * factor));
                    }
                }
                putBytes(edts, elst);
            }
            putBytes(trak_, container("edts", edts));
        } else if (part.type == "mdia") {
            Bytes offsets;
            put32(offsets, std::uint32_t(chunks.size()));
            for (auto c : chunks)
                wideOffsets ? put64(offsets, c) : put32(offsets, std::uint32_t(c));
            // The sample sizes, times and chunk layout still hold, since the media data is moved
            // in whole blocks; just the offset table is replaced. It may change from the 32-bit to
            // the 64-bit kind, which is why both are filtered out.
            putBytes(trak_, rebuiltMedia(
                                moov, part, [](std::string_view t) { return t != "stco" && t != "co64"; },
                                wideOffsets ? fullBox("co64", 0, 0, offsets) : fullBox("stco", 0, 0, offsets), nullptr));
        } else {
            putBytes(trak_, copyOf(moov, part));
        }
    }
    return container("trak", trak_);
}

// A finished movie box and the number of samples it indexes, those of kept tracks included.
struct Layout {
    Bytes moov;
    std::uint64_t samples = 0;
};

// The regular movie box, with chunk offsets for media data whose payload starts at
// `payloadStart` (the samples' offsets are relative to that payload).
std::expected<Layout, std::string> regularMovieBox(const Bytes &moov, std::vector<Track> tracks,
                                                   std::uint64_t payloadStart, bool wideOffsets)
{
    const Inner whole{0, moov.size(), 8, "moov"};
    const auto top = children(moov, whole);
    const Inner *mvhd = find(top, "mvhd");
    // 32 bytes reach to the end of the time scale in the longer version 1 header; the duration
    // behind it is checked by `setTime`.
    if (!mvhd || mvhd->size < 8 + 4 + 20)
        return std::unexpected("the movie box has no movie header");
    Bytes header = copyOf(moov, *mvhd);
    const bool mvhdV1 = header[8] == 1;
    const std::size_t scaleAt = 8 + (mvhdV1 ? 20 : 12);
    std::uint64_t movieScale = read32(&header[scaleAt]);
    if (movieScale == 0)
        return std::unexpected("the movie header has no time scale");

    // A track whose first sample is decoded after time zero starts with an empty
    // edit of that long. The movie's time scale is made fine enough to say it exactly
    // (sound at 48 kHz in a movie counted in frames), while durations still fit.
    std::uint64_t scale = movieScale;
    // `tracks` is this function's own copy, so the shift by `payloadStart` does not add up when
    // the box is built several times.
    for (auto &track : tracks) {
        for (auto &s : track.samples)
            s.offset += payloadStart;
        for (auto &chunk : track.chunks)
            chunk += payloadStart;
        if (track.firstDecodeTime == 0)
            continue;
        // The smallest scale that states this start time exactly. A start of 1024 at 48000 has the
        // common divisor 128, so 375 is needed; with a movie scale of 30 the common multiple is
        // 750, and the empty edit is exactly 16 units long.
        const std::uint64_t needed = track.mediaScale / std::gcd(track.firstDecodeTime, std::uint64_t(track.mediaScale));
        scale = std::lcm(scale, needed);
    }
    // The track's end measured from movie time zero, so the delay before its first sample is
    // included.
    auto trackSpan = [&](const Track &t, std::uint64_t s) {
        std::uint64_t media = t.firstDecodeTime;
        for (const auto &sample : t.samples)
            media += sample.duration;
        return rescale(media, t.mediaScale, s);
    };
    // A kept track's durations, in the movie's old time scale.
    auto keptSpan = [&](const Track &t) -> std::uint64_t {
        const auto parts = children(moov, t.trak);
        const Inner *tkhd = find(parts, "tkhd");
        if (!tkhd)
            return 0;
        const bool v1 = moov[tkhd->body()] == 1;
        const std::size_t at = tkhd->body() + (v1 ? 28 : 20);
        if (at + (v1 ? 8 : 4) > tkhd->end())
            return 0;
        return v1 ? read64(&moov[at]) : read32(&moov[at]);
    };
    // The finer scale is given up if it passes 31 bits, if it multiplies the old one by more than
    // 65535, or if a duration would overflow a version 0 movie header. Once it is reset, the
    // factor is 1 and the remaining rounds test the old scale.
    for (const auto &t : tracks)
        if (scale > 0x7fffffff || scale / movieScale > 0xffff ||
            (!mvhdV1 && (t.indexed ? keptSpan(t) * (scale / movieScale) : trackSpan(t, scale)) > 0xffffffffu))
            scale = movieScale;  // too fine: the empty edits are rounded instead
    write32(&header[scaleAt], std::uint32_t(scale));
    // Always a whole number, as the scale is either the old one or a common multiple with it. Kept
    // durations are therefore multiplied without rounding.
    const std::uint64_t factor = scale / movieScale;  // the kept tracks' times, in the new scale
    std::uint64_t movieDuration = 0;
    for (const auto &t : tracks)
        movieDuration = std::max(movieDuration, t.indexed ? keptSpan(t) * factor : trackSpan(t, scale));
    if (!setTime(header, 16, 24, movieDuration))
        return std::unexpected("the movie is too long for its movie header");

    Layout layout;
    Bytes children_;
    // The children keep their order, with the movie header and the tracks replaced in place.
    for (const Inner &child : top) {
        if (child.type == "mvhd") {
            children_.insert(children_.end(), header.begin(), header.end());
            continue;
        }
        // The track-extends boxes announce fragments, which the new file no longer has.
        // `rewriteAsRegular` also goes by this box, so a second run on the result finds nothing to
        // do.
        if (child.type == "mvex")
            continue;
        if (child.type != "trak") {
            putBytes(children_, copyOf(moov, child));
            continue;
        }
        // Matched by position in the movie box. `fragmentedTracks` made one entry for each track
        // box of these same bytes, so the search finds one.
        auto track = std::find_if(tracks.begin(), tracks.end(), [&](const Track &t) { return t.trak.at == child.at; });
        if (track->indexed) {
            layout.samples += keptSamples(moov, child);
            putBytes(children_, keptTrack(moov, child, track->chunks, factor, wideOffsets));
            continue;
        }
        // The time covered by samples alone. Converting from the media scale to itself changes
        // nothing, and the delay before the first sample is then taken off, as it belongs in the
        // edit list and not in the media header.
        const std::uint64_t mediaDuration = trackSpan(*track, track->mediaScale) - track->firstDecodeTime;
        const std::uint64_t emptyEdit = rescale(track->firstDecodeTime, track->mediaScale, scale);
        const std::uint64_t inMovie = rescale(mediaDuration, track->mediaScale, scale);
        layout.samples += track->samples.size();

        Bytes trak;
        for (const Inner &part : children(moov, child)) {
            if (part.type == "tkhd") {
                Bytes tkhd = copyOf(moov, part);
                // The track header's duration is the sum of the two edits as rounded, so it agrees
                // with the edit list written below.
                if (!setTime(tkhd, 20, 28, emptyEdit + inMovie))
                    return std::unexpected("a track header too short for its duration");
                putBytes(trak, tkhd);
                // The list goes right behind the track header. It cannot clash with an existing
                // one, because `fragmentedTracks` refuses fragmented tracks that have an edit
                // list.
                if (emptyEdit > 0) {
                    Bytes elst;
                    // Two edits of (duration, media time, rate): first an empty one, marked by
                    // media time -1, which holds the track back, then the whole media from time 0.
                    // The rate 0x10000 is 1.0 in 16.16 fixed point.
                    put32(elst, 2);
                    put32(elst, std::uint32_t(emptyEdit)), put32(elst, 0xffffffff), put32(elst, 0x10000);
                    put32(elst, std::uint32_t(inMovie)), put32(elst, 0), put32(elst, 0x10000);
                    putBytes(trak, container("edts", fullBox("elst", 0, 0, elst)));
                }
            } else if (part.type == "mdia") {
                const auto media = children(moov, part);
                const Inner *header = find(media, "mdhd");
                if (!header)
                    return std::unexpected("a track without its media header");
                Bytes mdhd = copyOf(moov, *header);
                if (!setTime(mdhd, 16, 24, mediaDuration))
                    return std::unexpected("a media header too short for its duration");
                // Of the old sample table the descriptions of the samples and of their groups are
                // kept. Its other tables give way to those made from the fragments.
                putBytes(trak, rebuiltMedia(
                                   moov, part, [](std::string_view t) { return t == "stsd" || t == "sgpd"; },
                                   sampleTables(*track, wideOffsets), &mdhd));
            } else {
                putBytes(trak, copyOf(moov, part));
            }
        }
        putBytes(children_, container("trak", trak));
    }
    layout.moov = container("moov", children_);
    return layout;
}

// The tracks of a fragmented movie box, with their track-extends defaults.
std::expected<std::vector<Track>, std::string> fragmentedTracks(const Bytes &moov)
{
    const Inner whole{0, moov.size(), 8, "moov"};
    const auto top = children(moov, whole);
    std::vector<Track> tracks;
    for (const Inner &trak : top) {
        if (trak.type != "trak")
            continue;
        Track track;
        // Its position lets `regularMovieBox` find this track again, so both have to work on the
        // same bytes.
        track.trak = trak;
        const auto parts = children(moov, trak);
        const Inner *tkhd = find(parts, "tkhd");
        const Inner *mdia = find(parts, "mdia");
        if (!tkhd || !mdia)
            return std::unexpected("a track without its header or media");
        const bool v1 = moov[tkhd->body()] == 1;
        if (tkhd->size < tkhd->header + (v1 ? 28 : 20) + 4)
            return std::unexpected("a short track header");
        track.id = read32(&moov[tkhd->body() + (v1 ? 20 : 12)]);
        const auto media = children(moov, *mdia);
        const Inner *mdhd = find(media, "mdhd");
        const Inner *minf = find(media, "minf");
        // 24 bytes after the box header reach to the end of the time scale in version 1, the
        // longer of the two layouts.
        if (!mdhd || !minf || mdhd->size < mdhd->header + 24)
            return std::unexpected("a track without its media header");
        track.mediaScale = read32(&moov[mdhd->body() + (moov[mdhd->body()] == 1 ? 20 : 12)]);
        if (track.mediaScale == 0)
            return std::unexpected("a track without a time scale");
        const auto information = children(moov, *minf);
        const Inner *stbl = find(information, "stbl");
        if (!stbl)
            return std::unexpected("a track without sample tables");
        for (const Inner &table : children(moov, *stbl)) {
            // In a track that lives in fragments these tables are present but empty, so a sample
            // count above 0 marks one whose samples the movie box already indexes.
            if ((table.type == "stsz" || table.type == "stz2") && table.size >= table.header + 12 &&
                read32(&moov[table.body() + 8]) > 0)
                track.indexed = true;
            const bool wide = table.type == "co64";
            if ((wide || table.type == "stco") && table.size >= table.header + 8) {
                const std::uint32_t count = read32(&moov[table.body() + 4]);
                // Divided instead of multiplied, so a large count cannot overflow the test. The
                // offsets behind it can then be read without further checks.
                if (count > (table.size - table.header - 8) / (wide ? 8 : 4))
                    return std::unexpected("a chunk offset table longer than its box");
                for (std::uint32_t i = 0; i < count; ++i) {
                    const std::uint8_t *p = &moov[table.body() + 8 + std::size_t(i) * (wide ? 8 : 4)];
                    track.chunks.push_back(wide ? read64(p) : read32(p));
                }
            }
        }
        // Such a list would stand beside the one that `regularMovieBox` writes for a late start,
        // so the movie is refused and not altered.
        if (!track.indexed && find(parts, "edts"))
            return std::unexpected("a fragmented track with an edit list");
        tracks.push_back(track);
    }
    const Inner *mvex = find(top, "mvex");
    if (!mvex)
        return std::unexpected("the movie is not fragmented");
    // Entries that are too short or name an unknown track are passed over. The 32 bits between the
    // identifier and the duration are not used.
    for (const Inner &trex : children(moov, *mvex)) {
        if (trex.type != "trex" || trex.size < trex.header + 24)
            continue;
        const std::uint8_t *p = &moov[trex.body()];
        auto track = std::find_if(tracks.begin(), tracks.end(), [&](const Track &t) { return t.id == read32(p + 4); });
        if (track != tracks.end())
            track->defaults = {read32(p + 12), read32(p + 16), read32(p + 20)};
    }
    return tracks;
}

}  // namespace

// Reads the index boxes, turns the fragments into samples, works out where each byte of media will
// lie, and writes a new file beside the old one that replaces it by a rename at the end. Until
// then the movie itself is opened for reading only, so a failure leaves it as it was. `step`, if
// given, is called after each stage of the writing. A movie without fragments returns a default
// result and is not touched.
std::expected<RewriteResult, std::string> rewriteAsRegular(const std::filesystem::path &path,
                                                           const std::function<void(RewriteStep)> &step)
{
    auto at = [&](RewriteStep s) {
        if (step)
            step(s);
    };
    Descriptor in(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0)
        return std::unexpected(std::string("cannot open the movie: ") + std::strerror(errno));
    struct stat original {};
    if (::fstat(in.get(), &original) != 0)
        return std::unexpected(std::string("cannot read the movie: ") + std::strerror(errno));
    auto boxes = topLevelBoxes(in.get(), std::uint64_t(original.st_size));
    if (!boxes)
        return std::unexpected(boxes.error());

    // Loads one index box whole. Its place in the file is not kept in the bytes, which is why
    // `readFragment` is given the box's offset separately.
    auto readBox = [&](const FileBox &b) -> std::expected<Bytes, std::string> {
        if (b.size > kMaxIndexBox)
            return std::unexpected("a " + b.type + " box of " + std::to_string(b.size) + " bytes");
        Bytes data(std::size_t(b.size));
        if (!readAt(in.get(), data.data(), data.size(), b.offset))
            return std::unexpected("cannot read a " + b.type + " box");
        if (b.header == 16) {  // read as a box with a 32-bit size below
            // The functions above take movie and fragment boxes to start with an 8-byte header.
            // Dropping the 64-bit size and writing the new length into the first field gives them
            // that; the size limit guarantees that it fits.
            data.erase(data.begin() + 8, data.begin() + 16);
            write32(data.data(), std::uint32_t(data.size()));
        }
        return data;
    };

    auto moovBox = std::find_if(boxes->begin(), boxes->end(), [](const FileBox &b) { return b.type == "moov"; });
    if (moovBox == boxes->end())
        return std::unexpected("the movie has no movie box");
    auto moov = readBox(*moovBox);
    if (!moov)
        return std::unexpected(moov.error());
    if (!find(children(*moov, Inner{0, moov->size(), 8, "moov"}), "mvex"))
        return RewriteResult{};  // regular already
    auto tracks = fragmentedTracks(*moov);
    if (!tracks)
        return std::unexpected(tracks.error());

    struct Data {
        std::uint64_t payload, size, regular;  // in the fragmented file; in the regular movie's payload
    };
    std::vector<Data> media;
    std::uint64_t payloadSize = 0;
    // The movie box was read before this loop because fragments need its tracks and defaults.
    // Taking the boxes in file order keeps samples in decode order and lays the media payloads end
    // to end: payloads of 1000 and 500 bytes get the places 0 and 1000.
    for (const FileBox &b : *boxes) {
        if (b.type == "moof") {
            auto moof = readBox(b);
            if (!moof)
                return std::unexpected(moof.error());
            if (auto read = readFragment(*moof, b.offset, *tracks); !read)
                return std::unexpected(read.error());
        } else if (b.type == "mdat") {
            media.push_back({b.offset + b.header, b.size - b.header, payloadSize});
            payloadSize += b.size - b.header;
        }
    }
    // Each sample's (and each kept chunk's) place in the regular movie's media data.
    auto moved = [&](std::uint64_t offset, std::uint64_t size) -> std::optional<std::uint64_t> {
        // Finds the last media data box starting at or before the offset; `media` is sorted
        // because it was filled in file order. The whole sample must lie inside that one box. With
        // a payload at 5000 whose regular place is 1000, offset 5100 becomes 1100.
        auto data = std::upper_bound(media.begin(), media.end(), offset,
                                     [](std::uint64_t o, const Data &d) { return o < d.payload; });
        if (data == media.begin() || offset + size > std::prev(data)->payload + std::prev(data)->size)
            return std::nullopt;
        --data;
        return data->regular + (offset - data->payload);
    };
    // The offsets must be moved before the layout is made: from here on they count from the start
    // of the joined payload, as `regularMovieBox` expects.
    for (auto &track : *tracks) {
        for (auto &s : track.samples) {
            auto offset = moved(s.offset, s.size);
            if (!offset)
                return std::unexpected("a sample outside the media data");
            s.offset = *offset;
        }
        for (auto &chunk : track.chunks) {
            // Just the chunk's start is checked, as the sizes of a kept track's samples are not
            // read here.
            auto offset = moved(chunk, 0);
            if (!offset)
                return std::unexpected("a chunk outside the media data");
            chunk = *offset;
        }
    }

    // File type, movie box, the other boxes kept as they are, one media data box.
    std::vector<const FileBox *> kept;
    const FileBox *fileType = nullptr;
    std::uint64_t before = 0;
    // Fragment indexes are left out since they describe places that no longer exist, and padding
    // since nothing needs it. Boxes of other types are carried over in their order.
    for (const FileBox &b : *boxes) {
        if (b.type == "ftyp")
            fileType = &b;
        else if (b.type != "moov" && b.type != "moof" && b.type != "mdat" && b.type != "mfra" && b.type != "free" &&
                 b.type != "skip" && b.type != "sidx" && b.type != "styp")
            kept.push_back(&b);
    }
    // The sum of what stands before the media data, apart from the movie box. It has to match the
    // writing order below (file type, movie box, kept boxes, media header), or the chunk offsets
    // would point to the wrong bytes.
    before += fileType ? fileType->size : 0;
    for (const FileBox *b : kept)
        before += b->size;
    // The 32-bit size field counts the 8-byte header too. A larger box needs the 16-byte header,
    // which moves the payload by 8 more bytes.
    const bool largeData = payloadSize + 8 > 0xffffffffu;
    const std::uint64_t dataHeader = largeData ? 16 : 8;
    // The movie box's size does not depend on the offsets it holds, only on their
    // width: measured first, then made with the media data's real place.
    auto layout = regularMovieBox(*moov, *tracks, 0, false);
    bool wide = false;
    // Tested against the end of the new file, beyond which no chunk can start. Wide offsets make
    // the movie box larger, so it has to be measured again before the final call.
    if (layout && before + layout->moov.size() + dataHeader + payloadSize > 0xffffffffu) {
        wide = true;
        layout = regularMovieBox(*moov, *tracks, 0, true);
    }
    if (layout)
        layout = regularMovieBox(*moov, *tracks, before + layout->moov.size() + dataHeader, wide);
    if (!layout)
        return std::unexpected(layout.error());

    const auto folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    std::string temporary;
    // Created in the movie's own folder so that the closing rename stays within one file system,
    // where it replaces the name in one step.
    Descriptor out(createNewFileTemporary(folder, temporary));
    if (out.get() < 0)
        return std::unexpected(std::string("cannot create the regular movie: ") + std::strerror(errno));
    // Removes the unfinished file before reporting. The error number is an argument, read before
    // `close` and `unlink` can change errno.
    auto failed = [&](const std::string &what, int error) -> std::expected<RewriteResult, std::string> {
        out.reset();
        ::unlink(temporary.c_str());
        return std::unexpected(what + ": " + std::strerror(error));
    };
    at(RewriteStep::temporaryCreated);
    // The movie keeps the mode it had.
    if (::fchmod(out.get(), original.st_mode & 07777) != 0)
        return failed("cannot set the regular movie's mode", errno);

    int error = 0;
    if (fileType)
        error = copyRange(in.get(), out.get(), fileType->offset, fileType->size);
    // Each write is tried only while `error` is 0, so the first failure is the one reported.
    if (!error)
        error = writeAll(out.get(), layout->moov.data(), layout->moov.size());
    for (const FileBox *b : kept)
        if (!error)
            error = copyRange(in.get(), out.get(), b->offset, b->size);
    Bytes dataBox;
    if (largeData) {
        // In the large form the 32-bit size is 1 and the real size, with its 16-byte header,
        // follows the type. A payload of 100 bytes takes the short form with a size of 108.
        put32(dataBox, 1), putType(dataBox, "mdat"), put64(dataBox, payloadSize + 16);
    } else {
        put32(dataBox, std::uint32_t(payloadSize + 8)), putType(dataBox, "mdat");
    }
    if (!error)
        error = writeAll(out.get(), dataBox.data(), dataBox.size());
    if (error)
        return failed("cannot write the regular movie", error);
    at(RewriteStep::headerWritten);
    // The payloads follow without gaps in the same order in which their regular places were given
    // out. The step is reported once per media data box.
    for (const Data &d : media) {
        if (const int e = copyRange(in.get(), out.get(), d.payload, d.size))
            return failed("cannot write the regular movie", e);
        at(RewriteStep::samplesCopied);
    }
    // Sync and close come before the rename, so that the movie's name is not given to a file whose
    // data may not have reached the disk.
    if (::fsync(out.get()) != 0)
        return failed("cannot sync the regular movie", errno);
    // Closed by hand to see the result. The descriptor is cleared by then, so the second `reset`
    // in `failed` does nothing.
    if (out.reset() != 0)
        return failed("cannot close the regular movie", errno);
    at(RewriteStep::synced);
    if (::rename(temporary.c_str(), path.c_str()) != 0)
        return failed("cannot rename the regular movie", errno);
    at(RewriteStep::renamed);
    // The new name on the disk too; the movie is whole under either name.
    if (Descriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); dir.get() >= 0)
        (void)::fsync(dir.get());
    return RewriteResult{true, layout->samples};
}

}  // namespace platform::media::movie
