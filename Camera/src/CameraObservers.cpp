#include <Camera/Camera.h>
#include <Camera/CameraQueues.h>

#include <chrono>

#include <Platform/Log/Log.h>

#include "CameraImpl.h"

namespace camera {

using namespace platform::capture;
using platform::media::Time;

// Session notifications.

void Camera::addSessionObservers(const Session *session)
{
    std::weak_ptr<Camera> weak = weak_from_this();
    const auto id = SessionNotificationCenter::addObserver(session, [weak](const SessionNotification &note) {
        const auto &log = OSLogging::qcamera();
        switch (note.name) {
        case SessionNotification::Name::runtimeError: {
            log.error("AVCaptureSession error: {}", note.error ? note.error->localizedDescription : std::string("nil"));
            if (note.error && note.error->fourCharCode.find("!pri") != std::string::npos)
                if (auto self = weak.lock())
                    self->tryRestartSession(0.3, 3);
            return;
        }
        default: break;
        }
        dispatchMain(true, [weak, note] {
            auto self = weak.lock();
            auto delegate = self ? self->cameraDelegate() : nullptr;
            const auto &log = OSLogging::qcamera();
            switch (note.name) {
            case SessionNotification::Name::didStartRunning:
                if (delegate)
                    delegate->cameraSessionStarted();
                log.notice("AVCaptureSession did start");
                break;
            case SessionNotification::Name::didStopRunning:
                if (delegate)
                    delegate->cameraSessionEnded();
                log.notice("AVCaptureSession did end");
                break;
            case SessionNotification::Name::wasInterrupted:
                if (delegate)
                    delegate->cameraSessionWasInterrupted();
                log.notice("AVCaptureSession was interrupted: {}", note.reason ? text(*note.reason) : std::string("nil"));
                break;
            case SessionNotification::Name::interruptionEnded:
                if (delegate)
                    delegate->cameraSessionInterruptionEnded();
                log.notice("AVCaptureSession interruption ended");
                break;
            case SessionNotification::Name::runtimeError: break;
            }
        });
    });
    d->with([&] { d->sessionObservers.push_back(id); });
}

void Camera::removeSessionObservers(const Session *)
{
    std::vector<ObservationId> ids;
    d->with([&] { ids.swap(d->sessionObservers); });
    for (auto id : ids)
        SessionNotificationCenter::removeObserver(id);
}

// Restarts after a loss of capture priority. One attempt at a time: the attempt
// waits `delay`, starts the session, waits again and, if the session runs then,
// counts the restart as a success (the counter returns to 0). Its steps run on the
// camera queue (on the dispatch clock), serialised with start() and stop().
// A request that arrives before the attempt has started the session is covered
// by that start; one that arrives after it (the restarted session failed again)
// is remembered and made, bound and count included, when the attempt ends.

void Camera::tryRestartSession(double delaySeconds, int maxTries)
{
    const auto &log = OSLogging::qcamera();
    bool tooMany = false, busy = false, remembered = false;
    d->with([&] {
        busy = d->restartInProgress;
        if (busy) {
            remembered = d->restartStarted;
            if (remembered)
                d->pendingRestart = std::make_pair(delaySeconds, maxTries);
            return;
        }
        tooMany = d->numSessionRestarts > maxTries;
        if (!tooMany) {
            d->restartInProgress = true;
            d->restartStarted = false;
            ++d->numSessionRestarts;
        }
    });
    if (tooMany) {
        log.error("Too many failed session restarts");
        return;
    }
    if (busy) {
        if (remembered)
            log.notice("Session restart requested again during an attempt");
        else
            log.notice("Session restart already in progress");
        return;
    }
    const auto delay = std::chrono::duration_cast<platform::dispatch::Duration>(std::chrono::duration<double>(delaySeconds));
    std::weak_ptr<Camera> weak = weak_from_this();
    queues::camera()->asyncAfter(delay, [weak, delay] {
        auto self = weak.lock();
        if (!self)
            return;
        const int attempt = self->numSessionRestarts();
        OSLogging::qcamera().notice("Trying to restart session: attempt {}", attempt);
        self->d->with([&] { self->d->restartStarted = true; });
        if (auto session = self->captureSession())
            session->startRunning();
        queues::camera()->asyncAfter(delay, [weak, attempt] {
            auto self = weak.lock();
            if (!self)
                return;
            auto session = self->captureSession();
            const bool running = session && session->isRunning();
            bool succeeded = false;
            self->d->with([&] {
                succeeded = running && self->d->numSessionRestarts == attempt;
                if (succeeded)
                    self->d->numSessionRestarts = 0;
            });
            if (succeeded)
                OSLogging::qcamera().notice("Restart attempt succeeded");
            std::optional<std::pair<double, int>> pending;
            self->d->with([&] {
                self->d->restartInProgress = false;
                self->d->restartStarted = false;
                pending.swap(self->d->pendingRestart);
            });
            if (pending)
                self->tryRestartSession(pending->first, pending->second);
        });
    });
}

bool Camera::isRestartingSession() const
{
    return d->with([&] { return d->restartInProgress; });
}

// The device observer.

namespace {

void forward(const std::weak_ptr<Camera> &weak, DeviceProperty property, const PropertyValue &value)
{
    auto self = weak.lock();
    auto delegate = self ? self->qcameraDeviceDelegate() : nullptr;
    if (!delegate)
        return;
    auto as = [&value]<typename T>(T *) -> const T * { return std::get_if<T>(&value); };
    switch (property) {
    case DeviceProperty::focusMode:
        if (auto v = as((FocusMode *)nullptr))
            delegate->focusModeChanged(*v);
        break;
    case DeviceProperty::focusPointOfInterest:
        if (auto v = as((Point *)nullptr))
            delegate->focusPointChanged(*v);
        break;
    case DeviceProperty::adjustingFocus:
        if (auto v = as((bool *)nullptr))
            *v ? delegate->focusAdjustmentStarted() : delegate->focusAdjustmentEnded();
        break;
    case DeviceProperty::lensPosition:
        if (auto v = as((float *)nullptr))
            delegate->lensPositionChanged(*v);
        break;
    case DeviceProperty::exposureMode:
        if (auto v = as((ExposureMode *)nullptr))
            delegate->exposureModeChanged(*v);
        break;
    case DeviceProperty::exposurePointOfInterest:
        if (auto v = as((Point *)nullptr))
            delegate->exposurePointChanged(*v);
        break;
    case DeviceProperty::adjustingExposure:
        if (auto v = as((bool *)nullptr))
            *v ? delegate->exposureAdjustmentStarted() : delegate->exposureAdjustmentEnded();
        break;
    case DeviceProperty::exposureTargetBias:
        if (auto v = as((float *)nullptr))
            delegate->exposureBiasChanged(*v);
        break;
    case DeviceProperty::iso:
        if (auto v = as((float *)nullptr))
            delegate->isoChanged(*v);
        break;
    case DeviceProperty::exposureDuration:
        if (auto v = as((Time *)nullptr))
            if (auto speed = shutterSpeed(*v))
                delegate->shutterSpeedChanged(*speed);
        break;
    case DeviceProperty::deviceWhiteBalanceGains:
        delegate->temperatureAndTintChanged(self->temperatureTintProperty());
        break;
    case DeviceProperty::adjustingWhiteBalance:
        if (auto v = as((bool *)nullptr))
            *v ? delegate->whiteBalanceAdjustmentStarted() : delegate->whiteBalanceAdjustmentEnded();
        break;
    case DeviceProperty::torchMode:
        if (auto v = as((TorchMode *)nullptr))
            delegate->torchModeChanged(*v);
        break;
    case DeviceProperty::videoZoomFactor:
        if (auto v = as((double *)nullptr))
            delegate->zoomFactorChanged(*v);
        break;
    case DeviceProperty::activeFormat:
        if (auto v = as((FormatPtr *)nullptr); v && *v)
            delegate->activeFormatChanged(*v);
        break;
    }
}

}  // namespace

bool Camera::hasCaptureDeviceObserver() const
{
    return d->with([&] { return d->deviceObserver.has_value(); });
}

void Camera::addCaptureDeviceObservers(const DeviceInput &input)
{
    auto alive = std::make_shared<int>(0);
    bool exists = false;
    d->with([&] {
        exists = d->deviceObserver.has_value();
        if (!exists)
            d->deviceObserver = Impl::DeviceObserver{input.device(), {}, alive};
    });
    if (exists) {
        OSLogging::qcamera().error("_kvoCaptureDeviceObserver is not nil in addObservers()");
        return;
    }
    std::weak_ptr<Camera> weak = weak_from_this();
    std::weak_ptr<int> weakAlive = alive;
    std::vector<ObservationId> ids;
    for (int p = 0; p < kDevicePropertyCount; ++p) {
        ids.push_back(input.device()->addObserver(
            DeviceProperty(p),
            [weak, weakAlive](DeviceProperty property, const PropertyValue &value) {
                dispatchMain(true, [weak, weakAlive, property, value] {
                    if (weakAlive.lock())
                        forward(weak, property, value);
                });
            },
            true));
    }
    d->with([&] {
        if (d->deviceObserver && d->deviceObserver->alive == alive)
            d->deviceObserver->ids = std::move(ids);
    });
}

void Camera::removeCaptureDeviceObservers(const DeviceInput *)
{
    std::optional<Impl::DeviceObserver> observer;
    d->with([&] { observer.swap(d->deviceObserver); });
    if (!observer) {
        OSLogging::qcamera().error("_kvoCaptureDeviceObserver is nil in removeObservers()");
        return;
    }
    // Always from the device observed, whichever input the caller names, so that
    // no registration outlives the observer.
    if (auto device = observer->device.lock())
        for (auto id : observer->ids)
            device->removeObserver(id);
}

}  // namespace camera
