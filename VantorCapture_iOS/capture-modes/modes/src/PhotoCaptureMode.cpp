/*
 * Takes single photos, timed shots and bursts, and sets the camera up for them from the stored
 * photo settings. Setup runs through `applyPhotoSettings`: the device request carries a session
 * callback that sets the flash, quality and delivery options, and `finishOutputState` ends the
 * loading state once the camera has answered. A single shot passes from the camera's callback to
 * the main queue, then to a background queue that writes the files, and back to the main queue for
 * the answer. A storage lease is taken before a shot or burst starts and keeps its provider in
 * place until the writing is over. Callbacks hold the mode weakly, so files are still saved after
 * the mode is gone, while screen updates are skipped.
 */
#include <App/CaptureModes/PhotoCaptureMode.h>

#include <App/CrashReporting/ErrorRecords.h>
#include <App/Logging/OSLogging.h>
#include <App/PhotoCapture/CaptureMetadata.h>
#include <App/PhotoCapture/PhotoCaptureHandler.h>
#include <App/PresenterModels/PresenterModels.h>

#include <Camera/CameraQueues.h>
#include <Platform/Dispatch/Dispatch.h>
#include <Platform/Photos/Photos.h>

#include <cstdio>

namespace app {

using camera::PhotoCodec;
using camera::PhotoCodecType;
using platform::dispatch::MainQueue;
using platform::dispatch::QualityOfService;
using platform::dispatch::Queue;
using platform::dispatch::WorkItem;

namespace {

const char *caseName(CapturingState state)
{
    switch (state) {
    case CapturingState::idle: return "idle";
    case CapturingState::preparingToBeginCapture: return "preparingToBeginCapture";
    case CapturingState::capturing: return "capturing";
    case CapturingState::preparingToEndCapture: return "preparingToEndCapture";
    }
    return "idle";
}

// Turns fractional seconds into the whole nanoseconds the queue's timer takes: 1.5 becomes
// 1,500,000,000. Anything finer than a nanosecond is cut off.
std::chrono::nanoseconds seconds(double s)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(s));
}

}  // namespace

PhotoCaptureMode::PhotoCaptureMode(std::shared_ptr<CameraModel> cameraModel,
                                   std::shared_ptr<ImageProcessingModel> imageProcessing,
                                   std::shared_ptr<AppSettingsProvider> settings,
                                   std::shared_ptr<MediaStorageProvider> storageProvider,
                                   std::shared_ptr<CameraRollData> cameraRoll)
    : CaptureModeBase(CaptureModeType::photo, "CaptureMode.photo", std::move(cameraModel), std::move(imageProcessing),
                      std::move(settings)),
      storage_(storageProvider ? std::move(storageProvider) : std::make_shared<CameraRollStorageProvider>()),
      cameraRoll_(std::move(cameraRoll))
{
}

// Only keeps the manager; the provider changes at the next `updateStorageProvider`, which does
// nothing while no manager is set.
void PhotoCaptureMode::setCustomStorageManager(std::shared_ptr<CustomStorageManager> manager)
{
    customStorageManager_ = std::move(manager);
}

void PhotoCaptureMode::updateStorageProvider(bool autoConnect)
{
    // The `app::` prefix is needed: inside the class the plain name would find this method and not
    // the free function.
    if (customStorageManager_)
        app::updateStorageProvider(storage_, *customStorageManager_, captureModeType(), customStorageDelegate(),
                                   autoConnect);
}

// All burst state changes go through here so that the storage lease ends together with the burst.
// Setting idle earlier would let the provider be replaced while the camera still writes into its
// folder.
void PhotoCaptureMode::setBurstCapturingState(CapturingState state)
{
    setCapturingState(state);
    if (state == CapturingState::idle)
        burstLease_.reset();
    std::printf("burst capture state changed: %s\n", caseName(state));
    // Flushed at once because stdout may be buffered when it is not a terminal, and the line would
    // otherwise show up late.
    std::fflush(stdout);
}

// MARK: codecs and configuration

std::vector<PhotoCodecType> PhotoCaptureMode::photoCodecTypesToDisplayInTopToolbar() const
{
    // JPEG and HEIF share one place in the toolbar, and the standard codec setting decides which
    // of them is shown. With jpeg, heif and raw supported and JPEG as the standard, heif is
    // removed and jpeg and raw remain. Without HEIF support the list stays whole, so JPEG is not
    // lost.
    auto types = cameraModel()->camera()->supportedPhotoCodecTypes();
    const bool heif = std::find(types.begin(), types.end(), PhotoCodecType::heif) != types.end();
    if (!heif)
        return types;
    const auto removed =
        sharedSettings().standardPhotoCodec() == StandardPhotoCodec::jpeg ? PhotoCodecType::heif : PhotoCodecType::jpeg;
    std::erase(types, removed);
    return types;
}

