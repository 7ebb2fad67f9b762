/*
 * Relays what the case connector reports to a presenter-side delegate, keeping the last value of
 * each report. Manager and case both report to one listener, which passes each report to a handler
 * of the model; the handlers store it through keep together with the delegate method that
 * announces it. When a case is first handed over, connectedCaseChanged reads its current state
 * directly, and from then on the case's own reports keep the values current. In the other
 * direction, scanAndConnect turns one user action into a scan, a disconnect or a reconnect,
 * depending on case_ and connected_.
 */
#include <App/CaseModels/VantorCaseModel.h>

#include <App/Services/OutsideServices.h>

#include <VantorCaseConnector/VantorCase.h>
#include <VantorCaseConnector/VantorCaseManager.h>

#include <fmt/format.h>

#include <algorithm>

namespace app {

using caseconnector::CaseShutterState;
using caseconnector::VantorCentralManagerState;
using platform::bluetooth::PeripheralState;

// Hands the connector's reports to the model while it lives.
struct VantorCaseModel::Listener final : caseconnector::VantorCaseManagerDelegate, caseconnector::VantorCaseDelegate {
    // Weak because the model owns the listener through listener_; a shared pointer here would
    // close a cycle and neither would be freed.
    std::weak_ptr<VantorCaseModel> model;

