#pragma once
// The camera screen as the presenter sees it: one interface per area of the
// screen, each held weakly in its own slot of the presenter. A call on an empty slot
// does nothing. Every requirement has an empty default so that a screen (or a test)
// implements what it shows.
//
// Threads: called on the main thread, except the two spinner calls of the gallery
// delegate, which may come from any thread and move to the main queue themselves.

#include <App/AudioMeter/AudioMeterLevels.h>
#include <App/GalleryValues/GalleryFilterMode.h>
#include <App/CaptureControlValues/AdjustmentControlType.h>
#include <App/AdjustmentControls/ExposureLengthButtons.h>
#include <App/CaptureModeValues/CaptureModeValues.h>
#include <App/PresenterModels/PresenterModels.h>
#include <App/Settings/VideoSettingValues.h>
#include <App/TopOptions/TopSelectionOption.h>
#include <App/Settings/ViewfinderSettingValues.h>
#include <App/Settings/PhotoSettingValues.h>
#include <App/Presenter/FeedbackMail.h>

#include <Camera/PhotoCodec.h>
#include <Camera/Resolution.h>

#include <VantorOsmo/Types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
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
    // The screen's capture controls (bars, toolbars, meters, tools) fade out while
    // the system's capture controls take the full screen, and back after it.
    virtual void setCaptureControlsHidden(bool /*hidden*/) {}
    // The hardware controls column slides aside (true) while the system's capture
    // controls are open, and comes back after.
    virtual void setHardwareControlsRightInset(bool /*inset*/) {}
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
    // A burst's counter on the gallery button: shown at 0, the photos taken so far,
    // and hidden (a second after the burst).
    virtual void showBurstCounter() {}
    virtual void showBurstCount(int /*count*/) {}
    virtual void hideBurstCounter() {}
    // The zoom readout: its text ("2.0x") and whether the zoom view shows (above 1.0x).
    virtual void updateZoomLabel(const std::string & /*text*/, bool /*visible*/) {}
    // The sensor selector: the back camera now in use; hidden on the front camera.
    virtual void setSelectedSensor(CameraSensor) {}
    virtual void updateSensorControlVisibility(bool /*isFrontCamera*/) {}
    // The self-timer's countdown ring over the shutter for `seconds` (a second
    // request while one runs cancels it), and its removal.
    virtual void showTimedShotTimer(double /*seconds*/) {}
    virtual void removeTimedShotTimer() {}
    // A photo is being taken in `mode`: the viewfinder blinks and the mode's capture
    // shortcut is donated. Called off the main thread (the photo output's queue).
    virtual void donateShortcut(const std::shared_ptr<CaptureMode> & /*mode*/) {}
    // A time-lapse run started: the capture bar takes its capture-time layout; and at
    // its end the bar lays itself out again for what the mode does now.
    virtual void updateCaptureBarForMode() {}
    virtual void refreshCaptureBarLayout() {}
};

class CameraPresenterGalleryDelegate : public CameraRollThumbnailDelegate {
public:
    // The newest saved asset's thumbnail for the capture bar's gallery button.
    virtual void setThumbnailImage(const platform::photos::Thumbnail & /*image*/) {}
    // The library holds no photo or movie any more: the button shows no picture.
    virtual void clearThumbnailImage() {}
    // Where the current mode's media go: a folder covers the gallery button with its
    // badge (whose "Stop Using" calls `CameraPresenter::ejectCustomDirectory`); none
    // shows the thumbnail again.
    virtual void showCustomDirectory(const std::optional<std::filesystem::path> & /*folder*/) {}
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
    // The menu of a button, built from the current mode, under the toolbar; and away.
    virtual void showTopToolbarMenu(TopToolbarButtonType) {}
    virtual void hideTopToolbarMenu() {}
    // The open menu's button: centred in the strip and the only one selected.
    virtual void scrollTopToolbarToButton(TopToolbarButtonType) {}
    virtual void setTopToolbarButtonSelected(TopToolbarButtonType, bool /*selected*/) {}
    // Half transparent and not pressable, or back (any thread).
    virtual void setTopToolbarButtonDisabled(TopToolbarButtonType, bool /*disabled*/) {}
    // A button's icon by asset name (any thread).
    virtual void setTopToolbarButtonImage(TopToolbarButtonType, const std::string & /*assetName*/) {}
    // The colour button shows the profile, or the colour space without a profile.
    virtual void updateColorButton(patinor::ColorProfile, ColorSpace) {}
    // An accessory's button (gimbal, microphone) lit while its accessory is connected.
    virtual void setTopToolbarButtonConnected(TopToolbarButtonType, bool /*connected*/) {}
};

