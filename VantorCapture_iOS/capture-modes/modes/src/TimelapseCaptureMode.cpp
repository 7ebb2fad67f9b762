#include <App/CaptureModes/TimelapseCaptureMode.h>

#include <App/CaptureModes/MotionTimelapseGimbal.h>
#include <App/StillMovie/StillImageVideoCreator.h>

#include <App/CrashReporting/ErrorRecords.h>
#include <App/Logging/OSLogging.h>
#include <App/MediaStorage/FileStorage.h>
#include <App/Orientation/OrientationManager.h>
#include <App/PhotoCapture/CaptureMetadata.h>
#include <App/PresenterModels/StorageMonitor.h>
#include <App/TimelapseLibrary/TimelapseFrames.h>
#include <App/TimelapseLibrary/TimelapsePhotoModel.h>

#include <Camera/Camera.h>
#include <Camera/PhotoCapture.h>
#include <Patinor/SlowShutterFilter.h>
#include <Platform/Dispatch/Dispatch.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <vector>
#include <utility>

#include <nlohmann/json.hpp>

namespace app {

namespace fs = std::filesystem;
using platform::dispatch::Queue;
using platform::dispatch::QualityOfService;
using platform::dispatch::Timer;
using camera::PhotoCodecType;

namespace {
constexpr double kMinimumInterval = 0.1;
// A gimbal that has not begun to move by then has failed to start.
constexpr auto kGimbalStartTimeout = std::chrono::seconds(30);
// How long a stopped run waits for its frames still on their way before it ends
// without them (a 12 MP photo on a busy machine under a sanitizer takes a minute).
constexpr auto kRunEndBound = std::chrono::seconds(180);

// Hears a run's preview movie and hands it on once.
class RunMovie final : public StillImageVideoCreatorDelegate {
public:
    void videoCreatorDidFinish(std::optional<fs::path> url, std::optional<VideoCreatorError> error) override
    {
        if (error)
            OSLogging::camera().error("Time-lapse preview movie not made: {}", error->detail);
        if (auto d = std::exchange(done, nullptr))
            d(std::move(url));
    }
    std::shared_ptr<StillImageVideoCreator> creator;  // kept until it finished
    std::function<void(std::optional<fs::path>)> done;
};

// One run's group and the frames on their way into it. The requests and writes of a
// run hold it, so a late answer of an ended run never touches the next one. Touched
// on the main thread only, except `saving`.
struct RunGroup {
    std::string name;
    std::shared_ptr<TimelapsePhotoModel> model;
    std::shared_ptr<StorageProviderSlot::Lease> lease;
    std::shared_ptr<MediaStorageProvider> provider;  // where the frames go, for as long as they come
    std::optional<fs::path> caches;
    std::function<void(std::int64_t, const std::string &)> beforeWrite;
    int orientation = 1;  // how the phone was held when the run began (its frames' EXIF)

    std::int64_t frameCount = 0;       // frames taken: the next frame's index, the limit's count
    std::set<std::int64_t> written;            // frames with their files in the group
    std::map<std::int64_t, int> inHand;        // frames on their way to the disk: writes not settled
    std::int64_t counted() const               // written or on their way; a failed frame never counts
    {
        auto count = std::int64_t(written.size());
        for (const auto &[index, writes] : inHand)
            count += !written.contains(index);
        return count;
    }
    bool writeFailed = false;          // a frame could not be written into the group: the run ends
    std::function<void(const std::shared_ptr<RunGroup> &, bool driveGone)> onWriteFailure;
    std::optional<std::int64_t> lastCaptureID;
    bool requestInFlight = false;  // a photo request not answered yet
    std::atomic<int> saving{0};    // frames in hand whose files are not written yet

    // Once stopped, the run ends when nothing is on its way (or at the bound): its
    // frames are counted, the waiting stops are answered, its preview movie is made.
    bool stopped = false, ended = false;
    std::vector<std::function<void()>> whenEnded;
    std::function<void(const std::shared_ptr<RunGroup> &)> onEnd;

    bool framesOnTheirWay() const { return requestInFlight || saving.load() > 0; }
};
}  // namespace

// What one run keeps, and the mode's own values. Touched on the main thread only.
struct TimelapseCaptureMode::Run {
    double interval = 1.0;
    std::int64_t limit = 0;  // 0: no limit
    std::optional<std::filesystem::path> caches;

    std::shared_ptr<Timer> timer;
    std::shared_ptr<RunGroup> group;  // the current (or last) run's
    std::optional<camera::Metadata> metadata;
    std::function<void(std::int64_t, const std::string &)> beforeWrite;

    // Slow-shutter frames.
    std::optional<SlowShutterOptions> effect;
    int orientation = 1;
    bool mirroring = false;
    std::shared_ptr<patinor::VideoRenderFilter> exposureFilter;
    std::shared_ptr<Timer> exposureTimer;
    std::optional<platform::dispatch::Clock::TimePoint> exposureStarted, exposureEnds;
    std::chrono::system_clock::time_point exposureBegan;

