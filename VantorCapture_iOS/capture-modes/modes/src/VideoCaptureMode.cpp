/*
 * Runs movie recording for the capture screen: it sets up the camera session from the stored
 * settings, starts and stops a movie, and hands the finished file to the photo library or leaves
 * it in the storage chosen for it. prepare() comes first and ends in applyCameraSettings() on the
 * main thread. Shutter and touch events then pass through toggleRecording() to startRecording() or
 * stopRecording(), and both the answer to a stop and the camera's own report end in
 * recordingEnded(). capturingState() and isLoadingSettings_ gate overlapping work, while
 * recordingURL_ and recordingLease_ mark the movie in progress. Camera callbacks hold the mode
 * weakly and hop to the main thread before they touch the recording state.
 */
#include <App/CaptureModes/VideoCaptureMode.h>

#include <App/Analytics/Analytics.h>
#include <App/CrashReporting/ErrorRecords.h>
#include <App/Logging/OSLogging.h>
#include <App/PhotoCapture/CaptureMetadata.h>
#include <App/PresenterModels/PresenterModels.h>
#include <App/PresenterModels/StorageMonitor.h>

#include <Camera/AudioController.h>
#include <Camera/Discovery.h>
#include <Patinor/MetalEngine.h>
#include <Platform/Dispatch/Dispatch.h>
#include <VantorAppKit/Asset.h>
#include <VantorAppKit/Filter.h>

#include <fmt/format.h>

#include <cmath>
#include <system_error>

