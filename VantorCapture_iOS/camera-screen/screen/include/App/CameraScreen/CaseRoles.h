#pragma once
// The camera screen's side of the cases on the accessory port: the presenter's calls
// become the battery case's "CASE" button at the bottom toolbar's leading edge and its
// drawer, and the second case's bar with its button at the screen's top and the
// drawer below it; the user's actions in them go back to the presenter. Calls from
// the presenter that arrive off the main thread move to it; nothing happens once the
// screen is gone.
//
// Thread rules: the presenter's calls on any thread; the rest on the main thread.

#include <App/CameraScreen/CaseSettingsPage.h>
#include <App/CameraScreen/CaseSoftwareUpdatePage.h>
#include <App/CameraScreen/CaseViews.h>
#include <App/Presenter/PresenterDelegates.h>

#include <QPointer>

namespace app {

class CameraViewController;

class CameraScreenCaseRoles final : public CameraPresenterBatteryCaseDelegate,
                                    public CameraPresenterVoltshellDelegate,
                                    public CameraPresenterZentrixDelegate,
                                    public CameraPresenterVantorCaseDelegate {
public:
    explicit CameraScreenCaseRoles(CameraViewController *screen);
    ~CameraScreenCaseRoles() override;

    CaseToolbarButtonView *caseButton() const { return caseButton_; }
    // The open drawers (none while closed or closing).
    VoltshellDrawerView *voltshellDrawer() const;
    ZentrixDrawerView *zentrixDrawer() const;
    // The second case's bar (100 × 40 at the screen's top left) and its button.
    QWidget *zentrixBar() const { return zentrixBar_; }
    ZentrixButtonView *zentrixButton() const { return zentrixButton_; }
    // The cases' software-update pages (none until first shown; kept, hidden, between showings).
    CaseSoftwareUpdatePage *voltshellUpdatePage() const { return voltshellUpdatePage_; }
    CaseSoftwareUpdatePage *zentrixUpdatePage() const { return zentrixUpdatePage_; }
    // The cases' settings pages (none until first shown; kept, hidden, between showings).
    CaseSettingsPage *voltshellSettingsPage() const { return voltshellSettingsPage_; }
    CaseSettingsPage *zentrixSettingsPage() const { return zentrixSettingsPage_; }
    CaseSettingsPage *vantorCaseSettingsPage() const { return vantorCaseSettingsPage_; }
    // Places the buttons and drawers after the screen's layout changed.
    void layOut();
    // Hides the settings and update pages (the screen closes what it presents).
    void dismissPages();
    // Shows the battery case's and the Bluetooth photo case's settings pages.
    void showVoltshellSettings();
    void showVantorCaseSettings();

    // The presenter's battery-case calls.
    void updatePhoneBattery(float level) override;
    void openVoltshellDrawer(int state, const std::string &firmwareRevision) override;
    void handleVantorCaseEvent(voltshell::ConnectionState state, bool batteryLow, bool updateAvailable) override;
    void removeCaseButton() override;
    void closeVoltshellDrawer() override;
    void showVoltshellCharging(bool caseIsCharging, bool phoneIsCharging) override;
    void showVoltshellBatteries(float phoneLevel, voltshell::BatteryLevel level) override;
    void showVoltshellSoftwareUpdate() override;
    void setVoltshellUpdateState(CaseSoftwareUpdateState state) override;
    void setVoltshellUpdateProgress(CaseSoftwareUpdateState phase, float value) override;

    // The presenter's second-case calls.
    void handleZentrixEvent(zentrix::ConnectionState state, bool hasInitialUpdates, bool updateAvailable) override;
    void updateZentrixButton() override;
    void openZentrixDrawer(int notice, const std::string &version) override;
    void closeZentrixDrawer() override;
    void showZentrixBattery(float fraction) override;
    void showZentrixCharging(bool charging, bool phoneChargingEnabled) override;
    void showZentrixSoftwareVersion(const std::string &version) override;
    void showZentrixFirmwareStatus(bool available, const std::string &version, const std::string &message) override;
    void showZentrixSettings() override;
    void showZentrixSoftwareUpdate() override;
    void setZentrixUpdateState(CaseSoftwareUpdateState state) override;
    void setZentrixUpdateProgress(CaseSoftwareUpdateState phase, float value) override;

    // The presenter's calls for the Bluetooth photo case's settings page.
    void showVantorCaseBluetoothState(const std::string &text) override;
    void showVantorCaseConnectionState(const std::string &text) override;
    void showVantorCaseSoftwareVersion(const std::string &text) override;
    void showVantorCaseBatteryLevel(std::optional<int> percent) override;
    void updateVantorCaseConnectButton(VantorCaseConnectButtonState state) override;
    void showVantorCaseFirmwareUpdateAvailable(bool available) override;

private:
    class DrawerActions;
    class VoltshellActions;
    class ZentrixActions;

    void caseButtonTapped();
    void addZentrixBar();
    void zentrixDrawerDidClose();
    QRect voltshellDrawerFrame() const;
    QRect zentrixDrawerFrame() const;

    QPointer<CameraViewController> screen_;
    QPointer<CaseToolbarButtonView> caseButton_;
    QPointer<VoltshellDrawerView> voltshellDrawer_;
    QPointer<QWidget> zentrixBar_;
    QPointer<ZentrixButtonView> zentrixButton_;
    QPointer<ZentrixDrawerView> zentrixDrawer_;
    QPointer<CaseSoftwareUpdatePage> voltshellUpdatePage_, zentrixUpdatePage_;
    QPointer<CaseSettingsPage> voltshellSettingsPage_, zentrixSettingsPage_, vantorCaseSettingsPage_;
    // The second case's offered version and its message, for its update page.
    std::string zentrixOfferedVersion_, zentrixUpdateMessage_;
    // The photo case's page rows, kept for the page shown later.
    void fillVantorCaseRow(const QString &title, const QString &detail);
    std::unique_ptr<VoltshellActions> voltshellActions_;
    std::unique_ptr<ZentrixActions> zentrixActions_;
};

}  // namespace app
