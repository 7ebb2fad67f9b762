/*
 * Turns a folder into a small JSON record and later finds the folder again from it. makeBookmark
 * writes the fields that parse demands, so the two must change together. Both readers start with
 * parse and then judge candidates by holdsFolder, the one test of identity; only the last resort
 * of resolveBookmark returns a path that failed it. Nothing is cached between calls: the disk and
 * mounts are looked at afresh, so an answer describes that moment only.
 */
#include <Platform/Storage/Bookmark.h>
#include <Platform/Storage/Volumes.h>

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sys/sysmacros.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace fs = std::filesystem;

namespace platform::storage {
namespace {

// parse accepts exactly this number, so raising it makes all bookmarks stored earlier invalid.
constexpr int kBookmarkVersion = 1;

// A bookmark that passed parse: `path` is absolute, `volumePath` is not. An empty `volume` means
// the UUID was unknown, and `device` is compared instead.
struct Record {
    fs::path path;
    std::uint64_t inode = 0;
    std::uint64_t device = 0;
    std::uint64_t birth = 0;  // creation time in ns, 0 when the filesystem does not keep it
    std::string volume;
    fs::path volumePath;
};

// The last argument of the JSON parser turns exceptions off: malformed text yields a discarded
// value, which is not an object and ends here.
std::optional<Record> parse(std::span<const std::uint8_t> data)
{
    const auto json = nlohmann::json::parse(data.begin(), data.end(), nullptr, false);
    if (!json.is_object())
        return std::nullopt;
    // Returns a pointer into `json`, or null for a missing key, so a missing field is rejected
    // rather than thrown on.
    const auto field = [&](const char *key) -> const nlohmann::json * {
        auto it = json.find(key);
        return it == json.end() ? nullptr : &*it;
    };
    const auto *version = field("version");
    const auto *path = field("path");
    const auto *inode = field("inode");
    const auto *device = field("device");
    const auto *birth = field("birth");
    const auto *volume = field("volume");
    const auto *volumePath = field("volumePath");
    // Each type is checked before its value is read, since get() throws on a mismatch. Negative
    // numbers and fractions are refused for the unsigned fields.
    if (!version || !version->is_number_integer() || version->get<int>() != kBookmarkVersion || !path
        || !path->is_string() || !inode || !inode->is_number_unsigned() || !device || !device->is_number_unsigned() || !birth || !birth->is_number_unsigned()
        || !volume || !volume->is_string() || !volumePath || !volumePath->is_string())
        return std::nullopt;
    // Initialised by position, so the order must match the members of Record.
    Record record{path->get<std::string>(), inode->get<std::uint64_t>(), device->get<std::uint64_t>(),
                  birth->get<std::uint64_t>(), volume->get<std::string>(), volumePath->get<std::string>()};
    // An absolute `volumePath` would replace the mount point when the two are joined in
    // resolveBookmark.
    if (!record.path.is_absolute() || record.volumePath.is_absolute())
        return std::nullopt;
    return record;
}

struct Identity {
    std::uint64_t inode = 0;
    std::uint64_t device = 0;
    std::uint64_t birth = 0;
};

// Follows symbolic links, so a link has the identity of its target. Any failure of statx, not just
// a missing path, gives nothing.
std::optional<Identity> identityOf(const fs::path &path)
{
    struct statx st {};
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_INO | STATX_BTIME, &st) != 0)
        return std::nullopt;
    Identity identity{st.stx_ino, static_cast<std::uint64_t>(makedev(st.stx_dev_major, st.stx_dev_minor)), 0};
    // The mask tells whether the filesystem supplied a creation time; without it `birth` stays 0.
    // For example, 2 s and 5 ns become 2000000005.
    if (st.stx_mask & STATX_BTIME)
        identity.birth = static_cast<std::uint64_t>(st.stx_btime.tv_sec) * 1'000'000'000u + st.stx_btime.tv_nsec;
    return identity;
}

// Inode numbers are reused: a folder made after the bookmarked one was deleted may
// take its number, so the creation time must match too where it is kept.
bool holdsFolder(const fs::path &candidate, const Record &record)
{
    auto id = identityOf(candidate);
    // Creation times are compared only when both are known, as a 0 on either side says nothing.
    if (!id || id->inode != record.inode || (record.birth && id->birth && id->birth != record.birth))
        return false;
    // A device number may change when a drive is mounted again, so it decides only when no UUID
    // was recorded.
    if (record.volume.empty())
        return id->device == record.device;
    // volumeOf needs an existing path, which identityOf has established by now.
    auto volume = volumeOf(candidate);
    return volume && volume->uuid == record.volume;
}

