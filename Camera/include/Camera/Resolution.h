#pragma once
// A video size and the named sizes the app offers.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include <Platform/Media/Time.h>

namespace camera {

using VideoDimensions = platform::media::VideoDimensions;

enum class ResolutionPreset : std::int32_t { p720 = 0, p1080 = 1, p2160 = 2, max = 3, custom = 4 };

struct Resolution;

namespace resolution_preset {
inline constexpr std::array<ResolutionPreset, 5> allCases = {
    ResolutionPreset::p720, ResolutionPreset::p1080, ResolutionPreset::p2160, ResolutionPreset::max,
    ResolutionPreset::custom};
inline constexpr std::array<ResolutionPreset, 3> allVideoPresetCases = {
    ResolutionPreset::p720, ResolutionPreset::p1080, ResolutionPreset::p2160};

// Absent for raw values outside 0 to 4.
std::optional<ResolutionPreset> fromRawValue(std::int64_t raw);
constexpr std::int32_t rawValue(ResolutionPreset preset) { return std::int32_t(preset); }
std::optional<std::int32_t> width(ResolutionPreset preset);
std::optional<std::int32_t> height(ResolutionPreset preset);
// 1280x720, 1920x1080, 3840x2160, 0x0 for max; absent for custom.
std::optional<Resolution> asResolution(ResolutionPreset preset);
}  // namespace resolution_preset

struct Resolution {
    VideoDimensions dimensions;

    explicit Resolution(VideoDimensions dimensions) : dimensions(dimensions) {}
    Resolution(std::int32_t width, std::int32_t height) : dimensions{width, height} {}

    bool operator==(const Resolution &) const = default;

    // 0 in either side is max; the three video presets by exact size; otherwise
    // max when width / height (integer division) is exactly 1, else custom.
    ResolutionPreset preset() const;
    // "720P", "1080P", "4K", "MAX", or "" for custom.
    std::string string() const;

    // The resolutions of the video presets: 1280x720, 1920x1080, 3840x2160.
    static std::array<Resolution, 3> allResolutionPresets();
};

// The short text of a preset: "720P", "1080P", "4K", "MAX", "".
const char *presetText(ResolutionPreset preset);

}  // namespace camera