    // The gimbal a run starts with, and the start waiting for it to move (a new
    // start, or an abandoned one, makes the callbacks of an earlier one stale).
    std::shared_ptr<MotionTimelapseGimbal> gimbal;
    std::uint64_t gimbalStart = 0;
    std::function<void(bool)> startCompletion;

    // The ended runs' preview movies being written, and who hears them.
    std::function<void(std::optional<fs::path>)> movieHandler;
    std::vector<std::shared_ptr<RunMovie>> movies;
    int moviesBeingMade = 0;  // from the run's end to the handler's answer
};

namespace {

// Ends a stopped run once none of its frames is on its way, or at once when `force`
// (the bound passed: frames that still come are written into the group all the same).
void endRunWhenWritten(const std::shared_ptr<RunGroup> &group, bool force = false)
{
    if (!group->stopped || group->ended || (!force && group->framesOnTheirWay()))
        return;
    group->ended = true;
    if (group->framesOnTheirWay())
        OSLogging::camera().error("Timelapse {} ends with frames still being written", group->name);
    OSLogging::camera().notice("Ended timelapse {} with {} frames", group->name, group->written.size());
    // The frames keep the lease through their own copy.
    group->lease.reset();
    if (auto onEnd = std::exchange(group->onEnd, nullptr))
        onEnd(group);
    for (auto &done : std::exchange(group->whenEnded, {}))
        if (done)
            done();
}

enum class FrameWrite { written, keptInRecoveryFolder, failed, nothing };

// Writes one frame's files (on a worker). A custom folder whose drive went away (or
// went away during the write) takes the photo's way: the files go into the recovery
// folder (saved to the library at the next launch) and the provider tells the
// presenter. Any other failure (a full disk) ends the run as out of storage.
FrameWrite writeFrame(RunGroup &group, const std::optional<platform::media::Bytes> &processed,
                      const std::optional<platform::media::Bytes> &raw, std::int64_t index,
                      camera::PhotoCodecType codec, std::optional<std::int64_t> bracket)
{
    if (!processed && !raw)
        return FrameWrite::nothing;
    const auto &provider = *group.provider;
    if (provider.isReachable()) {
        auto saved = group.model->saveProcessedFrame(processed, raw, index, group.name, codec, bracket);
        if (saved)
            return FrameWrite::written;
        OSLogging::camera().error("Time-lapse frame {} of {} was not written: {}", index, group.name,
                                  saved.error().description());
        if (provider.isReachable())
            return FrameWrite::failed;
    }
    const auto stem = [&](camera::PhotoCodecType format) {
        return fs::path(frameFileName(timelapseId(group.name), format, index, bracket)).stem().string();
    };
    bool kept = true;
    if (processed)
        kept = provider.writeImageData(*processed, stem(codec), codec).has_value() && kept;
    if (raw)
        kept = provider.writeImageData(*raw, stem(camera::PhotoCodecType::raw), camera::PhotoCodecType::raw)
                   .has_value() && kept;
    return kept ? FrameWrite::keptInRecoveryFolder : FrameWrite::failed;
}

// A frame of the run is written (or given up): it counts once its files are in the
// group, a failed write ends the run, and the run may end now.
void frameSettled(const std::shared_ptr<RunGroup> &group, std::int64_t index, FrameWrite outcome)
{
    Queue::main()->async([group, index, outcome] {
        if (auto it = group->inHand.find(index); it != group->inHand.end() && --it->second <= 0)
            group->inHand.erase(it);
        if (outcome == FrameWrite::written)
            group->written.insert(index);
        if ((outcome == FrameWrite::failed || outcome == FrameWrite::keptInRecoveryFolder) && !group->writeFailed) {
            group->writeFailed = true;
            if (auto failed = std::exchange(group->onWriteFailure, nullptr))
                failed(group, outcome == FrameWrite::keptInRecoveryFolder);
        }
        endRunWhenWritten(group);
    });
}

// Once the run's frames are written, its preview movie: the group's preview frames at
// 30 fps in the caches folder ("<group>-preview.mov").
void makeRunMovie(const std::shared_ptr<TimelapseCaptureMode::Run> &runState, const std::shared_ptr<RunGroup> &group)
{
    if (!group->model || !group->caches)
        return;
    const std::string name = group->name;
    const auto model = group->model;
    // The frames keep the sensor's pixels with an EXIF orientation; the movie shows
    // them as a viewer does.
    const int orientation = tiffOrientation(group->orientation);
    const fs::path caches = *group->caches;
    // The run's state holds the movie while it is written: the answer holds the state
    // weakly (no cycle when the mode goes first).
    const std::weak_ptr<TimelapseCaptureMode::Run> weakRun = runState;
    ++runState->moviesBeingMade;
    const auto tell = [weakRun](std::shared_ptr<RunMovie> movie, std::optional<fs::path> url) {
        Queue::main()->async([weakRun, movie, url] {
            auto runState = weakRun.lock();
            if (!runState)
                return;
            --runState->moviesBeingMade;
            std::erase(runState->movies, movie);
            if (runState->movieHandler)
                runState->movieHandler(url);
        });
    };
    // Lists and decodes on a utility queue, then writes.
    Queue::global(QualityOfService::utility)->async([weakRun, name, model, caches, tell, orientation] {
        const auto group = TimelapsePhotoGroup::make(model->baseDirectory() / name, caches);
        const auto frames = group ? group->previewPhotoUrls() : std::nullopt;
        if (!frames || frames->empty()) {
            tell(nullptr, std::nullopt);
            return;
        }
        const auto bytes = readWholeFile(frames->front());
        const auto first = bytes ? decodeStillBGRA(*bytes) : nullptr;
        if (!first) {
            tell(nullptr, std::nullopt);
            return;
        }
        StillImageVideoCreator::Options options;
        const bool turnsQuarter = orientation >= 5;
        options.sourceWidth = turnsQuarter ? first->height() : first->width();
        options.sourceHeight = turnsQuarter ? first->width() : first->height();
        options.orientation = orientation;
        options.isPreview = true;
        options.groupName = name;
        options.cachesDirectory = caches;
        auto creator = StillImageVideoCreator::make(options);
        if (!creator) {
            OSLogging::camera().error("Time-lapse preview movie not made: {}", creator.error().detail);
            tell(nullptr, std::nullopt);
            return;
        }
        auto movie = std::make_shared<RunMovie>();
        movie->creator = *creator;
        movie->done = [tell, weakMovie = std::weak_ptr<RunMovie>(movie)](std::optional<fs::path> url) {
            tell(weakMovie.lock(), std::move(url));
        };
        Queue::main()->async([weakRun, movie, frames = *frames] {
            auto runState = weakRun.lock();
            if (!runState)
                return;
            runState->movies.push_back(movie);
            movie->creator->setDelegate(movie);
            movie->creator->startWriting(frames);
        });
    });
}

}  // namespace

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
    if (run_->exposureTimer)
        run_->exposureTimer->cancel();
    // An exposure that never ended leaves no filter folding the viewfinder.
    if (run_->exposureFilter)
        imageProcessingModel()->metalEngine()->pointFilterChain().removeFilter(run_->exposureFilter);
}

