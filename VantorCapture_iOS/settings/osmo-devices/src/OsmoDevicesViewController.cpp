/*
 * Builds a table of section models from the Bluetooth manager's state and turns taps on its rows
 * into calls on the manager, the settings, the hooks and the log. Manager events come in through a
 * separate observer object: device and connection changes rebuild all sections, a scanning change
 * only updates the search row. Two flags record whether the page is observing and whether it
 * started a search, so leave() can run from hiding, dismissing and destruction and undo each once.
 * Row closures hold the page through a QPointer and check it before using it. Everything runs on
 * the main thread.
 */
#include <App/OsmoDevices/OsmoDevicesViewController.h>

#include <App/Analytics/Analytics.h>
#include <App/Gimbal/BluetoothDeviceManager.h>
#include <App/Gimbal/DJIOsmoModel.h>
#include <App/Settings/SettingsProviders.h>
#include <App/Settings/StandardDefaultsRecords.h>
#include <App/Theme/Fonts.h>
#include <App/Theme/Palette.h>
#include <App/Theme/ThemeManager.h>
#include <App/WebLinks/LaunchWebLink.h>

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace app {

namespace {
const QColor kWhite = Qt::white;
// White at 40 percent opacity, for text that states something instead of offering an action, such
// as "Connected" or "No devices found".
QColor dim()
{
    QColor c = Qt::white;
    c.setAlphaF(0.4);
    return c;
}

enum Section { searchSection, devicesSection, customizeSection, supportSection, hardwareSection };
}  // namespace

// The manager's observer in the page's place, while the page lives.
class OsmoDevicesViewController::Observer final : public BluetoothDeviceManagerDelegate {
public:
    // The pointer is not owning, and being a QPointer it turns null when the page is destroyed, so
    // an event that arrives later does nothing.
    explicit Observer(OsmoDevicesViewController *page) : page_(page) {}
    // Which device changed is not passed on, since the page rereads all devices from the manager
    // anyway.
    void deviceConnectionChanged(const BluetoothDevice &, bool connected) override
    {
        if (page_)
            page_->deviceConnectionChanged(connected);
    }
    void scanningStateChanged(bool) override
    {
        if (!page_)
            return;
        // The new state is not taken from the argument: both calls ask the manager. The row is
        // updated first, so it already tells that the search ended when the troubleshooting page
        // comes up.
        page_->updateSearchCell();
        page_->showTroubleshootingIfNeeded();
    }
    void devicesChanged(const std::vector<BluetoothDevice> &) override
    {
        if (page_)
            page_->makeSections();
    }

private:
    QPointer<OsmoDevicesViewController> page_;
};

namespace {
// Carries the option list's choice to the page. The list's type is ignored because this delegate
// serves a single list.
class ZoomOptionsDelegate final : public SettingsOptionsDelegate {
public:
    explicit ZoomOptionsDelegate(OsmoDevicesViewController *page) : page_(page) {}
    void didSelectOption(const SettingsOptionCellModel &, int index, SettingsOptionsType) override
    {
        if (page_)
            page_->zoomOptionChosen(index);
    }

private:
    QPointer<OsmoDevicesViewController> page_;
};
}  // namespace

// The work begins here and not at the first show: the page observes, searches and fills its table
// at once. The table has to exist before the observer is added, because an event that comes in
// during the search call updates the search row and reloads the table.
OsmoDevicesViewController::OsmoDevicesViewController(KeyValueHardwareConnectionSettingsProvider &settings,
                                                     std::shared_ptr<BluetoothDeviceManager> manager, Hooks hooks,
                                                     QWidget *parent)
    : QWidget(parent), settings_(settings), manager_(std::move(manager)), hooks_(std::move(hooks)),
      observer_(std::make_shared<Observer>(this))
{
    setObjectName("OsmoDevicesViewController");
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0x09, 0x09, 0x0B));
    setPalette(pal);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *bar = bar_ = new QWidget(this);
    bar->setFixedHeight(44);
    auto *barLayout = new QHBoxLayout(bar);
    back_ = new QPushButton(QStringLiteral("Back"), bar);
    back_->setFlat(true);
    back_->setStyleSheet("color: white;");
    // As wide as its word: the title between it and its mirror fits "Osmo Mobile Settings".
    back_->setFixedWidth(back_->fontMetrics().horizontalAdvance(back_->text()) + 24);
    title_ = new QLabel(QStringLiteral("Osmo Mobile"), bar);
    title_->setFont(appFont(16, FontWeight::medium));
    title_->setStyleSheet("color: white;");
    title_->setAlignment(Qt::AlignCenter);
    barLayout->addWidget(back_);
    barLayout->addWidget(title_, 1);
    // An empty space as wide as the back button balances it on the right, which keeps the title
    // centred on the page and not just in the remaining room.
    barLayout->addSpacing(back_->width());
    layout->addWidget(bar);
    table_ = new SettingsTableView(this);
    // The table may ask for rows from now on; sections_ is still empty, so it is told there are
    // none.
    table_->setDataSource(this);
    layout->addWidget(table_, 1);
    // One button for two levels: with the option list open over the page it closes that list,
    // otherwise it leaves the page.
    connect(back_, &QPushButton::clicked, this, [this] {
        if (zoomOptions_)
            closeZoomOptions();
        else
            dismiss();
    });

    // As the page loads.
    settings_.setHasSeenBluetoothMenu(true);
    // The observer joins before the search starts, so the scanning change the search brings about
    // is not missed.
    manager_->addObserver(observer_);
    observing_ = true;
    searchIfNothingConnected();
    makeSections();
}

