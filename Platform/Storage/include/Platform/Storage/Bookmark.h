#pragma once
// Folder bookmarks: a persistent reference to a folder that still finds it after it
// was renamed or moved to the trash on the same volume, or after its drive came back
// at another mount point.
//
// The bookmark data is UTF-8 JSON: {"version":1,"path":…,"inode":…,"device":…,
// "birth":<creation time in ns, 0 when not kept>,"volume":<filesystem UUID or "">,
// "volumePath":<path inside the volume>}.
//
// Resolving, in this order: the recorded path when it still holds the same folder
// (inode and volume) → not stale; the same inode at the recorded place inside the
// volume's current mount point, among the folders beside the recorded one, or in the
// trash folders of its volume and of the user → stale (found elsewhere); the
// recorded path when something else is there now → stale, and not the bookmarked
// folder (`holdsBookmarkedFolder` is false there: a drive's empty mount point, or
// another drive mounted at the same place); else unresolved.
//
// Thread rules: every function may be called from any thread.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

namespace platform::storage {

enum class BookmarkError {
    notFound,     // nothing exists at the path to bookmark
    invalidData,  // the bookmark data is not one this layer wrote
    unresolved,   // the folder was not found
};
std::string_view text(BookmarkError error);

std::expected<std::vector<std::uint8_t>, BookmarkError> makeBookmark(const std::filesystem::path &path);

struct ResolvedBookmark {
    std::filesystem::path path;
    bool isStale = false;  // found elsewhere than recorded: make a new bookmark
};
std::expected<ResolvedBookmark, BookmarkError> resolveBookmark(std::span<const std::uint8_t> data);

// Whether `path` holds the very folder the bookmark was made of now: the same inode
// (and creation time, where kept) on the same volume (its filesystem UUID, else its
// device); `invalidData` for data this layer did not write. A folder is written to
// only while this holds.
std::expected<bool, BookmarkError> holdsBookmarkedFolder(std::span<const std::uint8_t> data,
                                                         const std::filesystem::path &path);

}  // namespace platform::storage
