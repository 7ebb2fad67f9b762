#pragma once
// The capture-mode family: one object per mode behind CaptureMode, the smaller
// interfaces some modes add (tested by dynamic_cast), the defaults every mode
// shares (CaptureModeBase) and what a mode tells the presenter (CaptureModeDelegate).
//
// Threads: screen, button and accessory events reach a mode on the main thread;
// prepare() answers on the main thread. isCapturing may be read from any thread.

#include <App/CameraModel/CameraModel.h>
#include <App/CaptureModeValues/CaptureModeValues.h>
#include <App/CustomStorage/CustomDirectoryStorable.h>
#include <App/ImageProcessing/ImageProcessingModel.h>
#include <App/PresetValues/VantorLensSpecification.h>
#include <App/Settings/AppSettingsProvider.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace app {

class CaptureMode;

// The three capture-button feedbacks a mode asks of the presenter, and the buttons
// it refreshes.
class CaptureModeDelegate {
public:
    virtual ~CaptureModeDelegate() = default;
    virtual void animateCaptureButtonDown() {}
    virtual void animateCaptureButtonUp() {}
    virtual void animateCaptureButtonCancel() {}
    virtual void updateBracketingButton() {}
    virtual void updateTimerButton(const TimedShotState &) {}
    // What the photo mode reports (main thread): a burst's start, count and end, a
    // photo about to be taken, a timed shot's countdown and its end, a photo taken
    // and on disk, the lens-dependent buttons, and a capture that failed.
    virtual void photoCaptureStarted() {}
    virtual void updateBurstCounter(int /*count*/) {}
    virtual void photoCaptureFinished() {}
    virtual void sendCaptureEventToWatch() {}
    virtual void sendTimerStateToWatch(int /*seconds*/) {}
    virtual void sendWatchContext() {}
    // The capture button pulses while an exposure runs until the user ends it (Bulb).
    virtual void startCaptureButtonPulse() {}
    virtual void stopCaptureButtonPulse() {}
    virtual void logCaptureAnalytics() {}
    virtual void updateDistortionButton() {}
    virtual void animateCaptureFlash() {}
    virtual void showThumbnailLoadingSpinner() {}
    virtual void hideThumbnailLoadingSpinner() {}
    virtual void showCaptureFailureAlert() {}
    // The same alert saying why when the cause is known ("The library folder cannot be
    // written"); an empty cause is the plain alert.
    virtual void showCaptureFailureAlertWithCause(const std::string &cause)
    {
        (void)cause;
        showCaptureFailureAlert();
    }
    // What the video mode reports (main thread): a recording that began, whose
    // movie is being finished, that ended (saved or not); the alerts it raises; the
    // colour profile it applied; the video tools to refresh.
    virtual void videoRecordingStarted() {}
    virtual void videoRecordingSaving() {}
    virtual void videoRecordingFinished() {}
    // A time-lapse run has started / has ended (its frames are saved as they come).
    virtual void timelapseCaptureStarted() {}
    virtual void updateUIForTimelapseCapture() {}
    // A run that starts through a gimbal whose start failed (the mode is idle again).
    virtual void timelapseGimbalStartFailed() {}
    // The gimbal gets ready for a run's motion (true: the time-lapse tools show their
    // recording look and the gimbal's initialising view), or has begun to move or given
    // the start up (false: the initialising view goes).
    virtual void timelapseGimbalPreparing(bool /*preparing*/) {}
    // A capture finished: the gallery button shows the newest item of the mode (a
    // time-lapse mode's newest run), with its loading spinner when `showSpinner`.
    virtual void refreshGalleryThumbnail(const std::shared_ptr<CaptureMode> & /*mode*/, bool /*showSpinner*/) {}
    // An alert with `actionTitle` and "Cancel"; `handler` hears true for the action,
    // false for "Cancel".
    virtual void showVideoAlert(const std::string & /*title*/, const std::string & /*message*/,
                                const std::string & /*actionTitle*/, std::function<void(bool)> /*handler*/)
    {
    }
    // An alert that offers the system settings, with `cancelTitle` to go on without.
    virtual void showOpenSettingsAlert(const std::string & /*title*/, const std::string & /*message*/,
                                       const std::string & /*cancelTitle*/)
    {
    }
    // "Out of Storage": no recording starts, or the running one was stopped.
    virtual void showOutOfStorageAlert() {}
    // "Storage Warning" with its message (once per presenter: `hasShownCacheAlert`).
    virtual void showStorageWarning(const std::string & /*message*/) {}
    virtual bool hasShownCacheAlert() const { return false; }
    virtual void setHasShownCacheAlert(bool) {}
    virtual void colorProfileChanged(patinor::ColorProfile) {}
    virtual void updateVideoTools() {}
    // The focus control is in manual mode (a burst then keeps the focus alone).
    virtual bool isFocusManual() const { return false; }
    // The force shutter's press was a quick one.
    virtual bool isQuickPress() const { return false; }
};


