/*
 * Bluetooth LE centrals that work through the BlueZ daemon on D-Bus. Signals from the daemon
 * arrive in ConnectionCalls on the event loop and are posted to one serial worker queue, where Bus
 * keeps a cached copy of the daemon's object tree and tells the centrals what changed. A central
 * turns that into changes of its peripherals and posts the delegate calls to its own queue.
 * Requests go the other way: they are posted to the worker, call the daemon there, and their
 * results are delivered on the central's queue. Cached objects and link flags have no lock because
 * they belong to the worker queue, so code that touches them must run there.
 */
#include <Platform/Bluetooth/BlueZ.h>

#include "BackendSelection.h"
#include "BlueZBus.h"

#include <Platform/DBus/EventLoop.h>
#include <Platform/Dispatch/Dispatch.h>
#include <Platform/Log/Log.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <map>
#include <mutex>
#include <set>

namespace platform::bluetooth {

namespace detail {
std::shared_ptr<Backend> makeBlueZBackendFromEnvironment()
{
    return bluez::makeBackend();
}
}  // namespace detail

namespace bluez {

using namespace detail;

namespace {

const log::Logger &logger()
{
    // Never destroyed: pool threads may still log while the process exits.
    static const log::Logger &l = *new log::Logger("com.vantor.platform", "bluetooth.bluez");
    return l;
}

// Gives nullopt both when the property is missing and when it holds another D-Bus type, so callers
// treat a malformed value like an absent one. T has to be the exact wire type: RSSI is asked for
// as int16, and asking for int would find nothing.
template<typename T>
std::optional<T> prop(const Properties &p, const std::string &name)
{
    auto it = p.find(name);
    if (it == p.end() || !it->second.containsValueOfType<T>())
        return std::nullopt;
    return it->second.get<T>();
}

// The D-Bus error name becomes the domain text, so callers can tell the daemon's errors apart by
// it; the number is 1 whatever went wrong.
Error toError(const sdbus::Error &e)
{
    return Error{e.getName(), 1, e.getMessage()};
}

// The reason given to didDisconnectPeripheral when a link ends that this program did not ask to
// end; an end it asked for carries no error.
Error linkLostError()
{
    return Error{"org.bluez", 7, "The specified device has disconnected from us."};
}

Error notConnectedError()
{
    return Error{"org.bluez", 6, "The device is not connected."};
}

Error unknownObjectError()
{
    return Error{"org.bluez", 9, "The device's object has gone."};
}

// The wait before the next Connect after `attempt` failures: 1 s, 2 s, 4 s and so on, so attempt 6
// waits 32 s, and attempt 7 would reach 64 s and is cut to 60 s. The loop stops doubling once 60 s
// is passed, so a large attempt count cannot overflow.
std::chrono::milliseconds backOff(int attempt)
{
    std::chrono::milliseconds d{1000};
    for (int i = 1; i < attempt && d < std::chrono::seconds(60); ++i)
        d *= 2;
    return std::min<std::chrono::milliseconds>(d, std::chrono::seconds(60));
}

// Whether `path` is `parent` or an object below it.
bool isAtOrBelow(const std::string &path, const std::string &parent)
{
    if (parent == "/" || path == parent)
        return true;
    // The character after the prefix has to be a slash. Without that test /org/bluez/hci10 would
    // count as below /org/bluez/hci1, and removing one adapter would drop the other's devices.
    return path.size() > parent.size() && path.starts_with(parent) && path[parent.size()] == '/';
}

}  // namespace

// The identifier is computed from the address alone, so a device keeps it across runs and daemon
// restarts, and retrievePeripherals can find it again without anything being stored.
UUID identifierForAddress(const std::string &address)
{
    // A fixed prefix, then the six address bytes; what is no hex pair stays 0.
    UUID u = UUID::of("56414E54-4F52-4000-8000-000000000000");
    // The address fills bytes 10 to 15, the last group of the UUID: AA:BB:CC:DD:EE:FF gives an
    // identifier ending in -AABBCCDDEEFF. The text index moves by 3 to step over two digits and a
    // separator, and the i + 1 test keeps a cut-off last pair from being read past the end.
    std::size_t byte = 10;
    for (std::size_t i = 0; i + 1 < address.size() && byte < 16; i += 3, ++byte) {
        unsigned value = 0;
        const char *first = address.data() + i;
        const auto [end, error] = std::from_chars(first, first + 2, value, 16);
        // from_chars also succeeds on a single digit, as in "1G", so the end position is checked
        // too: a half-valid pair counts as no pair.
        if (error == std::errc() && end == first + 2)
            u.bytes[byte] = std::uint8_t(value);
    }
    return u;
}

class Bus;
class BlueZCentral;

// One remote device as one central sees it. The flags below are the worker's view and run ahead of
// the public state: when a link is made or lost, `linked` changes at once on the worker, while
// state() follows when the delivered block runs on the central's queue.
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
    // Weak because the central owns its peripherals through peripherals_; a strong pointer back
    // would keep both alive forever. Once the central has gone, the requests of this class do
    // nothing and no callback comes.
    std::weak_ptr<BlueZCentral> central_;
    // Worker queue only.
    bool wantConnection = false;  // a connect request of ours is pending or made
    bool ourLink = false;         // we called Connect (and so may call Disconnect)
    bool linked = false;          // reported connected to the delegate
    // Set when Disconnect is called on our own link, so that linkEnded reports the coming end
    // without an error.
    bool cancelling = false;
    bool connectInFlight = false;     // a Connect of ours is waiting for its answer
    std::uint64_t retryGeneration = 0;  // a scheduled retry runs only while this is unchanged
    // Failed Connect calls in a row, the input of backOff(). It goes back to 0 when a link is
    // made, when the device's object appears again and on a new connect().
    int attempts = 0;
    // The UUID filter of a discovery that waits for ServicesResolved. Here nullopt is a valid
    // filter (all services), so whether one is waiting needs the separate flag below.
    std::optional<std::vector<UUID>> pendingDiscovery;
    bool discoveryPending = false;
    std::map<std::string, std::shared_ptr<Service>> services;              // by object path
    std::map<std::string, std::shared_ptr<Characteristic>> characteristics;  // by object path
    // Looks the characteristic up by identity, not by UUID, since a device may have several with
    // the same UUID. The result is empty when its object has gone or a later discovery has put a
    // new Characteristic at that path; onCharacteristic turns that into an error.
    std::string pathOf(const std::shared_ptr<Characteristic> &c) const
    {
        for (auto &[p, ch] : characteristics)
            if (ch == c)
                return p;
        return {};
    }
};

// The daemon's objects as last heard, the worker queue, and the centrals: shared by
// the centrals of one backend.
class Bus : public BusEvents, public std::enable_shared_from_this<Bus> {
public:
    explicit Bus(std::shared_ptr<BusCalls> calls) : calls_(std::move(calls)) {}