// Covers a page that is destroyed without having been hidden, or that was never shown; after an
// earlier leave() it does nothing.
OsmoDevicesViewController::~OsmoDevicesViewController() { leave(); }

void OsmoDevicesViewController::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // True on the first show, as the constructor has already joined and searched. Only a page that
    // left its observers while hidden goes on from here.
    if (observing_)
        return;
    manager_->addObserver(observer_);
    observing_ = true;
    searchIfNothingConnected();
    makeSections();
}

void OsmoDevicesViewController::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    leave();
}

// Safe to call repeatedly: both flags are cleared on the way, so a second call finds nothing to
// undo.
void OsmoDevicesViewController::leave()
{
    // The observer goes before the search is stopped, so the scanning change that follows from the
    // stop no longer reaches this page.
    if (observing_)
        manager_->removeObserver(observer_.get());
    observing_ = false;
    // Its search ends with the page: nothing of it turns up over another page later.
    if (std::exchange(searchStarted_, false)) {
        // Reached only when the page itself started a search; one begun elsewhere keeps running.
        // Both links are stopped, matching the two that startSearch() starts.
        manager_->osmoManager()->stopScanning();
        manager_->djiManager()->stopSearching();
    }
}

QString OsmoDevicesViewController::title() const { return title_->text(); }

void OsmoDevicesViewController::dismiss()
{
    // hide() leads to leave() again through hideEvent, which is then without effect. The signal
    // comes last, so its receivers find a page that is hidden and no longer observing.
    leave();
    hide();
    Q_EMIT closed();
}

void OsmoDevicesViewController::closeZoomOptions()
{
    if (zoomOptions_)
        zoomOptions_->deleteLater();
    // deleteLater() destroys the list only once control is back in the event loop. Clearing the
    // pointer now makes zoomOptions() report none at once and sends the next press of the back
    // button to dismiss().
    zoomOptions_ = nullptr;
    title_->setText(QStringLiteral("Osmo Mobile"));
}

// showZoomButtonSettings() reads the bar's visibility to place its list and to decide whether to
// set the title, so hiding the bar also changes that layout.
void OsmoDevicesViewController::setNavigationBarHidden(bool hidden) { bar_->setVisible(!hidden); }

void OsmoDevicesViewController::log(int event) const
{
    // Stays empty for a tap on search, and for other events when no gimbal is connected; otherwise
    // it carries the connected gimbal's model text.
    std::optional<std::string> model;
    if (event != int(BluetoothSettingsEvent::scanTapped))
        if (auto d = manager_->connectedDevice())
            model = modelText(d->osmoVersion());
    logBluetoothSettingsEvent(model, BluetoothSettingsEvent(event));
}

