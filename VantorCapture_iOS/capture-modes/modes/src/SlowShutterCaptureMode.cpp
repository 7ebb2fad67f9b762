/*
 * Runs a long exposure by folding viewfinder frames through a light-trails or motion-blur filter,
 * then grabs the folded frame and saves it as a photo or Live Photo. A shutter press starts an
 * optional countdown, then capture adds the filter and may start a movie; a timer or another press
 * leads to stopCapture, which hands everything to finishExposure. The capturing state gates each
 * step, going from idle through preparing, capturing and ending back to idle once the frame is
 * taken. Encoding and saving continue after that, on captured shared objects, so they do not need
 * the mode to stay alive. Asynchronous callbacks hold the mode weakly and answer on the main
 * thread.
 */
#include <App/CaptureModes/SlowShutterCaptureMode.h>

#include <App/Analytics/Analytics.h>
#include <App/CrashReporting/ErrorRecords.h>
#include <App/Logging/OSLogging.h>
#include <App/Orientation/OrientationManager.h>
#include <App/PostProcessing/ImageManipulation.h>

#include <Camera/Camera.h>
#include <Camera/PhotoCapture.h>
#include <Patinor/SlowShutterFilter.h>
#include <Platform/Device/Device.h>
#include <Platform/Dispatch/Dispatch.h>
#include <Platform/Media/StillImage.h>

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace app {

namespace fs = std::filesystem;
using platform::dispatch::Duration;
using platform::dispatch::QualityOfService;
using platform::dispatch::Queue;
using platform::dispatch::Timer;

// An exposure's Live Photo movie, from the recording's start until the finished photo
// and movie are saved together. Main thread only.
struct SlowShutterCaptureMode::LivePhotoMovie {
    // Where the recording was told to write. The path that comes back with the answer is kept
    // apart in movie, because a recording can end without one.
    fs::path url;
    // The start is answered asynchronously, so an exposure can end while this is still pending.
    // Only a recording that began is asked to stop; a refused one has already been answered with
    // no movie.
    enum class Start : std::uint8_t { pending, began, refused } start = Start::pending;
    // Set when the exposure ends before the start is answered. The start callback then issues the
    // stop, so the recording does not run on after its exposure.
    bool stopWhenStarted = false;
    // The recording's answer to its stop (or its refused start): the movie and its
    // content identifier, when there is one of each.
    bool answered = false;
    // Empty after a refused start or a failed recording. It may be set while identifier is empty,
    // and then the photo is saved without it.
    std::optional<fs::path> movie;
    std::optional<std::string> identifier;
    // The finished photo, once encoded (none: no picture); then what saves the pair.
    bool photoDone = false;
    // An empty value means encoding gave no picture, which photoDone tells apart from a photo that
    // has not arrived yet.
    std::optional<platform::media::Bytes> photo;
    // Set by finishExposure when the exposure ends. Until then answer only stores its values, so a
    // start refused early in the exposure waits here for the photo.
    std::function<void(std::optional<platform::media::Bytes>, std::optional<fs::path>, std::optional<std::string>)> save;

    // Takes the movie's half of the pair. Empty arguments are a valid answer and still count as
    // one, otherwise the photo would wait for a movie that is not coming.
    void answer(std::optional<fs::path> url, std::optional<std::string> id)
    {
        answered = true;
        movie = std::move(url);
        identifier = std::move(id);
        saveWhenBoth();
    }
    void photoEncoded(std::optional<platform::media::Bytes> bytes)
    {
        photoDone = true;
        photo = std::move(bytes);
        saveWhenBoth();
    }
    // Called after either half arrives, in whichever order. Movie first: answered is true but
    // photoDone is false, so nothing happens; the later photoEncoded call passes the test and
    // saves.
    void saveWhenBoth()
    {
        if (!answered || !photoDone || !save)
            return;
        // Emptying save before the call makes the hand-over happen once, and releases what the
        // function captured, including the storage lease, when this scope ends.
        auto handOver = std::exchange(save, nullptr);
        handOver(std::move(photo), std::move(movie), std::move(identifier));
    }
};

namespace {

// The photo with the Live Photo content identifier in its maker note; the photo as it
// was when it cannot be written (a HEIF: exiv2 does not write into one).
platform::media::Bytes addingContentIdentifier(const std::string &identifier, const platform::media::Bytes &photo)
{
    // Only the maker note entry is put in these properties; the identifier is the one the
    // recording returned, so photo and movie carry the same value.
    auto properties = platform::media::ImageProperties::object();
    properties["{MakerApple}"] = {{"17", identifier}};
    auto written = platform::media::writeMetadata(photo, properties);
    // A failed write is logged and not passed on, so the caller still has a photo to save.
    if (!written) {
        OSLogging::fileIO().error("The Live Photo's content identifier was not written into the photo: {}",
                                  platform::media::text(written.error()));
        return photo;
    }
    return std::move(*written);
}

// A movie of the recording that did not become a Live Photo's: nobody else keeps it.
void discardMovie(const std::optional<fs::path> &movie)
{
    // With an error code, remove does not throw and returns false for a missing file or a failure.
    // The notice is therefore logged only when a file was really removed.
    std::error_code ec;
    if (movie && fs::remove(*movie, ec))
        OSLogging::camera().notice("Removed the Live Photo movie {}: the photo is saved alone",
                                   movie->filename().string());
}

// Goes through a double-based duration because timer lengths may be fractional. The cast truncates
// towards zero to whole ticks of Duration.
Duration secondsDuration(double seconds)
{
    return std::chrono::duration_cast<Duration>(std::chrono::duration<double>(seconds));
}

// Lengths without a display text fall back to their raw number, so log lines and analytics do not
// get an empty length.
std::string lengthText(SlowShutterExposureLength length)
{
    const std::string text = displayText(length);
    return text.empty() ? fmt::format("{}", rawValue(length)) : text;
}

}  // namespace

// 30 units at a time scale of 30 is 30/30, one second between frames.
platform::media::Time SlowShutterCaptureMode::livePhotoFrameRate() { return platform::media::Time::make(30, 30); }

// A deny list compared by whole name: "iPhone 6" gives false, while "iPhone 6s" matches no entry
// and gives true. A model missing from the list, new or unknown, counts as supported.
bool SlowShutterCaptureMode::supportsLivePhotoSlowShutter(std::string_view modelName)
{
    constexpr std::string_view without[] = {"iPad 2",      "iPad 3",   "iPad 4",        "iPad Mini 2", "iPad Mini 3",
                                            "iPad Mini 4", "iPhone 6", "iPhone 6 Plus", "iPhone 5s"};
    return std::find(std::begin(without), std::end(without), modelName) == std::end(without);
}

bool SlowShutterCaptureMode::supportsLivePhotoSlowShutter()
{
    return supportsLivePhotoSlowShutter(platform::device::modelName());
}

// Without a storage provider the mode saves to the camera roll. The camera roll object itself has
// no such fallback.
SlowShutterCaptureMode::SlowShutterCaptureMode(std::shared_ptr<CameraModel> cameraModel,
                                               std::shared_ptr<ImageProcessingModel> imageProcessing,
                                               std::shared_ptr<AppSettingsProvider> settings,
                                               std::shared_ptr<MediaStorageProvider> storageProvider,
                                               std::shared_ptr<CameraRollData> cameraRoll)
    : CaptureModeBase(CaptureModeType::slowShutter, "CaptureMode.slowShutter", std::move(cameraModel),
                      std::move(imageProcessing), std::move(settings)),
      storage_(storageProvider ? std::move(storageProvider) : std::make_shared<CameraRollStorageProvider>()),
      cameraRoll_(std::move(cameraRoll))
{
}

SlowShutterCaptureMode::~SlowShutterCaptureMode()
{
    cancelTimer();
    // An exposure that never ended leaves no filter folding the viewfinder, and no
    // movie recording on.
    if (filter_)
        imageProcessingModel()->metalEngine()->pointFilterChain().removeFilter(filter_);
    // livePhotoMovie_ is set only while an exposure runs, because stopCapture takes it out. A
    // movie already being paired with its photo is thus left alone here, and only one whose
    // exposure was abandoned is stopped and deleted.
    if (livePhotoMovie_)
        cameraModel()->camera()->stopVideoRecording(
            nullptr, [](std::optional<fs::path> url, std::optional<std::string>, std::optional<std::string>) {
                discardMovie(url);
            });
}

// Configures the camera session for this mode. A second call while one is loading is answered at
// once without an error and does not start another configuration. If the mode is destroyed
// meanwhile, the completion is still answered.
void SlowShutterCaptureMode::prepare(ModeCompletion completion)
{
    if (isLoadingSettings_) {
        answerOnMain(std::move(completion), std::nullopt);
        return;
    }
    isLoadingSettings_ = true;
    VideoFormatRequest format{camera::VideoFormatDescription(camera::Resolution(1920, 1080), 30,
                                                             platform::capture::ColorSpace::sRGB, std::nullopt),
                              {},
                              std::nullopt,
                              camera::PhotoCodec::jpeg(),
                              std::nullopt};
    std::weak_ptr<SlowShutterCaptureMode> weak = weak_from_this();
    auto device = storedDevice();
    // Handed to the camera model to run as part of its session configuration, so the shared
    // settings go in with it. The lens-dependent settings wait for the completion below.
    device.additionalSessionConfiguration = [weak] {
        if (auto self = weak.lock())
            self->applySharedSettings();
    };
    cameraModel()->configureForSlowShutterMode(std::move(device), format,
                                               [weak, completion](std::optional<ConfigurationError> error) {
                                                   if (auto self = weak.lock()) {
                                                       self->applyCameraSettings();
                                                       self->updateStorageProvider(
                                                           self->sharedSettings().autoConnectToExternalDrives());
                                                       // Cleared after the settings are applied, since
                                                       // capture and changeCaptureDevice refuse to run
                                                       // while it is set. It is cleared on an error too, so
                                                       // that the mode can be prepared again.
                                                       self->isLoadingSettings_ = false;
                                                   }
                                                   answerOnMain(completion, error);
                                               });
}

// Settings that do not depend on the lens. Flash and bracketing are turned off, while torch and
// compression follow the user's shared settings; without a compression choice the camera gets
// none.
void SlowShutterCaptureMode::applySharedSettings()
{
    auto &shared = sharedSettings();
    auto &camera = *cameraModel()->camera();
    camera.disableBracketedExposure();
    cameraModel()->setFlashMode(platform::capture::FlashMode::off);
    cameraModel()->setTorchMode(shared.torchMode());
    camera.setPhotoQuality(platform::capture::QualityPrioritization::balanced);
    const auto compression = shared.photoCompression();
    camera.setPhotoCompressionQuality(compression ? std::optional(compression->compressionQuality) : std::nullopt);
    camera.setCustomVideoBitrate(std::nullopt);
    // Live Photo capture on, its frames a second apart at a time scale of 30.
    cameraModel()->setLivePhotoCapture(platform::media::Time::make(30, 30));
}

// The output size and the viewfinder follow the lens on the back camera.
void SlowShutterCaptureMode::applyCameraSettings()
{
    const auto dims = desqueezedOutputDimensions();
    // Passing no size clears an earlier custom one, which matters when an anamorphic lens is taken
    // off or the camera is switched.
    cameraModel()->setCustomVideoOutputDimensions(
        dims ? std::optional(platform::capture::Size{dims->width, dims->height}) : std::nullopt);
    const auto lens = vantorLens();
    const auto device = cameraModel()->camera()->device();
    // All parts must hold: an anamorphic lens, a known device, and the back position. With the
    // same lens attached, switching to the front camera therefore turns the anamorphic viewfinder
    // off.
    const bool anamorphic = lens && lens->category == VantorLensCategory::anamorphic && device &&
                            device->position() == DevicePosition::back;
    imageProcessingModel()->updateAnamorphicViewfinder(anamorphic, true, lens);
}

void SlowShutterCaptureMode::attachedLensChanged() { applyCameraSettings(); }

TimedShotState SlowShutterCaptureMode::shotTimerState() const { return sharedSettings().shotTimerState(); }

void SlowShutterCaptureMode::setShotTimerState(const TimedShotState &state) { storeShotTimerState(state); }

std::optional<SlowShutterOptions> SlowShutterCaptureMode::slowShutterOptions() const
{
    return settingsProvider()->slowShutter().slowShutterOptions();
}

// No options means nothing to change and counts as success. A change during an exposure is
// refused, which also keeps the options stopCapture reads again for its log the same as those the
// exposure began with.
bool SlowShutterCaptureMode::setSlowShutterOptions(const std::optional<SlowShutterOptions> &options)
{
    if (!options)
        return true;
    if (capturingState() != CapturingState::idle) {
        OSLogging::camera().notice("Slow shutter effect not changed during an exposure");
        return false;
    }
    settingsProvider()->slowShutter().setSlowShutterOptions(*options);
    return true;
}

void SlowShutterCaptureMode::setCustomStorageManager(std::shared_ptr<CustomStorageManager> manager)
{
    customStorageManager_ = std::move(manager);
}

// Does nothing until a custom storage manager has been set, so setCustomStorageManager has to come
// before prepare for external drives to be picked up there.
void SlowShutterCaptureMode::updateStorageProvider(bool autoConnect)
{
    if (customStorageManager_)
        app::updateStorageProvider(storage_, *customStorageManager_, captureModeType(), customStorageDelegate(),
                                   autoConnect);
}

// The handler is stored through a shared pointer that running saves also hold. A save reads it
// when it reports, so a handler replaced in the meantime receives the result, and an empty one is
// skipped.
void SlowShutterCaptureMode::setResultHandler(std::function<void(const SlowShutterResult &)> handler)
{
    *resultHandler_ = std::move(handler);
}

std::shared_ptr<patinor::VideoRenderFilter> SlowShutterCaptureMode::exposureFilter() const { return filter_; }

// One timer member serves both the countdown and the exposure length, which do not overlap.
// Calling this with no timer is a no-op.
void SlowShutterCaptureMode::cancelTimer()
{
    if (timer_)
        timer_->cancel();
    timer_.reset();
}

ShutterPressResult SlowShutterCaptureMode::shutterPressed()
{
    if (permissionsDenied()) {
        OSLogging::camera().notice("No exposure: camera or photo-library access is denied");
        return ShutterPressResult::accessDenied;
    }
    // Checked before the capturing state, because that is still idle during a countdown. A press
    // now calls the countdown off; without this test it would start a second one.
    if (timedShotExecuting_) {
        cancelTimer();
        timedShotExecuting_ = false;
        if (auto d = delegate())
            d->stopCaptureButtonPulse();
        return ShutterPressResult::captureStopped;
    }
    switch (capturingState()) {
    case CapturingState::preparingToBeginCapture:
    case CapturingState::preparingToEndCapture: return ShutterPressResult::busy;
    case CapturingState::capturing: stopCapture({}); return ShutterPressResult::captureStopped;
    case CapturingState::idle: break;
    }
    if (cameraModel()->isLoading())
        return ShutterPressResult::busy;
    const TimedShotState timer = shotTimerState();
    // A timer that is on but set to zero seconds falls through to an immediate exposure.
    if (timer.kind != TimedShotState::Kind::off && timer.seconds > 0) {
        // A repeating timer counts down once here: one countdown, one exposure.
        timedShotExecuting_ = true;
        if (auto d = delegate()) {
            d->sendTimerStateToWatch(int(std::lround(timer.seconds)));
            d->sendWatchContext();
        }
        std::weak_ptr<SlowShutterCaptureMode> weak = weak_from_this();
        timer_ = Timer::make(nullptr);
        timer_->setEventHandler([weak] {
            auto self = weak.lock();
            if (!self)
                return;
            // Must come before capture, which stores the exposure's own timer in the same member.
            // Resetting afterwards would drop that timer and the exposure would not end by itself.
            self->timer_.reset();
            self->timedShotExecuting_ = false;
            self->capture({});
        });
        timer_->schedule(secondsDuration(timer.seconds));
        timer_->resume();
        return ShutterPressResult::countdownStarted;
    }
    // The reference capture works because capture calls its completion before returning, with true
    // or false. Making that call asynchronous would break this return value and leave a dangling
    // reference.
    bool began = false;
    capture([&](bool ok) { began = ok; });
    return began ? ShutterPressResult::captureStarted : ShutterPressResult::busy;
}

// Sets the same loading flag as prepare, so shutter presses and further device changes are refused
// until this one ends. The lens settings are applied again because they depend on the camera's
// position.
void SlowShutterCaptureMode::changeCaptureDevice(DeviceType type, DevicePosition position, ModeCompletion completion)
{
    // A device change would swap the frames under a running exposure.
    if (isLoadingSettings_ || capturingState() != CapturingState::idle) {
        answerOnMain(completion, ConfigurationError(CameraModelError::busy));
        return;
    }
    isLoadingSettings_ = true;
    std::weak_ptr<SlowShutterCaptureMode> weak = weak_from_this();
    CaptureModeBase::changeCaptureDevice(type, position, [weak, completion](std::optional<ConfigurationError> error) {
        if (auto self = weak.lock()) {
            self->applyCameraSettings();
            self->isLoadingSettings_ = false;
        }
        answerOnMain(completion, error);
    });
}

void SlowShutterCaptureMode::capture(std::function<void(bool)> completion)
{
    if (isLoadingSettings_ || capturingState() != CapturingState::idle || cameraModel()->isLoading()) {
        if (completion)
            completion(false);
        return;
    }
    // Leaving idle first makes a nested or repeated call fail the test above. Orientation,
    // mirroring and metadata are then fixed as they are at the beginning, so turning the device
    // during the exposure does not alter the picture's.
    setCapturingState(CapturingState::preparingToBeginCapture);
    const auto &camera = *cameraModel()->camera();
    captureState_.orientationWhenCaptureBegan = OrientationManager::shared().deviceOrientation.load();
    const auto device = camera.device();
    captureState_.mirroringWhenCaptureBegan = device && device->position() == DevicePosition::front;
    captureState_.currentMetadata =
        captureMetadata(sharedSettings(), camera, captureState_.orientationWhenCaptureBegan);

    const SlowShutterOptions options = slowShutterOptions().value_or(SlowShutterOptions{});
    if (options.type == SlowShutterType::lightTrails)
        filter_ = std::make_shared<patinor::LightTrailsFilter>();
    else
        filter_ = std::make_shared<patinor::MotionBlurFilter>();
    // The filter has to be in the chain before the state says capturing, since stopCapture acts on
    // that state and grabs the frame the filter has folded.
    imageProcessingModel()->metalEngine()->pointFilterChain().appendFilter(filter_);
    setCapturingState(CapturingState::capturing);
    // A movie is recorded only when the photo goes to the photo library, where the two can be
    // saved as a pair. With external storage the exposure gives a plain photo.
    if (supportsLivePhotoSlowShutter() && storage_.current()->saveToPhotoLibrary())
        startLivePhotoMovie();
    OSLogging::camera().notice("Began slow shutter exposure: {}", lengthText(options.exposure));
    startExposureTimer(options.exposure);
    // Two clocks for two uses: this one measures how long the exposure lasted, and the system time
    // below records when it began.
    startedAt_ = platform::dispatch::clock()->now();
    beganAt_ = std::chrono::system_clock::now();
    if (completion)
        completion(true);
    if (auto d = delegate())
        d->sendWatchContext();
}

// The movie records into the temporary folder under the capture's file name; a
// refused start leaves the exposure a plain photo.
void SlowShutterCaptureMode::startLivePhotoMovie()
{
    auto movie = std::make_shared<LivePhotoMovie>();
    const auto name = camera::Metadata::fileNamePrefix();
    std::error_code ec;
    movie->url = fs::temp_directory_path(ec) / (name + ".MOV");
    // Tries name.MOV, then name_1.MOV, name_2.MOV and so on up to name_999.MOV. An error from
    // exists reads as false and ends the search.
    for (int n = 1; fs::exists(movie->url, ec) && n < 1000; ++n)
        movie->url = fs::temp_directory_path(ec) / (name + "_" + std::to_string(n) + ".MOV");
    livePhotoMovie_ = movie;
    std::weak_ptr<SlowShutterCaptureMode> weak = weak_from_this();
    // Live Photo capture is on only while the recording starts (the recording keeps its
    // settings): the camera refuses a photo-format change while it is on, and the
    // time-lapse mode makes one.
    cameraModel()->setLivePhotoCapture(livePhotoFrameRate());
    std::weak_ptr<camera::Camera> camera = cameraModel()->camera();
    cameraModel()->camera()->startVideoRecording(movie->url, captureState_.currentMetadata, [weak, camera, movie](bool began) {
        // Turned off here, before the hop to the main thread, whether the recording began or was
        // refused. The weak reference keeps a pending start from holding the camera alive.
        if (auto c = camera.lock())
            c->setLivePhotoCapture(false, {});
        // The movie's fields are touched on the main thread only, so they need no lock. The
        // callback holds the movie strongly because the mode may have let go of it by now.
        runOnMain([weak, movie, began] {
            movie->start = began ? LivePhotoMovie::Start::began : LivePhotoMovie::Start::refused;
            if (!began) {
                OSLogging::camera().error("The Live Photo movie {} did not begin", movie->url.filename().string());
                movie->answer(std::nullopt, std::nullopt);
                return;
            }
            // The exposure ended while the start was pending. The first stop request only set the
            // flag, and this second call finds the state began and really stops the recording.
            if (movie->stopWhenStarted)
                if (auto self = weak.lock())
                    self->stopLivePhotoMovie(movie);
        });
    });
}

// Ends an exposure's movie (once its start has been answered); the recording's
// answer (main thread) completes the pair.
void SlowShutterCaptureMode::stopLivePhotoMovie(const std::shared_ptr<LivePhotoMovie> &movie)
{
    if (!movie || movie->start == LivePhotoMovie::Start::refused)
        return;
    if (movie->start == LivePhotoMovie::Start::pending) {
        movie->stopWhenStarted = true;
        return;
    }
    // The callback keeps the movie alive until the answer. Every outcome, an error included, ends
    // in answer, because the finished photo is held back until then.
    cameraModel()->camera()->stopVideoRecording(
        nullptr, [movie](std::optional<fs::path> url, std::optional<std::string> identifier,
                         std::optional<std::string> error) {
            runOnMain([movie, url, identifier, error] {
                if (error)
                    OSLogging::camera().error("The Live Photo movie {} failed: {}", movie->url.filename().string(),
                                              *error);
                // A movie the writer finished after a failure comes back under its name too.
                std::error_code ec;
                auto written = url;
                if (!written && fs::exists(movie->url, ec))
                    written = movie->url;
                movie->answer(written, identifier);
            });
        });
}

// The raw value of a fixed length is its number of seconds; bulb has no timer and ends by a
// shutter press. A press can also end a timed exposure early, and stopCapture then cancels the
// timer.
void SlowShutterCaptureMode::startExposureTimer(SlowShutterExposureLength length)
{
    auto d = delegate();
    if (length == SlowShutterExposureLength::bulb) {
        // Runs until the user ends it; the pulsing button says it runs.
        if (d) {
            d->startCaptureButtonPulse();
            d->sendWatchContext();
        }
        return;
    }
    const double seconds = rawValue(length);
    if (d) {
        d->sendTimerStateToWatch(int(std::lround(seconds)));
        d->sendWatchContext();
    }
    std::weak_ptr<SlowShutterCaptureMode> weak = weak_from_this();
    timer_ = Timer::make(nullptr);
    timer_->setEventHandler([weak] {
        if (auto self = weak.lock())
            self->stopCapture({});
    });
    timer_->schedule(secondsDuration(seconds));
    timer_->resume();
}

// The timer and a shutter press may both ask for the end. The first moves the state on, so the
// second finds it is not capturing and just gets its completion. The state stays at ending until
// finishExposure has its frame.
void SlowShutterCaptureMode::stopCapture(std::function<void()> completion)
{
    if (capturingState() != CapturingState::capturing) {
        if (completion)
            completion();
        return;
    }
    setCapturingState(CapturingState::preparingToEndCapture);
    cancelTimer();
    const SlowShutterOptions options = slowShutterOptions().value_or(SlowShutterOptions{});
    // Measured, not taken from the chosen length: a 4-second exposure stopped after 1.5 seconds is
    // stored and logged as 1.5. A missing start time gives 0.
    const double seconds =
        startedAt_ ? std::chrono::duration<double>(platform::dispatch::clock()->now() - *startedAt_).count() : 0.0;
    startedAt_.reset();
    // The still tells the exposure it stands for: its length, from its beginning.
    StillFrameCaptureState state = captureState_;
    state.shotProperties =
        frameStillProperties(*cameraModel()->camera(), state.orientationWhenCaptureBegan, seconds, beganAt_);
    // Has to run before the movie is taken out of livePhotoMovie_ and stopped. It reads that
    // member to decide whether the photo waits for a movie, and installs the save function the
    // movie's answer needs.
    finishExposure(filter_, std::move(state));
    stopLivePhotoMovie(std::exchange(livePhotoMovie_, nullptr));
    if (auto d = delegate())
        d->stopCaptureButtonPulse();
    logSlowShutterCaptured(options.type, lengthText(options.exposure), seconds);
    if (completion)
        completion();
}

// The folded frame is grabbed while the filter still folds; as soon as it is in hand
// (or kFrameGrabTimeout passed without one) the filter goes, by its handle, and the
// mode is idle again. The picture is encoded and saved afterwards.
void SlowShutterCaptureMode::finishExposure(std::shared_ptr<patinor::VideoRenderFilter> filter,
                                            StillFrameCaptureState state)
{
    // Counts exposures still being saved. Each path through savePair reports once through tell,
    // which takes the count down again; a path that skipped it would leave the count raised.
    ++*finishing_;
    std::weak_ptr<SlowShutterCaptureMode> weak = weak_from_this();
    // A request the engine still holds must not keep the engine alive.
    std::weak_ptr<patinor::MetalEngine> engine = imageProcessingModel()->metalEngine();
    // The lease, camera roll, counter and handler are captured by value from here on, so the save
    // can finish after the mode is destroyed.
    auto lease = storage_.beginWriting();
    auto cameraRoll = cameraRoll_;
    auto finishing = finishing_;
    auto resultHandler = resultHandler_;
    const auto format = sharedSettings().filenameFormat();
    // Any codec other than HEIF is saved as JPEG.
    const auto codecType = cameraModel()->camera()->photoCodec().type() == camera::PhotoCodecType::heif
                               ? camera::PhotoCodecType::heif
                               : camera::PhotoCodecType::jpeg;

    auto tell = [finishing, resultHandler](SlowShutterResult result) {
        Queue::main()->async([finishing, resultHandler, result] {
            if (*resultHandler)
                (*resultHandler)(result);
            --*finishing;
        });
    };
    // Records the error and shows the alert, but reports no result and leaves the count alone.
    // Callers must still call tell.
    auto failed = [weak](const std::string &line) {
        Queue::main()->async([weak, line] {
            OSLogging::fileIO().error("{}", line);
            recordCaptureError(CaptureError{CaptureError::Kind::savingMedia, line});
            if (auto self = weak.lock())
                if (auto d = self->delegate())
                    d->showCaptureFailureAlert();
        });
    };
    // Ignores its argument, because the same clean-up is due whether a frame was taken or the wait
    // timed out. The filter leaves the chain at once; only the mode's own state waits for the main
    // thread.
    auto frameTaken = [weak, engine, filter](bool) {
        if (auto e = engine.lock(); e && filter)
            e->pointFilterChain().removeFilter(filter);
        Queue::main()->async([weak, filter] {
            auto self = weak.lock();
            if (!self)
                return;
            if (self->filter_ == filter)
                self->filter_.reset();
            // Set after filter_ is cleared, because from idle on a new capture may store its own
            // filter there.
            self->setCapturingState(CapturingState::idle);
            if (auto d = self->delegate())
                d->sendWatchContext();
        });
    };
    // An anamorphic lens's still is de-squeezed as its photos are.
    const auto lens = vantorLens();
    // The photo and (a Live Photo's) movie with its content identifier, on a utility queue.
    auto savePair = [lease, cameraRoll, format, codecType, tell, failed, lens](std::optional<platform::media::Bytes> bytes,
                                                                               std::optional<fs::path> movie,
                                                                               std::optional<std::string> identifier) {
        if (!bytes) {
            OSLogging::camera().error("Unable to generate Slow Shutter image");
            discardMovie(movie);
            tell({});
            return;
        }
        // Done before the content identifier is added, so the identifier goes into the very bytes
        // that are saved.
        if (lens && lens->specs.desqueezeScale && desqueezeFactor(*lens))
            bytes = ImageManipulation::desqueezing(*bytes, lens->specs.desqueezeScale, desqueezeFactor(*lens));
        const auto &provider = lease->provider();
        // A Live Photo needs the library, a movie and an identifier together. If one is absent the
        // movie is deleted and the photo is saved alone.
        if (provider->saveToPhotoLibrary() && movie && identifier) {
            AssetToSave pair{asset_to_save::LivePhoto{addingContentIdentifier(*identifier, *bytes), *movie}};
            cameraRoll->saveAsset(std::move(pair), format, true, [tell, failed](bool saved) {
                if (!saved)
                    failed("The photo library did not take the slow shutter Live Photo");
                tell({saved, std::nullopt});
            });
            return;
        }
        if (movie && !identifier)
            OSLogging::camera().error("The Live Photo movie {} has no content identifier", movie->filename().string());
        discardMovie(movie);
        if (provider->saveToPhotoLibrary()) {
            cameraRoll->saveAsset(AssetToSave{asset_to_save::ProcessedImageData{std::move(*bytes)}}, format, true,
                                  [lease, tell, failed](bool saved) {
                                      if (!saved)
                                          failed("The photo library did not take the slow shutter photo");
                                      tell({saved, std::nullopt});
                                  });
            return;
        }
        // External storage is written directly and the outcome is known on return, unlike the
        // library's callback. Only this path puts the written location into the result.
        const auto written = provider->writeImageData(*bytes, camera::Metadata::fileNamePrefix(), codecType);
        if (!written) {
            failed(fmt::format("Could not save slow shutter capture to external path {}: {}",
                               provider->mediaDirectoryURL().string(), app::description(written.error())));
            tell({});
            return;
        }
        tell(SlowShutterResult{true, *written});
    };
    // With a movie on its way, the photo waits for it on the main thread.
    std::function<void(std::optional<platform::media::Bytes>)> save;
    // The member is still set here because stopCapture takes it out after this call. savePair does
    // not hold the movie, so storing it in the movie makes no ownership cycle.
    if (auto movie = livePhotoMovie_) {
        movie->save = [savePair](std::optional<platform::media::Bytes> bytes, std::optional<fs::path> url,
                                 std::optional<std::string> identifier) {
            // The pair completes on the main thread, so the de-squeezing and file writing in
            // savePair are moved off it.
            Queue::global(QualityOfService::utility)
                ->async([savePair, bytes = std::move(bytes), url = std::move(url), identifier = std::move(identifier)] {
                    savePair(bytes, url, identifier);
                });
        };
        save = [movie](std::optional<platform::media::Bytes> bytes) {
            Queue::main()->async([movie, bytes = std::move(bytes)] { movie->photoEncoded(bytes); });
        };
    } else {
        // No movie to wait for, so savePair runs directly wherever the encoder delivers the bytes.
        save = [savePair](std::optional<platform::media::Bytes> bytes) {
            savePair(std::move(bytes), std::nullopt, std::nullopt);
        };
    }

    encodeCurrentFrame(*imageProcessingModel(), sharedSettings(), codecType, std::move(state), kFrameGrabTimeout,
                       std::move(frameTaken), std::move(save));
}

}  // namespace app