// Builds the full codec from the stored type. RAW and ProRAW also take their JPEG companion from
// the shared settings: rawPlusJpg gives RAW with a JPEG, any other RAW format gives RAW alone.
// `log` lets the setup report the fallback to JPEG without repeating it for each later lookup.
PhotoCodec PhotoCaptureMode::photoCodecFromSettings(bool log) const
{
    const auto type = settingsProvider()->photo().photoCodec();
    const auto &camera = *cameraModel()->camera();
    if (!camera.photoCodecTypeSupported(type)) {
        // A codec this camera cannot deliver is not asked for: the session would refuse it.
        if (log)
            OSLogging::camera().notice("Photo codec {} is not available here; using JPEG", camera::description(type));
        return PhotoCodec::jpeg();
    }
    const auto &shared = sharedSettings();
    switch (type) {
    case PhotoCodecType::jpeg: return PhotoCodec::jpeg();
    case PhotoCodecType::heif: return PhotoCodec::heif();
    case PhotoCodecType::tiff: return PhotoCodec::tiff();
    case PhotoCodecType::raw:
        return PhotoCodec::raw(shared.rawFormat() == RAWPhotoFormat::rawPlusJpg ? std::optional(PhotoCodecType::jpeg)
                                                                                 : std::nullopt);
    case PhotoCodecType::proRaw:
        return PhotoCodec::proRaw(shared.proRAWFormat() == ProRAWPhotoFormat::proRawPlusJpg
                                      ? std::optional(PhotoCodecType::jpeg)
                                      : std::nullopt);
    }
    return PhotoCodec::jpeg();
}

// While busy, nothing is applied and the completion still runs without an error, so a missing
// error does not prove that the settings were applied.
void PhotoCaptureMode::prepare(ModeCompletion completion)
{
    if (busy()) {
        answerOnMain(std::move(completion), std::nullopt);
        return;
    }
    // The provider is settled before the settings because `applyPhotoCaptureOptions` asks it
    // whether photos go to the library.
    updateStorageProvider(sharedSettings().autoConnectToExternalDrives());
    applyPhotoSettings(std::move(completion));
}

// Configures the camera for photos and runs asynchronously. `isLoadingSettings_` is set before the
// first camera call and stays set until `finishOutputState` clears it, which also happens when the
// camera reports an error.
void PhotoCaptureMode::applyPhotoSettings(ModeCompletion completion)
{
    if (busy()) {
        answerOnMain(std::move(completion), std::nullopt);
        return;
    }
    isLoadingSettings_ = true;
    cameraModel()->camera()->setLivePhotoCapture(false, [](std::optional<camera::Error>) {});
    const auto codec = photoCodecFromSettings(true);
    auto device = storedDevice();
    device.stabilization = videoStabilizationPreference_;
    std::weak_ptr<PhotoCaptureMode> weak = weak_from_this();
    // The camera calls this as part of its session configuration, so flash, quality and delivery
    // options are set together with the device. The weak pointer turns it into a no-op once the
    // mode is gone.
    device.additionalSessionConfiguration = [weak] {
        if (auto self = weak.lock())
            self->applySessionSettings();
    };
    // The output state is finished before the caller is answered, so a completion that looks at
    // the mode no longer finds it loading. The caller gets its answer even when the mode has been
    // released.
    auto then = [weak, completion = std::move(completion)](std::optional<ConfigurationError> error) {
        if (auto self = weak.lock())
            self->finishOutputState();
        answerOnMain(completion, error);
    };
    // Files that will be de-squeezed need the setup that also takes a video format. RAW goes the
    // plain way even with a squeezing lens attached.
    if (!desqueezedOutputDimensions() || codec.isRaw()) {
        cameraModel()->applyPhotoModeDevice(std::move(device), codec, std::move(then));
    } else {
        VideoFormatRequest format{
            camera::VideoFormatDescription(camera::Resolution(0, 0), 30, std::nullopt, std::nullopt), {}, std::nullopt,
            codec, std::nullopt};
        cameraModel()->configureForPhotoMode(std::move(device), std::move(format), std::move(then));
    }
}

// Brings the output size and the viewfinder in line with the lens and the device now active.
// Passing none for the size matters: it clears the de-squeezed size an earlier lens left behind.
// The loading flag falls last, after both are up to date.
void PhotoCaptureMode::finishOutputState()
{
    const auto dims = desqueezedOutputDimensions();
    cameraModel()->setCustomVideoOutputDimensions(
        dims ? std::optional(platform::capture::Size{dims->width, dims->height}) : std::nullopt);
    imageProcessingModel()->updateAnamorphicViewfinder(isAnamorphicLensOnBackCamera(), true, vantorLens());
    isLoadingSettings_ = false;
}