// Changes the search row's model in place. The sections hold the same shared model, so a reload is
// enough to show the new state and the sections need no rebuild.
void OsmoDevicesViewController::updateSearchCell()
{
    if (!searchForDevicesCell_)
        searchForDevicesCell_ = std::make_shared<SettingsPlainCellModel>(
            QString(), TableCellStyle::defaultStyle, kWhite, std::nullopt, std::nullopt, std::nullopt,
            [page = QPointer(this)] {
                if (page)
                    page->searchTapped();
            });
    auto &cell = *searchForDevicesCell_;
    // Bluetooth being off is checked first and wins over a scan. The model is reused between
    // states, so each branch sets title, colour and selection style; one left out would keep its
    // value from the state before.
    if (manager_->osmoManager()->bluetoothState() != osmo::VantorCentralManagerState::poweredOn) {
        cell.title = QStringLiteral("Turn on Bluetooth");
        cell.titleTextColor = dim();
        cell.selectionStyle = TableCellSelectionStyle::none;
    } else if (manager_->isScanning()) {
        cell.title = QStringLiteral("Searching for devices...");
        cell.titleTextColor = dim();
        cell.selectionStyle = TableCellSelectionStyle::defaultStyle;
    } else {
        cell.title = QStringLiteral("Search for devices");
        cell.titleTextColor = kWhite;
        cell.selectionStyle = TableCellSelectionStyle::defaultStyle;
    }
    table_->reloadData();
}

