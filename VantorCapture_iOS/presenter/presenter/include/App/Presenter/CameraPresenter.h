#pragma once
// The capture coordinator of the camera screen. It owns the current capture mode,
// the camera model, the image-processing model and the accessory, audio, preset,
// storage and display models, is the delegate of all of them, and writes the
// screen's state through eighteen weak delegate slots.
//
// The current mode is read by copying it out inside a synchronous block on
// "captureModeQueue" and replaced by storing it inside such a block; the mode's own
// members are then called outside the queue. Control updates run on
// "captureControlsQueue".
//
// Mode switches: a switch asked for while the current mode captures is refused
// with CaptureModeSwitchError::busy. Every switch takes the next generation number;
// a preparation that finishes after a later switch began is not installed and
// answers CaptureModeSwitchError::superseded, so two quick switches end in the
// second.
//
// Threads: made, switched and driven on the main thread. Frames arrive on the
// camera's video render queue and go to the frame engine on that queue; audio
// levels arrive on the audio render queue and are stored as atomics without
// waiting on any queue.

#include <App/AdjustmentControls/TickValues.h>
#include <App/CameraModel/CameraModel.h>
#include <App/CaptureModes/CaptureModes.h>
#include <App/Gimbal/GimbalSDK.h>
#include <App/Gimbal/OsmoModelDelegate.h>
#include <App/ImageProcessing/ImageProcessingModel.h>
#include <App/Lifecycle/IntentRouting.h>
#include <App/MediaStorage/CameraRollData.h>
#include <App/Presenter/PresenterDelegates.h>
#include <App/Presenter/FeedbackMail.h>
#include <App/TopOptions/TopSelectionOption.h>
#include <App/PresenterModels/PresenterModels.h>
#include <App/PresenterModels/StorageMonitor.h>
#include <App/PresetStore/PresetModel.h>
#include <App/Settings/AppSettingsProvider.h>
#include <Platform/Device/DeviceState.h>
#include <Platform/Storage/Drives.h>

#include <Platform/Capture/Types.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace platform::dispatch {
class Queue;
class Timer;
}  // namespace platform::dispatch

namespace platform::audio {
class InputStream;
}

namespace platform::input {
class KeySource;
class VolumeEventHandler;
class VolumeEventTrackerDelegate;
}  // namespace platform::input

namespace platform::notifications {
class NotificationCenter;
}

namespace app {
class ExternalDisplayManager;
class WatchLink;
class LockedCaptureAppContextStore;
class BluetoothDeviceManager;
class DJIOsmoModel;
}

