/*
 * Turns 0xRRGGBB numbers into colours, first as doubles from 0 to 1 and then as a QColor, and
 * hands out the four accent themes. Raw integers come in through the two lookups that return an
 * optional, so a number without a match becomes nullopt rather than an enum value nobody handles.
 * Each theme is a single static object built on first use, so its address identifies it and can be
 * compared.
 */
#include <App/Theme/Palette.h>

#include <algorithm>

namespace app {

const std::array<ColorHex, 27> kColorHexAllCases = {
    ColorHex::vantorLightBlue, ColorHex::vantorGreen, ColorHex::vantorOrange, ColorHex::vantorBlue,
    ColorHex::vantorRed, ColorHex::notificatonBlue, ColorHex::selectedItem, ColorHex::deSelectedItem,
    ColorHex::vantorMenuGray, ColorHex::vantorMenuLineGray, ColorHex::vantorBetaHeaderText,
    ColorHex::darkBackground, ColorHex::darkGray, ColorHex::lightGray, ColorHex::announcementBackgroundLtGray,
    ColorHex::toolbarSeparatorLine, ColorHex::vantorGrayText, ColorHex::guides, ColorHex::disabledGrayText,
    ColorHex::disabledCellLine, ColorHex::disabledBlue, ColorHex::audioMeterRed, ColorHex::audioMeterOrange,
    ColorHex::audioMeterYellow, ColorHex::audioMeterGreen, ColorHex::audioMeterBg, ColorHex::lightGrayBg,
};

std::optional<ColorHex> colorHex(std::uint32_t rawValue)
{
    // The number is cast first and looked up afterwards, so only listed colours pass: 0xFFFFFF
    // gives selectedItem, 0x123456 gives nullopt. A colour left out of the list is refused even if
    // the enum has it.
    const auto it = std::find(kColorHexAllCases.begin(), kColorHexAllCases.end(), static_cast<ColorHex>(rawValue));
    if (it == kColorHexAllCases.end())
        return std::nullopt;
    return *it;
}

Color color(std::uint32_t rgb, double alpha)
{
    // Bits above the lowest 24 are ignored. 0xFF570F gives red 1.0, green 87 / 255 and blue 15 /
    // 255.
    return {((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0, alpha};
}

QColor qColor(const Color &c)
{
    return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue), float(c.alpha));
}

const ColorTheme &ColorTheme::green()
{
    static const ColorTheme theme{color(ColorHex::vantorGreen)};
    return theme;
}
const ColorTheme &ColorTheme::orange()
{
    static const ColorTheme theme{color(ColorHex::vantorOrange)};
    return theme;
}
const ColorTheme &ColorTheme::blue()
{
    static const ColorTheme theme{color(ColorHex::vantorBlue)};
    return theme;
}
const ColorTheme &ColorTheme::classic()
{
    static const ColorTheme theme{color(ColorHex::vantorLightBlue)};
    return theme;
}

const ColorTheme &ColorTheme::forKey(ColorThemeKey key)
{
    switch (key) {
    case ColorThemeKey::green: return green();
    case ColorThemeKey::orange: return orange();
    case ColorThemeKey::blue: return blue();
    case ColorThemeKey::classic: return classic();
    }
    // Reached only by a key that matches none of the cases.
    return green();
}

std::optional<ColorThemeKey> colorThemeKey(std::int32_t rawValue)
{
    // These bounds must match the enum's values: 3 is classic, while 4 and -1 give nullopt.
    if (rawValue < 0 || rawValue > 3)
        return std::nullopt;
    return static_cast<ColorThemeKey>(rawValue);
}

}  // namespace app