// Rebuilds every section from the manager's current state instead of patching rows, so it can be
// called after any device change. The order of the sections is fixed: search, devices, customize,
// support, hardware, which makes the devices section 1 for rowTitles().
void OsmoDevicesViewController::makeSections()
{
    // Cleared before updateSearchCell(), which reloads the table: at that moment the table sees no
    // sections, never a half-built list.
    sections_.clear();
    updateSearchCell();
    // The result is cast to the base pointer so that the braced std::vector lists below deduce the
    // element type a section takes.
    const auto disclosure = [](const char *title, std::function<void()> action) {
        auto model = std::make_shared<SettingsDisclosureCellModel>(
            QString::fromUtf8(title), TableCellStyle::value1, kWhite, std::nullopt, dim(), std::nullopt,
            TableCellAccessoryType::disclosureIndicator, std::move(action));
        model->selectionStyle = TableCellSelectionStyle::defaultStyle;
        return std::static_pointer_cast<TableViewDisplayable>(model);
    };
    std::vector<std::shared_ptr<TableViewDisplayable>> devices;
    const auto paired = manager_->pairedDevices();
    const auto all = manager_->allDevices();
    // Each row's closure gets its own copy of this guarded pointer, because a closure can still
    // exist when the page does not.
    const QPointer<OsmoDevicesViewController> page(this);
    // The lambda itself may capture by reference since it is used only within this call. The
    // closure it gives the row lives on, so that one copies the page pointer and the device.
    const auto deviceRow = [&](const BluetoothDevice &d) {
        auto row = std::make_shared<SettingsPlainCellModel>(
            QString::fromStdString(d->modelName()), TableCellStyle::value1, kWhite,
            d->isConnected() ? QStringLiteral("Connected") : QStringLiteral("Connect"),
            d->isConnected() ? dim() : currentAccent(), std::nullopt, [page, d] {
                if (!page)
                    return;
                page->manager_->connect(d);
                page->log(int(BluetoothSettingsEvent::connectToOsmoTapped));
            });
        row->selectionStyle = TableCellSelectionStyle::defaultStyle;
        return std::static_pointer_cast<TableViewDisplayable>(row);
    };
    // The placeholder appears only when both lists are empty, and it has no closure, so the
    // section never shows up blank.
    if (paired.empty() && all.empty()) {
        auto none = std::make_shared<SettingsPlainCellModel>(QStringLiteral("No devices found"), TableCellStyle::defaultStyle,
                                                             dim(), std::nullopt, std::nullopt, std::nullopt, nullptr);
        devices.push_back(none);
    } else {
        // Paired devices come first. One that is not connected gets an ordinary row that connects
        // it; a connected one gets an ellipsis row that leads to the disconnect question.
        for (const auto &d : paired) {
            if (!d->isConnected()) {
                devices.push_back(deviceRow(d));
                continue;
            }
            auto row = std::make_shared<SettingsEllipsisCellModel>(
                QString::fromStdString(d->modelName()), TableCellStyle::value1, kWhite, QStringLiteral("Connected"), dim(),
                std::nullopt,
                [page, d] {
                    if (!page)
                        return;
                    // Logged before the question is asked: the gimbal is still connected, so the
                    // entry can name its model, and the tap counts even if the user then cancels.
                    page->log(int(BluetoothSettingsEvent::disconnectTapped));
                    const auto message = QStringLiteral("Would you like to disconnect %1?").arg(QString::fromStdString(d->modelName()));
                    // Kept as a closure of its own because a hook may call it much later; hence
                    // the second check of the page and the copied device.
                    auto confirmed = [page, d] {
                        if (!page)
                            return;
                        // A confirmed disconnect also forgets: the flag for an earlier connection
                        // goes to false, and the pairing record for this uuid is removed if the
                        // manager has a defaults store.
                        page->manager_->disconnect(d);
                        page->settings_.setWasConnectedToOsmo(false);
                        if (const auto &suite = page->manager_->standardDefaults())
                            removePairingRecord(*suite, d->uuid().uuidString());
                    };
                    // With a hook set, the answer is entirely the hook's business, and the
                    // built-in dialog is skipped.
                    if (page->hooks_.confirmDisconnect) {
                        page->hooks_.confirmDisconnect(message, confirmed);
                        return;
                    }
                    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Disconnect Device"), message, QMessageBox::NoButton, page);
                    auto *yes = box.addButton(QStringLiteral("Disconnect"), QMessageBox::DestructiveRole);
                    box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
                    box.exec();
                    // Only the "Disconnect" button confirms. Cancelling or closing the box leaves
                    // the gimbal and the settings as they were.
                    if (box.clickedButton() == yes)
                        confirmed();
                },
                nullptr);
            row->typeIdentifier = QStringLiteral("ellipsisCell");
            devices.push_back(row);
        }
        for (const auto &d : all) {
            // A device in both lists is shown once, by its paired row. With A paired and A and B
            // available, the rows are A and B. The comparison goes by name.
            const bool listed = std::any_of(paired.begin(), paired.end(), [&](auto &p) { return p->name() == d->name(); });
            if (!listed)
                devices.push_back(deviceRow(d));
        }
    }
    // The search model exists by now, since updateSearchCell() ran above. Its section has a null
    // title string because the row needs no heading.
    sections_.emplace_back(QString(), std::vector<std::shared_ptr<TableViewDisplayable>>{searchForDevicesCell_});
    sections_.emplace_back(QStringLiteral("AVAILABLE DEVICES"), std::move(devices));
    sections_.emplace_back(QStringLiteral("CUSTOMIZE OSMO"),
                           std::vector{disclosure("Osmo settings", [page] {
                               if (page)
                                   page->showZoomButtonSettings();
                           })});
    sections_.emplace_back(QStringLiteral("SUPPORT"),
                           std::vector{disclosure("How to use Osmo",
                                                  [page] {
                                                      if (!page)
                                                          return;
                                                      // The hook is optional, but the tap is logged either
                                                      // way.
                                                      if (page->hooks_.showHowToUse)
                                                          page->hooks_.showHowToUse();
                                                      page->log(int(BluetoothSettingsEvent::howToUseOsmoTapped));
                                                  }),
                                       disclosure("Osmo Support Center", [page] {
                                           // Opening the link does not involve the page, so it
                                           // stands before the check; only the log entry needs the
                                           // page.
                                           LaunchWebLink::openGimbalSupport();
                                           if (page)
                                               page->log(int(BluetoothSettingsEvent::osmoSupportCenterTapped));
                                       })});
    sections_.emplace_back(
        QStringLiteral("SUPPORTED HARDWARE"),
        std::vector{disclosure("Shop Gimbals",
                               [page] {
                                   LaunchWebLink::openShopGimbals();
                                   if (page)
                                       page->log(int(BluetoothSettingsEvent::shopGimbalsTapped));
                               }),
                    disclosure("Shop Microphones",
                               [page] {
                                   LaunchWebLink::openShopMicrophones();
                                   if (page)
                                       page->log(int(BluetoothSettingsEvent::shopMicsTapped));
                               }),
                    disclosure("Shop Bluetooth Remotes", [page] {
                        LaunchWebLink::openShopBluetoothRemotes();
                        if (page)
                            page->log(int(BluetoothSettingsEvent::shopBTRemotesTapped));
                    })});
    // Second reload of this call, now with all five sections in place.
    table_->reloadData();
}

