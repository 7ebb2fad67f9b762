#pragma once
// The slow-shutter mode: a long exposure made of the camera's frames. While the
// exposure runs, the frame engine folds every frame into the picture through a
// light-trails (per-pixel maximum) or motion-blur (mean) filter, so the viewfinder
// shows the exposure building up; when it ends, the folded frame is encoded as the
// photo and saved to the library, or written into the mode's custom folder.
// An exposure runs for its length or, with bulb, until stopped. On a model that can
// (`supportsLivePhotoSlowShutter`), an exposure saved to the library is also recorded
// as a Live Photo movie (into the temporary folder), and the photo and the movie go
// into the library as one Live Photo, the photo carrying the movie's content
// identifier. A movie that did not come, has no identifier or shows no picture leaves
// a plain photo and is removed.
//
// Thread rules: the mode's calls and its timers run on the main thread; the finishing
// frame arrives on a GPU completion thread and is encoded and saved on a utility
// queue.

#include <App/CaptureModes/CaptureMode.h>
#include <App/CustomStorage/CustomDirectoryStorable.h>
#include <App/MediaStorage/CameraRollData.h>
#include <App/MediaStorage/StorageProviders.h>
#include <App/PhotoCapture/CaptureMetadata.h>
#include <App/CaptureModeValues/SlowShutterOptions.h>
#include <Platform/Dispatch/Clock.h>
#include <Platform/Media/Time.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

namespace platform::dispatch {
class Timer;
}  // namespace platform::dispatch

namespace app {

// A mode whose captures take a slow-shutter effect (the slow-shutter mode).
class SlowShutterEffectCapturable {
public:
    virtual ~SlowShutterEffectCapturable() = default;
    virtual std::optional<SlowShutterOptions> slowShutterOptions() const = 0;
    // Applies and stores an effect (none is ignored). Refused, answering false, while
    // an exposure runs: its filter stays the one it began with.
    virtual bool setSlowShutterOptions(const std::optional<SlowShutterOptions> &options) = 0;
};

// Where a finished exposure went.
struct SlowShutterResult {
    bool saved = false;
    std::optional<std::filesystem::path> file;  // the custom folder's file; none for the library
};

class SlowShutterCaptureMode : public CaptureModeBase,
                               public TorchLighting,
                               public TimedShotCapturable,
                               public SlowShutterEffectCapturable,
                               public std::enable_shared_from_this<SlowShutterCaptureMode> {
public:
    // The finishing frame is awaited this long; without one nothing is saved. A busy
    // machine may take seconds for a frame, and a long exposure is not to be lost
    // for that: the bound is for a camera that no longer sends frames.
    static constexpr std::chrono::seconds kFrameGrabTimeout{10};

    // The frame time of the Live Photo movie (1 s in a time scale of 30).
    static platform::media::Time livePhotoFrameRate();
    // Whether the model records a Live Photo movie during an exposure: all but the
    // oldest (the hardware model names of Platform/Device: "iPhone 6", "iPad Mini 2" …).
    static bool supportsLivePhotoSlowShutter(std::string_view modelName);
    static bool supportsLivePhotoSlowShutter();

    // `storageProvider` null: the camera roll's provider over the app's folders.
    SlowShutterCaptureMode(std::shared_ptr<CameraModel> cameraModel,
                           std::shared_ptr<ImageProcessingModel> imageProcessing,
                           std::shared_ptr<AppSettingsProvider> settings,
                           std::shared_ptr<MediaStorageProvider> storageProvider = nullptr,
                           std::shared_ptr<CameraRollData> cameraRoll = CameraRollData::shared());
    ~SlowShutterCaptureMode() override;

    // Applies the mode's format with the shared settings (no brackets, flash off, the
    // stored torch, balanced quality, the stored compression), then the lens-dependent
    // output size and viewfinder; starts and device changes wait for it.
    void prepare(ModeCompletion completion) override;
    void attachedLensChanged() override;
    bool isLoadingSettings() const { return isLoadingSettings_.load(); }
    TimedShotState shotTimerState() const override;
    void setShotTimerState(const TimedShotState &state) override;

    std::optional<SlowShutterOptions> slowShutterOptions() const override;
    bool setSlowShutterOptions(const std::optional<SlowShutterOptions> &options) override;

    bool isShutterAvailable() const override { return true; }
    // Idle: begins an exposure (after the self-timer when one is set); exposing: ends
    // it; a running countdown: cancels it.
    ShutterPressResult shutterPressed() override;
    void changeCaptureDevice(DeviceType type, DevicePosition position, ModeCompletion completion) override;
    // Begins an exposure; the completion gets whether it began.
    void capture(std::function<void(bool)> completion) override;
    // Ends the running exposure; its picture is finished and saved afterwards.
    void stopCapture(std::function<void()> completion) override;
    bool timedShotExecuting() const { return timedShotExecuting_; }

    // The filter folding the running exposure (none when idle).
    std::shared_ptr<patinor::VideoRenderFilter> exposureFilter() const;
    // Exposures ended whose picture is not finished and saved yet.
    int exposuresBeingFinished() const { return finishing_->load(); }
    // Told on the main queue when an ended exposure has been finished (tests, screen).
    void setResultHandler(std::function<void(const SlowShutterResult &)> handler);

    // CustomDirectoryStorable.
    void setCustomStorageManager(std::shared_ptr<CustomStorageManager> manager) override;
    void updateStorageProvider(bool autoConnect) override;
    std::shared_ptr<MediaStorageProvider> storageProvider() const { return storage_.current(); }

private:
    void applySharedSettings();
    void applyCameraSettings();
    std::atomic<bool> isLoadingSettings_{false};
    struct LivePhotoMovie;
    void startLivePhotoMovie();
    void stopLivePhotoMovie(const std::shared_ptr<LivePhotoMovie> &movie);
    void startExposureTimer(SlowShutterExposureLength length);
    void cancelTimer();
    void finishExposure(std::shared_ptr<patinor::VideoRenderFilter> filter, StillFrameCaptureState state);

    StorageProviderSlot storage_;
    std::shared_ptr<CameraRollData> cameraRoll_;
    std::shared_ptr<CustomStorageManager> customStorageManager_;
    std::shared_ptr<platform::dispatch::Timer> timer_;  // self-timer, then the exposure's length
    bool timedShotExecuting_ = false;
    std::shared_ptr<patinor::VideoRenderFilter> filter_;
    std::optional<platform::dispatch::Clock::TimePoint> startedAt_;  // on the timers' clock
    std::chrono::system_clock::time_point beganAt_;
    StillFrameCaptureState captureState_;
    // The running exposure's Live Photo movie (main thread), handed to its finishing.
    std::shared_ptr<LivePhotoMovie> livePhotoMovie_;
    std::shared_ptr<std::atomic<int>> finishing_ = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::function<void(const SlowShutterResult &)>> resultHandler_ =
        std::make_shared<std::function<void(const SlowShutterResult &)>>();
};

}  // namespace app
