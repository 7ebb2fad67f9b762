#pragma once
// Colour profiles: the flat or log-like tone treatment the user can put on the live
// image and the recording, and the four parameters its filter hands the shaders.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace patinor {

// Raw values ("none", "flat", "vantorLog") are stored in settings files: never change them.
enum class ColorProfile : std::uint8_t {
    none = 0,
    flat = 1,
    vantorLog = 2,
};

// Every case, in declaration order.
inline constexpr std::array<ColorProfile, 3> kColorProfileAllCases = {
    ColorProfile::none, ColorProfile::flat, ColorProfile::vantorLog};
// The profiles offered for selection; `none` is the absence of a profile.
inline constexpr std::array<ColorProfile, 2> kColorProfileAllOptions = {
    ColorProfile::flat, ColorProfile::vantorLog};

// The stored text of a profile.
std::string_view rawValue(ColorProfile profile);
// The profile whose raw value is exactly `rawValue` (case-sensitive, no trimming).
std::optional<ColorProfile> colorProfileFromRawValue(std::string_view rawValue);

// Position of the case in kColorProfileAllCases, and back.
int index(ColorProfile profile);
std::optional<ColorProfile> colorProfileFromIndex(int index);

// The parameters of the colour-profile fragment functions: four 32-bit floats in
// this order, 16 bytes, handed to the shaders as they are.
struct ColorProfileBuffer {
    float shadows = 0.0f;
    float highlights = 1.0f;
    float saturation = 1.0f;
    float contrast = 1.0f;

    friend bool operator==(const ColorProfileBuffer &, const ColorProfileBuffer &) = default;
};
static_assert(sizeof(ColorProfileBuffer) == 16);

// The fixed parameters of a profile (`none` gives the identity).
ColorProfileBuffer colorProfileBuffer(ColorProfile profile);

}  // namespace patinor
