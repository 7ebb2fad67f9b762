// The camera screen's gimbal pieces: the first pairing's sheet and the gimbal's
// settings page.

#include <App/CameraScreen/CameraViewController.h>

#include <App/OsmoDevices/OsmoDevicesViewController.h>
#include <App/OsmoDevices/OsmoPairSuccessView.h>
#include <App/Presenter/CameraPresenter.h>
#include <App/Settings/SettingsProviders.h>
#include <App/CameraScreen/CaseSettingsPage.h>

#include <QPushButton>

namespace app {

// The cast is unchecked and relies on presentOsmoPairSuccess storing nothing but this type.
// Without a sheet the result is null.
OsmoPairSuccessView *CameraViewController::osmoSuccessModal() const
{
    return static_cast<OsmoPairSuccessView *>(osmoSuccessModal_.data());
}

OsmoDevicesViewController *CameraViewController::gimbalSettingsPage() const
{
    return static_cast<OsmoDevicesViewController *>(gimbalSettings_.data());
}

void CameraViewController::presentOsmoPairSuccess(osmo::OsmoVersion version)
{
    // Only one sheet is up at a time; a second request leaves the first, with its version, in
    // place.
    if (osmoSuccessModal_)
        return;
    auto *sheet = new OsmoPairSuccessView(version, this);
    sheet->setGeometry(rect());
    const QPointer<CameraViewController> screen(this);
    sheet->dismissTapped = [screen] {
        if (screen)
            screen->dismissOsmoPairSuccess();
    };
    sheet->howToTapped = [screen] {
        if (!screen)
            return;
        // The sheet goes first, so the onboarding does not open beneath it.
        screen->dismissOsmoPairSuccess();
        screen->presentNewFeatureOnboarding();
    };
    sheet->disconnectTapped = [screen] {
        // The disconnection closes the sheet.
        if (screen && screen->cameraPresenter())
            screen->cameraPresenter()->disconnectGimbal();
    };
    sheet->show();
    sheet->raise();
    osmoSuccessModal_ = sheet;
}

void CameraViewController::dismissOsmoPairSuccess()
{
    if (!osmoSuccessModal_)
        return;
    osmoSuccessModal_->hide();
    // This is called from the sheet's own callbacks, so deleting it on the spot would destroy the
    // function being run. The pointer is cleared at once, which lets a new sheet be presented
    // before the old one is deleted.
    osmoSuccessModal_->deleteLater();
    osmoSuccessModal_.clear();
}

void CameraViewController::showGimbalSettings()
{
    if (!cameraPresenter_ || !settingsProvider_)
        return;
    // A page that still exists is presented again as it is; its hooks and data sources are set
    // only when it is created.
    if (!gimbalSettings_) {
        OsmoDevicesViewController::Hooks hooks;
        const QPointer<CameraViewController> screen(this);
        hooks.showHowToUse = [screen] {
            if (screen)
                screen->presentNewFeatureOnboarding();
        };
        // Answers false when the screen is gone.
        hooks.showTroubleshooting = [screen] { return screen && screen->presentOsmoTroubleshooting(); };
        auto *page = new OsmoDevicesViewController(settingsProvider_->hardware(), cameraPresenter_->bluetoothDevices(),
                                                   std::move(hooks), this);
        // Gone once closed: it joins the manager's observers again when opened next.
        connect(page, &OsmoDevicesViewController::closed, page, &QObject::deleteLater);
        gimbalSettings_ = page;
    }
    bool loaded = true;
    presentCasePage(*gimbalSettings_, loaded, nullptr);
}

}  // namespace app
