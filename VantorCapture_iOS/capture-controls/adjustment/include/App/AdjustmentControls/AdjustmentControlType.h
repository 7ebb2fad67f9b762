#pragma once
// The kind of manual control being adjusted.

#include <App/Settings/SlowShutterOptions.h>

#include <cstdint>
#include <optional>
#include <string>

namespace app {

struct AdjustmentControlType {
    enum class Kind : std::uint8_t {
        shutterSpeed,
        iso,
        exposure,
        focus,
        temperature,
        none,
        distortion,
        interval,
        duration,
        bracketing,
        unknown,
        slowShutter,  // carries its options
    };
    Kind kind = Kind::none;
    std::optional<SlowShutterOptions> slowShutterOptions;  // only for slowShutter

    static AdjustmentControlType slowShutter(SlowShutterOptions options) { return {Kind::slowShutter, options}; }

    // "Shutter", "Iso", "Exposure", "Focus", "Temperature", "None", "Distortion",
    // "Interval", "Duration", "Bracketing", "Unknown"; for a slow-shutter choice its
    // type ("LIGHT TRAILS", "MOTION BLUR"), a blank and the exposure length's text.
    std::string description() const;

    friend bool operator==(const AdjustmentControlType &, const AdjustmentControlType &) = default;
};

// "MOTION BLUR", "LIGHT TRAILS".
const char *text(SlowShutterType type);

}  // namespace app
