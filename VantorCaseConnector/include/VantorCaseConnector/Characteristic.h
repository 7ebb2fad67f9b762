#pragma once
// One GATT characteristic of the case (access with completion queues, and the
// decoding of its values into the case's published values), the service record
// that owns it, and the device-information record.
//
// Thread rules: requests may be made from any thread and run on the connector
// queue; the platform's events arrive there too. Every completion callback runs on
// the main thread, the notify-changed callback on the connector queue.

#include <VantorCaseConnector/Profile.h>

#include <Platform/Reactive/Reactive.h>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace caseconnector {

class BaseService;
class VantorPeripheral;

using BluetoothError = platform::bluetooth::Error;
// A read or write result: the bytes, or the decoded flag of HID Enabled.
using CharacteristicValue = std::variant<Bytes, bool>;
using CharacteristicCallback = std::function<void(const std::optional<CharacteristicValue> &, const std::optional<BluetoothError> &)>;

struct DeviceInformation {
    std::string hardwareRevison;
    std::string manufacturerName;
    std::string firmwareRevision;
    std::string softwareRevision;
    bool operator==(const DeviceInformation &) const = default;
};

// Value decoders. Each refuses a value of the wrong length (empty, or longer than
// its field) with no result; none reads past the end of the value.
namespace decode {
// An unsigned little-endian integer of 1 to `widthBytes` bytes.
std::optional<std::uint64_t> unsignedInteger(std::span<const std::uint8_t> value, std::size_t widthBytes);
std::optional<int> batteryLevel(std::span<const std::uint8_t> value);
std::optional<CaseShutterState> shutterState(std::span<const std::uint8_t> value);
std::optional<bool> lensAttached(std::span<const std::uint8_t> value);
std::optional<std::uint16_t> dfuVersion(std::span<const std::uint8_t> value);
std::optional<bool> hidEnabled(std::span<const std::uint8_t> value);
// Printable ASCII (and tab/CR/LF) text.
std::optional<std::string> asciiText(std::span<const std::uint8_t> value);
// "FW1.2" → 1.2: the number after the first "fw" of the lower-cased text (logs why not).
std::optional<float> firmwareVersion(const std::string &revision);
// The same without log lines.
std::optional<float> parseFirmwareVersion(const std::string &revision);
// The same number as dotted components ("fw2.10" → {2, 10}), for comparing versions:
// 2.10 is newer than 2.9, which the number alone (2.1) would not say.
std::optional<std::vector<int>> firmwareVersionComponents(const std::string &revision);
// Whether dotted version `a` is older than `b` (missing components count as 0).
bool isOlderVersion(const std::vector<int> &a, const std::vector<int> &b);
// The software revision after "buil on " (lower-cased), or the text unchanged.
std::string firmwareBuildDate(const std::string &softwareRevision);
}  // namespace decode

class Characteristic : public std::enable_shared_from_this<Characteristic> {
public:
    explicit Characteristic(CharacteristicType type);
    ~Characteristic();

    CharacteristicType characteristicType() const { return type_; }
    const BluetoothUUID &uuid() const { return uuid_; }
    std::string name() const { return std::string(rawValue(type_)); }
    std::shared_ptr<BaseService> service() const;
    std::shared_ptr<platform::bluetooth::Characteristic> cbCharacteristic() const;
    const platform::reactive::MutableProperty<bool> &obs_isNotifying() const { return isNotifying_; }

    void setNotify(bool on);
    void setNotify(bool on, std::function<void(bool)> notifyChangedCallback);
    void readValue(CharacteristicCallback callback);
    void writeValue(const Bytes &data, platform::bluetooth::WriteType type, CharacteristicCallback callback);
    // Drops every pending completion without calling it.
    void clearReadWriteQueues();
    // Completes every pending read and write with `error` (on the main thread).
    void failPendingRequests(const BluetoothError &error);

    // Events from the peripheral, on the connector queue.
    void onNotificationStateUpdated(bool notifying);
    void onValueUpdated(const std::optional<Bytes> &value, const std::optional<BluetoothError> &error);
    void onDidWriteValue(const std::optional<Bytes> &value, const std::optional<BluetoothError> &error);

    // Set by the owning service record.
    void attach(std::weak_ptr<BaseService> service, std::shared_ptr<platform::bluetooth::Characteristic> platform);
    void setService(std::weak_ptr<BaseService> service);

    // Pending completions (connector queue), for tests.
    std::size_t pendingReads() const;
    std::size_t pendingWrites() const;

private:
    std::shared_ptr<VantorPeripheral> peripheral() const;
    void onBatteryLevelUpdated(int level);
    void onControlPointUpdated(const Bytes &data);
    void onDeviceInformationUpdated(CharacteristicType type, const Bytes &data);
    void complete(std::deque<CharacteristicCallback> &queue, std::optional<CharacteristicValue> value,
                  std::optional<BluetoothError> error);

    CharacteristicType type_;
    BluetoothUUID uuid_;
    std::weak_ptr<BaseService> service_;
    mutable std::mutex mutex_;  // the queues and the binding; held only briefly
    std::deque<CharacteristicCallback> writeCallbacks_;
    std::deque<CharacteristicCallback> readCallbacks_;
    std::function<void(bool)> notifyChangedCallback_;
    std::shared_ptr<platform::bluetooth::Characteristic> cbCharacteristic_;
    platform::reactive::MutableProperty<bool> isNotifying_{false};
};

class BaseService : public std::enable_shared_from_this<BaseService> {
public:
    static std::shared_ptr<BaseService> make(ServiceType type, const std::vector<CharacteristicType> &characteristicTypes);
    ~BaseService();

    ServiceType serviceType() const { return serviceType_; }
    const BluetoothUUID &uuid() const { return uuid_; }
    std::shared_ptr<VantorPeripheral> peripheral() const;
    std::shared_ptr<platform::bluetooth::Service> service() const;
    void attach(std::weak_ptr<VantorPeripheral> peripheral, std::shared_ptr<platform::bluetooth::Service> service);
    const std::vector<std::shared_ptr<Characteristic>> &characteristics() const { return characteristics_; }
    std::vector<BluetoothUUID> characteristicUUIDs() const;

    void updateDiscoveredCharacteristics(const std::vector<std::shared_ptr<platform::bluetooth::Characteristic>> &found);
    std::vector<std::shared_ptr<Characteristic>> getCharacteristicsWithTypes(const std::vector<CharacteristicType> &types,
                                                                              bool discoveredOnly) const;
    std::shared_ptr<Characteristic> findCharacteristic(const platform::bluetooth::Characteristic &platform) const;

private:
    BaseService(ServiceType type);
    ServiceType serviceType_;
    BluetoothUUID uuid_;
    std::weak_ptr<VantorPeripheral> peripheral_;
    mutable std::mutex mutex_;
    std::shared_ptr<platform::bluetooth::Service> service_;
    std::vector<std::shared_ptr<Characteristic>> characteristics_;
};

}  // namespace caseconnector
