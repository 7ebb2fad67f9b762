// The BlueZ backend over a fake daemon (no D-Bus) that the input drives: values
// notified by a characteristic (of the right type or not), the link going down and
// up, the device, its adapter or the whole daemon going and coming back, and the
// central's own requests (connect, cancel, read, subscribe) in between.
//
// What the central's delegate hears must make sense whatever the daemon says: a
// value only while the peripheral is reported connected, every value one the daemon
// sent, a connection only after a loss or at first, a loss (or an ended link) only
// after a connection, and never two of either in a row.

#include "../src/BlueZBus.h"

#include <Platform/Bluetooth/BlueZ.h>
#include <Platform/Dispatch/Dispatch.h>

#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <set>
#include <span>

using namespace platform::bluetooth;
namespace detail = platform::bluetooth::bluez::detail;
namespace dispatch = platform::dispatch;

namespace {

const std::string kAdapterPath = "/org/bluez/hci0";
const std::string kDevicePath = kAdapterPath + "/dev_AA_BB_CC_DD_EE_01";
const std::string kServicePath = kDevicePath + "/service0010";
const std::string kCharPath = kServicePath + "/char0011";
const std::string kAddress = "AA:BB:CC:DD:EE:01";

detail::Interfaces adapterObject()
{
    return {{detail::kAdapter, {{"Powered", sdbus::Variant(true)}}}};
}
detail::Interfaces deviceObject()
{
    return {{detail::kDevice,
             {{"Address", sdbus::Variant(kAddress)},
              {"Name", sdbus::Variant(std::string("Fuzz"))},
              {"Connected", sdbus::Variant(false)},
              {"ServicesResolved", sdbus::Variant(true)}}}};
}
detail::Interfaces serviceObject()
{
    return {{detail::kGattService,
             {{"UUID", sdbus::Variant(std::string("0000fff0-0000-1000-8000-00805f9b34fb"))},
              {"Device", sdbus::Variant(sdbus::ObjectPath(kDevicePath))}}}};
}
detail::Interfaces characteristicObject()
{
    return {{detail::kGattCharacteristic,
             {{"UUID", sdbus::Variant(std::string("0000fff4-0000-1000-8000-00805f9b34fb"))},
              {"Service", sdbus::Variant(sdbus::ObjectPath(kServicePath))},
              {"Flags", sdbus::Variant(std::vector<std::string>{"read", "notify"})}}}};
}

// Every value the daemon gave out, notified or read.
struct Sent {
    std::mutex mutex;
    std::set<std::vector<std::uint8_t>> values;
    void add(const std::vector<std::uint8_t> &value)
    {
        std::lock_guard lock(mutex);
        values.insert(value);
    }
    bool has(const std::vector<std::uint8_t> &value)
    {
        std::lock_guard lock(mutex);
        return values.count(value) != 0;
    }
};

// The daemon: its objects, and answers as BlueZ gives them. Called on the backend's
// worker queue.
class FakeDaemon final : public detail::BusCalls {
public:
    std::mutex mutex;
    detail::ManagedObjects objects;
    bool present = true;
    std::vector<std::uint8_t> readable{0};
    std::weak_ptr<detail::BusEvents> events;
    std::shared_ptr<Sent> sent;

    void listen(std::weak_ptr<detail::BusEvents> e) override { events = std::move(e); }
    detail::ManagedObjects managedObjects() override
    {
        std::lock_guard lock(mutex);
        if (!present)
            throw sdbus::Error("org.freedesktop.DBus.Error.ServiceUnknown", "no daemon");
        return objects;
    }
    void need(const std::string &path)
    {
        std::lock_guard lock(mutex);
        if (!present || !objects.count(sdbus::ObjectPath(path)))
            throw sdbus::Error("org.freedesktop.DBus.Error.UnknownObject", path);
    }
    void call(const std::string &path, const char *, const char *method) override
    {
        need(path);
        if (std::string_view(method) == "Disconnect")
            if (auto e = events.lock())
                e->propertiesChanged(path, detail::kDevice, {{"Connected", sdbus::Variant(false)}});
    }
    void setDiscoveryFilter(const std::string &adapter, const detail::Properties &) override { need(adapter); }
    std::vector<std::uint8_t> readValue(const std::string &path) override
    {
        need(path);
        std::lock_guard lock(mutex);
        sent->add(readable);
        return readable;
    }
    void writeValue(const std::string &path, const std::vector<std::uint8_t> &, const detail::Properties &) override { need(path); }
    void connect(const std::string &path, std::function<void(std::optional<std::string>)> done) override
    {
        try {
            need(path);
        } catch (const sdbus::Error &e) {
            done(e.getMessage());
            return;
        }
        if (auto e = events.lock())
            e->propertiesChanged(path, detail::kDevice, {{"Connected", sdbus::Variant(true)}});
        done(std::nullopt);
    }
    void stop() override {}
};

// What the central's delegate hears, checked as it hears it (on the central's queue).
struct Listener : CentralManagerDelegate, PeripheralDelegate {
    bool connected = false;
    std::shared_ptr<Sent> sent;

