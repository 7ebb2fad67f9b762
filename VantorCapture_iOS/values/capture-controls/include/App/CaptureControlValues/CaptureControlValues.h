#pragma once
// The user-selectable capture controls and the shot-timer state.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace app {

// Stored as its raw text.
enum class CaptureControlType : std::uint8_t {
    shutterSpeed,
    iso,
    ev,
    temperature,
    focus,
    zoom,
    luts,
    lutIntensity,
    slowShutterDuration,
    interval,
    frameCount,
};
// Every case with its raw text, in declaration order.
inline constexpr std::array<std::pair<CaptureControlType, std::string_view>, 11> kCaptureControlTypeRawValues = {{
    {CaptureControlType::shutterSpeed, "shutterSpeed"},
    {CaptureControlType::iso, "iso"},
    {CaptureControlType::ev, "ev"},
    {CaptureControlType::temperature, "temperature"},
    {CaptureControlType::focus, "focus"},
    {CaptureControlType::zoom, "zoom"},
    {CaptureControlType::luts, "luts"},
    {CaptureControlType::lutIntensity, "lutIntensity"},
    {CaptureControlType::slowShutterDuration, "slowShutterDuration"},
    {CaptureControlType::interval, "interval"},
    {CaptureControlType::frameCount, "frameCount"},
}};

// The shot timer: off, a single timed shot, or repeating timed shots.
struct TimedShotState {
    enum class Kind : std::uint8_t { off, on, repeating };
    Kind kind = Kind::off;
    double seconds = 0;

    static TimedShotState off() { return {}; }
    static TimedShotState on(double seconds) { return {Kind::on, seconds}; }
    static TimedShotState repeating(double seconds) { return {Kind::repeating, seconds}; }

    // The number of seconds; 0 for off.
    double rawValue() const { return kind == Kind::off ? 0.0 : seconds; }
    // 0 gives off, any other number a single timer of that duration.
    static TimedShotState fromRawValue(double seconds);
    // "<seconds>s" for the timers ("3.0s"), "Off" for off.
    std::string title() const;

    friend bool operator==(const TimedShotState &, const TimedShotState &) = default;
};

}  // namespace app