    // The locked pointer keeps the model alive until f returns. Once the model is gone the lock
    // fails and the report is dropped.
    template<typename F>
    void forward(F f)
    {
        if (auto m = model.lock())
            f(*m);
    }
    void caseManagerDidConnectCase(std::shared_ptr<caseconnector::VantorCase> c) override
    {
        forward([&](VantorCaseModel &m) { m.connectedCaseChanged(std::move(c)); });
    }
    void caseManagerDidChangeBluetoothState(VantorCentralManagerState s) override
    {
        forward([&](VantorCaseModel &m) { m.bluetoothStateChanged(s); });
    }
    void caseManagerDidChangeScanning(bool v) override
    {
        forward([&](VantorCaseModel &m) { m.scanningChanged(v); });
    }
    void caseDidChangeConnected(bool v) override { forward([&](VantorCaseModel &m) { m.caseConnectedChanged(v); }); }
    void caseDidChangeState(PeripheralState s) override
    {
        forward([&](VantorCaseModel &m) { m.casePeripheralStateChanged(s); });
    }
    void caseDidChangeShutterState(CaseShutterState s) override
    {
        forward([&](VantorCaseModel &m) { m.caseShutterStateChanged(s); });
    }
    void caseDidChangeBatteryLevel(std::optional<int> v) override
    {
        forward([&](VantorCaseModel &m) { m.caseBatteryLevelChanged(v); });
    }
    void caseDidChangeFirmwareVersion(std::optional<float> v) override
    {
        forward([&](VantorCaseModel &m) { m.caseFirmwareVersionChanged(v); });
    }
    void caseDidChangeFirmwareUpdateAvailable(bool v) override
    {
        forward([&](VantorCaseModel &m) { m.caseFirmwareUpdateAvailableChanged(v); });
    }
    void caseDidChangeNeedsRepairing(bool v) override
    {
        forward([&](VantorCaseModel &m) { m.caseNeedsRepairingChanged(v); });
    }
};

VantorCaseModel::VantorCaseModel(HardwareConnectionSettingsProvider &settings)
    : settings(settings), peripheralState_(PeripheralState::disconnected), shutterState_(CaseShutterState::none),
      bluetoothState_(VantorCentralManagerState::unknown)
{
}

VantorCaseModel::~VantorCaseModel() = default;

// Built in two steps because the listener needs a weak pointer to the model, which exists only
// once a shared_ptr owns it. The manager's delegate is set last, when the listener can already
// reach the model. A null manager is accepted: manager calls are then skipped.
std::shared_ptr<VantorCaseModel> VantorCaseModel::make(HardwareConnectionSettingsProvider &settings,
                                                       std::shared_ptr<caseconnector::VantorCaseManager> manager)
{
    auto model = std::shared_ptr<VantorCaseModel>(new VantorCaseModel(settings));
    model->listener_ = std::make_shared<Listener>();
    model->listener_->model = model;
    model->manager_ = std::move(manager);
    if (model->manager_)
        model->manager_->delegate = model->listener_;
    return model;
}

void VantorCaseModel::setManagerEnabled(bool enabled)
{
    if (manager_)
        manager_->setEnabled(enabled);
}

void VantorCaseModel::scanAndConnect()
{
    // A case that disconnects stays in case_, so after the first connection the choice rests on
    // connected_: true disconnects, false goes to the case's own toggle.
    if (!case_) {
        if (manager_) {
            manager_->setEnabled(true);
            manager_->scanAndConnect();
        }
    } else if (connected_) {
        if (manager_)
            manager_->setEnabled(false);  // disconnects
    } else {
        case_->toggleConnection();
    }
}

void VantorCaseModel::connectedCaseChanged(std::shared_ptr<caseconnector::VantorCase> theCase)
{
    case_ = std::move(theCase);
    // Recorded before the null check, so a report of no case sets the flag too.
    settings.setVantorCaseExists(true);
    if (!case_)
        return;
    case_->delegate = listener_;
    // The case's state as it stands, read once.
    keep(connected_, case_->connected(), &VantorCaseModelDelegate::vantorCaseConnectedChanged);
    // Assigned without keep, so this first reading calls no delegate method; later changes go
    // through casePeripheralStateChanged.
    peripheralState_ = case_->peripheralState();
    // Goes through the handler so that the first reading is limited to 0..100 like the later ones.
    caseBatteryLevelChanged(case_->batteryLevel());
    // A press still stored from before is no press now: kept, never fired.
    shutterState_ = case_->shutterState();
    // The version without the usage tracker's note.
    keep(firmwareVersion_, case_->firmwareVersion(), &VantorCaseModelDelegate::vantorCaseFirmwareVersionChanged);
    keep(firmwareUpdateAvailable_, case_->firmwareUpdateAvailable(),
         &VantorCaseModelDelegate::vantorCaseFirmwareUpdateAvailableChanged);
    // Also taken over silently; only a later report reaches the delegate.
    caseNeedsRepairing_ = case_->caseNeedsRepairing();
}

void VantorCaseModel::bluetoothStateChanged(VantorCentralManagerState state)
{
    keep(bluetoothState_, state, &VantorCaseModelDelegate::vantorCaseBluetoothStateChanged);
}

void VantorCaseModel::scanningChanged(bool scanning)
{
    keep(isScanning_, scanning, &VantorCaseModelDelegate::vantorCaseScanningChanged);
}

void VantorCaseModel::caseConnectedChanged(bool connected)
{
    keep(connected_, connected, &VantorCaseModelDelegate::vantorCaseConnectedChanged);
}

void VantorCaseModel::casePeripheralStateChanged(PeripheralState state)
{
    keep(peripheralState_, state, &VantorCaseModelDelegate::vantorCasePeripheralStateChanged);
}

// Reports arriving here are live and are announced, unlike the state read at hand-over. With down
// stored at hand-over, a following up is the first shutter call the presenter gets.
void VantorCaseModel::caseShutterStateChanged(CaseShutterState state)
{
    keep(shutterState_, state, &VantorCaseModelDelegate::vantorCaseShutterStateChanged);
}

void VantorCaseModel::caseBatteryLevelChanged(std::optional<int> level)
{
    // An unknown level stays empty instead of becoming 0. Known ones are limited: 150 is kept as
    // 100, -5 as 0.
    if (level)
        level = std::clamp(*level, 0, 100);
    keep(batteryLevel_, level, &VantorCaseModelDelegate::vantorCaseBatteryLevelChanged);
}

void VantorCaseModel::caseFirmwareVersionChanged(std::optional<float> version)
{
    keep(firmwareVersion_, version, &VantorCaseModelDelegate::vantorCaseFirmwareVersionChanged);
    // An empty version is kept but not sent to the tracker, which may itself be absent. A version
    // of 1.2 is sent as the text "1.2".
    if (version)
        if (auto tracker = OutsideServices::usageTracker())
            tracker->setCustomDimension(2, fmt::format("{}", *version));
}

void VantorCaseModel::caseFirmwareUpdateAvailableChanged(bool available)
{
    keep(firmwareUpdateAvailable_, available, &VantorCaseModelDelegate::vantorCaseFirmwareUpdateAvailableChanged);
}

void VantorCaseModel::caseNeedsRepairingChanged(bool needsRepairing)
{
    keep(caseNeedsRepairing_, needsRepairing, &VantorCaseModelDelegate::vantorCaseNeedsRepairingChanged);
}

}  // namespace app
