#pragma once
// The video mode: it prepares the camera from the video settings (format with its
// fallbacks, stabilisation, sound, codec, bit rate), records movies from the
// shutter and hands each finished movie to the photo library (or leaves it in the
// chosen folder). It warns when there is no sound source, when the microphone may
// not be used, when the storage is (nearly) full and, once per presenter, when
// system caches hold much of the free space before a ProRes recording.
//
// A recording ends in one place (`recordingEnded`), whichever way it ends: the
// shutter, a stop from the presenter (low storage, an interruption, the quit), or
// the camera ending it itself after the movie writer failed. The movie written so
// far is saved in each case; a movie is never saved twice.
//
// Threads: requirements on the main thread. The camera's recording answers (began,
// saving, finished) come on the main queue and are moved there when they are not,
// before any state of the mode or the presenter is touched. The first frame of a
// finished movie (the gallery thumbnail) is decoded on a utility queue.

#include <App/CaptureModes/CaptureMode.h>
#include <App/MediaStorage/CameraRollData.h>
#include <App/MediaStorage/StorageProviders.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace app {

class VideoCaptureMode final : public CaptureModeBase,
                               public VideoCapturable,
                               public AudioCapturable,
                               public TorchLighting,
                               public ResolutionConfigurable,
                               public std::enable_shared_from_this<VideoCaptureMode> {
public:
    // Important- and opportunistic-usage capacities of the volume of the recovery
    // folder (either none when it cannot be read).
    using CacheCapacities = std::function<std::pair<std::optional<std::int64_t>, std::optional<std::int64_t>>()>;

    // `storageProvider` null: the camera roll's provider over the app's folders.
    VideoCaptureMode(std::shared_ptr<CameraModel> cameraModel, std::shared_ptr<ImageProcessingModel> imageProcessing,
                     std::shared_ptr<AppSettingsProvider> settings,
                     std::shared_ptr<MediaStorageProvider> storageProvider = nullptr,
                     std::shared_ptr<CameraRollData> cameraRoll = CameraRollData::shared());

    // The provider the next recording writes through (a running one keeps its own).
    std::shared_ptr<MediaStorageProvider> storageProvider() const { return storage_.current(); }
    void setCustomStorageManager(std::shared_ptr<CustomStorageManager> manager) override;
    void updateStorageProvider(bool autoConnect) override;

    bool capturesVideo() const override { return true; }
    bool audioMeteringEnabled() const override;
    // The stored format, stabilisation, audio and codec; a codec the camera had to
    // change is stored as the one recording now.
    void prepare(ModeCompletion completion) override;
    void attachedLensChanged() override;
    void setVideoStabilization(VideoStabilizationMode mode) override;
    void changeCaptureDevice(DeviceType type, DevicePosition position, ModeCompletion completion) override;
    void stopCapture(std::function<void()> completion) override;
    bool isShutterAvailable() const override { return true; }
    ShutterPressResult shutterPressed() override;
    void shutterLongPressed(bool began) override;
    void captureButtonTouchDown() override;
    void captureButtonTouchCancelled() override;
    void captureButtonTouchUp(int pressKind) override;
    void capture(std::function<void(bool)> completion) override;

    // Ends a running recording (nothing otherwise). `outOfStorage`: the end is the
    // full disk's, which the presenter tells the user about; no capture-failure
    // alert follows for the writer's error.
    void stopRecording(bool outOfStorage = false);
    // The camera's own report that a recording ended (the writer failed and the
    // camera finished the movie): the movie so far is saved like any other.
    void cameraFinishedRecording(const std::optional<std::filesystem::path> &url,
                                 const std::optional<std::string> &error);

    // The settings as the camera gets them.
    platform::capture::VideoCodecType preferredVideoCodec() const;
    camera::VideoFormatDescription preferredVideoFormat() const;
    static std::vector<camera::VideoFormatFallback> formatFallbacks(const camera::VideoFormatDescription &preferred);
    static VideoStabilizationMode appliedStabilization(VideoStabilizationMode stored);
    // The stored movie codec (the preferred one).
    platform::capture::VideoCodecType wantedVideoCodec() const { return preferredVideoCodec(); }

    bool isLoadingSettings() const { return isLoadingSettings_.load(); }
    // The top toolbar's changes of the running format (VideoModeMenus.cpp), one at a
    // time: refused (false; nothing changes, no completion) while the mode records or
    // applies settings. The setting is stored once the camera has reached it; the
    // completion runs on the main thread with the outcome (the colour space: the one
    // active afterwards).
    bool setFrameRate(VideoFrameRate rate, std::function<void(bool)> completion = {});
    bool setResolution(camera::Resolution resolution, std::function<void(bool)> completion = {}) override;
    // The resolution presets the camera's current format can be switched to (none
    // without a current format).
    std::vector<camera::Resolution> supportedResolutions() const override;
    bool setColorSpace(ColorSpace space, std::function<void(ColorSpace active)> completion = {});
    // The colour profiles the colour menu offers: none on a 4:2:2 format, on a device
    // without the profile pass, where the formats offer the log colour space (its own
    // log replaces the profiles), or before the camera runs a format; else all of them.
    std::vector<patinor::ColorProfile> supportedColorProfiles() const;
    // The settings screen's codec change: the camera moves to a format of `chroma`
    // (4:2:2 for ProRes) when the active one is not, then records with `codec`; the
    // format reached is stored and the ProRes storage check runs again. Not refused
    // while busy; the completion runs on the main thread.
    void applyVideoCodec(platform::capture::VideoCodecType codec, camera::ChromaSubsamplingType chroma,
                         std::function<void()> completion = {});
    // Whether a format change would be refused now.
    bool isBusyForSettings() const { return isLoadingSettings() || isCapturing(); }
    // The movie of the running recording (none while idle).
    std::optional<std::filesystem::path> recordingURL() const { return recordingURL_; }
    // Recordings whose movie went to the photo library, and their answers.
    int moviesHandedToLibrary() const { return moviesHandedToLibrary_; }
    int movieSavesAnswered() const { return movieSavesAnswered_; }

    // The share of the free space that system caches hold (tests give their own
    // volume; the default reads the recovery folder's volume).
    void setCacheCapacities(CacheCapacities capacities) { cacheCapacities_ = std::move(capacities); }
    // The clock of the touch timing (seconds; tests step it).
    void setMediaTime(std::function<double()> now) { mediaTime_ = std::move(now); }

    // The texts the mode shows.
    static const char *noAudioTitle();
    static const char *noAudioMessage();
    static const char *microphoneDeniedTitle();
    static const char *microphoneDeniedMessage();
    // The storage warning's text for a cache share; `freeBytes` none: the short form.
    static std::string systemCacheWarningMessage(std::optional<std::int64_t> freeBytes,
                                                 std::optional<std::pair<std::int64_t, std::int64_t>> capacities);

private:
    ShutterPressResult toggleRecording();
    void startRecording(std::function<void(bool)> completion);
    void recordingEnded(std::optional<std::filesystem::path> url, std::optional<std::string> error);
    void configureEngineSession();
    void applyCameraSettings(std::optional<ConfigurationError> error, ModeCompletion completion);
    void checkSystemCacheStorage();
    void warnIfMicrophoneDenied();
    bool autoTorchWithoutLens() const;
    void saveMovie(const std::filesystem::path &url);
    double now() const;

    StorageProviderSlot storage_;
    std::shared_ptr<CustomStorageManager> customStorageManager_;
    // Held from the recording's start until its movie is handed on (main thread):
    // the provider is not replaced under a running recording.
    std::shared_ptr<StorageProviderSlot::Lease> recordingLease_;
    std::shared_ptr<CameraRollData> cameraRoll_;
    CacheCapacities cacheCapacities_;
    std::function<double()> mediaTime_;
    std::atomic<bool> isLoadingSettings_{false};
    std::optional<double> shutterButtonDownStartTime_;        // main thread
    std::optional<std::filesystem::path> recordingURL_;        // main thread: the movie being recorded
    bool stopAwaitsCameraReport_ = false;                      // main thread
    bool endedForFullDisk_ = false;                            // main thread
    std::optional<std::pair<std::optional<std::filesystem::path>, std::optional<std::string>>>
        cameraReport_;                                          // main thread
    int moviesHandedToLibrary_ = 0;                            // main thread
    std::atomic<int> movieSavesAnswered_{0};
};

}  // namespace app
