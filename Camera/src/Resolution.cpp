/*
 * Converts between named resolution presets, pixel sizes and display texts. asResolution goes from
 * preset to size and Resolution::preset goes back, with 0 x 0 standing for the maximum. The three
 * fixed landscape sizes appear in several functions here and must be kept the same in all of them.
 */
#include <Camera/Resolution.h>

namespace camera {

namespace resolution_preset {

std::optional<ResolutionPreset> fromRawValue(std::int64_t raw)
{
    if (raw < 0 || raw > 4)
        return std::nullopt;
    return ResolutionPreset(raw);
}

// Only the fixed sizes have a width; max and custom give nullopt, so callers must rule those out
// before dereferencing.
std::optional<std::int32_t> width(ResolutionPreset preset)
{
    switch (preset) {
    case ResolutionPreset::p720: return 1280;
    case ResolutionPreset::p1080: return 1920;
    case ResolutionPreset::p2160: return 3840;
    default: return std::nullopt;
    }
}

std::optional<std::int32_t> height(ResolutionPreset preset)
{
    switch (preset) {
    case ResolutionPreset::p720: return 720;
    case ResolutionPreset::p1080: return 1080;
    case ResolutionPreset::p2160: return 2160;
    default: return std::nullopt;
    }
}

// Both presets without a fixed size return early, which makes the dereferences at the end valid.
// The 0 x 0 given for max is read back as max by Resolution::preset.
std::optional<Resolution> asResolution(ResolutionPreset preset)
{
    if (preset == ResolutionPreset::custom)
        return std::nullopt;
    if (preset == ResolutionPreset::max)
        return Resolution(0, 0);
    return Resolution(*width(preset), *height(preset));
}

}  // namespace resolution_preset

ResolutionPreset Resolution::preset() const
{
    const std::int32_t w = dimensions.width;
    const std::int32_t h = dimensions.height;
    // Also keeps the division below from dividing by zero.
    if (w == 0 || h == 0)
        return ResolutionPreset::max;
    if (w == 1280 && h == 720)
        return ResolutionPreset::p720;
    if (w == 1920 && h == 1080)
        return ResolutionPreset::p1080;
    if (w == 3840 && h == 2160)
        return ResolutionPreset::p2160;
    // INT32_MIN / -1 overflows; such a size is no landscape size anyway.
    if (h == -1 && w == INT32_MIN)
        return ResolutionPreset::custom;
    // Integer division: 4032 / 3024 is 1, so a 4:3 size counts as max, as does a square one. A
    // portrait 1080 / 1920 is 0 and a 2:1 size is 2, and both count as custom.
    return w / h == 1 ? ResolutionPreset::max : ResolutionPreset::custom;
}

// A custom size has no text and yields an empty string.
const char *presetText(ResolutionPreset preset)
{
    switch (preset) {
    case ResolutionPreset::p720: return "720P";
    case ResolutionPreset::p1080: return "1080P";
    case ResolutionPreset::p2160: return "4K";
    case ResolutionPreset::max: return "MAX";
    case ResolutionPreset::custom: break;
    }
    return "";
}

std::string Resolution::string() const
{
    return presetText(preset());
}

std::array<Resolution, 3> Resolution::allResolutionPresets()
{
    return {Resolution(1280, 720), Resolution(1920, 1080), Resolution(3840, 2160)};
}

}  // namespace camera
