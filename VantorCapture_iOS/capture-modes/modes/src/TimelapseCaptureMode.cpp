#include <App/CaptureModes/TimelapseCaptureMode.h>

#include <App/CrashReporting/ErrorRecords.h>
#include <App/Logging/OSLogging.h>
#include <App/MediaStorage/FileStorage.h>
#include <App/Orientation/OrientationManager.h>
#include <App/PhotoCapture/CaptureMetadata.h>
#include <App/PresenterModels/StorageMonitor.h>
#include <App/TimelapseLibrary/TimelapsePhotoModel.h>

#include <Camera/Camera.h>
#include <Camera/PhotoCapture.h>
#include <Platform/Dispatch/Dispatch.h>

#include <algorithm>
#include <chrono>

namespace app {

namespace fs = std::filesystem;
using platform::dispatch::Queue;
using platform::dispatch::QualityOfService;
using platform::dispatch::Timer;

namespace {
constexpr double kMinimumInterval = 0.1;
}

// What one run keeps, and the mode's own values. Touched on the main thread only,
// except `saving`.
struct TimelapseCaptureMode::Run {
    double interval = 1.0;
    std::int64_t limit = 0;  // 0: no limit
    std::optional<std::filesystem::path> caches;

    std::shared_ptr<Timer> timer;
    std::optional<std::string> name;
    std::int64_t frameCount = 0;
    std::optional<std::int64_t> lastCaptureID;
    std::optional<camera::Metadata> metadata;
    std::shared_ptr<StorageProviderSlot::Lease> lease;
    std::shared_ptr<TimelapsePhotoModel> model;
    bool requestInFlight = false;
    std::atomic<int> saving{0};
};

TimelapseCaptureMode::TimelapseCaptureMode(std::shared_ptr<CameraModel> cameraModel,
                                           std::shared_ptr<ImageProcessingModel> imageProcessing,
                                           std::shared_ptr<AppSettingsProvider> settings,
                                           std::shared_ptr<MediaStorageProvider> storageProvider)
    : CaptureModeBase(CaptureModeType::timelapse, "CaptureMode.timelapse", std::move(cameraModel),
                      std::move(imageProcessing), std::move(settings)),
      storage_(storageProvider ? std::move(storageProvider) : std::make_shared<CameraRollStorageProvider>()),
      run_(std::make_shared<Run>())
{
    run_->interval = std::max(kMinimumInterval, interval());
    run_->limit = frameCount().value_or(0);
    run_->caches = FileStorage::shared().folders().caches;
}

TimelapseCaptureMode::~TimelapseCaptureMode()
{
    if (run_->timer)
        run_->timer->cancel();
}

void TimelapseCaptureMode::prepare(ModeCompletion completion)
{
    std::weak_ptr<TimelapseCaptureMode> weak = weak_from_this();
    cameraModel()->applyTimelapseModeDevice(
        storedDevice(), supportedPhotoCodec(settingsProvider()->timelapse().codec()),
        [weak, completion](std::optional<ConfigurationError> error) {
            if (auto self = weak.lock())
                self->updateStorageProvider(self->sharedSettings().autoConnectToExternalDrives());
            answerOnMain(completion, error);
        });
}

double TimelapseCaptureMode::interval() const { return settingsProvider()->timelapse().interval(); }

std::optional<std::int64_t> TimelapseCaptureMode::frameCount() const
{
    return settingsProvider()->timelapse().frameCount();
}

double TimelapseCaptureMode::timelapseFrameInterval() const { return run_->interval; }
void TimelapseCaptureMode::setTimelapseFrameInterval(double seconds)
{
    run_->interval = std::max(kMinimumInterval, seconds);
}
std::int64_t TimelapseCaptureMode::timelapseFramesToCapture() const { return run_->limit; }
void TimelapseCaptureMode::setTimelapseFramesToCapture(std::int64_t frames) { run_->limit = std::max<std::int64_t>(0, frames); }
std::int64_t TimelapseCaptureMode::framesCaptured() const { return run_->frameCount; }
std::optional<std::string> TimelapseCaptureMode::currentTimelapseName() const { return run_->name; }
int TimelapseCaptureMode::framesBeingSaved() const { return run_->saving.load(); }

bool TimelapseCaptureMode::bracketingEnabled() const { return sharedSettings().bracketingEnabled(); }
void TimelapseCaptureMode::setBracketingEnabled(bool enabled)
{
    sharedSettings().setBracketingEnabled(enabled);
    if (auto d = delegate())
        d->updateBracketingButton();
}

void TimelapseCaptureMode::setCustomStorageManager(std::shared_ptr<CustomStorageManager> manager)
{
    customStorageManager_ = std::move(manager);
}

void TimelapseCaptureMode::updateStorageProvider(bool autoConnect)
{
    if (customStorageManager_)
        app::updateStorageProvider(storage_, *customStorageManager_, captureModeType(), customStorageDelegate(),
                                   autoConnect);
}

void TimelapseCaptureMode::setCachesDirectory(std::optional<fs::path> caches) { run_->caches = std::move(caches); }

std::shared_ptr<TimelapsePhotoModel> TimelapseCaptureMode::timelapseModel() const
{
    return std::make_shared<TimelapsePhotoModel>(storageProvider()->timelapseDirectory(), run_->caches);
}

camera::PhotoConfiguration TimelapseCaptureMode::frameConfiguration() const
{
    auto configuration = cameraModel()->camera()->photoConfiguration();
    configuration.codec = supportedPhotoCodec(settingsProvider()->timelapse().codec());
    if (bracketingEnabled()) {
        const camera::BracketedCaptureConfiguration bracket;  // -2, 0, +2 EV
        if (auto stored = camera::setBracketedExposureSettings(configuration, bracket); !stored)
            OSLogging::camera().error("Bracketed capture settings refused: {}", camera::text(stored.error()));
    } else {
        configuration.bracketedCaptureConfiguration.reset();
    }
    return configuration;
}

ShutterPressResult TimelapseCaptureMode::shutterPressed()
{
    if (permissionsDenied()) {
        OSLogging::camera().notice("No time-lapse: camera or photo-library access is denied");
        return ShutterPressResult::accessDenied;
    }
    switch (capturingState()) {
    case CapturingState::preparingToBeginCapture:
    case CapturingState::preparingToEndCapture: return ShutterPressResult::busy;
    case CapturingState::capturing: stopCapture({}); return ShutterPressResult::captureStopped;
    case CapturingState::idle: break;
    }
    if (isOutOfStorage(storageProvider()->availableCapacity())) {
        if (auto d = delegate())
            d->showOutOfStorageAlert();
        return ShutterPressResult::outOfStorage;
    }
    bool started = false;
    capture([&](bool ok) { started = ok; });
    return started ? ShutterPressResult::captureStarted : ShutterPressResult::busy;
}

void TimelapseCaptureMode::shutterLongPressed(bool began)
{
    if (began)
        shutterPressed();
}

void TimelapseCaptureMode::captureButtonTouchDown()
{
    shutterPressed();
    if (auto d = delegate())
        d->animateCaptureButtonDown();
}

void TimelapseCaptureMode::capture(std::function<void(bool)> completion)
{
    if (capturingState() != CapturingState::idle || cameraModel()->isLoading()) {
        if (completion)
            completion(false);
        return;
    }
    setCapturingState(CapturingState::preparingToBeginCapture);
    Run &run = *run_;
    OSLogging::camera().notice("Started timelapse with interval {:f} and frame count {}", run.interval, run.limit);
    run.metadata = captureMetadata(sharedSettings(), *cameraModel()->camera(),
                                   OrientationManager::shared().deviceOrientation.load());
    run.frameCount = 0;
    run.lastCaptureID.reset();
    run.requestInFlight = false;
    run.name = timelapseFolderName(std::chrono::system_clock::now());
    run.lease = storage_.beginWriting();
    run.model = std::make_shared<TimelapsePhotoModel>(run.lease->provider()->timelapseDirectory(), run.caches);

    std::weak_ptr<TimelapseCaptureMode> weak = weak_from_this();
    run.timer = Timer::make(nullptr);
    run.timer->setEventHandler([weak] {
        if (auto self = weak.lock())
            self->tick();
    });
    const auto period = std::chrono::duration_cast<platform::dispatch::Duration>(
        std::chrono::duration<double>(run.interval));
    run.timer->schedule(period, period);
    run.timer->resume();
    Queue::main()->async([weak] {
        if (auto self = weak.lock())
            self->tick();
    });
    setCapturingState(CapturingState::capturing);
    if (completion)
        completion(true);
    if (auto d = delegate())
        d->timelapseCaptureStarted();
}

void TimelapseCaptureMode::tick()
{
    if (capturingState() != CapturingState::capturing)
        return;
    if (run_->limit > 0 && run_->frameCount >= run_->limit) {
        stopCapture({});
        return;
    }
    captureFrame();
    if (auto d = delegate()) {
        d->stopCaptureButtonPulse();
        d->sendTimerStateToWatch(int(std::lround(run_->interval)));
        d->sendWatchContext();
    }
}

// One request at a time: a tick that comes while the last frame is still on its way
// takes none, so a slow camera never piles up requests beyond the frame limit.
void TimelapseCaptureMode::captureFrame()
{
    Run &run = *run_;
    if (run.requestInFlight || !run.name)
        return;
    run.requestInFlight = true;
    std::weak_ptr<TimelapseCaptureMode> weak = weak_from_this();
    auto runState = run_;
    auto model = run.model;
    auto lease = run.lease;
    const std::string name = *run.name;
    cameraModel()->camera()->photoCapture()->capturePhoto(
        frameConfiguration(), platform::capture::Size{0, 0}, run.metadata, {},
        [weak, runState, model, lease, name](std::optional<camera::PhotoCaptureOutputData> photo,
                                             std::optional<camera::PhotoError> error) {
            if (!photo) {
                const auto text = error ? camera::description(*error) : std::string("no photo");
                OSLogging::camera().error("Error capturing image: {}", text);
                recordCaptureError(CaptureError{CaptureError::Kind::capturingMedia, text});
                Queue::main()->async([runState] { runState->requestInFlight = false; });
                return;
            }
            ++runState->saving;
            Queue::main()->async([weak, runState, model, lease, name, photo = std::move(*photo)]() mutable {
                runState->requestInFlight = false;
                // Exposures of one request share its identifier: one frame.
                if (!runState->lastCaptureID || *runState->lastCaptureID != photo.captureID) {
                    ++runState->frameCount;
                    runState->lastCaptureID = photo.captureID;
                }
                const std::int64_t index = runState->frameCount;
                Queue::global(QualityOfService::utility)->async([runState, model, lease, name, index,
                                                                 photo = std::move(photo)] {
                    const std::optional<std::int64_t> bracket =
                        photo.bracketedEV ? std::optional<std::int64_t>(*photo.bracketedEV) : std::nullopt;
                    (void)model->saveProcessedFrame(photo.processedImageData, photo.rawImageData, index, name,
                                                    photo.codec.type(), bracket);
                    --runState->saving;
                });
                (void)weak;
            });
        });
}

void TimelapseCaptureMode::stopCapture(std::function<void()> completion)
{
    if (capturingState() != CapturingState::capturing) {
        if (completion)
            completion();
        return;
    }
    setCapturingState(CapturingState::preparingToEndCapture);
    finishRun();
    if (completion)
        completion();
}

void TimelapseCaptureMode::finishRun()
{
    Run &run = *run_;
    if (run.timer)
        run.timer->cancel();
    run.timer.reset();
    // Frames still on their way keep the lease through their own copy.
    run.lease.reset();
    OSLogging::camera().notice("Ended timelapse {} with {} frames", run.name.value_or(""), run.frameCount);
    setCapturingState(CapturingState::idle);
    if (auto d = delegate()) {
        d->updateUIForTimelapseCapture();
        d->stopCaptureButtonPulse();
    }
}

}  // namespace app
