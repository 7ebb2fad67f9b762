// Captures asked for from outside the app (shortcuts, the intents extension, deep
// links through the intent router): the take operations with their waits, the
// shutter in the current mode, the retries of a refused capture, the mode and
// sensor of a link, and the donation of the current settings as shortcuts.
//
// A take switches to its mode first when another is current, waits (photo and slow
// shutter 2 s, video 4 s; none in its mode), then asks the mode to capture. A mode
// that refuses (busy, not ready) is asked again every second on a main-queue timer.
// The retries end with the first capture taken; when the mode is no longer the one
// asked for (each retry checks it); when the user chooses another mode; after 10 s
// of a ready camera refusing (seconds while the camera loads do not count), or
// 60 s in all. All waits run on the dispatch clock.

#include <App/Presenter/CameraPresenter.h>

#include <App/Intents/IntentDefinitions.h>
#include <App/Logging/OSLogging.h>
#include <Platform/Dispatch/Dispatch.h>

namespace app {

using platform::dispatch::Queue;

namespace {

constexpr auto kRetryInterval = std::chrono::seconds(1);
// Seconds of a ready camera refusing, and seconds in all, before the retries end.
constexpr int kReadyRetrySeconds = 10;
constexpr int kAllRetrySeconds = 60;
constexpr auto kURLModeSwitchDelay = std::chrono::milliseconds(500);

}  // namespace

void CameraPresenter::takePhoto() { takeForIntent(CaptureModeType::photo, std::chrono::seconds(2)); }
void CameraPresenter::takeVideo() { takeForIntent(CaptureModeType::video, std::chrono::seconds(4)); }
void CameraPresenter::takeSlowShutter() { takeForIntent(CaptureModeType::slowShutter, std::chrono::seconds(2)); }

void CameraPresenter::takeForIntent(CaptureModeType target, std::chrono::seconds wait)
{
    cancelIntentCapture();
    const auto generation = ++intentGeneration_;
    intentCapture_ = IntentCapture{generation, target};
    std::weak_ptr<CameraPresenter> weak = weak_from_this();
    auto delay = std::chrono::seconds(0);
    if (currentCaptureMode()->captureModeType() != target) {
        Queue::main()->async([weak, target] {
            if (auto self = weak.lock())
                self->switchCaptureMode(target, {});
        });
        delay = wait;
    }
    OSLogging::camera().notice("Capture asked for in {} mode, in {} s", captureModeText(target), delay.count());
    Queue::main()->asyncAfter(delay, [weak, generation] {
        if (auto self = weak.lock())
            self->captureIfCurrentMode(generation);
    });
}

void CameraPresenter::triggerShutter()
{
    cancelIntentCapture();
    const auto mode = currentCaptureMode();
    const auto generation = ++intentGeneration_;
    intentCapture_ = IntentCapture{generation, mode->captureModeType()};
    askIntentCapture(mode);
}

void CameraPresenter::askIntentCapture(const std::shared_ptr<CaptureMode> &mode)
{
    // One capture at a time: a photo that takes longer than a retry's second to be
    // saved is not taken twice.
    intentCapture_->inFlight = true;
    mode->capture([weak = weak_from_this(), generation = intentCapture_->generation](bool captured) {
        if (auto self = weak.lock())
            self->intentCaptureFinished(generation, captured);
    });
}

void CameraPresenter::captureIfCurrentMode(std::uint64_t generation)
{
    if (!intentCapture_ || intentCapture_->generation != generation)
        return;
    const auto mode = currentCaptureMode();
    if (mode->captureModeType() != intentCapture_->target) {
        OSLogging::camera().notice("No capture: the mode is no longer {}", captureModeText(intentCapture_->target));
        cancelIntentCapture();
        return;
    }
    askIntentCapture(mode);
}

void CameraPresenter::intentCaptureFinished(std::uint64_t generation, bool captured)
{
    if (!intentCapture_ || intentCapture_->generation != generation)
        return;
    intentCapture_->inFlight = false;
    if (captured) {
        OSLogging::camera().notice("The capture asked for was taken");
        cancelIntentCapture();
        return;
    }
    if (deferredActionTimer_)
        return;
    deferredActionTimer_ = platform::dispatch::Timer::make(nullptr);
    deferredActionTimer_->setEventHandler([weak = weak_from_this(), generation] {
        if (auto self = weak.lock())
            self->retryIntentCapture(generation);
    });
    deferredActionTimer_->schedule(kRetryInterval, kRetryInterval);
    deferredActionTimer_->resume();
}

void CameraPresenter::retryIntentCapture(std::uint64_t generation)
{
    if (!intentCapture_ || intentCapture_->generation != generation)
        return;
    auto &pending = *intentCapture_;
    if (pending.inFlight)
        return;
    ++pending.seconds;
    if (!cameraLoading_ && modeInstalled_.load())
        ++pending.readySeconds;
    if (pending.readySeconds > kReadyRetrySeconds || pending.seconds > kAllRetrySeconds) {
        OSLogging::camera().notice("The capture asked for was refused for {} s; given up", pending.seconds - 1);
        cancelIntentCapture();
        return;
    }
    const auto mode = currentCaptureMode();
    if (mode->captureModeType() != pending.target) {
        OSLogging::camera().notice("No capture: the mode is no longer {}", captureModeText(pending.target));
        cancelIntentCapture();
        return;
    }
    askIntentCapture(mode);
}

void CameraPresenter::cancelIntentCapture()
{
    if (deferredActionTimer_)
        deferredActionTimer_->cancel();
    deferredActionTimer_.reset();
    intentCapture_.reset();
}

void CameraPresenter::switchModeForURLIntent(CaptureModeType type)
{
    if (targetCaptureModeType() == type)
        return;
    Queue::main()->asyncAfter(kURLModeSwitchDelay, [weak = weak_from_this(), type] {
        if (auto self = weak.lock())
            self->changeCaptureMode(type);
    });
}

void CameraPresenter::selectSensorForURLIntent(CameraSensor sensor) { selectSensor(sensor); }

// The same as the sensor column's choice: a missing camera is the wide one.
void CameraPresenter::selectSensor(CameraSensor sensor) { didSelectSensor(sensor); }

void CameraPresenter::showMediaLocationSettings() { openMediaLocationSettings(); }

void CameraPresenter::showLinkNotice(const std::string &text)
{
    if (auto header = headerMessagingDelegate())
        header->showQuickHeaderMessage(text);
}

void CameraPresenter::donateShortcutIntents()
{
    const auto donor = OutsideServices::interactionDonor();
    if (!donor)
        return;
    auto logResult = [](std::optional<std::string> error) {
        if (error)
            OSLogging::general().error("App interaction failed: {}", *error);
        else
            OSLogging::general().notice("App interaction successful");
    };
    donor->donate(interaction(makeOpenAppIntent(makePresetFromCurrentSettings())), logResult);
    donor->donate(interaction(TriggerShutterIntent{"Trigger Shutter", CaptureModeIntent::currentMode}), logResult);
}

}  // namespace app