// Looks at direct entries only, by identity and not by name, which is how a renamed folder is
// found. A folder that cannot be read sets `ec` and simply gives no match.
std::optional<fs::path> findAmong(const fs::path &folder, const Record &record)
{
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (holdsFolder(it->path(), record))
            return it->path();
    return std::nullopt;
}

// The first folder up from `path` that exists.
std::optional<fs::path> existingAncestor(fs::path path)
{
    std::error_code ec;
    // For "/a/b" this tries "/a" and then "/", where it ends; `path` itself is not tried.
    while (path.has_relative_path()) {
        path = path.parent_path();
        if (fs::is_directory(path, ec))
            return path;
    }
    return std::nullopt;
}

std::vector<fs::path> trashFolders(const Record &record)
{
    std::vector<fs::path> folders;
    // A relative XDG_DATA_HOME is ignored in favour of HOME.
    if (const char *xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/')
        folders.push_back(fs::path(xdg) / "Trash/files");
    else if (const char *home = std::getenv("HOME"); home && *home)
        folders.push_back(fs::path(home) / ".local/share/Trash/files");
    std::optional<fs::path> root = mountPointOfVolume(record.volume);
    // If the UUID leads nowhere, the volume of the nearest folder still existing above the
    // recorded path is used.
    if (!root)
        if (auto ancestor = existingAncestor(record.path))
            if (auto volume = volumeOf(*ancestor))
                root = volume->mountPoint;
    if (root) {
        const auto uid = std::to_string(::getuid());
        // For user 1000 these are ".Trash-1000/files" and ".Trash/1000/files" at the top of the
        // volume.
        folders.push_back(*root / (".Trash-" + uid) / "files");
        folders.push_back(*root / ".Trash" / uid / "files");
    }
    return folders;
}

}  // namespace

std::string_view text(BookmarkError error)
{
    switch (error) {
    case BookmarkError::notFound:
        return "nothing exists at that path";
    case BookmarkError::invalidData:
        return "the bookmark data is not valid";
    case BookmarkError::unresolved:
        return "the bookmarked folder was not found";
    }
    return "unknown bookmark error";
}

std::expected<std::vector<std::uint8_t>, BookmarkError> makeBookmark(const fs::path &path)
{
    std::error_code ec;
    // Resolves links and makes the path absolute, as parse requires; it fails if nothing is there.
    const auto canonical = fs::canonical(path, ec);
    const auto id = ec ? std::nullopt : identityOf(canonical);
    if (!id)
        return std::unexpected(BookmarkError::notFound);
    nlohmann::json json;
    json["version"] = kBookmarkVersion;
    json["path"] = canonical.string();
    json["inode"] = id->inode;
    json["device"] = id->device;
    json["birth"] = id->birth;
    const auto volume = volumeOf(canonical);
    json["volume"] = volume ? volume->uuid : std::string();
    // With the volume at "/media/a", "/media/a/x/y" is stored as "x/y".
    json["volumePath"] = volume ? canonical.lexically_relative(volume->mountPoint).string() : std::string();
    const auto text = json.dump();
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

std::expected<bool, BookmarkError> holdsBookmarkedFolder(std::span<const std::uint8_t> data, const fs::path &path)
{
    const auto record = parse(data);
    if (!record)
        return std::unexpected(BookmarkError::invalidData);
    // A path that does not exist gives false, not an error.
    return holdsFolder(path, *record);
}

std::expected<ResolvedBookmark, BookmarkError> resolveBookmark(std::span<const std::uint8_t> data)
{
    const auto record = parse(data);
    if (!record)
        return std::unexpected(BookmarkError::invalidData);
    if (holdsFolder(record->path, *record))
        return ResolvedBookmark{record->path, false};
    if (auto mount = mountPointOfVolume(record->volume)) {
        // A folder recorded as "/media/a/x" is looked for at "/media/b/x" once its volume is
        // mounted at "/media/b".
        const auto there = (*mount / record->volumePath).lexically_normal();
        if (holdsFolder(there, *record))
            return ResolvedBookmark{there, there != record->path};
        if (auto found = findAmong(there.parent_path(), *record))
            return ResolvedBookmark{*found, true};
    }
    // Also covers bookmarks whose volume has no known mount point.
    if (auto found = findAmong(record->path.parent_path(), *record))
        return ResolvedBookmark{*found, true};
    for (const auto &trash : trashFolders(*record))
        if (auto found = findAmong(trash, *record))
            return ResolvedBookmark{*found, true};
    // lstat does not follow links, so even a dangling link counts as something being there.
    struct stat st {};
    if (::lstat(record->path.c_str(), &st) == 0)
        return ResolvedBookmark{record->path, true};
    return std::unexpected(BookmarkError::unresolved);
}

}  // namespace platform::storage