// A point in the viewfinder view's coordinates.
struct CrosshairPoint {
    double x = 0, y = 0;
    bool operator==(const CrosshairPoint &) const = default;
};
enum class CrosshairType : std::uint8_t { focus = 0, exposure = 1, combined = 2 };

// One crosshair view as the presenter drives it. Assigning its centre shows it,
// restarts its automatic hiding (1.5 s, unless it is kept on screen) and reports the
// centre back through CameraPresenter::crosshairMoved.
class CrosshairViewControl {
public:
    virtual ~CrosshairViewControl() = default;
    virtual CrosshairPoint center() const = 0;
    virtual void setCenter(CrosshairPoint center) = 0;
    virtual double frameWidth() const = 0;  // its frame is its centre ± half of it
    virtual bool locked() const = 0;
    // The lock flag and the border's tint (animated).
    virtual void setLocked(bool locked) = 0;
    virtual bool keepOnScreen() const = 0;
    virtual void setKeepOnScreen(bool keep) = 0;
    virtual bool isShown() const = 0;
    // Cancels its pending hiding; visible at full opacity.
    virtual void show() = 0;
    // Hidden at once (no fade).
    virtual void hide() = 0;
    virtual void scheduleHide() = 0;  // the automatic hiding again in 1.5 s
    virtual void cancelHide() = 0;
    virtual void fadeOut() = 0;  // 0.4 s to transparent, then hidden
    // From `from` to `to` over 0.4 s, ending visible or hidden; unlocks the view.
    virtual void animateMove(CrosshairPoint from, CrosshairPoint to, bool visible) = 0;
    // The border's pulse: up to 1.2 and back (0.2 s each); when it ran to its end
    // the tint is applied again and `followUp` runs.
    virtual void pulse(std::function<void()> followUp) = 0;
    // Lifted (1.2, while dragged) or set down again (0.2 s, the tint applied again).
    virtual void setLifted(bool lifted) = 0;
};

class CameraPresenterCrosshairsDelegate {
public:
    virtual ~CameraPresenterCrosshairsDelegate() = default;
    // The view of a crosshair (none: no screen).
    virtual CrosshairViewControl *crosshairView(CrosshairType) { return nullptr; }
    // The view's lock: the flag, the tint, and for an unlocked view that is not kept
    // on screen its automatic hiding again.
    virtual void setCrosshair(CrosshairType, bool /*locked*/) {}
    // A tap in the viewfinder folds the sensor selector up.
    virtual void collapseSensorSelector() {}
    // The level of the guides: the device's roll (radians, 0 upright in portrait) and
    // gravity's z, 50 times a second from the orientation manager's motion queue while
    // guides with a level are shown; the screen moves to the main thread itself.
    virtual void updateLevel(double /*roll*/, double /*gravityZ*/) {}
};

class CameraPresenterBottomToolbarDelegate {
public:
    virtual ~CameraPresenterBottomToolbarDelegate() = default;
    virtual void setManual(bool /*manual*/, const AdjustmentControlType &) {}
    // Dimmed buttons show at 0.3 and are never selected by dragging the toolbar.
    virtual void setButtonDimmed(const AdjustmentControlType &, bool /*dimmed*/) {}
    // Centres the control's button (0.3 s) and selects only it; none selected when
    // the toolbar has no such button.
    virtual void scrollToControl(const AdjustmentControlType &) {}
    virtual void setButtonSelected(const AdjustmentControlType &, bool /*selected*/) {}
    // "DISTORTION" at the end, "BKT" (marked manual) at the front, added or removed.
    virtual void setLensDistortionButtonShown(bool) {}
    virtual void setBracketingButtonShown(bool) {}
    virtual void setCaptureModeSelectorEnabled(bool) {}
    virtual void setBottomToolbarHidden(bool) {}
    // Moves the effect selector to the effect's page (nothing without a selector).
    virtual void selectEffectOption(SlowShutterType) {}
    // Moves it to the option without an effect (the time-lapse mode's photo frames).
    virtual void selectNoEffectOption() {}
    // Whether the toolbar shows, the index of its centred button, and a scroll to the
    // button at `index` that answers its control (none outside the toolbar).
    virtual bool isBottomToolbarShowing() const { return true; }
    virtual std::optional<int> centeredControlIndex() const { return std::nullopt; }
    virtual std::optional<AdjustmentControlType> scrollToAdjustment(int /*index*/) { return std::nullopt; }
};

