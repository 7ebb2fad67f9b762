#pragma once
// Bluetooth LE central: the adapter state, scanning with a service filter,
// connecting and disconnecting peripherals, their GATT services and
// characteristics, reads, writes with and without response, notifications and
// signal strength.
//
// Thread rules: a central manager delivers every delegate call, its own and its
// peripherals', on the queue it was made with. Its operations and the peripherals'
// may be called from any thread; each is carried out asynchronously and answered
// through the delegate. Objects are held by std::shared_ptr; delegates weakly.
//
// Backends: `simulated` (the default; a deterministic world on the dispatch clock,
// Simulated.h) and `bluez` (BlueZ over the system D-Bus, BlueZ.h), picked by
// VANTOR_BLUETOOTH_BACKEND or setBackend().

#include <Platform/Reactive/Reactive.h>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace platform::dispatch {
class Queue;
}  // namespace platform::dispatch

namespace platform::bluetooth {

using Bytes = std::vector<std::uint8_t>;

// A Bluetooth UUID. Four hexadecimal digits (with or without "0x") name a 16-bit
// UUID on the Bluetooth base UUID; 36 characters a full 128-bit one.
struct UUID {
    std::array<std::uint8_t, 16> bytes{};

    static std::optional<UUID> parse(std::string_view text);
    // Parses text known to be valid (a constant); aborts on a bad one.
    static UUID of(std::string_view text);
    static UUID from16(std::uint16_t value);
    static UUID random();
    // "180F" for a 16-bit UUID on the base UUID, else the upper-case 36-character form.
    std::string string() const;
    // Always the 36-character form (upper case), as peripheral identifiers are written.
    std::string fullString() const;
    auto operator<=>(const UUID &) const = default;
};

// The adapter state; raw values as the phone platform numbers them.
enum class ManagerState : int { unknown = 0, resetting = 1, unsupported = 2, unauthorized = 3, poweredOff = 4, poweredOn = 5 };
enum class PeripheralState : int { disconnected = 0, connecting = 1, connected = 2, disconnecting = 3 };
enum class WriteType : int { withResponse = 0, withoutResponse = 1 };
const char *text(PeripheralState state);

// An error reported by the stack or the peer.
struct Error {
    std::string domain = "Bluetooth";
    int code = 0;
    std::string description;
    bool operator==(const Error &) const = default;
};

// Advertisement data by key; values keep the type they arrived with.
using AdvertisementValue = std::variant<std::string, std::vector<UUID>, Bytes, std::int64_t, bool>;
using AdvertisementData = std::map<std::string, AdvertisementValue, std::less<>>;
namespace advertisement_key {
inline constexpr std::string_view localName = "kCBAdvDataLocalName";
inline constexpr std::string_view serviceUUIDs = "kCBAdvDataServiceUUIDs";
inline constexpr std::string_view manufacturerData = "kCBAdvDataManufacturerData";
}  // namespace advertisement_key

class Peripheral;
class Service;

enum CharacteristicProperty : std::uint32_t {
    read = 0x02,
    writeWithoutResponse = 0x04,
    write = 0x08,
    notify = 0x10,
};

class Characteristic {
public:
    Characteristic(UUID uuid, std::uint32_t properties, std::weak_ptr<Service> service);
    const UUID &uuid() const { return uuid_; }
    std::uint32_t properties() const { return properties_; }
    std::shared_ptr<Service> service() const { return service_.lock(); }
    // The last value read or notified.
    std::optional<Bytes> value() const;
    bool isNotifying() const;
    std::string description() const;

