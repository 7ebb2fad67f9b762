#include <Platform/Bluetooth/BlueZ.h>

#include "BackendSelection.h"

#include <Platform/Dispatch/Dispatch.h>
#include <Platform/Log/Log.h>

#include <sdbus-c++/sdbus-c++.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <set>

namespace platform::bluetooth {

namespace detail {
std::shared_ptr<Backend> makeBlueZBackendFromEnvironment()
{
    return bluez::makeBackend();
}
}  // namespace detail

namespace bluez {

namespace {

using Properties = std::map<std::string, sdbus::Variant>;
using Interfaces = std::map<std::string, Properties>;

constexpr const char *kService = "org.bluez";
constexpr const char *kAdapter = "org.bluez.Adapter1";
constexpr const char *kDevice = "org.bluez.Device1";
constexpr const char *kGattService = "org.bluez.GattService1";
constexpr const char *kGattCharacteristic = "org.bluez.GattCharacteristic1";

const log::Logger &logger()
{
    // Never destroyed: pool threads may still log while the process exits.
    static const log::Logger &l = *new log::Logger("com.vantor.platform", "bluetooth.bluez");
    return l;
}

template<typename T>
std::optional<T> prop(const Properties &p, const std::string &name)
{
    auto it = p.find(name);
    if (it == p.end() || !it->second.containsValueOfType<T>())
        return std::nullopt;
    return it->second.get<T>();
}

Error toError(const sdbus::Error &e)
{
    return Error{e.getName(), 1, e.getMessage()};
}

std::chrono::milliseconds backOff(int attempt)
{
    std::chrono::milliseconds d{1000};
    for (int i = 1; i < attempt && d < std::chrono::seconds(60); ++i)
        d *= 2;
    return std::min<std::chrono::milliseconds>(d, std::chrono::seconds(60));
}

}  // namespace

UUID identifierForAddress(const std::string &address)
{
    // A fixed prefix, then the six address bytes.
    UUID u = UUID::of("56414E54-4F52-4000-8000-000000000000");
    int byte = 10;
    for (std::size_t i = 0; i + 1 < address.size() && byte < 16; i += 3) {
        u.bytes[std::size_t(byte++)] = std::uint8_t(std::stoi(address.substr(i, 2), nullptr, 16));
    }
    return u;
}

class Bus;
class BlueZCentral;

class BlueZPeripheral final : public Peripheral {
public:
    BlueZPeripheral(UUID id, std::string path, std::weak_ptr<BlueZCentral> central)
        : Peripheral(id), path(std::move(path)), central_(std::move(central))
    {
    }
    void discoverServices(std::optional<std::vector<UUID>> uuids) override;
    void discoverCharacteristics(std::optional<std::vector<UUID>> uuids, const std::shared_ptr<Service> &service) override;
    void readValue(const std::shared_ptr<Characteristic> &characteristic) override;
    void writeValue(const Bytes &data, const std::shared_ptr<Characteristic> &characteristic, WriteType type) override;
    void setNotifyValue(bool enabled, const std::shared_ptr<Characteristic> &characteristic) override;
    void readRSSI() override;

    using Peripheral::setName;
    using Peripheral::setServices;
    using Peripheral::setState;

    const std::string path;
    std::weak_ptr<BlueZCentral> central_;
    // Worker queue only.
    bool wantConnection = false;  // a connect request of ours is pending or made
    bool ourLink = false;         // we called Connect (and so may call Disconnect)
    bool linked = false;          // reported connected to the delegate
    bool cancelling = false;
    int attempts = 0;
    std::optional<std::vector<UUID>> pendingDiscovery;
    bool discoveryPending = false;
    std::map<std::string, std::shared_ptr<Service>> services;              // by object path
    std::map<std::string, std::shared_ptr<Characteristic>> characteristics;  // by object path
    std::string pathOf(const std::shared_ptr<Characteristic> &c) const
    {
        for (auto &[p, ch] : characteristics)
            if (ch == c)
                return p;
        return {};
    }
};

// The connection, the object cache and the worker queue, shared by the centrals.
class Bus : public std::enable_shared_from_this<Bus> {
public:
    std::unique_ptr<sdbus::IConnection> connection;
    std::shared_ptr<dispatch::Queue> worker = dispatch::Queue::makeSerial("com.vantor.bluetooth.bluez");
    std::map<std::string, Interfaces> objects;  // worker queue only
    std::vector<std::weak_ptr<BlueZCentral>> centrals;

