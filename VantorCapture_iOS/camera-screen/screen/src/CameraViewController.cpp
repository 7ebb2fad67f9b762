/*
 * Builds the camera screen from child widgets, places them from the numbers of layoutScreen, and
 * joins them to a presenter that is created once the event loop runs. Presenter calls arrive by
 * two routes: CameraScreenRoles, which moves them to the screen's thread, and the signals of
 * CameraPresenterController connected in runLoadTask. User input goes the other way, from the
 * views through the screen to ShutterActions, the controller or the presenter, and is ignored
 * until readyForInput holds. The aspect ratio, the orientation and the dial's state are shared
 * members; a method that changes one of them calls layOut afterwards to place the views again.
 */
#include <App/CameraScreen/CameraViewController.h>
#include <App/ReleaseNotes/WhatsNewView.h>
#include <App/ViewfinderAids/SmallViews.h>
#include <App/CameraScreen/CaseRoles.h>
#include <App/SettingsScreen/SettingsViewController.h>
#include <App/SettingsScreen/SettingsFeedbackMailer.h>
#include <App/CameraScreen/PermissionsPanel.h>
#include <App/CameraScreen/ManualControlRoles.h>
#include <App/CameraScreen/ScreenThread.h>

#include <App/Device/UIDevice.h>
#include <App/LensScreens/LensBrowser.h>
#include <App/LutBrowser/LUTBrowser.h>
#include <App/Logging/OSLogging.h>
#include <App/PresetScreens/PresetScreens.h>
#include <App/SensorSelector/SensorSelector.h>
#include <App/Services/OutsideServices.h>
#include <App/StorageScreen/StorageScreen.h>
#include <App/Theme/Animator.h>
#include <App/Theme/ThemeManager.h>
#include <App/TimelapseTools/TimelapseTools.h>
#include <App/ViewfinderAids/GuidesView.h>
#include <App/ViewfinderAids/HistogramBarsView.h>
#include <App/ViewfinderAids/VideoToolsView.h>

#include <Patinor/ViewfinderEngine.h>
#include <Platform/Audio/AudioSession.h>
#include <Platform/UI/Animation.h>

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QShortcut>
#include <QSignalBlocker>
#include <QSlider>
#include <QSysInfo>
#include <QPainter>
#include <QPointer>
#include <QInputDevice>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <utility>