std::optional<SlowShutterOptions> TimelapseCaptureMode::slowShutterOptions() const { return run_->effect; }

bool TimelapseCaptureMode::setSlowShutterOptions(const std::optional<SlowShutterOptions> &options)
{
    run_->effect = options;
    return true;
}

std::shared_ptr<patinor::VideoRenderFilter> TimelapseCaptureMode::exposureFilter() const
{
    return run_->exposureFilter;
}

void TimelapseCaptureMode::prepare(ModeCompletion completion)
{
    if (isLoadingSettings_) {
        answerOnMain(std::move(completion), std::nullopt);
        return;
    }
    std::weak_ptr<TimelapseCaptureMode> weak = weak_from_this();
    configureCamera(photoCodecFromSettings(), [weak, completion](std::optional<ConfigurationError> error) {
        if (auto self = weak.lock())
            self->updateStorageProvider(self->sharedSettings().autoConnectToExternalDrives());
        answerOnMain(completion, error);
    });
}

camera::PhotoCodec TimelapseCaptureMode::photoCodecFromSettings() const
{
    using camera::PhotoCodec;
    const auto type = settingsProvider()->timelapse().codec();
    // A codec this camera cannot deliver is not asked for: the session would refuse it.
    if (!cameraModel()->camera()->photoCodecTypeSupported(type))
        return PhotoCodec::jpeg();
    const auto &shared = sharedSettings();
    switch (type) {
    case PhotoCodecType::heif: return PhotoCodec::heif();
    case PhotoCodecType::tiff: return PhotoCodec::tiff();
    case PhotoCodecType::raw:
        return PhotoCodec::raw(shared.rawFormat() == RAWPhotoFormat::rawPlusJpg ? std::optional(PhotoCodecType::jpeg)
                                                                                 : std::nullopt);
    case PhotoCodecType::proRaw:
        return PhotoCodec::proRaw(shared.proRAWFormat() == ProRAWPhotoFormat::proRawPlusJpg
                                      ? std::optional(PhotoCodecType::jpeg)
                                      : std::nullopt);
    case PhotoCodecType::jpeg: break;
    }
    return PhotoCodec::jpeg();
}

