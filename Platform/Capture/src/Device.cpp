/*
 * Keeps a capture device's state and passes changes by way of the driver and out to the observers.
 * A setter checks its arguments against the spec, then hands mutate a function that edits a copy
 * of the state. mutate requires the configuration lock, lets the driver refuse, commits, and then
 * notifies the observers and the driver. The driver's own news enters through updateFromDriver,
 * which needs neither lock nor consent. Getters copy the whole state under the mutex, so two
 * getters in a row may see different moments. Discovery and authorisation ask the backend.
 */
#include <Platform/Capture/Backend.h>
#include <Platform/Capture/Device.h>
#include <Platform/Capture/internal/DeviceDriver.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

#include <fmt/format.h>

#include "ColorScience.h"

namespace platform::capture {

namespace {

std::unexpected<CaptureError> fail(CaptureError::Code code, std::string text)
{
    return std::unexpected(CaptureError(code, std::move(text)));
}

bool finite(double v)
{
    return std::isfinite(v);
}

bool contains(const auto &list, const auto &value)
{
    return std::find(list.begin(), list.end(), value) != list.end();
}

// An invalid bound is skipped, so a limit that is not set leaves that side open. Unlike std::clamp
// this needs no lo <= hi; lo is tested first.
Time clampTime(Time t, Time lo, Time hi)
{
    if (lo.isValid() && compare(t, lo) < 0)
        return lo;
    if (hi.isValid() && compare(t, hi) > 0)
        return hi;
    return t;
}

// Both ends of a range count as supported. The ranges are tested one by one, so a duration in a
// gap between them fails: with ranges of 1/30 to 1/2 s and of exactly 1/60 s, 1/45 s lies in
// neither.
bool durationSupported(const Format &format, Time duration)
{
    for (const auto &range : format.videoSupportedFrameRateRanges)
        if (compare(duration, range.minFrameDuration) >= 0 && compare(duration, range.maxFrameDuration) <= 0)
            return true;
    return false;
}

// The frame duration a device falls back to with a format: 1/30 s when the
// format can run at 30 fps, else its fastest rate.
Time defaultFrameDuration(const Format &format)
{
    if (durationSupported(format, Time::make(1, 30)))
        return Time::make(1, 30);
    // Takes the first listed range, so the order of a format's ranges matters here.
    if (!format.videoSupportedFrameRateRanges.empty())
        return format.videoSupportedFrameRateRanges.front().minFrameDuration;
    // A format without ranges still yields a valid time, though durationSupported would reject it.
    return Time::make(1, 30);
}

}  // namespace

// The default hooks let every change and every lock through. mutate calls willChange before the
// commit and with the state mutex held, so an override must judge by the two states it is given: a
// getter of the device would lock the same non-recursive mutex again.
std::expected<void, CaptureError> DeviceDriver::willChange(const Device &, const DeviceState &, const DeviceState &)
{
    return {};
}
// Called after the commit and after the observers, with no mutex of the device held, so an
// override may call back into the device.
void DeviceDriver::didChange(Device &, const DeviceState &, const DeviceState &) {}
// Asked before the mutex is taken, so an override may read the device. A refusal leaves the lock
// count as it was.
std::expected<void, CaptureError> DeviceDriver::willLock(const Device &)
{
    return {};
}
// Device passes a positive rate to start a ramp and a rate of 0 to end one.
void DeviceDriver::rampZoom(Device &, double, float) {}

bool Format::isVideoStabilizationModeSupported(VideoStabilizationMode mode) const
{
    // Switching stabilisation off is possible with every format, even one that lists no modes.
    return mode == VideoStabilizationMode::off || contains(supportedStabilizationModes, mode);
}

std::string Format::description() const
{
    std::string rates;
    // The separator depends on what is already collected, so ranges of 1 to 30 and 60 to 60 give
    // "1-30, 60-60".
    for (const auto &range : videoSupportedFrameRateRanges)
        rates += fmt::format("{}{:g}-{:g}", rates.empty() ? "" : ", ", range.minFrameRate, range.maxFrameRate);
    return fmt::format("<Format '{}' {}x{}, {{ {} fps}}, fov:{:.1f}{}{}, ISO:{:.1f}-{:.1f}, SS:{:.6f}-{:.6f}>",
                       media::fourCCText(pixelFormat), dimensions.width, dimensions.height, rates, videoFieldOfView,
                       isVideoBinned ? ", binned" : "", isVideoHDRSupported ? ", supports HDR" : "", minISO, maxISO,
                       minExposureDuration.seconds(), maxExposureDuration.seconds());
}

std::string_view keyPath(DeviceProperty property)
{
    // Indexed by the enumerator's value, so the order must match the declaration of
    // DeviceProperty. An entry left out at the end would give an empty path and no compile error,
    // because the array's size is fixed by the count.
    static constexpr std::string_view paths[kDevicePropertyCount] = {
        "device.focusMode",          "device.focusPointOfInterest",
        "device.adjustingFocus",     "device.lensPosition",
        "device.exposureMode",       "device.exposurePointOfInterest",
        "device.adjustingExposure",  "device.exposureTargetBias",
        "device.ISO",                "device.exposureDuration",
        "device.deviceWhiteBalanceGains", "device.isAdjustingWhiteBalance",
        "device.torchMode",          "device.videoZoomFactor",
        "device.activeFormat",
    };
    return paths[std::size_t(property)];
}

// notify compares these values before and after a change to find what to report. State that has no
// case here, such as whiteBalanceMode or rampingVideoZoom, therefore changes without an observer
// being called.
PropertyValue DeviceState::value(DeviceProperty property) const
{
    switch (property) {
    case DeviceProperty::focusMode: return focusMode;
    case DeviceProperty::focusPointOfInterest: return focusPointOfInterest;
    case DeviceProperty::adjustingFocus: return adjustingFocus;
    case DeviceProperty::lensPosition: return lensPosition;
    case DeviceProperty::exposureMode: return exposureMode;
    case DeviceProperty::exposurePointOfInterest: return exposurePointOfInterest;
    case DeviceProperty::adjustingExposure: return adjustingExposure;
    case DeviceProperty::exposureTargetBias: return exposureTargetBias;
    case DeviceProperty::iso: return iso;
    case DeviceProperty::exposureDuration: return exposureDuration;
    case DeviceProperty::deviceWhiteBalanceGains: return whiteBalanceGains;
    case DeviceProperty::adjustingWhiteBalance: return adjustingWhiteBalance;
    case DeviceProperty::torchMode: return torchMode;
    case DeviceProperty::videoZoomFactor: return videoZoomFactor;
    case DeviceProperty::activeFormat: return activeFormat;
    }
    // Reached just for a number that is no enumerator. Without a default case, compilers can warn
    // when a new property is not handled above.
    return false;
}

// State and observers have a mutex each, and no method here locks one while holding the other, so
// there is no lock order to keep.
struct Device::Impl {
    mutable std::mutex mutex;
    DeviceState state;  // guarded by mutex
    // A count and not an owner: nested locks need as many unlocks, and a change from any thread
    // passes while the count is above zero.
    int lockCount = 0;  // guarded by mutex

