// The settings screen over the camera screen: made by the settings button, the
// camera screen its delegate, the media-location page and the case pages under it.
#include <App/CameraScreen/CameraViewController.h>

#include "AnnouncementCard.h"

#include <App/Announcements/AnnouncementHandler.h>
#include <App/Announcements/AnnouncementViews.h>

#include <App/CameraModel/CameraModel.h>
#include <App/CaptureBar/BottomCaptureBarView.h>
#include <App/CameraScreen/CaseRoles.h>
#include <App/CaptureModes/CaptureMode.h>
#include <App/CustomStorage/CustomStorageManager.h>
#include <App/Device/UIDevice.h>
#include <App/Logging/OSLogging.h>
#include <App/LutModel/LUTModel.h>
#include <App/LutModel/LUTPreview.h>
#include <App/MediaStorage/FileStorage.h>
#include <App/Newsletter/PopUpNewsletterViewController.h>
#include <App/OnboardingContent/ReleaseNotes.h>
#include <App/OsmoDevices/OsmoDevicesViewController.h>
#include <App/Presenter/CameraPresenter.h>
#include <App/PresetScreens/AddToSiri.h>
#include <App/PresetScreens/PresetScreens.h>
#include <App/PresenterModels/VideoEventLog.h>
#include <App/ReleaseNotes/WhatsNewView.h>
#include <App/Services/OutsideServices.h>
#include <App/PresetStore/PresetModel.h>
#include <App/SettingsScreen/SettingsViewController.h>
#include <App/Theme/ParentSize.h>
#include <App/StorageScreen/StorageScreen.h>
#include <App/Support/AppSupportCenterView.h>
#include <App/ViewfinderAids/GuidesView.h>
#include <App/WebLinks/LaunchWebLink.h>

#include <Platform/UI/Animation.h>

#include <QApplication>
#include <QInputDevice>
#include <QTimer>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace app {

namespace {

// The camera screen as the settings screen's delegate.
class CameraScreenSettingsRoles final : public SettingsViewDelegate {
public:
    explicit CameraScreenSettingsRoles(CameraViewController *screen) : screen_(screen) {}
    std::shared_ptr<CameraPresenter> cameraPresenter() const override
    {
        return screen_ ? screen_->cameraPresenter() : nullptr;
    }
    void showZentrixSettingsIfConnected() override
    {
        auto p = cameraPresenter();
        if (screen_ && p && p->zentrixModel() &&
            p->zentrixModel()->connectionState() != zentrix::ConnectionState::Disconnected)
            if (auto *roles = screen_->caseRoles())
                roles->showZentrixSettings();
    }
    void setForceTouchShutter(bool on) override
    {
        if (screen_)
            screen_->setForceTouchShutter(on);
    }

private:
    QPointer<CameraViewController> screen_;
};

// The settings' "What's New": the notes of the running version over the whole settings
// screen, opaque, with the link to the full update history and no newsletter box,
// sliding up from the bottom; the close button slides it down again.
void presentWhatsNewOverSettings(QWidget &settingsScreen, AppReleaseInfo info)
{
    WhatsNewView::Options options;
    options.showNewsletter = false;
    options.translucentBackground = false;
    options.showUpdateHistory = true;
    options.marginSize = 60;
    auto *view = new WhatsNewView(std::move(info), options, &settingsScreen);
    view->setObjectName(QStringLiteral("SettingsWhatsNewView"));
    const QRect place = settingsScreen.rect();
    view->setGeometry(place.translated(0, place.height()));
    followParentSize(view);
    view->raise();
    view->show();
    QPointer<WhatsNewView> v = view;
    const auto slide = [v, place](double from, double to, platform::ui::AnimationRunner::Completion done) {
        platform::ui::AnimationOptions animation;
        animation.duration = 0.3;
        animation.easing = platform::ui::Curve::easeOut;
        platform::ui::AnimationRunner::shared().start(
            animation,
            [v, place, from, to](double t) {
                if (v)
                    v->move(0, int(std::lround(place.height() * (from + (to - from) * t))));
            },
            std::move(done));
    };
    slide(1, 0, [v, place](platform::ui::AnimationEnd) {
        if (v)
            v->move(place.topLeft());
    });
    view->onSignUpTap = [] {};
    view->onExitTap = [v, slide] {
        if (!v || v->property("closing").toBool())
            return;
        v->setProperty("closing", true);
        slide(0, 1, [v](platform::ui::AnimationEnd) {
            if (v) {
                v->hide();
                v->deleteLater();
            }
        });
    };
}

bool pressureInput()
{
    const auto devices = QInputDevice::devices();
    return std::ranges::any_of(devices, [](const QInputDevice *d) {
        return d->type() == QInputDevice::DeviceType::TouchScreen &&
               d->capabilities().testFlag(QInputDevice::Capability::Pressure);
    });
}

}  // namespace

