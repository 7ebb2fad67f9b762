#pragma once
// The connector's public face: the one case manager, which connects cases and hands
// their models to the app.
//
// Thread rules: delegate and handler calls run on the main thread (the device-list
// handler on the connector queue when a discovery of startScanning() changes the list).

#include <VantorCaseConnector/CentralManager.h>
#include <VantorCaseConnector/VantorCase.h>

#include <Platform/Reactive/Reactive.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace caseconnector {

class VantorCaseManagerDelegate {
public:
    virtual ~VantorCaseManagerDelegate() = default;
    virtual void caseManagerDidConnectCase(std::shared_ptr<VantorCase>) {}
    virtual void caseManagerDidChangeBluetoothState(VantorCentralManagerState) {}
    virtual void caseManagerDidChangeScanning(bool) {}
};

class VantorCaseManager : public std::enable_shared_from_this<VantorCaseManager> {
public:
    // The one manager, made on first use and never released.
    static const std::shared_ptr<VantorCaseManager> &sharedManager();
    // A manager of its own (tests); the shared one is made the same way.
    static std::shared_ptr<VantorCaseManager> make();
    ~VantorCaseManager();

    std::weak_ptr<VantorCaseManagerDelegate> delegate;

    platform::reactive::Property<VantorCentralManagerState> obs_bleState() const { return central_->bleState.view(); }
    platform::reactive::Property<bool> obs_isScanning() const { return central_->isScanning.view(); }
    platform::reactive::Property<std::vector<std::string>> obs_logMessages() const { return central_->logMessage.view(); }
    platform::reactive::MutableProperty<bool> obs_bluetoothPoweredOn{false};
    platform::reactive::MutableProperty<std::vector<std::shared_ptr<VantorCase>>> obs_allPeripherals{{}};
    platform::reactive::MutableProperty<std::shared_ptr<VantorCase>> obs_connectedPeripheral{nullptr};
    platform::reactive::MutableProperty<bool> obs_connected{false};
    std::optional<platform::reactive::Command> obs_scanToggleCommand, obs_scanAndConnectCommand, obs_enabledCommand;
    platform::reactive::Property<bool> obs_enabled() const { return central_->caseConnectionEnabledProperty.view(); }
    platform::reactive::Property<bool> obs_shutterButtonPressRequested() const { return central_->shutterButtonPressRequested.view(); }

    bool enabled() const { return central_->caseConnectionEnabled(); }
    void setEnabled(bool enabled) { central_->setCaseConnectionEnabled(enabled); }
    bool isConnected() const { return obs_connected.value(); }
    VantorCentralManagerState bleState() const { return central_->bleState.value(); }
    bool isScanning() const { return central_->isScanning.value(); }
    bool isBluetoothPoweredOn() const { return obs_bluetoothPoweredOn.value(); }
    std::vector<std::shared_ptr<VantorCase>> allPeripherals() const { return obs_allPeripherals.value(); }
    std::shared_ptr<VantorCase> connectedPeripheral() const { return obs_connectedPeripheral.value(); }
    const std::shared_ptr<CentralManager> &centralManager() const { return central_; }

    void scanAndConnect();
    void toggleScanning();
    void startScanning();
    void stopScanning();
    void purgeDiscoveredPeripheralList();
    void setDeviceListUpdatedHandler(std::function<void(std::vector<std::shared_ptr<VantorCase>>)> handler);
    void setOnConnectedDeviceHandler(std::function<void(std::shared_ptr<VantorCase>)> handler);
    std::shared_ptr<VantorCase> addPeripheral(const std::shared_ptr<VantorPeripheral> &peripheral);

private:
    VantorCaseManager() = default;
    void setupCommands();
    void setupBindings();
    std::shared_ptr<CentralManager> central_;
    std::mutex listMutex_;  // the read-change-write of obs_allPeripherals
    std::function<void(std::vector<std::shared_ptr<VantorCase>>)> onAllDevices_;
    std::function<void(std::shared_ptr<VantorCase>)> onConnectedCase_;
    using Pipe = std::pair<platform::reactive::Stream<platform::reactive::Unit>, platform::reactive::Input<platform::reactive::Unit>>;
    Pipe connectedTerminating_ = platform::reactive::pipe<platform::reactive::Unit>();
    bool connectedBound_ = false;  // obs_connected follows a case's model
    // Ends obs_connected's binding to the case model (a new case, or none).
    void endConnectedBinding();
    Pipe allDevicesTerminating_ = platform::reactive::pipe<platform::reactive::Unit>();
    Pipe connectedCaseTerminating_ = platform::reactive::pipe<platform::reactive::Unit>();
    platform::reactive::Lifetime lifetime_;
};

}  // namespace caseconnector