namespace app {

// The LUT button (CameraViewController+LUTs.cpp).
QWidget *makeLUTButton(QWidget *parent);

namespace {
// The turn of the controls, one run at a time.
constexpr std::string_view kRotationKey = "CameraScreen.rotateInterface";
}  // namespace

// The presenter's delegate slots that the presenter facade does not fill; every
// call reaches the screen on the main thread, and nothing once the screen is gone.
class CameraScreenRoles final : public CameraPresenterAudioDelegate,
                                public CameraPresenterTopToolbarDelegate,
                                public CameraPresenterCrosshairsDelegate,
                                public CameraPresenterVantorCaseDelegate,
                                public CameraPresenterOsmoDelegate,
                                public CameraPresenterHardwareControlsDelegate,
                                public CameraPresenterSettingsDelegate,
                                public CameraPresenterHeaderMessagingDelegate,
                                public CameraPresenterVideoToolsDelegate,
                                public CameraPresenterTimelapseViewDelegate,
                                public CameraPresenterPermissionsViewDelegate,
                                public CameraPresenterOnboardingDelegate,
                                public CameraPresenterLockScreenDelegate {
public:
    // The screen is held in a QPointer, which Qt clears when the widget is destroyed, so this
    // object may outlive it. The methods that answer a value directly instead of posting have to
    // test the pointer themselves.
    explicit CameraScreenRoles(CameraViewController *screen) : screen_(screen) {}

    // The audio meter and the microphone button.
    void setAudioMetersVisible(bool visible) override
    {
        post([visible](CameraViewController &s) { s.setAudioMetersVisible(visible); });
    }
    void updateAudioMeter(const AudioMeterLevels &levels) override
    {
        // The levels are copied into the closure because a posted call may run after the caller's
        // reference has ended. The raw peak hold is assigned first, so updateLevels already runs
        // with the new value in place.
        post([levels](CameraViewController &s) {
            s.audioMeterView()->rawPeakHoldLevel = levels.ch1RawAudioPeakHoldLevel;
            s.audioMeterView()->updateLevels(levels);
        });
    }
    void setAudioInputName(const std::string &name) override
    {
        post([name](CameraViewController &s) { s.audioMeterView()->setMicName(name); });
    }
    void setAudioGainAvailable(bool available) override
    {
        post([available](CameraViewController &s) { s.audioMeterView()->setGainAvailable(available); });
    }
    void setAudioMonitorMixSupported(bool supported) override
    {
        // The flag is set before the labels are updated, so the label update runs with the new
        // support state.
        post([supported](CameraViewController &s) {
            s.audioMeterView()->supportsMotivMonitorMix = supported;
            s.audioMeterView()->updateMixSliderLabels();
        });
    }
    void setAudioMixValue(float value) override
    {
        post([value](CameraViewController &s) { s.audioMeterView()->setMixValue(value); });
    }
    void setHiddenSystemVolume(float value) override
    {
        post([value](CameraViewController &s) { s.setHiddenSystemVolume(value); });
    }
    void setAudioGain(float value, const std::string &text) override
    {
        post([value, text](CameraViewController &s) {
            s.audioMeterView()->setGain(value);
            s.audioMeterView()->setGainReadout(text);
        });
    }
    void setMicrophoneButtonConnected(bool connected) override
    {
        post([connected](CameraViewController &s) {
            s.topToolbarView()->setButtonConnected(TopToolbarButtonType::shureMOTIV, connected);
        });
    }
    // The microphone's reports reach its menu only while that is the open one.
    void microphoneDspModeChanged(std::uint32_t mode) override
    {
        post([mode](CameraViewController &s) {
            if (auto *menu = s.microphoneMenu())
                menu->dspModeChanged(mode);
        });
    }
    void microphoneStereoWidthChanged(std::uint32_t width) override
    {
        post([width](CameraViewController &s) {
            if (auto *menu = s.microphoneMenu())
                menu->stereoWidthChanged(width);
        });
    }
    void microphonePolarPatternChanged(std::uint32_t pattern) override
    {
        post([pattern](CameraViewController &s) {
            if (auto *menu = s.microphoneMenu())
                menu->polarPatternChanged(pattern);
        });
    }
    // The microphone went: whatever menu is open closes.
    void hideMicrophoneMenu() override
    {
        // The presenter's side is closed first, when there is a presenter; the screen's own hide
        // follows in either case, so the view goes even without one.
        post([](CameraViewController &s) {
            if (auto presenter = s.cameraPresenter())
                presenter->closeTopToolbarMenu();
            s.hideTopToolbarMenu();
        });
    }

    void setFlashButtonEnabled(bool) override {}
    // The settings screen, when open, shows it too (once it exists).
    void setVolumeButtonAction(VolumeButtonHoldMode mode) override
    {
        post([mode](CameraViewController &s) {
            if (auto *m = s.settingsMenu())
                m->setVolumeHoldMode(mode);
            if (auto presenter = s.cameraPresenter())
                presenter->setVolumeHoldMode(mode);
        });
    }
    void setTopToolbarEnabled(bool enabled) override
    {
        post([enabled](CameraViewController &s) { s.topToolbarView()->setButtonsEnabled(enabled); });
    }
    void updatePhotoFormatIcon(camera::PhotoCodecType codec) override
    {
        setTopToolbarButtonImage(TopToolbarButtonType::photoFormat, *optionImage(codec));
    }
    void showTopToolbarMenu(TopToolbarButtonType type) override
    {
        post([type](CameraViewController &s) { s.showTopToolbarMenu(type); });
    }
    void hideTopToolbarMenu() override
    {
        post([](CameraViewController &s) { s.hideTopToolbarMenu(); });
    }
    void scrollTopToolbarToButton(TopToolbarButtonType type) override
    {
        post([type](CameraViewController &s) { s.topToolbarView()->scrollToButton(type); });
    }
    void setTopToolbarButtonSelected(TopToolbarButtonType type, bool selected) override
    {
        // The toolbar holds the buttons of the current mode only, so a type that has no button at
        // the moment is passed over.
        post([type, selected](CameraViewController &s) {
            if (auto *b = s.topToolbarView()->button(type))
                b->setButtonSelected(selected);
        });
    }
    void setTopToolbarButtonDisabled(TopToolbarButtonType type, bool disabled) override
    {
        post([type, disabled](CameraViewController &s) { s.topToolbarView()->setButtonDisabled(type, disabled); });
    }
    void setTopToolbarButtonConnected(TopToolbarButtonType type, bool connected) override
    {
        post([type, connected](CameraViewController &s) { s.topToolbarView()->setButtonConnected(type, connected); });
    }
    // CameraPresenterOsmoDelegate.
    void presentOsmoPairSuccess(osmo::OsmoVersion version) override
    {
        post([version](CameraViewController &s) { s.presentOsmoPairSuccess(version); });
    }
    void dismissOsmoPairSuccess() override
    {
        post([](CameraViewController &s) { s.dismissOsmoPairSuccess(); });
    }
    void dismissSettingsMenu() override
    {
        post([](CameraViewController &s) { s.closeSettingsMenu(); });
    }
    void showGimbalSettings() override
    {
        post([](CameraViewController &s) { s.showGimbalSettings(); });
    }
    void setTopToolbarButtonImage(TopToolbarButtonType type, const std::string &name) override
    {
        post([type, name](CameraViewController &s) { s.topToolbarView()->setButtonImage(type, name); });
    }
    void updateColorButton(patinor::ColorProfile profile, ColorSpace space) override
    {
        post([profile, space](CameraViewController &s) { s.topToolbarView()->updateColorButton(profile, space); });
    }
    void updateVideoResolutionIcon(const camera::Resolution &resolution) override
    {
        // A resolution without a picture of its own leaves the button as it is, instead of giving
        // it an empty name.
        if (const auto name = optionImage(resolution))
            setTopToolbarButtonImage(TopToolbarButtonType::resolution, *name);
    }
    void setFlashButtonImage(const std::string &name) override
    {
        setTopToolbarButtonImage(TopToolbarButtonType::flash, name);
    }
    // Every rate the session runs at, also one the menu shows by its title only (6 and
    // 12): the toolbar draws the rate's number, so the button never keeps an old rate.
    void updateFrameRateIcon(std::int32_t fps) override
    {
        // The name is built from the number: 24 gives "ico_fps_24". Zero or a negative rate builds
        // no name, and the button keeps its last picture.
        if (fps > 0)
            setTopToolbarButtonImage(TopToolbarButtonType::fps, "ico_fps_" + std::to_string(fps));
    }
    void updateColorSpace(ColorSpace space) override
    {
        // The button shows the profile and the space together but only the space arrives here, so
        // the profile is read from the settings at the moment the closure runs. Without a
        // presenter there is nowhere to read it from and the button is left alone.
        post([space](CameraViewController &s) {
            if (auto presenter = s.cameraPresenter())
                s.topToolbarView()->updateColorButton(presenter->settingsProvider()->video().colorProfile(), space);
        });
    }
    PermissionsView *permissionsView() override
    {
        // A returned pointer cannot be posted, so the answer is given only on the screen's own
        // thread; from another thread, or once the screen is gone, it is null and the caller has
        // to cope with that.
        return screen_ && QThread::currentThread() == screen_->thread() ? screen_->permissionsPanel() : nullptr;
    }
    void hidePermissionsView() override
    {
        post([](CameraViewController &s) { s.dismissPermissionsView(); });
    }
    void showPermissions(std::function<void()> completion) override
    {
        post([completion](CameraViewController &s) { s.showPermissions(completion); });
    }
    // CameraPresenterOnboardingDelegate: the onboarding runs on the main thread.
    void showTutorialView() override
    {
        post([](CameraViewController &s) { s.showTutorialView(); });
    }
    void beginTutorial(bool fromSettings, std::function<void()> completion) override
    {
        // When the tutorial cannot be started, because the call came on another thread or the
        // screen is gone, the completion runs at once on the calling thread. Whatever waits for
        // the tutorial's end therefore still goes on.
        if (!onScreenThread()) {
            if (completion)
                completion();
            return;
        }
        screen_->beginTutorial(fromSettings, std::move(completion));
    }
    void fadeOutTutorial() override
    {
        post([](CameraViewController &s) { s.fadeOutTutorial(); });
    }
    bool showNewsletterPopUp(std::function<void()> completion) override
    {
        // False means that nothing was shown. Off the screen's thread, or without a screen, the
        // completion is then dropped without being called, unlike in beginTutorial, so the caller
        // must continue by the returned value. The new-feature onboarding below follows the same
        // rule.
        return onScreenThread() && screen_->showNewsletterPopUp(std::move(completion));
    }
    bool showNewFeatureOnboarding(std::function<void()> completion) override
    {
        return onScreenThread() && screen_->showNewFeatureOnboarding(std::move(completion));
    }
    void showWhatsNew(const AppReleaseInfo &info) override
    {
        post([info](CameraViewController &s) { s.showWhatsNew(info); });
    }
    void presentAnnouncement(const std::string &id) override
    {
        post([id](CameraViewController &s) { s.presentAnnouncement(id); });
    }
    void setSettingsNotificationDot(bool on) override
    {
        post([on](CameraViewController &s) { s.bottomCaptureBarView()->setSettingsNotificationDot(on); });
    }
    void showQuickHeaderMessage(const std::string &text) override
    {
        post([text](CameraViewController &s) { s.showQuickHeader(QString::fromStdString(text)); });
    }
    void showQuickHeaderReadout(const std::string &text) override
    {
        post([text](CameraViewController &s) { s.showQuickHeader(QString::fromStdString(text), true); });
    }
    void showHeaderMessage(const std::string &text) override
    {
        post([text](CameraViewController &s) { s.showHeaderMessage(QString::fromStdString(text)); });
    }
    void showActionableHeader(HeaderType type, const std::string &text) override
    {
        post([type, text](CameraViewController &s) { s.showActionableHeader(type, QString::fromStdString(text)); });
    }
    void removeWideHeader() override
    {
        post([](CameraViewController &s) { s.removeWideHeader(); });
    }
    // The storage banner ("STORAGE LOW: 1.5 GB REMAINING"); it goes when the presenter
    // hides it.
    void updateStorageReadout(std::optional<std::int64_t> bytesLeft) override
    {
        const QString text = QString::fromStdString(lowStorageMessage(bytesLeft));
        post([text](CameraViewController &s) { s.showHeaderMessage(text); });
    }
    void hideWideHeader(WideHeaderType) override
    {
        // Only a banner of the low-storage type is taken down. If another wide header has replaced
        // it by the time the closure runs, that one stays up.
        post([](CameraViewController &s) {
            if (auto *banner = s.headerMessages()->wideHeaderView(); banner && banner->type() == HeaderType::storageLow)
                s.removeWideHeader();
        });
    }
    void updateTimelapseTools(double interval, std::optional<std::int64_t> frameCount) override
    {
        post([interval, frameCount](CameraViewController &s) { s.updateTimelapseTools(interval, frameCount); });
    }
    void timelapseCaptureChanged(bool capturing) override
    {
        post([capturing](CameraViewController &s) { s.timelapseCaptureChanged(capturing); });
    }
    void setGimbalReady(bool ready) override
    {
        post([ready](CameraViewController &s) { s.setTimelapseGimbalReady(ready); });
    }
    void setGimbalPreparing(bool preparing) override
    {
        post([preparing](CameraViewController &s) { s.timelapseView()->setGimbalPreparing(preparing); });
    }
    void motionPathChanged() override
    {
        post([](CameraViewController &s) { s.reloadMotionPath(); });
    }
    void showVideoToolsInfo(const camera::Resolution &resolution, std::int32_t frameRate) override
    {
        post([resolution, frameRate](CameraViewController &s) { s.showVideoToolsInfo(resolution, frameRate); });
    }
    void setVideoToolShown(VideoToolType type, bool shown) override
    {
        post([type, shown](CameraViewController &s) { s.setVideoToolShown(type, shown); });
    }
    void setHistogramVisible(bool visible) override
    {
        post([visible](CameraViewController &s) { s.setHistogramVisible(visible); });
    }
    void setRecordingTime(int seconds) override
    {
        post([seconds](CameraViewController &s) { s.setRecordingTime(seconds); });
    }
    void setTimerText(const std::string &text) override
    {
        post([text](CameraViewController &s) { s.setTimerText(QString::fromStdString(text)); });
    }
    void presentAlert(const std::string &title, const std::string &message, std::vector<AlertAction> actions) override
    {
        post([title, message, actions](CameraViewController &s) { s.presentAlert(title, message, actions); });
    }
    void showCaptureFailureAlert() override
    {
        post([](CameraViewController &s) { s.captureFailureAlert()->request(); });
    }
    void showCaptureFailureAlertWithCause(const std::string &cause) override
    {
        post([cause = QString::fromStdString(cause)](CameraViewController &s) { s.captureFailureAlert()->request(cause); });
    }
    void showMediaLocationSettings() override
    {
        post([](CameraViewController &s) { s.showMediaLocationSettings(); });
    }
    void showSettingsMenu() override
    {
        post([](CameraViewController &s) { s.showSettingsMenu(); });
    }
    void showLensBrowser() override
    {
        post([](CameraViewController &s) { s.showLensBrowser(); });
    }
    void setVantorLensButtonImage(std::string_view iconName) override
    {
        // The icon name comes as a string_view, which owns no characters, so it is copied into a
        // string that lives inside the closure until the closure has run.
        post([name = std::string(iconName)](CameraViewController &s) {
            s.hardwareControlsStackView()->vantorLensButton()->setImage(assetImage(name, QSize(24, 24)));
        });
    }
    void dismissPresentedScreens() override
    {
        post([](CameraViewController &s) { s.dismissPresentedScreens(); });
    }
    // The screens a lock-screen hand-over opens.
    void showGallery(GalleryFilterMode filter) override
    {
        post([filter](CameraViewController &s) { s.showGallery(filter); });
    }
    void showLUTBrowser() override
    {
        post([](CameraViewController &s) { s.showLUTBrowser(); });
    }
    void showPresets() override
    {
        post([](CameraViewController &s) { s.showPresets(); });
    }
    // The viewfinder's guides, and the open settings' grid row.
    void updateGuides(CameraFeedGuides guides) override
    {
        post([guides](CameraViewController &s) {
            s.updateGuides(guides);
            if (auto *m = s.settingsMenu()) {
                m->setGridState(guides);
                m->refreshGridRow();
            }
        });
    }
    void setLocationSwitch(bool on) override
    {
        toSettings([on](SettingsViewController &m) { m.setSwitch(SettingsViewController::Switch::location, on); });
    }
    void setSettingsSwitch(SettingsSwitch which, bool on) override
    {
        toSettings([which, on](SettingsViewController &m) { m.setSwitch(settingsScreenSwitch(which), on); });
    }
    void setSettingsPhotoQuality(const std::string &title) override
    {
        toSettings([title](SettingsViewController &m) { m.setPhotoQuality(title); });
    }
    void setSettingsPhotoFormatHEIF(bool heif) override
    {
        toSettings([heif](SettingsViewController &m) { m.setPhotoCaptureFormatHEIF(heif); });
    }
    void setSettingsFpsModeNTSC(bool ntsc) override
    {
        toSettings([ntsc](SettingsViewController &m) { m.setFpsModeNTSC(ntsc); });
    }
    void setSettingsBitrate(VideoBitrate bitrate) override
    {
        toSettings([bitrate](SettingsViewController &m) {
            m.setBitrate(bitrate);
            m.refreshBitrateRow();
        });
    }
    void setSettingsFocusPeakingColor(FocusPeakingColor color) override
    {
        toSettings([color](SettingsViewController &m) { m.setFocusPeakingColor(color); });
    }
    void setSettingsFilenameFormat(CameraRollFilenameFormat format) override
    {
        toSettings([format](SettingsViewController &m) { m.setFilenamePreference(format); });
    }
    void setSettingsCaseStates(bool battery, bool second) override
    {
        toSettings([battery, second](SettingsViewController &m) {
            m.setVoltshellConnectionState(battery ? VoltshellConnectionSettingsState::connected
                                                  : VoltshellConnectionSettingsState::disconnected);
            m.refreshVoltshellRow();
            m.setZentrixConnectionState(second ? ZentrixConnectionSettingsState::connected
                                               : ZentrixConnectionSettingsState::disconnected);
            m.refreshZentrixRow();
        });
    }
    void setSettingsAnnouncementsDisabled(bool disabled) override
    {
        toSettings([disabled](SettingsViewController &m) { m.setDisableAnnouncementsSwitchOn(disabled); });
    }
    void updateRAWFormatSetting(RAWPhotoFormat format) override
    {
        toSettings([format](SettingsViewController &m) { m.setRawFormat(format); });
    }
    void updateProRAWFormatSetting(ProRAWPhotoFormat format) override
    {
        toSettings([format](SettingsViewController &m) { m.setProRawFormat(format); });
    }
    void updateAppVersionCell(const std::string &version) override
    {
        toSettings([version](SettingsViewController &m) { m.setAppVersionString(QString::fromStdString(version)); });
    }
    void closeSettingsScreen() override
    {
        post([](CameraViewController &s) { s.closeSettingsMenu(); });
    }
    // The support mail to the user's mail client; without one, the address to write to.
    void composeMail(const FeedbackMailContent &content) override
    {
        // The content is copied into the closure, and the mail is started on the screen's thread.
        // On failure the alert goes through the presenter's header-messaging slot and not straight
        // to the screen. A machine without a mail client gets the title "No Mail Accounts", any
        // other error its own text as the title; the message below the title is the same for both.
        post([content](CameraViewController &s) {
            const auto started =
                SettingsFeedbackMailer::composeMail(content, QSysInfo::productVersion().toStdString());
            if (started)
                return;
            OSLogging::ui().error("The support mail was not handed over: {}", text(started.error()));
            if (auto presenter = s.cameraPresenter())
                if (auto alerts = presenter->headerMessagingDelegate())
                    alerts->presentAlert(started.error() == FeedbackMailError::noMailClient ? "No Mail Accounts"
                                                                                          : text(started.error()),
                                         SettingsFeedbackMailer::noMailAccountMessage(), {{"OK", {}, {}}});
        });
    }
    // The presenter drives the crosshairs on the main thread, which is the screen's.
    CrosshairViewControl *crosshairView(CrosshairType type) override
    {
        return screen_ && QThread::currentThread() == screen_->thread() ? screen_->crosshairView(type) : nullptr;
    }
    void setCrosshair(CrosshairType type, bool locked) override
    {
        // Locking keeps the crosshair up. Unlocking starts its hide timer, except for a crosshair
        // that is marked to stay on screen. The view is used without a null check because
        // crosshairView on the screen answers a view for every type.
        post([type, locked](CameraViewController &s) {
            auto *view = s.crosshairView(type);
            view->setLocked(locked);
            if (!locked && !view->keepOnScreen())
                view->scheduleHide();
        });
    }
    void collapseSensorSelector() override
    {
        post([](CameraViewController &s) {
            if (auto *selector = s.sensorSelector())
                selector->setExpanded(false);
        });
    }
    void updateLevel(double roll, double gravityZ) override
    {
        post([roll, gravityZ](CameraViewController &s) { s.updateLevel(roll, gravityZ); });
    }

private:
    // Runs the function with the screen at once when called on the screen's thread, otherwise
    // later from its event loop. Because of the second case the closures passed in must hold
    // copies: a captured reference or view could be dead by the time they run.
    template<typename F>
    void post(F f)
    {
        onWidgetThread(screen_, std::move(f));
    }
    bool onScreenThread() const { return screen_ && QThread::currentThread() == screen_->thread(); }
    // A value for the open settings screen; dropped while none is open.
    template <typename F>
    void toSettings(F f)
    {
        // The settings screen is looked up when the closure runs and not when it is posted, so a
        // screen that closes in between is not touched and one that opens in between gets the
        // value.
        post([f = std::move(f)](CameraViewController &s) {
            if (auto *m = s.settingsMenu())
                f(*m);
        });
    }
    static SettingsViewController::Switch settingsScreenSwitch(SettingsSwitch which)
    {
        using S = SettingsViewController::Switch;
        // The switch has no default label, so a compiler that warns about unhandled enumerators
        // points at a newly added setting. The return after it serves only a value outside the
        // listed cases.
        switch (which) {
        case SettingsSwitch::shutter: return S::shutter;
        case SettingsSwitch::location: return S::location;
        case SettingsSwitch::focusPeaking: return S::focusPeaking;
        case SettingsSwitch::highlightClipping: return S::highlightClipping;
        case SettingsSwitch::shadowClipping: return S::shadowClipping;
        case SettingsSwitch::histogram: return S::histogram;
        case SettingsSwitch::stabilization: return S::stabilization;
        case SettingsSwitch::rgbHistogram: return S::rgbHistogram;
        case SettingsSwitch::waveform: return S::waveform;
        case SettingsSwitch::desqueeze: return S::desqueeze;
        case SettingsSwitch::audioLevels: return S::audioLevels;
        }
        return S::shutter;
    }
    QPointer<CameraViewController> screen_;
};

// The views are children in Qt's ownership tree and are not deleted by hand. Members are
// initialised in the order the class declares them, not in the order of this list, so
// nonRotatingView_ and viewfinderView_ must stay declared ahead of the views that take them as
// parents. Qt puts a later sibling above an earlier one, so the creation order also sets the first
// stacking, which setUpViews then corrects. settingsProvider_ is read as a member because the
// parameter has been moved from.
CameraViewController::CameraViewController(std::shared_ptr<AppSettingsProvider> settingsProvider,
                                           std::shared_ptr<MediaStorageProvider> storageProvider,
                                           PresenterFactory makePresenter, QWidget *parent)
    : QWidget(parent),
      settingsProvider_(std::move(settingsProvider)),
      storageProvider_(std::move(storageProvider)),
      makePresenter_(std::move(makePresenter)),
      nonRotatingView_(new QWidget(this)),
      metalContainer_(new PlaceholderView("CameraMetalContainer", nonRotatingView_)),
      metalViewfinder_(new MetalViewfinderView(nonRotatingView_)),
      loadingView_(new QWidget(nonRotatingView_)),
      guidesView_(new GuidesView(settingsProvider_, nonRotatingView_)),
      viewfinderElements_(new ViewfinderElementsContainerView(nonRotatingView_)),
      viewfinderView_(new ViewfinderView(nonRotatingView_)),
      topToolbarMenuContainer_(new PlaceholderView("TopToolbarMenuContainer", nonRotatingView_)),
      topToolbar_(new TopToolbarView(nonRotatingView_)),
      captureAdjContainer_(new QWidget(nonRotatingView_)),
      captureAdjustmentView_(new CaptureAdjustmentView(captureAdjContainer_)),
      bottomToolbar_(new BottomToolbarView(nonRotatingView_)),
      bottomCaptureBar_(new BottomCaptureBarView(UIDevice::hasTallScreen(), nonRotatingView_)),
      zoomView_(new ZoomView(nonRotatingView_)),
      bottomShim_(new QWidget(nonRotatingView_)),
      histogramView_(nullptr),
      audioMeterView_(new AudioMeterView(this, QRect(0, 0, 230, 43), nonRotatingView_)),
      lutButton_(makeLUTButton(nonRotatingView_)),
      hardwareControls_(new HardwareControlsStackView(nonRotatingView_)),
      focusCrosshair_(new CrosshairsView(CrosshairType::focus, viewfinderView_)),
      exposureCrosshair_(new CrosshairsView(CrosshairType::exposure, viewfinderView_)),
      combinedCrosshair_(new CrosshairsView(CrosshairType::combined, viewfinderView_)),
      crosshairsForwarder_(std::make_unique<PresenterCrosshairsForwarder>([this] { return cameraPresenter_; }))
{
    // The forwarder asks for cameraPresenter_ each time through its lambda, since no presenter
    // exists yet while the constructor runs.
    for (auto *crosshair : {focusCrosshair_, exposureCrosshair_, combinedCrosshair_})
        crosshair->setDelegate(crosshairsForwarder_.get());
    setObjectName("CameraScreen");
    nonRotatingView_->setObjectName("NonRotatingView");
    metalViewfinder_->setObjectName("MetalViewfinder");
    loadingView_->setObjectName("LoadingView");
    viewfinderView_->setObjectName("ViewfinderView");
    viewfinderElements_->setObjectName("ViewfinderElements");
    bottomShim_->setObjectName("BottomShim");
    captureAdjContainer_->setObjectName("CaptureAdjustmentContainer");
    // The black cover lets mouse events through to what lies below. WA_StyledBackground makes Qt
    // paint the style sheet's background on the widget.
    loadingView_->setAttribute(Qt::WA_TransparentForMouseEvents);
    loadingView_->setAttribute(Qt::WA_StyledBackground);
    loadingView_->setStyleSheet("background-color: black;");
    bottomShim_->setAttribute(Qt::WA_StyledBackground);
    setFocusPolicy(Qt::StrongFocus);
    // Tells Qt not to clear the background before painting. In return paintEvent has to cover
    // every pixel of the window, which its first fill does; without that fill old content would
    // show through.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(int(kMinimumWindowWidth), int(kMinimumWindowHeight));
    isNotchedDevice_ = UIDevice::hasTallScreen();

    // The views report to the screen.
    viewfinderView_->setViewfinderDelegate(this);
    bottomCaptureBar_->setDelegate(this, this);
    hardwareControls_->onFlip = [this] { flipCamera(); };
    // The button can be pressed before the load task has made a presenter, hence the check.
    hardwareControls_->onVantorLens = [this] {
        if (cameraPresenter_)
            cameraPresenter_->didTapVantorLens();
    };
    // The first picture comes from the lens kept in the settings; later changes reach the button
    // through setVantorLensButtonImage of the roles.
    hardwareControls_->vantorLensButton()->setImage(
        assetImage(iconImage(settingsProvider_->shared().vantorLens()), QSize(24, 24)));
    topToolbar_->setDelegate(this);

    // Keys, wherever the focus is in the window: Space and Enter press the shutter,
    // Escape closes what is open over the screen.
    for (const QKeySequence &key :
         {QKeySequence(Qt::Key_Space), QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)}) {
        auto *shortcut = new QShortcut(key, this);
        shortcut->setContext(Qt::WindowShortcut);
        // Without auto-repeat a held key counts as one press of the shutter and not as a series of
        // them.
        shortcut->setAutoRepeat(false);
        connect(shortcut, &QShortcut::activated, this, [this] { shutterKeyPressed(); });
    }
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, [this] { escapeKeyPressed(); });

    // Ends with a first layout, so the views and their delegates have to be in place before this
    // call. The presenter comes later, and everything the layout reaches must therefore cope with
    // its absence.
    setUpViews();
    // The load task runs once the view is up.
    QTimer::singleShot(0, this, [this] { runLoadTask(); });
}

