#pragma once
// What the hardware camera-control button offers per capture mode: the control
// types each mode lists, the controls the slow-shutter and time-lapse modes make
// themselves (their titles, symbols and values), the limiter that thins out a
// control's bursts of events, and the model of the settings list that edits a
// mode's controls.
//
// Thread rules: the functions are plain; a limiter is used on its queue only; the
// settings model on the main thread.

#include <App/CaptureControlValues/CaptureControlValues.h>
#include <App/CaptureModeValues/CaptureModeValues.h>
#include <App/Settings/AppSettingsProvider.h>
#include <App/CaptureModeValues/SlowShutterOptions.h>

#include <Platform/Dispatch/Dispatch.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace app {

// photo and video: shutter speed, ISO, exposure, white balance, focus, zoom; slow
// shutter: its duration first; time-lapse: interval and frame count first.
std::vector<CaptureControlType> supportedCaptureControlTypes(CaptureModeType mode);
// The settings list's identifier ("shutterSpeed", …) and system symbol name.
const char *identifier(CaptureControlType type);
const char *symbolName(CaptureControlType type);
// The settings list's row title ("Shutter Speed", "ISO", "EV", "White Balance", …).
const char *title(CaptureControlType type);

// A slider over a list of values.
struct CaptureSliderDescription {
    std::string title;
    std::string symbolName;
    std::vector<float> values;
    float value = 0;  // the mode's current value
};
// A picker over titled indexes.
struct CaptureIndexPickerDescription {
    std::string title;
    std::string symbolName;
    std::vector<std::string> indexTitles;
    int selectedIndex = 0;
};

// The time-lapse slider values: 0, 30, 60 … 3000 frames.
std::vector<float> frameCountControlValues();
// "Interval" over the duration ticks, "Frames" over the frame counts.
CaptureSliderDescription timelapseIntervalControl(double currentInterval);
CaptureSliderDescription timelapseFrameCountControl(std::int64_t currentFrames);
// "Exposure Duration": 0.5s, 1.0s, 2.0s, 4.0s, 8.0s, 15.0s, 30.0s, BULB; a stored
// length that is not offered selects index 0.
CaptureIndexPickerDescription slowShutterDurationControl(SlowShutterExposureLength current);
// The exposure length of a picker index (none outside the list).
std::optional<SlowShutterExposureLength> slowShutterDurationAt(int index);

// Events closer together than `minDelta`: the first runs at once (on the caller's
// thread), a later one runs `deferTime` after it came unless another came since.
// Times are the dispatch clock's.
template<typename Value>
class CaptureControlEventLimiter : public std::enable_shared_from_this<CaptureControlEventLimiter<Value>> {
public:
    static std::shared_ptr<CaptureControlEventLimiter> make(std::shared_ptr<platform::dispatch::Queue> queue,
                                                            std::function<void(Value)> action, double minDelta,
                                                            double deferTime)
    {
        return std::shared_ptr<CaptureControlEventLimiter>(
            new CaptureControlEventLimiter(std::move(queue), std::move(action), minDelta, deferTime));
    }

    void fire(Value value)
    {
        using namespace std::chrono;
        const auto now = platform::dispatch::clock()->now();
        const bool first = !last_;
        const bool spaced = first || duration<double>(now - *last_).count() > minDelta_;
        last_ = now;
        if (spaced) {
            action_(value);
            return;
        }
        const auto delay = duration_cast<platform::dispatch::Duration>(duration<double>(deferTime_));
        queue_->asyncAfter(delay, [weak = this->weak_from_this(), now, value] {
            if (auto self = weak.lock())
                if (self->last_ == now)
                    self->action_(value);
        });
    }

private:
    CaptureControlEventLimiter(std::shared_ptr<platform::dispatch::Queue> queue, std::function<void(Value)> action,
                               double minDelta, double deferTime)
        : queue_(std::move(queue)), action_(std::move(action)), minDelta_(minDelta), deferTime_(deferTime)
    {
    }
    std::shared_ptr<platform::dispatch::Queue> queue_;
    std::function<void(Value)> action_;
    double minDelta_, deferTime_;
    std::optional<platform::dispatch::Clock::TimePoint> last_;
};

// The settings list of one mode's hardware controls.
class CaptureControlSettingsViewModel {
public:
    CaptureControlSettingsViewModel(std::shared_ptr<AppSettingsProvider> settings, CaptureModeType mode,
                                    int maxControlCount);

    // "Active Controls (Photo)", "… (Video)", "… (Slow Shutter)", "… (Timelapse)".
    std::string title() const;
    std::string availableItemsTitle() const { return "Available Controls"; }
    const std::vector<CaptureControlType> &activeItems() const { return active_; }
    std::vector<CaptureControlType> &activeItems() { return active_; }
    const std::vector<CaptureControlType> &availableItems() const { return available_; }
    std::vector<CaptureControlType> &availableItems() { return available_; }
    int minActiveItems() const { return 1; }
    std::string minimumReachedText() const { return "Each mode must have at least 1 control."; }
    int maxControlCount() const { return maxControlCount_; }
    std::string maximumReachedText() const;

    CaptureModeType captureMode() const { return mode_; }
    // Reads the mode's list; the available items are the mode's offered types not active.
    void setCaptureMode(CaptureModeType mode);
    static std::vector<CaptureModeType> modesOffered();
    // Writes the active items to the current mode's settings.
    void save() const;

private:
    std::shared_ptr<AppSettingsProvider> settings_;
    CaptureModeType mode_;
    int maxControlCount_;
    std::vector<CaptureControlType> active_, available_;
};

}  // namespace app