namespace app {

namespace fs = std::filesystem;
using platform::capture::VideoCodecType;
using platform::dispatch::MainQueue;
using platform::dispatch::QualityOfService;
using platform::dispatch::Queue;
using Modification = camera::VideoFormatDescription::Modification;

namespace {

// A free name for the movie: the prefix, then "_1", "_2" … when a file has it.
fs::path freeMovieURL(const MediaStorageProvider &provider, const std::string &name)
{
    auto url = provider.mediaURL(name, "MOV");
    std::error_code ec;
    // The error_code form makes a failed check count as "no such file", so it ends the loop
    // instead of throwing. With "A" and "A_1" taken, the loop tries both and returns "A_2". The
    // bound on n keeps the search finite.
    for (int n = 1; fs::exists(url, ec) && n < 1000; ++n)
        url = provider.mediaURL(name + "_" + std::to_string(n), "MOV");
    return url;
}

// The movie's first frame, upright, as the gallery's thumbnail.
std::optional<platform::photos::Thumbnail> firstFrameThumbnail(const fs::path &movie)
{
    auto asset = appkit::URLAsset::make(movie);
    const auto frame = appkit::thumbnail(*asset, std::nullopt, std::nullopt, nullptr);
    // A frame that cannot be read is not an error for the save: the asset then simply goes to the
    // library without a thumbnail.
    if (!frame)
        return std::nullopt;
    return thumbnailOf(*frame);
}

}  // namespace

// A null storage provider is replaced by the camera roll one, so the storage starts with a usable
// provider. A null camera roll is accepted as it stands, and saveMovie() deals with it.
VideoCaptureMode::VideoCaptureMode(std::shared_ptr<CameraModel> cameraModel,
                                   std::shared_ptr<ImageProcessingModel> imageProcessing,
                                   std::shared_ptr<AppSettingsProvider> settings,
                                   std::shared_ptr<MediaStorageProvider> storageProvider,
                                   std::shared_ptr<CameraRollData> cameraRoll)
    : CaptureModeBase(CaptureModeType::video, "CaptureMode.video", std::move(cameraModel),
                      std::move(imageProcessing), std::move(settings)),
      storage_(storageProvider ? std::move(storageProvider) : std::make_shared<CameraRollStorageProvider>()),
      cameraRoll_(std::move(cameraRoll))
{
    // The pair is ordered important, then opportunistic, and callers unpack it by position. It is
    // queried afresh on each call, because the cache check reads it once to decide and again for
    // the text.
    cacheCapacities_ = [] {
        const auto &storage = FileStorage::shared();
        return std::pair{storage.availableCapacityForImportantUsage(), storage.availableCapacityForOpportunisticUsage()};
    };
    // Seconds as a double. The touch handlers subtract two readings, so where the clock starts
    // from does not matter.
    mediaTime_ = [] {
        return std::chrono::duration<double>(platform::dispatch::clock()->now().time_since_epoch()).count();
    };
}

double VideoCaptureMode::now() const { return mediaTime_(); }

// Storing the manager does not switch the storage by itself; that happens at the next
// updateStorageProvider().
void VideoCaptureMode::setCustomStorageManager(std::shared_ptr<CustomStorageManager> manager)
{
    customStorageManager_ = std::move(manager);
}

void VideoCaptureMode::updateStorageProvider(bool autoConnect)
{
    // Without a manager the current provider stays. The app:: qualifier is needed because this
    // member hides the free function of the same name.
    if (customStorageManager_)
        app::updateStorageProvider(storage_, *customStorageManager_, captureModeType(), customStorageDelegate(),
                                   autoConnect);
}

bool VideoCaptureMode::audioMeteringEnabled() const { return settingsProvider()->video().audioMeteringEnabled(); }

// MARK: settings as the camera gets them

VideoCodecType VideoCaptureMode::preferredVideoCodec() const
{
    // The codec mode decides which of two separately stored formats counts, so switching modes
    // does not lose the choice made in the other.
    const auto &video = settingsProvider()->video();
    return video.videoCodecMode() == VideoCodecMode::proRes ? codecType(video.proResVideoFormat())
                                                            : codecType(video.standardVideoFormat());
}

camera::VideoFormatDescription VideoCaptureMode::preferredVideoFormat() const
{
    const auto &video = settingsProvider()->video();
    const auto space = video.colorSpace();
    // The log profile needs the 4:2:2 formats, and so does ProRes.
    const bool chroma422 = space == ColorSpace::appleLog || video.videoCodecMode() == VideoCodecMode::proRes;
    // ProRes gives 4:2:2 whatever the colour space, and so does the log space with a standard
    // codec; a standard codec in another space gives 4:2:0.
    return camera::VideoFormatDescription(video.resolution(), video.frameRate().fps, captureColorSpace(space),
                                          chroma422 ? camera::ChromaSubsamplingType::s422
                                                    : camera::ChromaSubsamplingType::s420);
}

// Lists the ways to relax a format, single changes first and combined ones last. A 4K, 120 fps,
// 4:2:2 format with a colour space yields five entries: 30 fps, 1080p, no colour space, those
// three together, and the three plus free chroma subsampling. A 1080p, 30 fps, 4:2:0 format
// without a colour space yields an empty list.
std::vector<camera::VideoFormatFallback> VideoCaptureMode::formatFallbacks(const camera::VideoFormatDescription &preferred)
{
    std::vector<camera::VideoFormatFallback> fallbacks;
    const auto p1080 = camera::Resolution(1920, 1080);
    if (preferred.frameRate > 60)
        fallbacks.push_back({Modification::frameRate(30)});
    if (preferred.resolution.preset() != camera::ResolutionPreset::p1080)
        fallbacks.push_back({Modification::resolution(p1080)});
    if (preferred.colorSpace)
        fallbacks.push_back({Modification::colorSpace(std::nullopt)});
    // The combined entries exist for 4:2:2 alone. The first keeps the subsampling and gives up the
    // rest; the last gives that up as well.
    if (preferred.chromaSubsampling == camera::ChromaSubsamplingType::s422) {
        fallbacks.push_back(
            {Modification::frameRate(30), Modification::resolution(p1080), Modification::colorSpace(std::nullopt)});
        fallbacks.push_back({Modification::frameRate(30), Modification::resolution(p1080),
                             Modification::colorSpace(std::nullopt), Modification::chromaSubsampling(std::nullopt)});
    }
    return fallbacks;
}

// The automatic and both cinematic modes are run as standard, and other modes pass unchanged. The
// stored setting is not rewritten, so any path that hands a stabilisation mode to the camera has
// to go through here.
VideoStabilizationMode VideoCaptureMode::appliedStabilization(VideoStabilizationMode stored)
{
    switch (stored) {
    case VideoStabilizationMode::automatic:
    case VideoStabilizationMode::cinematic:
    case VideoStabilizationMode::cinematicExtended:
        return VideoStabilizationMode::standard;
    default:
        return stored;
    }
}

// MARK: preparing the camera

void VideoCaptureMode::prepare(ModeCompletion completion)
{
    // exchange() reads and claims the flag in one step, so a second call during a running
    // configuration changes nothing and is answered without an error. applyCameraSettings() clears
    // the flag.
    if (isLoadingSettings_.exchange(true)) {
        answerOnMain(std::move(completion), std::nullopt);
        return;
    }
    // A running recording writes through its leased provider, so the provider is refreshed only
    // between recordings.
    if (!isCapturing())
        updateStorageProvider(sharedSettings().autoConnectToExternalDrives());
    auto settings = settingsProvider();
    const auto &video = settings->video();
    auto device = storedDevice();
    device.stabilization = appliedStabilization(video.stabilization());
    std::weak_ptr<VideoCaptureMode> weak = weak_from_this();
    // The weak reference keeps this callback from prolonging the mode's life. If the mode has
    // gone, its part of the session setup is skipped.
    device.additionalSessionConfiguration = [weak] {
        if (auto self = weak.lock())
            self->configureEngineSession();
    };
    const auto preferred = preferredVideoFormat();
    // Without permission the request carries no audio configuration; the user is told later, in
    // warnIfMicrophoneDenied().
    const bool microphone = camera::AudioController::isMicrophoneAuthorized();
    VideoFormatRequest format{preferred, formatFallbacks(preferred),
                              microphone ? std::optional(video.audioConfiguration()) : std::nullopt, std::nullopt,
                              preferredVideoCodec()};
    cameraModel()->configureForVideoMode(
        device, format,
        [weak, settings, camera = cameraModel()->camera(), completion](std::optional<ConfigurationError> error) {
            // The camera may end up with another codec than the one asked for, and the stored
            // choice then follows it. ProRes is left out because the loop compares standard
            // formats. Settings and camera are captured strongly, so this works even when the mode
            // has gone.
            if (!error && settings->video().videoCodecMode() == VideoCodecMode::standard) {
                const auto applied = camera->videoCodec();
                for (auto choice : kStandardVideoFormatAllCases)
                    if (codecType(choice) == applied && settings->video().standardVideoFormat() != choice) {
                        OSLogging::camera().notice("Storing the video codec in use: {}", displayName(choice));
                        settings->video().setStandardVideoFormat(choice);
                    }
            }
            // The caller is answered on both paths: by applyCameraSettings() while the mode lives,
            // directly otherwise.
            if (auto self = weak.lock())
                runOnMain([self, error, completion] { self->applyCameraSettings(error, completion); });
            else
                answerOnMain(completion, error);
        });
}

// Inside the camera's session configuration, on its queue. The movie codec goes
// with the configuration itself (the camera model retries a refused one).
void VideoCaptureMode::configureEngineSession()
{
    auto &camera = *cameraModel()->camera();
    const auto &video = settingsProvider()->video();
    // Bracketing, flash and Live Photo belong to still capture and are switched off for the movie
    // session; the torch instead follows the shared setting.
    camera.disableBracketedExposure();
    cameraModel()->setFlashMode(platform::capture::FlashMode::off);
    cameraModel()->setTorchMode(sharedSettings().torchMode());
    camera.setPhotoQuality(platform::capture::QualityPrioritization::balanced);
    camera.setCustomVideoBitrate(averageBitrate(video.videoBitrate()));
    // Errors from this call and from the stabilisation below are discarded, so a refusal of either
    // does not fail the configuration.
    camera.setLivePhotoCapture(false, [](std::optional<camera::Error>) {});
    camera.setVideoStabilization(appliedStabilization(video.stabilization()),
                                 [](std::optional<camera::CameraSettingsError>) {});
}

// Runs after the configuration whether it succeeded or not. The error does not cut the steps
// short; it is passed on to the completion at the end.
void VideoCaptureMode::applyCameraSettings(std::optional<ConfigurationError> error, ModeCompletion completion)
{
    attachedLensChanged();
    isLoadingSettings_ = false;
    auto &video = settingsProvider()->video();
    // The camera model gets the settings before the colour profile is read from them, so anything
    // it changes there is picked up below.
    cameraModel()->saveVideoFormat(video);
    const auto profile = video.colorProfile();
    auto &camera = *cameraModel()->camera();
    // A resolution and a frame rate together show that the camera has a running format. The
    // engine, the processing model, the settings and the delegate then get the same profile;
    // without a format they keep what they had.
    if (camera.videoResolution() && camera.frameRate()) {
        imageProcessingModel()->metalEngine()->enableColorProfile(profile);
        imageProcessingModel()->setColorProfile(profile);
        video.setColorProfile(profile);
        if (auto d = delegate())
            d->colorProfileChanged(profile);
    }
    std::weak_ptr<VideoCaptureMode> weak = weak_from_this();
    // Posted rather than called, so the tools are refreshed in a later turn of the main queue,
    // after this function has returned.
    Queue::main()->async([weak] {
        if (auto self = weak.lock())
            if (auto d = self->delegate())
                d->updateVideoTools();
    });
    checkSystemCacheStorage();
    warnIfMicrophoneDenied();
    answerOnMain(std::move(completion), std::move(error));
}

void VideoCaptureMode::attachedLensChanged()
{
    const auto dims = desqueezedOutputDimensions();
    // Passing nothing clears an earlier custom size, which matters when a lens that needed one is
    // taken off.
    cameraModel()->setCustomVideoOutputDimensions(
        dims ? std::optional(platform::capture::Size{dims->width, dims->height}) : std::nullopt);
    const auto lens = vantorLens();
    auto device = cameraModel()->camera()->device();
    // The anamorphic viewfinder needs both an anamorphic lens and the back camera. With the front
    // camera the flag is false even while the lens is selected.
    const bool anamorphicOnBack = lens && lens->category == VantorLensCategory::anamorphic && device &&
                                  device->position() == DevicePosition::back;
    imageProcessingModel()->updateAnamorphicViewfinder(anamorphicOnBack, false, lens);
}

void VideoCaptureMode::setVideoStabilization(VideoStabilizationMode mode)
{
    // Dropped while settings load or a recording is in any stage. After this check the loading
    // flag blocks the shutter until the camera answers, and an answer with an error lifts it too.
    if (isLoadingSettings_ || capturingState() != CapturingState::idle)
        return;
    isLoadingSettings_ = true;
    std::weak_ptr<VideoCaptureMode> weak = weak_from_this();
    cameraModel()->camera()->setVideoStabilization(appliedStabilization(mode),
                                                   [weak](std::optional<camera::CameraSettingsError>) {
                                                       if (auto self = weak.lock())
                                                           self->isLoadingSettings_ = false;
                                                   });
}

void VideoCaptureMode::changeCaptureDevice(DeviceType type, DevicePosition position, ModeCompletion completion)
{
    // Dropped, without an answer, while busy or recording.
    if (isLoadingSettings_ || capturingState() != CapturingState::idle)
        return;
    // The session keeps its shape: the new camera takes the running format (or the
    // nearest the camera offers) and the stored stabilisation. Answered at once, also
    // when there is no such camera.
    if (auto device = camera::captureDevice(type, position))
        cameraModel()->camera()->switchDevice(std::move(device), true,
                                              appliedStabilization(settingsProvider()->video().stabilization()));
    answerOnMain(std::move(completion), std::nullopt);
}

// MARK: warnings

const char *VideoCaptureMode::noAudioTitle() { return "Warning: No Audio"; }

const char *VideoCaptureMode::noAudioMessage()
{
    return "The current configuration has no audio source, so any captured video will be silent. Please check your "
           "mic configuration or restart the app if this is unexpected.";
}

const char *VideoCaptureMode::microphoneDeniedTitle() { return "Microphone Access Denied"; }

const char *VideoCaptureMode::microphoneDeniedMessage()
{
    return "If you do nothing, videos will be recorded without audio. Please enable microphone permissions in "
           "Settings.";
}

void VideoCaptureMode::warnIfMicrophoneDenied()
{
    if (camera::AudioController::isMicrophoneAuthorized())
        return;
    if (auto d = delegate())
        d->showOpenSettingsAlert(microphoneDeniedTitle(), microphoneDeniedMessage(), "Continue Without Audio");
}

std::string VideoCaptureMode::systemCacheWarningMessage(std::optional<std::int64_t> freeBytes,
                                                        std::optional<std::pair<std::int64_t, std::int64_t>> capacities)
{
    std::string first;
    // The first capacity is the divisor below, so it must be above zero. If a figure is missing,
    // the message falls back to a sentence without numbers.
    if (freeBytes && capacities && capacities->first > 0) {
        const auto [important, opportunistic] = *capacities;
        // The gap between the two capacities is taken as space held by caches. With 100 GB
        // important and 40 GB opportunistic, the share is 60 percent.
        const double share = double(important - opportunistic) / double(important) * 100.0;
        const double gigabytes = double(*freeBytes) / 1e9;
        // Units are decimal: 250,000,000,000 bytes reads "250.00 GB", and 1,500,000,000,000 bytes
        // reads "1.50 TB".
        const std::string size = gigabytes >= 1000 ? fmt::format("{:.2f} TB", gigabytes / 1000)
                                                   : fmt::format("{:.2f} GB", gigabytes);
        first = "Though your device has about " + size + " of \"free\" storage, " +
                std::to_string(std::lround(share)) + "% of that space is currently occupied by system caches.";
    } else {
        first = "A large percentage of your device's \"free\" storage is currently occupied by system caches.";
    }
    return first +
           "\n\nIf you record now, it is highly likely that the system will try to free up space during the "
           "recording, fail to do so fast enough, then stop the recording prematurely.\n\nUnfortunately, Fotaro "
           "can't clear these caches by itself. We recommend either:\n(a) Opening the native Camera app and "
           "enabling ProRes – an option to free resources should appear \n(b) Recording to an external SSD or SD "
           "card";
}

void VideoCaptureMode::checkSystemCacheStorage()
{
    auto d = delegate();
    // The warning concerns ProRes movies that go to the camera roll, and the delegate's flag keeps
    // it from coming back after it was shown. The cast tests the actual provider, so a recording
    // to another kind of storage is not warned about.
    if (!d || d->hasShownCacheAlert() || settingsProvider()->video().videoCodecMode() != VideoCodecMode::proRes ||
        !dynamic_cast<const CameraRollStorageProvider *>(storageProvider().get()))
        return;
    const auto [important, opportunistic] = cacheCapacities_();
    // Unknown capacities give no warning, and the zero check protects the division below.
    if (!important || !opportunistic || *important <= 0)
        return;
    // The limit is about a third. With 100 GB important, 70 GB opportunistic gives 0.30 and stays
    // silent, while 60 GB gives 0.40 and warns.
    if (double(*important - *opportunistic) / double(*important) <= 0.33)
        return;
    std::weak_ptr<VideoCaptureMode> weak = weak_from_this();
    // The flag is tested again inside the block because two preparations can each queue one before
    // the first has run; the first sets the flag and the second then returns.
    Queue::main()->async([weak] {
        auto self = weak.lock();
        auto d = self ? self->delegate() : nullptr;
        if (!d || d->hasShownCacheAlert())
            return;
        // Read again at display time, so the percentage shown can differ slightly from the one
        // that led here. Both values must be known for the message to use them.
        const auto [i, o] = self->cacheCapacities_();
        std::optional<std::pair<std::int64_t, std::int64_t>> capacities;
        if (i && o)
            capacities = std::pair{*i, *o};
        d->showStorageWarning(systemCacheWarningMessage(self->storageProvider()->availableCapacity(), capacities));
        d->setHasShownCacheAlert(true);
    });
}

// MARK: shutter and touches

ShutterPressResult VideoCaptureMode::shutterPressed()
{
    if (isLoadingSettings_)
        return ShutterPressResult::busy;
    // Space is checked only before a start. A press during a recording has to reach the stop even
    // when the disk is full.
    if (capturingState() == CapturingState::idle) {
        const auto available = storageProvider()->availableCapacity();
        if (!available)
            OSLogging::fileIO().error("The free space for the movie cannot be read; recording all the same");
        if (isOutOfStorage(available)) {
            OSLogging::camera().notice("Recording refused: {} bytes free", *available);
            if (auto d = delegate())
                d->showOutOfStorageAlert();
            return ShutterPressResult::outOfStorage;
        }
    }
    return toggleRecording();
}

ShutterPressResult VideoCaptureMode::toggleRecording()
{
    switch (capturingState()) {
    // Between states the camera still owes an answer, so a press can neither start nor stop
    // anything.
    case CapturingState::preparingToBeginCapture:
    case CapturingState::preparingToEndCapture:
        return ShutterPressResult::busy;
    case CapturingState::capturing:
        stopRecording();
        return ShutterPressResult::captureStopped;
    case CapturingState::idle:
        break;
    }
    // With an audio output the recording starts at once. Otherwise the user is asked first, since
    // the movie would be silent.
    if (cameraModel()->camera()->hasAudioOutput()) {
        startRecording({});
        return ShutterPressResult::captureStarted;
    }
    auto d = delegate();
    // With no delegate there is nobody to ask, so no silent movie is started.
    if (!d)
        return ShutterPressResult::busy;
    std::weak_ptr<VideoCaptureMode> weak = weak_from_this();
    // The answer can come much later, when the state has changed; startRecording() therefore
    // checks it again.
    d->showVideoAlert(noAudioTitle(), noAudioMessage(), "Continue", [weak](bool proceed) {
        if (auto self = weak.lock(); self && proceed)
            self->startRecording({});
    });
    return ShutterPressResult::awaitingAnswer;
}

void VideoCaptureMode::captureButtonTouchDown()
{
    // Noted before the press is handled, so the hold time counts from the touch and not from the
    // moment the camera begins.
    shutterButtonDownStartTime_ = now();
    shutterPressed();
    // A start or a stop has left the idle state by now, so this animation belongs to a press that
    // was refused or that waits for the user's answer.
    if (capturingState() == CapturingState::idle)
        if (auto d = delegate())
            d->animateCaptureButtonDown();
}

void VideoCaptureMode::captureButtonTouchUp(int pressKind)
{
    auto d = delegate();
    // This branch needs a recording that has really begun. A touch that stopped one on its way
    // down has already moved the state on, so its release does not land here.
    if (capturingState() == CapturingState::capturing && shutterButtonDownStartTime_) {
        // A tap leaves the recording running; a press held over a second records
        // while it is held.
        if (now() - *shutterButtonDownStartTime_ > 1.0) {
            // A touch at 10.0 s released at 11.4 s was held for 1.4 s and stops the recording;
            // released at 10.3 s, it leaves the recording running.
            logShutterButtonEvent(true, static_cast<ShutterSource>(pressKind));
            shutterPressed();
            if (d)
                d->animateCaptureButtonUp();
        }
        return;
    }
    if (pressKind == 1 && d && d->isQuickPress()) {
        logShutterButtonEvent(true, static_cast<ShutterSource>(pressKind));
        shutterPressed();
        d->animateCaptureFlash();
        return;
    }
    if (d)
        d->animateCaptureButtonUp();
}

void VideoCaptureMode::captureButtonTouchCancelled()
{
    // A cancelled touch resets the button only when idle. A recording that the touch has started
    // goes on.
    if (capturingState() == CapturingState::idle)
        if (auto d = delegate())
            d->animateCaptureButtonCancel();
}

void VideoCaptureMode::shutterLongPressed(bool began)
{
    // The start of a long press toggles, and its end toggles again only once the recording runs.
    // An end that comes while the camera is still preparing does nothing.
    if (began || capturingState() == CapturingState::capturing)
        toggleRecording();
}

// MARK: recording

bool VideoCaptureMode::autoTorchWithoutLens() const
{
    // startRecording() and the two ways a recording can finish share this test, so that a torch
    // set to automatic at the start is switched off again at the end.
    return sharedSettings().torchMode() == platform::capture::TorchMode::automatic && !sharedSettings().vantorLens();
}

// Starts without the free-space check and the no-audio question of the shutter path. The
// completion gets false when busy, otherwise the camera's answer.
void VideoCaptureMode::capture(std::function<void(bool)> completion)
{
    if (isLoadingSettings_ || capturingState() != CapturingState::idle) {
        if (completion)
            completion(false);
        return;
    }
    startRecording(std::move(completion));
}

void VideoCaptureMode::startRecording(std::function<void(bool)> completion)
{
    // Repeated here because the no-audio alert calls this function directly, after a delay of
    // unknown length.
    if (isLoadingSettings_ || capturingState() != CapturingState::idle) {
        if (completion)
            completion(false);
        return;
    }
    // Set before any other step, so another press during the preparation is answered as busy.
    setCapturingState(CapturingState::preparingToBeginCapture);
    if (autoTorchWithoutLens())
        cameraModel()->setTorchMode(platform::capture::TorchMode::automatic);
    // A folder that is not where it was (its drive unplugged, or it was moved) is
    // resolved again: a moved folder is found, a gone one falls back to the photo
    // library (the presenter tells the user), and this recording goes where that leads.
    recordingLease_ = storage_.beginWritingWhereReachable([this] { updateStorageProvider(false); });
    // The lease fixes the provider for this one movie. It is held until recordingEnded() or a
    // failed start, so the folder chosen here and the later question of whether to save to the
    // library come from the same provider.
    const auto &provider = *recordingLease_->provider();
    std::error_code ec;
    // A movie bound for the library is first written into the provider's own folder, which may not
    // exist yet. The error_code form keeps a failure from throwing.
    if (provider.saveToPhotoLibrary())
        fs::create_directories(provider.mediaDirectoryURL(), ec);
    const auto url = freeMovieURL(provider, camera::Metadata::fileNamePrefix());
    const auto metadata = captureMetadata(sharedSettings(), *cameraModel()->camera(),
                                          OrientationManager::shared().deviceOrientation.load());
    // Set before the camera is asked to start, because the finishing code takes a missing URL to
    // mean that no recording of this mode is running.
    recordingURL_ = url;
    // Traces of the previous recording must go: an old report or waiting flag would make this
    // movie's stop finish with the wrong result.
    stopAwaitsCameraReport_ = false;
    endedForFullDisk_ = false;
    cameraReport_.reset();
    if (provider.saveToPhotoLibrary())
        PendingSaves::shared().hold(url);  // launch recovery leaves a movie being recorded alone
    OSLogging::camera().notice("Starting a recording to {}", url.filename().string());
    std::weak_ptr<VideoCaptureMode> weak = weak_from_this();
    cameraModel()->camera()->startVideoRecording(url, metadata, [weak, url, completion](bool began) {
        runOnMain([weak, url, completion, began] {
            // The completion is called even when the mode has gone, so the caller is not left
            // waiting.
            if (completion)
                completion(began);
            auto self = weak.lock();
            if (!self)
                return;
            auto d = self->delegate();
            // The state changes before the delegate is told, so the delegate already sees a
            // running recording.
            if (began) {
                self->setCapturingState(CapturingState::capturing);
                if (d)
                    d->videoRecordingStarted();
                return;
            }
            OSLogging::camera().error("The recording to {} did not begin", url.filename().string());
            // A failed start undoes what was set up above: the hold on the file, the URL and the
            // lease go, then the state returns to idle and the torch goes off.
            PendingSaves::shared().release(url);
            self->recordingURL_.reset();
            self->recordingLease_.reset();
            if (d)
                d->showCaptureFailureAlert();
            self->setCapturingState(CapturingState::idle);
            if (self->autoTorchWithoutLens())
                self->cameraModel()->setTorchMode(platform::capture::TorchMode::off);
        });
    });
}

// The completion runs as soon as the stop has been requested; the movie may still be being written
// at that point.
void VideoCaptureMode::stopCapture(std::function<void()> completion)
{
    if (capturingState() == CapturingState::capturing)
        stopRecording();
    if (completion)
        completion();
}

void VideoCaptureMode::stopRecording(bool outOfStorage)
{
    // Marked before the state check, so a recording that is already stopping also counts as ended
    // by a full disk and does not raise the general failure alert.
    if (outOfStorage)
        endedForFullDisk_ = true;
    if (capturingState() != CapturingState::capturing)
        return;
    setCapturingState(CapturingState::preparingToEndCapture);
    std::weak_ptr<VideoCaptureMode> weak = weak_from_this();
    // The first callback reports that saving is under way, the second brings the result. Both may
    // arrive off the main thread, hence the hops.
    cameraModel()->camera()->stopVideoRecording(
        [weak] {
            runOnMain([weak] {
                if (auto self = weak.lock())
                    if (auto d = self->delegate())
                        d->videoRecordingSaving();
            });
        },
        [weak](std::optional<fs::path> url, std::optional<std::string>, std::optional<std::string> error) {
            runOnMain([weak, url, error] {
                auto self = weak.lock();
                if (!self)
                    return;
                // A URL or an error settles the recording. An answer with neither means the
                // outcome has to come from the camera's report.
                if (url || error) {
                    self->recordingEnded(url, error);
                    return;
                }
                // The camera had ended the recording itself (its writer failed): the
                // movie comes with the camera's own report.
                if (self->cameraReport_) {
                    // Copied out first, because recordingEnded() resets the stored report.
                    auto [reportedURL, reportedError] = *self->cameraReport_;
                    self->recordingEnded(reportedURL, reportedError);
                } else {
                    // The report has not come yet, so cameraFinishedRecording() is told to finish
                    // the recording itself when it does.
                    self->stopAwaitsCameraReport_ = true;
                }
            });
        });
}

void VideoCaptureMode::cameraFinishedRecording(const std::optional<fs::path> &url,
                                               const std::optional<std::string> &error)
{
    // Only a report of this mode's running recording counts (a stop of its own has
    // answered, and ended it, first).
    if (!recordingURL_ || (url && *url != *recordingURL_))
        return;
    switch (capturingState()) {
    case CapturingState::capturing:
        // Nobody stopped the recording yet: the stop clears the camera's flag and
        // answers with nothing; the movie is this report's.
        cameraReport_ = std::pair{url, error};
        // The report must be stored before this call, since the stop's empty answer looks for it.
        stopRecording();
        return;
    // The stop's answer and the camera's report can come in either order. If the empty answer came
    // first, the report finishes the recording; otherwise it is kept for the answer to pick up.
    case CapturingState::preparingToEndCapture:
        if (stopAwaitsCameraReport_)
            recordingEnded(url, error);
        else
            cameraReport_ = std::pair{url, error};
        return;
    default:
        return;
    }
}

void VideoCaptureMode::recordingEnded(std::optional<fs::path> url, std::optional<std::string> error)
{
    // The URL is cleared just below, so a second call for the same recording ends here and the
    // movie is not saved twice.
    if (!recordingURL_)
        return;
    const auto started = *recordingURL_;
    recordingURL_.reset();
    stopAwaitsCameraReport_ = false;
    cameraReport_.reset();
    if (autoTorchWithoutLens())
        cameraModel()->setTorchMode(platform::capture::TorchMode::off);
    // A movie the writer finished after a failure comes back under its name too.
    std::error_code ec;
    // A file of zero bytes is not taken for a movie.
    if (!url && fs::exists(started, ec) && fs::file_size(started, ec) > 0)
        url = started;
    // The movie is written: the provider may change from here on.
    const auto lease = std::move(recordingLease_);
    // On the library path the hold on the file lasts until saveMovie() has its answer. In the
    // other cases nothing more will happen to the file, so the hold ends here.
    if (url && lease && lease->provider()->saveToPhotoLibrary())
        saveMovie(*url);
    else
        PendingSaves::shared().release(started);
    // An error does not exclude a movie: a recording that was cut short can be handed to the
    // library above and still be reported here.
    if (error) {
        const std::string text = "Failure upon stopping video recording: " + *error;
        OSLogging::camera().error("Failure upon stopping video recording: {}", *error);
        recordCaptureError(CaptureError{CaptureError::Kind::capturingMedia, text});
        // A full disk is told by the presenter's "Out of Storage".
        if (!endedForFullDisk_)
            if (auto d = delegate())
                d->showCaptureFailureAlert();
    }
    endedForFullDisk_ = false;
    // Idle is set before the delegate hears of the end, so it can start the next recording from
    // that call.
    setCapturingState(CapturingState::idle);
    if (auto d = delegate())
        d->videoRecordingFinished();
}

// The first frame is decoded off the main thread; the save then moves the movie
// into the library. The save holds the camera roll itself, so a movie whose mode is
// gone (the quit) still reaches the library.
void VideoCaptureMode::saveMovie(const fs::path &url)
{
    // Counts movies handed over; movieSavesAnswered_ counts the camera roll's answers, successful
    // or not.
    ++moviesHandedToLibrary_;
    OSLogging::camera().notice("Saving the movie {} to the photo library", url.filename().string());
    // What the worker needs is copied here, so the background block does not reach into the mode.
    auto cameraRoll = cameraRoll_;
    const auto format = sharedSettings().filenameFormat();
    std::weak_ptr<VideoCaptureMode> weak = weak_from_this();
    Queue::global(QualityOfService::utility)->async([cameraRoll, url, format, weak] {
        AssetToSave asset{asset_to_save::VideoURL{url}, firstFrameThumbnail(url)};
        // Without a camera roll the file stays where it was written, and only the hold on it is
        // given up.
        if (!cameraRoll) {
            PendingSaves::shared().release(url);
            return;
        }
        cameraRoll->saveAsset(std::move(asset), format, true, [url, weak](bool saved) {
            // Released on success and failure alike. After a failure the file is still in its
            // folder, and launch recovery is no longer told to leave it alone.
            PendingSaves::shared().release(url);
            if (!saved) {
                // Kept, but not in the library: the user is told, as of any failed capture.
                OSLogging::fileIO().error("The movie {} stays in the recovery folder", url.filename().string());
                runOnMain([weak] {
                    if (auto self = weak.lock())
                        if (auto d = self->delegate())
                            d->showCaptureFailureAlert();
                });
            }
            if (auto self = weak.lock())
                ++self->movieSavesAnswered_;
        });
    });
}

}  // namespace app