    // Backends only.
    void setValue(std::optional<Bytes> value);
    void setNotifying(bool on);

private:
    UUID uuid_;
    std::uint32_t properties_;
    std::weak_ptr<Service> service_;
    mutable std::mutex mutex_;
    std::optional<Bytes> value_;
    bool notifying_ = false;
};

class Service {
public:
    Service(UUID uuid, std::weak_ptr<Peripheral> peripheral);
    const UUID &uuid() const { return uuid_; }
    std::shared_ptr<Peripheral> peripheral() const { return peripheral_.lock(); }
    // Absent until discovered.
    std::optional<std::vector<std::shared_ptr<Characteristic>>> characteristics() const;
    std::string description() const;

    // Backends only.
    void setCharacteristics(std::vector<std::shared_ptr<Characteristic>> list);

private:
    UUID uuid_;
    std::weak_ptr<Peripheral> peripheral_;
    mutable std::mutex mutex_;
    std::optional<std::vector<std::shared_ptr<Characteristic>>> characteristics_;
};

// Told of a peripheral's events, on its central's queue. Every member does nothing
// by default.
class PeripheralDelegate {
public:
    virtual ~PeripheralDelegate() = default;
    virtual void peripheralDidUpdateName(const std::shared_ptr<Peripheral> &) {}
    virtual void didModifyServices(const std::shared_ptr<Peripheral> &, const std::vector<std::shared_ptr<Service>> &) {}
    virtual void didReadRSSI(const std::shared_ptr<Peripheral> &, int, const std::optional<Error> &) {}
    virtual void didDiscoverServices(const std::shared_ptr<Peripheral> &, const std::optional<Error> &) {}
    virtual void didDiscoverCharacteristics(const std::shared_ptr<Peripheral> &, const std::shared_ptr<Service> &,
                                            const std::optional<Error> &) {}
    virtual void didUpdateValue(const std::shared_ptr<Peripheral> &, const std::shared_ptr<Characteristic> &,
                                const std::optional<Error> &) {}
    virtual void didWriteValue(const std::shared_ptr<Peripheral> &, const std::shared_ptr<Characteristic> &,
                               const std::optional<Error> &) {}
    virtual void didUpdateNotificationState(const std::shared_ptr<Peripheral> &, const std::shared_ptr<Characteristic> &,
                                            const std::optional<Error> &) {}
};

class Peripheral : public std::enable_shared_from_this<Peripheral> {
public:
    virtual ~Peripheral();
    const UUID &identifier() const { return identifier_; }
    std::optional<std::string> name() const;
    PeripheralState state() const;
    // The connection state as an observable value (set before the central's
    // delegate hears of a connection or disconnection).
    reactive::Property<PeripheralState> stateProperty() const { return state_.view(); }
    // Absent until discovered.
    std::optional<std::vector<std::shared_ptr<Service>>> services() const;
    void setDelegate(std::weak_ptr<PeripheralDelegate> delegate);
    std::shared_ptr<PeripheralDelegate> delegate() const;
    // "<Peripheral: identifier, name = …, state = …>"
    std::string description() const;

    // Absent lists mean "all".
    virtual void discoverServices(std::optional<std::vector<UUID>> uuids) = 0;
    virtual void discoverCharacteristics(std::optional<std::vector<UUID>> uuids, const std::shared_ptr<Service> &service) = 0;
    virtual void readValue(const std::shared_ptr<Characteristic> &characteristic) = 0;
    virtual void writeValue(const Bytes &data, const std::shared_ptr<Characteristic> &characteristic, WriteType type) = 0;
    virtual void setNotifyValue(bool enabled, const std::shared_ptr<Characteristic> &characteristic) = 0;
    virtual void readRSSI() = 0;

protected:
    explicit Peripheral(UUID identifier);
    void setName(std::optional<std::string> name);
    void setState(PeripheralState state);
    void setServices(std::optional<std::vector<std::shared_ptr<Service>>> services);

private:
    UUID identifier_;
    mutable std::mutex mutex_;
    std::optional<std::string> name_;
    reactive::MutableProperty<PeripheralState> state_{PeripheralState::disconnected};
    std::optional<std::vector<std::shared_ptr<Service>>> services_;
    std::weak_ptr<PeripheralDelegate> delegate_;
};

// Told of the central's events, on its queue. Every member does nothing by default.
class CentralManagerDelegate {
public:
    virtual ~CentralManagerDelegate() = default;
    virtual void centralManagerDidUpdateState() {}
    virtual void didDiscover(const std::shared_ptr<Peripheral> &, const AdvertisementData &, int /*rssi*/) {}
    virtual void didConnect(const std::shared_ptr<Peripheral> &) {}
    virtual void didFailToConnect(const std::shared_ptr<Peripheral> &, const std::optional<Error> &) {}
    virtual void didDisconnectPeripheral(const std::shared_ptr<Peripheral> &, const std::optional<Error> &) {}
};

struct CentralOptions {
    bool showPowerAlert = true;
};

class CentralManager {
public:
    virtual ~CentralManager();
    ManagerState state() const;
    bool isScanning() const { return scanning_.value(); }
    // The scanning flag as an observable value.
    reactive::Property<bool> isScanningProperty() const { return scanning_.view(); }
    const std::shared_ptr<dispatch::Queue> &queue() const { return queue_; }