    std::mutex observersMutex;
    struct Entry {
        DeviceProperty property;
        // Shared so that notify can copy the pointer and make the call after releasing the mutex,
        // even if the entry is erased meanwhile.
        std::shared_ptr<Observer> observer;
    };
    std::map<ObservationId, Entry> observers;  // guarded by observersMutex
    // It only grows, so the id of a removed observer is not handed to a later one.
    ObservationId nextId = 1;                  // guarded by observersMutex
};

std::shared_ptr<Device> Device::make(DeviceSpec descriptor, DeviceState initial, std::shared_ptr<DeviceDriver> driver)
{
    return std::shared_ptr<Device>(new Device(std::move(descriptor), std::move(initial), std::move(driver)));
}

Device::Device(DeviceSpec descriptor, DeviceState initial, std::shared_ptr<DeviceDriver> driver)
    : spec_(std::move(descriptor)), driver_(std::move(driver)), d(std::make_unique<Impl>())
{
    // Reads spec_ and not descriptor, which has already been moved from. The first format listed
    // is the default.
    if (!initial.activeFormat && !spec_.formats.empty())
        initial.activeFormat = spec_.formats.front();
    if (initial.activeFormat) {
        if (!initial.activeVideoMinFrameDuration.isValid())
            initial.activeVideoMinFrameDuration = defaultFrameDuration(*initial.activeFormat);
        // Must follow the line for the minimum, whose value it takes: equal durations mean a fixed
        // rate, such as 1/30 s for both.
        if (!initial.activeVideoMaxFrameDuration.isValid())
            initial.activeVideoMaxFrameDuration = initial.activeVideoMinFrameDuration;
    }
    d->state = std::move(initial);
}

Device::~Device() = default;

std::string Device::description() const
{
    return fmt::format("<Device '{}' {} {}>", spec_.localizedName, text(spec_.deviceType), text(spec_.position));
}

// Returns a copy, so the caller reads it without a lock. Code that needs several values of the
// same moment should take one copy and not call several getters.
DeviceState Device::state() const
{
    std::lock_guard lock(d->mutex);
    return d->state;
}

std::expected<void, CaptureError> Device::lockForConfiguration()
{
    // The driver is asked before the mutex is locked, so that willLock can use the device's
    // getters.
    if (auto refused = driver_->willLock(*this); !refused)
        return refused;
    std::lock_guard lock(d->mutex);
    ++d->lockCount;
    return {};
}

void Device::unlockForConfiguration()
{
    std::lock_guard lock(d->mutex);
    // A surplus unlock is ignored. A count below zero would make the next lock ineffective.
    if (d->lockCount > 0)
        --d->lockCount;
}

bool Device::isLockedForConfiguration() const
{
    std::lock_guard lock(d->mutex);
    return d->lockCount > 0;
}

// The path of every setter. `change` edits a copy, so an error from it or from the driver leaves
// the state untouched, and observers never see a change that was refused.
Device::Result Device::mutate(const std::function<Result(DeviceState &)> &change)
{
    DeviceState before, after;
    {
        std::lock_guard lock(d->mutex);
        if (d->lockCount == 0)
            return fail(CaptureError::Code::notLockedForConfiguration,
                        "The device must be locked for configuration before it is changed");
        before = d->state;
        after = d->state;
        if (auto result = change(after); !result)
            return result;
        // The mutex stays locked from the copy to the commit, so no other change can fall between
        // them and be overwritten by `after`.
        if (auto refused = driver_->willChange(*this, before, after); !refused)
            return refused;
        d->state = after;
    }
    // The mutex has to be released by now: observers and didChange may call getters or setters,
    // which lock it. Both get the two copies, since the live state may already have moved on.
    notify(before, after);
    driver_->didChange(*this, before, after);
    return {};
}

// The driver's way to report what the hardware or a ramp did. It edits the live state without the
// lock count, willChange or didChange, so a report does not come back to the driver as a request.
// `change` runs under the mutex and must not call the device's getters.
void Device::updateFromDriver(const std::function<void(DeviceState &)> &change)
{
    DeviceState before, after;
    {
        std::lock_guard lock(d->mutex);
        before = d->state;
        change(d->state);
        after = d->state;
    }
    notify(before, after);
}

void Device::notify(const DeviceState &before, const DeviceState &after)
{
    // The calls are collected under the mutex and made after it, so an observer may add or remove
    // observers without a deadlock.
    std::vector<std::pair<DeviceProperty, std::shared_ptr<Observer>>> calls;
    {
        std::lock_guard lock(d->observersMutex);
        for (int p = 0; p < kDevicePropertyCount; ++p) {
            const auto property = DeviceProperty(p);
            // Unchanged properties are skipped, so setting a value the device already has calls
            // nobody. One change can report several properties: setFocusModeLocked may report the
            // mode, the lens position and the end of adjusting.
            if (before.value(property) == after.value(property))
                continue;
            for (const auto &[id, entry] : d->observers)
                if (entry.property == property)
                    calls.emplace_back(property, entry.observer);
        }
    }
    // Observers run on the thread that made the change and get the value of that change, which may
    // differ from what a getter returns by then.
    for (const auto &[property, observer] : calls)
        (*observer)(property, after.value(property));
}

ObservationId Device::addObserver(DeviceProperty property, Observer observer, bool initial)
{
    auto shared = std::make_shared<Observer>(std::move(observer));
    ObservationId id = 0;
    {
        std::lock_guard lock(d->observersMutex);
        id = d->nextId++;
        d->observers.emplace(id, Impl::Entry{property, shared});
    }
    // Registering comes before this read, so a change in between is not missed; it may be reported
    // twice instead. The call is made with no mutex held.
    if (initial)
        (*shared)(property, state().value(property));
    return id;
}

// An unknown id is ignored. A notification already collected by notify can still arrive after this
// returns, because it holds its own reference to the observer.
void Device::removeObserver(ObservationId id)
{
    std::lock_guard lock(d->observersMutex);
    d->observers.erase(id);
}

// Format and frame rate.

FormatPtr Device::activeFormat() const
{
    return state().activeFormat;
}

Device::Result Device::setActiveFormat(const FormatPtr &format)
{
    if (!format || !contains(spec_.formats, format))
        return fail(CaptureError::Code::invalidArgument, "The format is not one of the device's formats");
    return mutate([&](DeviceState &s) -> Result {
        s.activeFormat = format;
        const Time duration = defaultFrameDuration(*format);
        // Durations that the new format can run are kept. Others fall back: 1/60 s carried into a
        // format with a range of 1/30 to 1 s becomes 1/30 s.
        if (!durationSupported(*format, s.activeVideoMinFrameDuration))
            s.activeVideoMinFrameDuration = duration;
        if (!durationSupported(*format, s.activeVideoMaxFrameDuration))
            s.activeVideoMaxFrameDuration = duration;
        // The colour space is kept if the format lists it, and also if the format lists none.
        if (!format->supportedColorSpaces.empty() && !contains(format->supportedColorSpaces, s.activeColorSpace))
            s.activeColorSpace = format->supportedColorSpaces.front();
        // A zoom of 8 becomes 4 in a format that ends at 4. The inner max keeps the upper bound at
        // 1 or more, since std::clamp requires ordered bounds. Zoom, ISO and exposure time move in
        // the same change as the format, so no reader sees a value of the old format with the new
        // one.
        s.videoZoomFactor = std::clamp(s.videoZoomFactor, 1.0, std::max(1.0, format->videoMaxZoomFactor));
        s.iso = std::clamp(s.iso, format->minISO, format->maxISO);
        s.exposureDuration = clampTime(s.exposureDuration, format->minExposureDuration, format->maxExposureDuration);
        return {};
    });
}

Time Device::activeVideoMinFrameDuration() const
{
    return state().activeVideoMinFrameDuration;
}

Time Device::activeVideoMaxFrameDuration() const
{
    return state().activeVideoMaxFrameDuration;
}

namespace {
// The pointer to member selects the minimum or the maximum, so that both setters share the same
// checks. Runs inside mutate, so the format it checks against is the one in force at the commit.
Device::Result setFrameDuration(DeviceState &s, Time duration, Time DeviceState::*field)
{
    if (!s.activeFormat)
        return fail(CaptureError::Code::notSupported, "The device has no active format");
    if (!duration.isValid()) {  // an invalid time restores the format's default
        s.*field = defaultFrameDuration(*s.activeFormat);
        return {};
    }
    if (!durationSupported(*s.activeFormat, duration))
        return fail(CaptureError::Code::invalidArgument,
                    fmt::format("Frame duration {} is not supported by the active format", media::text(duration)));
    s.*field = duration;
    return {};
}
}  // namespace

Device::Result Device::setActiveVideoMinFrameDuration(Time duration)
{
    return mutate([&](DeviceState &s) { return setFrameDuration(s, duration, &DeviceState::activeVideoMinFrameDuration); });
}

Device::Result Device::setActiveVideoMaxFrameDuration(Time duration)
{
    return mutate([&](DeviceState &s) { return setFrameDuration(s, duration, &DeviceState::activeVideoMaxFrameDuration); });
}

ColorSpace Device::activeColorSpace() const
{
    return state().activeColorSpace;
}

Device::Result Device::setActiveColorSpace(ColorSpace colorSpace)
{
    return mutate([&](DeviceState &s) -> Result {
        // Tested inside the change and not before it, so the format cannot be replaced between the
        // test and the assignment.
        if (!s.activeFormat || !contains(s.activeFormat->supportedColorSpaces, colorSpace))
            return fail(CaptureError::Code::invalidArgument, "The active format does not support the colour space");
        s.activeColorSpace = colorSpace;
        return {};
    });
}

bool Device::isSmoothAutoFocusEnabled() const
{
    return state().smoothAutoFocusEnabled;
}

Device::Result Device::setSmoothAutoFocusEnabled(bool enabled)
{
    // Switching off is accepted by every device; switching on needs support.
    if (enabled && !spec_.smoothAutoFocusSupported)
        return fail(CaptureError::Code::notSupported, "Smooth autofocus is not supported");
    return mutate([&](DeviceState &s) -> Result {
        s.smoothAutoFocusEnabled = enabled;
        return {};
    });
}

// Focus.

bool Device::isFocusModeSupported(FocusMode mode) const
{
    return contains(spec_.focusModes, mode);
}

FocusMode Device::focusMode() const
{
    return state().focusMode;
}

Device::Result Device::setFocusMode(FocusMode mode)
{
    // Checked before mutate, so an unsupported mode is reported as such even when the device is
    // not locked.
    if (!isFocusModeSupported(mode))
        return fail(CaptureError::Code::notSupported, fmt::format("Focus mode {} is not supported", text(mode)));
    return mutate([&](DeviceState &s) -> Result {
        s.focusMode = mode;
        return {};
    });
}

Point Device::focusPointOfInterest() const
{
    return state().focusPointOfInterest;
}

namespace {
std::expected<Point, CaptureError> normalisedPoint(Point point)
{
    // Clamping would not catch this: every comparison with NaN is false, so std::clamp returns it
    // unchanged. Finite points are moved to the nearest edge, (1.2, -0.1) to (1, 0).
    if (!finite(point.x) || !finite(point.y))
        return fail(CaptureError::Code::invalidArgument, "The point is not finite");
    return Point{std::clamp(point.x, 0.0, 1.0), std::clamp(point.y, 0.0, 1.0)};
}
}  // namespace

Device::Result Device::setFocusPointOfInterest(Point point)
{
    if (!spec_.focusPointOfInterestSupported)
        return fail(CaptureError::Code::notSupported, "A focus point of interest is not supported");
    auto p = normalisedPoint(point);
    if (!p)
        return std::unexpected(p.error());
    return mutate([&](DeviceState &s) -> Result {
        s.focusPointOfInterest = *p;
        return {};
    });
}

bool Device::isAdjustingFocus() const
{
    return state().adjustingFocus;
}

float Device::lensPosition() const
{
    return state().lensPosition;
}

Device::Result Device::setFocusModeLocked(float lensPosition)
{
    if (!spec_.lockingFocusWithCustomLensPositionSupported)
        return fail(CaptureError::Code::notSupported, "Locking focus at a lens position is not supported");
    if (!finite(lensPosition))
        return fail(CaptureError::Code::invalidArgument, "The lens position is not finite");
    return mutate([&](DeviceState &s) -> Result {
        // Mode, position and adjusting flag change together, so that a locked lens is never shown
        // as still adjusting. A position of 1.4 is stored as 1.
        s.focusMode = FocusMode::locked;
        s.lensPosition = std::clamp(lensPosition, 0.0f, 1.0f);
        s.adjustingFocus = false;
        return {};
    });
}

// Exposure.

bool Device::isExposureModeSupported(ExposureMode mode) const
{
    return contains(spec_.exposureModes, mode);
}

ExposureMode Device::exposureMode() const
{
    return state().exposureMode;
}

Device::Result Device::setExposureMode(ExposureMode mode)
{
    if (!isExposureModeSupported(mode))
        return fail(CaptureError::Code::notSupported, fmt::format("Exposure mode {} is not supported", text(mode)));
    return mutate([&](DeviceState &s) -> Result {
        s.exposureMode = mode;
        return {};
    });
}

Point Device::exposurePointOfInterest() const
{
    return state().exposurePointOfInterest;
}

Device::Result Device::setExposurePointOfInterest(Point point)
{
    if (!spec_.exposurePointOfInterestSupported)
        return fail(CaptureError::Code::notSupported, "An exposure point of interest is not supported");
    auto p = normalisedPoint(point);
    if (!p)
        return std::unexpected(p.error());
    return mutate([&](DeviceState &s) -> Result {
        s.exposurePointOfInterest = *p;
        return {};
    });
}

bool Device::isAdjustingExposure() const
{
    return state().adjustingExposure;
}

Time Device::exposureDuration() const
{
    return state().exposureDuration;
}

float Device::iso() const
{
    return state().iso;
}

float Device::exposureTargetBias() const
{
    return state().exposureTargetBias;
}

Device::Result Device::setExposureTargetBias(float bias)
{
    if (!finite(bias))
        return fail(CaptureError::Code::invalidArgument, "The exposure bias is not finite");
    return mutate([&](DeviceState &s) -> Result {
        // The limits belong to the device and not to the format, so setActiveFormat has no need to
        // adjust the bias.
        s.exposureTargetBias = std::clamp(bias, spec_.minExposureTargetBias, spec_.maxExposureTargetBias);
        return {};
    });
}

Device::Result Device::setExposureModeCustom(Time duration, float iso)
{
    if (!isExposureModeSupported(ExposureMode::custom))
        return fail(CaptureError::Code::notSupported, "Custom exposure is not supported");
    // A duration flagged valid with a timescale of zero or less is an error, whereas one not
    // flagged valid passes and means "keep the current time".
    if (!finite(iso) || (duration.valid && duration.timescale <= 0))
        return fail(CaptureError::Code::invalidArgument, "The ISO or the duration is not finite");
    return mutate([&](DeviceState &s) -> Result {
        s.exposureMode = ExposureMode::custom;
        s.adjustingExposure = false;
        if (duration.isValid())
            s.exposureDuration = duration;
        // The sentinel must be compared before the clamping below, which could turn it into an
        // ordinary ISO.
        if (iso != kISOCurrent)
            s.iso = iso;
        // Applies to the values kept as well as to the new ones. Without an active format there
        // are no limits, and the values are stored as given.
        if (s.activeFormat) {
            s.exposureDuration = clampTime(s.exposureDuration, s.activeFormat->minExposureDuration,
                                           s.activeFormat->maxExposureDuration);
            s.iso = std::clamp(s.iso, s.activeFormat->minISO, s.activeFormat->maxISO);
        }
        return {};
    });
}

// White balance.

bool Device::isWhiteBalanceModeSupported(WhiteBalanceMode mode) const
{
    return contains(spec_.whiteBalanceModes, mode);
}

WhiteBalanceMode Device::whiteBalanceMode() const
{
    return state().whiteBalanceMode;
}

Device::Result Device::setWhiteBalanceMode(WhiteBalanceMode mode)
{
    if (!isWhiteBalanceModeSupported(mode))
        return fail(CaptureError::Code::notSupported,
                    fmt::format("White balance mode {} is not supported", text(mode)));
    return mutate([&](DeviceState &s) -> Result {
        s.whiteBalanceMode = mode;
        return {};
    });
}

WhiteBalanceGains Device::deviceWhiteBalanceGains() const
{
    return state().whiteBalanceGains;
}

bool Device::isAdjustingWhiteBalance() const
{
    return state().adjustingWhiteBalance;
}

Device::Result Device::setWhiteBalanceModeLocked(WhiteBalanceGains gains)
{
    if (!spec_.lockingWhiteBalanceWithCustomDeviceGainsSupported)
        return fail(CaptureError::Code::notSupported, "Locking white balance with custom gains is not supported");
    if (!finite(gains.redGain) || !finite(gains.greenGain) || !finite(gains.blueGain))
        return fail(CaptureError::Code::invalidArgument, "A white-balance gain is not finite");
    const float maxGain = spec_.maxWhiteBalanceGain;
    return mutate([&](DeviceState &s) -> Result {
        s.whiteBalanceMode = WhiteBalanceMode::locked;
        s.adjustingWhiteBalance = false;
        // Each channel is clamped alone, which can change the ratios: with a limit of 4, gains of
        // 0.8, 1.5 and 5 become 1, 1.5 and 4.
        s.whiteBalanceGains = {std::clamp(gains.redGain, 1.0f, maxGain), std::clamp(gains.greenGain, 1.0f, maxGain),
                               std::clamp(gains.blueGain, 1.0f, maxGain)};
        return {};
    });
}

WhiteBalanceTemperatureAndTintValues Device::temperatureAndTintValues(WhiteBalanceGains gains) const
{
    return detail::temperatureAndTintFor(gains);
}

WhiteBalanceGains Device::deviceWhiteBalanceGains(WhiteBalanceTemperatureAndTintValues values) const
{
    // A pure conversion that neither reads nor changes the device. The result is not limited to
    // maxWhiteBalanceGain; setWhiteBalanceModeLocked does that when the gains are applied.
    return detail::gainsFor(values);
}

// Torch.

bool Device::isTorchModeSupported(TorchMode mode) const
{
    // Without a torch every mode is refused, whatever torchModes lists.
    return spec_.hasTorch && contains(spec_.torchModes, mode);
}

TorchMode Device::torchMode() const
{
    return state().torchMode;
}

Device::Result Device::setTorchMode(TorchMode mode)
{
    if (!isTorchModeSupported(mode))
        return fail(CaptureError::Code::notSupported, fmt::format("Torch mode {} is not supported", text(mode)));
    return mutate([&](DeviceState &s) -> Result {
        s.torchMode = mode;
        return {};
    });
}

// Zoom.

double Device::videoZoomFactor() const
{
    return state().videoZoomFactor;
}

namespace {
// Takes the state being edited, not the device, because it runs inside mutate with the mutex held.
// Without an active format the sole factor left is 1.
double clampZoom(const DeviceState &s, double factor)
{
    const double maxZoom = s.activeFormat ? std::max(1.0, s.activeFormat->videoMaxZoomFactor) : 1.0;
    return std::clamp(factor, 1.0, maxZoom);
}
}  // namespace

Device::Result Device::setVideoZoomFactor(double factor)
{
    if (!finite(factor))
        return fail(CaptureError::Code::invalidArgument, "The zoom factor is not finite");
    bool wasRamping = false;
    auto result = mutate([&](DeviceState &s) -> Result {
        // Must be read before the flag is cleared two lines below; it decides whether the driver
        // has a ramp to stop.
        wasRamping = s.rampingVideoZoom;
        s.videoZoomFactor = clampZoom(s, factor);
        s.rampingVideoZoom = false;
        return {};
    });
    // Outside mutate, so the driver is called without the mutex.
    if (result && wasRamping)
        driver_->rampZoom(*this, factor, 0);
    return result;
}

bool Device::isRampingVideoZoom() const
{
    return state().rampingVideoZoom;
}

Device::Result Device::rampToVideoZoomFactor(double factor, float rate)
{
    if (!finite(factor) || !finite(rate) || rate <= 0)
        return fail(CaptureError::Code::invalidArgument, "The zoom factor or the rate is not a finite positive number");
    double target = 1;
    auto result = mutate([&](DeviceState &s) -> Result {
        target = clampZoom(s, factor);
        // The factor itself is left alone here; just the target goes to the driver. A ramp to the
        // factor already set is not marked as ramping.
        s.rampingVideoZoom = target != s.videoZoomFactor;
        return {};
    });
    if (result)
        driver_->rampZoom(*this, target, rate);
    return result;
}

Device::Result Device::cancelVideoZoomRamp()
{
    auto result = mutate([&](DeviceState &s) -> Result {
        s.rampingVideoZoom = false;
        return {};
    });
    // The zoom stays where the ramp had brought it: the driver gets the current factor with a rate
    // of 0.
    if (result)
        driver_->rampZoom(*this, videoZoomFactor(), 0);
    return result;
}

// Discovery and authorisation.

DiscoverySession::DiscoverySession(std::vector<DeviceType> deviceTypes, MediaType mediaType, DevicePosition position)
{
    const auto all = backend()->devices();
    // The outer loop runs over the types, so the result follows the caller's order of types, then
    // the backend's order. The contains test keeps a device from being listed twice when a type is
    // repeated.
    for (DeviceType type : deviceTypes)
        for (const auto &device : all)
            if (device->deviceType() == type && device->hasMediaType(mediaType) &&
                (position == DevicePosition::unspecified || device->position() == position) &&
                !contains(devices_, device))
                devices_.push_back(device);
}

std::shared_ptr<Device> defaultDevice(MediaType mediaType)
{
    // Every media type other than video leads to the microphone. A camera must also be on the
    // back; if there is none the result is null, even when a front camera exists.
    const auto type =
        mediaType == MediaType::video ? DeviceType::builtInWideAngleCamera : DeviceType::builtInMicrophone;
    DiscoverySession discovery({type}, mediaType,
                               mediaType == MediaType::video ? DevicePosition::back : DevicePosition::unspecified);
    return discovery.devices().empty() ? nullptr : discovery.devices().front();
}

AuthorizationStatus Authorization::status(MediaType mediaType)
{
    return backend()->authorizationStatus(mediaType);
}

void Authorization::requestAccess(MediaType mediaType, std::function<void(bool)> completion)
{
    backend()->requestAccess(mediaType, std::move(completion));
}

}  // namespace platform::capture