struct OutputDimensions {
    double width = 0;
    double height = 0;
    bool operator==(const OutputDimensions &) const = default;
};

using ModeCompletion = std::function<void(std::optional<ConfigurationError>)>;

// What a press of the shutter did. Only a press that started a capture is shown
// with the capture flash; a refused press has its reason to show (`text`).
enum class ShutterPressResult : std::uint8_t {
    captureStarted,    // a photo (or a bracket of them) is on its way
    countdownStarted,  // the self-timer runs; its photo comes when it ends
    captureStopped,    // a running burst or self-timer ended
    busy,              // refused: the mode is applying its settings or ending a burst
    accessDenied,      // refused: no access to the camera or the photo library
    unavailable,       // refused: this mode does not capture yet
    outOfStorage,      // refused: too little free space to record
    awaitingAnswer,    // an alert asks the user first (a recording without sound)
};
// The refusals' texts ("CAMERA BUSY, TRY AGAIN", "NO ACCESS TO THE CAMERA OR THE
// PHOTO LIBRARY", "THIS MODE CANNOT CAPTURE YET", "OUT OF STORAGE"); empty for the
// others.
std::string_view text(ShutterPressResult result);
bool refused(ShutterPressResult result);

class CaptureMode {
public:
    virtual ~CaptureMode() = default;

    virtual std::string description() const = 0;
    virtual std::shared_ptr<CaptureModeDelegate> delegate() const = 0;
    virtual void setDelegate(std::weak_ptr<CaptureModeDelegate> delegate) = 0;
    virtual CaptureModeType captureModeType() const = 0;
    virtual const std::shared_ptr<CameraModel> &cameraModel() const = 0;
    virtual SharedCaptureSettingsProvider &sharedSettings() const = 0;
    virtual bool capturesVideo() const = 0;
    virtual std::optional<OutputDimensions> desqueezedOutputDimensions() const = 0;
    virtual std::optional<float> outputAspectRatio() const = 0;
    virtual std::optional<VantorLensSpecification> vantorLens() const = 0;
    virtual void setVantorLens(const std::optional<VantorLensSpecification> &lens) = 0;
    virtual void attachedLensChanged() = 0;
    virtual camera::PhotoCodec currentPhotoCodec() const = 0;
    virtual std::optional<camera::Resolution> currentVideoResolution() const = 0;
    virtual std::optional<std::int32_t> currentFrameRate() const = 0;
    virtual void setVideoStabilization(VideoStabilizationMode mode) = 0;
    virtual bool isCapturing() const = 0;
    // Applies the mode's settings to the camera; answers on the main thread.
    virtual void prepare(ModeCompletion completion) = 0;
    virtual void changeCaptureDevice(DeviceType type, DevicePosition position, ModeCompletion completion) = 0;
    virtual void stopCapture(std::function<void()> completion) = 0;
    // Whether a press of the shutter can start a capture in this mode at all (a mode
    // whose captures are not built yet says no, and its presses answer unavailable).
    virtual bool isShutterAvailable() const = 0;
    virtual ShutterPressResult shutterPressed() = 0;
    virtual void shutterLongPressed(bool began) = 0;
    virtual void captureButtonTouchDown() = 0;
    virtual void captureButtonTouchCancelled() = 0;
    virtual void captureButtonTouchUp(int pressKind) = 0;
    virtual void capture(std::function<void(bool)> completion) = 0;
};

