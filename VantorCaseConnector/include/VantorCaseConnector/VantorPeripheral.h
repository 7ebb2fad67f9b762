#pragma once
// One phone case as a peripheral: its four service records, the published values
// the decoders fill, the half-press filter and the HID mode switch.
//
// Thread rules: platform events arrive on the connector queue; every published value
// changes on the main thread.

#include <VantorCaseConnector/Characteristic.h>

#include <Platform/Bluetooth/Bluetooth.h>
#include <Platform/Reactive/Reactive.h>

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace caseconnector {

class CentralManager;
class FirmwareManager;

using PeripheralState = platform::bluetooth::PeripheralState;

class VantorPeripheral : public platform::bluetooth::PeripheralDelegate,
                         public std::enable_shared_from_this<VantorPeripheral> {
public:
    static std::shared_ptr<VantorPeripheral> make(std::shared_ptr<platform::bluetooth::Peripheral> peripheral,
                                                  std::weak_ptr<CentralManager> centralManager,
                                                  const std::optional<platform::bluetooth::AdvertisementData> &advertisementData = {},
                                                  std::optional<int> rssi = {});
    ~VantorPeripheral() override;

    const std::shared_ptr<platform::bluetooth::Peripheral> &cbPeripheral() const { return cbPeripheral_; }
    std::shared_ptr<CentralManager> centralManager() const { return centralManager_.lock(); }
    const std::shared_ptr<FirmwareManager> &firmwareManager() const { return firmwareManager_; }
    std::shared_ptr<BaseService> service(ServiceType type) const;

    // Published values (set on the main thread).
    platform::reactive::MutableProperty<std::string> name{"unknown"};
    platform::reactive::MutableProperty<PeripheralState> state{PeripheralState::disconnected};
    platform::reactive::MutableProperty<std::optional<int>> batteryLevel{std::nullopt};
    platform::reactive::MutableProperty<CaseShutterState> shutterState{CaseShutterState::none};
    platform::reactive::MutableProperty<bool> isLensAttached{false};
    platform::reactive::MutableProperty<std::optional<DeviceInformation>> deviceInformation{std::nullopt};
    platform::reactive::MutableProperty<std::optional<float>> firmwareVersion{std::nullopt};
    // The firmware version as dotted components, from the same revision text.
    platform::reactive::MutableProperty<std::optional<std::vector<int>>> firmwareVersionComponents{std::nullopt};
    platform::reactive::MutableProperty<std::optional<bool>> isBootloader{std::nullopt};
    platform::reactive::MutableProperty<bool> isDisconnected{true};
    platform::reactive::MutableProperty<bool> isConnected{false};
    platform::reactive::Property<std::string> uuid;
    platform::reactive::MutableProperty<std::optional<int>> RSSI{std::nullopt};
    platform::reactive::MutableProperty<bool> needsRepairing{false};
    platform::reactive::MutableProperty<bool> hidEnabled{true};
    bool hidSupported() const { return hidSupportedCopy_; }

    void connect();
    void disconnect();
    void setHidEnabled(bool enabled, std::function<void()> callback);
    bool autoReconnectOnDisconnection() const { return autoReconnect_; }

    // The raw shutter events (before the half-press filter); the decoders send here.
    void sendRawShutterState(CaseShutterState state);
    // A new filtered stream of the raw events (see the half-press rules in the source).
    platform::reactive::Stream<CaseShutterState> shutterStateSignal();

    // Decoders report here (main thread).
    void setNeedsUnpairing(bool value);
    // The battery reading of the current connection (the min rule restarts per connection).
    void onBatteryLevel(int level);
    void onDeviceInformationText(CharacteristicType type, const std::string &text);

    // PeripheralDelegate (connector queue).
    void peripheralDidUpdateName(const std::shared_ptr<platform::bluetooth::Peripheral> &) override;
    void didModifyServices(const std::shared_ptr<platform::bluetooth::Peripheral> &,
                           const std::vector<std::shared_ptr<platform::bluetooth::Service>> &) override;
    void didReadRSSI(const std::shared_ptr<platform::bluetooth::Peripheral> &, int, const std::optional<BluetoothError> &) override;
    void didDiscoverServices(const std::shared_ptr<platform::bluetooth::Peripheral> &, const std::optional<BluetoothError> &) override;
    void didDiscoverCharacteristics(const std::shared_ptr<platform::bluetooth::Peripheral> &,
                                    const std::shared_ptr<platform::bluetooth::Service> &,
                                    const std::optional<BluetoothError> &) override;
    void didUpdateValue(const std::shared_ptr<platform::bluetooth::Peripheral> &,
                        const std::shared_ptr<platform::bluetooth::Characteristic> &,
                        const std::optional<BluetoothError> &) override;
    void didWriteValue(const std::shared_ptr<platform::bluetooth::Peripheral> &,
                       const std::shared_ptr<platform::bluetooth::Characteristic> &,
                       const std::optional<BluetoothError> &) override;
    void didUpdateNotificationState(const std::shared_ptr<platform::bluetooth::Peripheral> &,
                                    const std::shared_ptr<platform::bluetooth::Characteristic> &,
                                    const std::optional<BluetoothError> &) override;

private:
    VantorPeripheral(std::shared_ptr<platform::bluetooth::Peripheral> peripheral, std::weak_ptr<CentralManager> centralManager);
    void setupBindings();
    void onState(PeripheralState state);
    void resetValuesUponDisconnection();
    // connect() and disconnect(): on the connector queue, with the reconnection wish.
    void changeConnection(bool connected);
    std::shared_ptr<Characteristic> route(const platform::bluetooth::Characteristic &platform) const;
    // Sets a published value on the main thread, holding this object weakly.
    template<typename T>
    void publish(const platform::reactive::MutableProperty<T> &property, T value);

    std::weak_ptr<CentralManager> centralManager_;
    std::shared_ptr<platform::bluetooth::Peripheral> cbPeripheral_;
    std::shared_ptr<FirmwareManager> firmwareManager_;
    std::map<ServiceType, std::shared_ptr<BaseService>> services_;
    std::atomic<bool> autoReconnect_{true};
    std::atomic<bool> hidEnabled_{true};
    std::atomic<bool> hidSupported_{false};
    std::atomic<bool> hidSupportedCopy_{false};
    // Per connection, main thread only: the battery reading and the revision strings.
    std::optional<int> batteryThisConnection_;
    std::map<CharacteristicType, std::string> deviceInfoTexts_;
    std::pair<platform::reactive::Stream<CaseShutterState>, platform::reactive::Input<CaseShutterState>> shutterPipe_;
    std::pair<platform::reactive::Stream<platform::reactive::Unit>, platform::reactive::Input<platform::reactive::Unit>> terminating_;
    platform::reactive::Lifetime lifetime_;
};

}  // namespace caseconnector