    // Blocking daemon calls run here as well, so while one waits for its answer, later events and
    // requests of all centrals on this bus wait behind it.
    const std::shared_ptr<dispatch::Queue> worker = dispatch::Queue::makeSerial("com.vantor.bluetooth.bluez");
    // Worker queue only.
    std::map<std::string, Interfaces> objects;
    // Weak, as each central holds the Bus strongly. Expired entries are swept out in
    // liveCentrals().
    std::vector<std::weak_ptr<BlueZCentral>> centrals;
    // Starts true because makeBackendOnBus loads the tree first and gives up on the backend if the
    // daemon does not answer.
    bool daemonPresent = true;
    bool busGone = false;  // until a new connection is made (the retry timer's)

    // The daemon's methods (worker queue); once the backend closes, every call fails at
    // once instead of waiting for an answer nobody reads any more.
    BusCalls &daemon()
    {
        // Both refusals are thrown as sdbus::Error, so the handlers around daemon calls deal with
        // them as with an error from the daemon itself.
        if (closed_)
            throw sdbus::Error("com.vantor.Bluetooth.Closed", "The Bluetooth backend has closed.");
        if (busGone)
            throw sdbus::Error("com.vantor.Bluetooth.BusLost", "The system bus has gone.");
        return *calls_;
    }

    // Called by the backend before it lets go. Waits for the call the worker may be in
    // (its answer still arrives) and refuses later ones, drops the cached values on the
    // worker queue, then stops the events, so no more blocks holding the bus are posted.
    // Stopping first left a worker waiting in a call forever. Without dropping the
    // values the last reference could die in a block on a pool thread, which then
    // destroyed the cached variants (whose messages share sdbus's process-wide message
    // connection) while the process was already exiting.
    void close()
    {
        (void)worker->sync([this] {
            // Set before the rest, so blocks already queued behind this one find it set and do
            // nothing.
            closed_ = true;
            retry_->cancel();
            objects.clear();
            centrals.clear();
        });
        calls_->stop();
    }

    // BusEvents: each event is worked on on the worker queue, in arrival order.
    void interfacesAdded(std::string path, Interfaces interfaces) override
    {
        post([path = std::move(path), interfaces = std::move(interfaces)](Bus &b) { b.added(path, interfaces); });
    }
    void interfacesRemoved(std::string path, std::vector<std::string> interfaces) override
    {
        post([path = std::move(path), interfaces = std::move(interfaces)](Bus &b) { b.removed(path, interfaces); });
    }
    void propertiesChanged(std::string path, std::string interface, Properties changed) override
    {
        post([path = std::move(path), interface = std::move(interface), changed = std::move(changed)](Bus &b) {
            b.changed(path, interface, changed);
        });
    }
    void daemonAppeared() override
    {
        post([](Bus &b) { b.appeared(); });
    }
    void daemonVanished() override
    {
        post([](Bus &b) { b.vanished(); });
    }
    void busLost() override
    {
        post([](Bus &b) { b.lost(); });
    }
    // The worker is serial, so an empty block run with sync returns only after everything posted
    // before it has run.
    void settle() override { (void)worker->sync([] {}); }
    void listen()
    {
        // The handler holds the Bus weakly because the Bus owns the timer. This and the weak
        // pointer given to listen() need the Bus to be in a shared_ptr already, so the constructor
        // could not do this work.
        retry_->setEventHandler([weak = weak_from_this()] {
            if (auto b = weak.lock(); b && !b->closed_)
                b->reconnect();
        });
        retry_->resume();
        calls_->listen(weak_from_this());
    }

    // The pointer leads into the cache and is valid only until `objects` changes. In particular
    // load() replaces the tree, so look the properties up again after it.
    const Properties *find(const std::string &path, const char *interface) const
    {
        auto object = objects.find(path);
        if (object == objects.end())
            return nullptr;
        auto it = object->second.find(interface);
        return it == object->second.end() ? nullptr : &it->second;
    }
    // With several adapters this picks the one whose path sorts first, since `objects` is an
    // ordered map: hci0 before hci1. State, scanning and discovery all use this choice.
    std::optional<std::string> adapterPath() const
    {
        for (auto &[path, ifaces] : objects)
            if (ifaces.count(kAdapter))
                return path;
        return std::nullopt;
    }
    ManagerState state() const
    {
        // Tested before daemonPresent because lost() changes both flags: a lost bus has to read as
        // unsupported, not as a daemon that is restarting.
        if (busGone)
            return ManagerState::unsupported;
        if (!daemonPresent)
            return ManagerState::resetting;
        auto path = adapterPath();
        if (!path)
            return ManagerState::unsupported;
        // The pointer cannot be null here, as adapterPath() has just found this interface in the
        // same tree. An adapter without a readable Powered value counts as off.
        auto powered = prop<bool>(*find(*path, kAdapter), "Powered");
        return powered.value_or(false) ? ManagerState::poweredOn : ManagerState::poweredOff;
    }
    void load()
    {
        // Fetched before the cache is cleared: when the call throws, the old tree stays as it was
        // and callers that log the error go on with it.
        const auto managed = daemon().managedObjects();
        objects.clear();
        for (auto &[path, ifaces] : managed)
            objects[path] = ifaces;
    }
    // Hands out strong pointers so that no central is destroyed while a caller walks the list and
    // calls into it.
    std::vector<std::shared_ptr<BlueZCentral>> liveCentrals()
    {
        std::erase_if(centrals, [](auto &w) { return w.expired(); });
        std::vector<std::shared_ptr<BlueZCentral>> out;
        for (auto &w : centrals)
            if (auto c = w.lock())
                out.push_back(c);
        return out;
    }

