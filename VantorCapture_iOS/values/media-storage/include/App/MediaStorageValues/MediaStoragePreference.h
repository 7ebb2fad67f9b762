#pragma once
// Where the captures of a mode are saved: the photo library or a folder the user
// picked, kept as a bookmark.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include <App/Coding/DecodingError.h>

namespace app {

// A persistent reference to a folder. Only `bookmarkData` and `lastKnownFilename`
// are stored; `url` and `isStale` come from resolving the bookmark (decoding
// resolves it; see <Platform/Storage/Bookmark.h> for what the data holds).
struct URLBookmark {
    std::vector<std::uint8_t> bookmarkData;
    std::optional<std::filesystem::path> url;
    std::optional<std::string> lastKnownFilename;
    bool isStale = false;

    // Why a bookmarked folder cannot take media, in this order of precedence.
    enum class CustomDirectoryInvalidReason {
        unreachable,         // nothing at the resolved path, not a folder (a drive not connected), or not the
                             // bookmarked folder (a drive's empty mount point, another drive mounted there)
        trashed,             // the folder lies in a trash folder
        bookmarkUnresolved,  // no bookmark, or it resolved to no folder
    };

    // A bookmark of a folder the user just picked; none (logged) when it cannot be made.
    static std::optional<URLBookmark> make(const std::filesystem::path &url);
    // The bookmark of `bookmarkData` resolved now; `name` is kept only when it does
    // not resolve (a resolved bookmark takes the folder's current name).
    static URLBookmark resolved(std::vector<std::uint8_t> bookmarkData, std::optional<std::string> name);

    std::expected<std::filesystem::path, CustomDirectoryInvalidReason> validatedDirectoryURL() const;
    // Whether `path` is a folder and the bookmarked one (the same folder on the same
    // volume; data not made by Platform/Storage is not checked).
    bool holdsFolder(const std::filesystem::path &path) const;

    friend bool operator==(const URLBookmark &, const URLBookmark &) = default;
};
std::string_view text(URLBookmark::CustomDirectoryInvalidReason reason);

// The name a folder is shown by: its last path component (the path itself for "/").
std::string folderDisplayName(const std::filesystem::path &url);

struct MediaStoragePreference {
    bool saveToCameraRoll = true;
    std::optional<URLBookmark> customDirectory;

    // Save to the photo library, no folder: the default of every storage setting.
    static const MediaStoragePreference &cameraRoll();

    // The name to show for the folder: none without a bookmark, the stored name when
    // it does not resolve, else the resolved folder's name.
    std::optional<std::string> customDirectoryName() const;
    // Renews a stale bookmark whose resolved folder validates (a folder, not in a
    // trash); otherwise nothing changes (a failed renewal keeps the old bookmark).
    // Returns the result.
    MediaStoragePreference refreshStaleBookmark();
    // The remembered folder lies where removable drives are mounted (the drive need
    // not be connected).
    bool isExternalDrivePath() const;
    // As isExternalDrivePath, and the bookmarked folder is there now.
    bool isOnExternalDrive() const;

    friend bool operator==(const MediaStoragePreference &, const MediaStoragePreference &) = default;
};

// {"bookmarkData": <Base64>, "lastKnownFilename": <text or null>}
nlohmann::json toJson(const URLBookmark &bookmark);
Decoded<URLBookmark> urlBookmarkFromJson(const nlohmann::json &json, const std::string &path = {});

// {"saveToCameraRoll": <bool>, "customDirectory": <bookmark, only when present>}
nlohmann::json toJson(const MediaStoragePreference &preference);
Decoded<MediaStoragePreference> mediaStoragePreferenceFromJson(const nlohmann::json &json);

}  // namespace app
