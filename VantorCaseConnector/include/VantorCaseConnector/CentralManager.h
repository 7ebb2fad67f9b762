#pragma once
// The connector's Bluetooth LE central: scanning for the case, connecting and
// reconnecting it, finding cases already known, the enabled flag and the list of
// connection messages.
//
// Thread rules: platform events and Bluetooth work run on the connector queue;
// published values change on the main thread.

#include <VantorCaseConnector/PeripheralStore.h>
#include <VantorCaseConnector/VantorPeripheral.h>

#include <Platform/Bluetooth/Bluetooth.h>
#include <Platform/Reactive/Reactive.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace caseconnector {

enum class VantorCentralManagerState : int { unknown = 0, resetting = 1, unsupported = 2, unauthorized = 3, poweredOff = 4, poweredOn = 5 };
std::optional<VantorCentralManagerState> centralManagerStateFromRaw(int raw);
const char *description(VantorCentralManagerState state);

std::string centralManagerEnabledStateKey();
// The names a case advertises.
bool isVantorCaseName(const std::string &name);

// How long reconnection waits after the n-th failed attempt in a row: 1 s, doubling, at most 60 s.
std::chrono::milliseconds reconnectDelay(int failuresInARow);

class CentralManager : public platform::bluetooth::CentralManagerDelegate,
                       public std::enable_shared_from_this<CentralManager> {
public:
    static constexpr std::chrono::seconds kScanWatchdog{20};
    static constexpr std::size_t kMaxLogMessages = 30;

    static std::shared_ptr<CentralManager> make();
    ~CentralManager() override;

    // Published values.
    platform::reactive::MutableProperty<VantorCentralManagerState> bleState{VantorCentralManagerState::unknown};
    platform::reactive::MutableProperty<std::shared_ptr<VantorPeripheral>> connectedPeripheral{nullptr};
    platform::reactive::MutableProperty<bool> shutterButtonPressRequested{false};
    platform::reactive::MutableProperty<bool> caseConnectionEnabledProperty{false};
    platform::reactive::MutableProperty<bool> isScanning{false};
    platform::reactive::MutableProperty<std::vector<std::string>> logMessage{{}};
    platform::reactive::MutableProperty<std::optional<std::chrono::system_clock::time_point>> lastDisconnectDate{std::nullopt};
    platform::reactive::MutableProperty<std::optional<BluetoothError>> lastDisconnectError{std::nullopt};

    // Told of (connected, disconnected) cases on the main thread.
    std::function<void(std::shared_ptr<VantorPeripheral>, std::shared_ptr<VantorPeripheral>)> connectionHandler;

    bool caseConnectionEnabled() const { return enabled_; }
    void setCaseConnectionEnabled(bool enabled);

    void startScan(std::function<void(std::shared_ptr<VantorPeripheral>)> callback);
    void stopScan();
    void scanAndConnect();
    void beginAutoConnectionIfEnabled();
    void connectToPeripheral(const std::shared_ptr<VantorPeripheral> &peripheral);
    void disconnectFromPeripheral(const std::shared_ptr<VantorPeripheral> &peripheral);
    void appendLogMessage(const std::string &message);

    const std::shared_ptr<platform::bluetooth::CentralManager> &cbCentralManager() const { return central_; }
    // Every wrapper made so far (connector queue), for tests.
    std::vector<std::shared_ptr<VantorPeripheral>> allConnections() const;
    bool connectOnFirstDiscoveredPeripheral() const { return connectOnFirst_; }

    // Platform delegate (connector queue).
    void centralManagerDidUpdateState() override;
    void didDiscover(const std::shared_ptr<platform::bluetooth::Peripheral> &, const platform::bluetooth::AdvertisementData &,
                     int rssi) override;
    void didConnect(const std::shared_ptr<platform::bluetooth::Peripheral> &) override;
    void didFailToConnect(const std::shared_ptr<platform::bluetooth::Peripheral> &, const std::optional<BluetoothError> &) override;
    void didDisconnectPeripheral(const std::shared_ptr<platform::bluetooth::Peripheral> &,
                                 const std::optional<BluetoothError> &) override;

private:
    CentralManager();
    void setupBindings();
    void startScanningWatchdog();
    void onScanningEnded();
    void connectToCbPeripheral(const std::shared_ptr<platform::bluetooth::Peripheral> &p);
    void disconnectedFromAllPeripherals();
    void attemptConnectedPeripheralsConnection();
    std::shared_ptr<VantorPeripheral> getVantorPeripheral(const std::shared_ptr<platform::bluetooth::Peripheral> &p,
                                                          const std::optional<platform::bluetooth::AdvertisementData> &data = {},
                                                          std::optional<int> rssi = {});
    static bool isVantorCase(const platform::bluetooth::AdvertisementData &data);
    void handlePeriphalConnected(const std::shared_ptr<VantorPeripheral> &p);
    void handlePeriphalDisconnect(const std::shared_ptr<platform::bluetooth::Peripheral> &p, const std::optional<BluetoothError> &error);
    void handleBluetoothPoweredOff();
    void setConnected(std::shared_ptr<VantorPeripheral> p);
    void setBleStateValue(VantorCentralManagerState s);
    void setShutterPressRequested(bool on);
    PeripheralStore &store();

    std::shared_ptr<platform::bluetooth::CentralManager> central_;
    // Connector queue only.
    std::optional<PeripheralStore> store_;
    bool connectOnFirst_ = false;
    std::function<void(std::shared_ptr<VantorPeripheral>)> discoveryCallback_;
    std::shared_ptr<VantorPeripheral> connected_;
    std::vector<std::shared_ptr<VantorPeripheral>> allConnections_;
    std::map<const VantorPeripheral *, int> failuresInARow_;
    std::atomic<bool> enabled_{false};
    platform::reactive::Lifetime lifetime_;
};

}  // namespace caseconnector
