#pragma once
// The camera screen as the presenter sees it: one interface per area of the
// screen, each held weakly in its own slot of the presenter. A call on an empty slot
// does nothing. Every requirement has an empty default so that a screen (or a test)
// implements what it shows.
//
// Threads: called on the main thread, except the two spinner calls of the gallery
// delegate, which may come from any thread and move to the main queue themselves.

#include <App/AdjustmentControls/AdjustmentControlType.h>
#include <App/CaptureModeValues/CaptureModeValues.h>
#include <App/PresenterModels/PresenterModels.h>
#include <App/Settings/VideoSettingValues.h>

#include <Camera/PhotoCodec.h>
#include <Camera/Resolution.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::photos {
struct Thumbnail;
}

namespace app {

class CaptureMode;

// The wide header's messages (a line across the top of the viewfinder that stays
// until it is hidden).
enum class WideHeaderType : std::uint8_t { storageLow };

// One button of an alert the presenter asks the screen to show.
struct AlertAction {
    enum class Style : std::uint8_t { defaultStyle, cancel };
    std::string title;
    Style style = Style::defaultStyle;
    std::function<void()> handler;  // may be empty
};

class CameraPresenterCaptureDelegate {
public:
    virtual ~CameraPresenterCaptureDelegate() = default;
    // The recording layout (stop square, bars hidden) and back.
    virtual void videoRecordingDidStart() {}
    virtual void videoRecordingDidStop() {}
    // The capture button turns busy while a movie is finished.
    virtual void showCaptureButtonBusy() {}
    // The controls turn to the device's orientation (radians).
    virtual void rotateInterface(double /*radians*/) {}
    // The screen keeps its own reference to the current mode and lays its bars out
    // again when the mode's type changed.
    virtual void captureModeDidChange(const std::shared_ptr<CaptureMode> &) {}
    virtual void showCameraLoading() {}
    virtual void cameraDidFinishLoading() {}
    // The shape of the capture format (width over height); none when the mode
    // cannot tell.
    virtual void applyViewfinderAspectRatio(std::optional<double> /*ratio*/) {}
    // The inner circle of the capture button: a uniform scale …
    virtual void scaleCaptureButtonInnerCircle(double /*scale*/) {}
    // … pressed (transparent, smallest) or back to normal …
    virtual void setCaptureButtonInnerCirclePressed(bool /*pressed*/) {}
    virtual void resetCaptureButtonInnerCircle() {}
    virtual void startCaptureButtonPulse() {}
    virtual void endCaptureButtonPulse() {}
    // The zoom readout: its text ("2.0x") and whether the zoom view shows (above 1.0x).
    virtual void updateZoomLabel(const std::string & /*text*/, bool /*visible*/) {}
    // The sensor selector: the back camera now in use; hidden on the front camera.
    virtual void setSelectedSensor(CameraSensor) {}
    virtual void updateSensorControlVisibility(bool /*isFrontCamera*/) {}
};

class CameraPresenterGalleryDelegate : public CameraRollThumbnailDelegate {
public:
    // The newest saved asset's thumbnail for the capture bar's gallery button.
    virtual void setThumbnailImage(const platform::photos::Thumbnail & /*image*/) {}
};

class CameraPresenterTopToolbarDelegate {
public:
    virtual ~CameraPresenterTopToolbarDelegate() = default;
    virtual void setFlashButtonEnabled(bool) {}
    virtual void setTopToolbarEnabled(bool) {}
    // The photo-format button shows the codec the camera takes photos with.
    virtual void updatePhotoFormatIcon(camera::PhotoCodecType) {}
    virtual void updateVideoResolutionIcon(const camera::Resolution &) {}
    // The flash button's image by asset name ("ico_flash_on", …).
    virtual void setFlashButtonImage(const std::string & /*imageName*/) {}
    // The frames-per-second button shows the camera's frame rate.
    virtual void updateFrameRateIcon(std::int32_t /*framesPerSecond*/) {}
    // The camera's colour space (the colour-profile button shows the stored
    // profile's icon, or this colour space's when the profile is none).
    virtual void updateColorSpace(ColorSpace) {}
};

class CameraPresenterBottomToolbarDelegate {
public:
    virtual ~CameraPresenterBottomToolbarDelegate() = default;
    virtual void setManual(bool /*manual*/, const AdjustmentControlType &) {}
    virtual void setButtonDimmed(const AdjustmentControlType &, bool /*dimmed*/) {}
    virtual void setCaptureModeSelectorEnabled(bool) {}
    virtual void setBottomToolbarHidden(bool) {}
};

class CameraPresenterHeaderMessagingDelegate {
public:
    virtual ~CameraPresenterHeaderMessagingDelegate() = default;
    virtual void showQuickHeaderMessage(const std::string &) {}
    // An alert over the camera screen with its buttons ("Out of Storage", "Warning:
    // No Audio", …); each button closes it and runs its handler.
    virtual void presentAlert(const std::string & /*title*/, const std::string & /*message*/,
                              std::vector<AlertAction> /*actions*/)
    {
    }
    // The storage readout: "STORAGE LOW: <size> REMAINING" as the wide header
    // ("STORAGE LOW" when the size is not known).
    virtual void updateStorageReadout(std::optional<std::int64_t> /*bytesLeft*/) {}
    virtual void hideWideHeader(WideHeaderType) {}
    // "Capture Error": "Please try restarting the app or contact Vantor support for
    // help with troubleshooting." with "Contact us" and "Cancel".
    virtual void showCaptureFailureAlert() {}
};

class CameraPresenterTimelapseViewDelegate {
public:
    virtual ~CameraPresenterTimelapseViewDelegate() = default;
    virtual void updateTimelapseTools(double /*interval*/, std::optional<std::int64_t> /*frameCount*/) {}
};

class CameraPresenterVideoToolsDelegate {
public:
    virtual ~CameraPresenterVideoToolsDelegate() = default;
    virtual void showVideoToolsInfo(const camera::Resolution &, std::int32_t /*frameRate*/) {}
    // The recording timer's whole seconds, or a text in its place ("Saving...").
    virtual void setRecordingTime(int /*seconds*/) {}
    virtual void setTimerText(const std::string &) {}
};

// The manual values' readouts: each is the camera's current value, with the index of
// its tick on the manual dial (−1 while there are no ticks) where the readout has one.
class CameraPresenterAdjustmentDelegate {
public:
    virtual ~CameraPresenterAdjustmentDelegate() = default;
    virtual void updateFocusReadout(int /*tickIndex*/, float /*lensPosition*/) {}
    // `tickValue`: the ISO of the tick at `tickIndex` (0 when there is none).
    virtual void updateISOReadout(int /*tickIndex*/, float /*iso*/, float /*tickValue*/) {}
    // The shutter speed as the denominator of 1/x s.
    virtual void updateShutterSpeedReadout(int /*tickIndex*/, float /*denominator*/) {}
    virtual void updateExposureReadout(float /*bias*/) {}
    virtual void updateWhiteBalanceReadout(int /*tickIndex*/, float /*kelvin*/) {}
};

class CameraPresenterBatteryCaseDelegate {
public:
    virtual ~CameraPresenterBatteryCaseDelegate() = default;
    // The phone's own battery level, 0…1 (−1: unknown).
    virtual void updatePhoneBattery(float /*level*/) {}
};

// The areas whose requirements the screens and accessory work add.
#define APP_PRESENTER_EMPTY_DELEGATE(Name)      \
    class Name {                                \
    public:                                     \
        virtual ~Name() = default;              \
    };
APP_PRESENTER_EMPTY_DELEGATE(CameraPresenterCrosshairsDelegate)
APP_PRESENTER_EMPTY_DELEGATE(CameraPresenterVoltshellDelegate)
APP_PRESENTER_EMPTY_DELEGATE(CameraPresenterZentrixDelegate)
APP_PRESENTER_EMPTY_DELEGATE(CameraPresenterVantorCaseDelegate)
APP_PRESENTER_EMPTY_DELEGATE(CameraPresenterOsmoDelegate)
APP_PRESENTER_EMPTY_DELEGATE(CameraPresenterHardwareControlsDelegate)
APP_PRESENTER_EMPTY_DELEGATE(CameraPresenterSettingsDelegate)
APP_PRESENTER_EMPTY_DELEGATE(CameraPresenterPermissionsViewDelegate)
APP_PRESENTER_EMPTY_DELEGATE(CameraPresenterOnboardingDelegate)
#undef APP_PRESENTER_EMPTY_DELEGATE

}  // namespace app
