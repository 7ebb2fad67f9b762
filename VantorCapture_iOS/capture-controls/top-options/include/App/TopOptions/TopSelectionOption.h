#pragma once
// The choices offered in the top toolbar's menus. Every choice is a value of a
// settings type (a self-timer state, a photo codec, a colour space or profile, a
// video resolution, a frame rate, a flash mode, a gimbal action or one of the
// external microphone's DSP presets, polar patterns and stereo widths); a menu row
// draws it by its icon, or by its title where it has no icon, and marks the one
// that equals the current setting.
//
// Two options are the same choice when they belong to the same toolbar button and
// look the same (same title, same icon): so every timer state other than 3 s and
// 10 s is the "off" choice, and a colour space never equals a colour profile.

#include <App/CaptureControlValues/CaptureControlValues.h>
#include <App/Settings/VideoSettingValues.h>
#include <Camera/PhotoCodec.h>
#include <Camera/Resolution.h>
#include <Patinor/ColorProfile.h>
#include <Platform/Capture/Types.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace app {

// The buttons of the top toolbar (raw values 0 to 8); `none` stands for no button,
// and for no open menu.
enum class TopToolbarButtonType : std::uint8_t { timer, photoFormat, color, resolution, fps, flash, gimbal, shureMOTIV, none };

// The rows of the gimbal's menu.
enum class GimbalRowOption : std::uint8_t { disconnect = 0, settings = 1 };
inline constexpr std::array<GimbalRowOption, 2> kGimbalRowOptionAllCases = {GimbalRowOption::disconnect,
                                                                            GimbalRowOption::settings};

// The external microphone's choices, by the SDK's raw values (`App/AudioModel/MotivSdk.h`
// names the known ones): a DSP preset by its title, a polar pattern by its icon, a
// stereo width by its title in degrees.
struct MotivDspMode {
    std::uint32_t raw = 4;
    friend bool operator==(const MotivDspMode &, const MotivDspMode &) = default;
};
struct MotivPolarPattern {
    std::uint32_t raw = 0;
    friend bool operator==(const MotivPolarPattern &, const MotivPolarPattern &) = default;
};
struct MotivStereoWidth {
    std::uint32_t raw = 8;
    friend bool operator==(const MotivStereoWidth &, const MotivStereoWidth &) = default;
};

using TopSelectionOption = std::variant<TimedShotState, camera::PhotoCodecType, ColorSpace, patinor::ColorProfile,
                                        camera::Resolution, VideoFrameRate, platform::capture::FlashMode,
                                        GimbalRowOption, MotivDspMode, MotivPolarPattern, MotivStereoWidth>;

// The asset name of the option's icon ("ico_timer_3s", "ico_format_raw",
// "ico_color_hdr", "ico_profile_log", "ico_res_4k", "ico_fps_60", "ico_flash_on"…);
// none for the colour profile none, a custom resolution, a frame rate without an
// icon, the gimbal's rows, the DSP presets, the stereo widths and the polar pattern
// without an icon (1). The stereo pattern's is "stereo_icon".
std::optional<std::string> optionImage(const TopSelectionOption &option);
// The text shown where there is no icon: the gimbal's rows ("Disconnect Device",
// "Osmo Settings"), the DSP presets ("Speech" … "Flat"; none for 5 and 6) and the
// stereo widths ("0°" … "135°"). A raw value outside the SDK's tables has neither.
std::optional<std::string> optionTitle(const TopSelectionOption &option);
// The toolbar button whose menu offers the option.
TopToolbarButtonType optionButtonType(const TopSelectionOption &option);
// Same button, same title, same icon.
bool isEqual(const TopSelectionOption &a, const TopSelectionOption &b);

// The timer button's icon of a state: "ico_timer_3s" for on(3), "ico_timer_10s" for
// on(10), "ico_timer_off" for every other state.
std::string timerIconName(const TimedShotState &state);
// The colour button's icon: the profile's when it is not none, else the space's.
std::optional<std::string> colorButtonIconName(patinor::ColorProfile profile, ColorSpace space);

}  // namespace app