// The child views outlive this class's own members: QWidget's destructor deletes them after
// members such as manualRoles_ are gone. The views keep plain delegate pointers, so these are
// cleared first and a late call from a view finds null. The running turn belongs to a shared
// animation runner and has to be cancelled by its key.
CameraViewController::~CameraViewController()
{
    platform::ui::AnimationRunner::shared().cancel(std::string(kRotationKey));
    viewfinderView_->setViewfinderDelegate(nullptr);
    bottomCaptureBar_->setDelegate(nullptr, nullptr);
    topToolbar_->setDelegate(nullptr);
    if (topToolbarMenu_)
        qApp->removeEventFilter(this);
    bottomToolbar_->setDelegate(nullptr);
    captureAdjustmentView_->setDelegate(nullptr);
    captureAdjustmentView_->setToolbarDelegate(nullptr);
}

// Computed anew from the window's present size on each call, so the result can differ from the
// metrics the last layOut used if the window has been resized since and not yet laid out.
ScreenMetrics CameraViewController::metrics() const
{
    return fitScreen(width(), height(), UIDevice::isIPad()).metrics;
}

// Runs once, from the constructor. Fixes the stacking order, puts the parts that start hidden into
// that state and makes the first layout.
void CameraViewController::setUpViews()
{
    // Back to front.
    histogramView_ = new HistogramBarsView(UIDevice::hasTallScreen(), nonRotatingView_);
    setUpViewfinderAids();
    bottomShim_->lower();
    // The Metal view goes directly below its container, and the shim is lowered again right after,
    // so that it ends at the very bottom under the picture.
    metalViewfinder_->stackUnder(metalContainer_);
    bottomShim_->lower();
    // The crosshairs are children of the viewfinder view and raising orders siblings only. They
    // come above whatever else the viewfinder holds, but not above the toolbars.
    for (auto *crosshair : {focusCrosshair_, exposureCrosshair_, combinedCrosshair_})
        crosshair->raise();
    hardwareControls_->raise();
    // The meter is both transparent and hidden at the start. Bringing it back needs both undone,
    // which setAudioMetersVisible does; showing it alone would leave an invisible view.
    setViewOpacity(audioMeterView_, 0);
    audioMeterView_->hide();
    // Opening or closing the gain panel changes the height the meter wants, and the LUT button
    // hangs below the meter, so both are placed again.
    audioMeterView_->heightChanged = [this] { placeAudioMeter(); };
    installHiddenVolumeSlider();
    lutButton_->hide();
    zoomView_->hideAtOnce();
    setViewOpacity(captureAdjContainer_, 0);
    captureAdjContainer_->hide();
    layOut();
}