// Stores the mirror setting of the front camera's pictures and hands it to the mode's
// camera (the settings screen's switch, over whichever mode is current).
void applyMirrorFrontCamera(CaptureMode &mode, bool mirror);

// Refinements, tested by conformance.
class AudioCapturable {
public:
    virtual ~AudioCapturable() = default;
    // The video settings' audio-metering switch.
    virtual bool audioMeteringEnabled() const = 0;
};
class VideoCapturable {
public:
    virtual ~VideoCapturable() = default;
};
class FlashLighting {
public:
    virtual ~FlashLighting() = default;
};
class TorchLighting {
public:
    virtual ~TorchLighting() = default;
};
class CustomDirectoryStorable {
public:
    virtual ~CustomDirectoryStorable() = default;
    virtual void setCustomStorageDelegate(std::weak_ptr<CustomDirectoryStorableDelegate> delegate) = 0;
    virtual std::shared_ptr<CustomDirectoryStorableDelegate> customStorageDelegate() const = 0;
    // The manager that resolves where the mode's media go (the presenter's).
    virtual void setCustomStorageManager(std::shared_ptr<CustomStorageManager>) {}
    // Resolves the mode's storage preference and installs its provider (a mode that
    // writes no files yet has nothing to install).
    virtual void updateStorageProvider(bool /*autoConnect*/) {}
};
class DistortionCorrectable {
public:
    virtual ~DistortionCorrectable() = default;
    virtual float distortionCorrectionValue() const = 0;
    virtual void setDistortionCorrectionValue(float value) = 0;
};
class PhotoCapturable {
public:
    virtual ~PhotoCapturable() = default;
    // The codecs of the top toolbar's photo-format menu: the camera's, without HEIF or
    // JPEG as the standard codec setting says.
    virtual std::vector<camera::PhotoCodecType> photoCodecTypesToDisplayInTopToolbar() const = 0;
    // Stores the codec when the camera offers it, applies the photo configuration,
    // then stores the requested codec and answers with it (main thread).
    virtual void setPhotoCodec(camera::PhotoCodecType type, std::function<void(camera::PhotoCodecType)> completion) = 0;
    virtual bool bracketingEnabled() const = 0;
    virtual void setBracketingEnabled(bool enabled) = 0;
    virtual camera::BracketedCaptureConfiguration bracketedExposureSettings() const = 0;
    virtual void setBracketedExposureSettings(const camera::BracketedCaptureConfiguration &settings) = 0;
    virtual void setRawProcessedCounterpartEnabled(bool enabled) = 0;
    virtual void setProRawProcessedCounterpartEnabled(bool enabled) = 0;
};
class ResolutionConfigurable {
public:
    virtual ~ResolutionConfigurable() = default;
    // The resolutions the top toolbar's menu offers, in its order.
    virtual std::vector<camera::Resolution> supportedResolutions() const = 0;
    // Applies a resolution; false (nothing changes, `completion` never runs) while the
    // mode applies its settings or captures. `completion` hears whether the camera has it.
    virtual bool setResolution(camera::Resolution resolution, std::function<void(bool)> completion) = 0;
};
class TimedShotCapturable {
public:
    virtual ~TimedShotCapturable() = default;
    virtual TimedShotState shotTimerState() const = 0;
    virtual void setShotTimerState(const TimedShotState &state) = 0;
};

// What every mode shares: the stored properties of a mode, the lens, aspect and
// current-format defaults, the capturing state and the touch feedbacks.
class CaptureModeBase : public CaptureMode, public CustomDirectoryStorable {
public:
    CaptureModeBase(CaptureModeType type, std::string description, std::shared_ptr<CameraModel> cameraModel,
                    std::shared_ptr<ImageProcessingModel> imageProcessingModel,
                    std::shared_ptr<AppSettingsProvider> settings);

