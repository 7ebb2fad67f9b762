#pragma once
// The app's model of the Bluetooth photo case: the delegate of the phone-case
// connector's manager and of the case it reports as connected. It keeps the case's
// last reported state in plain fields and reports each change to the presenter.
//
// The connector's own headers stay out of this one (its reactive layer does not mix
// with Qt's keywords): the connector's types are declared here as they are there.
// A model made without a manager (presenter tests, no Bluetooth layer) reports only
// what is handed to it.
//
// Thread rules: main thread (the connector reports there).

#include <App/CaseModels/CaseModels.h>
#include <App/Settings/SettingsProviders.h>

#include <cstdint>
#include <memory>
#include <optional>

namespace caseconnector {
class VantorCase;
class VantorCaseManager;
enum class CaseShutterState : std::int64_t;         // none 0, down 1, up 2, halfDown 3, halfUp 4
enum class VantorCentralManagerState : int;         // unknown 0 … poweredOff 4, poweredOn 5
}  // namespace caseconnector
namespace platform::bluetooth {
enum class PeripheralState : int;                   // disconnected 0 … disconnecting 3
}

namespace app {

class VantorCaseModelDelegate {
public:
    virtual ~VantorCaseModelDelegate() = default;
    virtual void vantorCaseConnectedChanged(bool) {}
    virtual void vantorCasePeripheralStateChanged(platform::bluetooth::PeripheralState) {}
    virtual void vantorCaseShutterStateChanged(caseconnector::CaseShutterState) {}
    virtual void vantorCaseBatteryLevelChanged(std::optional<int>) {}
    virtual void vantorCaseFirmwareVersionChanged(std::optional<float>) {}
    virtual void vantorCaseFirmwareUpdateAvailableChanged(bool) {}
    virtual void vantorCaseNeedsRepairingChanged(bool) {}
    virtual void vantorCaseBluetoothStateChanged(caseconnector::VantorCentralManagerState) {}
    virtual void vantorCaseScanningChanged(bool) {}
};

class VantorCaseModel : public std::enable_shared_from_this<VantorCaseModel> {
public:
    // Becomes the manager's delegate (none: no Bluetooth layer).
    static std::shared_ptr<VantorCaseModel> make(HardwareConnectionSettingsProvider &settings,
                                                 std::shared_ptr<caseconnector::VantorCaseManager> manager = nullptr);
    ~VantorCaseModel();
    VantorCaseModel(const VantorCaseModel &) = delete;
    VantorCaseModel &operator=(const VantorCaseModel &) = delete;

    HardwareConnectionSettingsProvider &settings;
    WeakSlot<VantorCaseModelDelegate> delegate;

    const std::shared_ptr<caseconnector::VantorCaseManager> &vantorCaseManager() const { return manager_; }
    const std::shared_ptr<caseconnector::VantorCase> &vantorCase() const { return case_; }
    bool connected() const { return connected_; }
    platform::bluetooth::PeripheralState peripheralState() const { return peripheralState_; }
    caseconnector::CaseShutterState shutterState() const { return shutterState_; }
    std::optional<int> batteryLevel() const { return batteryLevel_; }
    caseconnector::VantorCentralManagerState bluetoothState() const { return bluetoothState_; }
    bool isScanning() const { return isScanning_; }
    std::optional<float> firmwareVersion() const { return firmwareVersion_; }
    bool firmwareUpdateAvailable() const { return firmwareUpdateAvailable_; }
    bool caseNeedsRepairing() const { return caseNeedsRepairing_; }

    // Connects the manager (or not); nothing without a manager.
    void setManagerEnabled(bool enabled);
    // The user's connect or disconnect action.
    void scanAndConnect();

    // The manager's reports.
    void connectedCaseChanged(std::shared_ptr<caseconnector::VantorCase> theCase);
    void bluetoothStateChanged(caseconnector::VantorCentralManagerState state);
    void scanningChanged(bool scanning);
    // The connected case's reports.
    void caseConnectedChanged(bool connected);
    void casePeripheralStateChanged(platform::bluetooth::PeripheralState state);
    void caseShutterStateChanged(caseconnector::CaseShutterState state);
    void caseBatteryLevelChanged(std::optional<int> level);
    void caseFirmwareVersionChanged(std::optional<float> version);
    void caseFirmwareUpdateAvailableChanged(bool available);
    void caseNeedsRepairingChanged(bool needsRepairing);

private:
    explicit VantorCaseModel(HardwareConnectionSettingsProvider &settings);
    struct Listener;
    // Stores a reported value and hands it to the presenter.
    template<typename T>
    void keep(T &field, T value, void (VantorCaseModelDelegate::*report)(T))
    {
        field = value;
        if (auto d = delegate.get())
            (d.get()->*report)(value);
    }

    std::shared_ptr<caseconnector::VantorCaseManager> manager_;
    std::shared_ptr<Listener> listener_;
    std::shared_ptr<caseconnector::VantorCase> case_;
    bool connected_ = false;
    platform::bluetooth::PeripheralState peripheralState_{};
    caseconnector::CaseShutterState shutterState_{};
    std::optional<int> batteryLevel_;
    caseconnector::VantorCentralManagerState bluetoothState_{};
    bool isScanning_ = false;
    std::optional<float> firmwareVersion_;
    bool firmwareUpdateAvailable_ = false;
    bool caseNeedsRepairing_ = false;
};

}  // namespace app