// The aspect ratio an anamorphic lens gives a 16:9 picture, or none without a lens or without a
// desqueeze scale. The layout uses it only for the anamorphic viewfinder and falls back to the
// video shape when there is none.
std::optional<double> CameraViewController::lensRatio() const
{
    const auto lens = settingsProvider_ ? settingsProvider_->shared().vantorLens() : std::nullopt;
    if (!lens || !lens->specs.desqueezeScale)
        return std::nullopt;
    // The scale widens a 16:9 frame: a scale of 1.33 gives 1.33 × 16 / 9, about 2.36.
    return double(*lens->specs.desqueezeScale) * 16.0 / 9.0;
}

// Places every view from the current state and may be called again at any time; resizing, a new
// aspect ratio, a turn and the dial all end here. The steps depend on order: layout_ and
// screenFrame_ must be new before the helper methods run, because those read the members and take
// no arguments.
void CameraViewController::layOut()
{
    // The inner view fills the window from its top left corner, so frames in window coordinates
    // can be used for its children as they are. The column's offset is already part of them
    // through the layout input's origin.
    nonRotatingView_->setGeometry(rect());
    // The phone's screen in a column of the window (the bar of a phone without a
    // notch has the same height in every aspect ratio, so it keeps its height for as
    // long as the window keeps its size).
    const ScreenFit fit = fitScreen(width(), height(), UIDevice::isIPad());
    const ScreenMetrics &m = fit.metrics;
    // Without a usable width the last layout stays as it was.
    if (m.shortSide <= 0)
        return;
    // The notch follows the window's shape from here on, not the device: 390 × 844 has a ratio of
    // 2.164 and passes the limit of 2.16, while 390 × 800 with 2.05 does not. Resizing the window
    // can therefore switch between the two layouts, and the value set in the constructor holds
    // only until the first layout.
    isNotchedDevice_ = m.notched;
    screenFrame_ = QRectF(fit.origin, QSizeF(m.shortSide, m.longSide));
    // The kept bar height and the gimbal drawer are left unset, so the bar's height is computed
    // afresh from the metrics on each layout.
    LayoutInput input;
    input.metrics = m;
    input.origin = fit.origin;
    input.ratio = viewfinderAspectRatio_;
    input.lensRatio = lensRatio();
    input.adjustmentDialShowing = adjustmentControlsShowing_;
    input.captureOrientation = captureOrientation_;
    layoutInput_ = input;
    // The old size must be taken before layout_ is overwritten. The crosshairs are positioned
    // inside the viewfinder and need both sizes to follow its change.
    const QSizeF viewfinderBefore = layout_.viewfinderContainer.size();
    layout_ = layoutScreen(input);
    // toAlignedRect rounds outwards to whole pixels: a frame from 10.4 to 58.6 becomes 10 to 59.
    // Neighbouring views can overlap by a pixel this way, but no gap opens between them.
    const auto place = [](QWidget *view, const QRectF &frame) { view->setGeometry(frame.toAlignedRect()); };
    place(topToolbar_, layout_.topToolbar);
    place(topToolbarMenuContainer_, layout_.topToolbarMenuContainer);
    place(metalContainer_, layout_.viewfinderContainer);
    place(metalViewfinder_, layout_.metalViewfinder);
    place(loadingView_, layout_.loadingView);
    place(guidesView_, layout_.viewfinderContainer);
    place(viewfinderView_, layout_.viewfinderContainer);
    for (auto *crosshair : {focusCrosshair_, exposureCrosshair_, combinedCrosshair_})
        crosshair->followViewfinder(viewfinderBefore, layout_.viewfinderContainer.size());
    place(bottomToolbar_, layout_.bottomToolbar);
    place(bottomCaptureBar_, layout_.captureBar);
    place(bottomShim_, layout_.bottomShim);
    // Set on each layout and not once, since a resize can turn the notch layout on or off.
    bottomShim_->setVisible(m.notched);
    place(viewfinderElements_, layout_.viewfinderElements);
    place(zoomView_, layout_.zoomView);
    place(captureAdjContainer_, layout_.adjustmentContainer);
    // The dial sits in the container's upper half, over the viewfinder's bottom edge.
    captureAdjustmentView_->setGeometry(0, 0, captureAdjContainer_->width(), captureAdjContainer_->height() / 2);
    hardwareControls_->place(layout_.hardwareControls);
    // Reads the meter's and the button's frames from layout_, so it has to come after the new
    // layout is stored.
    placeAudioMeter();  // the LUT button with it
    placeSensorSelector();
    layOutLUTBrowser();
    layOutViewfinderAids();
    layoutTimelapseView();
    layOutTutorial();
    layOutWhatsNewCard();
    // The case roles are made in the load task, so the layouts before it have none to place.
    if (caseRoles_)
        caseRoles_->layOut();

    // The bars' theme.
    const bool opaque = layout_.theme == BarTheme::opaque;
    bottomToolbar_->setOpaque(opaque);
    bottomCaptureBar_->theme = opaque ? BottomToolbarColor::opaque : BottomToolbarColor::translucent;
    bottomCaptureBar_->setSeparatorVisible(opaque);
    // The translucent bar has an alpha of 128 out of 255, about half. The shim below gets the same
    // colour through its style sheet, so that the bar and the strip under it look like one
    // surface.
    const QColor bar = opaque ? QColor(9, 9, 11) : QColor(34, 34, 34, 128);
    bottomCaptureBar_->setBackgroundColor(bar);
    bottomShim_->setStyleSheet(QStringLiteral("background-color: rgba(%1, %2, %3, %4);")
                                   .arg(bar.red())
                                   .arg(bar.green())
                                   .arg(bar.blue())
                                   .arg(bar.alpha()));
    // The controller learns the viewfinder's size in unrounded points. Layouts that run before it
    // exists are made up for in runLoadTask, which reports the size once after creating it.
    if (controller_)
        controller_->setViewfinderSize(layout_.viewfinderContainer.width(), layout_.viewfinderContainer.height());
    update();
}

void CameraViewController::resizeEvent(QResizeEvent *event)
{
    // The alerts are not among the frames layOut sets, so one that is showing has to be centred
    // again after the window has changed size.
    QWidget::resizeEvent(event);
    layOut();
    if (captureFailureAlert_ && captureFailureAlert_->isVisible())
        captureFailureAlert_->place();
    if (alertView_ && alertView_->isVisible())
        alertView_->place();
}