    std::string description() const override { return description_; }
    std::shared_ptr<CaptureModeDelegate> delegate() const override;
    void setDelegate(std::weak_ptr<CaptureModeDelegate> delegate) override;
    CaptureModeType captureModeType() const override { return type_; }
    const std::shared_ptr<CameraModel> &cameraModel() const override { return cameraModel_; }
    const std::shared_ptr<ImageProcessingModel> &imageProcessingModel() const { return imageProcessingModel_; }
    SharedCaptureSettingsProvider &sharedSettings() const override { return settings_->shared(); }
    CaptureModeSettingsProvider &settings() const { return settings_->captureModeSettings(type_); }
    bool capturesVideo() const override { return false; }
    std::optional<OutputDimensions> desqueezedOutputDimensions() const override;
    std::optional<float> outputAspectRatio() const override;
    std::optional<VantorLensSpecification> vantorLens() const override;
    void setVantorLens(const std::optional<VantorLensSpecification> &lens) override;
    void attachedLensChanged() override {}
    camera::PhotoCodec currentPhotoCodec() const override;
    std::optional<camera::Resolution> currentVideoResolution() const override;
    std::optional<std::int32_t> currentFrameRate() const override;
    void setVideoStabilization(VideoStabilizationMode) override {}
    bool isCapturing() const override { return capturingState() != CapturingState::idle; }
    void changeCaptureDevice(DeviceType type, DevicePosition position, ModeCompletion completion) override;
    void stopCapture(std::function<void()> completion) override;
    bool isShutterAvailable() const override { return false; }
    ShutterPressResult shutterPressed() override { return ShutterPressResult::unavailable; }
    void shutterLongPressed(bool began) override;
    void captureButtonTouchDown() override;
    void captureButtonTouchCancelled() override;
    void captureButtonTouchUp(int) override;
    void capture(std::function<void(bool)> completion) override;

    // CustomDirectoryStorable.
    void setCustomStorageDelegate(std::weak_ptr<CustomDirectoryStorableDelegate> delegate) override;
    std::shared_ptr<CustomDirectoryStorableDelegate> customStorageDelegate() const override;

    // The capture flows move it; a mode that is not idle refuses to be switched away.
    CapturingState capturingState() const { return capturingState_.load(); }
    void setCapturingState(CapturingState state) { capturingState_.store(state); }

protected:
    std::shared_ptr<AppSettingsProvider> settingsProvider() const { return settings_; }
    // The camera device of the shared settings (the back wide camera for an unknown type).
    DeviceRequest storedDevice() const;
    // The stored photo codec when the camera can deliver it, JPEG otherwise.
    camera::PhotoCodec supportedPhotoCodec(camera::PhotoCodecType stored) const;
    // The self-timer of the modes that have one: stored, then shown.
    void storeShotTimerState(const TimedShotState &state);
    // Runs `completion` on the main thread (at once when already there).
    static void answerOnMain(ModeCompletion completion, std::optional<ConfigurationError> error);
    // Runs `block` on the main thread: at once when already there, else posted.
    static void runOnMain(std::function<void()> block);
    // Camera or photo-library access is denied; asks for what is not decided yet.
    bool permissionsDenied() const;

private:
    const CaptureModeType type_;
    const std::string description_;
    const std::shared_ptr<CameraModel> cameraModel_;
    const std::shared_ptr<ImageProcessingModel> imageProcessingModel_;
    const std::shared_ptr<AppSettingsProvider> settings_;
    std::atomic<CapturingState> capturingState_{CapturingState::idle};
    mutable std::mutex mutex_;
    std::weak_ptr<CaptureModeDelegate> delegate_;                     // guarded by mutex_
    std::weak_ptr<CustomDirectoryStorableDelegate> storageDelegate_;  // guarded by mutex_
};

}  // namespace app
