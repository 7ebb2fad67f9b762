#pragma once
// Values of the viewfinder, hardware-button and location settings; each is stored
// as its raw integer.

#include <array>
#include <cstdint>
#include <string_view>

#include <App/Constants/Constants.h>

namespace app {

enum class CameraFeedGuides : std::int32_t { none = 0, square = 1, thirds = 2, golden = 3, tenByTen = 4 };
inline constexpr std::array<CameraFeedGuides, 5> kCameraFeedGuidesAllCases = {
    CameraFeedGuides::none, CameraFeedGuides::square, CameraFeedGuides::thirds, CameraFeedGuides::golden,
    CameraFeedGuides::tenByTen};
std::string_view name(CameraFeedGuides guides);  // "None", "Square", "Thirds", "Golden ratio", "10x10"
std::string_view icon(CameraFeedGuides guides);  // "ico_grid_off", …

enum class FocusPeakingColor : std::int32_t { green = 0, blue = 1, red = 2, yellow = 3, white = 4, matchTheme = 5 };
inline constexpr std::array<FocusPeakingColor, 6> kFocusPeakingColorAllCases = {
    FocusPeakingColor::green, FocusPeakingColor::blue, FocusPeakingColor::red, FocusPeakingColor::yellow,
    FocusPeakingColor::white, FocusPeakingColor::matchTheme};
std::string_view displayText(FocusPeakingColor color);  // "Green", …, "Match Theme"
// The overlay colour; matchTheme gives `theme` unchanged.
Color uiColor(FocusPeakingColor color, Color theme);
inline constexpr std::string_view kFocusPeakingColorTitle = "Focus Peaking Color";

enum class VolumeButtonHoldMode : std::int32_t { off = 0, up = 1, down = 2 };
inline constexpr std::array<VolumeButtonHoldMode, 3> kVolumeButtonHoldModeAllCases = {
    VolumeButtonHoldMode::off, VolumeButtonHoldMode::up, VolumeButtonHoldMode::down};
std::string_view displayText(VolumeButtonHoldMode mode);  // "Off", "Up", "Down"

enum class LocationAccuracyMode : std::int32_t { low = 0, high = 1 };
inline constexpr std::array<LocationAccuracyMode, 2> kLocationAccuracyModeAllCases = {LocationAccuracyMode::low,
                                                                                      LocationAccuracyMode::high};

}  // namespace app
