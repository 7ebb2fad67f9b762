#pragma once
// The gimbal's settings page, "Osmo Mobile": the search row, the paired and available
// gimbals of both links (connect, disconnect through a confirmation), the choice of
// the control the zoom rocker adjusts, the help and shop rows. It observes the device
// manager while it shows and logs the user's actions.
//
// Threads: the main thread.

#include <App/SettingsKit/SettingsKit.h>
#include <App/SettingsKit/SettingsOptions.h>

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QLabel;
class QPushButton;

namespace app {

class BluetoothDeviceManager;
class KeyValueHardwareConnectionSettingsProvider;

class OsmoDevicesViewController final : public QWidget, private SettingsTableDataSource {
    Q_OBJECT
public:
    // What the page opens elsewhere (empty: nothing, only the log).
    struct Hooks {
        std::function<void()> showHowToUse;            // the "NewFeature_Osmo" pages
        // The troubleshooting page, "Okay"; whether it showed (it is held back while
        // other pages are up). Logged only when it showed; empty: nothing, no log.
        std::function<bool()> showTroubleshooting;
        // Asks before a disconnect; calls `confirmed` on "Disconnect" (empty: a dialog).
        std::function<void(const QString &message, std::function<void()> confirmed)> confirmDisconnect;
        // Pushes a page one level deeper in the navigation the page is inside (the
        // settings screen's, whose back button then comes back to this page); empty:
        // the page shows its lists under its own bar.
        std::function<void(QWidget *page, const QString &title)> pushPage;
    };
    OsmoDevicesViewController(KeyValueHardwareConnectionSettingsProvider &settings,
                              std::shared_ptr<BluetoothDeviceManager> manager, Hooks hooks, QWidget *parent = nullptr);
    ~OsmoDevicesViewController() override;

    SettingsTableView *tableView() const { return table_; }
    QPushButton *backButton() const { return back_; }
    QString title() const;
    // The rows' titles of a section, as shown.
    std::vector<QString> rowTitles(int section) const;
    // The zoom rocker's option list while it shows: under the page's own bar, which then
    // carries its title and whose back button closes it first.
    SettingsOptionsController *zoomOptions() const { return zoomOptions_; }

    void makeSections();
    void searchTapped();
    Q_INVOKABLE void showZoomButtonSettings();
    // The option list's choice (its row index).
    void zoomOptionChosen(int index);
    // The option list goes and the page's title is its own again.
    void closeZoomOptions();
    // Leaves the manager's observers, hides and says so (closed).
    void dismiss();
    // Pushed inside another screen's navigation (the settings screen's), whose bar
    // carries the title and the way back: the page's own bar goes.
    void setNavigationBarHidden(bool hidden);

Q_SIGNALS:
    void closed();

protected:
    // The page observes the manager and keeps its search only while it shows: hidden
    // (left, covered by a page pushed over it, its screen closed) it leaves the
    // observers and ends the search it started; shown again it joins and searches anew.
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    class Observer;
    void leave();
    void startSearch();
    int numberOfSections() const override { return int(sections_.size()); }
    int numberOfRows(int section) const override;
    QWidget *cellForRow(SettingsTableView &table, IndexPath indexPath) override;
    std::optional<QString> titleForHeader(int section) const override;
    void didSelectRow(SettingsTableView &table, IndexPath indexPath) override;
    void updateSearchCell();
    void searchIfNothingConnected();
    void showTroubleshootingIfNeeded();
    bool shouldShowTroubleshooting() const;
    void deviceConnectionChanged(bool connected);
    void log(int event) const;

    KeyValueHardwareConnectionSettingsProvider &settings_;
    std::shared_ptr<BluetoothDeviceManager> manager_;
    Hooks hooks_;
    std::shared_ptr<Observer> observer_;
    bool observing_ = false;       // among the manager's observers
    bool searchStarted_ = false;   // the page started the search under way
    std::vector<SettingsSectionViewModel> sections_;
    std::shared_ptr<SettingsPlainCellModel> searchForDevicesCell_;
    QPointer<SettingsOptionsController> zoomOptions_;
    std::shared_ptr<SettingsOptionsDelegate> zoomOptionsDelegate_;
    QWidget *bar_;
    QLabel *title_;
    QPushButton *back_;
    SettingsTableView *table_;
};

}  // namespace app