int OsmoDevicesViewController::numberOfRows(int section) const
{
    const auto &models = sections_.at(std::size_t(section)).cellModels;
    // A section without a list of models counts as empty. cellForRow() relies on this: it
    // dereferences the list without a check, as a section with no rows gives the table nothing to
    // ask for.
    return models ? int(models->size()) : 0;
}

QWidget *OsmoDevicesViewController::cellForRow(SettingsTableView &table, IndexPath indexPath)
{
    return (*sections_.at(std::size_t(indexPath.section)).cellModels)[std::size_t(indexPath.row)]->cell(table, indexPath);
}

std::optional<QString> OsmoDevicesViewController::titleForHeader(int section) const
{
    return sections_.at(std::size_t(section)).sectionTitle;
}

void OsmoDevicesViewController::didSelectRow(SettingsTableView &table, IndexPath indexPath)
{
    // A cell that does not implement selection is left alone; the others run their model's closure
    // through didSelect().
    if (auto *selectable = dynamic_cast<TableViewSelectable *>(table.cellForRow(indexPath)))
        selectable->didSelect();
}

std::vector<QString> OsmoDevicesViewController::rowTitles(int section) const
{
    std::vector<QString> titles;
    // A negative section becomes a huge value in the cast to size_t, so this one comparison turns
    // away both ends of the range with an empty result.
    if (std::size_t(section) >= sections_.size() || !sections_[std::size_t(section)].cellModels)
        return titles;
    for (const auto &m : *sections_[std::size_t(section)].cellModels)
        if (auto *cell = dynamic_cast<SettingsCellModel *>(m.get()))
            titles.push_back(cell->title);
    return titles;
}

void OsmoDevicesViewController::startSearch()
{
    // Marks the search as the page's own before anything starts, so that leave() stops it.
    searchStarted_ = true;
    manager_->osmoManager()->startScanning();
    manager_->djiManager()->searchProducts();
    manager_->djiManager()->startScanning();
}

void OsmoDevicesViewController::searchTapped()
{
    // A tap starts a search regardless of what is connected, unlike searchIfNothingConnected(),
    // which runs when the page loads or shows again.
    startSearch();
    log(int(BluetoothSettingsEvent::scanTapped));
}

void OsmoDevicesViewController::searchIfNothingConnected()
{
    // One connected device among the paired ones is enough to skip the automatic search.
    for (const auto &d : manager_->pairedDevices())
        if (d->isConnected())
            return;
    startSearch();
}

// True only when the search is over, nothing is available and no paired gimbal is connected. A
// gimbal that is paired but switched off, with nothing else around, therefore still leads to the
// troubleshooting page.
bool OsmoDevicesViewController::shouldShowTroubleshooting() const
{
    if (manager_->isScanning())
        return false;
    if (!manager_->allDevices().empty())
        return false;
    const auto paired = manager_->pairedDevices();
    if (paired.empty())
        return true;
    return std::none_of(paired.begin(), paired.end(), [](auto &d) { return d->isConnected(); });
}

void OsmoDevicesViewController::showTroubleshootingIfNeeded()
{
    // Only over this page: a search that ends after the page went shows nothing.
    if (!isVisible() || !shouldShowTroubleshooting())
        return;
    // The log entry depends on the hook returning true, so a page that was held back leaves no
    // trace.
    if (hooks_.showTroubleshooting && hooks_.showTroubleshooting())
        log(int(BluetoothSettingsEvent::troubleshootingShown));
}