// The kinds of the wide banner over the viewfinder.
enum class HeaderType : std::uint8_t { storageLow, swipeable, batteryCaseFWUpdateFailed };

class CameraPresenterHeaderMessagingDelegate {
public:
    virtual ~CameraPresenterHeaderMessagingDelegate() = default;
    // A short notice that fades by itself (dropped before the camera has loaded and
    // during the tutorial).
    virtual void showQuickHeaderMessage(const std::string &) {}
    // A manual control's readout in the quick header ("DISTORTION: 0.125"): also
    // dropped while a gimbal is connected (notices are not).
    virtual void showQuickHeaderReadout(const std::string &text) { showQuickHeaderMessage(text); }
    // The persistent wide banner (the remaining storage), shown or its text updated.
    virtual void showHeaderMessage(const std::string &) {}
    // A dismissable wide banner ("BATTERY CASE UPDATED FAILED" with RETRY); nothing
    // while a banner is up.
    virtual void showActionableHeader(HeaderType, const std::string &) {}
    virtual void removeWideHeader() {}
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
    // The same alert with its cause shown ("The library folder cannot be written").
    virtual void showCaptureFailureAlertWithCause(const std::string &cause)
    {
        (void)cause;
        showCaptureFailureAlert();
    }
};

class CameraPresenterTimelapseViewDelegate {
public:
    virtual ~CameraPresenterTimelapseViewDelegate() = default;
    virtual void updateTimelapseTools(double /*interval*/, std::optional<std::int64_t> /*frameCount*/) {}
    // A time-lapse run began (true) or the mode went idle (false); on the main thread.
    virtual void timelapseCaptureChanged(bool /*capturing*/) {}
    // The gimbal is ready for a motion path (the path button in place) or not (the
    // panel shows that the gimbal gets ready).
    virtual void setGimbalReady(bool /*ready*/) {}
    // A run waits for the gimbal to get ready (true: the panel's recording look with the
    // gimbal's initialising view over it) or no longer does (false: that view goes).
    virtual void setGimbalPreparing(bool /*preparing*/) {}
    // A point joined the motion path or got its thumbnail (CameraPresenter::motionPathPoints();
    // a removal is the path list's own).
    virtual void motionPathChanged() {}
};

// The audio meter and the external microphone's parts of the camera screen
// (main thread).
class CameraPresenterAudioDelegate {
public:
    virtual ~CameraPresenterAudioDelegate() = default;
    // Shown while a mode that records sound with metering is shown.
    virtual void setAudioMetersVisible(bool) {}
    // Every 0.1 s while shown.
    virtual void updateAudioMeter(const AudioMeterLevels &) {}
    // The input's name (the meter shows it in capitals).
    virtual void setAudioInputName(const std::string &) {}
    virtual void setAudioGainAvailable(bool) {}
    virtual void setAudioMonitorMixSupported(bool) {}
    // The monitor slider's value (0…1).
    virtual void setAudioMixValue(float) {}
    // The screen's hidden system volume slider moved to a value (0…1): it sets the
    // machine's output volume.
    virtual void setHiddenSystemVolume(float) {}
    // The gain slider's value and its read-out ("… dB").
    virtual void setAudioGain(float, const std::string &) {}
    // The top toolbar's microphone button.
    virtual void setMicrophoneButtonConnected(bool) {}
    // The microphone's own DSP mode, stereo width or polar pattern, for an open
    // microphone menu.
    virtual void microphoneDspModeChanged(std::uint32_t) {}
    virtual void microphoneStereoWidthChanged(std::uint32_t) {}
    virtual void microphonePolarPatternChanged(std::uint32_t) {}
    virtual void hideMicrophoneMenu() {}
};

// The tools of the video tools panel.
enum class VideoToolType : std::uint8_t { timer, rgbHistogram, waveform };