CaptureFailureAlert *CameraViewController::captureFailureAlert()
{
    // Made on first use and then kept. The storage question reads the presenter each time it is
    // asked, and its answer is no while there is none.
    if (!captureFailureAlert_) {
        captureFailureAlert_ = new CaptureFailureAlert(this, [this] { contactSupport(); });
        captureFailureAlert_->storageFull = [this] { return cameraPresenter_ && cameraPresenter_->isCurrentStorageFull(); };
    }
    return captureFailureAlert_;
}

void CameraViewController::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // The window around the phone's screen is black.
    p.fillRect(rect(), Qt::black);
    // The column's own colour is near black on a notched layout, which shows as the top strip, and
    // plain black otherwise.
    p.fillRect(screenFrame_, isNotchedDevice_ ? QColor(9, 9, 11) : QColor(Qt::black));
    // Draws the lower edge of the 40-point strip: a grey half-point line at 39.5, and for photos a
    // black one right below it at 40. Both span the column, not the window.
    if (isNotchedDevice_) {
        const double x0 = screenFrame_.left(), x1 = screenFrame_.right(), y = screenFrame_.top();
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(48, 48, 48), 0.5));
        p.drawLine(QPointF(x0, y + 39.5), QPointF(x1, y + 39.5));
        if (viewfinderAspectRatio_ == ViewfinderAspectRatio::photo) {
            p.setPen(QPen(Qt::black, 0.5));
            p.drawLine(QPointF(x0, y + 40), QPointF(x1, y + 40));
        }
    }
}

// Makes the presenter and wires it to the screen. It runs from the event loop after the
// constructor has returned, so the owner has had the chance to set public members such as
// openGallery and lockedCapture before they are read. The order matters throughout: slots are
// filled before the services that report into them start, and the first mode is loaded only after
// the signals are connected.
void CameraViewController::runLoadTask()
{
    if (loadStarted_)
        return;
    // Set before the checks, so a start that fails is not tried again.
    loadStarted_ = true;
    if (!makePresenter_ || !settingsProvider_)
        return;
    // Without a presenter the screen stays up but inert: readyForInput remains false and the
    // handlers return early.
    cameraPresenter_ = makePresenter_(settingsProvider_->captureMode(), settingsProvider_, storageProvider_);
    if (!cameraPresenter_)
        return;

    // The delegate slots: the facade fills the capture, gallery and bottom-toolbar
    // ones; the screen's roles the others.
    controller_ = std::make_unique<CameraPresenterController>(cameraPresenter_, this);
    roles_ = std::make_shared<CameraScreenRoles>(this);
    auto &p = *cameraPresenter_;
    p.setTopToolbarDelegate(roles_);
    // The manual controls: the toolbar's and the dial's roles, and their reports.
    manualRoles_ = std::make_shared<ManualControlRoles>(this);
    // The facade has already put its own delegate into the bottom-toolbar slot. It has to be read
    // here, before the next line replaces it, so that the manual roles can pass calls on to it;
    // with the two lines swapped the roles would get themselves as the next one.
    manualRoles_->setNextBottomToolbarDelegate(p.bottomToolbarDelegate());
    p.setBottomToolbarDelegate(manualRoles_);
    p.setAdjustmentDelegate(manualRoles_);
    // The views take plain pointers. The shared pointer in manualRoles_ keeps the object alive for
    // them, and the destructor clears the pointers before it goes.
    bottomToolbar_->setDelegate(manualRoles_.get());
    captureAdjustmentView_->setDelegate(manualRoles_.get());
    captureAdjustmentView_->setToolbarDelegate(manualRoles_.get());
    connectTimelapsePanel();
    caseRoles_ = std::make_shared<CameraScreenCaseRoles>(this);
    p.setVoltshellDelegate(caseRoles_);
    p.setZentrixDelegate(caseRoles_);
    p.setBatteryCaseDelegate(caseRoles_);
    p.setVantorCaseDelegate(caseRoles_);
    p.setSettingsDelegate(roles_);
    p.setCrosshairsDelegate(roles_);
    p.setHeaderMessagingDelegate(roles_);
    p.setVideoToolsDelegate(roles_);
    p.setPermissionsViewDelegate(roles_);
    p.setOnboardingDelegate(roles_);
    p.setOsmoDelegate(roles_);
    p.setHardwareControlsDelegate(roles_);
    p.setTimelapseViewDelegate(roles_);
    p.setLockScreenDelegate(roles_);
    // Storage observation and audio start only after their delegate slots are filled, so that a
    // report made during the start already finds the screen.
    p.observeExternalStorage();
    p.setAudioDelegate(roles_);
    p.startAudio();
    // Needs the presenter, because the LUT model comes from it; called any earlier it would return
    // without making a browser.
    makeLUTBrowser();
    // The app's activity (the window system's focus) reaches the presenter.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        // Every state other than active counts as resigning: inactive, hidden and suspended alike.
        // Going from inactive to hidden therefore reports it twice in a row.
        if (state == Qt::ApplicationActive)
            cameraPresenter_->appBecameActive();
        else
            cameraPresenter_->appWillResignActive();
    });

    QPointer<CameraViewController> self = this;
    // The button is asked for anew on each use, and a destroyed screen answers null, so the
    // actions can finish a late callback without touching a dead widget.
    shutter_ = std::make_unique<ShutterActions>(cameraPresenter_, [self]() -> CaptureButton * {
        return self ? self->bottomCaptureBar_->captureButton() : nullptr;
    });
    // The pressure shutter, when the user wants it and the touch screen reports
    // pressure (it replaces the shutter's taps: a mouse alone keeps them).
    const auto devices = QInputDevice::devices();
    // One touch screen that reports pressure is enough. The devices are read once, so one
    // connected later does not change the shutter until the next start.
    const bool pressure = std::ranges::any_of(devices, [](const QInputDevice *d) {
        return d->type() == QInputDevice::DeviceType::TouchScreen &&
               d->capabilities().testFlag(QInputDevice::Capability::Pressure);
    });
    bottomCaptureBar_->captureButton()->setForceTouchEnabled(pressure && settingsProvider_->shared().forceTouchEnabled());

    auto *c = controller_.get();
    // captureMode_ has to be refreshed first: applyCaptureModeLayout asks it whether the shutter
    // is available and what shape its output has, and would otherwise read the previous mode.
    connect(c, &CameraPresenterController::captureModeChanged, this, [this](int type) {
        captureMode_ = cameraPresenter_->currentCaptureMode();
        applyCaptureModeLayout(static_cast<CaptureModeType>(type));
        // modeChosen_ is set only in captureModeSelected, so the mode's introduction follows a
        // choice made in the selector and not the first start. An empty optional equals no type,
        // and the choice is cleared so that it counts once.
        if (modeChosen_ == static_cast<CaptureModeType>(type)) {
            modeChosen_.reset();
            showModeOnboardingIfNeeded(static_cast<CaptureModeType>(type));
        }
    });
    connect(c, &CameraPresenterController::viewfinderAspectRatioChanged, this,
            [this](std::optional<double> ratio) { applyViewfinderAspectRatio(ratio); });
    connect(c, &CameraPresenterController::zoomLabelChanged, this,
            [this](const QString &text, bool visible) { zoomView_->setZoomLabel(text, visible); });
    connect(c, &CameraPresenterController::cameraLoadingChanged, this, [this](bool loading) {
        if (loading)
            blurViewfinderForDeviceChange();
        else
            cameraDidFinishLoading();
    });
    // The choice is forgotten, so that a later change to the same mode from elsewhere is not taken
    // for the user's. The selector is told as well, since no captureModeChanged will end its
    // change.
    connect(c, &CameraPresenterController::captureModeChangeFailed, this, [this](int type, const QString &message) {
        OSLogging::ui().error("Capture mode {} could not start: {}", type, message.toStdString());
        modeChosen_.reset();
        bottomCaptureBar_->captureModeSelector()->modeChangeEnded();
    });
    connect(c, &CameraPresenterController::captureButtonScaled, this, [this](double scale) {
        auto *button = bottomCaptureBar_->captureButton();
        button->animateSpring(0.05, [button, scale] { button->setInnerCircleScale(scale); });
    });
    connect(c, &CameraPresenterController::captureButtonPressedChanged, this, [this](bool pressed) {
        auto *button = bottomCaptureBar_->captureButton();
        button->animateSpring(0, [button, pressed] {
            if (pressed)
                button->setInnerCirclePressed(true);
            else
                button->resetInnerCircle();
        });
    });
    connect(c, &CameraPresenterController::captureButtonPulsingChanged, this, [this](bool pulsing) {
        auto *button = bottomCaptureBar_->captureButton();
        button->isPulsing = pulsing;
        button->setPulseAnimating(pulsing);
    });
    connect(c, &CameraPresenterController::burstCounterVisibleChanged, this,
            [this](bool visible) { bottomCaptureBar_->setBurstCounterVisible(visible); });
    connect(c, &CameraPresenterController::burstCountChanged, this,
            [this](int count) { bottomCaptureBar_->galleryThumbContainerView()->setBurstCount(count); });
    connect(c, &CameraPresenterController::timedShotTimerRequested, this,
            [this](double seconds) { bottomCaptureBar_->showTimedShotTimer(seconds); });
    connect(c, &CameraPresenterController::timedShotTimerRemoved, this,
            [this] { bottomCaptureBar_->removeTimedShotTimer(); });
    connect(c, &CameraPresenterController::captureFailureAlertRequested, this, [this] { captureFailureAlert()->request(); });
    connect(c, &CameraPresenterController::recordingChanged, this, [this](bool recording) {
        if (recording)
            videoRecordingDidStart();
        else
            videoRecordingDidStop();
    });
    connect(c, &CameraPresenterController::captureButtonBusy, this, [this] { showCaptureButtonBusy(); });
    connect(c, &CameraPresenterController::photoCaptureAnnounced, this,
            [this] { blinkViewfinderAndDonateShortcut(); });
    // At the end of a capture the bar's style comes from the mode's own capturing state and not
    // from the signal's flag; with no mode it counts as not capturing.
    connect(c, &CameraPresenterController::captureBarCapturingChanged, this, [this](bool capturing) {
        if (capturing)
            updateCaptureBarForMode();
        else
            bottomCaptureBar_->applyLayoutStyle(captureMode_ && captureMode_->isCapturing(),
                                                clearCaptureBarOnTallScreen());
    });
    connect(c, &CameraPresenterController::bottomToolbarHiddenChanged, this,
            [this](bool hidden) { setBottomToolbarHidden(hidden); });
    connect(c, &CameraPresenterController::captureControlsHiddenChanged, this,
            [this](bool hidden) { setSystemCaptureControlsActive(hidden); });
    // The request is remembered and not applied directly, because the open carousel also calls for
    // these controls to be placed anew, through the same updateHardwareControlsAside.
    connect(c, &CameraPresenterController::hardwareControlsInsetChanged, this, [this](bool inset) {
        systemControlsInset_ = inset;
        updateHardwareControlsAside(true);
    });
    connect(c, &CameraPresenterController::interfaceRotationRequested, this,
            [this](double radians) { rotateInterface(radians); });
    connect(c, &CameraPresenterController::galleryThumbnailChanged, this, [this](const QImage &image) {
        bottomCaptureBar_->galleryThumbContainerView()->setThumbnail(image);
    });
    connect(c, &CameraPresenterController::galleryThumbnailCleared, this,
            [this] { bottomCaptureBar_->galleryThumbContainerView()->setThumbnail(QImage()); });
    // An empty folder name means that no custom folder is in use. The eject callback is kept by
    // the thumbnail view, so it holds the screen by a guarded pointer.
    connect(c, &CameraPresenterController::customDirectoryChanged, this, [this](const QString &folder) {
        QPointer<CameraViewController> self = this;
        bottomCaptureBar_->galleryThumbContainerView()->showCustomDirectory(
            folder.isEmpty() ? std::nullopt : std::optional(std::filesystem::path(folder.toStdString())), [self] {
                if (self)
                    self->ejectCustomDirectory();
            });
    });
    connect(c, &CameraPresenterController::thumbnailSpinnerChanged, this, [this](bool visible) {
        if (visible)
            bottomCaptureBar_->galleryThumbContainerView()->setSpinnerVisible(true);
        else
            bottomCaptureBar_->hideSpinner();

    });

    // The viewfinder engine draws into the Metal view (before the first frame
    // configures it).
    if (auto model = cameraPresenter_->imageProcessingModel()) {
        // The Metal view was already laid out in the constructor, before this renderer was bound
        // to it, so the size has to be announced again right after binding.
        model->viewfinderEngine()->addScreenRenderer(patinor::ScreenRendererView::viewfinder(metalViewfinder_->view()));
        metalViewfinder_->relayoutForRenderer();
    }
    connectViewfinderAids();
    controller_->setViewfinderSize(layout_.viewfinderContainer.width(), layout_.viewfinderContainer.height());
    centerCrosshairsOnFirstLaunch();
    setUpSensorSelector();
    installVolumeHandler();
    // The camera's first start.
    controller_->reloadCaptureMode();
    // What the user sees first (the permission screen when access is missing). A
    // capture on the locked screen is the camera alone: the app's onboarding waits
    // for the app.
    if (auto coordinator = cameraPresenter_->onboardingCoordinator(); coordinator && !lockedCapture)
        coordinator->start();
    // An orientation lock the user set holds from the start.
    if (const auto lock = settingsProvider_->viewfinder().orientationLock())
        OrientationManager::shared().setOrientationLock(true, static_cast<int>(*lock));
}