    // Reports peripherals advertising one of `services` (absent: all) through
    // didDiscover, once per advertisement received.
    virtual void scanForPeripherals(std::optional<std::vector<UUID>> services) = 0;
    virtual void stopScan() = 0;
    // Connects; the request stays pending (no time limit) until the peripheral is
    // reachable, fails, or is cancelled.
    virtual void connect(const std::shared_ptr<Peripheral> &peripheral) = 0;
    // Ends this program's link or pending request. A link another program holds to
    // the same device stays up; this central only stops using it.
    virtual void cancelPeripheralConnection(const std::shared_ptr<Peripheral> &peripheral) = 0;
    // Peripherals connected to the system (by any program) offering one of `services`.
    virtual std::vector<std::shared_ptr<Peripheral>> retrieveConnectedPeripherals(const std::vector<UUID> &services) = 0;
    // Peripherals known under these identifiers.
    virtual std::vector<std::shared_ptr<Peripheral>> retrievePeripherals(const std::vector<UUID> &identifiers) = 0;

protected:
    CentralManager(std::weak_ptr<CentralManagerDelegate> delegate, std::shared_ptr<dispatch::Queue> queue);
    std::shared_ptr<CentralManagerDelegate> delegate() const { return delegate_.lock(); }
    void setState(ManagerState state);
    void setScanning(bool on) { scanning_.set(on); }

private:
    std::weak_ptr<CentralManagerDelegate> delegate_;
    std::shared_ptr<dispatch::Queue> queue_;
    std::atomic<int> state_{int(ManagerState::unknown)};
    reactive::MutableProperty<bool> scanning_{false};
};

// Makes central managers. The backend in use is process-wide.
class Backend {
public:
    virtual ~Backend() = default;
    virtual std::shared_ptr<CentralManager> makeCentralManager(std::weak_ptr<CentralManagerDelegate> delegate,
                                                               std::shared_ptr<dispatch::Queue> queue,
                                                               const CentralOptions &options) = 0;
};

// null restores the default (VANTOR_BLUETOOTH_BACKEND: "simulated" or "bluez").
void setBackend(std::shared_ptr<Backend> backend);
std::shared_ptr<Backend> backend();

// A central manager of the current backend; queue null: the main queue.
std::shared_ptr<CentralManager> makeCentralManager(std::weak_ptr<CentralManagerDelegate> delegate,
                                                   std::shared_ptr<dispatch::Queue> queue,
                                                   const CentralOptions &options = {});

}  // namespace platform::bluetooth

template<>
struct std::hash<platform::bluetooth::UUID> {
    std::size_t operator()(const platform::bluetooth::UUID &u) const noexcept
    {
        std::size_t h = 0;
        for (auto b : u.bytes)
            h = h * 131 + b;
        return h;
    }
};
