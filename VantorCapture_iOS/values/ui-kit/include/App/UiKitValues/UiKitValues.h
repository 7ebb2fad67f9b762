#pragma once
// The colour theme choice and the device orientation, as the settings keep them.

#include <array>
#include <cstdint>

namespace app {

// The app's colour theme; stored as its raw integer.
enum class ColorThemeKey : std::int32_t { green = 0, orange = 1, blue = 2, classic = 3 };
inline constexpr std::array<ColorThemeKey, 4> kColorThemeKeyAllCases = {ColorThemeKey::green, ColorThemeKey::orange,
                                                                        ColorThemeKey::blue, ColorThemeKey::classic};

// The physical orientation of the device; stored as this integer, and any stored
// integer is taken as it stands.
enum class DeviceOrientation : std::int32_t {
    unknown = 0,
    portrait = 1,
    portraitUpsideDown = 2,
    landscapeLeft = 3,
    landscapeRight = 4,
    faceUp = 5,
    faceDown = 6,
};

}  // namespace app