    ~Bus()
    {
        if (connection)
            connection->leaveEventLoop();
    }

    // Called by the owner of the connection before it lets go. Stops the signal thread, so
    // no more blocks holding the bus are posted, then lets the blocks already posted run and
    // drops the cached values on the worker queue. Without this the last reference could die
    // in a block on a pool thread, which then destroyed the cached variants (whose messages
    // share sdbus's process-wide message connection) while the process was already exiting.
    void close()
    {
        if (connection)
            connection->leaveEventLoop();
        (void)worker->sync([this] {
            objects.clear();
            centrals.clear();
        });
    }

    std::unique_ptr<sdbus::IProxy> proxy(const std::string &path) { return sdbus::createProxy(*connection, kService, path); }

    std::optional<std::string> adapterPath() const
    {
        for (auto &[path, ifaces] : objects)
            if (ifaces.count(kAdapter))
                return path;
        return std::nullopt;
    }
    ManagerState state() const
    {
        auto path = adapterPath();
        if (!path)
            return ManagerState::unsupported;
        auto powered = prop<bool>(objects.at(*path).at(kAdapter), "Powered");
        return powered.value_or(false) ? ManagerState::poweredOn : ManagerState::poweredOff;
    }
    void load()
    {
        auto root = proxy("/");
        std::map<sdbus::ObjectPath, Interfaces> managed;
        root->callMethod("GetManagedObjects").onInterface("org.freedesktop.DBus.ObjectManager").storeResultsTo(managed);
        objects.clear();
        for (auto &[path, ifaces] : managed)
            objects[path] = ifaces;
    }
    void changed(const std::string &path, const std::string &iface, const Properties &props);
    void added(const std::string &path, const Interfaces &ifaces);
    void removed(const std::string &path, const std::vector<std::string> &ifaces);
};

class BlueZCentral final : public CentralManager, public std::enable_shared_from_this<BlueZCentral> {
public:
    BlueZCentral(std::shared_ptr<Bus> bus, std::weak_ptr<CentralManagerDelegate> delegate, std::shared_ptr<dispatch::Queue> queue)
        : CentralManager(std::move(delegate), std::move(queue)), bus_(std::move(bus))
    {
    }

    void scanForPeripherals(std::optional<std::vector<UUID>> services) override;
    void stopScan() override;
    void connect(const std::shared_ptr<Peripheral> &peripheral) override;
    void cancelPeripheralConnection(const std::shared_ptr<Peripheral> &peripheral) override;
    std::vector<std::shared_ptr<Peripheral>> retrieveConnectedPeripherals(const std::vector<UUID> &services) override;
    std::vector<std::shared_ptr<Peripheral>> retrievePeripherals(const std::vector<UUID> &identifiers) override;

    // Worker queue.
    void deliver(std::function<void(CentralManagerDelegate *)> work)
    {
        std::weak_ptr<BlueZCentral> weak = shared_from_this();
        queue()->async([weak, work = std::move(work)] {
            if (auto self = weak.lock()) {
                auto d = self->delegate();
                work(d.get());
            }
        });
    }
    std::shared_ptr<BlueZPeripheral> peripheralAt(const std::string &path)
    {
        auto &p = peripherals_[path];
        if (!p) {
            const auto &props = bus_->objects[path][kDevice];
            p = std::make_shared<BlueZPeripheral>(identifierForAddress(prop<std::string>(props, "Address").value_or("00:00:00:00:00:00")),
                                                  path, weak_from_this());
            p->setName(prop<std::string>(props, "Name") ? prop<std::string>(props, "Name") : prop<std::string>(props, "Alias"));
        }
        return p;
    }
    std::vector<std::string> devicePaths() const
    {
        std::vector<std::string> out;
        for (auto &[path, ifaces] : bus_->objects)
            if (ifaces.count(kDevice))
                out.push_back(path);
        return out;
    }
    static std::vector<UUID> uuidsOf(const Properties &device)
    {
        std::vector<UUID> out;
        for (auto &s : prop<std::vector<std::string>>(device, "UUIDs").value_or(std::vector<std::string>{}))
            if (auto u = UUID::parse(s))
                out.push_back(*u);
        return out;
    }
    void report(const std::string &path);
    void tryConnect(const std::shared_ptr<BlueZPeripheral> &p);
    void deviceChanged(const std::string &path, const Properties &changed);
    void stateMaybeChanged();
    void characteristicChanged(const std::string &path, const Properties &changed);

