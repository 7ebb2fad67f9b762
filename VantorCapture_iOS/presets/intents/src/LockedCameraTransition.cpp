/*
 * Turns a camera transition destination into JSON and back, and reads two kinds of payload, a
 * destination and a preset, out of a user activity. One table ties kinds to key names and serves
 * both directions, so what is written can be read again. Incoming bytes pass a size limit, then
 * the parser, then the check of their shape. The decoders report what went wrong, while the
 * readers of user activities reduce a failure to an empty optional.
 */
#include <App/Intents/LockedCameraTransition.h>

#include <App/PresetStore/PresetModel.h>

#include <array>
#include <utility>

#include <nlohmann/json.hpp>

namespace app {

namespace {

using Kind = LockedCameraTransitionDestination::Kind;

constexpr std::array<std::pair<Kind, std::string_view>, 4> kDestinationKeys = {{
    {Kind::viewfinder, "viewfinder"},
    {Kind::luts, "luts"},
    {Kind::presets, "presets"},
    {Kind::gallery, "gallery"},
}};

// A destination's JSON is a few dozen bytes; anything far larger is not one.
constexpr std::size_t kMaxDestinationBytes = 4096;

// A linear search of the table. A kind without a row comes out as "viewfinder", so a new kind
// needs its own row to survive a round trip.
std::string_view keyOf(Kind kind)
{
    for (const auto &[k, key] : kDestinationKeys)
        if (k == kind)
            return key;
    return "viewfinder";
}

}  // namespace

nlohmann::json toJson(const LockedCameraTransitionDestination &destination)
{
    // The kind becomes the single outer key and its value is an object, empty except for the
    // gallery: luts gives {"luts":{}}, while the gallery keeps its filter under "_0".
    nlohmann::json nested = nlohmann::json::object();
    if (destination.kind == Kind::gallery)
        nested["_0"] = std::string(rawValue(destination.filter));
    nlohmann::json out = nlohmann::json::object();
    out[std::string(keyOf(destination.kind))] = std::move(nested);
    return out;
}

Decoded<LockedCameraTransitionDestination> lockedCameraTransitionDestinationFromJson(const nlohmann::json &json)
{
    auto reader = JsonObjectReader::of(json);
    if (!reader)
        return std::unexpected(reader.error());
    // Matches are counted instead of stopping at the first, so {"luts":{},"presets":{}} fails with
    // a count of 2 and {} with 0. Keys outside the table are not counted and do no harm.
    std::optional<Kind> found;
    int count = 0;
    for (const auto &[kind, key] : kDestinationKeys) {
        if (json.contains(key)) {
            found = kind;
            ++count;
        }
    }
    if (count != 1)
        return std::unexpected(
            DecodingError{DecodingError::Kind::typeMismatch, "", std::string(kInvalidDestinationKeys)});
    const std::string_view key = keyOf(*found);
    auto nested = JsonObjectReader::of(json.at(key), std::string(key));
    if (!nested)
        return std::unexpected(nested.error());
    // The other kinds carry no payload: their value must be an object, but its contents are
    // ignored.
    if (*found != Kind::gallery)
        return LockedCameraTransitionDestination{*found};
    auto raw = nested->string("_0");
    if (!raw)
        return std::unexpected(raw.error());
    const auto filter = galleryFilterModeFromRawValue(*raw);
    if (!filter)
        return std::unexpected(nested->error(DecodingError::Kind::dataCorrupted, "_0",
                                             "Cannot initialize GalleryFilterMode from invalid String value " + *raw));
    return LockedCameraTransitionDestination::gallery(*filter);
}

Decoded<LockedCameraTransitionDestination> decodeLockedCameraTransitionDestination(std::span<const std::uint8_t> bytes)
{
    // Tested before parsing, so oversized input costs no parse. 4096 bytes still pass, 4097 do
    // not.
    if (bytes.size() > kMaxDestinationBytes)
        return std::unexpected(DecodingError{DecodingError::Kind::dataCorrupted, "", "The destination is too large."});
    auto json = parseJson(std::string_view(reinterpret_cast<const char *>(bytes.data()), bytes.size()));
    if (!json)
        return std::unexpected(json.error());
    return lockedCameraTransitionDestinationFromJson(*json);
}

std::string encodeLockedCameraTransitionDestination(const LockedCameraTransitionDestination &destination)
{
    return toJson(destination).dump();
}

std::optional<LockedCameraTransitionDestination> LockedCameraTransitionDestination::fromUserInfo(
    const UserActivity &activity)
{
    const auto *data = activity.bytes(std::string(kTransitionDestinationKey));
    if (!data)
        return std::nullopt;
    auto decoded = decodeLockedCameraTransitionDestination(*data);
    if (!decoded)
        return std::nullopt;
    return *decoded;
}

std::optional<Preset> lockedCapturePreset(const UserActivity &activity)
{
    const auto *data = activity.bytes(std::string(kLockedCapturePresetKey));
    // The pointer is tested first because the size is read through it.
    if (!data || data->size() > kMaxPresetFileBytes)
        return std::nullopt;
    auto preset = decodePreset(std::span<const std::uint8_t>(*data));
    if (!preset)
        return std::nullopt;
    return *preset;
}

}  // namespace app
