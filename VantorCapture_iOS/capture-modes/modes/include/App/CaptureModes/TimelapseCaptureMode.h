#pragma once
// The time-lapse mode: a photo every interval, each saved as the next frame of the
// run's group folder ("timelapse-<start time>") in the time-lapse library of the
// mode's storage provider; the run ends at its frame limit or when stopped.
//
// Frames are counted by the camera's capture identifier: the exposures of one
// bracketed request are one frame, saved as "_EV-1", "_EV-2", … files of one index.
// Every frame written stays written when the run is stopped, the app quits or the
// process dies; the group can be listed at once. A stop makes the mode idle at once;
// the run itself ends (its frames counted, its preview movie made, the stop answered)
// once the frames still on their way are written, within a generous bound.
//
// With a slow-shutter effect a frame is no photo but an exposure folded by the frame
// engine (light trails or motion blur) over the effect's length within the interval
// (bulb: the whole interval); a tick while one folds takes no frame, and a stop
// saves the exposure so far as the run's next frame.
//
// Thread rules: the mode's calls and its ticks run on the main thread.

#include <App/CaptureModes/CaptureMode.h>
#include <App/CaptureModes/SlowShutterCaptureMode.h>
#include <App/CustomStorage/CustomDirectoryStorable.h>
#include <App/MediaStorage/StorageProviders.h>

#include <Camera/CaptureConfiguration.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace app {

class TimelapsePhotoModel;
class MotionTimelapseGimbal;