    std::shared_ptr<Bus> bus_;
    std::map<std::string, std::shared_ptr<BlueZPeripheral>> peripherals_;
    std::optional<std::optional<std::vector<UUID>>> filter_;  // set while scanning
};

// --- Bus events (worker queue) ----------------------------------------------------

void Bus::changed(const std::string &path, const std::string &iface, const Properties &props)
{
    auto &cached = objects[path][iface];
    for (auto &[k, v] : props)
        cached[k] = v;
    for (auto &w : centrals)
        if (auto c = w.lock()) {
            if (iface == kAdapter)
                c->stateMaybeChanged();
            else if (iface == kDevice)
                c->deviceChanged(path, props);
            else if (iface == kGattCharacteristic)
                c->characteristicChanged(path, props);
        }
}

void Bus::added(const std::string &path, const Interfaces &ifaces)
{
    for (auto &[iface, props] : ifaces)
        objects[path][iface] = props;
    for (auto &w : centrals)
        if (auto c = w.lock()) {
            if (ifaces.count(kAdapter))
                c->stateMaybeChanged();
            if (ifaces.count(kDevice))
                c->report(path);
        }
}

void Bus::removed(const std::string &path, const std::vector<std::string> &ifaces)
{
    for (auto &i : ifaces)
        objects[path].erase(i);
    if (objects[path].empty())
        objects.erase(path);
    for (auto &w : centrals)
        if (auto c = w.lock())
            c->stateMaybeChanged();
}

// --- Central (worker queue unless said otherwise) ------------------------------------

void BlueZCentral::stateMaybeChanged()
{
    const auto s = bus_->state();
    if (s == state())
        return;
    deliver([self = shared_from_this(), s](CentralManagerDelegate *d) {
        self->setState(s);
        if (d)
            d->centralManagerDidUpdateState();
    });
}

void BlueZCentral::report(const std::string &path)
{
    if (!filter_)
        return;
    const auto &device = bus_->objects[path][kDevice];
    const auto uuids = uuidsOf(device);
    if (*filter_ && std::none_of((*filter_)->begin(), (*filter_)->end(), [&](const UUID &u) {
            return std::find(uuids.begin(), uuids.end(), u) != uuids.end();
        }))
        return;
    auto p = peripheralAt(path);
    AdvertisementData data;
    if (auto name = prop<std::string>(device, "Name"))
        data.emplace(std::string(advertisement_key::localName), *name);
    data.emplace(std::string(advertisement_key::serviceUUIDs), uuids);
    const int rssi = prop<std::int16_t>(device, "RSSI").value_or(127);
    deliver([p, data, rssi](CentralManagerDelegate *d) {
        if (d)
            d->didDiscover(p, data, rssi);
    });
}

void BlueZCentral::deviceChanged(const std::string &path, const Properties &changed)
{
    if (changed.count("RSSI") || changed.count("UUIDs") || changed.count("ManufacturerData") || changed.count("Name"))
        report(path);
    auto it = peripherals_.find(path);
    if (it == peripherals_.end())
        return;
    auto p = it->second;
    if (auto name = prop<std::string>(changed, "Name"))
        deliver([p, name](CentralManagerDelegate *) {
            p->setName(name);
            if (auto d = p->delegate())
                d->peripheralDidUpdateName(p);
        });
    if (auto connected = prop<bool>(changed, "Connected")) {
        if (*connected && p->wantConnection && !p->linked) {
            p->linked = true;
            p->attempts = 0;
            deliver([p](CentralManagerDelegate *d) {
                p->setState(PeripheralState::connected);
                if (d)
                    d->didConnect(p);
            });
        } else if (!*connected && p->linked) {
            p->linked = false;
            p->ourLink = false;
            const bool asked = p->cancelling || !p->wantConnection;
            p->wantConnection = false;
            p->cancelling = false;
            std::optional<Error> error;
            if (!asked)
                error = Error{"org.bluez", 7, "The specified device has disconnected from us."};
            deliver([p, error](CentralManagerDelegate *d) {
                p->setState(PeripheralState::disconnected);
                if (d)
                    d->didDisconnectPeripheral(p, error);
            });
        }
    }
    if (prop<bool>(changed, "ServicesResolved").value_or(false) && p->discoveryPending) {
        p->discoveryPending = false;
        p->discoverServices(p->pendingDiscovery);
    }
}

void BlueZCentral::characteristicChanged(const std::string &path, const Properties &changed)
{
    auto value = prop<std::vector<std::uint8_t>>(changed, "Value");
    if (!value)
        return;
    for (auto &[devicePath, p] : peripherals_) {
        auto it = p->characteristics.find(path);
        if (it == p->characteristics.end())
            continue;
        auto c = it->second;
        if (!c->isNotifying())
            return;
        deliver([p = p, c, value](CentralManagerDelegate *) {
            c->setValue(*value);
            if (auto d = p->delegate())
                d->didUpdateValue(p, c, std::nullopt);
        });
        return;
    }
}

void BlueZCentral::scanForPeripherals(std::optional<std::vector<UUID>> services)
{
    auto self = shared_from_this();
    bus_->worker->async([self, services] {
        self->filter_ = services;
        try {
            auto adapter = self->bus_->adapterPath();
            if (!adapter)
                return;
            auto proxy = self->bus_->proxy(*adapter);
            Properties filter{{"Transport", sdbus::Variant(std::string("le"))}};
            if (services) {
                std::vector<std::string> list;
                for (auto &u : *services)
                    list.push_back(u.fullString());
                filter["UUIDs"] = sdbus::Variant(list);
            }
            proxy->callMethod("SetDiscoveryFilter").onInterface(kAdapter).withArguments(filter);
            proxy->callMethod("StartDiscovery").onInterface(kAdapter);
        } catch (const sdbus::Error &e) {
            logger().error("StartDiscovery failed: {}", e.getMessage());
        }
        self->setScanning(true);
        for (auto &path : self->devicePaths())
            self->report(path);
    });
}

void BlueZCentral::stopScan()
{
    auto self = shared_from_this();
    bus_->worker->async([self] {
        if (!self->filter_)
            return;
        self->filter_.reset();
        try {
            if (auto adapter = self->bus_->adapterPath())
                self->bus_->proxy(*adapter)->callMethod("StopDiscovery").onInterface(kAdapter);
        } catch (const sdbus::Error &e) {
            logger().info("StopDiscovery: {}", e.getMessage());
        }
        self->setScanning(false);
    });
}

void BlueZCentral::tryConnect(const std::shared_ptr<BlueZPeripheral> &p)
{
    if (!p->wantConnection || p->linked)
        return;
    const auto &device = bus_->objects[p->path][kDevice];
    if (prop<bool>(device, "Connected").value_or(false)) {
        // Another program's link (or one left over): use it as it is.
        p->linked = true;
        deliver([p](CentralManagerDelegate *d) {
            p->setState(PeripheralState::connected);
            if (d)
                d->didConnect(p);
        });
        return;
    }
    p->ourLink = true;
    std::weak_ptr<BlueZCentral> weak = shared_from_this();
    try {
        auto proxy = bus_->proxy(p->path);
        proxy->callMethodAsync("Connect").onInterface(kDevice).uponReplyInvoke([weak, p](const sdbus::Error *error) {
            if (!error)
                return;  // Connected=true arrives as a property change
            auto self = weak.lock();
            if (!self)
                return;
            const std::string message = error->getMessage();
            self->bus_->worker->async([weak, p, message] {
                auto self = weak.lock();
                if (!self || !p->wantConnection || p->linked)
                    return;
                // Out of reach: keep the request pending and ask again later.
                const auto delay = backOff(++p->attempts);
                logger().info("Connect {} failed ({}); again in {} ms", p->path, message, delay.count());
                self->bus_->worker->asyncAfter(delay, [weak, p] {
                    if (auto self = weak.lock())
                        self->tryConnect(p);
                });
            });
        });
    } catch (const sdbus::Error &e) {
        logger().error("Connect {}: {}", p->path, e.getMessage());
    }
}

void BlueZCentral::connect(const std::shared_ptr<Peripheral> &peripheral)
{
    auto p = std::dynamic_pointer_cast<BlueZPeripheral>(peripheral);
    if (!p)
        return;
    auto self = shared_from_this();
    bus_->worker->async([self, p] {
        if (p->wantConnection || p->linked)
            return;
        p->wantConnection = true;
        p->attempts = 0;
        p->setState(PeripheralState::connecting);
        self->tryConnect(p);
    });
}

void BlueZCentral::cancelPeripheralConnection(const std::shared_ptr<Peripheral> &peripheral)
{
    auto p = std::dynamic_pointer_cast<BlueZPeripheral>(peripheral);
    if (!p)
        return;
    auto self = shared_from_this();
    bus_->worker->async([self, p] {
        if (!p->linked || !p->ourLink) {
            // A pending request, or another program's link: only we stop using it.
            const bool wasInUse = p->linked || p->wantConnection;
            p->wantConnection = false;
            p->linked = false;
            if (wasInUse)
                self->deliver([p](CentralManagerDelegate *d) {
                    p->setState(PeripheralState::disconnected);
                    if (d)
                        d->didDisconnectPeripheral(p, std::nullopt);
                });
            return;
        }
        p->cancelling = true;
        p->setState(PeripheralState::disconnecting);
        try {
            self->bus_->proxy(p->path)->callMethod("Disconnect").onInterface(kDevice);
        } catch (const sdbus::Error &e) {
            logger().error("Disconnect {}: {}", p->path, e.getMessage());
        }
    });
}

std::vector<std::shared_ptr<Peripheral>> BlueZCentral::retrieveConnectedPeripherals(const std::vector<UUID> &services)
{
    std::vector<std::shared_ptr<Peripheral>> out;
    auto self = shared_from_this();
    (void)bus_->worker->sync([&] {
        for (auto &path : devicePaths()) {
            const auto &device = bus_->objects[path][kDevice];
            if (!prop<bool>(device, "Connected").value_or(false))
                continue;
            const auto uuids = uuidsOf(device);
            if (std::any_of(services.begin(), services.end(),
                            [&](const UUID &u) { return std::find(uuids.begin(), uuids.end(), u) != uuids.end(); }))
                out.push_back(peripheralAt(path));
        }
    });
    return out;
}

std::vector<std::shared_ptr<Peripheral>> BlueZCentral::retrievePeripherals(const std::vector<UUID> &identifiers)
{
    std::vector<std::shared_ptr<Peripheral>> out;
    (void)bus_->worker->sync([&] {
        for (auto &path : devicePaths()) {
            const auto id = identifierForAddress(prop<std::string>(bus_->objects[path][kDevice], "Address").value_or(""));
            if (std::find(identifiers.begin(), identifiers.end(), id) != identifiers.end())
                out.push_back(peripheralAt(path));
        }
    });
    return out;
}

// --- Peripheral ---------------------------------------------------------------------

void BlueZPeripheral::discoverServices(std::optional<std::vector<UUID>> uuids)
{
    auto central = central_.lock();
    if (!central)
        return;
    auto self = std::static_pointer_cast<BlueZPeripheral>(shared_from_this());
    central->bus_->worker->async([central, self, uuids] {
        auto &objects = central->bus_->objects;
        if (!prop<bool>(objects[self->path][kDevice], "ServicesResolved").value_or(false)) {
            self->pendingDiscovery = uuids;
            self->discoveryPending = true;  // carried on when BlueZ has resolved them
            return;
        }
        // The object tree as BlueZ has it now (its GATT objects may have been added
        // before this program listened).
        try {
            central->bus_->load();
        } catch (const sdbus::Error &e) {
            logger().error("GetManagedObjects: {}", e.getMessage());
        }
        std::vector<std::shared_ptr<Service>> found;
        for (auto &[path, ifaces] : objects) {
            auto it = ifaces.find(kGattService);
            if (it == ifaces.end() || prop<sdbus::ObjectPath>(it->second, "Device").value_or(sdbus::ObjectPath()) != self->path)
                continue;
            auto u = UUID::parse(prop<std::string>(it->second, "UUID").value_or(""));
            if (!u || (uuids && std::find(uuids->begin(), uuids->end(), *u) == uuids->end()))
                continue;
            auto &service = self->services[path];
            if (!service)
                service = std::make_shared<Service>(*u, self);
            found.push_back(service);
        }
        central->deliver([self, found](CentralManagerDelegate *) {
            self->setServices(found);
            if (auto d = self->delegate())
                d->didDiscoverServices(self, std::nullopt);
        });
    });
}

void BlueZPeripheral::discoverCharacteristics(std::optional<std::vector<UUID>> uuids, const std::shared_ptr<Service> &service)
{
    auto central = central_.lock();
    if (!central)
        return;
    auto self = std::static_pointer_cast<BlueZPeripheral>(shared_from_this());
    central->bus_->worker->async([central, self, uuids, service] {
        std::string servicePath;
        for (auto &[path, s] : self->services)
            if (s == service)
                servicePath = path;
        std::vector<std::shared_ptr<Characteristic>> found;
        for (auto &[path, ifaces] : central->bus_->objects) {
            auto it = ifaces.find(kGattCharacteristic);
            if (it == ifaces.end() || prop<sdbus::ObjectPath>(it->second, "Service").value_or(sdbus::ObjectPath()) != servicePath)
                continue;
            auto u = UUID::parse(prop<std::string>(it->second, "UUID").value_or(""));
            if (!u || (uuids && std::find(uuids->begin(), uuids->end(), *u) == uuids->end()))
                continue;
            std::uint32_t properties = 0;
            for (auto &flag : prop<std::vector<std::string>>(it->second, "Flags").value_or(std::vector<std::string>{})) {
                if (flag == "read")
                    properties |= CharacteristicProperty::read;
                else if (flag == "write")
                    properties |= CharacteristicProperty::write;
                else if (flag == "write-without-response")
                    properties |= CharacteristicProperty::writeWithoutResponse;
                else if (flag == "notify" || flag == "indicate")
                    properties |= CharacteristicProperty::notify;
            }
            auto c = std::make_shared<Characteristic>(*u, properties, service);
            self->characteristics[path] = c;
            found.push_back(c);
        }
        central->deliver([self, service, found](CentralManagerDelegate *) {
            service->setCharacteristics(found);
            if (auto d = self->delegate())
                d->didDiscoverCharacteristics(self, service, std::nullopt);
        });
    });
}

void BlueZPeripheral::readValue(const std::shared_ptr<Characteristic> &c)
{
    auto central = central_.lock();
    if (!central)
        return;
    auto self = std::static_pointer_cast<BlueZPeripheral>(shared_from_this());
    central->bus_->worker->async([central, self, c] {
        std::optional<Error> error;
        std::vector<std::uint8_t> value;
        try {
            central->bus_->proxy(self->pathOf(c))
                ->callMethod("ReadValue")
                .onInterface(kGattCharacteristic)
                .withArguments(Properties{})
                .storeResultsTo(value);
        } catch (const sdbus::Error &e) {
            error = toError(e);
        }
        central->deliver([self, c, value, error](CentralManagerDelegate *) {
            if (!error)
                c->setValue(value);
            if (auto d = self->delegate())
                d->didUpdateValue(self, c, error);
        });
    });
}

void BlueZPeripheral::writeValue(const Bytes &data, const std::shared_ptr<Characteristic> &c, WriteType type)
{
    auto central = central_.lock();
    if (!central)
        return;
    auto self = std::static_pointer_cast<BlueZPeripheral>(shared_from_this());
    central->bus_->worker->async([central, self, c, data, type] {
        std::optional<Error> error;
        try {
            Properties options{{"type", sdbus::Variant(std::string(type == WriteType::withResponse ? "request" : "command"))}};
            central->bus_->proxy(self->pathOf(c))->callMethod("WriteValue").onInterface(kGattCharacteristic).withArguments(data, options);
        } catch (const sdbus::Error &e) {
            error = toError(e);
        }
        if (type == WriteType::withResponse)
            central->deliver([self, c, error](CentralManagerDelegate *) {
                if (auto d = self->delegate())
                    d->didWriteValue(self, c, error);
            });
    });
}

void BlueZPeripheral::setNotifyValue(bool enabled, const std::shared_ptr<Characteristic> &c)
{
    auto central = central_.lock();
    if (!central)
        return;
    auto self = std::static_pointer_cast<BlueZPeripheral>(shared_from_this());
    central->bus_->worker->async([central, self, c, enabled] {
        std::optional<Error> error;
        try {
            central->bus_->proxy(self->pathOf(c))->callMethod(enabled ? "StartNotify" : "StopNotify").onInterface(kGattCharacteristic);
        } catch (const sdbus::Error &e) {
            error = toError(e);
        }
        const bool on = error ? c->isNotifying() : enabled;
        central->deliver([self, c, on, error](CentralManagerDelegate *) {
            c->setNotifying(on);
            if (auto d = self->delegate())
                d->didUpdateNotificationState(self, c, error);
        });
    });
}

void BlueZPeripheral::readRSSI()
{
    auto central = central_.lock();
    if (!central)
        return;
    auto self = std::static_pointer_cast<BlueZPeripheral>(shared_from_this());
    central->bus_->worker->async([central, self] {
        auto rssi = prop<std::int16_t>(central->bus_->objects[self->path][kDevice], "RSSI");
        central->deliver([self, rssi](CentralManagerDelegate *) {
            if (auto d = self->delegate())
                d->didReadRSSI(self, rssi.value_or(127),
                               rssi ? std::nullopt : std::optional<Error>(Error{"org.bluez", 2, "No signal strength known."}));
        });
    });
}

// --- Backend ------------------------------------------------------------------------

class BlueZBackend final : public Backend {
public:
    explicit BlueZBackend(std::shared_ptr<Bus> bus) : bus_(std::move(bus)) {}
    ~BlueZBackend() override
    {
        bus_->close();
        slot_ = {};
    }
    std::shared_ptr<CentralManager> makeCentralManager(std::weak_ptr<CentralManagerDelegate> delegate,
                                                       std::shared_ptr<dispatch::Queue> queue, const CentralOptions &) override
    {
        auto c = std::make_shared<BlueZCentral>(bus_, std::move(delegate), std::move(queue));
        auto bus = bus_;
        bus->worker->async([bus, c] {
            bus->centrals.push_back(c);
            c->stateMaybeChanged();
        });
        return c;
    }

private:
    std::shared_ptr<Bus> bus_;
    sdbus::Slot slot_;
    friend std::shared_ptr<Backend> makeBackend(std::optional<std::string>);
};

std::shared_ptr<Backend> makeBackend(std::optional<std::string> busAddress)
{
    auto bus = std::make_shared<Bus>();
    try {
        bus->connection = busAddress ? sdbus::createSessionBusConnectionWithAddress(*busAddress) : sdbus::createSystemBusConnection();
        std::weak_ptr<Bus> weak = bus;
        auto backend = std::make_shared<BlueZBackend>(bus);
        // Signals of the daemon, handed to the worker queue in arrival order.
        backend->slot_ = bus->connection->addMatch("type='signal',sender='org.bluez'", [weak](sdbus::Message &msg) {
            auto bus = weak.lock();
            if (!bus)
                return;
            try {
                const std::string member = msg.getMemberName();
                if (member == "InterfacesAdded") {
                    sdbus::ObjectPath path;
                    Interfaces ifaces;
                    msg >> path >> ifaces;
                    bus->worker->async([bus, path, ifaces] { bus->added(path, ifaces); });
                } else if (member == "InterfacesRemoved") {
                    sdbus::ObjectPath path;
                    std::vector<std::string> ifaces;
                    msg >> path >> ifaces;
                    bus->worker->async([bus, path, ifaces] { bus->removed(path, ifaces); });
                } else if (member == "PropertiesChanged") {
                    std::string iface;
                    Properties changed;
                    msg >> iface >> changed;
                    const std::string path = msg.getPath();
                    bus->worker->async([bus, path, iface, changed] { bus->changed(path, iface, changed); });
                }
            } catch (const sdbus::Error &e) {
                logger().error("BlueZ signal not understood: {}", e.getMessage());
            }
        });
        bus->connection->enterEventLoopAsync();
        std::optional<std::string> failure;
        (void)bus->worker->sync([&] {
            try {
                bus->load();
            } catch (const sdbus::Error &e) {
                failure = e.getMessage();
            }
        });
        if (failure) {
            logger().error("BlueZ is not reachable: {}", *failure);
            return nullptr;
        }
        return backend;
    } catch (const sdbus::Error &e) {
        logger().error("D-Bus is not reachable: {}", e.getMessage());
        return nullptr;
    }
}

}  // namespace bluez
}  // namespace platform::bluetooth
