#pragma once
// The camera screen, the app window's root: it builds every view of the capture
// screen, lays them out in portrait by the screen's formulas (again whenever its
// size changes), creates the presenter in its load task and connects itself to all
// of the presenter's delegate slots, hands the viewfinder engine its drawing view,
// and turns the views' events into presenter calls.
//
// Until the load task has made the presenter and the presenter has installed its
// first capture mode, touches and keys change nothing. Calls from the presenter
// that arrive off the main thread move to it before they touch a widget.
//
// Thread rules: the main thread.

#include <App/AudioMeter/AudioMeterView.h>
#include <App/CameraScreen/CaptureFailureAlert.h>
#include <App/CameraScreen/CrosshairsView.h>
#include <App/CameraScreen/RecordingViews.h>
#include <App/CameraScreen/ScreenLayout.h>
#include <App/CameraScreen/ScreenViews.h>
#include <App/CameraScreen/ShutterActions.h>
#include <App/CameraScreen/ViewfinderViews.h>
#include <App/CaptureBar/BottomCaptureBarView.h>
#include <App/SensorSelector/SensorSelector.h>
#include <App/TopToolbar/TopToolbarMenus.h>
#include <App/ManualControls/ManualDial.h>
#include <App/Presenter/CameraPresenter.h>
#include <App/PresenterFacade/CameraPresenterController.h>
#include <App/Settings/AppSettingsProvider.h>
#include <App/SettingsScreen/SettingsViewController.h>
#include <App/ViewfinderAids/HeaderViews.h>

#include <QPointer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace patinor {
class ViewfinderEngineDelegate;
}
namespace platform::dispatch {
class Timer;
}