void PhotoCaptureMode::applySessionSettings()
{
    auto &shared = sharedSettings();
    auto &camera = *cameraModel()->camera();
    // The bracket goes with each request (captureConfiguration).
    cameraModel()->setFlashMode(shared.flashMode());
    // The torch here and the custom bit rate below are cleared so that values set on the same
    // camera earlier do not carry over into photos.
    cameraModel()->setTorchMode(platform::capture::TorchMode::off);
    camera.setPhotoQuality(shared.photoQuality());
    // Without a stored compression the camera is given none, which replaces a quality set earlier.
    const auto compression = shared.photoCompression();
    camera.setPhotoCompressionQuality(compression ? std::optional(compression->compressionQuality) : std::nullopt);
    // 8064 x 6048 is 48,771,072 pixels, the 48-megapixel size. Any other preference passes none,
    // so a large size asked for before is withdrawn.
    camera.setPreferredPhotoDimensions(settingsProvider()->photo().preferredPhotoSize() == PreferredPhotoSize::mp48
                                           ? std::optional(platform::media::VideoDimensions{8064, 6048})
                                           : std::nullopt);
    applyPhotoCaptureOptions();
    camera.setCustomVideoBitrate(std::nullopt);
}

// Decides whether the system may deliver photos deferred. Such a photo is completed inside the
// photo library, so it is ruled out when the app writes to a folder, when an anamorphic or fisheye
// lens is attached, for TIFF, and when a processed companion comes along. RAW with a JPEG
// therefore turns it off even when saving to the library. It depends on lens, codec and storage,
// so it has to run again when one of them changes.
void PhotoCaptureMode::applyPhotoCaptureOptions()
{
    auto &camera = *cameraModel()->camera();
    const auto lens = vantorLens();
    const bool anamorphicOrFisheye =
        lens && (lens->category == VantorLensCategory::anamorphic || lens->category == VantorLensCategory::fisheye);
    const auto codec = photoCodecFromSettings();
    const bool counterpart = codec.type() == PhotoCodecType::tiff || codec.includesProcessedPhotoCounterpart();
    camera.setAutoDeferredPhotoDeliveryEnabled(storageProvider()->saveToPhotoLibrary() && !anamorphicOrFisheye &&
                                               !counterpart);
    camera.setResponsiveCaptureEnabled(true);
    camera.setFastCapturePrioritizationEnabled(settingsProvider()->photo().prioritizeFastCapture());
}

// Sets the correction of the live picture. It applies to a fisheye lens of 14 or 15 mm with a
// value above 0: 15 mm and 0.5 send 0.5 with the 15 mm type. In all other cases a strength of 0 is
// sent on purpose, since skipping the call would leave the previous lens's correction in place.
void PhotoCaptureMode::applyDistortionCorrection()
{
    float strength = 0;
    auto type = patinor::LensForDistortionCorrectionType::Fisheye14mm;
    const auto lens = vantorLens();
    if (lens && lens->category == VantorLensCategory::fisheye && lens->specs.focalLength &&
        (*lens->specs.focalLength == 14 || *lens->specs.focalLength == 15) && distortionCorrectionValue() > 0) {
        strength = distortionCorrectionValue();
        type = *lens->specs.focalLength == 15 ? patinor::LensForDistortionCorrectionType::Fisheye15mm
                                              : patinor::LensForDistortionCorrectionType::Fisheye14mm;
    }
    if (const auto &engine = imageProcessingModel()->viewfinderEngine())
        engine->setDistortionCorrection(strength, type);
}

void PhotoCaptureMode::attachedLensChanged()
{
    // A lens can change the output size and with it the way the camera is configured, so the whole
    // setup runs again. There is no caller to answer, hence the empty completion.
    applyPhotoSettings({});
    if (auto d = delegate())
        d->updateDistortionButton();
    applyDistortionCorrection();
    // Queued separately because `applyPhotoSettings` returns early while the mode is busy; the
    // delivery options still have to follow the new lens. They are set on the camera's serial
    // queue, in order with its other work.
    cameraModel()->camera()->dispatchOnSerialCameraQueue([weak = weak_from_this()] {
        if (auto self = weak.lock())
            self->applyPhotoCaptureOptions();
    });
}

// The value is stored before it is applied because `applyDistortionCorrection` reads it back.
// `capturePhoto` reads the same value at the press for the saved file.
void PhotoCaptureMode::setDistortionCorrectionValue(float value)
{
    distortion_.store(value);
    applyDistortionCorrection();
}

bool PhotoCaptureMode::isAnamorphicLensOnBackCamera() const
{
    const auto lens = vantorLens();
    const auto device = cameraModel()->camera()->device();
    return lens && lens->category == VantorLensCategory::anamorphic && device &&
           device->position() == DevicePosition::back;
}

