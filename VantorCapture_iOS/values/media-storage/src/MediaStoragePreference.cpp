#include <App/MediaStorageValues/MediaStoragePreference.h>

#include <nlohmann/json.hpp>

#include <App/Coding/JSONCoding.h>
#include <App/Constants/Identifiers.h>
#include <Platform/Log/Log.h>
#include <Platform/Storage/Bookmark.h>
#include <Platform/Storage/Volumes.h>

namespace fs = std::filesystem;
using platform::log::Private;

namespace app {

namespace {

// The "fileIO" area's logger, the one OSLogging::fileIO() gives in the roles above.
const platform::log::Logger &fileIOLog()
{
    static const platform::log::Logger &log =
        *new platform::log::Logger(appLogSubsystem("fileIO"), std::string(kAppLogCategory));
    return log;
}

}  // namespace

std::string folderDisplayName(const fs::path &url)
{
    auto name = url.lexically_normal().filename().string();
    if (name.empty())
        name = url.lexically_normal().parent_path().filename().string();
    return name.empty() ? url.string() : name;
}

std::optional<URLBookmark> URLBookmark::make(const fs::path &url)
{
    auto data = platform::storage::makeBookmark(url);
    if (!data) {
        // The folder's path is the user's: only the debug level names it.
        fileIOLog().error("Failed to create bookmark for {}: {}", Private{url.string()},
                                  platform::storage::text(data.error()));
        fileIOLog().debug("Failed to create bookmark for {}", url.string());
        return std::nullopt;
    }
    return URLBookmark{std::move(*data), url, folderDisplayName(url), false};
}

URLBookmark URLBookmark::resolved(std::vector<std::uint8_t> bookmarkData, std::optional<std::string> name)
{
    URLBookmark bookmark{std::move(bookmarkData), std::nullopt, std::move(name), false};
    if (auto found = platform::storage::resolveBookmark(bookmark.bookmarkData)) {
        bookmark.url = found->path;
        bookmark.isStale = found->isStale;
        bookmark.lastKnownFilename = folderDisplayName(found->path);
    }
    return bookmark;
}

bool URLBookmark::holdsFolder(const fs::path &path) const
{
    std::error_code ec;
    if (!fs::is_directory(path, ec))
        return false;
    // Another folder at the path (a drive's mount point left behind, another drive
    // mounted at the same place) is not the one bookmarked.
    const auto holds = platform::storage::holdsBookmarkedFolder(bookmarkData, path);
    return !holds || *holds;
}

std::expected<fs::path, URLBookmark::CustomDirectoryInvalidReason> URLBookmark::validatedDirectoryURL() const
{
    if (!url)
        return std::unexpected(CustomDirectoryInvalidReason::bookmarkUnresolved);
    std::error_code ec;
    if (!fs::is_directory(*url, ec))
        return std::unexpected(CustomDirectoryInvalidReason::unreachable);
    if (platform::storage::isInTrash(*url))
        return std::unexpected(CustomDirectoryInvalidReason::trashed);
    if (!holdsFolder(*url))
        return std::unexpected(CustomDirectoryInvalidReason::unreachable);
    return *url;
}

std::string_view text(URLBookmark::CustomDirectoryInvalidReason reason)
{
    switch (reason) {
    case URLBookmark::CustomDirectoryInvalidReason::unreachable:
        return "the folder cannot be reached";
    case URLBookmark::CustomDirectoryInvalidReason::trashed:
        return "the folder is in the trash";
    case URLBookmark::CustomDirectoryInvalidReason::bookmarkUnresolved:
        return "the folder was not found";
    }
    return "the folder cannot be used";
}

std::optional<std::string> MediaStoragePreference::customDirectoryName() const
{
    if (!customDirectory)
        return std::nullopt;
    if (!customDirectory->url)
        return customDirectory->lastKnownFilename;
    return folderDisplayName(*customDirectory->url);
}

MediaStoragePreference MediaStoragePreference::refreshStaleBookmark()
{
    // Only a folder that can take media is bookmarked anew: a bookmark found in the
    // trash keeps pointing where the folder was (so a restored folder is found again),
    // and a file or another folder now at the folder's path (another drive mounted
    // there, or the empty mount point of the drive) never replaces its bookmark: a
    // renewal stays on the folder's own volume.
    if (customDirectory && customDirectory->isStale && customDirectory->url
        && customDirectory->validatedDirectoryURL())
        if (auto renewed = URLBookmark::make(*customDirectory->url))
            customDirectory = std::move(*renewed);
    return *this;
}

bool MediaStoragePreference::isExternalDrivePath() const
{
    return customDirectory && customDirectory->url && platform::storage::isRemovableDrivePath(*customDirectory->url);
}

bool MediaStoragePreference::isOnExternalDrive() const
{
    return isExternalDrivePath() && customDirectory->holdsFolder(*customDirectory->url);
}

const MediaStoragePreference &MediaStoragePreference::cameraRoll()
{
    static const MediaStoragePreference value{true, std::nullopt};
    return value;
}

nlohmann::json toJson(const URLBookmark &bookmark)
{
    nlohmann::json j;
    j["bookmarkData"] = base64Encoded(bookmark.bookmarkData);
    j["lastKnownFilename"] = bookmark.lastKnownFilename ? nlohmann::json(*bookmark.lastKnownFilename) : nullptr;
    return j;
}

Decoded<URLBookmark> urlBookmarkFromJson(const nlohmann::json &json, const std::string &path)
{
    auto reader = JsonObjectReader::of(json, path);
    if (!reader)
        return std::unexpected(reader.error());
    auto text = reader->string("bookmarkData");
    if (!text)
        return std::unexpected(text.error());
    auto bytes = base64Decoded(*text);
    if (!bytes)
        return std::unexpected(reader->error(DecodingError::Kind::dataCorrupted, "bookmarkData", "not Base64 text"));
    std::optional<std::string> storedName;
    if (reader->has("lastKnownFilename")) {
        auto name = reader->string("lastKnownFilename");
        if (!name)
            return std::unexpected(name.error());
        storedName = std::move(*name);
    }
    return URLBookmark::resolved(std::move(*bytes), std::move(storedName));
}

nlohmann::json toJson(const MediaStoragePreference &preference)
{
    nlohmann::json j;
    j["saveToCameraRoll"] = preference.saveToCameraRoll;
    if (preference.customDirectory)
        j["customDirectory"] = toJson(*preference.customDirectory);
    return j;
}

Decoded<MediaStoragePreference> mediaStoragePreferenceFromJson(const nlohmann::json &json)
{
    auto reader = JsonObjectReader::of(json);
    if (!reader)
        return std::unexpected(reader.error());
    auto save = reader->boolean("saveToCameraRoll");
    if (!save)
        return std::unexpected(save.error());
    MediaStoragePreference preference{*save, std::nullopt};
    if (reader->has("customDirectory")) {
        auto member = reader->member("customDirectory");
        auto bookmark = urlBookmarkFromJson(**member, reader->pathOf("customDirectory"));
        if (!bookmark)
            return std::unexpected(bookmark.error());
        preference.customDirectory = std::move(*bookmark);
    }
    return preference;
}

}  // namespace app