void TimelapseCaptureMode::configureCamera(camera::PhotoCodec codec, ModeCompletion completion)
{
    if (busy()) {
        answerOnMain(std::move(completion), std::nullopt);
        return;
    }
    isLoadingSettings_ = true;
    cameraModel()->camera()->setLivePhotoCapture(false, [](std::optional<camera::Error>) {});
    std::weak_ptr<TimelapseCaptureMode> weak = weak_from_this();
    auto device = storedDevice();
    device.stabilization = videoStabilizationPreference_;
    device.additionalSessionConfiguration = [weak] {
        if (auto self = weak.lock())
            self->applySharedSettings();
    };
    auto then = [weak, completion = std::move(completion)](std::optional<ConfigurationError> error) {
        if (auto self = weak.lock())
            self->applyCameraSettings();
        answerOnMain(completion, error);
    };
    const auto resolution = settingsProvider()->timelapse().resolution();
    if (!codec.isRaw() && resolution.preset() != camera::ResolutionPreset::max) {
        VideoFormatRequest format{camera::VideoFormatDescription(resolution, 30, std::nullopt, std::nullopt),
                                  {},
                                  std::nullopt,
                                  codec,
                                  std::nullopt};
        cameraModel()->configureForTimelapseMode(std::move(device), std::move(format), std::move(then));
    } else {
        cameraModel()->applyTimelapseModeDevice(std::move(device), codec, std::move(then));
    }
}

void TimelapseCaptureMode::applySharedSettings()
{
    auto &shared = sharedSettings();
    auto &camera = *cameraModel()->camera();
    camera.setAutoDeferredPhotoDeliveryEnabled(false);
    // The bracket goes with each frame's request (frameConfiguration).
    cameraModel()->setFlashMode(platform::capture::FlashMode::off);
    cameraModel()->setTorchMode(shared.torchMode());
    camera.setPhotoQuality(shared.photoQuality());
    const auto compression = shared.photoCompression();
    camera.setPhotoCompressionQuality(compression ? std::optional(compression->compressionQuality) : std::nullopt);
    camera.setCustomVideoBitrate(std::nullopt);
}

void TimelapseCaptureMode::applyCameraSettings()
{
    const auto dims = desqueezedOutputDimensions();
    cameraModel()->setCustomVideoOutputDimensions(
        dims ? std::optional(platform::capture::Size{dims->width, dims->height}) : std::nullopt);
    refreshAnamorphicViewfinder();
    settingsProvider()->timelapse().setCodec(cameraModel()->camera()->photoCodec().type());
    isLoadingSettings_ = false;
}

void TimelapseCaptureMode::refreshAnamorphicViewfinder()
{
    const auto resolution = cameraModel()->camera()->videoResolution();
    const bool isPhoto = !resolution || resolution->preset() == camera::ResolutionPreset::max;
    imageProcessingModel()->updateAnamorphicViewfinder(isAnamorphicLensOnBackCamera(), isPhoto, vantorLens());
}

bool TimelapseCaptureMode::isAnamorphicLensOnBackCamera() const
{
    const auto lens = vantorLens();
    const auto device = cameraModel()->camera()->device();
    return lens && lens->category == VantorLensCategory::anamorphic && device &&
           device->position() == DevicePosition::back;
}

void TimelapseCaptureMode::attachedLensChanged()
{
    const auto dims = desqueezedOutputDimensions();
    cameraModel()->setCustomVideoOutputDimensions(
        dims ? std::optional(platform::capture::Size{dims->width, dims->height}) : std::nullopt);
    refreshAnamorphicViewfinder();
}

std::vector<PhotoCodecType> TimelapseCaptureMode::photoCodecTypesToDisplayInTopToolbar() const
{
    auto types = cameraModel()->camera()->supportedPhotoCodecTypes();
    const bool heif = std::find(types.begin(), types.end(), PhotoCodecType::heif) != types.end();
    const bool jpegStandard = sharedSettings().standardPhotoCodec() == StandardPhotoCodec::jpeg;
    if (jpegStandard)
        std::erase(types, PhotoCodecType::heif);
    else if (heif)
        std::erase(types, PhotoCodecType::jpeg);
    return types;
}

void TimelapseCaptureMode::setPhotoCodec(PhotoCodecType type, std::function<void(PhotoCodecType)> completion)
{
    if (busy())
        return;
    if (cameraModel()->camera()->photoCodecTypeSupported(type))
        settingsProvider()->timelapse().setCodec(type);
    std::weak_ptr<TimelapseCaptureMode> weak = weak_from_this();
    configureCamera(photoCodecFromSettings(), [weak, completion](std::optional<ConfigurationError>) {
        auto self = weak.lock();
        if (self && completion)
            completion(self->cameraModel()->camera()->photoCodec().type());
    });
}

camera::BracketedCaptureConfiguration TimelapseCaptureMode::bracketedExposureSettings() const { return bracket_; }

void TimelapseCaptureMode::setBracketedExposureSettings(const camera::BracketedCaptureConfiguration &settings)
{
    bracket_ = settings;
}