// Changes the codec by storing it and running the setup again. While busy the call is dropped:
// nothing is stored and the completion does not run, so callers must not wait for it.
void PhotoCaptureMode::setPhotoCodec(PhotoCodecType type, std::function<void(PhotoCodecType)> completion)
{
    if (busy())
        return;
    // Stored ahead of the setup because `applyPhotoSettings` takes the codec from the settings,
    // not from an argument.
    if (cameraModel()->camera()->photoCodecTypeSupported(type))
        settingsProvider()->photo().setPhotoCodec(type);
    std::weak_ptr<PhotoCaptureMode> weak = weak_from_this();
    applyPhotoSettings([weak, type, completion = std::move(completion)](std::optional<ConfigurationError>) {
        if (auto self = weak.lock())
            self->settingsProvider()->photo().setPhotoCodec(type);
        if (completion)
            completion(type);
    });
}

bool PhotoCaptureMode::bracketingEnabled() const { return sharedSettings().bracketingEnabled(); }

void PhotoCaptureMode::setBracketingEnabled(bool enabled)
{
    sharedSettings().setBracketingEnabled(enabled);
    if (auto d = delegate())
        d->updateBracketingButton();
}

camera::BracketedCaptureConfiguration PhotoCaptureMode::bracketedExposureSettings() const { return bracket_; }

// Takes effect with the next request: `captureConfiguration` copies the bracket in, and only when
// bracketing is enabled. A shot already under way keeps its own copy.
void PhotoCaptureMode::setBracketedExposureSettings(const camera::BracketedCaptureConfiguration &settings)
{
    bracket_ = settings;
}

void PhotoCaptureMode::setRawProcessedCounterpartEnabled(bool enabled)
{
    cameraModel()->camera()->setRawProcessedCounterpartEnabled(enabled);
}

void PhotoCaptureMode::setProRawProcessedCounterpartEnabled(bool enabled)
{
    cameraModel()->camera()->setProRawProcessedCounterpartEnabled(enabled);
    cameraModel()->camera()->dispatchOnSerialCameraQueue([weak = weak_from_this()] {
        if (auto self = weak.lock())
            self->applyPhotoCaptureOptions();
    });
}

TimedShotState PhotoCaptureMode::shotTimerState() const { return sharedSettings().shotTimerState(); }

void PhotoCaptureMode::setShotTimerState(const TimedShotState &state) { storeShotTimerState(state); }

// Switches the camera while keeping the photo codec. A busy mode drops the call without running
// the completion. Otherwise the output state is refreshed for the new device, and the device is
// stored if the camera reported no error.
void PhotoCaptureMode::changeCaptureDevice(DeviceType type, DevicePosition position, ModeCompletion completion)
{
    if (busy())
        return;
    std::weak_ptr<PhotoCaptureMode> weak = weak_from_this();
    // Held separately from the mode, so a successful switch is remembered even if the mode is
    // released before the camera answers.
    auto settings = settingsProvider();
    ModeCompletion wrapped = [weak, settings, type, position, completion](std::optional<ConfigurationError> error) {
        if (auto self = weak.lock())
            self->finishOutputState();
        if (!error)
            settings->shared().setCameraDevice(CameraDevice(type, position));
        answerOnMain(completion, error);
    };
    auto &camera = *cameraModel()->camera();
    const auto codec = photoCodecFromSettings();
    // The same split as in `applyPhotoSettings`: de-squeezed files need a video format next to the
    // codec. The running format is carried over to the new device, or 1920 x 1080 at 30 when there
    // is none.
    if (desqueezedOutputDimensions() && !codec.isRaw()) {
        isLoadingSettings_ = true;
        const auto format = camera.currentVideoFormatDescription().value_or(
            camera::VideoFormatDescription(camera::Resolution(1920, 1080), 30, std::nullopt, std::nullopt));
        cameraModel()->applyCaptureDevice(type, position, format, videoStabilizationPreference_, std::nullopt, codec,
                                          std::move(wrapped));
        return;
    }
    if (cameraModel()->isLoading()) {
        wrapped(std::nullopt);
        return;
    }
    isLoadingSettings_ = true;
    cameraModel()->applyPhotoCodecCaptureDevice(type, position, codec, videoStabilizationPreference_,
                                                std::move(wrapped));
}

// MARK: capture

camera::Metadata PhotoCaptureMode::metadata() const
{
    return captureMetadata(sharedSettings(), *cameraModel()->camera(),
                           OrientationManager::shared().deviceOrientation.load());
}

// Assembles the settings of one request from the camera's current configuration, the stored codec
// and the bracket. It returns a copy, so later changes of the settings do not reach a request
// already sent.
camera::PhotoConfiguration PhotoCaptureMode::captureConfiguration() const
{
    auto configuration = cameraModel()->camera()->photoConfiguration();
    // The codec the mode configured goes with each request.
    configuration.codec = photoCodecFromSettings();
    if (bracketingEnabled()) {
        // A bracket that cannot be stored is reported through the camera model, and the
        // configuration is returned all the same.
        if (auto stored = camera::setBracketedExposureSettings(configuration, bracket_); !stored)
            cameraModel()->reportBracketingError(bracket_, stored.error());
    } else {
        // The camera's configuration may still carry a bracket, so it is removed explicitly when
        // bracketing is off.
        configuration.bracketedCaptureConfiguration.reset();
    }
    return configuration;
}