class CameraPresenterVideoToolsDelegate {
public:
    virtual ~CameraPresenterVideoToolsDelegate() = default;
    // A tool of the panel on or off (the timer while recording, the histogram and
    // the waveform as the video settings ask).
    virtual void setVideoToolShown(VideoToolType, bool /*shown*/) {}
    virtual void showVideoToolsInfo(const camera::Resolution &, std::int32_t /*frameRate*/) {}
    // The recording timer's whole seconds, or a text in its place ("Saving...").
    virtual void setRecordingTime(int /*seconds*/) {}
    virtual void setTimerText(const std::string &) {}
    // The live histogram over the viewfinder (shown at alpha 1, hidden at 0).
    virtual void setHistogramVisible(bool) {}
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
    // Opens the manual dial of a control: one tick per value, turned to `selectedIndex`.
    virtual void showAdjustmentControl(const AdjustmentControlType &, const std::vector<float> & /*tickValues*/,
                                       int /*selectedIndex*/)
    {
    }
    // Opens the bracketing control (`stops` wide) with its EV range.
    virtual void showBracketingControl(const AdjustmentControlType &, int /*stops*/, std::optional<float> /*minEV*/,
                                       std::optional<float> /*maxEV*/)
    {
    }
    virtual void setAdjustmentControlsVisible(bool) {}
    // Opens the row of exposure-length buttons of a slow-shutter control in place of
    // the dial, `selected` marked (none marked when absent).
    virtual void showExposureLengthRow(const AdjustmentControlType &, const std::vector<ExposureLengthButton> &,
                                       std::optional<std::size_t> /*selected*/)
    {
    }
    // Scrolls the open row to the button of `seconds` (Bulb: none).
    virtual void scrollExposureLengthRow(std::optional<double> /*seconds*/) {}
    // Shown only while the capture mode supports LUTs.
    virtual void setLUTButtonAllowed(bool /*allowed*/) {}
    // Turns the open dial of `control` by `ticks` (up positive) as a user's tap would,
    // so the camera follows; nothing when that dial is not open.
    virtual void stepAdjustmentControl(const AdjustmentControlType & /*control*/, int /*ticks*/) {}
};

class CameraPresenterBatteryCaseDelegate {
public:
    virtual ~CameraPresenterBatteryCaseDelegate() = default;
    // The phone's own battery level, 0…1 (−1: unknown).
    virtual void updatePhoneBattery(float /*level*/) {}
    // The battery case's drawer: state 0 normal, 1 a firmware update is offered, 2 the
    // case waits in its boot loader; with the firmware revision the case may take.
    virtual void openVoltshellDrawer(int /*state*/, const std::string & /*firmwareRevision*/) {}
};

// The hardware controls column beside the viewfinder (the sensor selector's state
// comes through the capture delegate).
class CameraPresenterHardwareControlsDelegate {
public:
    virtual ~CameraPresenterHardwareControlsDelegate() = default;
    // The add-on lens browser's sheet.
    virtual void showLensBrowser() {}
    // The lens button's picture: the named icon of the attached lens.
    virtual void setVantorLensButtonImage(std::string_view /*iconName*/) {}
};

// The switches of the settings screen that the presenter keeps in step.
enum class SettingsSwitch : std::uint8_t {
    shutter, location, focusPeaking, highlightClipping, shadowClipping, histogram, stabilization, rgbHistogram,
    waveform, desqueeze, audioLevels,
};

class CameraPresenterSettingsDelegate {
public:
    virtual ~CameraPresenterSettingsDelegate() = default;
    // What holding a volume button does.
    virtual void setVolumeButtonAction(VolumeButtonHoldMode) {}
    // The viewfinder's guides (and the settings menu's grid row).
    virtual void updateGuides(CameraFeedGuides) {}
    // Opens the settings on their media-location page (over whatever the camera
    // screen shows).
    virtual void showMediaLocationSettings() {}
    // Opens the settings screen (nothing while it is open).
    virtual void showSettingsMenu() {}
    // Closes what the camera screen presents over itself (the gallery, the settings
    // pages), before an alert that must be seen.
    virtual void dismissPresentedScreens() {}
    // The settings screen's geotagging switch, when it is open.
    virtual void setLocationSwitch(bool) {}
    // The open settings screen's mirror of values changed elsewhere (each dropped
    // while no settings screen is open).
    virtual void setSettingsSwitch(SettingsSwitch, bool) {}
    virtual void setSettingsPhotoQuality(const std::string & /*title*/) {}
    virtual void setSettingsPhotoFormatHEIF(bool) {}
    virtual void setSettingsFpsModeNTSC(bool) {}
    virtual void setSettingsBitrate(VideoBitrate) {}
    virtual void setSettingsFocusPeakingColor(FocusPeakingColor) {}
    virtual void setSettingsFilenameFormat(CameraRollFilenameFormat) {}
    virtual void setSettingsCaseStates(bool /*batteryCaseConnected*/, bool /*secondCaseConnected*/) {}
    virtual void setSettingsAnnouncementsDisabled(bool) {}
    virtual void updateRAWFormatSetting(RAWPhotoFormat) {}
    virtual void updateProRAWFormatSetting(ProRAWPhotoFormat) {}
    virtual void updateAppVersionCell(const std::string &) {}
    // Closes the open settings screen (nothing when none is open).
    virtual void closeSettingsScreen() {}
    // Hands the support mail to the mail client.
    virtual void composeMail(const FeedbackMailContent &) {}
};

