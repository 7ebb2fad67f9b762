/*
 * Reads and changes the device's exposure, white balance, focus, torch, zoom, frame rate,
 * stabilisation, orientation and mirroring. Most changes go through update(), which moves to the
 * camera queue, locks the device, runs a short body, unlocks and reports. Values are checked for
 * being finite on the caller's thread and clamped to the limits of the device or format before
 * they are written. Custom exposure also keeps a duration in d, which setISO reuses so that
 * changing the ISO leaves the shutter speed alone. Frame rate, stabilisation and the connection
 * settings do not use update().
 */
#include <Camera/Camera.h>
#include <Camera/CameraQueues.h>
#include <Camera/Descriptions.h>

#include <algorithm>
#include <cmath>

#include <Platform/Device/Device.h>
#include <Platform/Dispatch/Dispatch.h>
#include <Platform/Log/Log.h>

#include "CameraImpl.h"

namespace camera {

using namespace platform::capture;
using platform::media::Time;

namespace {

// Values that are not finite never reach the device.
constexpr const char *kNotFinite = "Value is not a finite number";

// Clamping can't be relied on for NaN, since its comparisons are false, so such values are refused
// before they get that far.
bool finite(double value)
{
    return std::isfinite(value);
}

// Refuses a non-finite value at once on the caller's thread; true when refused.
bool refuseNonFinite(bool isFinite, const Completion &completion)
{
    if (isFinite)
        return false;
    // The completion runs before the setter returns, because nothing is queued for a refused
    // value.
    if (completion)
        completion(Error(CameraError::updateFailed(kNotFinite)));
    return true;
}

// Turns a device result into the error type that update() bodies return, so that device failures
// and this module's own refusals reach the completion alike.
std::expected<void, Error> fromDevice(Device::Result result)
{
    if (result)
        return {};
    return std::unexpected(Error(result.error()));
}

std::unexpected<Error> updateFailed(std::string message)
{
    return std::unexpected(Error(CameraError::updateFailed(std::move(message))));
}

float clampGain(float gain, float maxGain)
{
    // The upper limit is applied first and the floor of 1 last. With a maximum of 4, a gain of 5.2
    // becomes 4 and one of 0.6 becomes 1.
    const float capped = std::min(gain, maxGain);
    return capped <= 1.0f ? 1.0f : capped;
}

WhiteBalanceGains clampGains(WhiteBalanceGains gains, float maxGain)
{
    // Each channel is limited on its own, so the ratio between them can change: gains of 5, 1 and
    // 2 with a maximum of 4 become 4, 1 and 2.
    return {clampGain(gains.redGain, maxGain), clampGain(gains.greenGain, maxGain), clampGain(gains.blueGain, maxGain)};
}

float clampISO(float iso, const Format &format)
{
    // The range belongs to the format, not the device, so the same ISO can be clamped differently
    // after a format change. With limits of 50 and 2000, 20 becomes 50 and 3000 becomes 2000.
    if (iso > format.maxISO)
        return format.maxISO;
    if (iso < format.minISO)
        return format.minISO;
    return iso;
}

std::expected<void, Error> exposureModeStep(Device &device, ExposureMode mode)
{
    // Support is asked first so that the caller gets a message naming the refused mode.
    if (!device.isExposureModeSupported(mode))
        return updateFailed("AVCaptureDevice.isExposureModeSupported(" + description(mode) + ") = false");
    return fromDevice(device.setExposureMode(mode));
}

std::expected<void, Error> focusModeStep(Device &device, FocusMode mode)
{
    if (!device.isFocusModeSupported(mode))
        return updateFailed("AVCaptureDevice.isFocusModeSupported(" + description(mode) + ") = false");
    return fromDevice(device.setFocusMode(mode));
}

std::expected<void, Error> whiteBalanceModeStep(Device &device, WhiteBalanceMode mode)
{
    if (!device.isWhiteBalanceModeSupported(mode))
        return updateFailed("AVCaptureDevice.isWhiteBalanceModeSupported(" + std::string(text(mode)) + ") = false");
    return fromDevice(device.setWhiteBalanceMode(mode));
}

constexpr const char *kCustomUnsupported =
    "AVCaptureDevice.isExposureModeSupported(AVCaptureExposureMode.custom) is false";

// Inside applyControlChange() on this thread.
thread_local int tControlChanges = 0;

}  // namespace

// The device-update routine.

void Camera::applyControlChange(const std::function<void()> &change)
{
    // The destructor lowers the count even if change() throws. A count rather than a flag lets
    // calls nest: leaving an inner one goes from 2 to 1, which still counts as inside. Copying is
    // deleted because a copy would lower the count once too often.
    struct Scope {
        Scope() { ++tControlChanges; }
        ~Scope() { --tControlChanges; }
        Scope(const Scope &) = delete;
        Scope &operator=(const Scope &) = delete;
    } scope;
    change();
}

// The common path for device changes. The body runs with the device locked and must not unlock it;
// a body that returns an error still gets the device unlocked. The completion is called once on
// each path, on the thread that runs the block.
void Camera::update(std::function<std::expected<void, Error>(Device &)> body, Completion onComplete)
{
    std::weak_ptr<Camera> weak = weak_from_this();
    std::function<void()> block = [weak, body = std::move(body), onComplete = std::move(onComplete)] {
        auto self = weak.lock();
        // The device is looked up when the block runs, so a change queued before a switch of
        // cameras lands on the new device.
        auto device = self ? self->currentDevice() : nullptr;
        if (!device) {
            if (onComplete)
                onComplete(Error(CameraError::updateFailed("AVCaptureDevice is nil")));
            return;
        }
        // Without the configuration lock the body is not run at all, and the lock error goes to
        // the completion.
        if (auto locked = device->lockForConfiguration(); !locked) {
            if (onComplete)
                onComplete(Error(locked.error()));
            return;
        }
        auto result = body(*device);
        // Unlocked before the completion is called, so that a completion which starts another
        // change does not find the device still locked by this one.
        device->unlockForConfiguration();
        if (onComplete)
            onComplete(result ? std::nullopt : std::optional<Error>(result.error()));
    };
    // The counter is per thread, so only changes started on the thread inside applyControlChange()
    // take this route. On the camera queue itself the block goes through
    // dispatchOnSerialCameraQueue() and runs at once.
    if (tControlChanges > 0 && !queues::isOnCameraQueue())
        queues::camera()->asyncHereWhenIdle(std::move(block));
    else
        dispatchOnSerialCameraQueue(std::move(block));
}

// Exposure, ISO and shutter speed.

bool Camera::isAdjustingExposure() const
{
    auto device = currentDevice();
    return device && device->isAdjustingExposure();
}

std::optional<bool> Camera::customExposureModeSupported() const
{
    auto device = currentDevice();
    // Three answers are possible: nullopt means no device, false means a device without custom
    // exposure.
    return device ? std::optional(device->isExposureModeSupported(ExposureMode::custom)) : std::nullopt;
}

std::optional<ExposureMode> Camera::exposureMode() const
{
    auto device = currentDevice();
    return device ? std::optional(device->exposureMode()) : std::nullopt;
}

std::optional<Camera::Range<float>> Camera::exposureBiasLimits() const
{
    auto device = currentDevice();
    return device ? std::optional(Range<float>{device->minExposureTargetBias(), device->maxExposureTargetBias()})
                  : std::nullopt;
}

std::optional<Point> Camera::exposurePoint() const
{
    auto device = currentDevice();
    return device ? std::optional(device->exposurePointOfInterest()) : std::nullopt;
}

std::optional<float> Camera::exposureBias() const
{
    auto device = currentDevice();
    return device ? std::optional(device->exposureTargetBias()) : std::nullopt;
}

std::optional<float> Camera::iso() const
{
    auto device = currentDevice();
    return device ? std::optional(device->iso()) : std::nullopt;
}

std::optional<Camera::Range<float>> Camera::isoLimits() const
{
    auto device = currentDevice();
    // A device may have no active format, so both are tested before the limits are read.
    const auto format = device ? device->activeFormat() : nullptr;
    return format ? std::optional(Range<float>{format->minISO, format->maxISO}) : std::nullopt;
}

std::optional<Time> Camera::shutterSpeed() const
{
    auto device = currentDevice();
    // The prefix selects the free function, which can itself give nullopt for a duration it can't
    // express.
    return device ? camera::shutterSpeed(device->exposureDuration()) : std::nullopt;
}

std::optional<ShutterSpeedLimit> Camera::shutterSpeedLimits() const
{
    auto device = currentDevice();
    const auto format = device ? device->activeFormat() : nullptr;
    return format ? std::optional(ShutterSpeedLimit(format->minExposureDuration, format->maxExposureDuration))
                  : std::nullopt;
}

void Camera::setCameraCaptureLimits()
{
    std::weak_ptr<Camera> weak = weak_from_this();
    // Device, format and delegate are all read inside the main-queue block, so the delegate hears
    // the limits valid at that moment. If one of them is missing, nothing is sent.
    dispatchMain(true, [weak] {
        auto self = weak.lock();
        auto device = self ? self->currentDevice() : nullptr;
        const auto format = device ? device->activeFormat() : nullptr;
        auto delegate = self ? self->qcameraDeviceDelegate() : nullptr;
        if (!format || !delegate)
            return;
        delegate->isoLimitsChanged(format->minISO, format->maxISO);
        delegate->shutterSpeedLimitsChanged(ShutterSpeedLimit(format->minExposureDuration, format->maxExposureDuration));
    });
}

// The bias is combined with continuous auto exposure, so this call also ends a custom or locked
// exposure on the device.
void Camera::setExposure(float bias, Completion onComplete)
{
    if (refuseNonFinite(finite(bias), onComplete))
        return;
    update(
        [bias](Device &device) -> std::expected<void, Error> {
            if (!device.isExposureModeSupported(ExposureMode::continuousAutoExposure))
                return updateFailed("AVCaptureDevice.isExposureModeSupported(Continuous) = false");
            // The mode goes first, and if the device refuses it the bias is left untouched.
            if (auto r = device.setExposureMode(ExposureMode::continuousAutoExposure); !r)
                return fromDevice(r);
            // With limits of -8 and 8, a bias of 10 is written as 8 and one of -9 as -8.
            const float clamped =
                std::max(std::min(bias, device.maxExposureTargetBias()), device.minExposureTargetBias());
            return fromDevice(device.setExposureTargetBias(clamped));
        },
        std::move(onComplete));
}

void Camera::resetExposureBias()
{
    // Goes through the same path, so it also returns the device to continuous auto exposure. The
    // empty completion means that a failure is not reported.
    setExposure(0.0f, {});
}

void Camera::setExposure(Point point, ExposureMode mode, Completion onComplete)
{
    if (refuseNonFinite(finite(point.x) && finite(point.y), onComplete))
        return;
    update(
        [point, mode](Device &device) -> std::expected<void, Error> {
            if (!device.isExposurePointOfInterestSupported())
                return updateFailed("AVCaptureDevice.isExposurePointOfInterestSupported = false");
            // The point is set before the mode because on this platform a new point takes effect
            // only when the mode is set after it. If the mode turns out to be unsupported, the
            // point stays changed.
            if (auto r = device.setExposurePointOfInterest(point); !r)
                return fromDevice(r);
            return exposureModeStep(device, mode);
        },
        std::move(onComplete));
}

void Camera::setExposureMode(ExposureMode mode, Completion onComplete)
{
    update([mode](Device &device) { return exposureModeStep(device, mode); }, std::move(onComplete));
}

// Updates only the stored side of custom exposure; the device's mode is left to the caller. While
// it is enabled, photos are taken with speed priority in place of the configured quality.
void Camera::setCustomExposureMode(bool enabled)
{
    // The device is queried before entering d->with, since currentDevice() uses d->with too.
    auto device = currentDevice();
    const bool alreadyCustom = device && device->exposureMode() == ExposureMode::custom;
    const auto deviceDuration = device ? std::optional(device->exposureDuration()) : std::nullopt;
    d->with([&] {
        d->photoConfiguration.overridePhotoQualityPrioritization =
            enabled ? std::optional(QualityPrioritization::speed) : std::nullopt;
        // Switching off forgets the duration. Switching on from another mode takes over the
        // device's present duration, so the picture starts from what auto exposure had chosen. If
        // the device is already in custom mode, the stored duration is kept.
        if (!enabled)
            d->currentCustomExposureDuration.reset();
        else if (!alreadyCustom)
            d->currentCustomExposureDuration = deviceDuration;
    });
}

void Camera::setISO(float iso, Completion onComplete)
{
    if (refuseNonFinite(finite(iso), onComplete))
        return;
    // The body receives only the device, so the camera is passed in separately, and weakly,
    // because the block may wait in the queue.
    std::weak_ptr<Camera> weak = weak_from_this();
    update(
        [weak, iso](Device &device) -> std::expected<void, Error> {
            auto self = weak.lock();
            if (!self || !device.isExposureModeSupported(ExposureMode::custom))
                return updateFailed(kCustomUnsupported);
            const auto format = device.activeFormat();
            if (!format || !self->currentDevice())
                return updateFailed("Could not set ISO and SS: clampedISO() returned nil");
            // Must come before both following lines: it fills in the duration read next, and it
            // has to see the device's mode before that becomes custom. After auto exposure at
            // 1/120, a new ISO is therefore written together with 1/120.
            self->setCustomExposureMode(true);
            const Time duration = self->currentCustomExposureDuration().value_or(Time::invalid());
            return fromDevice(device.setExposureModeCustom(duration, clampISO(iso, *format)));
        },
        std::move(onComplete));
}

void Camera::setShutterSpeed(Time shutterSpeed, Completion onComplete)
{
    // No ISO is given, which setShutter() takes as keeping the device's present one.
    setShutter(std::nullopt, shutterSpeed, std::move(onComplete));
}

void Camera::setISOAndShutterSpeed(float iso, Time shutterSpeed, Completion onComplete)
{
    if (refuseNonFinite(finite(iso), onComplete))
        return;
    setShutter(iso, shutterSpeed, std::move(onComplete));
}

void Camera::setShutter(std::optional<float> iso, Time speed, Completion onComplete)
{
    std::weak_ptr<Camera> weak = weak_from_this();
    update(
        [weak, iso, speed](Device &device) -> std::expected<void, Error> {
            auto self = weak.lock();
            if (!self || !device.isExposureModeSupported(ExposureMode::custom))
                return updateFailed(kCustomUnsupported);
            const auto format = device.activeFormat();
            // The clamp uses the limits of the active format and gives nullopt for a speed it
            // can't read, which the next test turns into an error.
            const auto clamped = self->clampedShutterSpeed(speed);
            if (!format || !clamped || !self->currentDevice())
                return updateFailed("Could not set ISO and SS: clampedISO() or clampedSS() returned nil");
            // The device's own ISO is clamped as well, so the value written lies within the
            // format's range in either case.
            const float wantedISO = clampISO(iso.value_or(device.iso()), *format);
            // The order of these two matters: on entering custom mode, setCustomExposureMode()
            // stores the device's old duration, and the line after it replaces that with the
            // requested one. The other way round, the request would be lost and a later setISO()
            // would bring the old speed back.
            self->setCustomExposureMode(true);
            self->d->with([&] { self->d->currentCustomExposureDuration = *clamped; });
            return fromDevice(device.setExposureModeCustom(*clamped, wantedISO));
        },
        std::move(onComplete));
}

// Compares speeds by their denominators, so both the limits and the request are treated as 1/N.
std::optional<Time> Camera::clampedShutterSpeed(Time shutterSpeed) const
{
    const auto limit = shutterSpeedLimits();
    if (!limit)
        return std::nullopt;
    // Speeds cross as 1/N; any other duration is read as its nearest 1/N instead
    // of being mistaken for 1/timescale.
    if (shutterSpeed.value != 1) {
        // A duration of 10/600 becomes 1/60 here; going by its timescale alone it would pass for
        // 1/600.
        const auto asFraction = camera::shutterSpeed(shutterSpeed);
        if (!asFraction)
            return std::nullopt;
        shutterSpeed = *asFraction;
    } else if (!shutterSpeed.isValid()) {
        return std::nullopt;
    }
    const float denominator = float(shutterSpeed.timescale);
    // A larger denominator is a shorter time, so the comparisons look reversed. With limits of
    // 1/8000 and 1/4, a request for 1/10000 gives 1/8000, 1/2 gives 1/4, and 1/60 is returned as
    // it is.
    if (float(limit->min.timescale) < denominator)
        return limit->min;
    if (denominator < float(limit->max.timescale))
        return limit->max;
    return shutterSpeed;
}

// White balance, focus, flash and torch.

std::optional<WhiteBalanceMode> Camera::whiteBalanceMode() const
{
    auto device = currentDevice();
    return device ? std::optional(device->whiteBalanceMode()) : std::nullopt;
}

std::optional<bool> Camera::lockingWhiteBalanceSupported() const
{
    auto device = currentDevice();
    return device ? std::optional(device->isLockingWhiteBalanceWithCustomDeviceGainsSupported()) : std::nullopt;
}

WhiteBalanceTemperatureAndTintValues Camera::temperatureTintProperty() const
{
    auto device = currentDevice();
    // Without a device both values are 0, which temperature() passes on as 0.
    if (!device)
        return {0, 0};
    // The reported gains are brought into the range from 1 to the maximum before the conversion,
    // the same range that setTemperature() keeps when it writes.
    return device->temperatureAndTintValues(clampGains(device->deviceWhiteBalanceGains(), device->maxWhiteBalanceGain()));
}

float Camera::temperature() const
{
    return temperatureTintProperty().temperature;
}

std::optional<FocusMode> Camera::focusMode() const
{
    auto device = currentDevice();
    return device ? std::optional(device->focusMode()) : std::nullopt;
}

bool Camera::isAdjustingFocus() const
{
    auto device = currentDevice();
    return device && device->isAdjustingFocus();
}

std::optional<Point> Camera::focusPoint() const
{
    auto device = currentDevice();
    return device ? std::optional(device->focusPointOfInterest()) : std::nullopt;
}

std::optional<float> Camera::lensPosition() const
{
    auto device = currentDevice();
    return device ? std::optional(device->lensPosition()) : std::nullopt;
}

std::optional<bool> Camera::lockingFocusSupported() const
{
    auto device = currentDevice();
    return device ? std::optional(device->isLockingFocusWithCustomLensPositionSupported()) : std::nullopt;
}

bool Camera::deviceHasFlash() const
{
    auto device = currentDevice();
    return device && device->hasFlash();
}

bool Camera::deviceHasTorch() const
{
    // The torch is taken to be there whenever the flash is; setTorchMode() makes the same test.
    return deviceHasFlash();
}

TorchMode Camera::torchMode() const
{
    auto device = currentDevice();
    return device ? device->torchMode() : TorchMode::off;
}

FlashMode Camera::flashMode() const
{
    return d->with([&] { return d->photoConfiguration.flashMode; });
}

// A mode is stored only if the device has a flash and the photo output supports that mode;
// otherwise the old one stays, without notice. The device itself is not touched, since the flash
// mode is part of the photo configuration.
void Camera::setFlashMode(FlashMode mode)
{
    auto device = currentDevice();
    if (!device || !device->hasFlash())
        return;
    const auto supported = photoOutput_->supportedFlashModes();
    if (std::find(supported.begin(), supported.end(), mode) == supported.end())
        return;
    d->with([&] { d->photoConfiguration.flashMode = mode; });
}

void Camera::setWhiteBalanceMode(WhiteBalanceMode mode, Completion onComplete)
{
    update([mode](Device &device) { return whiteBalanceModeStep(device, mode); }, std::move(onComplete));
}

void Camera::setTemperature(float kelvin, Completion onComplete)
{
    if (refuseNonFinite(finite(kelvin), onComplete))
        return;
    std::weak_ptr<Camera> weak = weak_from_this();
    update(
        [weak, kelvin](Device &device) -> std::expected<void, Error> {
            auto self = weak.lock();
            if (!self || !device.isLockingWhiteBalanceWithCustomDeviceGainsSupported())
                return updateFailed("AVCaptureDevice.isLockingWhiteBalanceWithCustomDeviceGainsSupported is false");
            // The temperature is converted to gains for this particular device with a tint of 0,
            // so an earlier tint is not kept. An extreme temperature can ask for more than the
            // device allows, hence the clamp before the gains are locked: a blue gain of 4.6 with
            // a maximum of 4 is written as 4.
            const auto gains = device.deviceWhiteBalanceGains(WhiteBalanceTemperatureAndTintValues{kelvin, 0});
            if (!self->currentDevice())
                return {};
            return fromDevice(device.setWhiteBalanceModeLocked(clampGains(gains, device.maxWhiteBalanceGain())));
        },
        std::move(onComplete));
}

void Camera::resetTemperature(Completion completed)
{
    update(
        [](Device &device) -> std::expected<void, Error> {
            // Returning to automatic white balance releases the gains that setTemperature()
            // locked.
            auto result = whiteBalanceModeStep(device, WhiteBalanceMode::continuousAutoWhiteBalance);
            // The error is wrapped with a prefix, so the caller can tell that the failure came
            // from the reset.
            if (!result)
                return updateFailed("Error setting white balance mode: " + description(result.error()));
            return {};
        },
        std::move(completed));
}

void Camera::setFocusMode(FocusMode mode, Completion onComplete)
{
    update([mode](Device &device) { return focusModeStep(device, mode); }, std::move(onComplete));
}

void Camera::setFocus(Point point, FocusMode mode, Completion onComplete)
{
    if (refuseNonFinite(finite(point.x) && finite(point.y), onComplete))
        return;
    update(
        [point, mode](Device &device) -> std::expected<void, Error> {
            if (!device.isFocusPointOfInterestSupported())
                return updateFailed("AVCaptureDevice.isFocusPointOfInterestSupported = false");
            // As with exposure, the point comes first and setting the mode then starts focusing
            // there. An unsupported mode leaves the new point in place.
            if (auto r = device.setFocusPointOfInterest(point); !r)
                return fromDevice(r);
            return focusModeStep(device, mode);
        },
        std::move(onComplete));
}

void Camera::setFocus(float lensPosition, Completion onComplete)
{
    if (refuseNonFinite(finite(lensPosition), onComplete))
        return;
    update(
        [lensPosition](Device &device) -> std::expected<void, Error> {
            if (!device.isLockingFocusWithCustomLensPositionSupported())
                return updateFailed("AVCaptureDevice.isLockingFocusWithCustomLensPositionSupported is false");
            // Lens positions run from 0 to 1, so 1.4 is written as 1 and -0.2 as 0. The focus is
            // then locked at that position.
            const float capped = std::min(lensPosition, 1.0f);
            return fromDevice(device.setFocusModeLocked(capped <= 0 ? 0.0f : capped));
        },
        std::move(onComplete));
}

void Camera::setTorchMode(TorchMode mode, Completion onComplete)
{
    update(
        [mode](Device &device) -> std::expected<void, Error> {
            // A missing flash and an unsupported mode give the same message, which names the
            // requested mode.
            if (!device.hasFlash() || !device.isTorchModeSupported(mode))
                return updateFailed("Unsupported torch mode: " + std::string(text(mode)));
            return fromDevice(device.setTorchMode(mode));
        },
        std::move(onComplete));
}

// Frame rate and zoom.

std::optional<std::int32_t> Camera::frameRate() const
{
    auto device = currentDevice();
    // The timescale equals the rate for durations of the form 1/N, the form that setFrameRate()
    // writes: 1/30 reads as 30.
    return device ? std::optional(device->activeVideoMinFrameDuration().timescale) : std::nullopt;
}

// Works directly on the calling thread instead of through update(), because the caller needs the
// result as the return value. The delegate is called on that thread too.
bool Camera::setFrameRate(std::int32_t rate)
{
    auto device = currentDevice();
    const auto format = device ? device->activeFormat() : nullptr;
    // The test for zero and below protects the 1/rate duration that follows, should a format
    // report a minimum of 0.
    if (!format || rate < minFrameRate(*format) || rate > maxFrameRate(*format) || rate <= 0)
        return false;
    const Time duration = Time::make(1, rate);
    if (!device->lockForConfiguration())
        return false;
    // Setting the shortest and the longest frame duration to the same value fixes the rate: 30
    // gives 1/30 for both. The second write is tried only if the first succeeds.
    const bool set = device->setActiveVideoMinFrameDuration(duration) && device->setActiveVideoMaxFrameDuration(duration);
    // The unlock comes before the result is tested, so a failed write does not leave the device
    // locked.
    device->unlockForConfiguration();
    if (!set)
        return false;
    // Reached only after both durations were accepted, so the delegate does not hear of a rate
    // that failed.
    if (auto delegate = qcameraDeviceDelegate())
        delegate->frameRateChanged(rate);
    return true;
}

bool Camera::isVideoFrameRateSupported(std::int32_t rate, const Format &format)
{
    // Both ends count as supported: a format from 1 to 60 accepts 1 and 60.
    return rate >= minFrameRate(format) && rate <= maxFrameRate(format);
}

bool Camera::isVideoFrameRateSupported(std::int32_t rate, const Device &device)
{
    const auto format = device.activeFormat();
    return format && isVideoFrameRateSupported(rate, *format);
}

bool Camera::isVideoFrameRateSupportedWithCurrentDeviceFormat(std::int32_t rate) const
{
    auto device = currentDevice();
    return device && isVideoFrameRateSupported(rate, *device);
}

Camera::Range<std::int32_t> Camera::supportedVideoFrameRateRange(const Device &device)
{
    const auto format = device.activeFormat();
    // A device without an active format gives the range 0 to 0; the variant for the current device
    // gives nullopt only when there is no device.
    return format ? Range<std::int32_t>{minFrameRate(*format), maxFrameRate(*format)} : Range<std::int32_t>{0, 0};
}

std::optional<Camera::Range<std::int32_t>> Camera::supportedVideoFrameRateRangeWithCurrentDeviceFormat() const
{
    auto device = currentDevice();
    return device ? std::optional(supportedVideoFrameRateRange(*device)) : std::nullopt;
}

double Camera::maxAvailableZoom() const
{
    auto device = currentDevice();
    const auto format = device ? device->activeFormat() : nullptr;
    // Zoom is capped at 10 even where the format allows more: a maximum of 16 gives 10, one of 6
    // gives 6. Without a format the result is 1, which means no zoom.
    return format ? std::min(format->videoMaxZoomFactor, 10.0) : 1.0;
}

double Camera::zoomFactor() const
{
    auto device = currentDevice();
    return device ? device->videoZoomFactor() : 1.0;
}

// Returns the clamped target at once, while the device may be changed later on the camera queue; a
// failure there shows only in the completion. A non-finite factor returns the present zoom
// instead.
double Camera::setZoomFactor(double factor, Completion onComplete)
{
    if (refuseNonFinite(finite(factor), onComplete))
        return zoomFactor();
    // The floor of 1 is applied before the cap. With a maximum of 10, a factor of 0.5 becomes 1
    // and one of 25 becomes 10.
    const double clamped = std::min(std::max(factor, 1.0), maxAvailableZoom());
    update([clamped](Device &device) { return fromDevice(device.setVideoZoomFactor(clamped)); }, std::move(onComplete));
    return clamped;
}

double Camera::setZoomRamp(double factor, Completion onComplete)
{
    if (refuseNonFinite(finite(factor), onComplete))
        return zoomFactor();
    // Limited as in setZoomFactor(), but the device moves there gradually, so zoomFactor() can
    // differ from the returned target until the ramp ends.
    const double clamped = std::min(std::max(factor, 1.0), maxAvailableZoom());
    update([clamped](Device &device) { return fromDevice(device.rampToVideoZoomFactor(clamped, 0.5f)); },
           std::move(onComplete));
    return clamped;
}

void Camera::cancelZoomRamp(Completion onComplete)
{
    update([](Device &device) { return fromDevice(device.cancelVideoZoomRamp()); }, std::move(onComplete));
}

// Stabilisation, orientation and mirroring.

bool Camera::isVideoStabilizationModeSupported(VideoStabilizationMode mode, const VideoFormatDescription &description) const
{
    auto device = currentDevice();
    // Checks the device's format that matches the description, which need not be the active one,
    // so a mode can be tested before switching to that format.
    const auto format = device ? getFormat(*device, description) : nullptr;
    return format && format->isVideoStabilizationModeSupported(mode);
}

// Applies the stored request to the present device and connection. Only a missing device is
// returned as an error; an unsupported mode or a missing connection is logged and counts as
// success, so the rest of a set-up can go on.
std::expected<void, CameraSettingsError> Camera::updateVideoStabilization()
{
    const auto requested = requestedVideoStabilizationMode();
    // Until a mode has been requested, the connection keeps its own setting.
    if (!requested)
        return {};
    const auto &log = OSLogging::qcamera();
    log.notice("Attempting to set stabilization: {}", text(*requested));
    auto device = currentDevice();
    if (!device) {
        log.error("Could not set stabilization: no capture device");
        return std::unexpected(CameraSettingsError::captureDeviceIsNil());
    }
    const auto format = device->activeFormat();
    auto connection = videoDataOutput()->connection(MediaType::video);
    // The format and the connection must both support stabilisation. The connection is also
    // missing while the video output is not part of a session.
    if (!format || !format->isVideoStabilizationModeSupported(*requested) || !connection ||
        !connection->isVideoStabilizationSupported()) {
        log.error("Unsupported stabilization: {}", text(*requested));
        return {};
    }
    connection = videoDataOutput()->connection(MediaType::video);
    if (!connection) {
        log.error("Could not set stabilization: no video connection");
        return {};
    }
    // Skips the write when the wanted mode is already active.
    if (connection->activeVideoStabilizationMode() == *requested) {
        log.notice("Stabilization already set");
        return {};
    }
    // Where stabilisation is known not to work, the request is not applied, and a mode that is
    // still active is switched off.
    if (videoStabilizationWorks(*device)) {
        connection->setPreferredVideoStabilizationMode(*requested);
        log.notice("Set stabilization: {}", text(*requested));
    } else if (connection->activeVideoStabilizationMode() != VideoStabilizationMode::off) {
        connection->setPreferredVideoStabilizationMode(VideoStabilizationMode::off);
    }
    return {};
}

void Camera::setVideoStabilization(VideoStabilizationMode mode,
                                   std::function<void(std::optional<CameraSettingsError>)> completion)
{
    std::weak_ptr<Camera> weak = weak_from_this();
    dispatchOnSerialCameraQueue([weak, mode, completion = std::move(completion)] {
        auto self = weak.lock();
        if (!self)
            return;
        // The request is stored before it is tried and stays stored if it can't be met, so a later
        // updateVideoStabilization() applies it once a device or format allows.
        self->d->with([&] { self->d->requestedVideoStabilizationMode = mode; });
        auto result = self->updateVideoStabilization();
        if (completion)
            completion(result ? std::nullopt : std::optional(result.error()));
    });
}

bool Camera::isVideoStabilizationModeSupported(VideoStabilizationMode mode)
{
    // Asks about the active format and the present connection, unlike the overload that takes a
    // format description.
    auto device = currentDevice();
    const auto format = device ? device->activeFormat() : nullptr;
    if (!format || !format->isVideoStabilizationModeSupported(mode))
        return false;
    auto connection = videoDataOutput()->connection(MediaType::video);
    return connection && connection->isVideoStabilizationSupported();
}

VideoStabilizationMode Camera::videoStabilization()
{
    auto connection = videoDataOutput()->connection(MediaType::video);
    // Reports the mode in effect, which can differ from the requested one.
    return connection ? connection->activeVideoStabilizationMode() : VideoStabilizationMode::off;
}

// False only for one combination: this phone model, its dual camera and a current resolution of
// 2160p. If any of the three does not hold, or there is no current device to ask, stabilisation
// counts as working.
bool Camera::videoStabilizationWorks(const Device &device) const
{
    if (platform::device::modelName() != "iPhone 8 Plus")
        return true;
    if (device.deviceType() != DeviceType::builtInDualCamera)
        return true;
    auto current = currentDevice();
    if (!current)
        return true;
    return currentResolution(*current).preset() != ResolutionPreset::p2160;
}

// The two outputs are turned in different ways. The video connection is held at landscapeRight and
// the wanted orientation goes to the capture delegate, while the photo connection takes the
// orientation directly.
void Camera::updateVideoOrientation()
{
    bool changed = false;
    const auto orientation = videoOrientation();
    if (auto connection = videoDataOutput()->connection(MediaType::video)) {
        // Written only if it differs, so repeated calls leave the connection alone and do not
        // count as a change.
        if (connection->isVideoOrientationSupported() && connection->videoOrientation() != VideoOrientation::landscapeRight) {
            connection->setVideoOrientation(VideoOrientation::landscapeRight);
            changed = true;
        }
        auto delegate = videoCapture()->captureDelegate();
        if (delegate->outputOrientation() != orientation) {
            delegate->setOutputOrientation(orientation);
            changed = true;
        }
    }
    if (auto connection = photoOutput_->connection(MediaType::video);
        connection && connection->isVideoOrientationSupported() && connection->videoOrientation() != orientation) {
        connection->setVideoOrientation(orientation);
        changed = true;
    }
    // One notice covers all the changes made above, and a call that changed nothing sends none.
    if (changed)
        if (auto delegate = qcameraDeviceDelegate())
            delegate->videoOrientationChanged(orientation);
}

// For the front camera the video connection is mirrored in any case. With mirrorFrontCamera on,
// the photo is mirrored too and the delegate's flag is off; with it off, the photo is not mirrored
// and the delegate's flag is on. For any other position all three are off.
void Camera::updateMirroring()
{
    auto device = currentDevice();
    const bool front = device && device->position() == DevicePosition::front;
    const bool mirror = mirrorFrontCamera();
    if (auto connection = videoDataOutput()->connection(MediaType::video)) {
        // Automatic mirroring has to be off first, because the mirrored flag can't be set by hand
        // while the connection manages it.
        connection->setAutomaticallyAdjustsVideoMirroring(false);
        if (connection->isVideoMirroringSupported())
            connection->setVideoMirrored(front);
    }
    if (auto connection = photoOutput_->connection(MediaType::video)) {
        connection->setAutomaticallyAdjustsVideoMirroring(false);
        if (connection->isVideoMirroringSupported())
            connection->setVideoMirrored(front && mirror);
    }
    // Set even when there is no connection yet, so the delegate has the right value before frames
    // arrive.
    videoCapture()->captureDelegate()->setShouldMirror(front && !mirror);
}

}  // namespace camera
