// Whether a media file is whole, by its own structure: the check the library makes
// before it lists a file it did not move in itself (one found in its folder at open).

#include <Platform/Photos/Photos.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform::photos {

namespace fs = std::filesystem;

namespace {

class Reader {
public:
    explicit Reader(const fs::path &file) : fd_(::open(file.c_str(), O_RDONLY | O_CLOEXEC))
    {
        struct stat st {};
        if (fd_ >= 0 && ::fstat(fd_, &st) == 0)
            size_ = std::uint64_t(st.st_size);
    }
    ~Reader()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Reader(const Reader &) = delete;
    Reader &operator=(const Reader &) = delete;
    bool ok() const { return fd_ >= 0; }
    std::uint64_t size() const { return size_; }
    // `n` bytes at `offset`, or none when the file ends before.
    std::optional<std::vector<std::uint8_t>> read(std::uint64_t offset, std::size_t n) const
    {
        if (offset > size_ || n > size_ - offset)
            return std::nullopt;
        std::vector<std::uint8_t> bytes(n);
        std::size_t done = 0;
        while (done < n) {
            const auto got = ::pread(fd_, bytes.data() + done, n - done, off_t(offset + done));
            if (got <= 0)
                return std::nullopt;
            done += std::size_t(got);
        }
        return bytes;
    }

private:
    int fd_;
    std::uint64_t size_ = 0;
};

std::uint32_t be32(const std::uint8_t *p) { return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3]; }
std::uint64_t be64(const std::uint8_t *p) { return std::uint64_t(be32(p)) << 32 | be32(p + 4); }

// Segments from the start marker up to the first scan, then the end marker as the
// file's last two bytes (nothing in a scan's coded data can look like one).
bool wholeJpeg(const Reader &r)
{
    auto head = r.read(0, 2);
    if (!head || (*head)[0] != 0xFF || (*head)[1] != 0xD8)
        return false;
    std::uint64_t at = 2;
    for (;;) {
        auto marker = r.read(at, 2);
        if (!marker || (*marker)[0] != 0xFF)
            return false;
        const auto code = (*marker)[1];
        if (code == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        if (code == 0xD9)
            return false;  // an end before any scan: no picture
        if (code == 0x01 || (code >= 0xD0 && code <= 0xD7)) {
            at += 2;
            continue;
        }
        auto length = r.read(at + 2, 2);
        if (!length)
            return false;
        const std::uint64_t n = std::uint64_t((*length)[0]) << 8 | (*length)[1];
        if (n < 2 || at + 2 + n > r.size())
            return false;
        if (code == 0xDA)
            break;
        at += 2 + n;
    }
    auto tail = r.read(r.size() - 2, 2);
    return tail && (*tail)[0] == 0xFF && (*tail)[1] == 0xD9;
}

// Top-level boxes that end exactly at the end of the file, the first a file-type box,
// and among them the box that describes the content ("meta" for HEIF, "moov" for a movie).
bool wholeBoxes(const Reader &r, const char *required)
{
    std::uint64_t at = 0;
    bool first = true, found = false;
    while (at < r.size()) {
        auto header = r.read(at, 8);
        if (!header)
            return false;
        std::uint64_t size = be32(header->data());
        const std::string type(header->begin() + 4, header->end());
        if (first && type != "ftyp")
            return false;
        first = false;
        if (size == 1) {
            auto large = r.read(at + 8, 8);
            if (!large)
                return false;
            size = be64(large->data());
            if (size < 16)
                return false;
        } else if (size == 0) {
            size = r.size() - at;  // to the end of the file
        } else if (size < 8) {
            return false;
        }
        if (size > r.size() - at)
            return false;
        found = found || type == required;
        at += size;
    }
    return !first && found && at == r.size();
}

// A TIFF's directories (and a DNG's sub-directories) lie in the file, and so do the
// strips or tiles they name.
bool wholeTiff(const Reader &r)
{
    auto head = r.read(0, 8);
    if (!head)
        return false;
    const bool little = (*head)[0] == 'I' && (*head)[1] == 'I';
    if (!little && !((*head)[0] == 'M' && (*head)[1] == 'M'))
        return false;
    auto u16 = [&](const std::uint8_t *p) { return little ? std::uint32_t(p[0] | p[1] << 8) : std::uint32_t(p[0] << 8 | p[1]); };
    auto u32 = [&](const std::uint8_t *p) {
        return little ? std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24
                      : be32(p);
    };
    if (u16(head->data() + 2) != 42)
        return false;
    // The values of an entry (SHORT or LONG), read where they lie.
    auto values = [&](const std::uint8_t *entry) -> std::optional<std::vector<std::uint64_t>> {
        const auto type = u16(entry + 2);
        const auto count = u32(entry + 4);
        const std::size_t width = type == 3 ? 2 : type == 4 || type == 13 ? 4 : 0;
        if (width == 0 || count > (1u << 20))
            return std::nullopt;
        std::vector<std::uint8_t> raw;
        if (width * count <= 4) {
            raw.assign(entry + 8, entry + 12);
        } else {
            auto bytes = r.read(u32(entry + 8), width * count);
            if (!bytes)
                return std::nullopt;
            raw = std::move(*bytes);
        }
        std::vector<std::uint64_t> out;
        for (std::uint32_t i = 0; i < count; ++i)
            out.push_back(width == 2 ? u16(raw.data() + 2 * i) : u32(raw.data() + 4 * i));
        return out;
    };
    std::vector<std::uint64_t> pending{u32(head->data() + 4)};
    int directories = 0;
    while (!pending.empty()) {
        const auto offset = pending.back();
        pending.pop_back();
        if (offset == 0)
            continue;
        if (++directories > 64)
            return false;
        auto countBytes = r.read(offset, 2);
        if (!countBytes)
            return false;
        const auto count = u16(countBytes->data());
        auto entries = r.read(offset + 2, std::size_t(count) * 12 + 4);
        if (!entries)
            return false;
        std::optional<std::vector<std::uint64_t>> offsets, lengths;
        for (std::uint32_t i = 0; i < count; ++i) {
            const auto *entry = entries->data() + 12 * i;
            const auto tag = u16(entry);
            if (tag == 273 || tag == 324)  // strip or tile offsets
                offsets = values(entry);
            else if (tag == 279 || tag == 325)  // their byte counts
                lengths = values(entry);
            else if (tag == 330)  // sub-directories
                if (auto subs = values(entry))
                    pending.insert(pending.end(), subs->begin(), subs->end());
        }
        if (offsets || lengths) {
            if (!offsets || !lengths || offsets->size() != lengths->size())
                return false;
            for (std::size_t i = 0; i < offsets->size(); ++i)
                if ((*offsets)[i] > r.size() || (*lengths)[i] > r.size() - (*offsets)[i])
                    return false;
        }
        pending.push_back(u32(entries->data() + std::size_t(count) * 12));
    }
    return directories > 0;
}

bool wholePng(const Reader &r)
{
    static constexpr std::array<std::uint8_t, 12> end = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
    auto tail = r.size() >= 12 ? r.read(r.size() - 12, 12) : std::nullopt;
    return tail && std::equal(end.begin(), end.end(), tail->begin());
}

}  // namespace