namespace {

// The presenter's video event log as the diagnostics archive reads it: a copy taken
// when the archive is made, nothing once the presenter is gone.
DiagnosticsEventSource videoEventSource(const std::shared_ptr<CameraPresenter> &presenter)
{
    std::weak_ptr<VideoEventLog> log = presenter ? presenter->eventLog() : nullptr;
    return [log] {
        std::vector<DiagnosticsEvent> copied;
        if (auto l = log.lock())
            for (const auto &e : l->events())
                copied.push_back({e.timestamp, e.event.description()});
        return copied;
    };
}

// The diagnostics report reads the storage preferences as the capture path does:
// through the presenter's custom-storage manager, which stores a renewed folder
// bookmark back into the setting.
DiagnosticsSources diagnosticsSources(const std::shared_ptr<CameraPresenter> &presenter)
{
    DiagnosticsSources sources;
    if (auto manager = presenter ? presenter->customStorageManager() : nullptr)
        sources.storagePreference = [manager](std::optional<CaptureModeType> mode) {
            return manager->preference(mode.value_or(CaptureModeType::photo));
        };
    return sources;
}

QString qText(const std::string &text) { return QString::fromStdString(text); }

// The settings screen's banner rows: the stored announcements that may show now,
// drawn by the announcements' own banner view. A row shown marks its announcement
// seen (the settings button's dot goes, the card is not offered at launch again).
std::vector<SettingsAnnouncement> settingsAnnouncements()
{
    std::vector<SettingsAnnouncement> out;
    for (const auto &a : AnnouncementHandler::availableAnnouncements()) {
        AnnouncementHandler::dismiss(a);
        const auto b = bannerContents(a);
        SettingsBannerContents banner{qText(b.imagePath.value_or(std::string())), qText(b.headlineText), qText(b.title),
                                      qText(b.subtitle),
                                      b.description ? std::optional(qText(*b.description)) : std::nullopt};
        out.push_back({qText(a.contents.id), qText(a.contents.campaignName), std::move(banner)});
    }
    return out;
}

QWidget *announcementBannerView(const SettingsBannerContents &c, QWidget *parent)
{
    AnnouncementBannerContents contents;
    if (!c.imagePath.isEmpty())
        contents.imagePath = c.imagePath.toStdString();
    contents.headlineText = c.headline.toStdString();
    contents.title = c.title.toStdString();
    contents.subtitle = c.subtitle.toStdString();
    if (c.description)
        contents.description = c.description->toStdString();
    return new AnnouncementBannerView(std::move(contents), parent);
}

}  // namespace

void CameraViewController::contactSupport()
{
    // The settings screen with the support centre pushed on it; nothing while a
    // settings screen is open already (the user is on the way there).
    if (settingsMenu_)
        return;
    showSettingsMenu();
    if (settingsMenu_) {
        settingsMenu_->showAppSupport();
        return;
    }
    // Without a presenter there is no settings screen: the centre over the camera screen.
    if (!findChild<AppSupportCenterView *>())
        presentSupportCenter(this, settingsProvider_, videoEventSource(cameraPresenter_),
                             supportMailHandler(settingsProvider_));
}

