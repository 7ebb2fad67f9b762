#pragma once
// The photo mode: single shots, exposure brackets, bursts on a long press and
// self-timed shots; it prepares the camera for photos and hands every finished
// photo to the photo-capture handler, which writes the files and, for the camera
// roll, saves them to the photo library.
//
// A shot's completion (and the capture count) comes once its files are on disk; a
// shot whose files cannot be written shows the capture-failure alert, is logged and
// is not counted. A bracket's shots are named after their exposure bias.
//
// Threads: requirements on the main thread; the camera's callbacks arrive there.
// Finished photos are written on the global queue of standard quality of service.
// Timers (self-timer, long press, burst spinner) run on the dispatch clock.

#include <App/CaptureModes/CaptureMode.h>
#include <App/MediaStorage/CameraRollData.h>
#include <App/MediaStorage/StorageProviders.h>

#include <atomic>
#include <memory>

namespace platform::dispatch {
class WorkItem;
}  // namespace platform::dispatch

namespace app {

class PhotoCaptureMode : public CaptureModeBase,
                               public PhotoCapturable,
                               public FlashLighting,
                               public DistortionCorrectable,
                               public TimedShotCapturable,
                               public std::enable_shared_from_this<PhotoCaptureMode> {
public:
    // `storageProvider` null: the camera roll's provider over the app's folders.
    PhotoCaptureMode(std::shared_ptr<CameraModel> cameraModel, std::shared_ptr<ImageProcessingModel> imageProcessing,
                     std::shared_ptr<AppSettingsProvider> settings,
                     std::shared_ptr<MediaStorageProvider> storageProvider = nullptr,
                     std::shared_ptr<CameraRollData> cameraRoll = CameraRollData::shared());

    // The provider the next capture writes through.
    std::shared_ptr<MediaStorageProvider> storageProvider() const { return storage_.current(); }
    void setCustomStorageManager(std::shared_ptr<CustomStorageManager> manager) override;
    void updateStorageProvider(bool autoConnect) override;
    // The codecs of the top toolbar: the camera's, without HEIF or JPEG as the
    // standard codec setting says.
    std::vector<camera::PhotoCodecType> photoCodecTypesToDisplayInTopToolbar() const override;

    void prepare(ModeCompletion completion) override;
    void attachedLensChanged() override;
    void changeCaptureDevice(DeviceType type, DevicePosition position, ModeCompletion completion) override;
    bool isCapturing() const override { return burstCapturingState() != CapturingState::idle; }
    void stopCapture(std::function<void()> completion) override;
    bool isShutterAvailable() const override { return true; }
    ShutterPressResult shutterPressed() override;
    void shutterLongPressed(bool began) override;
    void captureButtonTouchDown() override;
    void captureButtonTouchCancelled() override;
    void captureButtonTouchUp(int pressKind) override;
    void capture(std::function<void(bool)> completion) override;

    // PhotoCapturable.
    void setPhotoCodec(camera::PhotoCodecType type, std::function<void(camera::PhotoCodecType)> completion) override;
    bool bracketingEnabled() const override;
    void setBracketingEnabled(bool enabled) override;
    camera::BracketedCaptureConfiguration bracketedExposureSettings() const override;
    void setBracketedExposureSettings(const camera::BracketedCaptureConfiguration &settings) override;
    void setRawProcessedCounterpartEnabled(bool enabled) override;
    void setProRawProcessedCounterpartEnabled(bool enabled) override;

    // DistortionCorrectable.
    float distortionCorrectionValue() const override { return distortion_.load(); }
    void setDistortionCorrectionValue(float value) override;
    // TimedShotCapturable.
    TimedShotState shotTimerState() const override;
    void setShotTimerState(const TimedShotState &state) override;

    CapturingState burstCapturingState() const { return capturingState(); }
    bool isLoadingSettings() const { return isLoadingSettings_.load(); }
    bool timedShotExecuting() const { return timedShotExecuting_; }
    int burstImagesToSaveCounter() const { return burstImagesToSaveCounter_; }
    // Frames the bursts captured and the frames whose file has been written (or has
    // failed) since the mode was made: a burst's frames are still being written while
    // the two differ (its end comes before its last frames' files).
    int burstFramesCaptured() const { return burstFramesCaptured_; }
    int burstFilesAnswered() const { return burstFilesAnswered_; }
    // The lens is anamorphic and the back camera is active.
    bool isAnamorphicLensOnBackCamera() const;

private:
    void setBurstCapturingState(CapturingState state);
    bool busy() const { return isLoadingSettings_.load() || burstCapturingState() != CapturingState::idle; }
    // The stored codec, JPEG when the camera cannot deliver it.
    camera::PhotoCodec photoCodecFromSettings(bool log = false) const;
    void applyPhotoSettings(ModeCompletion completion);
    void applySessionSettings();
    void applyPhotoCaptureOptions();
    void applyDistortionCorrection();
    void finishOutputState();
    void startTimedShot();
    void capturePhoto(std::function<void(bool)> completion);
    void startBurst();
    void stopBurst();
    static void saveBurstFile(const std::weak_ptr<PhotoCaptureMode> &weak, const std::shared_ptr<CameraRollData> &cameraRoll,
                              const std::filesystem::path &path, CameraRollFilenameFormat format);
    camera::Metadata metadata() const;
    camera::PhotoConfiguration captureConfiguration() const;

    StorageProviderSlot storage_;
    std::shared_ptr<CustomStorageManager> customStorageManager_;  // main thread
    std::shared_ptr<StorageProviderSlot::Lease> burstLease_;        // main thread: while a burst captures
    std::shared_ptr<CameraRollData> cameraRoll_;
    std::atomic<float> distortion_{0};
    std::atomic<bool> isLoadingSettings_{false};
    VideoStabilizationMode videoStabilizationPreference_ = VideoStabilizationMode::automatic;
    camera::BracketedCaptureConfiguration bracket_;  // main thread
    bool timedShotExecuting_ = false;                  // main thread
    std::shared_ptr<platform::dispatch::WorkItem> timedShotTimer_;
    std::shared_ptr<platform::dispatch::WorkItem> longPressTimer_;
    int burstImagesToSaveCounter_ = 0;  // main thread
    int burstFramesCaptured_ = 0;       // main thread
    int burstFilesAnswered_ = 0;        // main thread
};

}  // namespace app
