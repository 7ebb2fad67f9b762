/*
 * Turns a storage preference and its optional folder bookmark into JSON and back. Each toJson has
 * a matching reader, and the preference's pair calls the bookmark's pair for the nested object.
 * The readers stop at the first member they can't read and return that error, so a caller gets a
 * whole value or none.
 */
#include <App/MediaStorageValues/MediaStoragePreference.h>

#include <nlohmann/json.hpp>

#include <App/Coding/JSONCoding.h>

namespace app {

// Built on the first call and kept until the program ends, so callers may hold the reference.
const MediaStoragePreference &MediaStoragePreference::cameraRoll()
{
    static const MediaStoragePreference value{true, std::nullopt};
    return value;
}

nlohmann::json toJson(const URLBookmark &bookmark)
{
    nlohmann::json j;
    j["bookmarkData"] = base64Encoded(bookmark.bookmarkData);
    // A missing name is still written, as null, whereas a missing customDirectory leaves no key at
    // all.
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
    URLBookmark bookmark;
    bookmark.bookmarkData = std::move(*bytes);
    if (reader->has("lastKnownFilename")) {
        auto name = reader->string("lastKnownFilename");
        if (!name)
            return std::unexpected(name.error());
        bookmark.lastKnownFilename = std::move(*name);
    }
    return bookmark;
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
    // A failed read of the flag is returned as an error; the struct's default of true never stands
    // in for it.
    auto save = reader->boolean("saveToCameraRoll");
    if (!save)
        return std::unexpected(save.error());
    MediaStoragePreference preference{*save, std::nullopt};
    if (reader->has("customDirectory")) {
        auto member = reader->member("customDirectory");
        // The member's path goes along so that an error inside the bookmark can name its place
        // from the root.
        auto bookmark = urlBookmarkFromJson(**member, reader->pathOf("customDirectory"));
        if (!bookmark)
            return std::unexpected(bookmark.error());
        preference.customDirectory = std::move(*bookmark);
    }
    return preference;
}

}  // namespace app
