#pragma once
// Values of the toolbars that the camera screen fills on every capture-mode change:
// the top toolbar's button kinds, the bottom effect selector's options, the pressure
// shutter's state, gesture states, and the capture modes as carousel options.

#include <App/CaptureControlValues/AdjustmentControlType.h>
#include <App/CaptureModeValues/CaptureModeValues.h>
#include <App/TopOptions/TopSelectionOption.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace app {

enum class BottomToolbarOption : std::uint8_t { lightTrails, motionBlur, none };
// "LIGHT TRAILS", "MOTION BLUR", "EFFECT".
std::string_view title(BottomToolbarOption option);

// A gesture recogniser's state, with the platform's numbers.
enum class GestureRecognizerState : std::uint8_t { possible = 0, began = 1, changed = 2, ended = 3, cancelled = 4, failed = 5 };

// The carousel's item: a capture mode with its title and icon name.
using SelectorOption = CaptureModeType;
// "PHOTO", "VIDEO", "SLOW SHUTTER", "TIME LAPSE".
std::string_view selectorTitle(CaptureModeType mode);
// "ico_camera", "ico_video", "ico_slow_shutter", "ico_timelapse".
std::string_view selectorIconName(CaptureModeType mode);

// The top toolbar's buttons of a mode, left to right.
std::vector<TopToolbarButtonType> topToolbarButtonTypes(CaptureModeType mode);
// The effect selector's options of a mode; none for photo and video.
std::optional<std::vector<BottomToolbarOption>> bottomToolbarOptions(CaptureModeType mode);

// A button of the bottom adjustment toolbar as it is made for a mode.
struct AdjustmentButtonSpec {
    std::string title;
    std::optional<std::string> autoTitle;
    AdjustmentControlType controlType;
    bool selectable = true;
    bool operator==(const AdjustmentButtonSpec &) const = default;
};
// The five default buttons: "S 1/60", "ISO 100", "EV 0.0", "AUTO F", "AWB".
std::vector<AdjustmentButtonSpec> makeDefaultAdjustmentButtons();

// The adjustment buttons' titles of the camera's values; whole numbers are rounded
// to the nearest. "ISO 400" (the tick's value when the ISO lies within 1.5 of it),
// "S 1/250", "EV -0.3" (never "-0.0"), "FOCUS: 0.50" or "AUTO F", "WB 5600K" or "AWB".
std::string isoReadoutTitle(float iso, float tickValue = 0);
std::string shutterSpeedReadoutTitle(float denominator);
std::string exposureReadoutTitle(float bias);
std::string focusReadoutTitle(float lensPosition, bool manual);
std::string whiteBalanceReadoutTitle(float kelvin, bool manual);

// The low-storage banner: "STORAGE LOW: 104.9 MB REMAINING" (decimal megabytes or
// gigabytes, 1 and 2 decimals at most, in the user's locale: "1,5 GB" in German;
// 0 is "0 MB"), "STORAGE LOW" when the storage tells no figure.
std::string lowStorageMessage(std::optional<std::int64_t> bytesLeft);

}  // namespace app