// One press either starts or stops something, and the order of the tests decides which. Missing
// permissions come first, then a running burst is ended, then a running countdown is cancelled.
// With none of these, the press starts a countdown or takes the photo at once.
ShutterPressResult PhotoCaptureMode::shutterPressed()
{
    if (permissionsDenied()) {
        OSLogging::camera().notice("No photo: camera or photo-library access is denied");
        return ShutterPressResult::accessDenied;
    }
    if (burstCapturingState() == CapturingState::capturing) {
        stopBurst();
        return ShutterPressResult::captureStopped;
    }
    if (!timedShotExecuting_) {
        if (busy())
            return ShutterPressResult::busy;
        const auto timer = sharedSettings().shotTimerState();
        // A timer that is switched on but set to 0 seconds counts as off, so the photo is taken
        // directly and no countdown is announced.
        if (timer.kind != TimedShotState::Kind::off && timer.seconds != 0) {
            startTimedShot();
            return ShutterPressResult::countdownStarted;
        }
        capturePhoto({});
        return ShutterPressResult::captureStarted;
    }
    // Reached when a countdown is running: the second press calls off the pending photo. The flag
    // is cleared here because the cancelled work item will not do it, and without that the next
    // press would again be taken for a cancel.
    if (timedShotTimer_)
        timedShotTimer_->cancel();
    timedShotTimer_.reset();
    timedShotExecuting_ = false;
    if (auto d = delegate())
        d->stopCaptureButtonPulse();
    return ShutterPressResult::captureStopped;
}

// Starts the countdown and returns at once; the photo is taken by a delayed item on the main
// queue. The item is kept in `timedShotTimer_` so that another press can cancel it.
void PhotoCaptureMode::startTimedShot()
{
    if (busy())
        return;
    timedShotExecuting_ = true;
    const auto timer = sharedSettings().shotTimerState();
    const double secondsToWait = timer.kind == TimedShotState::Kind::off ? 0 : timer.seconds;
    if (auto d = delegate()) {
        // The watch gets whole seconds, cut down from the timer's value.
        d->sendTimerStateToWatch(static_cast<int>(secondsToWait));
        d->sendWatchContext();
    }
    std::weak_ptr<PhotoCaptureMode> weak = weak_from_this();
    // Holding the mode weakly means that a countdown outliving the mode ends without a photo.
    timedShotTimer_ = std::make_shared<WorkItem>([weak] {
        if (auto self = weak.lock()) {
            self->timedShotTimer_.reset();
            self->capturePhoto({});
            self->timedShotExecuting_ = false;
        }
    });
    Queue::main()->asyncAfter(seconds(secondsToWait), timedShotTimer_);
}

// Takes a photo without looking at the shot timer or the burst state, unlike `shutterPressed`, and
// reports the outcome. Denied access answers false at once.
void PhotoCaptureMode::capture(std::function<void(bool)> completion)
{
    if (permissionsDenied()) {
        if (completion)
            completion(false);
        return;
    }
    capturePhoto(std::move(completion));
}

namespace {

// The results of one request arrive one after another inside one main-queue block;
// they are written together and answered once.
struct PhotoBatch {
    std::vector<camera::PhotoCaptureOutputData> photos;
    std::optional<std::string> failure;
    // Set once the request is settled, either because the writing has been queued or because the
    // failure has been answered. It keeps a request with several results from being answered
    // twice.
    bool scheduled = false;
};

// A shot whose files could not be written, or that the photo library did not take:
// logged, recorded, and the screen shows the capture-failure alert (when the mode is
// still there). On the main thread.
void reportSavingFailure(const std::weak_ptr<PhotoCaptureMode> &weak, const std::string &failure,
                         const std::string &cause = {})
{
    OSLogging::camera().error("Error capturing image: {}", failure);
    recordCaptureError(CaptureError{CaptureError::Kind::savingMedia, failure});
    if (auto self = weak.lock())
        if (auto d = self->delegate())
            d->showCaptureFailureAlertWithCause(cause);
}

}  // namespace