// The state of a case's software-update screen.
enum class CaseSoftwareUpdateState : std::uint8_t {
    install, downloadAndInstall, downloading, updating, error, batteryLow, noInternet,
};

// The battery case's button, drawer and update screen on the camera screen (each
// skipped when the view is not there).
class CameraPresenterVoltshellDelegate {
public:
    virtual ~CameraPresenterVoltshellDelegate() = default;
    // The bottom toolbar's case button: the connection, a low battery, an update offered.
    virtual void handleVantorCaseEvent(voltshell::ConnectionState, bool /*batteryLow*/, bool /*updateAvailable*/) {}
    // The case button slides out of the toolbar (0.15 s) and leaves it.
    virtual void removeCaseButton() {}
    virtual void closeVoltshellDrawer() {}
    // The drawer's charging views: the case charging, the phone charging.
    virtual void showVoltshellCharging(bool /*caseIsCharging*/, bool /*phoneIsCharging*/) {}
    // The drawer's battery views: the phone's level (0…1, −1 unknown) and the case's band.
    virtual void showVoltshellBatteries(float /*phoneLevel*/, voltshell::BatteryLevel) {}
    // Opens the settings on the case's software-update screen (nothing when it shows already).
    virtual void showVoltshellSoftwareUpdate() {}
    // The update screen's state and progress (0…1), when it is open.
    virtual void setVoltshellUpdateState(CaseSoftwareUpdateState) {}
    virtual void setVoltshellUpdateProgress(CaseSoftwareUpdateState /*downloading or updating*/, float) {}
};

// The second case's button, drawer, settings and update screen.
class CameraPresenterZentrixDelegate {
public:
    virtual ~CameraPresenterZentrixDelegate() = default;
    // The case's button: its connection, whether it sent its first full state, whether an
    // update is offered (any queue).
    virtual void handleZentrixEvent(zentrix::ConnectionState, bool /*hasInitialUpdates*/, bool /*updateAvailable*/) {}
    // After a finished update: the settings and the drawer close, the button shows the battery.
    virtual void updateZentrixButton() {}
    // notice: 0 none, 1 optional update, 2 retry, 3 required update; with the version offered.
    virtual void openZentrixDrawer(int /*notice*/, const std::string & /*version*/) {}
    virtual void closeZentrixDrawer() {}
    // The drawer's battery (0…1; the button's underline too), charging and phone-charging switch.
    virtual void showZentrixBattery(float) {}
    virtual void showZentrixCharging(bool /*charging*/, bool /*phoneChargingEnabled*/) {}
    // The case's settings screen: its software version, and the update offered (none: no update).
    virtual void showZentrixSoftwareVersion(const std::string &) {}
    virtual void showZentrixFirmwareStatus(bool /*available*/, const std::string & /*version*/,
                                           const std::string & /*message*/)
    {
    }
    virtual void showZentrixSettings() {}
    virtual void showZentrixSoftwareUpdate() {}
    virtual void setZentrixUpdateState(CaseSoftwareUpdateState) {}
    virtual void setZentrixUpdateProgress(CaseSoftwareUpdateState /*downloading or updating*/, float) {}
};

// The Bluetooth photo case's connect row: what pressing it does next.
enum class VantorCaseConnectButtonState : std::uint8_t { connect, disconnect, turnOnBluetooth, pressShutterButton };