bool isWholeMediaFile(const fs::path &file)
{
    Reader r(file);
    if (!r.ok() || r.size() == 0)
        return false;
    auto head = r.read(0, std::min<std::uint64_t>(r.size(), 12));
    if (!head)
        return false;
    const auto &h = *head;
    auto starts = [&](std::initializer_list<int> magic, std::size_t at = 0) {
        if (h.size() < at + magic.size())
            return false;
        std::size_t i = at;
        for (int m : magic)
            if (h[i++] != m)
                return false;
        return true;
    };
    if (starts({0xFF, 0xD8}))
        return wholeJpeg(r);
    if (starts({'f', 't', 'y', 'p'}, 4)) {
        const bool still = starts({'h', 'e', 'i', 'c'}, 8) || starts({'h', 'e', 'i', 'x'}, 8) ||
                           starts({'m', 'i', 'f', '1'}, 8) || starts({'a', 'v', 'i', 'f'}, 8);
        return wholeBoxes(r, still ? "meta" : "moov");
    }
    if (starts({'I', 'I', 42, 0}) || starts({'M', 'M', 0, 42}))
        return wholeTiff(r);
    if (starts({0x89, 'P', 'N', 'G'}))
        return wholePng(r);
    // Not a kind the library knows the structure of: its name's extension says it is
    // media, and nothing here can tell more.
    const auto ext = file.extension().string();
    std::string lower;
    for (char c : ext)
        lower += char(std::tolower(static_cast<unsigned char>(c)));
    // A file whose extension promises a structure it does not start with is damaged.
    static constexpr std::array<std::string_view, 11> structured = {".jpg", ".jpeg", ".heic", ".heif", ".tif", ".tiff",
                                                                     ".dng", ".png", ".mov", ".mp4", ".m4v"};
    return std::find(structured.begin(), structured.end(), lower) == structured.end();
}

}  // namespace platform::photos
