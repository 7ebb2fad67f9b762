#pragma once
// The kind of manual control being adjusted.

#include <App/CaptureModeValues/SlowShutterOptions.h>

#include <array>
#include <cstdint>
#include <expected>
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

    // The same case; for slow shutter also the same effect and exposure length.
    friend bool operator==(const AdjustmentControlType &a, const AdjustmentControlType &b)
    {
        if (a.kind != b.kind)
            return false;
        return a.kind != Kind::slowShutter ||
               a.slowShutterOptions.value_or(SlowShutterOptions{}) == b.slowShutterOptions.value_or(SlowShutterOptions{});
    }
};

inline AdjustmentControlType adjustmentControl(AdjustmentControlType::Kind kind) { return {kind, std::nullopt}; }

// A control type as two bytes: slow shutter is its effect (motion blur 0, light
// trails 1) and its exposure length (bulb 0 … thirty seconds 8); every other case is
// one first byte above those, with a second byte 0: shutter speed 2, ISO 3,
// exposure 4, focus 5, temperature 6, none 7, distortion 8, interval 9, duration 10,
// bracketing 11, unknown 12. No type at all (an exposure-length button) is 13.
using AdjustmentControlTypeBytes = std::array<std::uint8_t, 2>;
AdjustmentControlTypeBytes encode(const std::optional<AdjustmentControlType> &type);
enum class AdjustmentControlTypeDecodingError : std::uint8_t { unknownFirstByte, unknownSecondByte };
// "Unknown control type", "Unknown slow-shutter exposure length".
const char *text(AdjustmentControlTypeDecodingError error);
std::expected<std::optional<AdjustmentControlType>, AdjustmentControlTypeDecodingError>
decodeAdjustmentControlType(AdjustmentControlTypeBytes bytes);

// "MOTION BLUR", "LIGHT TRAILS".
const char *text(SlowShutterType type);

}  // namespace app