// captureMode_ is filled by the captureModeChanged handler, so presses and gestures do nothing
// until the first mode has been reported, even though the presenter exists earlier.
bool CameraViewController::readyForInput() const { return cameraPresenter_ && controller_ && captureMode_; }

void CameraViewController::applyViewfinderAspectRatio(std::optional<double> ratio)
{
    // No ratio keeps the present shape. Otherwise 4:3 (1.33) gives the photo layout and 16:9
    // (1.78) the video layout. The layout runs in either case, because the lens or the window may
    // matter too.
    viewfinderAspectRatio_ = app::viewfinderAspectRatio(ratio, viewfinderAspectRatio_);
    layOut();
}

void CameraViewController::updateViewfinderLayout() { layOut(); }

void CameraViewController::centerCrosshairsOnFirstLaunch()
{
    // The centring happens once in the screen's life. Afterwards the crosshair keeps its place
    // through followViewfinder in layOut, and a second centring would throw away where the user
    // put it.
    if (crosshairsHaveBeenCenteredOnLaunch_)
        return;
    crosshairsHaveBeenCenteredOnLaunch_ = true;
    // The centre is in the viewfinder's coordinates, which are also the crosshair's, as the
    // viewfinder is its parent. No offset for the column is needed.
    const QPointF centre = initialCrosshairCentre(metrics(), viewfinderAspectRatio_);
    combinedCrosshair_->setCenter({centre.x(), centre.y()});
}

// Turns the controls over 0.3 s. The work is queued even when the call already comes on the main
// thread, so callers must not expect the new angle on return; the recording check and the
// orientation are read when the queued part runs.
void CameraViewController::rotateInterface(double radians)
{
    QPointer<CameraViewController> self = this;
    QMetaObject::invokeMethod(
        this,
        [self, radians] {
            if (!self)
                return;
            if (self->isRecording_) {
                // The presenter turns the controls again when the recording ends.
                OSLogging::ui().debug("Capture UI will not update for orientation change while recording a video");
                return;
            }
            // The orientation is stored for layOut at the end of this block, which uses it to
            // choose the edge the hardware controls hug.
            self->captureOrientation_ = OrientationManager::shared().deviceOrientation.load();
            // Starts from the angle the bar shows now and not from the last target, so a new turn
            // that interrupts a running one goes on from there without a jump.
            const double from = self->bottomCaptureBar_->rotationAngle();
            self->rotationAngle_ = radians;
            platform::ui::AnimationOptions options;
            options.duration = 0.3;
            platform::ui::AnimationRunner::shared().start(
                options,
                [self, from, radians](double v) {
                    if (!self)
                        return;
                    // A straight blend from the start to the target: from 0 to 1.57 the angle is
                    // 0.785 when v is 0.5. All controls get the same value, so they turn together.
                    const double angle = from + (radians - from) * v;
                    self->shownAngle_ = angle;
                    self->bottomCaptureBar_->rotate(angle);
                    self->hardwareControls_->rotate(angle);
                    self->turnViewfinderAids(angle);
                    // The panel and the sensor selector are made separately from the constructor's
                    // views and may not exist yet when a turn comes.
                    if (self->timelapseView_)
                        self->timelapseView_->setTurn(angle);
                    self->lutButton()->setTurn(angle);
                    if (self->sensorSelector_)
                        self->sensorSelector_->rotate(angle);
                    self->audioMeterView_->rotateLabels(angle);
                    self->captureAdjustmentView_->setIconTurn(angle);
                    // Over the top toolbar on notched phones the histogram stays upright.
                    if (!self->metrics().notched)
                        self->histogramView_->setTurn(angle);
                },
                {}, std::string(kRotationKey));
            // The frames change at once while the pictures are still turning, because the
            // animation only started above and does not block.
            self->layOut();
        },
        Qt::QueuedConnection);
}

void CameraViewController::cameraDidFinishLoading()
{
    // The new device's frames are here: the blur of the change fades away.
    hideBlurTransition();
    // The black cover goes only the first time; later device changes end with the blur alone. The
    // flag also opens showQuickHeader, which drops its messages until then.
    if (cameraLoaded_)
        return;
    cameraLoaded_ = true;
    app::setVisible(loadingView_, false, true);
}

void CameraViewController::blurViewfinderForDeviceChange()
{
    // Until the first frames the loading cover hides the viewfinder (nothing to blur).
    showBlurTransition();
}

// Refits the bars and the viewfinder to a mode. captureMode_ must already be the new mode. The
// bottom toolbar's buttons are replaced before their titles are restored from readouts_, since
// fresh buttons carry none of the camera's values, and the aspect ratio comes late because
// applying it lays out the whole screen.
void CameraViewController::applyCaptureModeLayout(CaptureModeType type)
{
    bottomCaptureBar_->updateCaptureButtonImage(type);
    // A mode that cannot capture yet shows its shutter as unavailable.
    bottomCaptureBar_->captureButton()->setAvailable(!captureMode_ || captureMode_->isShutterAvailable());
    topToolbar_->setToolbarButtonTypes(topToolbarButtonTypes(type));
    bottomToolbar_->setAdjustmentButtons(makeDefaultAdjustmentButtons());
    // The new buttons read the camera's values the old ones had.
    for (const auto &[kind, title] : readouts_)
        bottomToolbar_->setButtonTitle(kind, title);
    bottomToolbar_->setEffectOptions(bottomToolbarOptions(type));
    // The shape of the mode's output; a mode that cannot tell yet shows its kind's.
    std::optional<double> ratio;
    if (captureMode_)
        if (const auto r = captureMode_->outputAspectRatio())
            ratio = double(*r);
    // With no ratio from the mode, video takes 16:9 (1.78, the video layout) and any other mode
    // 4:3 (1.33, the photo layout). The result is never empty, so the previous mode's shape does
    // not linger.
    if (!ratio)
        ratio = type == CaptureModeType::video ? 16.0 / 9.0 : 4.0 / 3.0;
    applyViewfinderAspectRatio(ratio);
    updateTimelapseToolsPlacement();
}

void CameraViewController::showQuickHeader(const QString &text, bool readout)
{
    if (!cameraLoaded_)  // a notice before the camera has loaded is dropped
        return;
    // Logged only after the check above, so a dropped notice leaves no line in the log.
    OSLogging::ui().info("Header message: {}", text.toStdString());
    headers_->showQuickHeader(text, readout);
}