// Sends one request and sees its files through to storage. The completion gets true only if at
// least one photo was written and none failed; a busy mode answers false at once. The outcome
// normally arrives long after this method has returned.
void PhotoCaptureMode::capturePhoto(std::function<void(bool)> completion)
{
    if (busy()) {
        if (completion)
            completion(false);
        return;
    }
    auto camera = cameraModel()->camera();
    const auto configuration = captureConfiguration();
    std::vector<float> biases;
    // With a bracket, the exposure steps are worked out from its range and count and handed to the
    // file handler; without one the list stays empty.
    if (const auto &b = configuration.bracketedCaptureConfiguration)
        biases = camera::buildExposures(b->evBracket.min, b->evBracket.max, b->count);
    std::weak_ptr<PhotoCaptureMode> weak = weak_from_this();
    auto batch = std::make_shared<PhotoBatch>();
    // Everything the shot's files need is taken now, at the press: the photo is written
    // and saved also when the mode is gone by the time it arrives (the app quitting
    // right after the click releases the screens while the photo is still encoded).
    std::shared_ptr<ProcessedImageTransformation> transformation;
    {
        // De-squeezing wins over distortion correction; both need a lens.
        const auto lens = vantorLens();
        if (lens && isAnamorphicLensOnBackCamera() && sharedSettings().desqueezeSavedFiles())
            transformation = std::make_shared<DesqueezeTransformation>(*lens, false);
        else if (lens && distortionCorrectionValue() != 0)
            transformation = std::make_shared<DistortionCorrectionTransformation>(lens, distortionCorrectionValue());
    }
    // The provider stays installed until this shot's files are written (a storage
    // change meanwhile waits for them).
    auto lease = std::make_shared<std::shared_ptr<StorageProviderSlot::Lease>>(storage_.beginWriting());
    // The handler is given the leased provider and the filename format as they are now, so
    // changing either setting afterwards does not affect this shot.
    auto handler = std::make_shared<PhotoCaptureHandler>((*lease)->provider(), sharedSettings().filenameFormat(),
                                                         cameraRoll_, biases);
    // The photo library answers separately from the writing below. Its refusal is reported here
    // and does not enter the batch, so the shot's completion speaks for the files and not for the
    // library's final answer.
    handler->setLibraryCompletion([weak](CameraRollData::SaveResult saved) {
        if (!saved)
            Queue::main()->async([weak, cause = saved.failure] {
                reportSavingFailure(weak, cause.empty() ? "The photo library did not take the photo" : cause, cause);
            });
    });
    const bool toLibrary = (*lease)->provider()->saveToPhotoLibrary();
    // Runs on the main queue because it calls the delegate, then moves to a background queue so
    // that transforming and writing the files does not hold up the screen.
    auto finish = [weak, batch, handler, transformation, toLibrary, completion, lease]() {
        if (auto self = weak.lock())
            if (auto d = self->delegate())
                d->logCaptureAnalytics();
        Queue::global(QualityOfService::standard)->async([weak, batch, handler, transformation, toLibrary, completion,
                                                          lease] {
            int saved = 0;
            // One photo that fails does not stop the rest. If the second of three bracketed photos
            // fails, `saved` ends at 2 and `failure` is set: the capture count grows by 2, the
            // failure is reported and the completion gets false.
            for (const auto &photo : batch->photos) {
                auto failure = toLibrary ? handler->savePhotoToLibrary(photo, transformation.get())
                                         : handler->savePhotoToFolder(photo, transformation.get());
                if (failure) {
                    batch->failure = failure;
                    continue;
                }
                ++saved;
            }
            // Empties the inner pointer that all closures of this shot share. The provider is thus
            // released as soon as the files are written, although some closures may live on and
            // still hold the outer pointer.
            lease->reset();
            Queue::main()->async([weak, batch, saved, completion] {
                auto self = weak.lock();
                if (self && saved > 0) {
                    auto &general = self->settingsProvider()->general();
                    general.setCaptureCountSinceFirstLaunchOrLastCrash(
                        general.captureCountSinceFirstLaunchOrLastCrash() + saved);
                }
                if (batch->failure)
                    reportSavingFailure(weak, *batch->failure);
                if (completion)
                    completion(!batch->failure && saved > 0);
            });
        });
    };
    camera->photoCapture()->capturePhoto(
        configuration, camera->maxSupportedThumbDimensions(), metadata(),
        [weak] {
            if (auto self = weak.lock())
                if (auto d = self->delegate())
                    d->sendCaptureEventToWatch();
        },
        [batch, finish, completion, lease](std::optional<camera::PhotoCaptureOutputData> photo,
                                           std::optional<camera::PhotoError> error) {
            // An error after a photo has already arrived is logged and recorded, but the queued
            // writing goes on and gives the answer. If the error comes first, nothing has been
            // queued, so the lease and the caller are dealt with here.
            if (!photo) {
                const auto text = error ? camera::description(*error) : std::string("no photo");
                OSLogging::camera().error("Error capturing image: {}", text);
                recordCaptureError(CaptureError{CaptureError::Kind::capturingMedia, text});
                if (!batch->scheduled) {
                    Queue::main()->async([lease] { lease->reset(); });
                    if (completion)
                        completion(false);
                }
                batch->scheduled = true;
                return;
            }
            // The photo is added before the flag is tested. In a bracket of three the first result
            // queues `finish`, and the other two join the batch before it runs, because it has to
            // wait for the current main-queue block to end.
            batch->photos.push_back(std::move(*photo));
            if (batch->scheduled)
                return;
            batch->scheduled = true;
            Queue::main()->async(finish);
        });
}