void OsmoDevicesViewController::deviceConnectionChanged(bool connected)
{
    // A disconnect changes only the rows here. The stored flag is set on a connection and cleared
    // by a confirmed disconnect, so a gimbal that merely drops out is still remembered.
    makeSections();
    if (connected)
        settings_.setWasConnectedToOsmo(true);
}

void OsmoDevicesViewController::showZoomButtonSettings()
{
    // Made once and kept by the page, because the option list does not keep its delegate alive; a
    // temporary one would be gone before the first choice.
    if (!zoomOptionsDelegate_)
        zoomOptionsDelegate_ = std::make_shared<ZoomOptionsDelegate>(this);
    // The row order is a contract: the index of a row is stored as the zoom action and also picks
    // the control in zoomOptionChosen(). A new or moved row has to be matched there.
    std::vector<SettingsOptionCellModel> options{{QStringLiteral("Exposure Value (EV)"), std::nullopt},
                                                 {QStringLiteral("Shutter Speed"), std::nullopt},
                                                 {QStringLiteral("ISO"), std::nullopt},
                                                 {QStringLiteral("Focus"), std::nullopt},
                                                 {QStringLiteral("White Balance"), std::nullopt}};
    if (hooks_.pushPage && zoomOptions_)
        return;  // pushed already, and on top
    // Replaces a list still lying over the page. Deleting a null pointer does nothing, so the
    // first call needs no check.
    delete zoomOptions_.data();
    const QString title = QStringLiteral("Osmo Mobile Settings");
    // The checked row is the stored action's number. A list to be pushed gets no parent here,
    // while one shown over the page becomes its child.
    zoomOptions_ = new SettingsOptionsController(
        std::move(options), std::nullopt, std::nullopt, title,
        QStringLiteral("Select which camera setting is controlled by the Osmo's zoom button."), 10,
        int(settings_.osmoSingleZoomAction()), zoomOptionsDelegate_, hooks_.pushPage ? nullptr : this);
    if (hooks_.pushPage) {
        // A level of the navigation the page is in: its back button comes back here.
        hooks_.pushPage(zoomOptions_, title);
    } else {
        // Leaves the page's own bar uncovered while it shows, so its back button stays in reach.
        // On a page of 390 × 600 the 44-point bar leaves the list 390 × 556; with the bar hidden
        // it takes the whole page.
        zoomOptions_->setGeometry(rect().adjusted(0, bar_->isVisible() ? bar_->height() : 0, 0, 0));
        if (bar_->isVisible())
            title_->setText(title);
        zoomOptions_->show();
        zoomOptions_->raise();
    }
    log(int(BluetoothSettingsEvent::osmoSettingsTapped));
}

void OsmoDevicesViewController::zoomOptionChosen(int index)
{
    // The list reports a tap without moving its checkmark, so the page does it: the index first,
    // then the cells that show it.
    if (zoomOptions_) {
        zoomOptions_->selectedIndex = index;
        zoomOptions_->refreshVisibleCells(index);
    }
    // The list has five rows, 0 to 4. The check protects both the cast to the action type and the
    // array lookup below.
    if (index < 0 || index > 4)
        return;
    settings_.setOsmoSingleZoomAction(OsmoSingleZoomActionType(index));
    // In the order of the option rows, for the log: index 2 is the "ISO" row and gives iso, index
    // 4 is "White Balance" and gives temperature.
    static constexpr AdjustmentControlType::Kind kControls[] = {
        AdjustmentControlType::Kind::exposure, AdjustmentControlType::Kind::shutterSpeed, AdjustmentControlType::Kind::iso,
        AdjustmentControlType::Kind::focus, AdjustmentControlType::Kind::temperature};
    std::optional<std::string> model;
    // With no gimbal connected the choice is stored and logged all the same, just without a model.
    if (auto d = manager_->connectedDevice())
        model = modelText(d->osmoVersion());
    logOsmoControlSettingsEvent(model, adjustmentControl(kControls[index]));
}

}  // namespace app