    void changed(const std::string &path, const std::string &iface, const Properties &props);
    void added(const std::string &path, const Interfaces &ifaces);
    void removed(const std::string &path, const std::vector<std::string> &ifaces);
    void appeared();
    void vanished();
    void lost();
    // The retry timer: a new connection to the bus, tried again later (each wait twice
    // the last, up to a limit) while it is not there.
    void reconnect();
    // The daemon's tree read anew (it is there again): the centrals' state, scanning and
    // the devices they asked for go on.
    void reloaded();
    // Every object at or below `path` has gone; the centrals hear of the devices among them.
    void objectsGone(const std::string &path);

private:
    template<typename F>
    void post(F f)
    {
        // A queued event does not keep the Bus alive. Whether it has closed is tested when the
        // block runs, not when it is posted, because close() may come in between.
        std::weak_ptr<Bus> weak = shared_from_this();
        worker->async([weak, f = std::move(f)] {
            if (auto b = weak.lock(); b && !b->closed_)
                f(*b);
        });
    }

    // Waits between tries for the bus: 250 ms, 500 ms, 1 s and so on up to 16 s; the next doubling
    // would be 32 s and is cut to 30 s.
    static constexpr dispatch::Duration kFirstRetry = std::chrono::milliseconds(250);
    static constexpr dispatch::Duration kLongestRetry = std::chrono::seconds(30);

    const std::shared_ptr<BusCalls> calls_;
    // Fires on the worker queue, so reconnect() may touch the cached state. Its initializer uses
    // `worker`, which therefore has to stay declared above it.
    const std::shared_ptr<dispatch::Timer> retry_ = dispatch::Timer::make(worker);
    // Worker queue only.
    dispatch::Duration retryDelay_ = kFirstRetry;
    bool closed_ = false;
};

// One central manager on the shared Bus. It turns cached device properties into discoveries, and
// connection requests into Connect calls that are repeated until the link is made or the request
// is cancelled. Its public requests are posted to the worker, except the two retrieve calls, which
// wait for their result.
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
        // Work still queued when the central dies is dropped. The delegate is looked up when the
        // block runs and may be null by then, so each block tests it before use while still making
        // its state changes.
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
        // One object per path, created on first use and never removed from the map, so the program
        // keeps the same Peripheral through link losses and daemon restarts.
        auto &p = peripherals_[path];
        if (!p) {
            const Properties none;
            const Properties *found = bus_->find(path, kDevice);
            const Properties &props = found ? *found : none;
            p = std::make_shared<BlueZPeripheral>(identifierForAddress(prop<std::string>(props, "Address").value_or("00:00:00:00:00:00")),
                                                  path, weak_from_this());
            // Falls back to Alias for a device that has sent no name. The advertisement data in
            // report() uses Name alone.
            p->setName(prop<std::string>(props, "Name") ? prop<std::string>(props, "Name") : prop<std::string>(props, "Alias"));
        }
        return p;
    }
    // Creates nothing, unlike peripheralAt: changes of a device this central has never handed out
    // need no object.
    std::shared_ptr<BlueZPeripheral> knownPeripheral(const std::string &path) const
    {
        auto it = peripherals_.find(path);
        return it == peripherals_.end() ? nullptr : it->second;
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
        // Strings that do not parse as a UUID are left out rather than failing the whole list.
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
    void startDiscovery();
    // The device object at `path` is there (again): scanning sees it, a pending request goes on at once.
    void deviceAppeared(const std::string &path);
    // It has gone (removed, its adapter removed, or the daemon stopped): a link is lost.
    void deviceGone(const std::string &path);
    // The link ended (the device says so, or it has gone): reported once, as lost unless asked for.
    void linkEnded(const std::shared_ptr<BlueZPeripheral> &p);
    void gattObjectGone(const std::string &path);

    // Strong, so the Bus lives as long as any central does, even after the backend has closed it.
    std::shared_ptr<Bus> bus_;
    std::map<std::string, std::shared_ptr<BlueZPeripheral>> peripherals_;
    // Three cases: the outer optional empty means not scanning, the inner one empty means every
    // device is wanted, and a list means devices offering at least one of its UUIDs. An empty list
    // therefore matches no device.
    std::optional<std::optional<std::vector<UUID>>> filter_;  // set while scanning
};

// --- Bus events (worker queue) ----------------------------------------------------