// MARK: bursts

void PhotoCaptureMode::shutterLongPressed(bool began)
{
    // TIFF and bracketed shots are not taken as bursts: holding the button gives one ordinary
    // press, and the release has nothing to end.
    const bool ordinary = photoCodecFromSettings().type() == PhotoCodecType::tiff || bracketingEnabled();
    if (began) {
        if (ordinary) {
            shutterPressed();
            return;
        }
        startBurst();
        return;
    }
    if (ordinary)
        return;
    if (burstCapturingState() == CapturingState::capturing)
        stopBurst();
    auto d = delegate();
    // Undoes the focus lock `startBurst` put in place. With manual focus the user's setting is
    // left as it is.
    if (!d || !d->isFocusManual())
        cameraModel()->camera()->setFocusMode(platform::capture::FocusMode::continuousAutoFocus);
}

// Begins continuous capture, unless the mode is busy. The state passes through
// `preparingToBeginCapture` so that a release during the setup is already recognised as belonging
// to a burst. Configuration and metadata are taken once here and handed over for the whole burst.
void PhotoCaptureMode::startBurst()
{
    if (busy())
        return;
    setBurstCapturingState(CapturingState::preparingToBeginCapture);
    auto camera = cameraModel()->camera();
    auto d = delegate();
    // Fixes the focus at the lens's present position so that it does not hunt between frames.
    // Manual focus is already fixed and is not touched.
    if (!d || !d->isFocusManual())
        if (auto position = camera->lensPosition())
            camera->setFocus(*position);
    cameraModel()->setFlashMode(platform::capture::FlashMode::off);
    burstImagesToSaveCounter_ = 0;
    setBurstCapturingState(CapturingState::capturing);
    if (d)
        d->photoCaptureStarted();
    std::weak_ptr<PhotoCaptureMode> weak = weak_from_this();
    // A frame's file is saved also when the mode is gone by the time it is written.
    auto cameraRoll = cameraRoll_;
    // The burst's folder stays the mode's until the burst ends; the camera writes its
    // files there, so it must be the folder the user chose (not a drive's empty mount
    // point).
    burstLease_ = storage_.beginWritingWhereReachable([this] { updateStorageProvider(false); });
    // Destination and filename format are read once, so all files of the burst are treated alike
    // even if the settings change meanwhile.
    const bool toLibrary = burstLease_->provider()->saveToPhotoLibrary();
    const auto format = sharedSettings().filenameFormat();
    camera->photoCapture()->beginBurstCapture(
        burstLease_->provider()->mediaDirectoryURL(), captureConfiguration(), camera->maxSupportedThumbDimensions(),
        metadata(),
        [weak](int index) {
            // Called as frames are captured, ahead of and apart from the file callback below, so
            // the counter on screen does not wait for the disk.
            if (auto self = weak.lock()) {
                ++self->burstFramesCaptured_;
                if (auto d = self->delegate())
                    d->updateBurstCounter(index);
            }
        },
        [weak, cameraRoll, toLibrary, format](std::optional<std::filesystem::path> file,
                                              std::optional<camera::PhotoError> error) {
            // Counts answers, not successes: a frame that failed is counted as well.
            if (auto self = weak.lock())
                ++self->burstFilesAnswered_;
            if (error)
                OSLogging::camera().error("Burst error: {}", camera::description(*error));
            // For a chosen folder the work is done here, as the camera has written the file in its
            // place. For the photo library the file still has to be handed over.
            if (toLibrary && file)
                saveBurstFile(weak, cameraRoll, *file, format);
        });
}

// Hands one written burst file to the photo library and keeps the thumbnail spinner in step. It
// takes the camera roll as an argument and uses the mode only for the spinner and the failure
// alert, so the save goes through without the mode.
void PhotoCaptureMode::saveBurstFile(const std::weak_ptr<PhotoCaptureMode> &weak,
                                     const std::shared_ptr<CameraRollData> &cameraRoll, const std::filesystem::path &path,
                                     CameraRollFilenameFormat format)
{
    if (auto self = weak.lock()) {
        // The counter holds the saves still under way, and the spinner appears when it leaves 0.
        // Two files take it to 1 and 2; the answers bring it to 1 and then 0, where the spinner
        // goes.
        if (self->burstImagesToSaveCounter_ == 0)
            if (auto d = self->delegate())
                d->showThumbnailLoadingSpinner();
        ++self->burstImagesToSaveCounter_;
    }
    // Held for its save so that launch recovery leaves it alone meanwhile.
    PendingSaves::shared().hold(path);
    Queue::global(QualityOfService::standard)->async([weak, cameraRoll, path, format] {
        cameraRoll->saveAsset(AssetToSave{asset_to_save::ImageURL{path}}, format, false, [weak, path](bool saved) {
            // Released whether or not the save succeeded, since the hold covers only the time of
            // the save. Without this the path would stay held after the library has answered.
            PendingSaves::shared().release(path);
            Queue::main()->async([weak, saved] {
                if (!saved)
                    reportSavingFailure(weak, "The photo library did not take a burst photo");
                auto self = weak.lock();
                if (!self)
                    return;
                // The spinner stays a second after the last save of the burst.
                Queue::main()->asyncAfter(std::chrono::seconds(1), [weak] {
                    auto self = weak.lock();
                    if (!self)
                        return;
                    // The count drops after the delay, not before it. A file arriving within that
                    // second finds the counter above 0 and keeps the spinner up instead of making
                    // it flicker.
                    if (--self->burstImagesToSaveCounter_ == 0)
                        if (auto d = self->delegate())
                            d->hideThumbnailLoadingSpinner();
                });
            });
        });
    });
}

