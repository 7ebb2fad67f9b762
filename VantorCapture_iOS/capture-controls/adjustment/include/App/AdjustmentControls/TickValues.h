#pragma once
// The values a manual control steps through: one ascending list of floats per
// control, built from the device's current limits and the video frame-rate family,
// and the search for the tick nearest to a value. The manual dial shows one tick per
// value; the presenter turns a tick index back into a value with the same list.
//
// Units: shutter speed in reciprocal seconds (120 is 1/120 s), ISO, exposure bias
// in EV, focus as a lens position 0…1, white balance in kelvin, distortion as a
// strength 0…1, interval in seconds, duration as a frame count.
//
// Every list is built anew on each request (they are small); only the standard ISO
// list is kept. Lists never hold a non-finite value: limits that are not finite, or
// whose minimum lies above their maximum, give an empty list.
//
// Threads: any; the factory keeps no state of its own.

#include <App/CaptureControlValues/AdjustmentControlType.h>
#include <App/Settings/VideoSettingValues.h>

#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace camera {
class Camera;
}

namespace app {

class KeyValueAppSettingsProvider;
using AppSettingsProvider = KeyValueAppSettingsProvider;

// The lowest and highest value a device accepts for one control.
struct TickLimits {
    float min = 0;
    float max = 0;
    bool operator==(const TickLimits &) const = default;
};

// What the device-dependent lists read from the camera: the active format's ISO
// range, its exposure range as reciprocal seconds (`min` the longest exposure's
// denominator, `max` the shortest's), and the exposure-bias range. Absent without a
// device.
struct DeviceTickLimits {
    std::optional<TickLimits> iso;
    std::optional<TickLimits> shutterDenominators;
    std::optional<TickLimits> exposureBias;

    static DeviceTickLimits of(const camera::Camera &camera);
    bool operator==(const DeviceTickLimits &) const = default;
};

// 20, 25, 30, 32, 40 … 12800, 16000: the 36 ISO values a dial offers inside a
// device's range.
std::span<const float> standardISOValues();

// start, start + step, start + 2·step … (each one fused multiply-add from `start` in
// single precision) while below `end`; `end` itself when a step lands on it exactly.
std::vector<float> steppedTickValues(float start, float end, float step);

// The device's minimum, the standard values strictly inside its range, and its
// maximum. Empty without limits, or when no standard value lies above the minimum
// or below the maximum. A range with no standard value strictly inside it is just
// its two ends (one when they are equal).
std::vector<float> isoTickValues(std::optional<TickLimits> limits);

// Denominators from the longest exposure to the shortest: steps of 1, 2, 4, 8 …
// (doubling after every fourth tick), taking the frame-rate values of the family
// (24, 30, 48, 60, 96, 120, 240, 480 for NTSC; 25, 30, 50, 60, 100, 120, 240, 480
// for PAL) where the steps reach them, ending with the shortest exposure's
// denominator. Empty without limits or when the shortest exposure is the longer.
std::vector<float> shutterSpeedTickValues(FPSMode mode, std::optional<TickLimits> denominators);

// 0.4, 0.5, 0.6, 0.7, 0.8, then 1 … 61 seconds (66 values).
std::vector<float> durationTickValues();

// The list of a control for the given device limits (none: no camera model):
// distortion 0…1 by 0.025 always; without limits every other control is the one
// tick 0; shutter speed and ISO as above; exposure the bias range by 0.2 (the one
// tick 0 when the device reports none); focus 0…1 by 0.025; temperature 1800…9800
// by 200; interval the duration list; duration 0…3000 frames by 30; slow shutter,
// none, bracketing and unknown the one tick 0.
std::vector<float> tickValues(const AdjustmentControlType &type, const std::optional<DeviceTickLimits> &limits,
                              FPSMode mode);

// The index of the tick nearest to `value` in an ascending list: none for an empty
// list or a value that is not a number; the first or last index for a value beyond
// that end; otherwise a binary search that keeps the nearest element it visits (an
// element exactly as near as the kept one does not replace it).
std::optional<int> nearestTickIndex(std::span<const float> ticks, float value);

// The presenter's one factory: the lists of the current camera, with the frame-rate
// family read from the video settings at each request.
class TickValueFactory {
public:
    explicit TickValueFactory(std::shared_ptr<AppSettingsProvider> settingsProvider);

    std::vector<float> tickValues(const AdjustmentControlType &type, const camera::Camera *camera) const;
    std::optional<int> tickIndex(const AdjustmentControlType &type, float value, const camera::Camera *camera) const;
    std::vector<float> shutterSpeedTickValues(const camera::Camera *camera) const;
    std::vector<float> isoTickValues(const camera::Camera *camera) const;
    static std::vector<float> durationTickValues() { return app::durationTickValues(); }

    const std::shared_ptr<AppSettingsProvider> &settingsProvider() const { return settingsProvider_; }

private:
    FPSMode fpsMode() const;
    std::shared_ptr<AppSettingsProvider> settingsProvider_;
};

// The smallest and largest of a list of slider values (both 0 for an empty list),
// and whether a value pushed from elsewhere may be shown: only inside the limits.
struct SliderLimits {
    float minValue = 0;
    float maxValue = 0;

    static SliderLimits of(std::span<const float> values);
    bool accepts(float value) const { return minValue <= value && value <= maxValue; }
    bool operator==(const SliderLimits &) const = default;
};

}  // namespace app