void Bus::changed(const std::string &path, const std::string &iface, const Properties &props)
{
    // Changes of an object not (or no longer) known are not ours to invent it from.
    auto object = objects.find(path);
    if (object == objects.end() || !object->second.count(iface))
        return;
    // A signal carries just what changed, so it is merged into the cached properties: after a
    // change of RSSI alone, report() still finds the UUIDs and the name. The merge comes before
    // the centrals are told, because they read the cache.
    auto &cached = object->second[iface];
    for (auto &[k, v] : props)
        cached[k] = v;
    for (auto &c : liveCentrals()) {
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
    if (ifaces.count(kAdapter)) {
        // An adapter that comes (back): the daemon's tree as it is now, with the devices
        // it knows under the adapter (their own signals may have come before ours).
        try {
            load();
        } catch (const sdbus::Error &e) {
            logger().error("GetManagedObjects: {}", e.getMessage());
        }
    }
    for (auto &c : liveCentrals()) {
        // The state goes first, so a delegate hears poweredOn before any discovery or connection
        // that follows from it. A scan asked for while there was no adapter starts here.
        if (ifaces.count(kAdapter)) {
            c->stateMaybeChanged();
            c->startDiscovery();
            for (auto &device : c->devicePaths())
                c->deviceAppeared(device);
        }
        if (ifaces.count(kDevice))
            c->deviceAppeared(path);
    }
}

void Bus::removed(const std::string &path, const std::vector<std::string> &ifaces)
{
    const bool adapter = std::find(ifaces.begin(), ifaces.end(), kAdapter) != ifaces.end();
    const bool device = std::find(ifaces.begin(), ifaces.end(), kDevice) != ifaces.end();
    if (adapter || device) {
        // Everything below goes with it (BlueZ need not say so object by object).
        objectsGone(path);
    } else {
        // Other interfaces of the object stay. It is dropped only when its last one goes, so the
        // cache holds no empty objects.
        if (auto object = objects.find(path); object != objects.end()) {
            for (auto &i : ifaces)
                object->second.erase(i);
            if (object->second.empty())
                objects.erase(object);
        }
        for (auto &c : liveCentrals())
            c->gattObjectGone(path);
    }
    // Costs little when no adapter was involved: a central whose state has not changed returns at
    // once.
    for (auto &c : liveCentrals())
        c->stateMaybeChanged();
}

void Bus::objectsGone(const std::string &path)
{
    // The paths are collected first, since erasing from the map while walking it would invalidate
    // the iterator in use.
    std::vector<std::string> gone;
    for (auto &[p, ifaces] : objects)
        if (isAtOrBelow(p, path))
            gone.push_back(p);
    for (auto &p : gone)
        objects.erase(p);
    // The cache is already empty of these objects when the centrals hear of it, so nothing they do
    // in answer can find a removed device. Paths a central does not know are ignored there.
    for (auto &c : liveCentrals())
        for (auto &p : gone) {
            c->gattObjectGone(p);
            c->deviceGone(p);
        }
}

void Bus::vanished()
{
    if (!daemonPresent)
        return;
    logger().info("org.bluez has gone");
    daemonPresent = false;
    // Every path is below the root, so this empties the cache and ends each link the centrals had.
    objectsGone("/");
    for (auto &c : liveCentrals())
        c->stateMaybeChanged();
}

// As the daemon's going, but the state is unsupported until the bus is back.
void Bus::lost()
{
    logger().error("The system bus has gone: no Bluetooth until it is back");
    // The flags are set before the centrals are asked to look, as state() derives the new state
    // from them.
    busGone = true;
    daemonPresent = false;
    objectsGone("/");
    for (auto &c : liveCentrals())
        c->stateMaybeChanged();
    // Each loss starts again at the shortest wait, whatever an earlier outage had reached.
    retryDelay_ = kFirstRetry;
    retry_->schedule(retryDelay_);
}

void Bus::reconnect()
{
    if (!busGone)
        return;
    if (!calls_->reconnect()) {
        // The new wait is stored for the next failure. The first try comes 250 ms after the loss,
        // and if it fails the second follows 500 ms later.
        retryDelay_ = std::min(retryDelay_ * 2, kLongestRetry);
        retry_->schedule(retryDelay_);
        return;
    }
    logger().info("The system bus is back");
    // Has to be cleared before load(), because daemon() refuses every call while it is set.
    busGone = false;
    try {
        load();
        daemonPresent = true;
    } catch (const sdbus::Error &e) {
        // Not on the bus yet: its name's new owner is heard (appeared()).
        logger().notice("org.bluez is not back yet: {}", e.getMessage());
    }
    if (daemonPresent) {
        reloaded();
    } else {
        // The bus is back without the daemon: the state moves from unsupported to resetting until
        // appeared() comes.
        for (auto &c : liveCentrals())
            c->stateMaybeChanged();
    }
}

void Bus::appeared()
{
    logger().info("org.bluez is back");
    daemonPresent = true;
    try {
        load();
    } catch (const sdbus::Error &e) {
        logger().error("GetManagedObjects: {}", e.getMessage());
    }
    reloaded();
}

void Bus::reloaded()
{
    for (auto &c : liveCentrals()) {
        // The same order as for a returning adapter: state, then scanning, then devices. Calls
        // delivered to one central's queue keep that order.
        c->stateMaybeChanged();
        c->startDiscovery();
        for (auto &device : c->devicePaths())
            c->deviceAppeared(device);
    }
}

// --- Central (worker queue unless said otherwise) ------------------------------------

void BlueZCentral::stateMaybeChanged()
{
    const auto s = bus_->state();
    if (s == state())
        return;
    // The state is set on the central's queue right before the callback, so a delegate that asks
    // state() there sees the value it is being told about.
    deliver([self = shared_from_this(), s](CentralManagerDelegate *d) {
        self->setState(s);
        if (d)
            d->centralManagerDidUpdateState();
    });
}

void BlueZCentral::report(const std::string &path)
{
    const Properties *device = bus_->find(path, kDevice);
    // Called for any device change, so it first drops those that come while not scanning or for an
    // object that is not in the cache.
    if (!filter_ || !device)
        return;
    const auto uuids = uuidsOf(*device);
    // Filtered here as well as in the daemon, because the cached tree also holds devices that were
    // there before this scan or that others found.
    if (*filter_ && std::none_of((*filter_)->begin(), (*filter_)->end(), [&](const UUID &u) {
            return std::find(uuids.begin(), uuids.end(), u) != uuids.end();
        }))
        return;
    auto p = peripheralAt(path);
    AdvertisementData data;
    if (auto name = prop<std::string>(*device, "Name"))
        data.emplace(std::string(advertisement_key::localName), *name);
    data.emplace(std::string(advertisement_key::serviceUUIDs), uuids);
    // 127 is given when the daemon has no RSSI for the device, the same value readRSSI reports in
    // that case.
    const int rssi = prop<std::int16_t>(*device, "RSSI").value_or(127);
    deliver([p, data, rssi](CentralManagerDelegate *d) {
        if (d)
            d->didDiscover(p, data, rssi);
    });
}

void BlueZCentral::linkEnded(const std::shared_ptr<BlueZPeripheral> &p)
{
    // Connected=false and the removal of the object may both arrive for one loss; the second stops
    // here. A request that has no link yet also stops here and keeps wantConnection, so
    // deviceAppeared can go on with it.
    if (!p->linked)
        return;
    p->linked = false;
    p->ourLink = false;
    // Worked out before the flags are cleared below, since it depends on them.
    const bool asked = p->cancelling || !p->wantConnection;
    // A lost link is not made again by itself: the program has to call connect() once more.
    p->wantConnection = false;
    p->cancelling = false;
    std::optional<Error> error;
    if (!asked)
        error = linkLostError();
    deliver([p, error](CentralManagerDelegate *d) {
        p->setState(PeripheralState::disconnected);
        // Nothing is notified over a link that is gone.
        if (auto services = p->Peripheral::services())
            for (auto &s : *services)
                if (auto cs = s->characteristics())
                    for (auto &c : *cs)
                        c->setNotifying(false);
        if (d)
            d->didDisconnectPeripheral(p, error);
    });
}

void BlueZCentral::deviceChanged(const std::string &path, const Properties &changed)
{
    // Just the properties an advertisement can change count as a new sighting. A change of
    // Connected, for example, gives no didDiscover.
    if (changed.count("RSSI") || changed.count("UUIDs") || changed.count("ManufacturerData") || changed.count("Name"))
        report(path);
    auto p = knownPeripheral(path);
    if (!p)
        return;
    if (auto name = prop<std::string>(changed, "Name"))
        deliver([p, name](CentralManagerDelegate *) {
            p->setName(name);
            if (auto d = p->delegate())
                d->peripheralDidUpdateName(p);
        });
    if (auto connected = prop<bool>(changed, "Connected")) {
        // Another program's link to a device we did not ask for is not ours to report. The test of
        // `linked` prevents a second didConnect when tryConnect has already found the device
        // connected.
        if (*connected && p->wantConnection && !p->linked) {
            p->linked = true;
            p->attempts = 0;
            deliver([p](CentralManagerDelegate *d) {
                p->setState(PeripheralState::connected);
                if (d)
                    d->didConnect(p);
            });
        } else if (!*connected) {
            linkEnded(p);
        }
    }
    // The flag is cleared first so that the discovery is carried on once. The cache already holds
    // ServicesResolved=true, so the repeated call goes through instead of waiting again.
    if (prop<bool>(changed, "ServicesResolved").value_or(false) && p->discoveryPending) {
        p->discoveryPending = false;
        p->discoverServices(p->pendingDiscovery);
    }
}

void BlueZCentral::deviceAppeared(const std::string &path)
{
    report(path);
    auto p = knownPeripheral(path);
    if (!p || !p->wantConnection || p->linked)
        return;
    // Reachable again: ask now instead of at the next back-off step.
    ++p->retryGeneration;
    // Back to the shortest wait: if this try fails, the next one follows after 1 s.
    p->attempts = 0;
    tryConnect(p);
}

void BlueZCentral::deviceGone(const std::string &path)
{
    auto p = knownPeripheral(path);
    if (!p)
        return;
    // Cleared before the loss is reported, so an operation on an old characteristic gets an error
    // instead of a call to a path that no longer exists.
    p->services.clear();
    p->characteristics.clear();
    p->discoveryPending = false;
    linkEnded(p);
}

void BlueZCentral::gattObjectGone(const std::string &path)
{
    for (auto &[devicePath, p] : peripherals_) {
        p->services.erase(path);
        p->characteristics.erase(path);
    }
}

void BlueZCentral::characteristicChanged(const std::string &path, const Properties &changed)
{
    // BlueZ passes a notification on as a change of the Value property; changes without it, such
    // as one of Notifying, are of no interest here.
    auto value = prop<std::vector<std::uint8_t>>(changed, "Value");
    if (!value)
        return;
    for (auto &[devicePath, p] : peripherals_) {
        auto it = p->characteristics.find(path);
        if (it == p->characteristics.end())
            continue;
        auto c = it->second;
        // A value after the link was reported lost is nobody's to hear.
        if (!p->linked || !c->isNotifying())
            return;
        // The value is stored on the central's queue just before its callback. With several
        // notifications waiting, each callback then sees its own bytes and not those of the
        // latest.
        deliver([p = p, c, value](CentralManagerDelegate *) {
            c->setValue(*value);
            if (auto d = p->delegate())
                d->didUpdateValue(p, c, std::nullopt);
        });
        return;
    }
}

void BlueZCentral::startDiscovery()
{
    if (!filter_)
        return;
    try {
        auto adapter = bus_->adapterPath();
        // The scan stays wanted: filter_ is still set, and Bus calls this again when an adapter or
        // the daemon comes.
        if (!adapter)
            return;
        Properties filter{{"Transport", sdbus::Variant(std::string("le"))}};
        // Tests the inner optional. Without a list no UUIDs entry is sent, so the daemon reports
        // LE devices whatever services they offer.
        if (*filter_) {
            std::vector<std::string> list;
            for (auto &u : **filter_)
                list.push_back(u.fullString());
            filter["UUIDs"] = sdbus::Variant(list);
        }
        bus_->daemon().setDiscoveryFilter(*adapter, filter);
        bus_->daemon().call(*adapter, kAdapter, "StartDiscovery");
    } catch (const sdbus::Error &e) {
        logger().error("StartDiscovery failed: {}", e.getMessage());
    }
}

void BlueZCentral::scanForPeripherals(std::optional<std::vector<UUID>> services)
{
    auto self = shared_from_this();
    bus_->worker->async([self, services] {
        // A second scan simply replaces the filter of the first.
        self->filter_ = services;
        self->startDiscovery();
        self->setScanning(true);
        // The daemon signals changes, not what it already knows, so devices in the cache are
        // reported here; otherwise they would show up only at their next change.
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
        // Reset before the daemon is asked, so reports stop even if StopDiscovery fails.
        self->filter_.reset();
        try {
            if (auto adapter = self->bus_->adapterPath())
                self->bus_->daemon().call(*adapter, kAdapter, "StopDiscovery");
        } catch (const sdbus::Error &e) {
            logger().info("StopDiscovery: {}", e.getMessage());
        }
        self->setScanning(false);
    });
}

void BlueZCentral::tryConnect(const std::shared_ptr<BlueZPeripheral> &p)
{
    // Called from connect(), from the retry timer and when a device appears, so it has to bear
    // being called too often. connectInFlight keeps a second Connect from being sent while one
    // waits.
    if (!p->wantConnection || p->linked || p->connectInFlight)
        return;
    const Properties *device = bus_->find(p->path, kDevice);
    if (!device || !bus_->daemonPresent)
        return;  // stays pending until the device's object is there (deviceAppeared)
    if (prop<bool>(*device, "Connected").value_or(false)) {
        // Another program's link (or one left over): use it as it is.
        p->linked = true;
        // No Connect is sent on this path and ourLink is not set, so a link that was never ours is
        // not cut when the program cancels.
        deliver([p](CentralManagerDelegate *d) {
            p->setState(PeripheralState::connected);
            if (d)
                d->didConnect(p);
        });
        return;
    }
    // Set before the call, as Connected=true may arrive as a property change ahead of the reply; a
    // cancel in between then knows that the link is ours to end.
    p->ourLink = true;
    p->connectInFlight = true;
    std::weak_ptr<BlueZCentral> weak = shared_from_this();
    std::weak_ptr<Bus> weakBus = bus_;
    try {
        bus_->daemon().connect(p->path, [weak, weakBus, p](std::optional<std::string> error) {
            auto bus = weakBus.lock();
            if (!bus)
                return;
            // The reply comes in on the bus's event loop, so the work moves to the worker. The Bus
            // and the central are held weakly, because an answer may take long and must not keep
            // them alive.
            bus->worker->async([weak, p, error] {
                auto self = weak.lock();
                if (!self)
                    return;
                p->connectInFlight = false;
                if (!error || !p->wantConnection || p->linked)
                    return;  // Connected=true arrives as a property change
                // Out of reach: keep the request pending and ask again later.
                const auto delay = backOff(++p->attempts);
                // The timer remembers this number. A later failure, a cancel or the device
                // appearing again raises the counter, and the outdated timer then does nothing, so
                // at most one retry is live.
                const auto generation = ++p->retryGeneration;
                logger().info("Connect {} failed ({}); again in {} ms", p->path, *error, delay.count());
                self->bus_->worker->asyncAfter(delay, [weak, p, generation] {
                    if (auto self = weak.lock(); self && p->retryGeneration == generation)
                        self->tryConnect(p);
                });
            });
        });
    } catch (const sdbus::Error &e) {
        // The call failed at once, without a reply to wait for. No timer is started; the request
        // stays wanted and is taken up by deviceAppeared.
        p->connectInFlight = false;
        logger().error("Connect {}: {}", p->path, e.getMessage());
    }
}

void BlueZCentral::connect(const std::shared_ptr<Peripheral> &peripheral)
{
    auto p = std::dynamic_pointer_cast<BlueZPeripheral>(peripheral);
    // A peripheral that came from another backend is ignored.
    if (!p)
        return;
    auto self = shared_from_this();
    bus_->worker->async([self, p] {
        // A second connect() while a request is pending or the link is up changes nothing and
        // brings no further didConnect.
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
            // Makes a retry that is already scheduled do nothing when it fires.
            ++p->retryGeneration;
            // Cancelling a peripheral that was neither linked nor asked for gives no callback.
            if (wasInUse)
                self->deliver([p](CentralManagerDelegate *d) {
                    p->setState(PeripheralState::disconnected);
                    if (d)
                        d->didDisconnectPeripheral(p, std::nullopt);
                });
            return;
        }
        // Set before Disconnect is called. The end itself is not reported here but in linkEnded,
        // once the daemon says Connected=false or the device's object goes.
        p->cancelling = true;
        p->setState(PeripheralState::disconnecting);
        try {
            self->bus_->daemon().call(p->path, kDevice, "Disconnect");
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
        // The caller is blocked until the worker gets here, behind any daemon call it is in. Links
        // held by other programs count too, as Connected speaks for the whole system; an empty
        // list of services matches no device.
        for (auto &path : devicePaths()) {
            const Properties &device = *bus_->find(path, kDevice);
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
            // Compares identifiers computed from the addresses, so one saved in an earlier run
            // works. A device the daemon does not list at the moment is left out of the result.
            const auto id = identifierForAddress(prop<std::string>(*bus_->find(path, kDevice), "Address").value_or(""));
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
        auto &bus = *central->bus_;
        const Properties *device = bus.find(self->path, kDevice);
        // The services cannot be listed yet, so the request is parked and deviceChanged repeats
        // it. One request is kept: a later one replaces the filter of the one waiting.
        if (!device || !prop<bool>(*device, "ServicesResolved").value_or(false)) {
            self->pendingDiscovery = uuids;
            self->discoveryPending = true;  // carried on when BlueZ has resolved them
            return;
        }
        // The object tree as BlueZ has it now (its GATT objects may have been added
        // before this program listened).
        try {
            // Replaces the cached tree, so `device` above points at nothing valid from here on. If
            // it fails, the search goes on in the tree as last heard.
            bus.load();
        } catch (const sdbus::Error &e) {
            logger().error("GetManagedObjects: {}", e.getMessage());
        }
        std::vector<std::shared_ptr<Service>> found;
        for (auto &[path, ifaces] : bus.objects) {
            auto it = ifaces.find(kGattService);
            if (it == ifaces.end() || prop<sdbus::ObjectPath>(it->second, "Device").value_or(sdbus::ObjectPath()) != self->path)
                continue;
            auto u = UUID::parse(prop<std::string>(it->second, "UUID").value_or(""));
            if (!u || (uuids && std::find(uuids->begin(), uuids->end(), *u) == uuids->end()))
                continue;
            // The Service already made for this path is used again, so pointers the program holds
            // from an earlier discovery still work in discoverCharacteristics.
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
        // A service whose object has gone leaves this empty. No characteristic matches then, and
        // the delegate gets an empty list without an error.
        std::string servicePath;
        for (auto &[path, s] : self->services)
            if (s == service)
                servicePath = path;
        std::vector<std::shared_ptr<Characteristic>> found;
        for (auto &[path, ifaces] : central->bus_->objects) {
            auto it = ifaces.find(kGattCharacteristic);
            if (servicePath.empty() || it == ifaces.end()
                || prop<sdbus::ObjectPath>(it->second, "Service").value_or(sdbus::ObjectPath()) != servicePath)
                continue;
            auto u = UUID::parse(prop<std::string>(it->second, "UUID").value_or(""));
            if (!u || (uuids && std::find(uuids->begin(), uuids->end(), *u) == uuids->end()))
                continue;
            std::uint32_t properties = 0;
            // Indications count as notify, as StartNotify serves both: "read" with "indicate"
            // gives read | notify. Flags not named here are ignored.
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
            // Replaces the Characteristic of an earlier discovery at this path. From now on
            // pathOf() finds only the new one, so the program has to use the objects of its latest
            // discovery.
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

namespace {
// Runs `call` with the characteristic's object path; a characteristic whose object
// has gone (with its device) gets an error without a call.
std::optional<Error> onCharacteristic(const BlueZPeripheral &p, const std::shared_ptr<Characteristic> &c,
                                      const std::function<void(const std::string &)> &call)
{
    // Reads a worker-only map, so this must run on the worker queue, as its callers do.
    const std::string path = p.pathOf(c);
    if (path.empty())
        return unknownObjectError();
    try {
        call(path);
    } catch (const sdbus::Error &e) {
        // Covers errors from the daemon as well as those Bus::daemon() throws when the bus is lost
        // or the backend has closed, so the delegate hears of these too.
        return toError(e);
    }
    return std::nullopt;
}
}  // namespace

void BlueZPeripheral::readValue(const std::shared_ptr<Characteristic> &c)
{
    auto central = central_.lock();
    if (!central)
        return;
    auto self = std::static_pointer_cast<BlueZPeripheral>(shared_from_this());
    central->bus_->worker->async([central, self, c] {
        std::vector<std::uint8_t> value;
        auto error = onCharacteristic(*self, c, [&](const std::string &path) {
            value = central->bus_->daemon().readValue(path);
        });
        // An error from the call itself is kept, as it says more than this general one.
        if (!self->linked && !error)
            error = notConnectedError();  // answered after the link was reported lost: the read fails
        central->deliver([self, c, value, error](CentralManagerDelegate *) {
            // After a failed read the characteristic keeps its earlier value.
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
        const auto error = onCharacteristic(*self, c, [&](const std::string &path) {
            Properties options{{"type", sdbus::Variant(std::string(type == WriteType::withResponse ? "request" : "command"))}};
            central->bus_->daemon().writeValue(path, data, options);
        });
        // A write without response has no callback, whether the call succeeded or not.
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
        const auto error = onCharacteristic(*self, c, [&](const std::string &path) {
            central->bus_->daemon().call(path, kGattCharacteristic, enabled ? "StartNotify" : "StopNotify");
        });
        // After an error the flag stays as it was. After success it takes the requested value,
        // except that it is off when the link has ended: enabling with `linked` false gives false.
        const bool on = error ? c->isNotifying() : enabled && self->linked;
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
        // Answers from the cached property without calling the daemon, so the value is the last
        // one heard. With none known the delegate gets 127 together with an error.
        const Properties *device = central->bus_->find(self->path, kDevice);
        auto rssi = device ? prop<std::int16_t>(*device, "RSSI") : std::nullopt;
        central->deliver([self, rssi](CentralManagerDelegate *) {
            if (auto d = self->delegate())
                d->didReadRSSI(self, rssi.value_or(127),
                               rssi ? std::nullopt : std::optional<Error>(Error{"org.bluez", 2, "No signal strength known."}));
        });
    });
}

// --- Backend ------------------------------------------------------------------------

namespace {

class BlueZBackend final : public Backend {
public:
    explicit BlueZBackend(std::shared_ptr<Bus> bus) : bus_(std::move(bus)) {}
    // Centrals that outlive the backend keep the Bus object, but it is closed then: their daemon
    // calls fail at once and no more events reach them.
    ~BlueZBackend() override { bus_->close(); }
    std::shared_ptr<CentralManager> makeCentralManager(std::weak_ptr<CentralManagerDelegate> delegate,
                                                       std::shared_ptr<dispatch::Queue> queue, const CentralOptions &) override
    {
        auto c = std::make_shared<BlueZCentral>(bus_, std::move(delegate), std::move(queue));
        auto bus = bus_;
        // Joins the list on the worker, where it is read. The adapter's state is then delivered
        // from the cache, so a new central need not wait for the next change to learn it.
        bus->worker->async([bus, c] {
            bus->centrals.push_back(c);
            c->stateMaybeChanged();
        });
        return c;
    }

private:
    std::shared_ptr<Bus> bus_;
};

// The daemon on a D-Bus connection: its signals and its name's owner, and its methods.
class ConnectionCalls final : public BusCalls, public std::enable_shared_from_this<ConnectionCalls> {
public:
    ConnectionCalls(std::unique_ptr<sdbus::IConnection> connection, std::optional<std::string> address)
        : connection_(std::move(connection)), address_(std::move(address))
    {
    }
    ~ConnectionCalls() override
    {
        stop();
        connectProxies_.clear();  // before the connection they use
    }

    void listen(std::weak_ptr<BusEvents> events) override
    {
        events_ = events;
        // One match for all of the daemon's signals, sorted by member name below; others are
        // ignored. The handler runs on the event loop and just unpacks and passes on, so a slow
        // daemon call on the worker does not hold it up.
        signals_ = connection_->addMatch("type='signal',sender='org.bluez'", [events](sdbus::Message &msg) {
            auto sink = events.lock();
            if (!sink)
                return;
            try {
                const std::string member = msg.getMemberName();
                if (member == "InterfacesAdded") {
                    sdbus::ObjectPath path;
                    Interfaces ifaces;
                    msg >> path >> ifaces;
                    sink->interfacesAdded(path, std::move(ifaces));
                } else if (member == "InterfacesRemoved") {
                    sdbus::ObjectPath path;
                    std::vector<std::string> ifaces;
                    msg >> path >> ifaces;
                    sink->interfacesRemoved(path, std::move(ifaces));
                } else if (member == "PropertiesChanged") {
                    std::string iface;
                    Properties changed;
                    msg >> iface >> changed;
                    sink->propertiesChanged(msg.getPath(), std::move(iface), std::move(changed));
                }
            } catch (const sdbus::Error &e) {
                logger().error("BlueZ signal not understood: {}", e.getMessage());
            }
        });
        // The daemon itself going and coming (a restart of bluetoothd, a crash).
        owner_ = connection_->addMatch(
            "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',member='NameOwnerChanged',"
            "arg0='org.bluez'",
            [events](sdbus::Message &msg) {
                auto sink = events.lock();
                if (!sink)
                    return;
                try {
                    std::string name, oldOwner, newOwner;
                    msg >> name >> oldOwner >> newOwner;
                    // The order matters when the name passes straight from one owner to another:
                    // both are set, so the old links are ended before the new daemon's tree is
                    // read. A plain stop has an empty new owner, a plain start an empty old one.
                    if (!oldOwner.empty())
                        sink->daemonVanished();
                    if (!newOwner.empty())
                        sink->daemonAppeared();
                } catch (const sdbus::Error &e) {
                    logger().error("NameOwnerChanged not understood: {}", e.getMessage());
                }
            });
        // Comes last, so that both matches are in place when the loop begins to handle messages.
        loop_ = std::make_unique<dbus::EventLoop>(*connection_, [events](const dbus::BusLost &) {
            if (auto sink = events.lock())
                sink->busLost();
        });
    }

    ManagedObjects managedObjects() override
    {
        ManagedObjects managed;
        proxy("/")->callMethod("GetManagedObjects").onInterface("org.freedesktop.DBus.ObjectManager").storeResultsTo(managed);
        return managed;
    }
    void call(const std::string &path, const char *interface, const char *method) override
    {
        proxy(path)->callMethod(method).onInterface(interface);
    }
    void setDiscoveryFilter(const std::string &adapter, const Properties &filter) override
    {
        proxy(adapter)->callMethod("SetDiscoveryFilter").onInterface(kAdapter).withArguments(filter);
    }
    std::vector<std::uint8_t> readValue(const std::string &path) override
    {
        std::vector<std::uint8_t> value;
        proxy(path)->callMethod("ReadValue").onInterface(kGattCharacteristic).withArguments(Properties{}).storeResultsTo(value);
        return value;
    }
    void writeValue(const std::string &path, const std::vector<std::uint8_t> &data, const Properties &options) override
    {
        proxy(path)->callMethod("WriteValue").onInterface(kGattCharacteristic).withArguments(data, options);
    }
    void connect(const std::string &path, std::function<void(std::optional<std::string>)> done) override
    {
        // The proxy stays while its call waits: a proxy that goes cancels its calls,
        // and the answer (a failure to retry on) would never come.
        auto &proxy = connectProxies_[path];
        // One proxy per device path, kept for later tries until the connection is replaced or this
        // object goes.
        if (!proxy)
            proxy = this->proxy(path);
        proxy->callMethodAsync("Connect").onInterface(kDevice).uponReplyInvoke([done](const sdbus::Error *error) {
            done(error ? std::optional<std::string>(error->getMessage()) : std::nullopt);
        });
    }
    void stop() override
    {
        // Reached from Bus::close() and again from the destructor; the second call does nothing.
        std::call_once(stopped_, [this] {
            loop_.reset();  // joins the bus thread: no handler runs after this
            signals_ = {};
            owner_ = {};
        });
    }
    bool reconnect() override
    {
        std::unique_ptr<sdbus::IConnection> fresh;
        try {
            // Opened before anything old is let go: while the bus is not there this returns false
            // and leaves the members as they were for the next try.
            fresh = open(address_);
        } catch (const sdbus::Error &) {
            return false;
        }
        // The lost connection's loop has ended; its Connect calls are never answered.
        loop_.reset();
        // The matches and proxies belong to the old connection, so they are released before
        // connection_ is replaced.
        signals_ = {};
        owner_ = {};
        connectProxies_.clear();
        connection_ = std::move(fresh);
        // Registers the matches and starts a loop on the new connection, for the same receiver as
        // before.
        listen(events_);
        return true;
    }

    // Without an address this is the system bus. It throws sdbus::Error when the connection fails,
    // which both callers catch.
    static std::unique_ptr<sdbus::IConnection> open(const std::optional<std::string> &address)
    {
        return address ? dbus::connectToAddress(*address) : sdbus::createSystemBusConnection();
    }

private:
    // A new proxy per call is enough for the blocking calls, as it lives until the answer is
    // there; connect() keeps its own.
    std::unique_ptr<sdbus::IProxy> proxy(const std::string &path) { return sdbus::createProxy(*connection_, kService, path); }

    // Declared before the slots, the loop and the proxies that use it, so it is destroyed after
    // them.
    std::unique_ptr<sdbus::IConnection> connection_;
    const std::optional<std::string> address_;
    // Kept so that reconnect() can call listen() again.
    std::weak_ptr<BusEvents> events_;
    sdbus::Slot signals_;
    sdbus::Slot owner_;
    std::unique_ptr<dbus::EventLoop> loop_;
    std::once_flag stopped_;
    std::map<std::string, std::unique_ptr<sdbus::IProxy>> connectProxies_;  // worker queue only
};

}  // namespace

namespace detail {

BackendOnBus makeBackendOnBus(std::shared_ptr<BusCalls> calls)
{
    auto bus = std::make_shared<Bus>(calls);
    // Listening starts before the tree is loaded, so a change made in between is not missed: its
    // event waits its turn on the worker queue.
    bus->listen();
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
        // No BlueZBackend exists yet whose destructor would do this, so the timer and the event
        // loop are stopped here.
        bus->close();
        return {};
    }
    return {std::make_shared<BlueZBackend>(bus), bus};
}

}  // namespace detail

std::shared_ptr<Backend> makeBackend(std::optional<std::string> busAddress)
{
    // The result is null in both cases of failure: the bus cannot be reached (caught here) or the
    // daemon does not answer (the empty result of makeBackendOnBus). The address is passed on as
    // well, since a reconnect needs it.
    try {
        auto connection = ConnectionCalls::open(busAddress);
        return detail::makeBackendOnBus(std::make_shared<ConnectionCalls>(std::move(connection), std::move(busAddress))).backend;
    } catch (const sdbus::Error &e) {
        logger().error("D-Bus is not reachable: {}", e.getMessage());
        return nullptr;
    }
}

}  // namespace bluez
}  // namespace platform::bluetooth