    void didConnect(const std::shared_ptr<Peripheral> &p) override
    {
        if (connected || p->state() != PeripheralState::connected)
            std::abort();
        connected = true;
    }
    void didDisconnectPeripheral(const std::shared_ptr<Peripheral> &p, const std::optional<Error> &error) override
    {
        // A loss only of a link that was up; an end without error also of a request
        // still pending (cancelled).
        if ((error && !connected) || p->state() != PeripheralState::disconnected)
            std::abort();
        connected = false;
    }
    void didFailToConnect(const std::shared_ptr<Peripheral> &, const std::optional<Error> &) override {}
    void didUpdateValue(const std::shared_ptr<Peripheral> &, const std::shared_ptr<Characteristic> &c,
                        const std::optional<Error> &error) override
    {
        if (error)
            return;
        if (!connected)
            std::abort();  // a value after the loss was reported
        const auto value = c->value();
        if (!value || !sent->has(*value))
            std::abort();  // a value nobody sent
    }
};

class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    bool empty() const { return at_ >= bytes_.size(); }
    std::uint8_t byte() { return empty() ? 0 : bytes_[at_++]; }
    std::vector<std::uint8_t> bytes(std::size_t n)
    {
        n = std::min(n, bytes_.size() - std::min(at_, bytes_.size()));
        std::vector<std::uint8_t> out(bytes_.begin() + std::ptrdiff_t(at_), bytes_.begin() + std::ptrdiff_t(at_ + n));
        at_ += n;
        return out;
    }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t at_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    auto sent = std::make_shared<Sent>();
    auto daemon = std::make_shared<FakeDaemon>();
    daemon->sent = sent;
    const auto whole = [] {
        detail::ManagedObjects all;
        all[sdbus::ObjectPath(kAdapterPath)] = adapterObject();
        all[sdbus::ObjectPath(kDevicePath)] = deviceObject();
        all[sdbus::ObjectPath(kServicePath)] = serviceObject();
        all[sdbus::ObjectPath(kCharPath)] = characteristicObject();
        return all;
    };
    daemon->objects = whole();
    auto onBus = detail::makeBackendOnBus(daemon);
    if (!onBus.backend)
        std::abort();
    auto listener = std::make_shared<Listener>();
    listener->sent = sent;
    auto queue = dispatch::Queue::makeSerial("com.vantor.fuzz.bluez");
    auto central = onBus.backend->makeCentralManager(listener, queue, {});
    // Lets what was handed over run: the worker, then what it delivered, twice over
    // (a delivery may ask the worker again).
    const auto settle = [&] {
        for (int i = 0; i < 3; ++i) {
            onBus.events->settle();
            (void)queue->syncBarrier([] {});
        }
    };
    settle();
    const auto found = central->retrievePeripherals({bluez::identifierForAddress(kAddress)});
    if (found.size() != 1)
        std::abort();
    const auto peripheral = found[0];
    peripheral->setDelegate(listener);
    central->connect(peripheral);
    settle();
    peripheral->discoverServices(std::nullopt);
    settle();
    std::shared_ptr<Characteristic> characteristic;
    const auto subscribe = [&] {
        const auto services = peripheral->services();
        if (!services || services->empty())
            return;
        peripheral->discoverCharacteristics(std::nullopt, services->front());
        settle();
        const auto list = services->front()->characteristics();
        if (list && !list->empty()) {
            characteristic = list->front();
            peripheral->setNotifyValue(true, characteristic);
            settle();
        }
    };
    subscribe();

