#pragma once
// Where the app goes when a capture on the locked screen hands over to it, as the
// locked camera writes it into its activity's user info:
//   "transition_destination"  bytes: the JSON of a LockedCameraTransitionDestination
//   "preset"                  bytes: the JSON of a Preset (optional)
// A destination is an object with exactly one case key: {"viewfinder": {}},
// {"luts": {}}, {"presets": {}} or {"gallery": {"_0": "Favorites"}} (the filter's
// raw value: "Camera Roll", "Favorites", "Videos", "Timelapses"). Keys that name no
// case are not counted.
//
// Thread rules: pure functions, any thread.

#include <App/Coding/DecodingError.h>
#include <App/GalleryValues/GalleryFilterMode.h>
#include <App/PresetStore/Preset.h>
#include <App/Services/OutsideServices.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace app {

inline constexpr std::string_view kTransitionDestinationKey = "transition_destination";
inline constexpr std::string_view kLockedCapturePresetKey = "preset";

struct LockedCameraTransitionDestination {
    enum class Kind : std::uint8_t { viewfinder, luts, presets, gallery };
    Kind kind = Kind::viewfinder;
    GalleryFilterMode filter = GalleryFilterMode::cameraRoll;  // gallery only

    static LockedCameraTransitionDestination gallery(GalleryFilterMode f) { return {Kind::gallery, f}; }

    // The destination of an activity's user info: none when the key is missing, is
    // not bytes, or does not decode.
    static std::optional<LockedCameraTransitionDestination> fromUserInfo(const UserActivity &activity);

    friend bool operator==(const LockedCameraTransitionDestination &a, const LockedCameraTransitionDestination &b)
    {
        return a.kind == b.kind && (a.kind != Kind::gallery || a.filter == b.filter);
    }
};

// "Invalid number of keys found, expected one." (typeMismatch) unless exactly one
// case key is present.
inline constexpr std::string_view kInvalidDestinationKeys = "Invalid number of keys found, expected one.";
nlohmann::json toJson(const LockedCameraTransitionDestination &destination);
Decoded<LockedCameraTransitionDestination> lockedCameraTransitionDestinationFromJson(const nlohmann::json &json);
Decoded<LockedCameraTransitionDestination> decodeLockedCameraTransitionDestination(std::span<const std::uint8_t> bytes);
std::string encodeLockedCameraTransitionDestination(const LockedCameraTransitionDestination &destination);

// The preset an activity carries: none when missing, not bytes, or undecodable.
std::optional<Preset> lockedCapturePreset(const UserActivity &activity);

}  // namespace app