// The Bluetooth photo case's settings screen (each skipped when it is not open).
class CameraPresenterVantorCaseDelegate {
public:
    virtual ~CameraPresenterVantorCaseDelegate() = default;
    virtual void showVantorCaseBluetoothState(const std::string &) {}
    virtual void showVantorCaseConnectionState(const std::string &) {}
    virtual void showVantorCaseSoftwareVersion(const std::string &) {}
    // The battery percent (none: unknown).
    virtual void showVantorCaseBatteryLevel(std::optional<int>) {}
    virtual void updateVantorCaseConnectButton(VantorCaseConnectButtonState) {}
    virtual void showVantorCaseFirmwareUpdateAvailable(bool) {}
};

// The first-run permission screen as the presenter marks it.
class PermissionsView {
public:
    virtual ~PermissionsView() = default;
    bool cameraAuthorized = false, galleryAuthorized = false, microphoneAuthorized = false;
    virtual void showCameraGranted() {}
    virtual void showGalleryGranted() {}
    virtual void showMicrophoneGranted() {}
    // Asks for the first permission still missing.
    virtual void requestNextPermission() {}
};

class CameraPresenterPermissionsViewDelegate {
public:
    virtual ~CameraPresenterPermissionsViewDelegate() = default;
    // The permission screen while it is up (null otherwise).
    virtual PermissionsView *permissionsView() { return nullptr; }
    virtual void hidePermissionsView() {}
    // Lays the permission screen over the camera screen; `completion` runs once it
    // has been dismissed (at once when the screen was shown before).
    virtual void showPermissions(std::function<void()> /*completion*/) {}
};

// The camera screen's part of the onboarding: the tutorial's views over the live
// camera, the newsletter offer, the new-feature pages and the release-notes card.
// Each `show…` with a completion answers whether it showed something (false: the
// completion never runs).
class CameraPresenterOnboardingDelegate {
public:
    virtual ~CameraPresenterOnboardingDelegate() = default;
    // The tutorial's viewfinder and controller views, idle until beginTutorial.
    virtual void showTutorialView() {}
    // Runs the tutorial (its views made when missing); `completion` when the user
    // leaves it. A screen without a tutorial runs it at once.
    virtual void beginTutorial(bool /*fromSettings*/, std::function<void()> completion)
    {
        if (completion)
            completion();
    }
    // Fades the tutorial's views out (0.2 s) and drops them.
    virtual void fadeOutTutorial() {}
    virtual bool showNewsletterPopUp(std::function<void()> /*completion*/) { return false; }
    // The pages of "NewFeature_iOS14Audio" (false when the list cannot be read).
    virtual bool showNewFeatureOnboarding(std::function<void()> /*completion*/) { return false; }
    // The release-notes card sliding in at the top of the screen.
    virtual void showWhatsNew(const AppReleaseInfo & /*info*/) {}
    // The card of a stored announcement over the screen (nothing when none has the id).
    virtual void presentAnnouncement(const std::string & /*id*/) {}
    // The settings button's dot: an announcement waits in the settings screen.
    virtual void setSettingsNotificationDot(bool /*on*/) {}
};

// Where a capture on the locked screen hands the user over to (the camera screen
// answers; a screen it presents is closed first through the settings delegate's
// dismissPresentedScreens).
class CameraPresenterLockScreenDelegate {
public:
    virtual ~CameraPresenterLockScreenDelegate() = default;
    virtual void showGallery(GalleryFilterMode /*initialFilter*/) {}
    virtual void showLUTBrowser() {}
    virtual void showPresets() {}
};

// The camera screen's gimbal pieces: the pairing sheet, the gimbal settings page,
// the sensor selector's gimbal mode.
class CameraPresenterOsmoDelegate {
public:
    virtual ~CameraPresenterOsmoDelegate() = default;
    // Shows the sheet of a first pairing (nothing when one shows already).
    virtual void presentOsmoPairSuccess(osmo::OsmoVersion) {}
    // Closes the pairing sheet when it shows.
    virtual void dismissOsmoPairSuccess() {}
    // Closes an open settings screen.
    virtual void dismissSettingsMenu() {}
    // Opens the gimbal's devices page.
    virtual void showGimbalSettings() {}
    // The sensor selector's gimbal mode.
    virtual void setOsmoMode(bool /*on*/) {}
};


}  // namespace app