class TimelapseCaptureMode : public CaptureModeBase,
                             public PhotoCapturable,
                             public ResolutionConfigurable,
                             public TorchLighting,
                             public SlowShutterEffectCapturable,
                             public std::enable_shared_from_this<TimelapseCaptureMode> {
public:
    TimelapseCaptureMode(std::shared_ptr<CameraModel> cameraModel,
                         std::shared_ptr<ImageProcessingModel> imageProcessing,
                         std::shared_ptr<AppSettingsProvider> settings,
                         std::shared_ptr<MediaStorageProvider> storageProvider = nullptr);
    ~TimelapseCaptureMode() override;

    // Applies the stored codec and resolution (a processed codec below the full photo
    // resolution: that video format at 30 fps; else the photo format) with the shared
    // photo settings, then writes back the codec the camera took.
    void prepare(ModeCompletion completion) override;
    void attachedLensChanged() override;
    // Moves to another camera keeping the stored format; refused while the mode applies
    // its settings or captures.
    void changeCaptureDevice(DeviceType type, DevicePosition position, ModeCompletion completion) override;
    bool isLoadingSettings() const { return isLoadingSettings_.load(); }

    // PhotoCapturable. A codec the camera lacks is not stored, but the camera is
    // configured again all the same; the completion hears the codec it took.
    std::vector<camera::PhotoCodecType> photoCodecTypesToDisplayInTopToolbar() const override;
    void setPhotoCodec(camera::PhotoCodecType type, std::function<void(camera::PhotoCodecType)> completion) override;
    camera::BracketedCaptureConfiguration bracketedExposureSettings() const override;
    void setBracketedExposureSettings(const camera::BracketedCaptureConfiguration &settings) override;
    void setRawProcessedCounterpartEnabled(bool enabled) override;
    void setProRawProcessedCounterpartEnabled(bool enabled) override;

    // ResolutionConfigurable: 720p, 1080p and 4K as the camera has them, then always
    // the full photo resolution (0x0, MAX). The resolution is stored once reached.
    std::vector<camera::Resolution> supportedResolutions() const override;
    bool setResolution(camera::Resolution resolution, std::function<void(bool)> completion) override;

    // The stored interval (seconds) and frame limit (none: no limit).
    double interval() const;
    std::optional<std::int64_t> frameCount() const;
    // What the run in progress (or the next one) uses; the hardware and adjustment
    // controls set them. An interval is at least 0.1 s; a limit of 0 means none.
    double timelapseFrameInterval() const;
    void setTimelapseFrameInterval(double seconds);
    std::int64_t timelapseFramesToCapture() const;
    void setTimelapseFramesToCapture(std::int64_t frames);

    bool isShutterAvailable() const override { return true; }
    ShutterPressResult shutterPressed() override;
    void shutterLongPressed(bool began) override;
    void captureButtonTouchDown() override;
    // Starts a run; the completion gets whether it started.
    void capture(std::function<void(bool)> completion) override;
    // Stops the run; frames still on their way are saved into its group, and the
    // completion comes once they are (or the bound passed).
    void stopCapture(std::function<void()> completion) override;

    // The frames' effect (none: photos). Taken by the next frame; an exposure already
    // folding keeps its own.
    std::optional<SlowShutterOptions> slowShutterOptions() const override;
    bool setSlowShutterOptions(const std::optional<SlowShutterOptions> &options) override;
    // The filter folding the frame's exposure now (none between exposures).
    std::shared_ptr<patinor::VideoRenderFilter> exposureFilter() const;

    // Brackets are taken only for photo frames (no slow-shutter effect).
    bool bracketingEnabled() const override;
    void setBracketingEnabled(bool enabled) override;

    // Frames of the current (or last) run: those whose files are in its group and those
    // in hand on their way there; a frame that could not be written is never counted,
    // so an ended run counts its frames on disk. And its group folder's name.
    std::int64_t framesCaptured() const;
    std::optional<std::string> currentTimelapseName() const;
    // Frames of the current (or last) run on their way: asked of the camera or in hand,
    // their files not written yet.
    int framesBeingSaved() const;
    // The last run was stopped and waits for its frames on their way.
    bool isRunEnding() const;
    // Runs on the writing thread before each photo frame's files are written (frame
    // index, group name); tests hold a write there to play a slow disk.
    void setBeforeFrameWrite(std::function<void(std::int64_t, const std::string &)> hook);

    // CustomDirectoryStorable.
    void setCustomStorageManager(std::shared_ptr<CustomStorageManager> manager) override;
    void updateStorageProvider(bool autoConnect) override;
    std::shared_ptr<MediaStorageProvider> storageProvider() const { return storage_.current(); }
    // The time-lapse library of the current storage provider.
    std::shared_ptr<TimelapsePhotoModel> timelapseModel() const;
    // Where the group thumbnails and preview movies go (the app's caches folder).
    void setCachesDirectory(std::optional<std::filesystem::path> caches);
    // The gimbal a run starts its motion with (MotionTimelapseGimbal.h); none: runs
    // start at once.
    void setMotionGimbal(std::shared_ptr<MotionTimelapseGimbal> gimbal);
    // Hears, on the main queue, each ended run's preview movie once it is written
    // ("<group>-preview.mov" in the caches folder; none when it could not be made).
    void setRunMovieHandler(std::function<void(std::optional<std::filesystem::path>)> handler);
    // Ended runs whose preview movies are still being made (not yet answered).
    int runMoviesBeingMade() const;

    struct Run;  // internal

private:
    void tick();
    void captureFrame();
    void captureSlowShutterFrame();
    void finishSlowShutterFrame();
    void finishRun(std::function<void()> completion);
    void beginRun(std::function<void(bool)> completion);
    void abandonGimbalStart();
    camera::PhotoConfiguration frameConfiguration() const;
    bool busy() const { return isLoadingSettings_.load() || capturingState() != CapturingState::idle; }
    // The stored codec with the shared RAW formats (JPEG when the camera lacks it).
    camera::PhotoCodec photoCodecFromSettings() const;
    void configureCamera(camera::PhotoCodec codec, ModeCompletion completion);
    void applySharedSettings();
    void applyCameraSettings();
    void refreshAnamorphicViewfinder();
    bool isAnamorphicLensOnBackCamera() const;

    StorageProviderSlot storage_;
    std::shared_ptr<CustomStorageManager> customStorageManager_;
    std::shared_ptr<Run> run_;
    std::atomic<bool> isLoadingSettings_{false};
    camera::BracketedCaptureConfiguration bracket_;  // main thread: -2, 0, +2 EV
    VideoStabilizationMode videoStabilizationPreference_ = VideoStabilizationMode::off;
};

}  // namespace app