void CameraViewController::setAdjustmentControlsShowing(bool showing)
{
    // The carousel hid the panel and left it open: this call puts the panel right.
    const bool hiddenByCarousel = std::exchange(adjustmentHiddenByCarousel_, false);
    // A repeated call normally changes nothing. After the carousel has hidden an open dial,
    // though, the flag still says showing while the panel is invisible, and a call with true has
    // to go through to bring it back.
    if (adjustmentControlsShowing_ == showing && !hiddenByCarousel)
        return;
    adjustmentControlsShowing_ = showing;
    if (showing) {
        // The container is shown before the fade starts. It is raised over the viewfinder, and the
        // toolbar is then raised over it, so that the dial cannot cover the buttons that operate
        // it.
        captureAdjContainer_->show();
        captureAdjContainer_->raise();
        bottomToolbar_->raise();
    }
    app::setVisible(captureAdjContainer_, showing, true);
    // The dial's state is part of the layout input, so the frames that make room for it are
    // computed again.
    layOut();
}

void CameraViewController::setReadout(AdjustmentControlType::Kind kind, const std::string &title)
{
    // Remembered as well as shown: a mode change replaces the buttons, and applyCaptureModeLayout
    // fills the new ones from this map.
    readouts_[kind] = title;
    bottomToolbar_->setButtonTitle(kind, title);
}

// ---- presses ------------------------------------------------------------------

void CameraViewController::captureButtonTapped()
{
    // The shutter keys come through here as well, so this one check covers both the button and the
    // keyboard.
    if (!readyForInput())
        return;
    // A refused press says why.
    if (const auto result = shutter_->captureButtonTouched(); result && refused(*result))
        showQuickHeader(QString::fromUtf8(text(*result).data(), qsizetype(text(*result).size())));
}

void CameraViewController::captureButtonLongPressed(GestureRecognizerState state)
{
    if (!readyForInput())
        return;
    shutter_->captureButtonLongPressed(state);
}

void CameraViewController::captureButtonForceTouched(GestureRecognizerState state, double force)
{
    if (!readyForInput())
        return;
    // The controller takes three phases: 0 for began, 1 for changed and 2 for everything else. A
    // cancelled or failed gesture therefore ends the press just as a lifted finger does.
    const int s = state == GestureRecognizerState::began ? 0 : state == GestureRecognizerState::changed ? 1 : 2;
    controller_->forceTouch(s, force);
}

void CameraViewController::galleryButtonTapped()
{
    if (!readyForInput())
        return;
    // The shutter actions decide first. A refusal, as during a capture, opens nothing, while the
    // tap is still noted in the crash log below.
    if (shutter_->showGallery())
        showGallery();
    if (auto reporter = OutsideServices::crashReporter())
        reporter->log("Gallery button tapped");
}

void CameraViewController::showGallery(std::optional<GalleryFilterMode> initialFilter)
{
    // The program always installs `openGallery`; a host of the screen alone (a test's)
    // has none, and the button then does nothing.
    if (openGallery)
        openGallery(initialFilter);
}

void CameraViewController::settingsButtonTapped()
{
    // Settings stay closed while the mode captures. The order of the test matters, since the
    // presenter is used only after readyForInput has vouched for it.
    if (!readyForInput() || cameraPresenter_->currentCaptureMode()->isCapturing())
        return;
    showSettingsMenu();
}

// Closes whatever lies over the camera. The pages are found among the screen's direct children by
// object name, so those names must stay in step with the places that set them. Invoking by name
// with a direct connection finishes the gallery's dismissal before the next step.
void CameraViewController::dismissPresentedScreens()
{
    // The gallery is the program's; it answers "dismiss" by name.
    if (auto *gallery = findChild<QWidget *>("GalleryViewController", Qt::FindDirectChildrenOnly))
        QMetaObject::invokeMethod(gallery, "dismiss", Qt::DirectConnection);
    // The cast is unchecked, so the name "mediaLocationScreen" must be given to a
    // CustomStorageSelectionView and to no other widget among the children.
    if (auto *page = static_cast<CustomStorageSelectionView *>(
            findChild<QWidget *>("mediaLocationScreen", Qt::FindDirectChildrenOnly)))
        page->dismiss();
    if (caseRoles_)
        caseRoles_->dismissPages();
    closeSettingsMenu();
}

void CameraViewController::ejectCustomDirectory()
{
    if (cameraPresenter_)
        cameraPresenter_->ejectCustomDirectory();
}

namespace {

// The presenter as the presets list's delegate, while it exists.
class PresenterPresetDelegate final : public PresetViewDelegate {
public:
    // Held weakly, so an open presets list does not keep the presenter alive.
    explicit PresenterPresetDelegate(std::weak_ptr<CameraPresenter> presenter) : presenter_(std::move(presenter)) {}
    void applyPreset(const Preset &preset) override
    {
        if (auto p = presenter_.lock())
            p->applyPreset(preset, {});
    }
    Preset makePresetFromCurrentSettings() override
    {
        auto p = presenter_.lock();
        // With the presenter gone the list still gets a usable value, a draft preset, since the
        // method has to return one.
        return p ? p->makePresetFromCurrentSettings() : Preset::draft();
    }

private:
    std::weak_ptr<CameraPresenter> presenter_;
};

}  // namespace

void CameraViewController::presetButtonTapped() { showPresets(); }

void CameraViewController::showPresets()
{
    // The object name doubles as the mark that the list is open; a second tap finds it and does
    // nothing.
    if (findChild<QWidget *>("presetsScreen"))
        return;
    std::shared_ptr<PresetModel> store = cameraPresenter_ ? cameraPresenter_->presetModel() : nullptr;
    std::shared_ptr<PresetViewDelegate> delegate;
    if (store)
        delegate = std::make_shared<PresenterPresetDelegate>(cameraPresenter_);
    else
        store = std::make_shared<PresetModel>();
    // The list takes the delegate as a plain pointer, null when there is no presenter, in which
    // case it works on an empty model made above. The holder below keeps the delegate alive for as
    // long as the list.
    auto screen = PresetsViewController::create(store, delegate.get(), this);
    auto *view = screen.get();
    view->setObjectName("presetsScreen");
    view->setGeometry(rect());
    // The screen owns itself while shown: the store and the delegate live as long.
    auto holder = std::make_shared<std::pair<std::shared_ptr<PresetsViewController>, std::shared_ptr<PresetViewDelegate>>>(
        screen, delegate);
    // The connection owns the holder and the holder owns the list, a deliberate cycle that keeps
    // the list alive while it shows. Clearing the holder's first member breaks it. That waits for
    // the next turn of the event loop, because the list is still sending its closed signal here.
    // The name is cleared at once, so a new list can open in the meantime.
    connect(view, &PresetsViewController::closed, this, [view, holder]() mutable {
        view->setObjectName(QString());
        QTimer::singleShot(0, [holder] { holder->first.reset(); });
    });
    view->show();
    view->raise();
}

void CameraViewController::showLensBrowser()
{
    if (findChild<QWidget *>("lensBrowser"))
        return;
    // The sheet is built on a reference to the model, so the model has to live as long. The commit
    // callback stored in the sheet holds the shared pointer for that purpose, even though its body
    // does not use it.
    auto vm = std::make_shared<LensBrowserViewModel>();
    const auto lens = settingsProvider_->shared().vantorLens();
    vm->setCurrentLens(lens);
    vm->setCurrentLensSeries(lens ? lens->series : VantorLensSeries::ySeries);
    vm->setRecentlyUsedLenses(settingsProvider_->shared().recentVantorLenses());
    auto *sheet = new LensBrowserView(*vm, this);
    sheet->setObjectName("lensBrowser");
    // Covers the lower two thirds of the window: at a height of 900 it starts at 300 and is 600
    // high.
    sheet->setGeometry(rect().adjusted(0, rect().height() / 3, 0, 0));
    QPointer<LensBrowserView> guard(sheet);
    std::weak_ptr<CameraPresenter> weak = cameraPresenter_;
    // A chosen lens closes the sheet 300 ms later, while choosing none removes the lens and leaves
    // the sheet open. The guard covers a sheet that is destroyed within that time, and the weak
    // pointer a presenter that has gone.
    sheet->onCommitLens = [guard, weak, vm](std::optional<VantorLensSpecification> chosen) {
        if (auto presenter = weak.lock())
            presenter->setVantorLens(chosen);
        if (chosen)
            QTimer::singleShot(300, [guard] {
                if (guard) {
                    // Cleared before the delayed deletion, so that showLensBrowser does not take
                    // the dying sheet for an open one.
                    guard->setObjectName(QString());
                    guard->hide();
                    guard->deleteLater();
                }
            });
    };
    sheet->show();
    sheet->raise();
}

void CameraViewController::showHideToolbarButtonTapped()
{
    if (!readyForInput())
        return;
    // The parameter means hidden, so passing the present showing state flips it: a toolbar that
    // shows (true) is hidden, and a hidden one comes back.
    setBottomToolbarHidden(bottomToolbarShowing_);
}

// Answers whether a mode change was started. No option, a screen that is not ready and the mode
// already running all give false. True does not mean the change succeeded; that comes later
// through captureModeChanged or captureModeChangeFailed.
bool CameraViewController::captureModeSelected(std::optional<SelectorOption> option)
{
    if (!option || !readyForInput())
        return false;
    if (cameraPresenter_->currentCaptureMode()->captureModeType() == *option)
        return false;
    // The open menu belongs to the old mode's toolbar, whose buttons are about to be replaced, so
    // it closes first.
    cameraPresenter_->closeTopToolbarMenu();
    hideTopToolbarMenu();
    // Noted before the controller is asked, so the handler finds the choice even if the change is
    // reported before the call returns.
    modeChosen_ = static_cast<CaptureModeType>(*option);
    controller_->selectCaptureMode(static_cast<int>(*option));
    return true;
}

