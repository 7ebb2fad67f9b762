#pragma once
// Where the captures of a mode are saved: the photo library or a folder the user
// picked, kept as a bookmark.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include <App/Coding/DecodingError.h>

namespace app {

// A persistent reference to a folder. Only `bookmarkData` and `lastKnownFilename`
// are stored; `url` and `isStale` come from resolving the bookmark.
struct URLBookmark {
    std::vector<std::uint8_t> bookmarkData;
    std::optional<std::filesystem::path> url;
    std::optional<std::string> lastKnownFilename;
    bool isStale = false;

    friend bool operator==(const URLBookmark &, const URLBookmark &) = default;
};

struct MediaStoragePreference {
    bool saveToCameraRoll = true;
    std::optional<URLBookmark> customDirectory;

    // Save to the photo library, no folder: the default of every storage setting.
    static const MediaStoragePreference &cameraRoll();

    friend bool operator==(const MediaStoragePreference &, const MediaStoragePreference &) = default;
};

// {"bookmarkData": <Base64>, "lastKnownFilename": <text or null>}
nlohmann::json toJson(const URLBookmark &bookmark);
Decoded<URLBookmark> urlBookmarkFromJson(const nlohmann::json &json, const std::string &path = {});

// {"saveToCameraRoll": <bool>, "customDirectory": <bookmark, only when present>}
nlohmann::json toJson(const MediaStoragePreference &preference);
Decoded<MediaStoragePreference> mediaStoragePreferenceFromJson(const nlohmann::json &json);

}  // namespace app