void TimelapseCaptureMode::setRawProcessedCounterpartEnabled(bool enabled)
{
    cameraModel()->camera()->setRawProcessedCounterpartEnabled(enabled);
}

void TimelapseCaptureMode::setProRawProcessedCounterpartEnabled(bool enabled)
{
    cameraModel()->camera()->setProRawProcessedCounterpartEnabled(enabled);
}

std::vector<camera::Resolution> TimelapseCaptureMode::supportedResolutions() const
{
    std::vector<camera::Resolution> out;
    const auto &camera = *cameraModel()->camera();
    for (const auto &resolution : camera::Resolution::allResolutionPresets())
        if (camera.isVideoResolutionSupported(resolution))
            out.push_back(resolution);
    out.emplace_back(0, 0);
    return out;
}

bool TimelapseCaptureMode::setResolution(camera::Resolution resolution, std::function<void(bool)> completion)
{
    if (busy())
        return false;
    isLoadingSettings_ = true;
    const auto codec = photoCodecFromSettings();
    std::weak_ptr<TimelapseCaptureMode> weak = weak_from_this();
    auto finish = [weak, resolution, completion](bool reached) {
        runOnMain([weak, resolution, completion, reached] {
            auto self = weak.lock();
            if (!self)
                return;
            if (reached)
                self->settingsProvider()->timelapse().setResolution(resolution);
            else
                OSLogging::camera().notice("Time-lapse resolution {} not reached", resolution.string());
            self->refreshAnamorphicViewfinder();
            self->isLoadingSettings_ = false;
            if (completion)
                completion(reached);
        });
    };
    if (resolution.preset() == camera::ResolutionPreset::max) {
        auto device = storedDevice();
        device.stabilization = videoStabilizationPreference_;
        device.additionalSessionConfiguration = [weak] {
            if (auto self = weak.lock())
                self->applySharedSettings();
        };
        cameraModel()->applyTimelapseModeDevice(std::move(device), codec,
                                                [finish](std::optional<ConfigurationError> error) { finish(!error); });
    } else {
        cameraModel()->applyResolution(resolution, finish);
    }
    return true;
}

