#pragma once
// The camera screen's side of the cases on the accessory port: the presenter's calls
// become the battery case's "CASE" button at the bottom toolbar's leading edge and its
// drawer, and the second case's bar with its button at the screen's top and the
// drawer below it; the user's actions in them go back to the presenter. Calls from
// the presenter that arrive off the main thread move to it; nothing happens once the
// screen is gone.
//
// Thread rules: the presenter's calls on any thread; the rest on the main thread.

#include <App/CameraScreen/CaseSoftwareUpdatePage.h>
#include <App/CameraScreen/CaseViews.h>
#include <App/Presenter/PresenterDelegates.h>

#include <QPointer>

namespace app {

class CameraViewController;

class CameraScreenCaseRoles final : public CameraPresenterBatteryCaseDelegate,
                                    public CameraPresenterVoltshellDelegate,
                                    public CameraPresenterZentrixDelegate {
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
    // Places the buttons and drawers after the screen's layout changed.
    void layOut();
    // Hides the update pages (the screen closes what it presents).
    void dismissPages();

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
    void showZentrixFirmwareStatus(bool available, const std::string &version, const std::string &message) override;
    void showZentrixSoftwareUpdate() override;
    void setZentrixUpdateState(CaseSoftwareUpdateState state) override;
    void setZentrixUpdateProgress(CaseSoftwareUpdateState phase, float value) override;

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
    // The second case's offered version and its message, for its update page.
    std::string zentrixOfferedVersion_, zentrixUpdateMessage_;
    std::unique_ptr<VoltshellActions> voltshellActions_;
    std::unique_ptr<ZentrixActions> zentrixActions_;
};

}  // namespace app
