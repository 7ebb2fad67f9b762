// The presenter's side of the app and the device: activity, the phone's battery and
// low-power mode, the thermal state, and the free space while a recording or a
// time-lapse runs.

#include <App/Presenter/CameraPresenter.h>

#include <App/Analytics/Analytics.h>
#include <App/CrashReporting/ErrorRecords.h>
#include <App/Logging/OSLogging.h>
#include <App/ImageProcessing/ImageProcessingModel.h>
#include <Patinor/ScreenRenderers.h>

#include <Platform/Dispatch/Dispatch.h>

namespace app {

using platform::device::DeviceNotification;

namespace {

// The storage the mode writes to (the presenter's default when it has none of its own).
std::shared_ptr<MediaStorageProvider> storageOf(const std::shared_ptr<CaptureMode> &mode,
                                                const std::shared_ptr<MediaStorageProvider> &fallback)
{
    if (auto *video = dynamic_cast<VideoCaptureMode *>(mode.get()))
        return video->storageProvider();
    if (auto *photo = dynamic_cast<PhotoCaptureMode *>(mode.get()))
        return photo->storageProvider();
    if (auto *slow = dynamic_cast<SlowShutterCaptureMode *>(mode.get()))
        return slow->storageProvider();
    if (auto *timelapse = dynamic_cast<TimelapseCaptureMode *>(mode.get()))
        return timelapse->storageProvider();
    return fallback;
}

}  // namespace

void CameraPresenter::observeDevice()
{
    auto device = platform::device::current();
    std::weak_ptr<CameraPresenter> weak = weak_from_this();
    batteryObservation_ = device->observe(DeviceNotification::batteryLevelDidChange, [weak] {
        if (auto self = weak.lock())
            self->systemBatteryLevelChanged();
    });
    powerObservation_ = device->observe(DeviceNotification::powerStateDidChange, [weak] {
        if (auto self = weak.lock())
            self->lowPowerModeChanged();
    });

    StorageMonitor::Hooks hooks;
    hooks.availableCapacity = [weak]() -> std::optional<std::int64_t> {
        auto self = weak.lock();
        if (!self)
            return std::nullopt;
        auto storage = storageOf(self->currentCaptureMode(), self->defaultStorageProvider_);
        return storage ? storage->availableCapacity() : std::nullopt;
    };
    hooks.updateStorageReadout = [weak](std::int64_t bytes) {
        if (auto self = weak.lock())
            if (auto d = self->headerMessagingDelegate())
                d->updateStorageReadout(bytes);
    };
    hooks.hideStorageReadout = [weak] {
        if (auto self = weak.lock())
            if (auto d = self->headerMessagingDelegate())
                d->hideWideHeader(WideHeaderType::storageLow);
    };
    hooks.endCapture = [weak] {
        auto self = weak.lock();
        if (!self)
            return;
        auto mode = self->currentCaptureMode();
        if (!mode->isCapturing())
            return;
        OSLogging::camera().notice("The storage is nearly full: ending the capture of {}", mode->description());
        // The movie so far is saved as after any stop; the user hears of the full
        // storage from "Out of Storage", not from a capture failure.
        if (auto *video = dynamic_cast<VideoCaptureMode *>(mode.get()))
            video->stopRecording(true);
        else
            (void)mode->shutterPressed();
    };
    hooks.showOutOfStorageAlert = [weak] {
        if (auto self = weak.lock())
            self->showOutOfStorageAlert();
    };
    storageMonitor_ = std::make_unique<StorageMonitor>(std::move(hooks));
}

// MARK: activity

void CameraPresenter::appBecameActive()
{
    appIsActive_ = true;
    if (shouldSyncLockScreenSettings_)
        restartCameraIfLockScreenSettingsChanged();
    requestReviewIfNeeded();
    // A chosen folder that went away (or came back) meanwhile is resolved again.
    platform::dispatch::Queue::main()->async([weak = weak_from_this()] {
        if (auto self = weak.lock())
            if (auto *storable = dynamic_cast<CustomDirectoryStorable *>(self->currentCaptureMode().get()))
                storable->updateStorageProvider(false);
    });
    sendWatchContext();
}

void CameraPresenter::appWillResignActive()
{
    appIsActive_ = false;
    sendWatchContext();
}

// MARK: battery and power

void CameraPresenter::systemBatteryLevelChanged()
{
    const float level = platform::device::current()->batteryLevel();
    eventLog_->log(VideoEventLog::Event::batteryLevel(level));
    if (auto d = batteryCaseDelegate())
        d->updatePhoneBattery(level);
}

void CameraPresenter::lowPowerModeChanged()
{
    eventLog_->log(VideoEventLog::Event::lowPowerMode(platform::device::current()->isLowPowerModeEnabled()));
}

// MARK: thermal state

void CameraPresenter::thermalStateChanged(ThermalState state)
{
    eventLog_->log(VideoEventLog::Event::thermalStateChanged(state));
    if (state != ThermalState::serious && state != ThermalState::critical)
        return;
    const auto snapshot = makeMediaCapturedState(currentCaptureMode()->captureModeType());
    // Which of the screen's drawing surfaces are running: a view that does not
    // exist, or one that is not paused, counts as rendering.
    const auto rendering = [](const auto &renderer) {
        const auto view = renderer ? renderer->view() : nullptr;
        return !view || !view->isPaused();
    };
    bool waveform = true, rgbHistogram = true, viewfinder = true;
    if (const auto engine = imageProcessingModel_ ? imageProcessingModel_->viewfinderEngine() : nullptr) {
        waveform = rendering(engine->statisticalEngine().waveformRenderer());
        rgbHistogram = rendering(engine->statisticalEngine().rgbHistogramRenderer());
        viewfinder = rendering(engine->viewfinderRenderer());
    }
    recordThermalStateWarning(state);
    logPerformanceEvent(state, snapshot, waveform, rgbHistogram, viewfinder);
}

// MARK: storage

void CameraPresenter::checkStorageSpace(CaptureModeType type) { storageMonitor_->checkStorageSpace(type); }

void CameraPresenter::startStorageMonitoring(CaptureModeType type) { storageMonitor_->start(type); }

void CameraPresenter::stopStorageMonitoring() { storageMonitor_->stop(); }

bool CameraPresenter::isMonitoringStorage() const { return storageMonitor_->isRunning(); }

bool CameraPresenter::isCurrentStorageFull() const
{
    const auto storage = storageOf(currentCaptureMode(), defaultStorageProvider_);
    return storage && isOutOfStorage(storage->availableCapacity());
}

}  // namespace app