void TimelapseCaptureMode::changeCaptureDevice(DeviceType type, DevicePosition position, ModeCompletion completion)
{
    if (busy())
        return;
    std::weak_ptr<TimelapseCaptureMode> weak = weak_from_this();
    auto settings = settingsProvider();
    ModeCompletion wrapped = [weak, settings, type, position, completion](std::optional<ConfigurationError> error) {
        runOnMain([weak, settings, type, position, completion, error] {
            if (auto self = weak.lock()) {
                self->refreshAnamorphicViewfinder();
                self->isLoadingSettings_ = false;
            }
            // A device that could not be reached is not remembered.
            if (!error)
                settings->shared().setCameraDevice(CameraDevice(type, position));
            if (completion)
                completion(error);
        });
    };
    const auto codec = cameraModel()->camera()->photoCodec();
    const auto resolution = settings->timelapse().resolution();
    if (!codec.isRaw() && resolution.preset() != camera::ResolutionPreset::max) {
        isLoadingSettings_ = true;
        cameraModel()->applyCaptureDevice(type, position,
                                          camera::VideoFormatDescription(resolution, 30, std::nullopt, std::nullopt),
                                          videoStabilizationPreference_, std::nullopt, codec, std::move(wrapped));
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
std::int64_t TimelapseCaptureMode::framesCaptured() const { return run_->group ? run_->group->counted() : 0; }
std::optional<std::string> TimelapseCaptureMode::currentTimelapseName() const
{
    return run_->group ? std::optional<std::string>(run_->group->name) : std::nullopt;
}
int TimelapseCaptureMode::framesBeingSaved() const
{
    const auto &group = run_->group;
    return group ? group->saving.load() + (group->requestInFlight ? 1 : 0) : 0;
}
int TimelapseCaptureMode::runMoviesBeingMade() const
{
    return run_->moviesBeingMade;
}
bool TimelapseCaptureMode::isRunEnding() const
{
    return run_->group && run_->group->stopped && !run_->group->ended;
}
void TimelapseCaptureMode::setBeforeFrameWrite(std::function<void(std::int64_t, const std::string &)> hook)
{
    run_->beforeWrite = std::move(hook);
}

bool TimelapseCaptureMode::bracketingEnabled() const
{
    return !run_->effect && sharedSettings().bracketingEnabled();
}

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
void TimelapseCaptureMode::setMotionGimbal(std::shared_ptr<MotionTimelapseGimbal> gimbal)
{
    run_->gimbal = std::move(gimbal);
}
void TimelapseCaptureMode::setRunMovieHandler(std::function<void(std::optional<fs::path>)> handler)
{
    run_->movieHandler = std::move(handler);
}

std::shared_ptr<TimelapsePhotoModel> TimelapseCaptureMode::timelapseModel() const
{
    return std::make_shared<TimelapsePhotoModel>(storageProvider()->timelapseDirectory(), run_->caches);
}

camera::PhotoConfiguration TimelapseCaptureMode::frameConfiguration() const
{
    auto configuration = cameraModel()->camera()->photoConfiguration();
    configuration.codec = photoCodecFromSettings();
    if (bracketingEnabled()) {
        if (auto stored = camera::setBracketedExposureSettings(configuration, bracket_); !stored)
            cameraModel()->reportBracketingError(bracket_, stored.error());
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
        // A press while the gimbal gets ready gives the start up.
        if (run_->startCompletion) {
            abandonGimbalStart();
            return ShutterPressResult::captureStopped;
        }
        return ShutterPressResult::busy;
    case CapturingState::preparingToEndCapture: return ShutterPressResult::busy;
    case CapturingState::capturing: stopCapture({}); return ShutterPressResult::captureStopped;
    case CapturingState::idle: break;
    }
    if (isOutOfStorage(storageProvider()->availableCapacity())) {
        if (auto d = delegate())
            d->showOutOfStorageAlert();
        return ShutterPressResult::outOfStorage;
    }
    // A start through the gimbal answers later: it counts as started until then.
    auto started = std::make_shared<std::optional<bool>>();
    capture([started](bool ok) { *started = ok; });
    return started->value_or(true) ? ShutterPressResult::captureStarted : ShutterPressResult::busy;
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
    if (isLoadingSettings_ || capturingState() != CapturingState::idle || cameraModel()->isLoading()) {
        if (completion)
            completion(false);
        return;
    }
    setCapturingState(CapturingState::preparingToBeginCapture);
    Run &run = *run_;
    const auto gimbal = run.gimbal;
    if (gimbal && gimbal->isConnected() && gimbal->pathPositionCount() > 1 && !gimbal->isTimelapseRunning()) {
        // The motion lasts the whole run (0: no frame limit), whole seconds.
        const float seconds = float(run.interval) * float(run.limit);
        const int duration = std::isfinite(seconds) && seconds < float(std::numeric_limits<std::int32_t>::max())
                                 ? int(seconds)
                                 : std::numeric_limits<std::int32_t>::max();
        const auto start = ++run.gimbalStart;
        run.startCompletion = completion ? std::move(completion) : [](bool) {};
        std::weak_ptr<TimelapseCaptureMode> weak = weak_from_this();
        // Each answer is taken on the main queue, and only while this start waits.
        const auto waiting = [weak, start]() -> std::shared_ptr<TimelapseCaptureMode> {
            auto self = weak.lock();
            if (!self || self->run_->gimbalStart != start || !self->run_->startCompletion ||
                self->capturingState() != CapturingState::preparingToBeginCapture)
                return nullptr;
            return self;
        };
        OSLogging::camera().notice("Starting the gimbal's motion time-lapse of {} s", duration);
        Queue::main()->asyncAfter(kGimbalStartTimeout, [waiting] {
            if (auto self = waiting()) {
                OSLogging::camera().error("The gimbal did not begin its motion time-lapse");
                self->abandonGimbalStart();
            }
        });
        gimbal->startMotionTimelapse(
            duration,
            [waiting](bool preparing, bool failed) {
                Queue::main()->async([waiting, preparing, failed] {
                    auto self = waiting();
                    if (!self)
                        return;
                    if (preparing) {
                        // The tools show the run from the gimbal's first answer on.
                        if (auto d = self->delegate())
                            d->timelapseGimbalPreparing(true);
                        return;
                    }
                    if (failed) {
                        self->abandonGimbalStart();
                        return;
                    }
                    if (auto d = self->delegate())
                        d->timelapseGimbalPreparing(false);
                    auto completion = std::move(self->run_->startCompletion);
                    self->run_->startCompletion = nullptr;
                    self->beginRun(std::move(completion));
                });
            },
            [weak, waiting](double, bool failed) {
                if (!failed)
                    return;
                Queue::main()->async([weak, waiting] {
                    if (auto self = waiting()) {
                        self->abandonGimbalStart();
                        return;
                    }
                    // A failure once the run goes: the frames go on, the user is told.
                    if (auto self = weak.lock())
                        if (auto d = self->delegate())
                            d->timelapseGimbalStartFailed();
                });
            });
        return;
    }
    beginRun(std::move(completion));
}

void TimelapseCaptureMode::abandonGimbalStart()
{
    Run &run = *run_;
    ++run.gimbalStart;
    auto completion = std::move(run.startCompletion);
    run.startCompletion = nullptr;
    if (run.gimbal && run.gimbal->isTimelapseRunning())
        run.gimbal->stopMotionTimelapse();
    OSLogging::camera().error("Unable to begin time-lapse: the gimbal did not start");
    setCapturingState(CapturingState::idle);
    if (auto d = delegate()) {
        d->timelapseGimbalPreparing(false);
        d->timelapseGimbalStartFailed();
        d->updateUIForTimelapseCapture();
        d->stopCaptureButtonPulse();
    }
    if (completion)
        completion(false);
}

void TimelapseCaptureMode::beginRun(std::function<void(bool)> completion)
{
    Run &run = *run_;
    OSLogging::camera().notice("Started timelapse with interval {:f} and frame count {}", run.interval, run.limit);
    run.orientation = OrientationManager::shared().deviceOrientation.load();
    const auto device = cameraModel()->camera()->device();
    run.mirroring = device && device->position() == platform::capture::DevicePosition::front;
    run.metadata = captureMetadata(sharedSettings(), *cameraModel()->camera(), run.orientation);
    auto group = std::make_shared<RunGroup>();
    group->name = timelapseFolderName(std::chrono::system_clock::now());
    group->lease = storage_.beginWritingWhereReachable([this] { updateStorageProvider(false); });
    group->provider = group->lease->provider();
    group->model = std::make_shared<TimelapsePhotoModel>(group->provider->timelapseDirectory(), run.caches);
    group->caches = run.caches;
    group->beforeWrite = run.beforeWrite;
    group->orientation = run.orientation;
    std::weak_ptr<TimelapseCaptureMode> weak = weak_from_this();
    // The first frame that cannot be written ends the run: what was written stays. A
    // full disk is "Out of Storage"; a drive that went away was told by its provider.
    group->onWriteFailure = [weak](const std::shared_ptr<RunGroup> &failed, bool driveGone) {
        auto self = weak.lock();
        if (!self)
            return;
        OSLogging::camera().error("Time-lapse {} ends: a frame could not be written", failed->name);
        if (self->run_->group == failed && self->capturingState() == CapturingState::capturing)
            self->stopCapture({});
        if (!driveGone)
            if (auto d = self->delegate())
                d->showOutOfStorageAlert();
    };
    run.group = std::move(group);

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
    if (run_->limit > 0 && run_->group && run_->group->frameCount >= run_->limit) {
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
    if (run.effect) {
        captureSlowShutterFrame();
        return;
    }
    const auto group = run.group;
    if (!group || group->requestInFlight)
        return;
    group->requestInFlight = true;
    cameraModel()->camera()->photoCapture()->capturePhoto(
        frameConfiguration(), cameraModel()->camera()->maxSupportedThumbDimensions(), run.metadata, {},
        [group](std::optional<camera::PhotoCaptureOutputData> photo, std::optional<camera::PhotoError> error) {
            if (!photo) {
                const auto text = error ? camera::description(*error) : std::string("no photo");
                OSLogging::camera().error("Error capturing image: {}", text);
                recordCaptureError(CaptureError{CaptureError::Kind::capturingMedia, text});
                Queue::main()->async([group] {
                    group->requestInFlight = false;
                    endRunWhenWritten(group);
                });
                return;
            }
            // Counted before the request is done with: the run sees it on its way throughout.
            ++group->saving;
            Queue::main()->async([group, photo = std::move(*photo)]() mutable {
                group->requestInFlight = false;
                // Exposures of one request share its identifier: one frame.
                if (!group->lastCaptureID || *group->lastCaptureID != photo.captureID) {
                    ++group->frameCount;
                    group->lastCaptureID = photo.captureID;
                }
                const std::int64_t index = group->frameCount;
                ++group->inHand[index];
                Queue::global(QualityOfService::utility)->async([group, index, photo = std::move(photo)] {
                    if (group->beforeWrite)
                        group->beforeWrite(index, group->name);
                    const std::optional<std::int64_t> bracket =
                        photo.bracketedEV ? std::optional<std::int64_t>(*photo.bracketedEV) : std::nullopt;
                    const auto outcome = writeFrame(*group, photo.processedImageData, photo.rawImageData, index,
                                                    photo.codec.type(), bracket);
                    --group->saving;
                    frameSettled(group, index, outcome);
                });
            });
        });
}

void TimelapseCaptureMode::stopCapture(std::function<void()> completion)
{
    if (capturingState() != CapturingState::capturing) {
        // A run still waiting for its frames answers once they are written.
        if (isRunEnding()) {
            run_->group->whenEnded.push_back(std::move(completion));
            return;
        }
        if (completion)
            completion();
        return;
    }
    setCapturingState(CapturingState::preparingToEndCapture);
    // The exposure so far is the stopped run's next frame.
    if (run_->exposureFilter)
        finishSlowShutterFrame();
    finishRun(std::move(completion));
}

void TimelapseCaptureMode::finishRun(std::function<void()> completion)
{
    Run &run = *run_;
    if (run.timer)
        run.timer->cancel();
    run.timer.reset();
    if (run.gimbal && run.gimbal->isTimelapseRunning())
        run.gimbal->stopMotionTimelapse();
    setCapturingState(CapturingState::idle);
    if (auto d = delegate()) {
        d->updateUIForTimelapseCapture();
        d->stopCaptureButtonPulse();
        d->refreshGalleryThumbnail(shared_from_this(), true);
    }
    const auto group = run.group;
    if (!group) {
        if (completion)
            completion();
        return;
    }
    // The mode is ready for the next run at once; this one ends (counted, answered,
    // made into its movie) once the frames on their way are written, or at the bound.
    group->stopped = true;
    group->whenEnded.push_back(std::move(completion));
    const std::weak_ptr<Run> weakRun = run_;
    group->onEnd = [weakRun](const std::shared_ptr<RunGroup> &ended) {
        if (auto runState = weakRun.lock())
            makeRunMovie(runState, ended);
    };
    const std::weak_ptr<RunGroup> weakGroup = group;
    Queue::main()->asyncAfter(kRunEndBound, [weakGroup] {
        if (auto late = weakGroup.lock())
            endRunWhenWritten(late, true);
    });
    endRunWhenWritten(group);
}


// A new exposure begins unless one is folding; it lasts the effect's length, at most
// the interval (bulb: the interval).
void TimelapseCaptureMode::captureSlowShutterFrame()
{
    Run &run = *run_;
    // An exposure due to end now (a bulb exposure lasts the interval: its end and
    // this tick fall together) ends first, so every tick takes a frame.
    if (run.exposureFilter && run.exposureEnds && *run.exposureEnds <= platform::dispatch::clock()->now())
        finishSlowShutterFrame();
    if (run.exposureFilter || !run.group)
        return;
    const SlowShutterOptions effect = *run.effect;
    if (effect.type == SlowShutterType::lightTrails)
        run.exposureFilter = std::make_shared<patinor::LightTrailsFilter>();
    else
        run.exposureFilter = std::make_shared<patinor::MotionBlurFilter>();
    imageProcessingModel()->metalEngine()->pointFilterChain().appendFilter(run.exposureFilter);
    run.exposureStarted = platform::dispatch::clock()->now();
    run.exposureBegan = std::chrono::system_clock::now();
    const double seconds =
        effect.exposure == SlowShutterExposureLength::bulb ? run.interval : std::min(run.interval, rawValue(effect.exposure));
    const auto length = std::chrono::duration_cast<platform::dispatch::Duration>(std::chrono::duration<double>(seconds));
    run.exposureEnds = *run.exposureStarted + length;
    std::weak_ptr<TimelapseCaptureMode> weak = weak_from_this();
    run.exposureTimer = Timer::make(nullptr);
    run.exposureTimer->setEventHandler([weak] {
        if (auto self = weak.lock())
            self->finishSlowShutterFrame();
    });
    run.exposureTimer->schedule(length);
    run.exposureTimer->resume();
}

// The folded frame becomes the run's next frame; the filter goes as soon as the
// frame is in hand. Without a frame the index is skipped.
void TimelapseCaptureMode::finishSlowShutterFrame()
{
    Run &run = *run_;
    if (run.exposureTimer)
        run.exposureTimer->cancel();
    run.exposureTimer.reset();
    auto filter = std::exchange(run.exposureFilter, nullptr);
    if (!filter)
        return;
    const double seconds =
        run.exposureStarted
            ? std::chrono::duration<double>(platform::dispatch::clock()->now() - *run.exposureStarted).count()
            : 0.0;
    run.exposureStarted.reset();
    run.exposureEnds.reset();
    const auto group = run.group;
    if (!group)
        return;
    const std::int64_t index = ++group->frameCount;
    ++group->inHand[index];
    StillFrameCaptureState state;
    state.orientationWhenCaptureBegan = run.orientation;
    state.mirroringWhenCaptureBegan = run.mirroring;
    if (run.metadata)
        state.currentMetadata = *run.metadata;
    state.shotProperties = frameStillProperties(*cameraModel()->camera(), run.orientation, seconds, run.exposureBegan);
    const auto codecType = cameraModel()->camera()->photoCodec().type() == camera::PhotoCodecType::heif
                               ? camera::PhotoCodecType::heif
                               : camera::PhotoCodecType::jpeg;
    std::weak_ptr<patinor::MetalEngine> engine = imageProcessingModel()->metalEngine();
    ++group->saving;
    encodeCurrentFrame(
        *imageProcessingModel(), sharedSettings(), codecType, std::move(state),
        SlowShutterCaptureMode::kFrameGrabTimeout,
        [engine, filter](bool) {
            if (auto e = engine.lock())
                e->pointFilterChain().removeFilter(filter);
        },
        [group, index, codecType](std::optional<platform::media::Bytes> bytes) {
            if (!bytes)
                OSLogging::camera().error("Unable to generate Slow Shutter image");
            const auto outcome = writeFrame(*group, bytes, std::nullopt, index, codecType, std::nullopt);
            --group->saving;
            frameSettled(group, index, outcome);
        });
}

}  // namespace app
