#pragma once
// Inside the BlueZ backend: what it needs of the daemon (the methods it calls) and
// what it hears from it (the object manager's signals, property changes and the bus
// name's owner), apart from the D-Bus connection, so that the backend runs over the
// system bus or over a fake one (the fuzzer's).
//
// Thread rules: the backend calls BusCalls on its worker queue only (Connect's
// answer may arrive on any thread). BusEvents may be called from any one thread at a
// time; each event is handed to the worker queue in arrival order.

#include <Platform/Bluetooth/Bluetooth.h>

#include <sdbus-c++/sdbus-c++.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::bluetooth::bluez::detail {

using Properties = std::map<std::string, sdbus::Variant>;
using Interfaces = std::map<std::string, Properties>;
using ManagedObjects = std::map<sdbus::ObjectPath, Interfaces>;

inline constexpr const char *kService = "org.bluez";
inline constexpr const char *kAdapter = "org.bluez.Adapter1";
inline constexpr const char *kDevice = "org.bluez.Device1";
inline constexpr const char *kGattService = "org.bluez.GattService1";
inline constexpr const char *kGattCharacteristic = "org.bluez.GattCharacteristic1";

class BusEvents;

// The daemon's methods. Each throws sdbus::Error when the daemon answers with an
// error (or is not there).
class BusCalls {
public:
    virtual ~BusCalls() = default;
    // Starts handing what the daemon says to `events` (before its objects are first read,
    // so that nothing falls between).
    virtual void listen(std::weak_ptr<BusEvents> events) = 0;
    virtual ManagedObjects managedObjects() = 0;
    // A method without arguments or result (StartDiscovery, Disconnect, StartNotify …).
    virtual void call(const std::string &path, const char *interface, const char *method) = 0;
    virtual void setDiscoveryFilter(const std::string &adapter, const Properties &filter) = 0;
    virtual std::vector<std::uint8_t> readValue(const std::string &path) = 0;
    virtual void writeValue(const std::string &path, const std::vector<std::uint8_t> &data, const Properties &options) = 0;
    // Device1.Connect without waiting; `done` gets the error's message, or none.
    virtual void connect(const std::string &path, std::function<void(std::optional<std::string> error)> done) = 0;
    // No more events and no more answers after this returns.
    virtual void stop() = 0;
    // After busLost(): a new connection to the bus, listening to the same events as
    // before (the old one's handlers and calls are dropped). False while the bus is
    // not there (again); a bus that cannot be reached again answers false for good.
    virtual bool reconnect() { return false; }
};

// What the daemon says, in the order it said it.
class BusEvents {
public:
    virtual ~BusEvents() = default;
    virtual void interfacesAdded(std::string path, Interfaces interfaces) = 0;
    virtual void interfacesRemoved(std::string path, std::vector<std::string> interfaces) = 0;
    virtual void propertiesChanged(std::string path, std::string interface, Properties changed) = 0;
    // org.bluez has an owner again (the daemon started) or none (it stopped).
    virtual void daemonAppeared() = 0;
    virtual void daemonVanished() = 0;
    // The bus itself has gone (its daemon ended): nothing is heard or called until a
    // reconnect() succeeds.
    virtual void busLost() = 0;
    // Waits until the events handed over so far have been worked on (tests, fuzzers;
    // what they deliver to the centrals may still be queued there).
    virtual void settle() = 0;
};

struct BackendOnBus {
    std::shared_ptr<Backend> backend;
    std::shared_ptr<BusEvents> events;
};

// A backend over `calls`, having read the daemon's objects; no backend when they
// cannot be read. `calls` is stopped when the backend goes.
BackendOnBus makeBackendOnBus(std::shared_ptr<BusCalls> calls);

}  // namespace platform::bluetooth::bluez::detail
