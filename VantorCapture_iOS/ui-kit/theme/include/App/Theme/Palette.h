#pragma once
// The palette: 27 named 24-bit colours, their conversion to colours, and the four
// colour themes with the accent each shows.

#include <App/Constants/Constants.h>
#include <App/UiKitValues/UiKitValues.h>

#include <QColor>

#include <array>
#include <cstdint>
#include <optional>

namespace app {

enum class ColorHex : std::uint32_t {
    vantorLightBlue = 0x2EC4DD,
    vantorGreen = 0xC7D718,
    vantorOrange = 0xFF570F,
    vantorBlue = 0x1E90FF,
    vantorRed = 0xE92928,
    notificatonBlue = 0x2F98AA,
    selectedItem = 0xFFFFFF,
    deSelectedItem = 0xB4B4B4,
    vantorMenuGray = 0x262626,
    vantorMenuLineGray = 0x41413D,
    vantorBetaHeaderText = 0x2B2B29,
    darkBackground = 0x09090B,
    darkGray = 0x222222,
    lightGray = 0xECEDF2,
    announcementBackgroundLtGray = 0xE8E8E6,
    toolbarSeparatorLine = 0x303030,
    vantorGrayText = 0x777777,
    guides = 0xECECEC,
    disabledGrayText = 0x999999,
    disabledCellLine = 0x686868,
    disabledBlue = 0x125F6B,
    audioMeterRed = 0xF44336,
    audioMeterOrange = 0xF4A636,
    audioMeterYellow = 0xF8E71C,
    audioMeterGreen = 0xAFE69F,
    audioMeterBg = 0x606060,
    lightGrayBg = 0xF2F2F2,
};
// Every case in declaration order.
extern const std::array<ColorHex, 27> kColorHexAllCases;

// The case of exactly this raw value; none for any other.
std::optional<ColorHex> colorHex(std::uint32_t rawValue);

// Exact conversion of a 24-bit RGB value: each channel / 255.
Color color(std::uint32_t rgb, double alpha = 1.0);
inline Color color(ColorHex hex, double alpha = 1.0) { return color(static_cast<std::uint32_t>(hex), alpha); }
QColor qColor(const Color &color);
inline QColor qColor(ColorHex hex, double alpha = 1.0) { return qColor(color(hex, alpha)); }

struct ColorTheme {
    Color accentColor;
    bool operator==(const ColorTheme &) const = default;

    static const ColorTheme &green();
    static const ColorTheme &orange();
    static const ColorTheme &blue();
    static const ColorTheme &classic();
    static const ColorTheme &forKey(ColorThemeKey key);
};

// The stored key of a raw value; none outside 0…3.
std::optional<ColorThemeKey> colorThemeKey(std::int32_t rawValue);

// Colours of the camera screen.
namespace screen_colors {
inline constexpr Color darkBackground = Color::rgb255(9, 9, 11);
inline constexpr Color translucentPanel = Color::rgb255(34, 34, 34, 0.5);
inline constexpr Color separatorLine = Color::rgb255(48, 48, 48);
inline constexpr Color lowWarningRed = Color::rgb255(233, 41, 40);
}  // namespace screen_colors

}  // namespace app