    Reader in({data, size});
    const auto events = onBus.events;
    for (int step = 0; step < 64 && !in.empty(); ++step) {
        switch (in.byte() % 14) {
        case 0: {  // a notified value
            auto value = in.bytes(in.byte() % 24);
            sent->add(value);
            events->propertiesChanged(kCharPath, detail::kGattCharacteristic, {{"Value", sdbus::Variant(value)}});
            break;
        }
        case 1:  // a value of another type, or on another object
            events->propertiesChanged(in.byte() & 1 ? kCharPath : kServicePath, detail::kGattCharacteristic,
                                      {{"Value", sdbus::Variant(std::string("not bytes"))}});
            break;
        case 2:
            events->propertiesChanged(kDevicePath, detail::kDevice, {{"Connected", sdbus::Variant(false)}});
            break;
        case 3:
            events->propertiesChanged(kDevicePath, detail::kDevice, {{"Connected", sdbus::Variant(true)}});
            break;
        case 4: {  // the device goes (or only its GATT objects)
            std::lock_guard lock(daemon->mutex);
            const bool device = in.byte() & 1;
            for (auto it = daemon->objects.begin(); it != daemon->objects.end();)
                it = std::string(it->first).starts_with(device ? kDevicePath : kServicePath) ? daemon->objects.erase(it) : std::next(it);
            events->interfacesRemoved(device ? kDevicePath : kCharPath,
                                      {device ? detail::kDevice : detail::kGattCharacteristic});
            break;
        }
        case 5: {  // the adapter goes, saying nothing of its devices
            std::lock_guard lock(daemon->mutex);
            daemon->objects.erase(sdbus::ObjectPath(kAdapterPath));
            events->interfacesRemoved(kAdapterPath, {detail::kAdapter});
            break;
        }
        case 6: {
            std::lock_guard lock(daemon->mutex);
            daemon->present = false;
            events->daemonVanished();
            break;
        }
        case 7: {  // back with everything
            std::lock_guard lock(daemon->mutex);
            daemon->present = true;
            daemon->objects = whole();
            events->daemonAppeared();
            break;
        }
        case 8: {  // the device, the adapter or the GATT objects added again
            std::lock_guard lock(daemon->mutex);
            const std::uint8_t which = in.byte() % 3;
            const std::string path = which == 0 ? kDevicePath : which == 1 ? kAdapterPath : kCharPath;
            auto object = which == 0 ? deviceObject() : which == 1 ? adapterObject() : characteristicObject();
            daemon->objects[sdbus::ObjectPath(path)] = object;
            if (which == 2)
                daemon->objects[sdbus::ObjectPath(kServicePath)] = serviceObject();
            events->interfacesAdded(path, object);
            break;
        }
        case 9:
            central->connect(peripheral);
            break;
        case 10:
            central->cancelPeripheralConnection(peripheral);
            break;
        case 11: {
            std::lock_guard lock(daemon->mutex);
            daemon->readable = in.bytes(in.byte() % 8);
            if (characteristic)
                peripheral->readValue(characteristic);
            break;
        }
        case 12:
            peripheral->discoverServices(std::nullopt);
            settle();
            subscribe();
            break;
        case 13: {  // anything on the device: a name, an address of any shape, a signal strength
            const bool name = in.byte() & 1;
            // D-Bus carries only valid UTF-8: the text is made of the characters an
            // address or a name has, and some it should not.
            static constexpr std::string_view alphabet = "0123456789ABCDEFabcdefXYZ:-_. ";
            std::string text;
            for (auto b : in.bytes(in.byte() % 20))
                text += alphabet[b % alphabet.size()];
            events->propertiesChanged(kDevicePath, detail::kDevice,
                                      {{name ? "Name" : "Address", sdbus::Variant(text)},
                                       {"RSSI", sdbus::Variant(std::int16_t(in.byte()))}});
            break;
        }
        }
        settle();
    }
    central.reset();
    settle();
    onBus.backend.reset();
    return 0;
}
