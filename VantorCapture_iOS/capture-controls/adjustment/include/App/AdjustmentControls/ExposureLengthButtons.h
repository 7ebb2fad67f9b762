#pragma once
// The row of exposure-length buttons the slow-shutter effect control shows in place
// of a dial: "0.5", "1", "2", "4", "8", "15", "30" seconds and "Bulb" (no value).
// There is no button for 0.2 s.

#include <App/CaptureControlValues/AdjustmentControlType.h>
#include <App/CaptureModeValues/SlowShutterOptions.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace app {

struct ExposureLengthButton {
    std::string title;
    std::optional<double> value;  // seconds; none for Bulb

    friend bool operator==(const ExposureLengthButton &, const ExposureLengthButton &) = default;
};

// The row for a slow-shutter control; none for any other control.
std::optional<std::vector<ExposureLengthButton>> slowShutterExposureButtons(const AdjustmentControlType &type);

// The button of `buttons` that stands for `length` (Bulb for bulb); none for a
// length without a button.
std::optional<std::size_t> exposureLengthButtonIndex(const std::vector<ExposureLengthButton> &buttons,
                                                     SlowShutterExposureLength length);

// The options a tapped button stands for: the stored effect `type` with the length of
// `seconds` (bulb for none or for a number that is no length).
SlowShutterOptions slowShutterOptions(SlowShutterType type, std::optional<double> seconds);

}  // namespace app