void CameraViewController::showSettingsMenu()
{
    if (lockedCapture) {
        OSLogging::ui().info("The settings do not open in a locked capture");
        return;
    }
    if (settingsMenu_ || !cameraPresenter_)
        return;
    auto presenter = cameraPresenter_;
    // The shutter keys take no shot while the settings cover the camera.
    presenter->setVolumeHandlerEnabled(false);
    auto capabilities = SettingsCapabilities::read(*presenter->cameraModel(), pressureInput());
    capabilities.tallScreen = UIDevice::hasTallScreen();
    const auto voltshell = presenter->voltshellModel() &&
                                   presenter->voltshellModel()->connectionState() != voltshell::ConnectionState::Disconnected
                               ? VoltshellConnectionSettingsState::connected
                               : VoltshellConnectionSettingsState::disconnected;
    const bool zentrix = presenter->zentrixModel() &&
                         presenter->zentrixModel()->connectionState() != zentrix::ConnectionState::Disconnected;

    QPointer<CameraViewController> self(this);
    SettingsScreenHooks hooks = settingsHooks;
    if (!hooks.openURL)
        hooks.openURL = [](const std::string &url) { UrlOpener::shared()->open(url); };
    if (!hooks.cachesDirectory)
        hooks.cachesDirectory = [] { return FileStorage::shared().folders().caches.value_or(std::filesystem::path()); };
    if (!hooks.availableCapacity)
        hooks.availableCapacity = [] {
            return std::uintmax_t(std::max<std::int64_t>(0, FileStorage::shared().availableCapacityForImportantUsage().value_or(0)));
        };
    hooks.makeMediaLocationPage = [self](QWidget *parent, std::function<void()> closed) -> QWidget * {
        if (!self || !self->cameraPresenter_)
            return nullptr;
        auto model = self->cameraPresenter_->customStorageManager()->viewModel();
        // The mode the screen edits: the current one, photo before there is one.
        const auto mode = self->cameraPresenter_->currentCaptureMode();
        model->setEditedCaptureMode(mode ? mode->captureModeType() : CaptureModeType::photo);
        // A new choice takes effect at once: the current mode installs its provider again.
        auto onChange = [self] {
            if (!self || !self->cameraPresenter_)
                return;
            if (auto *storable = dynamic_cast<CustomDirectoryStorable *>(self->cameraPresenter_->currentCaptureMode().get()))
                storable->updateStorageProvider(false);
        };
        auto *page = new CustomStorageSelectionView(model, std::move(onChange), parent);
        page->setOnClose([page, closed = std::move(closed)] {
            page->setObjectName(QString());  // gone for the screen's lookups at once
            closed();
        });
        return page;
    };
    if (!hooks.clearLutPreviewCaches)
        hooks.clearLutPreviewCaches = [self] {
            if (!self || !self->cameraPresenter_)
                return;
            const auto &lut = self->cameraPresenter_->imageProcessingModel()->lutModel();
            if (lut && lut->fileManager())
                clearPreviewCaches(*lut->fileManager());
        };
    if (!hooks.makeAddToSiriPage)
        hooks.makeAddToSiriPage = [self](QWidget *parent) -> QWidget * {
            if (!self || !self->cameraPresenter_)
                return nullptr;
            const auto &presenter = self->cameraPresenter_;
            return new AddToSiriTableViewController(presenter->makePresetFromCurrentSettings(),
                                                    presenter->presetModel() ? presenter->presetModel()->folder()
                                                                             : std::filesystem::path(),
                                                    parent);
        };
    // The widgets draw in the app's theme: a theme change tells their host to draw again.
    if (!hooks.reloadWidgetTimelines)
        hooks.reloadWidgetTimelines = [self] {
            if (self && self->cameraPresenter_ && self->cameraPresenter_->presetModel())
                reloadAllWidgetTimelines(self->cameraPresenter_->presetModel()->folder().parent_path());
        };
    if (!hooks.makeOsmoDevicesPage)
        hooks.makeOsmoDevicesPage = [self](QWidget *parent) -> QWidget * {
            if (!self || !self->cameraPresenter_ || !self->settingsProvider_)
                return nullptr;
            OsmoDevicesViewController::Hooks osmo;
            osmo.showHowToUse = [self] {
                if (self)
                    self->presentNewFeatureOnboarding();
            };
            osmo.showTroubleshooting = [self] { return self && self->presentOsmoTroubleshooting(); };
            osmo.pushPage = [self](QWidget *list, const QString &title) {
                if (self && self->settingsMenu_)
                    self->settingsMenu_->push(list, title);
                else
                    delete list;
            };
            auto *page = new OsmoDevicesViewController(self->settingsProvider_->hardware(),
                                                       self->cameraPresenter_->bluetoothDevices(), std::move(osmo), parent);
            page->setNavigationBarHidden(true);
            return page;
        };
    if (!hooks.availableAnnouncements) {
        static const bool bannersDrawn = (setBannerViewFactory(announcementBannerView), true);
        (void)bannersDrawn;
        hooks.availableAnnouncements = settingsAnnouncements;
    }
    if (!hooks.showAnnouncement)
        hooks.showAnnouncement = [](const QString &id, QWidget *settingsScreen) {
            if (settingsScreen &&
                !settingsScreen->findChild<QWidget *>(QStringLiteral("announcementCard"), Qt::FindDirectChildrenOnly))
                presentAnnouncementCard(id.toStdString(), *settingsScreen);
        };
    if (!hooks.makeSupportCentre)
        hooks.makeSupportCentre = [self](QWidget *parent, SettingsScreenHooks::SendFeedback send) -> QWidget * {
            const auto presenter = self ? self->cameraPresenter_ : nullptr;
            auto *view = new AppSupportCenterView(self ? self->settingsProvider_ : nullptr, videoEventSource(presenter),
                                                  std::move(send), parent);
            view->setDiagnosticsSources(diagnosticsSources(presenter));
            return view;
        };
    if (!hooks.showNewsletter)
        hooks.showNewsletter = [self](QWidget *settingsScreen) {
            if (self && self->settingsProvider_ && settingsScreen)
                presentNewsletterPopUp(settingsScreen, self->settingsProvider_->general());
        };
    // The notes of the running version, or the public changelog page when it has none.
    if (!hooks.showWhatsNew)
        hooks.showWhatsNew = [self, openURL = hooks.openURL](QWidget *settingsScreen) {
            if (!self || !settingsScreen)
                return;
            if (auto info = loadReleaseInfo(releaseNotesName(self->runningVersion())))
                presentWhatsNewOverSettings(*settingsScreen, std::move(*info));
            else if (openURL)
                openURL(std::string(web_links::changelog));
        };
    hooks.showVoltshellSettings = [self] {
        if (self && self->caseRoles_)
            self->caseRoles_->showVoltshellSettings();
    };
    hooks.showZentrixSettings = [self] {
        if (self && self->caseRoles_)
            self->caseRoles_->showZentrixSettings();
    };
    hooks.showVantorCaseSettings = [self] {
        if (self && self->caseRoles_)
            self->caseRoles_->showVantorCaseSettings();
    };

    settingsMenu_ = SettingsViewController::make(settingsProvider_, std::move(capabilities),
                                                 presenter->customStorageManager(), voltshell, zentrix, std::move(hooks));
    settingsRoles_ = std::make_shared<CameraScreenSettingsRoles>(this);
    settingsMenu_->delegate = settingsRoles_;
    settingsMenu_->currentCaptureModeType = presenter->currentCaptureMode()->captureModeType();
    settingsMenu_->setParent(this);
    settingsMenu_->setGeometry(rect());
    settingsMenu_->show();
    settingsMenu_->raise();
    settingsMenu_->viewDidLoad();
    guidesView_->update();
    if (auto reporter = OutsideServices::crashReporter())
        reporter->log("Settings menu opened");
}

void CameraViewController::setForceTouchShutter(bool on)
{
    bottomCaptureBar_->captureButton()->setForceTouchEnabled(pressureInput() && on);
}

void CameraViewController::closeSettingsMenu()
{
    if (!settingsMenu_)
        return;
    // The close may come from the screen's own button: it goes on the next pass.
    // Out of the camera screen's children first, so that nothing else deletes it.
    closingMenu_ = std::move(settingsMenu_);
    closingMenu_->hide();
    closingMenu_->setParent(nullptr);
    QTimer::singleShot(0, this, [this] { closingMenu_.reset(); });
    guidesView_->update();
    if (cameraPresenter_)
        cameraPresenter_->setVolumeHandlerEnabled(isVisible());
    if (auto reporter = OutsideServices::crashReporter())
        reporter->log("Settings menu closed");
}

void CameraViewController::showMediaLocationSettings()
{
    if (!cameraPresenter_)
        return;
    showSettingsMenu();
    if (settingsMenu_ && !settingsMenu_->findChild<QWidget *>("mediaLocationScreen"))
        settingsMenu_->showMediaLocation();
}

}  // namespace app