namespace app {


class CameraScreenRoles;
class AudioMeterView;
class CameraScreenCaseRoles;
class GuidesView;
class HistogramBarsView;
class HistogramFeed;
class VideoToolsView;
class TimelapseToolsView;
class TimelapsePanelRoles;
class ZoomView;
class Animator;
class ManualControlRoles;
class LUTBrowserView;
class LUTButton;
class PermissionsPanel;
class OsmoPairSuccessView;
class OsmoDevicesViewController;
class WhatsNewHostingViewController;
struct AppReleaseInfo;
struct AnnouncementModalContents;
class PermissionsViewDelegate;
class TutorialViewController;
class TutorialViewfinderView;
struct ScreenTutorialHooks;

class CameraViewController final : public QWidget,
                                   public BottomCaptureBarDelegate,
                                   public CaptureModeSelectorDelegate,
                                   public ViewfinderDelegate,
                                   public TopToolbarDelegate,
                                   public TopToolbarMenuDelegate,
                                   public AudioMeterDelegate {
    Q_OBJECT
public:
    // Makes the presenter with the stored capture mode (the program's: over the
    // camera; tests: over a simulated phone and a manual clock).
    using PresenterFactory = std::function<std::shared_ptr<CameraPresenter>(
        CaptureModeType mode, std::shared_ptr<AppSettingsProvider> settings,
        std::shared_ptr<MediaStorageProvider> storage)>;

    CameraViewController(std::shared_ptr<AppSettingsProvider> settingsProvider,
                         std::shared_ptr<MediaStorageProvider> storageProvider, PresenterFactory makePresenter,
                         QWidget *parent = nullptr);
    ~CameraViewController() override;

    // The load task: posted by the constructor, run by the event loop; callable at
    // once by tests. Runs once.
    void runLoadTask();
    // Opens the gallery (the gallery button: no filter; a lock-screen hand-over: on
    // the filter it names); set by the program.
    std::function<void(std::optional<GalleryFilterMode> initialFilter)> openGallery;
    // The gallery over the screen, when the program gave one.
    void showGallery(std::optional<GalleryFilterMode> initialFilter = std::nullopt);
    // The settings' media-location page over the screen (the settings button, the
    // storage alerts); one at a time.
    void showMediaLocationSettings();
    // A capture session on the locked screen (the program's --locked): the settings
    // screen, and with it the media-location and custom-folder pages, never opens,
    // and the onboarding (permissions, tutorial, cards) does not start. Set before
    // the load task runs.
    bool lockedCapture = false;
    // The settings screen over the camera screen (nothing while it is open or in a
    // locked capture); the settings button opens it. SettingsHooks.cpp.
    void showSettingsMenu();
    void closeSettingsMenu();
    // The pressure shutter on or off (it stays off without a pressure input).
    void setForceTouchShutter(bool on);
    // What the settings screen opens in other areas (the announcements, the support
    // centre, the newsletter, what's new, the widget reload); set by the program. The
    // screen fills the ones it owns (web links, the media-location and case pages).
    SettingsScreenHooks settingsHooks;
    // The open settings screen (none while closed).
    SettingsViewController *settingsMenu() const { return settingsMenu_.get(); }
    // The audio meter over the viewfinder (shown while a mode that records sound
    // with metering is shown); its slider moves go through the presenter to the
    // audio model, and the read-out comes back.
    AudioMeterView *audioMeterView() const { return audioMeterView_; }
    void setAudioMetersVisible(bool visible);
    void updateAudioGainReadout(bool isMix, float value) override;
    void placeAudioMeter();
    // The hidden system volume slider (0…1000 for an output volume of 0…1, never
    // shown): moving it sets the machine's output volume. setHiddenSystemVolume
    // first puts it in step with that volume, then moves it to `volume`.
    QSlider *hiddenSystemVolumeSlider() const { return hiddenSystemVolumeSlider_; }
    void setHiddenSystemVolume(float volume);
    // The presets list over the presenter's store (a store of its own, loaded from
    // the folder, when no presenter exists yet), the presenter its delegate.
    void showPresets();
    // The lens browser's sheet over the stored lens and its history; a chosen lens
    // goes to the presenter and the sheet closes 0.3 s later (removing the lens
    // leaves it open).
    void showLensBrowser();
    // Closes what is presented over the screen (the gallery, the settings pages).
    void dismissPresentedScreens();
    // "Stop Using" on the gallery button's folder badge: the current mode saves to
    // the photo library again.
    void ejectCustomDirectory();
    bool loadTaskDone() const { return controller_ != nullptr; }

    const std::shared_ptr<CameraPresenter> &cameraPresenter() const { return cameraPresenter_; }
    CameraPresenterController *presenterController() const { return controller_.get(); }
    const std::shared_ptr<CaptureMode> &captureMode() const { return captureMode_; }
    bool cameraLoaded() const { return cameraLoaded_; }
    ViewfinderAspectRatio viewfinderAspectRatio() const { return viewfinderAspectRatio_; }
    const ScreenLayout &currentLayout() const { return layout_; }
    // The phone's screen as laid out in the window now.
    ScreenMetrics metrics() const;
    QRectF screenFrame() const { return screenFrame_; }

    // Views.
    QWidget *nonRotatingView() const { return nonRotatingView_; }
    QWidget *cameraMetalContainerView() const { return metalContainer_; }
    MetalViewfinderView *metalViewfinder() const { return metalViewfinder_; }
    ViewfinderView *viewfinderView() const { return viewfinderView_; }
    // The zoom readout ("2.0x") over the bottom toolbar.
    ZoomView *zoomView() const { return zoomView_; }
    BottomCaptureBarView *bottomCaptureBarView() const { return bottomCaptureBar_; }
    TopToolbarView *topToolbarView() const { return topToolbar_; }
    BottomToolbarView *bottomToolbarView() const { return bottomToolbar_; }
    HardwareControlsStackView *hardwareControlsStackView() const { return hardwareControls_; }
    CrosshairsView *combinedCrosshairView() const { return combinedCrosshair_; }
    CrosshairsView *crosshairView(CrosshairType type) const;
    QuickHeaderView *quickHeaderView() const;
    HeaderMessages *headerMessages() const { return headers_; }
    // The cases' buttons and drawers (CaseRoles.cpp), once the load task ran.
    CameraScreenCaseRoles *caseRoles() const { return caseRoles_.get(); }
    // The viewfinder aids (ViewfinderAidsHooks.cpp).
    GuidesView *guidesView() const { return guidesView_; }
    HistogramBarsView *histogramView() const { return histogramView_; }
    // The presenter's answer for the current mode (the setting, in the photo mode).
    void setHistogramVisible(bool visible);
    bool histogramShown() const;
    VideoToolsView *videoToolsView() const { return videoToolsView_; }
    // The time-lapse panel (TimelapsePanel.cpp), made on first use; over the
    // viewfinder while the time-lapse mode is current.
    TimelapseToolsView *timelapseView();
    bool timelapseViewPlaced() const;
    void updateTimelapseToolsPlacement();
    void layoutTimelapseView();
    // The mode's interval and frame count (0: no limit) on the panel's texts and dials.
    void updateTimelapseTools(double interval, std::optional<std::int64_t> frameCount);
    // A run's strip: the frames, the interval and the time since the run began, every
    // half second of the dispatch clock while it records.
    void timelapseCaptureChanged(bool capturing);
    // The gimbal's motion path in the panel (TimelapsePanel.cpp): the path button while
    // a gimbal is ready, the panel's gimbal notice otherwise; the path list shows the
    // presenter's points (a point without its frame yet shows grey).
    void setTimelapseGimbalReady(bool ready);
    void reloadMotionPath();
    void refreshTimelapseStrip();
    // The time-lapse panel's and the bracketing control's reports on their way to the presenter.
    void connectTimelapsePanel();
    // The guides the settings ask for (the level's motion on while it shows), and
    // the ten-by-ten grid alone while one adjustment needs it.
    void updateGuides(CameraFeedGuides style);
    void showTenByTenGuides();
    // The ten-by-ten grid while the distortion correction is adjusted (device motion on,
    // the level gone); the presenter's setGridState puts the stored guides back.
    void showDistortionGrid();
    // A motion sample for the level (any thread).
    void updateLevel(double roll, double gravityZ);
    // The video tools panel: a tool on or off (its timer follows setRecordingTime and
    // setTimerText below), the recording's resolution and frame rate.
    void setVideoToolShown(VideoToolType type, bool shown);
    void showVideoToolsInfo(const camera::Resolution &resolution, std::int32_t frameRate);
    // The manual dial's panel above the bottom toolbar, shown while a control is open.
    CaptureAdjustmentView *captureAdjustmentView() const { return captureAdjustmentView_; }
    void setAdjustmentControlsShowing(bool showing);
    bool adjustmentControlsShowing() const { return adjustmentControlsShowing_; }
    QWidget *loadingView() const { return loadingView_; }
    // The capture-failure alert (made at its first request).
    CaptureFailureAlert *captureFailureAlert();

    // Layout (the screen's formulas).
    void applyViewfinderAspectRatio(std::optional<double> ratio);
    void updateViewfinderLayout();
    void centerCrosshairsOnFirstLaunch();
    // The top toolbar's menu of a button, built from the current mode and placed
    // under the toolbar; and away (ScreenTopToolbar.cpp). While a menu is open, a
    // press anywhere outside it and the toolbar closes it.
    void showTopToolbarMenu(TopToolbarButtonType type);
    void hideTopToolbarMenu();
    // The open menu under the toolbar, as high as it asks (the microphone's grows).
    void placeTopToolbarMenu();
    TopToolbarMenu *topToolbarMenu() const { return topToolbarMenu_; }
    // The open menu when it is the external microphone's, else null.
    ShureMOTIVMenu *microphoneMenu() const;
    // The sensor selector beside the selfie button, on phones with more than one
    // back camera (ScreenHardwareControls.cpp); none until the presenter is made.
    ExpandingSensorSelector *sensorSelector() const { return sensorSelector_; }
    // TopToolbarDelegate, TopToolbarMenuDelegate.
    void topToolbarButtonTapped(TopToolbarButtonType type) override;
    void topToolbarMenuDidSelect(const TopSelectionOption &option, TopToolbarButtonType type) override;

    // The device turned: the controls turn to `radians` (0 portrait, π upside
    // down, π/2 landscape left, −π/2 landscape right) over 0.3 s while the layout
    // stays on the glass; the orientation is the orientation manager's. Runs on a
    // later pass of the main queue.
    void rotateInterface(double radians);
    double rotationAngle() const { return rotationAngle_; }
    double shownRotationAngle() const { return shownAngle_; }
    int captureOrientation() const { return captureOrientation_; }

    // Screen state from the presenter: the camera's frames arrived (the loading cover
    // and a device change's blur go), and the camera changes its device (the
    // viewfinder blurs its last picture until the new frames arrive).
    void cameraDidFinishLoading();
    void blurViewfinderForDeviceChange();
    // A readout of the camera's value: the title of its adjustment button, kept
    // across the buttons a mode change makes.
    void setReadout(AdjustmentControlType::Kind kind, const std::string &title);
    // A short notice over the viewfinder; dropped before the camera has loaded and
    // during the tutorial; a readout also while a gimbal is connected.
    void showQuickHeader(const QString &text, bool readout = false);
    // The persistent storage banner, a dismissable banner, and its removal.
    void showHeaderMessage(const QString &text);
    void showActionableHeader(HeaderType type, const QString &text);
    void removeWideHeader();

    // A recording, as the presenter reports it: the shutter's stop square, the bars
    // in their capture-time look, the readout ticking; a busy shutter while the movie
    // is finished; all back when it ends.
    void videoRecordingDidStart();
    void videoRecordingDidStop();
    // A photo is being taken: the viewfinder blinks (black over 0.1 s and back over
    // 0.1 s) and the current settings are donated as shortcuts.
    void blinkViewfinderAndDonateShortcut();
    void flashViewfinder();
    // A time-lapse run started: the capture bar in its capture-time layout.
    void updateCaptureBarForMode();
    // The video tools fade out while the mode carousel is open, and back in after.
    void syncVideoToolsWithModeSelector();
    void showCaptureButtonBusy();
    void setRecordingTime(int seconds);
    void setTimerText(const QString &text);
    void setBottomToolbarHidden(bool hidden);
    // The system's capture controls take the full screen (true) and leave it: the top
    // toolbar, the open menu, the capture bar's side controls and the current mode's
    // own views (the video mode's LUT button and tools, the time-lapse panel, the audio
    // meter of a mode that records sound, the photo mode's histogram unless the second
    // case's menu is open) fade out, and back in after.
    void setSystemCaptureControlsActive(bool hidden);
    bool systemCaptureControlsActive() const { return systemControlsActive_; }
    bool isRecording() const { return isRecording_; }
    // The presenter's alerts ("Out of Storage", "Warning: No Audio", …), one at a time.
    void presentAlert(const std::string &title, const std::string &message, std::vector<AlertAction> actions);
    AlertView *alertView();
    // "Contact us" of the capture-failure alert: the settings screen with the support
    // centre ("App Support") pushed on it; nothing while a settings screen is open.
    void contactSupport();

    // Keys: Space and Enter take a photo from anywhere in the window unless a text
    // field has the focus, the carousel or the settings screen is open; Escape closes the open carousel
    // (keeping the mode) and the top toolbar's menu.
    void shutterKeyPressed();
    void escapeKeyPressed();
    void applyCaptureModeLayout(CaptureModeType type);

    // LUTs (CameraViewController+LUTs.cpp): the button (shown while the mode allows a
    // LUT) opens the browser drawer over the bottom of the screen.
    LUTButton *lutButton() const;
    LUTBrowserView *lutBrowser() const { return lutBrowser_; }
    void showLUTBrowser();
    void setLUTButtonAllowed(bool allowed);

    // BottomCaptureBarDelegate.
    void captureButtonTapped() override;
    void captureButtonLongPressed(GestureRecognizerState state) override;
    void captureButtonForceTouched(GestureRecognizerState state, double force) override;
    void galleryButtonTapped() override;
    void settingsButtonTapped() override;
    void presetButtonTapped() override;
    void showHideToolbarButtonTapped() override;
    // CaptureModeSelectorDelegate.
    bool captureModeSelected(std::optional<SelectorOption> option) override;
    void setCaptureUIEnabled(bool expanded) override;
    // ViewfinderDelegate.
    void viewfinderTapped(QPointF location) override;
    void viewfinderDoubleTapped(QPointF location) override;
    void viewfinderTwoFingerTapped(QPointF first, QPointF second) override;
    void viewfinderPinched(int state, double scale) override;
    // The camera switch of the hardware controls.
    void flipCamera();

    // Lifecycle (ScreenLifecycle.cpp). The hardware shutter keys: the application's
    // key events become the presenter's volume handler (the load task calls it),
    // which is on while the screen shows and the app is active.
    void installVolumeHandler();
    // The app's activity (the window system's focus): resigning covers the
    // viewfinder with a dark blur of its last picture, becoming active fades it
    // away over 0.35 s; the hardware shutter follows.
    void applicationActivityChanged(bool active);
    void showBlurTransition();
    void hideBlurTransition();
    QWidget *blurCover() const { return blurCover_; }
    // The first-run permission screen (PermissionsScreen.cpp), over the whole screen:
    // shown once (a later call runs `completion` at once), slid down out of sight over
    // 0.4 s when the presenter is done with it, then `completion` runs.
    void showPermissions(std::function<void()> completion);
    void dismissPermissionsView();
    PermissionsPanel *permissionsPanel() const;

    // The onboarding's screens (OnboardingScreen.cpp). Pop-ups lie over the whole
    // screen; showing one dismisses the one shown before. The `show…` with a
    // completion answer whether something was shown (false: the completion never runs).
    // The tutorial (TutorialScreen.cpp): its sample-photo viewfinder just above the top
    // toolbar and its controller over the phone's screen, the bottom toolbar and the
    // adjustment dial registered for its manual-control pages; the video paused while
    // it runs. fadeOutTutorial fades both out (0.2 s) and drops them.
    void showTutorialView();
    void beginTutorial(bool fromSettings, std::function<void()> completion);
    void fadeOutTutorial();
    TutorialViewController *tutorialView() const;
    TutorialViewfinderView *tutorialViewfinderView() const;
    // The app left the foreground during the tutorial: its scene stops and offers its replay.
    void refreshTutorialScene();
    bool showNewsletterPopUp(std::function<void()> completion);
    // "NewFeature_iOS14Audio", its completion run as the pages close.
    bool showNewFeatureOnboarding(std::function<void()> completion);
    // "NewFeature_Osmo" (the gimbal's introduction).
    void presentNewFeatureOnboarding();
    // The gimbal's troubleshooting page, its button "Okay" (the devices page shows it when
    // a search ends with nothing found and nothing connected); nothing while other
    // new-feature pages are up. Whether it showed.
    bool presentOsmoTroubleshooting();
    // The gimbal (GimbalScreens.cpp): the first pairing's sheet at the bottom of the
    // screen (one at a time; a tap outside it or a disconnection closes it, "How to use
    // Osmo" closes it and opens the introduction), and the gimbal's settings page over
    // the screen, as the case pages open.
    void presentOsmoPairSuccess(osmo::OsmoVersion version);
    void dismissOsmoPairSuccess();
    OsmoPairSuccessView *osmoSuccessModal() const;
    void showGimbalSettings();
    OsmoDevicesViewController *gimbalSettingsPage() const;
    // After a mode change the user chose: the mode's new-feature pages, once.
    void showModeOnboardingIfNeeded(CaptureModeType mode);
    void presentNewFeaturePages(std::vector<AnnouncementModalContents> pages,
                                std::optional<std::string> buttonTitle = std::nullopt);
    // The release-notes card: 100 high, 10 below the top toolbar, inset 10 more than the
    // viewfinder; it springs down from 250 above. A click opens the what's-new screen
    // (the card fades out once it shows), its close button fades the card (0.2 s).
    void showWhatsNew(const AppReleaseInfo &info);
    // The card of a stored announcement over the screen (its seen mark is left alone);
    // nothing when none has the id or a card is already shown.
    void presentAnnouncement(const std::string &id);
    void presentWhatsNewScreen(const AppReleaseInfo &info);
    // The version the onboarding sees (the app's own without a presenter).
    std::string runningVersion() const;
    void fadeOutWhatsNewCard();
    QWidget *presentedViewController() const { return presented_; }
    WhatsNewHostingViewController *whatsNewCard() const;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void installHiddenVolumeSlider();
    void closeZentrixDrawerAfterViewfinderGesture();
    void setUpViews();
    void layOut();
    void setUpViewfinderAids();
    void layOutViewfinderAids();
    // The views over the viewfinder that turn with the device, drawn at `angle`.
    void turnViewfinderAids(double angle);
    void connectViewfinderAids();
    bool readyForInput() const;
    std::optional<double> lensRatio() const;

    std::shared_ptr<AppSettingsProvider> settingsProvider_;
    std::shared_ptr<MediaStorageProvider> storageProvider_;
    PresenterFactory makePresenter_;

    QWidget *nonRotatingView_;
    QWidget *metalContainer_;
    MetalViewfinderView *metalViewfinder_;
    QWidget *loadingView_;
    CaptureFailureAlert *captureFailureAlert_ = nullptr;
    AlertView *alertView_ = nullptr;
    bool isRecording_ = false;
    QPointer<QWidget> blurCover_;
    QPointer<PermissionsPanel> permissionsView_;
    QPointer<QWidget> presented_;
    // An OsmoPairSuccessView and an OsmoDevicesViewController (incomplete types here).
    QPointer<QWidget> osmoSuccessModal_;
    QPointer<QWidget> gimbalSettings_;
    std::shared_ptr<SettingsViewController> settingsMenu_;
    std::shared_ptr<SettingsViewController> closingMenu_;  // closed, released on the next pass
    std::shared_ptr<SettingsViewDelegate> settingsRoles_;
    QPointer<WhatsNewHostingViewController> whatsNewCard_;
    QPointer<TutorialViewController> tutorialView_;
    QPointer<TutorialViewfinderView> tutoralViewfinderView_;
    std::shared_ptr<ScreenTutorialHooks> tutorialHooks_;
    std::optional<CaptureModeType> modeChosen_;  // a change the user asked for, until it ends
    void layOutTutorial();
    // The release-notes card's place below the top toolbar, across the column.
    QRect whatsNewCardPlace() const;
    void layOutWhatsNewCard();
    std::function<void()> permissionsAcceptedCompletion_;
    std::shared_ptr<PermissionsViewDelegate> permissionsForwarder_;
    GuidesView *guidesView_;
    ViewfinderElementsContainerView *viewfinderElements_;
    ViewfinderView *viewfinderView_;
    QWidget *topToolbarMenuContainer_;
    TopToolbarView *topToolbar_;
    QWidget *captureAdjContainer_;
    CaptureAdjustmentView *captureAdjustmentView_;
    BottomToolbarView *bottomToolbar_;
    BottomCaptureBarView *bottomCaptureBar_;
    ZoomView *zoomView_;
    QWidget *bottomShim_;
    HistogramBarsView *histogramView_;
    std::optional<bool> histogramNotched_;  // the kind of phone the histogram was stacked for
    bool histogramWanted_ = true;
    VideoToolsView *videoToolsView_ = nullptr;
    std::shared_ptr<HistogramFeed> histogramFeed_;
    std::shared_ptr<patinor::ViewfinderEngineDelegate> histogramRelay_;
    bool recordingLayout_ = false;
    AudioMeterView *audioMeterView_;
    QSlider *hiddenSystemVolumeSlider_ = nullptr;
    bool audioMetersVisible_ = false;  // as the presenter last asked
    bool systemControlsActive_ = false;
    QWidget *lutButton_;
    LUTBrowserView *lutBrowser_ = nullptr;
    bool lutButtonAllowed_ = false;
    std::shared_ptr<void> lutButtonBinding_;
    void makeLUTBrowser();
    void bindLUTButton();
    void layOutLUTBrowser();
    HardwareControlsStackView *hardwareControls_;
    CrosshairsView *focusCrosshair_;
    CrosshairsView *exposureCrosshair_;
    CrosshairsView *combinedCrosshair_;
    std::unique_ptr<CrosshairsDelegate> crosshairsForwarder_;
    HeaderMessages *headers_ = nullptr;
    TopToolbarMenu *topToolbarMenu_ = nullptr;
    ExpandingSensorSelector *sensorSelector_ = nullptr;
    void setUpSensorSelector();
    void placeSensorSelector();
    // The hardware column (the lens and selfie buttons and the sensor selector beside
    // them) steps aside while the mode carousel is open, while a video records and while
    // the system's capture controls are open, and comes back after; the sensor selector only where the presenter wants it.
    void updateHardwareControlsAside(bool animated);
    bool carouselOpen_ = false, hardwareControlsAside_ = false, sensorControlWanted_ = true;
    bool systemControlsInset_ = false;  // the system's capture controls are open

    std::shared_ptr<CameraPresenter> cameraPresenter_;
    std::unique_ptr<CameraPresenterController> controller_;
    std::shared_ptr<CameraScreenRoles> roles_;
    std::shared_ptr<CameraScreenCaseRoles> caseRoles_;  // the cases' buttons and drawers
    std::shared_ptr<ManualControlRoles> manualRoles_;
    std::shared_ptr<TimelapsePanelRoles> timelapseRoles_;
    TimelapseToolsView *timelapseView_ = nullptr;
    std::shared_ptr<platform::dispatch::Timer> timelapseStripTimer_;
    std::shared_ptr<Animator> viewfinderBlink_, viewfinderUnblink_;
    // The clear background of the capture bar while a capture runs: an anamorphic
    // lens is attached.
    bool clearCaptureBarOnTallScreen() const;
    // The current settings as shortcuts (the presenter's donation), when there is one.
    void donateCaptureIntent();
    std::optional<std::chrono::nanoseconds> timelapseRunStart_;
    std::unique_ptr<ShutterActions> shutter_;
    std::shared_ptr<CaptureMode> captureMode_;
    bool cameraLoaded_ = false;
    bool loadStarted_ = false;
    bool crosshairsHaveBeenCenteredOnLaunch_ = false;
    bool isNotchedDevice_ = false;
    bool adjustmentControlsShowing_ = false;
    bool adjustmentHiddenByCarousel_ = false;  // its panel hidden, the dial still open
    bool bottomToolbarShowing_ = true;
    ViewfinderAspectRatio viewfinderAspectRatio_ = ViewfinderAspectRatio::photo;
    QRectF screenFrame_;  // the phone's screen in the window
    std::map<AdjustmentControlType::Kind, std::string> readouts_;
    double rotationAngle_ = 0;
    // The angle the turning views are drawn at now (it runs to rotationAngle_ over 0.3 s).
    double shownAngle_ = 0;
    int captureOrientation_ = 1;
    LayoutInput layoutInput_;
    ScreenLayout layout_;
};

}  // namespace app