// True means that the carousel is open and the controls are off, the reverse of what the method's
// name suggests. The toolbar's buttons and the viewfinder's gestures are disabled for that time
// and enabled again by the call with false.
void CameraViewController::setCaptureUIEnabled(bool expanded)
{
    // The open carousel has the bottom of the screen: the controls under it go.
    bottomCaptureBar_->setCarouselOpen(expanded);
    topToolbar_->setButtonsEnabled(!expanded);
    viewfinderView_->setEnabled(!expanded);
    // Stored before the two calls below, because syncVideoToolsWithModeSelector reads the member.
    carouselOpen_ = expanded;
    updateHardwareControlsAside(false);
    syncVideoToolsWithModeSelector();
    // The open carousel hides the manual dial's panel; the dial stays open (the
    // presenter's and the screen's state are left alone) until its next show or hide.
    if (expanded && adjustmentControlsShowing_) {
        // Lets the next setAdjustmentControlsShowing act even when the state it asks for equals
        // the stored one.
        adjustmentHiddenByCarousel_ = true;
        app::setVisible(captureAdjContainer_, false, true);
    }
}

void CameraViewController::syncVideoToolsWithModeSelector()
{
    // The video mode's tools make way for the open carousel and come back with it
    // closed; in the other modes they stay hidden.
    const bool video = captureMode_ && captureMode_->captureModeType() == CaptureModeType::video;
    // In video the tools show with the carousel closed and hide with it open. In another mode an
    // open carousel hides them, and a closed one leaves them untouched, so closing it never makes
    // them appear there.
    if (video || carouselOpen_)
        app::setVisible(videoToolsView_, video && !carouselOpen_, true);
}

// Every gesture on the viewfinder also closes the second case's drawer when it is open.
void CameraViewController::closeZentrixDrawerAfterViewfinderGesture()
{
    if (caseRoles_ && caseRoles_->zentrixDrawer())
        caseRoles_->closeZentrixDrawer();
}

void CameraViewController::viewfinderTapped(QPointF location)
{
    if (!readyForInput())
        return;
    // The location is in the viewfinder view's own points, which match the size told to the
    // controller by setViewfinderSize.
    cameraPresenter_->handleViewfinderTap({location.x(), location.y()});
    closeZentrixDrawerAfterViewfinderGesture();
}

void CameraViewController::viewfinderDoubleTapped(QPointF location)
{
    if (!readyForInput())
        return;
    cameraPresenter_->handleViewfinderDoubleTap({location.x(), location.y()});
    closeZentrixDrawerAfterViewfinderGesture();
}

void CameraViewController::viewfinderTwoFingerTapped(QPointF first, QPointF second)
{
    if (!readyForInput())
        return;
    cameraPresenter_->handleViewfinderTwoFingerTap({first.x(), first.y()}, {second.x(), second.y()});
    closeZentrixDrawerAfterViewfinderGesture();
}

CrosshairsView *CameraViewController::crosshairView(CrosshairType type) const
{
    // Combined leaves the switch and takes the final return, so a view is answered for every
    // value. setCrosshair of the roles relies on that and uses the result without a check.
    switch (type) {
    case CrosshairType::focus: return focusCrosshair_;
    case CrosshairType::exposure: return exposureCrosshair_;
    case CrosshairType::combined: break;
    }
    return combinedCrosshair_;
}

void CameraViewController::viewfinderPinched(int state, double scale)
{
    if (!readyForInput())
        return;
    cameraPresenter_->handlePinchZoom(state, scale);
    closeZentrixDrawerAfterViewfinderGesture();
}

void CameraViewController::flipCamera()
{
    if (!readyForInput())
        return;
    shutter_->flipCamera();
}

namespace {
// Keys typed into a text field are its own.
bool takesText(const QWidget *widget) { return widget && widget->testAttribute(Qt::WA_InputMethodEnabled); }
}  // namespace

void CameraViewController::shutterKeyPressed()
{
    if (takesText(QApplication::focusWidget()))
        return;
    // The settings screen covers the camera: its keys are its own (Space on a focused
    // switch flips the switch only).
    if (settingsMenu_)
        return;
    // The open carousel has the screen (a press on the shutter cannot reach it either).
    if (bottomCaptureBar_->captureModeSelector()->isExpanded())
        return;
    // Takes the same path as a tap on the button, including the message that explains a refused
    // press.
    captureButtonTapped();
}

void CameraViewController::escapeKeyPressed()
{
    // One press closes both the carousel and an open toolbar menu. The menu's view is hidden even
    // when there is no presenter to tell.
    bottomCaptureBar_->captureModeSelector()->dismiss();
    if (cameraPresenter_)
        cameraPresenter_->closeTopToolbarMenu();
    hideTopToolbarMenu();
}

void CameraViewController::keyPressEvent(QKeyEvent *event)
{
    // Keys sent to the screen itself (no shortcut took them): the same as the shortcuts.
    if (!event->isAutoRepeat()) {
        switch (event->key()) {
        case Qt::Key_Space:
        case Qt::Key_Return:
        case Qt::Key_Enter:
            shutterKeyPressed();
            event->accept();
            return;
        case Qt::Key_Escape:
            escapeKeyPressed();
            event->accept();
            return;
        default: break;
        }
    }
    // Repeats of a held key and all other keys go to the base class, which by default ignores the
    // event and so lets it travel on to the parent widget.
    QWidget::keyPressEvent(event);
}

// The meter's frame: its place in the layout, one page high or two with the gain
// panel open. It hangs 16 below the top toolbar's menu container, so an open menu
// pushes it (and the LUT button under it) down by the menu's rows.
void CameraViewController::placeAudioMeter()
{
    QRect frame = layout_.audioMeter.toAlignedRect();
    QRectF lut = layout_.lutButton;
    // During a recording the top toolbar is hidden and the meter takes its place.
    if (isRecording_)
        frame.translate(0, -int(layout_.topToolbar.height()));
    if (topToolbarMenu_) {
        // QRect's bottom is the last row inside the rectangle, so 1 is added to get the real edge,
        // and 16 for the gap. A menu at 88 that is 100 high has a bottom of 187, which gives 204;
        // a meter laid out at 152 moves down by 52.
        const double below = topToolbarMenu_->geometry().bottom() + 1 + 16;
        // Never negative: a menu that ends well above the meter does not pull it up.
        const double shift = std::max(0.0, below - layout_.audioMeter.top());
        frame.translate(0, int(shift));
        lut.translate(0, shift);
    }
    // The open gain panel pushes the LUT button down by its page, keeping the gap
    // between them: the button never covers the panel's slider.
    const double grown = audioMeterView_->wantedHeight() - frame.height();
    if (audioMeterView_->isVisibleTo(this) && grown > 0)
        lut.translate(0, grown);
    frame.setHeight(audioMeterView_->wantedHeight());
    audioMeterView_->setGeometry(frame);
    if (lutButton_)
        lutButton_->setGeometry(lut.toAlignedRect());
}

void CameraViewController::setAudioMetersVisible(bool visible)
{
    // The wish is stored before it is narrowed by the system controls, so the meter can be
    // restored from it once they close.
    audioMetersVisible_ = visible;
    // The system's capture controls keep the meter away until they close.
    visible = visible && !systemControlsActive_;
    audioMeterView_->setVisible(visible);
    setViewOpacity(audioMeterView_, visible ? 1 : 0);
    if (visible) {
        audioMeterView_->raise();
        // Over the viewfinder's controls, under what is presented over them (the
        // release-notes card, a page).
        for (QWidget *over : {static_cast<QWidget *>(whatsNewCard_.data()), presented_.data()})
            if (over && over->parentWidget() == audioMeterView_->parentWidget())
                over->raise();
    }
    // Comes after the visibility has changed, because the placement asks whether the meter is
    // visible to decide where the LUT button goes.
    placeAudioMeter();
}

// The slider is never seen; it serves as the link between a requested volume and the machine. Its
// range is in thousandths, so a value of 500 sets the volume to 0.5. A volume that cannot be set
// is logged and nothing more.
void CameraViewController::installHiddenVolumeSlider()
{
    hiddenSystemVolumeSlider_ = new QSlider(Qt::Horizontal, nonRotatingView_);
    hiddenSystemVolumeSlider_->setObjectName("hiddenSystemVolumeSlider");
    hiddenSystemVolumeSlider_->setRange(0, 1000);
    hiddenSystemVolumeSlider_->setFocusPolicy(Qt::NoFocus);
    hiddenSystemVolumeSlider_->setGeometry(0, 0, 0, 0);
    hiddenSystemVolumeSlider_->hide();
    connect(hiddenSystemVolumeSlider_, &QSlider::valueChanged, this, [](int value) {
        if (auto set = platform::audio::AudioSession::sharedInstance().setOutputVolume(float(value) / 1000.0f); !set)
            OSLogging::audio().notice("The output volume cannot be set: {}", platform::audio::text(set.error()));
    });
}

void CameraViewController::setHiddenSystemVolume(float volume)
{
    // Clamping does not remove a value that is not a number, and rounding one to an integer gives
    // no defined result, so it is rejected first.
    if (!std::isfinite(volume))
        return;
    // In step with the machine's volume first, as the system's own volume slider is:
    // a move back to where the slider last stood still sets the volume.
    if (const auto current = platform::audio::AudioSession::sharedInstance().outputVolume()) {
        // The signal is blocked for this block only, so syncing does not write the volume back.
        // The slider reports changes only: if it last stood at 500 and the machine has since gone
        // to 0.2, asking for 0.5 would change nothing and stay silent. Moved to 200 first, it
        // reports the step to 500. If the volume cannot be read, the sync is skipped.
        const QSignalBlocker quiet(hiddenSystemVolumeSlider_);
        hiddenSystemVolumeSlider_->setValue(int(std::lround(std::clamp(*current, 0.0f, 1.0f) * 1000)));
    }
    hiddenSystemVolumeSlider_->setValue(int(std::lround(std::clamp(volume, 0.0f, 1.0f) * 1000)));
}

void CameraViewController::updateAudioGainReadout(bool isMix, float value)
{
    if (!cameraPresenter_)
        return;
    // The presenter may answer no text, in which case the readout keeps what it shows.
    if (const auto text = cameraPresenter_->updateAudioGainReadout(isMix, value))
        audioMeterView_->setGainReadout(*text);
}

}  // namespace app