// Asks the camera to end the burst and returns while it is still ending. The idle state, and with
// it the release of the storage lease, waits for the camera's answer, because files may be written
// until then.
void PhotoCaptureMode::stopBurst()
{
    setBurstCapturingState(CapturingState::preparingToEndCapture);
    std::weak_ptr<PhotoCaptureMode> weak = weak_from_this();
    cameraModel()->camera()->photoCapture()->endBurstCapture([weak] {
        runOnMain([weak] {
            auto self = weak.lock();
            if (!self)
                return;
            self->setBurstCapturingState(CapturingState::idle);
            if (auto d = self->delegate())
                d->photoCaptureFinished();
        });
    });
}

// Ends a running burst. The completion runs straight away and does not wait for the burst's last
// files or for the camera's answer.
void PhotoCaptureMode::stopCapture(std::function<void()> completion)
{
    if (burstCapturingState() == CapturingState::capturing)
        stopBurst();
    if (completion)
        completion();
}

// MARK: capture button

void PhotoCaptureMode::captureButtonTouchDown()
{
    // Does not take a photo yet, because a tap and a hold look alike at this point. A hold of 500
    // ms starts the long press; a shorter touch is settled in the touch-up or cancel handler. The
    // button animates at once in both cases.
    std::weak_ptr<PhotoCaptureMode> weak = weak_from_this();
    longPressTimer_ = std::make_shared<WorkItem>([weak] {
        auto self = weak.lock();
        // The timer is cleared before the long press starts. A set `longPressTimer_` therefore
        // means that the touch is still undecided, which is what the handlers below rely on.
        if (self && self->longPressTimer_) {
            self->longPressTimer_.reset();
            self->shutterLongPressed(true);
        }
    });
    Queue::main()->asyncAfter(std::chrono::milliseconds(500), longPressTimer_);
    if (auto d = delegate())
        d->animateCaptureButtonDown();
}

void PhotoCaptureMode::captureButtonTouchCancelled()
{
    // A touch cancelled before the 500 ms are over still counts as a tap and takes its photo. The
    // timer has to go first, or it would start a long press with no finger on the button.
    if (longPressTimer_) {
        longPressTimer_->cancel();
        longPressTimer_.reset();
        shutterPressed();
    }
    const auto state = burstCapturingState();
    // A touch cancelled during a burst ends it like a release, since no touch-up would follow to
    // do so.
    if (state == CapturingState::preparingToBeginCapture || state == CapturingState::capturing)
        shutterLongPressed(false);
    if (auto d = delegate())
        d->animateCaptureButtonCancel();
}

// Settles the touch by what is going on at the release. Let go after 200 ms, the timer is still
// pending and one photo is taken. After 800 ms a burst is normally running and is ended. If the
// hold gave an ordinary shot instead, as with TIFF, the timer is gone and no burst runs, so the
// cases below apply.
void PhotoCaptureMode::captureButtonTouchUp(int pressKind)
{
    const auto state = burstCapturingState();
    if (state == CapturingState::preparingToBeginCapture || state == CapturingState::capturing) {
        shutterLongPressed(false);
        return;
    }
    auto d = delegate();
    if (longPressTimer_) {
        // Released before the long press began: a tap, one photo (the timer would
        // otherwise start a burst that no release ends).
        longPressTimer_->cancel();
        longPressTimer_.reset();
        shutterPressed();
        if (d)
            d->animateCaptureButtonUp();
        return;
    }
    if (pressKind == 1 && d && d->isQuickPress()) {
        // The flash is shown only when a photo really started, not when the press was refused,
        // began a countdown or stopped something.
        if (shutterPressed() == ShutterPressResult::captureStarted)
            d->animateCaptureFlash();
        // The press ends too: the button does not stay pressed behind its flash.
        d->animateCaptureButtonUp();
        return;
    }
    if (d)
        d->animateCaptureButtonUp();
}

}  // namespace app