namespace app {

struct MediaCapturedState;
enum class AuthorizationStatus : int;
class SystemCaptureControls;

enum class CaptureModeSwitchError : std::uint8_t {
    busy,        // the current mode was capturing; nothing changed
    superseded,  // a later switch began before this one's preparation finished
};
std::string_view text(CaptureModeSwitchError error);

using CaptureModeChangeError = std::variant<ConfigurationError, CaptureModeSwitchError>;
std::string description(const CaptureModeChangeError &error);
using CaptureModeChangeCompletion = std::function<void(std::optional<CaptureModeChangeError>)>;

// The force-sensitive shutter's state.
enum class ForceShutterState : std::uint8_t { none = 0, firstTouch = 1, down = 2, up = 3, halfDown = 4, halfUp = 5 };
enum class GestureState : std::uint8_t { began, changed, ended, cancelled };

// The audio meters (App/AudioMeter/AudioMeterLevels.h): written on the audio render queue, read by the screen.

// The app's colour space of the camera's (none for a value the capture layer
// does not know).
std::optional<ColorSpace> appColorSpace(platform::capture::ColorSpace space);
// The zoom label: the factor rounded to a tenth, "2.0x".
std::string zoomLabelText(double factor);
// The crash reporter's texts: "Off", "On", "Auto"; "none", "flat", "log".
std::string flashModeText(platform::capture::FlashMode mode);
std::string colorProfileText(patinor::ColorProfile profile);
// The built-in camera of a sensor (the front one is the front wide-angle camera).
std::pair<platform::capture::DeviceType, platform::capture::DevicePosition> deviceOf(CameraSensor sensor);
// "Photo", "Video", "Slow Shutter", "Timelapse".
std::string_view captureModeText(CaptureModeType mode);

// "The previously selected media directory[ "<name>"] is no longer available. <reason>"
// (the reason defaults to the ejected-drive hint).
std::string storageUnavailableMessage(const std::optional<std::string> &name, const std::optional<std::string> &reason);

// The store's rating prompt: asks the user to rate the app (the system decides
// whether the prompt shows). Called on the main thread.
class ReviewRequester {
public:
    virtual ~ReviewRequester() = default;
    virtual void requestReview() = 0;
};

class CameraPresenter final : public CaptureModeDelegate,
                              public CameraModelDelegate,
                              public CustomDirectoryStorableDelegate,
                              public AudioModelDelegate,
                              public MotivMicrophoneManagerDelegate,
                              public VoltshellModelDelegate,
                              public ZentrixModelDelegate,
                              public VantorCaseModelDelegate,
                              public OsmoModelDelegate,
                              public OnboardingCoordinatorDelegate,
                              public ThermalReporterDelegate,
                              public AnnouncementHandlerDelegate,
                              public OrientationDelegate,
                              public CameraRollThumbnailDelegate,
                              public CameraRollDelegate,
                              public CaptureIntentsDelegate,
                              public std::enable_shared_from_this<CameraPresenter> {
public:
    // What the presenter takes from the process; tests replace parts of it.
    struct Environment {
        std::string deviceModelName;  // empty: this device's marketing name
        std::string appVersion;       // empty: the running version
        std::function<std::shared_ptr<CameraModel>()> makeCameraModel;
        // The presets' folder (empty: the app group's, PresetModel::defaultFolder()).
        std::filesystem::path presetsFolder;
        // Registers the presenter for capture intents (and the background step).
        bool registerForCaptureIntents = true;
        // A capture on the locked screen: the gallery button never shows the photo
        // library's newest item (the library is not the locked screen's to show).
        bool lockedCapture = false;
        // The cases' facades the case models follow (null: no case layer).
        std::shared_ptr<voltshell::Voltshell> voltshell;
        std::shared_ptr<zentrix::Zentrix> zentrix;
        // The phone-case connector's manager, asked for only on the phones the
        // Bluetooth photo case fits (empty or null: no Bluetooth layer).
        std::function<std::shared_ptr<caseconnector::VantorCaseManager>()> vantorCaseManager;
        // Local notifications (null: the process's center) and the network check
        // (empty: the routing tables').
        std::shared_ptr<platform::notifications::NotificationCenter> notifications;
        std::function<bool()> isConnectedToNetwork;
        // The locked-capture settings context (null: the app group's file,
        // FileLockedCaptureAppContextStore).
        std::shared_ptr<LockedCaptureAppContextStore> lockedCaptureContext;
        // The store's rating prompt (null: the desktop has none, so nothing is shown;
        // the request is still recorded) and the wall clock of the review rule (empty:
        // the system clock).
        std::shared_ptr<ReviewRequester> reviewRequester;
        std::function<std::chrono::system_clock::time_point()> now;
        // The battery case's firmware release folder (HTTPS).
        std::string voltshellFirmwareFolder = "https://firmware.vantor.com/vantor-product-team/firmware/release/";
        // The gimbals' device manager (null: BluetoothDeviceManager::shared()).
        std::shared_ptr<BluetoothDeviceManager> bluetoothDevices;
    };

    static std::shared_ptr<CameraPresenter> make(CaptureModeType captureMode,
                                                 std::shared_ptr<AppSettingsProvider> settingsProvider,
                                                 std::shared_ptr<MediaStorageProvider> defaultStorageProvider,
                                                 Environment environment);
    ~CameraPresenter() override;
    CameraPresenter(const CameraPresenter &) = delete;
    CameraPresenter &operator=(const CameraPresenter &) = delete;

    // The construction steps in the order they ran (for diagnostics).
    const std::vector<std::string> &constructionSteps() const { return constructionSteps_; }

    // Models.
    const std::shared_ptr<CameraModel> &cameraModel() const { return cameraModel_; }
    const std::shared_ptr<ImageProcessingModel> &imageProcessingModel() const { return imageProcessingModel_; }
    const std::shared_ptr<AppSettingsProvider> &settingsProvider() const { return settingsProvider_; }
    const std::shared_ptr<PresetModel> &presetModel() const { return presetModel_; }
    const std::shared_ptr<AudioModel> &audioModel() const { return audioModel_; }
    const std::shared_ptr<VideoEventLog> &eventLog() const { return eventLog_; }
    const std::shared_ptr<OnboardingCoordinator> &onboardingCoordinator() const { return onboardingCoordinator_; }
    const std::shared_ptr<VantorCaseModel> &vantorCaseModel() const { return vantorCaseModel_; }
    const std::shared_ptr<DJIOsmoModel> &osmoModel() const { return osmoModel_; }

    // The gimbal's controls (GimbalControls.cpp; main thread). A single rocker press
    // steps the control of the setting osmoSingleZoomAction one tick (slow shutter:
    // moves the bottom toolbar's selection); the sixth press of an unbroken chain
    // (presses less than 0.22 s apart) starts a long press that steps every 0.1 s and
    // ends 0.25 s after the last press; a double press or the function button changes
    // the lens (up: the next narrower camera, down: the next wider); the action
    // button runs the mode's shutter. Connections light the top toolbar's gimbal
    // button and reach analytics; a first pairing shows the pairing sheet.
    void newOsmoPaired(osmo::OsmoVersion version) override;
    void osmoConnectionStateChanged(bool connected, osmo::OsmoVersion version) override;
    void osmoShutterPressed() override;
    void osmoZoomDoublePressed(osmo::ZoomButton button) override;
    void osmoZoomPressed(osmo::ZoomButton button) override;
    void osmoFunctionButtonPressed(bool value) override;
    void osmoConnectionFailed() override;
    void gimbalModeChanged();
    void openGimbalSettings();
    bool osmoIsAdjustingWithLongPress() const { return osmoIsAdjustingWithLongPress_; }
    // A gimbal of either link is connected.
    bool gimbalConnected() const;
    // The gimbal menu's name: the model text of the own link's first connected
    // remembered gimbal (none without one).
    std::optional<std::string> gimbalMenuName() const;
    // The gimbals' device manager (the gimbal settings page observes it).
    std::shared_ptr<BluetoothDeviceManager> bluetoothDevices() const;
    // The user's disconnect (the pairing sheet, the drawer): every connected gimbal
    // goes and is not reconnected at the next launch.
    void disconnectGimbal();
    // The motion path of a time-lapse: a point takes the gimbal's attitude (the SDK's
    // gimbal only) and the viewfinder's frame as its thumbnail; positions and
    // thumbnails stay one list, so removing a point removes both. "Unable to add motion
    // time-lapse path." in the header when the attitude cannot be had.
    struct MotionPathPoint {
        gimbalsdk::Attitude attitude;
        std::shared_ptr<platform::media::PixelBuffer> thumbnail;  // none: the frame could not be had
        std::uint64_t serial = 0;
    };
    void addMotionPathPoint();
    bool removeMotionPathPoint(std::size_t index);
    const std::vector<MotionPathPoint> &motionPathPoints() const { return motionPathPoints_; }
    const std::shared_ptr<platform::dispatch::Queue> &captureModeQueue() const { return captureModeQueue_; }
    const std::shared_ptr<platform::dispatch::Queue> &controlsQueue() const { return controlsQueue_; }
    // The hardware camera button's controls (SystemCaptureControls.h), put on the
    // session at each mode change.
    const std::shared_ptr<SystemCaptureControls> &systemCaptureControls() const { return systemCaptureControls_; }

    // The current mode (sync copy-out on captureModeQueue); never null after make().
    std::shared_ptr<CaptureMode> currentCaptureMode() const;

    // Mode making and switching (main thread).
    std::shared_ptr<CaptureMode> makeCaptureMode(CaptureModeType type) const;
    void changeCaptureMode(CaptureModeType type, CaptureModeChangeCompletion completion = {});
    // Prepares the mode again: the one a change under way goes to, else the current one
    // (a reload never undoes a change that is still preparing).
    void reloadCurrentCaptureMode(CaptureModeChangeCompletion completion = {});
    // The mode a change under way goes to, else the current one.
    CaptureModeType targetCaptureModeType() const;
    void resetManualControls();

    // The LUT for the current mode (after every mode change, and once the screen has
    // loaded): in a mode with LUTs the stored one is restored (an alert, and the
    // setting removed, when it cannot be loaded); elsewhere the engine's LUT is
    // cleared, the LUT model's choice kept. LUTState.cpp.
    void updateLUTState();
    // The viewfinder's peaking colour from the stored choice ("Match Theme": the theme's
    // accent); after every mode change.
    void updateFocusPeakingColor();
    void restoreStoredLUT(const StorableLUTSettings &settings);

    // Shutter entries (main thread).
    void logShutterPressed(int type);
    void handleCaptureButtonHalfPress(GestureState state, double force);
    void scaleCaptureButton(double force);
    void quickPressEnd();
    ForceShutterState forceShutterState() const { return forceShutterState_; }
    bool isQuickPress() const override { return isQuickPress_; }
    double lastShutterForce() const { return lastShutterForce_; }
    int halfPressHaptics() const { return halfPressHaptics_; }
    // The accessory-port cases' shutter buttons (source 2); CaseEvents.cpp.
    void voltshellShutterStateChanged(voltshell::ShutterButtonState state) override;
    void zentrixShutterStateChanged(zentrix::ShutterButtonState state) override;
    void caseShutterStateChanged(voltshell::ShutterButtonState state, int source);
    // The Bluetooth photo case (PhoneCaseEvents.cpp).
    void vantorCaseConnectedChanged(bool connected) override;
    void vantorCaseShutterStateChanged(caseconnector::CaseShutterState state) override;
    void vantorCaseBatteryLevelChanged(std::optional<int> level) override;
    void vantorCaseFirmwareVersionChanged(std::optional<float> version) override;
    void vantorCaseFirmwareUpdateAvailableChanged(bool available) override;
    void vantorCaseBluetoothStateChanged(caseconnector::VantorCentralManagerState state) override;
    void vantorCaseScanningChanged(bool scanning) override;
    void refreshVantorCaseStatus();
    void updateCaseConnectionStatus();
    void updateVantorCaseSoftwareVersion(std::optional<float> version);
    void updateCaseFirmwareAvailability(bool available);
    // The battery case's connection and firmware results as header messages (an
    // attached case without a session for 11 s: "UNABLE TO CONNECT BATTERY CASE").
    void voltshellConnectionChanged(voltshell::ConnectionState state) override;
    void voltshellFirmwareUpdateFinished(voltshell::FirmwareUpdateState state) override;
    // A new band: the case button's bar follows it at once, and an open drawer's gauge.
    void voltshellBatteryLevelChanged(voltshell::BatteryLevel level) override;
    const std::shared_ptr<VoltshellModel> &voltshellModel() const { return voltshellModel_; }
    const std::shared_ptr<ZentrixModel> &zentrixModel() const { return zentrixModel_; }
    // The cases' buttons, drawers and firmware offer (CaseEvents.cpp).
    void updateVoltshellToolbarButton();
    void voltshellCaseStateChanged(const voltshell::CaseState &state) override;
    // The drawer's answer to its battery and case-state requests.
    void refreshVoltshellDrawer(voltshell::BatteryLevel level, const voltshell::CaseState &state);
    // The battery-case drawer opened (its battery and charging asked for), its charging switch.
    void voltshellDrawerOpened();
    void voltshellChargingSwitchChanged(bool on);
    void updateZentrixBattery(float fraction) override;
    void zentrixConnectionChanged(zentrix::ConnectionState state) override;
    // The second case's connected, disconnected or updated message: shown at once, or
    // kept while the camera loads and shown when it has loaded (unless it is updating).
    void showZentrixStatusMessage();
    void zentrixStatusMessage(const std::string &text);
    void zentrixFirmwareUpdateStateChanged(zentrix::FirmwareUpdateState state) override;
    void zentrixChargingChanged(bool charging) override;
    void zentrixPhoneChargingChanged(bool enabled) override;
    void refreshZentrixButton();
    void toggleZentrixDrawer();
    void zentrixDrawerOpened();
    // The screen opened or closed the second case's drawer.
    void setZentrixMenuOpen(bool open);
    bool zentrixMenuOpen() const;
    void zentrixChargingSwitchChanged(bool on);
    void updateZentrixFirmwareStatus();
    void openZentrixSettings();
    void showVoltshellSoftwareUpdate();
    void showZentrixSoftwareUpdate();
    // The failed case update's RETRY: the settings screen opens, and each case the
    // hardware settings know of has its settings page refreshed with its update page on top.
    void reloadCaseSettings();
    void remindLaterVoltshellUpdate();
    void remindLaterZentrixUpdate();
    void checkVoltshellUpdatePreconditions();
    void checkZentrixUpdatePreconditions();
    void startVoltshellFirmwareUpdate();
    void startZentrixFirmwareUpdate();

    // Crosshairs: centres in viewfinder-view coordinates; the camera point of a
    // centre is (y / height, 1 - x / width).
    static platform::capture::Point cameraPoint(CrosshairPoint centre, double viewWidth, double viewHeight);
    // The viewfinder view's size once the screen has laid it out (none: no screen). A
    // new size scales the crosshairs' centres with it: their camera points stay.
    void setViewfinderViewSize(std::optional<std::pair<double, double>> size);
    void setFocusCrosshairCenter(CrosshairPoint p) { focusCrosshairCenter_ = p; }
    void setExposureCrosshairCenter(CrosshairPoint p) { exposureCrosshairCenter_ = p; }
    void setCombinedCrosshairCenter(CrosshairPoint p) { combinedCrosshairCenter_ = p; }
    void setFocusPointFromCrosshair();
    void setExposurePointFromCrosshair();
    void setFocusAndExposurePoint();
    void lockCrosshairsForHalfPress();
    void releaseHalfPressCrosshairLocks();
    bool crosshairsCombined() const { return crosshairsCombined_; }
    void setCrosshairsCombined(bool combined) { crosshairsCombined_ = combined; }
    bool focusCrosshairLocked() const { return focusCrosshairLocked_; }
    bool exposureCrosshairLocked() const { return exposureCrosshairLocked_; }
    bool combinedCrosshairLocked() const { return combinedCrosshairLocked_; }
    void setCombinedCrosshairLocked(bool locked) { combinedCrosshairLocked_ = locked; }
    // The lock machine over the viewfinder's and the crosshairs' gestures
    // (Crosshairs.cpp). Points are in viewfinder-view coordinates.
    void handleViewfinderTap(CrosshairPoint location);
    void handleViewfinderDoubleTap(CrosshairPoint location);
    // A pinch on the viewfinder (state 1 began, 2 changed with the gesture's scale, 3
    // ended): zooms from the factor of the pinch's start; while the mode captures RAW
    // it shows "ZOOM NOT SUPPORTED WITH RAW CAPTURE" and keeps the zoom at 1.
    void handlePinchZoom(int state, double scale);
    void handleViewfinderTwoFingerTap(CrosshairPoint first, CrosshairPoint second);
    void crosshairLongPressed(CrosshairType type, GestureState state);
    void crosshairDragged(CrosshairType type, GestureState state, CrosshairPoint location);
    void crosshairDoubleTapped(CrosshairType type);
    // Every centre a crosshair view takes: stored, and sent to the camera unlocked.
    void crosshairMoved(CrosshairType type, CrosshairPoint center);
    // Sets a crosshair's lock and applies it; `keepingOriginal` false records it as
    // the user's lock too.
    void setCrosshair(CrosshairType type, bool locked, bool keepingOriginal);
    CrosshairPoint crosshairCenter(CrosshairType type) const;

    // The top toolbar and its menus (TopToolbarActions.cpp). A button opens its menu,
    // or closes it when it is the open one; a choice closes the menu (the
    // microphone's excepted) and is applied to the mode, the settings and the camera.
    void selectTopToolButton(TopToolbarButtonType type);
    void closeTopToolbarMenu();
    TopToolbarButtonType selectedTopToolButton() const { return selectedTopToolButton_; }
    void topToolbarOptionSelected(const TopSelectionOption &option, TopToolbarButtonType type);
    // The buttons' icons and enabled states for the current mode.
    void updateTopToolbar();
    // Stores the choice as both the flash and the torch mode of the shared settings.
    void setFlashMode(platform::capture::FlashMode mode);
    void setBurstMode(bool enabled);

    // The hardware controls column (HardwareControls.cpp): a chosen sensor (an
    // unavailable one becomes the wide camera), the selfie switch, the lens button.
    void didSelectSensor(CameraSensor sensor);
    void didTapSelfie();
    void didTapVantorLens();
    // The camera in use to the sensor selector (hidden on the front camera).
    void reportSensorInUse(DeviceType type, DevicePosition position);

    // Manual controls as the screen marks them.
    void setManualControl(const AdjustmentControlType &control, bool isManual);
    bool isFocusManual() const override { return isFocusManual_; }
    bool isShutterSpeedManual() const { return isShutterSpeedManual_; }
    bool isISOManual() const { return isISOManual_; }
    bool isExposureManual() const { return isExposureManual_; }
    bool isTempManual() const { return isTempManual_; }

    // The manual dial (main thread; AdjustmentControls.cpp). A toolbar button opens its
    // control's dial on the tick nearest the camera's value (or closes the open one,
    // unless `keepsOpen`); an unavailable control closes the dial and, when asked,
    // says why in the quick header. A tick moved by the user sets the camera through
    // the tick list; ticks moved from elsewhere (`apply` false) set nothing. A reset
    // returns one control to automatic. A new dial waits 0.2 s after the last one.
    void showAdjustmentControl(const AdjustmentControlType &type, bool showsUnsupportedMessage, bool keepsOpen);
    void hideAdjustmentControl(const AdjustmentControlType &type);
    void adjustmentTickSelected(const AdjustmentControlType &type, int index, bool apply);
    void resetManualControl(const AdjustmentControlType &type);
    void showDistortionControl();
    void showBracketingControl(const AdjustmentControlType &type);
    void transitionToNextSliderTimerFired();
    const AdjustmentControlType &selectedToolbarButton() const { return selectedToolbarButton_; }
    const AdjustmentControlType &showingAdjustmentControl() const { return showingAdjustmentControl_; }
    // The slow-shutter effect control (main thread; SlowShutterEffect.cpp). An effect
    // goes to a mode that takes one, the effect selector follows it when asked, and
    // the row of exposure-length buttons opens in place of a dial with the effect's
    // length marked; a tapped length is stored, applied to the mode and scrolled to.
    // Modes without an effect ignore both.
    void slowShutterEffectChanged(const SlowShutterOptions &options, bool updatesOptionsSelector);
    void exposureLengthButtonSelected(std::optional<double> seconds);
    SlowShutterOptions slowShutterOptions(std::optional<double> seconds) const;
    // A new mode that takes an effect opens the control on the stored effect.
    void openSlowShutterEffectForMode();
    const std::shared_ptr<TickValueFactory> &tickValueFactory() const { return tickValueFactory_; }
    // The buttons that come and go with the mode and the lens ("DISTORTION" for a
    // fisheye lens in a mode that corrects distortion, dimmed with a RAW codec;
    // "BKT" while the photo mode brackets), the histogram (photo mode, when the
    // setting is on) and the battery-case drawer.
    void updateDistortionButton() override;
    void setDistortionButtonDimmed(bool dimmed);
    void updateBracketingButton() override;
    void setBracketingButtonDimmed(bool dimmed);
    void updateHistogramVisibility();
    void showVoltshellDrawer();
    bool isFlashAvailable() const;
    void applyStoredCameraOptions(bool useDefaults);

    AudioMeterLevels audioMeteringLevels() const;

    // Whether the camera is up: a capture mode has been installed and camera frames
    // reach the frame engine. Any thread.
    bool isCameraRunning() const
    {
        return modeInstalled_.load(std::memory_order_acquire) && firstFrameSeen_.load(std::memory_order_acquire);
    }

    // Delegate slots (weak).
#define APP_PRESENTER_SLOT(Protocol, name, Setter)                                      \
    std::shared_ptr<Protocol> name() const { return name##_.get(); }                 \
    void Setter(std::weak_ptr<Protocol> delegate) { name##_.set(std::move(delegate)); }
    APP_PRESENTER_SLOT(CameraPresenterCaptureDelegate, captureDelegate, setCaptureDelegate)
    APP_PRESENTER_SLOT(CameraPresenterGalleryDelegate, galleryDelegate, setGalleryDelegate)
    APP_PRESENTER_SLOT(CameraPresenterTopToolbarDelegate, topToolbarDelegate, setTopToolbarDelegate)
    APP_PRESENTER_SLOT(CameraPresenterBottomToolbarDelegate, bottomToolbarDelegate, setBottomToolbarDelegate)
    APP_PRESENTER_SLOT(CameraPresenterAdjustmentDelegate, adjustmentDelegate, setAdjustmentDelegate)
    APP_PRESENTER_SLOT(CameraPresenterCrosshairsDelegate, crosshairsDelegate, setCrosshairsDelegate)
    APP_PRESENTER_SLOT(CameraPresenterBatteryCaseDelegate, batteryCaseDelegate, setBatteryCaseDelegate)
    APP_PRESENTER_SLOT(CameraPresenterVoltshellDelegate, voltshellDelegate, setVoltshellDelegate)
    APP_PRESENTER_SLOT(CameraPresenterZentrixDelegate, zentrixDelegate, setZentrixDelegate)
    APP_PRESENTER_SLOT(CameraPresenterVantorCaseDelegate, vantorCaseDelegate, setVantorCaseDelegate)
    APP_PRESENTER_SLOT(CameraPresenterOsmoDelegate, osmoDelegate, setOsmoDelegate)
    APP_PRESENTER_SLOT(CameraPresenterHardwareControlsDelegate, hardwareControlsDelegate, setHardwareControlsDelegate)
    APP_PRESENTER_SLOT(CameraPresenterSettingsDelegate, settingsDelegate, setSettingsDelegate)
    APP_PRESENTER_SLOT(CameraPresenterHeaderMessagingDelegate, headerMessagingDelegate, setHeaderMessagingDelegate)
    APP_PRESENTER_SLOT(CameraPresenterVideoToolsDelegate, videoToolsDelegate, setVideoToolsDelegate)
    APP_PRESENTER_SLOT(CameraPresenterTimelapseViewDelegate, timelapseViewDelegate, setTimelapseViewDelegate)
    APP_PRESENTER_SLOT(CameraPresenterPermissionsViewDelegate, permissionsViewDelegate, setPermissionsViewDelegate)
    APP_PRESENTER_SLOT(CameraPresenterOnboardingDelegate, onboardingDelegate, setOnboardingDelegate)
    APP_PRESENTER_SLOT(CameraPresenterLockScreenDelegate, lockScreenDelegate, setLockScreenDelegate)
    APP_PRESENTER_SLOT(CameraPresenterAudioDelegate, audioDelegate, setAudioDelegate)
#undef APP_PRESENTER_SLOT

    // The audio model and the meter (AudioEvents.cpp). The screen calls
    // startAudio() once it has set its delegates: the model starts following
    // routes, the meter shows where the mode records sound and the clean-feed
    // setting is applied.
    void startAudio();
    // The clean feed on an external screen as the setting now says (the settings
    // screen calls it right after writing the setting).
    void applyCleanFeedSetting();
    const std::shared_ptr<ExternalDisplayManager> &externalDisplayManager() const { return externalDisplayManager_; }
    // Shows or hides the meter for the current mode and (re)starts its 0.1 s timer.
    void setAudioMetersVisible();
    void refreshAudioMeter();
    bool audioMeterTimerRunning() const { return audioMeterTimer_ != nullptr; }
    // While the meter shows and no movie records, the meter reads the input through a
    // stream of its own (a recording meters its own sound); a route change opens it on
    // the new input.
    bool audioLevelStreamOpen() const { return audioLevelStream_ != nullptr; }
    // A meter slider moved: the monitor slider (true) or the gain slider; the
    // read-out text, or none.
    std::optional<std::string> updateAudioGainReadout(bool isMix, float value);
    // The microphone menu's choices.
    void selectMicrophonePreset(std::uint32_t mode);
    void selectMicrophoneStereoWidth(std::uint32_t width);
    void selectMicrophonePolarPattern(std::uint32_t pattern);

    // AudioModelDelegate.
    void audioInputNameChanged(const std::string &name) override;
    void audioRouteChanged() override;
    void audioMonitoringDidStart() override;
    // The volume keys' handler rests while the screen's hidden volume slider moves
    // the output volume (no key press is taken from it), then takes its state again.
    void setSystemOutputVolume(float volume) override;
    void audioGainAvailabilityChanged(bool available) override;
    void audioMonitorMixSupportChanged(bool supported) override;
    void setVolumeButtonsEnabled(bool enabled) override;
    // MotivMicrophoneManagerDelegate.
    void microphoneConnected() override;
    void microphoneConnectionFailed() override;
    void microphoneDisconnected() override;
    void microphoneDspModeChanged(std::uint32_t mode) override;
    void microphoneStereoWidthChanged(std::uint32_t width) override;
    void microphonePolarPatternChanged(std::uint32_t pattern) override;
    void microphoneGainChanged(float gain) override;
    void microphoneMonitorMixChanged(float mix) override;

    // CaptureModeDelegate.
    void animateCaptureButtonDown() override;
    void animateCaptureButtonUp() override;
    void animateCaptureButtonCancel() override;
    void photoCaptureStarted() override;
    // A burst's running count: at 0, 10, 20 … the photo mode's free space is read (off
    // the main thread) and shown in the storage readout when it runs low; the burst goes on.
    void updateBurstCounter(int count) override;
    void photoCaptureFinished() override;
    // The self-timer's setting changed: breadcrumb "Timer mode changed: <title>", key "timer_mode".
    void updateTimerButton(const TimedShotState &state) override;
    void startCaptureButtonPulse() override;
    void stopCaptureButtonPulse() override;
    // A self-timer started: the countdown ring shows for its seconds, and a paired
    // watch hears when it runs out ("timerStarted").
    void sendTimerStateToWatch(int seconds) override;
    // The paired watch (WatchLink.cpp): the capture screen's state as the watch's
    // context, and "photoCaptured" before a photo is taken (nothing without a link),
    // after the capture delegate has donated the current mode's shortcut.
    void sendWatchContext() override;
    void sendCaptureEventToWatch() override;
    const std::shared_ptr<WatchLink> &watchLink() const { return watchLink_; }
    // The camera at the other side (the wide one), unless the mode captures.
    void flipCamera();
    void showCaptureFailureAlert() override;
    void showCaptureFailureAlertWithCause(const std::string &cause) override;
    // The video mode's reports: the recording layout, the timer (whole seconds,
    // "Saving..." once the movie is finished), the storage monitoring and the
    // crash-reporter keys and breadcrumbs of a recording; its alerts.
    void videoRecordingStarted() override;
    void videoRecordingSaving() override;
    void videoRecordingFinished() override;
    void showVideoAlert(const std::string &title, const std::string &message, const std::string &actionTitle,
                        std::function<void(bool)> handler) override;
    void showOpenSettingsAlert(const std::string &title, const std::string &message,
                               const std::string &cancelTitle) override;
    // "Out of Storage" / "It looks like your device is out of storage. Please free
    // some space to continue recording." with "OK".
    void showOutOfStorageAlert() override;
    // "UNABLE TO BEGIN TIME-LAPSE" in the header (TimelapseEvents.cpp).
    void timelapseGimbalStartFailed() override;
    // The time-lapse panel hears a run begin and end, and the gimbal get ready for it
    // (TimelapseEvents.cpp).
    void timelapseCaptureStarted() override;
    void updateUIForTimelapseCapture() override;
    void timelapseGimbalPreparing(bool preparing) override;
    // The gallery button after a mode switch or a capture (main thread): the spinner
    // when asked (gone 5 s later whatever the loading did), then the newest run of a
    // time-lapse mode (its group thumbnail), else the library's newest item when the
    // photo library may be read.
    void refreshGalleryThumbnail(const std::shared_ptr<CaptureMode> &mode, bool showSpinner) override;
    void showStorageWarning(const std::string &message) override;
    bool hasShownCacheAlert() const override { return hasShownCacheAlert_; }
    void setHasShownCacheAlert(bool shown) override { hasShownCacheAlert_ = shown; }
    void colorProfileChanged(patinor::ColorProfile profile) override;
    void updateVideoTools() override;
    // Seconds of the running recording (its timer's ticks).
    int recordedSeconds() const { return totalSeconds_; }
    static const char *outOfStorageTitle();
    static const char *outOfStorageMessage();

    // Storage events: where media go, folders that became unusable, drives that come
    // and go (main thread).
    const std::shared_ptr<CustomStorageManager> &customStorageManager() const { return customStorageManager_; }
    void customDirectoryDidChange(const std::optional<std::filesystem::path> &folder) override;
    void customDirectoryWasDeleted(const std::optional<std::string> &name) override;
    void customDirectoryBecameUnavailable() override;
    void captureKeptInRecoveryFolder(const std::filesystem::path &keptAt) override;
    // Back to the photo library for the current mode (folder remembered), and the user told.
    void handleStorageUnavailable(const std::optional<std::string> &name, const std::optional<std::string> &reason);
    // The drive monitor's new list: reconnects a remembered folder (auto-connect), or
    // falls back when the folder's drive went away, or offers a new drive.
    void externalStorageDevicesChanged(const std::vector<platform::storage::Drive> &drives);
    // Follows the process's drive monitor from now on.
    void observeExternalStorage();
    // "External Storage Connected": the drive (named "Unknown" without a name) is
    // offered with "Ignore" and "Configure in settings".
    void offerExternalStorage(const std::optional<std::string> &driveName);
    // The settings on their media-location page (through the settings slot).
    void openMediaLocationSettings();
    // The gallery button shows where the current mode's media go: the folder's
    // badge, or the thumbnail (none: the photo library).
    void showStorageThumbnail(const std::optional<std::filesystem::path> &folder);
    void showCameraRollThumbnail() { showStorageThumbnail(std::nullopt); }
    // "Stop Using" on the folder badge: the current mode saves to the photo library
    // again (the folder stays remembered) and re-resolves its storage.
    void ejectCustomDirectory();

    // The app and the device (main thread): the app's activity, the phone's battery
    // and low-power mode (the video event log, the battery-case slot), the thermal
    // state (event log, crash reporter, performance event), and the free space
    // while a recording or time-lapse runs (every 5 s; at 512 MiB or less the
    // capture ends and "Out of Storage" shows).
    void appBecameActive();
    void appWillResignActive();
    bool appIsActive() const { return appIsActive_; }
    void systemBatteryLevelChanged();
    void lowPowerModeChanged();
    void thermalStateChanged(ThermalState state) override;
    void checkStorageSpace(CaptureModeType type);
    void startStorageMonitoring(CaptureModeType type);
    void stopStorageMonitoring();
    bool isMonitoringStorage() const;
    // Whether the storage the current mode writes to is out of space (the rule that
    // refuses or ends a recording); an unreadable one is not. Main thread.
    bool isCurrentStorageFull() const;

    // Sensors. switchSensor changes the camera through the current mode (nothing
    // while it captures or when the sensor is in use already), then puts every
    // manual control back to automatic and, when the change worked, stores the
    // camera for the next start. Any thread but a block of captureModeQueue.
    void switchSensor(CameraSensor sensor);
    // The next back camera towards a wider / narrower view, skipping missing ones.
    CameraSensor nextWiderSensor() const;
    CameraSensor nextNarrowerSensor() const;

    // The capture settings of this moment for a capture of `type` (analytics).
    MediaCapturedState makeMediaCapturedState(CaptureModeType type) const;
    // A finished capture's analytics: "video_captured_duration" for a recording,
    // the capture event with the settings, the fisheye and gimbal events.
    void logCaptureAnalytics() override;
    // The crash reporter's keys of the capture settings (in their order, with the
    // real "isCapturing") and then of the free storage; written on a utility queue.
    void updateCrashReporterKeys() override;
    void updateStorageCrashReporterKeys();
    std::vector<std::pair<std::string, std::string>> settingsCrashReporterKeys(bool isCapturing) const;
    // Re-applies the general settings to the camera and the screen (never turns
    // burst photos on by itself).
    void applyGeneralSettings() override;

    // CameraModelDelegate. Frames go to the frame engine on the caller's queue;
    // the engine returns at once and hands the buffer on when its write-back (a
    // LUT baked into the recording) has completed.
    void videoFrameCaptured(const std::shared_ptr<platform::media::PixelBuffer> &pixelBuffer,
                            const platform::media::FormatDescription &formatDescription,
                            platform::media::Time presentationTime, bool isRecording) override;
    void handOnVideoFrame(const std::shared_ptr<platform::media::PixelBuffer> &pixelBuffer,
                          const platform::media::FormatDescription &formatDescription,
                          platform::media::Time presentationTime, bool isRecording,
                          const camera::QCameraVideoDelegate::FrameHandOn &handOn) override;
    void audioLevelsUpdated(const std::vector<camera::AudioChannelLevels> &levels) override;
    void cameraLoadingStarted() override;
    void cameraLoadingFinished() override;
    void captureErrorOccurred(const CaptureError &error) override;
    // A failed movie writer: the video mode ends its recording (the movie so far is
    // saved); a full disk is told as "Out of Storage".
    void mediaAppendFailed(const camera::MediaAppendFailureReason &reason) override;
    // A dropped buffer: a debug line and an entry of the video event log.
    // Every dropped buffer goes to the video event log; a recording that keeps dropping
    // frames (15 within 2 s) shows "DROPPING FRAMES" in the header (again after 5 s at
    // the earliest) and logs it on the camera log.
    void sampleBufferDropped(camera::DroppedBufferType type, camera::DroppedBufferReason reason) override;
    static const char *droppingFramesMessage();
    void movieRecordingFinished(const std::optional<std::filesystem::path> &url,
                                const std::optional<std::string> &error) override;
    void cameraSessionWasInterrupted() override;
    void updateFocusButtonManualState(bool lockingFocusSupported) override;
    // The sensor selector follows the camera (hidden on the front one); the
    // buttons follow the format, flash, torch and zoom; each changed setting leaves
    // a crash-reporter line and key.
    void captureDeviceChanged(DeviceType type, DevicePosition position) override;
    void videoResolutionChanged(const camera::Resolution &resolution) override;
    void frameRateChanged(std::int32_t framesPerSecond) override;
    void colorSpaceChanged(platform::capture::ColorSpace space) override;
    void torchModeChanged(platform::capture::TorchMode mode) override;
    void zoomFactorChanged(double factor) override;
    void flashModeChanged(platform::capture::FlashMode mode, platform::capture::FlashMode previous) override;
    void updateExposureButtonsManualState(bool customExposureSupported) override;
    void updateWhiteBalanceButtonManualState(bool lockingWhiteBalanceSupported) override;
    void photoCodecChanged(camera::PhotoCodecType codec) override;
    void updateViewfinderAspectRatio() override;
    void videoCodecChanged(const platform::capture::VideoCodecType &codec) override;
    // The readouts of the camera's values, each with its tick in the control's list
    // (the screen shows automatic focus and white balance as "AUTO F" and "AWB", and
    // turns an automatic control's open dial to the tick).
    void isoChanged(float iso) override;
    void shutterSpeedChanged(float denominator) override;
    // A format with other ISO or shutter limits: the camera button's sliders are made
    // again over the new ticks.
    void isoLimitsChanged() override;
    void shutterSpeedLimitsChanged() override;
    void exposureBiasChanged(float bias) override;
    void lensPositionChanged(float position) override;
    void temperatureChanged(float kelvin) override;

    // CameraRollThumbnailDelegate: forwarded to the gallery slot.
    void showThumbnailLoadingSpinner() override;
    void hideThumbnailLoadingSpinner() override;
    // CameraRollDelegate (the camera roll's saves): the spinner and the new
    // thumbnail, forwarded to the gallery slot.
    void cameraRollWillSave() override;
    void cameraRollDidEndSaving() override;
    void cameraRoll(const platform::photos::Thumbnail &didLoadThumbnail) override;
    void cameraRollIsEmpty() override;

    // OrientationDelegate (ViewfinderAidsEvents.cpp): the controls turn with the
    // interface orientation; the capture orientation goes to the camera's video
    // orientation, the microphones and the viewfinder; the roll goes to the level;
    // the lock is stored in the viewfinder settings.
    void deviceOrientationDidChange(int orientation) override;
    void captureOrientationDidChange(int orientation) override;
    void deviceRollDidChange(double angle, double gravityZ) override;
    void orientationLockDidChange(std::optional<int> orientation) override;
    void updateVideoOrientation(int orientation);
    // Whether the guides' level wants the device's motion (the screen sets it).
    void setLevelWanted(bool wanted);
    // The video tools' RGB histogram and waveform, on in video mode when the video
    // settings' RGB histogram is, off otherwise (after every mode change and from
    // updateVideoTools).
    void showVideoAnalysisTools();

    // Hardware shutter keys (HardwareShutter.cpp): the volume handler reads a key
    // source (the capture-button machine when the source sees releases, else the
    // press tracker) with the stored hold mode. It is on while the screen wants it
    // (setVolumeHandlerEnabled) and the camera is not loading.
    // The settings screen's operations (SettingsOperations.cpp): each writes the
    // setting, applies it to the camera, the mode or the viewfinder and mirrors it
    // into the open settings screen through the settings delegate.
    void setGridState(CameraFeedGuides guides);
    void setPhotoQuality(QualityPrioritization quality);
    void setStandardPhotoCodec(bool isJPEG);
    void setRAWFormat(RAWPhotoFormat format);
    void setProRAWFormat(ProRAWPhotoFormat format);
    // The standard and, when the video mode is idle, its frame rate moved to the
    // nearest one of the new standard (the earlier on a tie).
    void setFPSMode(FPSMode mode);
    // ProRes on: the colour profile is stored as none (and switched off in the
    // running video mode); the video mode takes the codec.
    void applyVideoCodecSetting(bool isProRes, const VideoCodecSetting &setting);
    void setDesqueezeSavedFiles(bool enabled);
    // Bracketing off leaves burst alone; bracketing on turns burst off.
    void setBracketingEnabled(bool enabled);
    // Fills the open settings screen from the store.
    void refreshSettingsMenu();
    // Closes the open settings screen and logs the six settings events.
    void closeSettingsMenu();
    // The support mail's content (FeedbackMail.cpp), and its hand-over to the camera
    // screen's mailer.
    FeedbackMailContent feedbackMailContent(AppSupportEmailType type,
                                            std::optional<std::vector<std::uint8_t>> diagnostics) const;
    void composeFeedbackMail(AppSupportEmailType type, std::optional<std::vector<std::uint8_t>> diagnostics);
    // The frame rate of `rates` nearest `current` (the earlier on a tie).
    static std::optional<VideoFrameRate> nearestFrameRate(const std::vector<VideoFrameRate> &rates, std::int32_t current);

    void installVolumeHandler(std::shared_ptr<platform::input::KeySource> source);
    const std::shared_ptr<platform::input::VolumeEventHandler> &volumeHandler() const { return volumeHandler_; }
    void setVolumeHoldMode(VolumeButtonHoldMode mode);
    void setVolumeHandlerEnabled(bool enabled);

    // Permissions (Permissions.cpp): the first-run screen's marks and requests (the
    // answers come back on the main queue), refusal alerts with "Open Settings"
    // (restricted included), limited photo access counted as enough to save; the
    // geotagging switch asks for location when needed, and its completion is
    // always called (on the main queue).
    void checkPermissions();
    void refreshPermissionsView();
    void requestCameraAccess();
    void requestPhotoLibraryAccess();
    void requestMicrophoneAccess();
    void cameraAccessResult(bool granted);
    void photoLibraryAccessResult(bool granted);
    void microphoneAccessResult(bool granted);
    void setLocationTagging(bool enabled, std::function<void(bool granted)> completion = {});
    void locationAuthorizationChanged(AuthorizationStatus status, std::function<void(bool granted)> completion);
    void showLocationAccessDeniedAlert();
    // OnboardingCoordinatorDelegate: the statuses at start (a photo library that
    // decides without asking the user is asked first) and the permission screen.
    void readCapturePermissions(std::function<void(bool authorized)> answer) override;
    void showPermissions(std::function<void()> completion) override;

    // The onboarding's steps on the camera screen (Onboarding.cpp). The tutorial runs
    // over the live camera: the histogram is hidden and the volume-key shutter off
    // while it runs; from the settings it runs in photo mode, and its end brings
    // back the mode it started from.
    void showTutorialView() override;
    void startTutorial(bool fromSettings, std::function<void()> completion) override;
    void startTutorialFromSettings();
    void fadeOutTutorial() override;
    // After the permission screen or the tutorial the mode is made again first; then
    // `completion` runs, the video connection resumes and the lock-screen settings are
    // marked for synchronising.
    void resumeAfterOnboarding(bool reloadCaptureMode, std::function<void()> completion) override;
    // Unless a battery case was ever connected: a review is asked for when none was
    // asked before, or when the version moved by a minor or major step since the last
    // request and that request is more than 6 whole days old; the prompt itself only
    // after 20 captures since the first launch or the last crash, and only then are the
    // date and the running version stored.
    void requestReviewIfNeeded() override;
    bool showNewsletterPopUp(std::function<void()> completion) override;
    bool showNewFeatureOnboarding(std::function<void()> completion) override;
    // The newsletter pop-up when the newsletter question was never answered, else
    // `completion` at once.
    bool showNewsletterPopUpIfNeeded(std::function<void()> completion) override;
    // 1.0 s later on the main queue, the card (while the screen is there).
    void showWhatsNewIfNeeded(const AppReleaseInfo &info) override;
    void finishTutorial() override;
    bool isTutorialRunning() const { return tutorialRunning_; }
    // The what's-new screen over the camera screen: the histogram hides while it shows.
    void setWhatsNewShowing(bool showing);
    // A tutorial from the settings began in another mode than photo (it switched to photo).
    bool tutorialStartedNotInPhotoMode() const { return tutorialStartedNotInPhotoMode_; }

    // CaptureIntentsDelegate (the background step).
    bool isCurrentModeCapturing() override;
    void stopCurrentCapture(std::function<void()> completion) override;
    // CaptureIntentsDelegate, intent routing (IntentCapture.cpp). A take switches to
    // its mode when another is current and waits (photo and slow shutter 2 s, video
    // 4 s, none in its mode), then captures; a refusal is retried every second until
    // a capture is taken, the mode is another, the user chose another mode, or a
    // ready camera refused for 10 s (60 s in all). The shutter captures in the
    // current mode at once, with the same retries. Dispatch clock throughout.
    void takePhoto() override;
    void takeVideo() override;
    void takeSlowShutter() override;
    void triggerShutter() override;
    // Another mode 0.5 s later; nothing in that mode.
    void switchModeForURLIntent(CaptureModeType type) override;
    void selectSensorForURLIntent(CameraSensor sensor) override;
    // The camera of a link: a telephoto or ultra-wide camera the device lacks is wide.
    void selectSensor(CameraSensor sensor);
    void applyPreset(const Preset &preset) override;
    // The hand-over of a capture on the locked screen (LockScreenHandOver.cpp): with a
    // destination in the activity (none: nothing at all), the settings changed there
    // are taken over, then its preset applied (when it carries one that decodes), then
    // the destination opened: the gallery (what the screen presents closed first) with
    // its filter, the LUT browser, the presets list, or the viewfinder as it is. When
    // settings were taken over and no preset switches the mode, the current mode is
    // rebuilt from them first.
    void applyLockScreenSettings(const UserActivity &activity) override;
    // On becoming active after a hand-over or a notice screen: settings changed on the
    // locked screen meanwhile are taken over and the camera restarts in the stored mode.
    void restartCameraIfLockScreenSettingsChanged();
    bool shouldSyncLockScreenSettings() const { return shouldSyncLockScreenSettings_; }
    void showMediaLocationSettings() override;
    // The notice of a link that was not opened, in the quick header.
    void showLinkNotice(const std::string &text) override;
    // A refreshed announcement: the settings button's dot, and its card over the
    // camera screen when it asks to show on launch and announcements are not turned off.
    void announcementAvailable(const std::string &id, std::optional<bool> displayOnLaunch) override;
    void announcementDismissed() override;
    // Whether a capture asked for waits or retries, and its retry timer.
    bool intentCapturePending() const { return intentCapture_.has_value(); }
    bool hasDeferredActionTimer() const { return deferredActionTimer_ != nullptr; }
    // The current settings as the shortcuts "Start Shooting" and "Trigger Shutter",
    // donated through OutsideServices::interactionDonor().
    void donateShortcutIntents();

    // Presets (Presets.cpp). Applying one writes its values into the settings,
    // switches to its mode and then sets the camera and the new mode (phase 2, also
    // after a refused or failed switch); the completion runs once, after that. Values
    // are first kept within the camera's limits (presetWithinCameraLimits).
    void applyPreset(const Preset &preset, std::function<void()> completion);
    Preset presetWithinCameraLimits(Preset preset) const;
    Preset makePresetFromCurrentSettings();
    // The attached add-on lens (stored, its history, the mode told, the lens button's
    // icon, the two notices below, the crash reporter's breadcrumb and "vantor_lens"
    // key); nothing when it is the stored one.
    void setVantorLens(const std::optional<VantorLensSpecification> &lens);
    // "RAW PHOTOS WILL NOT BE DE-SQUEEZED": an anamorphic lens on a back camera in
    // photo mode with a RAW codec (CaptureNotices.cpp).
    void showRAWDesqueezeNotice();
    // "PROFILE MAY CAUSE DROPPED FRAMES AT OR OVER …" when a colour profile is on and
    // the frame rate reaches the resolution's limit (240 at 720p, 120 at 1080p, 30 at
    // 4K and max; never for a custom size).
    void showColorProfileFrameRateWarning();
    // The settings screen's video switches and bitrate row (SettingsToggles.cpp): each
    // writes the setting, then brings the running mode in line at once and shows the
    // value in the open settings screen. The bitrate
    // reaches the camera only in a mode that records video (the photo mode keeps the
    // stored value for the next switch); stabilisation is "auto" (on) or "off" and
    // goes to the mode; the RGB histogram and the waveform switch the video tools of
    // the video mode; audio metering switches the meters of a mode that records sound.
    void setCustomVideoBitrate(VideoBitrate bitrate);
    void setVideoStabilizationEnabled(bool enabled);
    void setRGBHistogramEnabled(bool enabled);
    void setWaveformEnabled(bool enabled);
    void setAudioMeteringEnabled(bool enabled);
    // Whether the audio meters take levels (the mode records sound and metering is on).
    bool audioMetersVisible() const { return audioMeteringActive_.load(); }
    // The preset a capture-mode change picks up (cleared by every application).
    const std::optional<Preset> &waitingPreset() const { return waitingPreset_; }

private:
    CameraPresenter(std::shared_ptr<AppSettingsProvider> settingsProvider,
                    std::shared_ptr<MediaStorageProvider> defaultStorageProvider, Environment environment);
    void finishConstruction(CaptureModeType captureMode);
    void installCaptureMode(const std::shared_ptr<CaptureMode> &mode);
    // The mode switch itself; changeCaptureMode is the user's (it ends a capture asked
    // for in another mode), the launch and the intents switch through this.
    void switchCaptureMode(CaptureModeType type, CaptureModeChangeCompletion completion);
    // Intent captures (IntentCapture.cpp).
    struct IntentCapture {
        std::uint64_t generation = 0;
        CaptureModeType target = CaptureModeType::photo;
        int seconds = 0;       // retry ticks so far
        int readySeconds = 0;  // of them, with the camera ready
        bool inFlight = false;  // a capture asked for has not answered yet
    };
    void askIntentCapture(const std::shared_ptr<CaptureMode> &mode);
    void takeForIntent(CaptureModeType target, std::chrono::seconds wait);
    void captureIfCurrentMode(std::uint64_t generation);
    void intentCaptureFinished(std::uint64_t generation, bool captured);
    void retryIntentCapture(std::uint64_t generation);
    void cancelIntentCapture();
    std::optional<IntentCapture> intentCapture_;
    std::uint64_t intentGeneration_ = 0;
    std::shared_ptr<platform::dispatch::Timer> deferredActionTimer_;
    // Presets (Presets.cpp).
    void applyPresetCameraValues(const Preset &preset);
    void applyPresetExposure(const Preset &preset);
    std::optional<Preset> waitingPreset_;
    void finishCaptureModeChange(const std::shared_ptr<CaptureMode> &mode, CaptureModeChangeCompletion completion);
    void step(std::string name) { constructionSteps_.push_back(std::move(name)); }

    std::vector<std::string> constructionSteps_;
    Environment environment_;
    std::shared_ptr<CaptureMode> safeCaptureMode_;  // only inside blocks of captureModeQueue_
    std::shared_ptr<platform::dispatch::Queue> captureModeQueue_;
    std::shared_ptr<platform::dispatch::Queue> controlsQueue_;
    std::shared_ptr<SystemCaptureControls> systemCaptureControls_;
    bool captureControlsShowing_ = false;
    bool shouldSyncLockScreenSettings_ = false;
    std::shared_ptr<LockedCaptureAppContextStore> lockedCaptureContext();
    // The environment's version, else the running one; the environment's clock, else the system's.
    std::string runningVersion() const;
    std::chrono::system_clock::time_point wallClockNow() const;
    bool tutorialRunning_ = false;
    bool whatsNewShowing_ = false;
    bool tutorialStartedNotInPhotoMode_ = false;
    std::shared_ptr<CameraModel> cameraModel_;
    std::shared_ptr<VoltshellModel> voltshellModel_;
    std::shared_ptr<VantorCaseModel> vantorCaseModel_;
    std::shared_ptr<PresetModel> presetModel_;
    std::shared_ptr<DJIOsmoModel> osmoModel_;
    // The zoom rocker's long press (GimbalControls.cpp; main thread).
    struct OsmoLongZoomPressDetermination {
        osmo::ZoomButton lastZoomButton;
        platform::dispatch::Clock::TimePoint timeOfLastZoomButtonPress;
        int countOfRepeatedZoomBtnPresses;
    };
    std::optional<OsmoLongZoomPressDetermination> osmoLongZoomPressDetermination_;
    std::shared_ptr<platform::dispatch::Timer> osmoContinueAdjustingTimer_, osmoLongPressEndedTimer_;
    bool osmoIsAdjustingWithLongPress_ = false;
    bool isLongZoomPress(osmo::ZoomButton button);
    void adjustControl(osmo::ZoomButton button, AdjustmentControlType control, int steps);
    void changeSlowShutterSelection(osmo::ZoomButton button);
    void continueLongPressAdjusting(osmo::ZoomButton button);
    void endLongPressAdjusting();
    AdjustmentControlType singleZoomControl() const;
    void motionPathPointAdded(bool added);
    std::vector<MotionPathPoint> motionPathPoints_;
    std::uint64_t motionPathSerial_ = 0;
    std::shared_ptr<AudioModel> audioModel_;
    std::shared_ptr<VideoEventLog> eventLog_;
    // A recording's dropped frames of the last `kDropWindow` (dispatch clock), and when
    // the user was last told of them.
    std::vector<platform::dispatch::Clock::TimePoint> recentVideoDrops_;
    std::optional<platform::dispatch::Clock::TimePoint> lastDropNotice_;
    std::shared_ptr<ImageProcessingModel> imageProcessingModel_;
    std::shared_ptr<AppSettingsProvider> settingsProvider_;
    std::shared_ptr<MediaStorageProvider> defaultStorageProvider_;
    std::shared_ptr<CustomStorageManager> customStorageManager_;
    int driveObserver_ = 0;
    std::shared_ptr<TickValueFactory> tickValueFactory_;
    std::shared_ptr<ExternalDisplayManager> externalDisplayManager_;
    std::shared_ptr<WatchLink> watchLink_;
    std::shared_ptr<ZentrixModel> zentrixModel_;
    // Running from a battery case's attachment until its session opens (gone once it fired).
    std::shared_ptr<platform::dispatch::Timer> caseConnectionTimer_;
    struct CaseOffer;  // the drawer and update-screen state (CaseEvents.cpp)
    std::shared_ptr<CaseOffer> caseOffer_;
    CaseOffer &caseOffer();
    void checkUpdatePreconditions(bool passes, std::shared_ptr<platform::dispatch::Timer> &waiting,
                                  std::function<void(CaseSoftwareUpdateState)> setState);
    OrientationManager *orientationManager_ = nullptr;
    std::shared_ptr<OnboardingCoordinator> onboardingCoordinator_;
    std::shared_ptr<ThermalReporter> thermalReporter_;
    // The device (main thread).
    void observeDevice();
    bool appIsActive_ = true;
    platform::device::Observation batteryObservation_, powerObservation_;
    std::unique_ptr<StorageMonitor> storageMonitor_;

    WeakSlot<CameraPresenterCaptureDelegate> captureDelegate_;
    WeakSlot<CameraPresenterGalleryDelegate> galleryDelegate_;
    WeakSlot<CameraPresenterTopToolbarDelegate> topToolbarDelegate_;
    WeakSlot<CameraPresenterBottomToolbarDelegate> bottomToolbarDelegate_;
    WeakSlot<CameraPresenterAdjustmentDelegate> adjustmentDelegate_;
    WeakSlot<CameraPresenterCrosshairsDelegate> crosshairsDelegate_;
    WeakSlot<CameraPresenterBatteryCaseDelegate> batteryCaseDelegate_;
    WeakSlot<CameraPresenterVoltshellDelegate> voltshellDelegate_;
    WeakSlot<CameraPresenterZentrixDelegate> zentrixDelegate_;
    WeakSlot<CameraPresenterVantorCaseDelegate> vantorCaseDelegate_;
    WeakSlot<CameraPresenterOsmoDelegate> osmoDelegate_;
    WeakSlot<CameraPresenterHardwareControlsDelegate> hardwareControlsDelegate_;
    WeakSlot<CameraPresenterSettingsDelegate> settingsDelegate_;
    WeakSlot<CameraPresenterHeaderMessagingDelegate> headerMessagingDelegate_;
    WeakSlot<CameraPresenterVideoToolsDelegate> videoToolsDelegate_;
    WeakSlot<CameraPresenterTimelapseViewDelegate> timelapseViewDelegate_;
    WeakSlot<CameraPresenterPermissionsViewDelegate> permissionsViewDelegate_;
    WeakSlot<CameraPresenterOnboardingDelegate> onboardingDelegate_;
    WeakSlot<CameraPresenterLockScreenDelegate> lockScreenDelegate_;
    WeakSlot<CameraPresenterAudioDelegate> audioDelegate_;
    std::shared_ptr<platform::dispatch::Timer> audioMeterTimer_;  // main thread
    std::shared_ptr<platform::audio::InputStream> audioLevelStream_;  // main thread
    // What the meter's stream handler reaches the presenter through: never an owner,
    // so the presenter is never released on the sound's thread (its destructor stops
    // that stream, which waits for the handler running it). Cleared by the destructor
    // before the stream stops.
    std::shared_ptr<std::atomic<CameraPresenter *>> audioLevelTarget_ =
        std::make_shared<std::atomic<CameraPresenter *>>(this);
    bool recordingSound_ = false;                                  // main thread: a movie records
    bool audioAccessoryHoldsVolumeKeys_ = false;                  // main thread

    // Mode switches (main thread).
    std::uint64_t switchGeneration_ = 0;
    std::optional<CaptureModeType> switchingTo_;  // the newest change's, until it ends

    // Force shutter (main thread).
    ForceShutterState forceShutterState_ = ForceShutterState::none;
    bool isQuickPress_ = false;
    std::uint64_t quickPressTimer_ = 0;  // the live window's number
    double lastShutterForce_ = 0;
    bool halfPressGenerator_ = false;
    int halfPressHaptics_ = 0;

    // Top toolbar (main thread): the button whose menu is open.
    TopToolbarButtonType selectedTopToolButton_ = TopToolbarButtonType::none;
    void applyFlashOption(platform::capture::FlashMode mode);
    void applyFrameRateOption(VideoFrameRate rate);
    void applyColorSpaceOption(ColorSpace space);
    void applyColorProfileOption(patinor::ColorProfile profile);
    void applyColorProfile(ColorSpace applied, patinor::ColorProfile profile);
    void resetColorProfileIfNeeded(bool reset);
    void resetVideoColorProfile();
    void applyGimbalOption(GimbalRowOption option);

    // Crosshairs and manual controls (main thread).
    std::optional<std::pair<double, double>> viewfinderSize_;
    bool crosshairsCombined_ = true;
    double lastZoomFactor_ = 1;  // the zoom a pinch starts from (main thread)
    bool halfPressLockActive_ = false;
    bool focusCrosshairLocked_ = false, exposureCrosshairLocked_ = false, combinedCrosshairLocked_ = false;
    bool focusCrosshairLockedOriginally_ = false, exposureCrosshairLockedOriginally_ = false,
         combinedCrosshairLockedOriginally_ = false;
    CrosshairPoint focusCrosshairCenter_, exposureCrosshairCenter_, combinedCrosshairCenter_;
    // A long press in progress per crosshair: the lock before it (a cancelled press
    // restores it) and a count that makes the pulse's toggle of a cancelled press stale.
    std::array<std::optional<bool>, 3> lockBeforeLongPress_{};
    std::array<std::uint32_t, 3> longPressGeneration_{};
    bool &crosshairLockedFlag(CrosshairType type);
    bool &crosshairLockedOriginallyFlag(CrosshairType type);
    void applyCrosshair(CrosshairType type);
    void separateCrosshairs(bool animated, CrosshairPoint focusPoint, CrosshairPoint exposurePoint);
    void combineCrosshairs(CrosshairPoint at);
    void splitCrosshairs(CrosshairType from);
    void combineCrosshairsIfOverlapping();
    std::pair<CrosshairPoint, CrosshairPoint> splitPositions(CrosshairPoint around) const;
    void pulseCrosshair(CrosshairType type, std::function<void()> followUp);
    bool halfPressHeld() const;
    bool insideViewfinder(CrosshairPoint p) const;
    bool isFocusManual_ = false, isShutterSpeedManual_ = false, isTempManual_ = false, isISOManual_ = false,
         isExposureManual_ = false;
    void presentAdjustmentControl(const AdjustmentControlType &type, const std::vector<float> &values, int selection);
    // Notes the control shown and holds off the next one for the transition's 0.2 s.
    void startTransitionToNextSlider(const AdjustmentControlType &shown);
    std::optional<float> currentValue(const AdjustmentControlType &type) const;
    void unlockCrosshairsForManual(const AdjustmentControlType &type);
    void refreshFlashAvailability();
    AdjustmentControlType selectedToolbarButton_ = adjustmentControl(AdjustmentControlType::Kind::none);
    AdjustmentControlType showingAdjustmentControl_ = adjustmentControl(AdjustmentControlType::Kind::none);
    std::shared_ptr<platform::dispatch::Timer> transitionToNextSliderTimer_;

    // Audio meters: the switch is set when a mode is installed; the levels are
    // written on the audio render queue.
    std::atomic<bool> audioMeteringActive_{false};
    std::atomic<float> ch1Raw_{0}, ch1Peak_{0}, ch1Avg_{0}, ch2Raw_{0}, ch2Peak_{0}, ch2Avg_{0};
    // When levels come (the dispatch clock's nanoseconds): without new ones for a while
    // the input stopped, and the meter falls to silence. The while is 0.3 s, or longer
    // for an input that hands its sound on in bursts: one and a half of the longest gap
    // between its deliveries over the last seconds (a source with a long latency).
    struct LevelArrivals {
        std::mutex mutex;
        std::int64_t last = 0, windowStart = 0, windowLongest = 0, previousLongest = 0;  // guarded
        void arrived(std::int64_t now);
        bool stale(std::int64_t now);
        void forget();
    };
    LevelArrivals levelArrivals_;
    void zeroAudioLevels();
    void silenceAudioMeter();
    void updateAudioLevelStream();
    void stopAudioLevelStream();

    void noteFrame(const platform::media::FormatDescription &formatDescription);
    std::atomic<bool> firstFrameSeen_{false};

    // Recording (main thread).
    void stopVideoTimer();
    std::shared_ptr<platform::dispatch::Timer> videoTimer_;
    int totalSeconds_ = 0;
    bool hasShownCacheAlert_ = false;
    bool isBottomToolbarHidden_ = false;
    std::atomic<bool> modeInstalled_{false};

    // Hardware shutter (main thread).
    void applyVolumeHandlerState();
    std::shared_ptr<platform::input::VolumeEventTrackerDelegate> volumeKeysDelegate_;
    std::shared_ptr<platform::input::VolumeEventHandler> volumeHandler_;
    bool volumeHandlerWanted_ = false;
    bool cameraLoading_ = false;
    bool cameraHasLoaded_ = false;  // a first configuration has ended
    // The second case's last status message that came while the camera was loading
    // (the screen drops header messages then); shown when loading ends.
    std::optional<std::string> pendingZentrixStatusMessage_;
};

}  // namespace app
