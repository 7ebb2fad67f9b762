// The BlueZ backend against python-dbusmock's bluez5 template on a private bus that
// the test starts itself (skipped, with the reason, where that cannot run).

#include "BlueZMock.h"

#include <Platform/Bluetooth/BlueZ.h>
#include <Platform/Dispatch/Dispatch.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace platform::bluetooth;
using namespace std::chrono_literals;
namespace dispatch = platform::dispatch;

namespace {

using bluez_mock::BlueZMock;

// Delegate events, waited for with a deadline.
struct Events : CentralManagerDelegate, PeripheralDelegate {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> log;
    std::shared_ptr<Peripheral> discovered;
    std::shared_ptr<Characteristic> value;

    void add(std::string e)
    {
        std::lock_guard lock(mutex);
        log.push_back(std::move(e));
        changed.notify_all();
    }
    bool waitFor(const std::string &e, std::chrono::seconds limit = 20s)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, limit, [&] { return std::find(log.begin(), log.end(), e) != log.end(); });
    }
    void centralManagerDidUpdateState() override { add("state"); }
    void didDiscover(const std::shared_ptr<Peripheral> &p, const AdvertisementData &data, int) override
    {
        auto it = data.find(advertisement_key::localName);
        if (it != data.end() && std::get<std::string>(it->second) == "Vantor Case") {
            {
                std::lock_guard lock(mutex);
                discovered = p;
            }
            add("discovered");
        }
    }
    void didConnect(const std::shared_ptr<Peripheral> &) override { add("connected"); }
    void didDisconnectPeripheral(const std::shared_ptr<Peripheral> &, const std::optional<Error> &e) override
    {
        add(e ? "lost" : "disconnected");
    }
    void didDiscoverServices(const std::shared_ptr<Peripheral> &p, const std::optional<Error> &) override
    {
        add("services " + std::to_string(p->services()->size()));
    }
    void didDiscoverCharacteristics(const std::shared_ptr<Peripheral> &, const std::shared_ptr<Service> &s,
                                    const std::optional<Error> &) override
    {
        add("characteristics " + std::to_string(s->characteristics()->size()));
    }
    void didUpdateValue(const std::shared_ptr<Peripheral> &, const std::shared_ptr<Characteristic> &c,
                        const std::optional<Error> &e) override
    {
        add(e ? "read error " + e->description : "value " + std::to_string(c->value().value_or(Bytes{0}).at(0)));
    }
    void didWriteValue(const std::shared_ptr<Peripheral> &, const std::shared_ptr<Characteristic> &, const std::optional<Error> &e) override
    {
        add(e ? "write error" : "written");
    }
    void didUpdateNotificationState(const std::shared_ptr<Peripheral> &, const std::shared_ptr<Characteristic> &c,
                                    const std::optional<Error> &e) override
    {
        add(e ? "notify error" : c->isNotifying() ? "notifying" : "not notifying");
    }
    void didReadRSSI(const std::shared_ptr<Peripheral> &, int, const std::optional<Error> &) override { add("rssi"); }
    std::size_t count(const std::string &e)
    {
        std::lock_guard lock(mutex);
        return std::size_t(std::count(log.begin(), log.end(), e));
    }
};

using Method = sdbus::Struct<std::string, std::string, std::string, std::string>;
using Properties = std::map<std::string, sdbus::Variant>;

// A device with a battery service whose level notifies, resolved, and `centrals`
// centrals of one backend each connected to it and subscribed.
class BlueZLinks : public BlueZMock {
protected:
    void SetUp() override
    {
        BlueZMock::SetUp();
        if (!IsSkipped())
            prepare();
    }
    // The adapter, the backend and the device with its level on the mock as it runs.
    void prepare()
    {
        addAdapter();
        backend = bluez::makeBackend(address);
        ASSERT_TRUE(backend);
        addDevice();
    }
    void addAdapter()
    {
        mockObject("/org/bluez")->callMethod("AddAdapter").onInterface("org.bluez.Mock").withArguments("hci0", "vantor");
    }
    void addDevice()
    {
        mockObject("/org/bluez")
            ->callMethod("AddDevice")
            .onInterface("org.bluez.Mock")
            .withArguments("hci0", "AA:BB:CC:DD:EE:01", "Vantor Case")
            .storeResultsTo(device);
        const std::string service = device + "/service0010";
        level = service + "/char0011";
        auto root = mockObject("/");
        root->callMethod("AddObject")
            .onInterface("org.freedesktop.DBus.Mock")
            .withArguments(service, "org.bluez.GattService1",
                           Properties{{"UUID", sdbus::Variant(std::string("0000180f-0000-1000-8000-00805f9b34fb"))},
                                      {"Device", sdbus::Variant(sdbus::ObjectPath(device))},
                                      {"Primary", sdbus::Variant(true)}},
                           std::vector<Method>{});
        root->callMethod("AddObject")
            .onInterface("org.freedesktop.DBus.Mock")
            .withArguments(level, "org.bluez.GattCharacteristic1",
                           Properties{{"UUID", sdbus::Variant(std::string("00002a19-0000-1000-8000-00805f9b34fb"))},
                                      {"Service", sdbus::Variant(sdbus::ObjectPath(service))},
                                      {"Flags", sdbus::Variant(std::vector<std::string>{"read", "notify"})},
                                      {"Value", sdbus::Variant(std::vector<std::uint8_t>{50})}},
                           std::vector<Method>{Method{"StartNotify", "", "", ""}, Method{"StopNotify", "", "", ""}});
        mockObject(device)->callMethod("UpdateProperties").onInterface("org.freedesktop.DBus.Mock").withArguments(
            "org.bluez.Device1", Properties{{"ServicesResolved", sdbus::Variant(true)}});
    }
    void TearDown() override
    {
        links.clear();
        backend.reset();
    }
    // The same on a daemon started afresh.
    void again()
    {
        TearDown();
        mockBus.stopMocks();
        ASSERT_TRUE(mockBus.startMock({"--template", "bluez5"}, "org.bluez"));
        prepare();
    }
    struct Link {
        std::shared_ptr<Events> events = std::make_shared<Events>();
        std::shared_ptr<dispatch::Queue> queue;
        std::shared_ptr<CentralManager> central;
        std::shared_ptr<Peripheral> peripheral;
    };
    // A central that connects to the device and subscribes to its level.
    void addLink()
    {
        auto &link = links.emplace_back();
        link.queue = dispatch::Queue::makeSerial("com.vantor.test.bluez.link");
        link.central = backend->makeCentralManager(link.events, link.queue, {});
        ASSERT_TRUE(link.events->waitFor("state"));
        // The device's InterfacesAdded reaches the backend on its bus thread some time
        // after the mock answered AddDevice (a loaded machine: after the central's state).
        std::vector<std::shared_ptr<Peripheral>> found;
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while ((found = link.central->retrievePeripherals({bluez::identifierForAddress("AA:BB:CC:DD:EE:01")})).empty() &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
        ASSERT_EQ(found.size(), 1u);
        link.peripheral = found[0];
        link.peripheral->setDelegate(link.events);
        link.central->connect(link.peripheral);
        ASSERT_TRUE(link.events->waitFor("connected"));
        // BlueZ lists the device as connected from now on (the mock's Connect only
        // signals it), so the next central uses the link as another program's.
        mockObject(device)->callMethod("UpdateProperties").onInterface("org.freedesktop.DBus.Mock").withArguments(
            "org.bluez.Device1", Properties{{"Connected", sdbus::Variant(true)}});
        link.peripheral->discoverServices(std::nullopt);
        ASSERT_TRUE(link.events->waitFor("services 1"));
        link.peripheral->discoverCharacteristics(std::nullopt, link.peripheral->services()->at(0));
        ASSERT_TRUE(link.events->waitFor("characteristics 1"));
        link.peripheral->setNotifyValue(true, link.peripheral->services()->at(0)->characteristics()->at(0));
        ASSERT_TRUE(link.events->waitFor("notifying"));
    }
    void notifyLevel(std::uint8_t value)
    {
        mockObject(level)->callMethod("UpdateProperties").onInterface("org.freedesktop.DBus.Mock").withArguments(
            "org.bluez.GattCharacteristic1", Properties{{"Value", sdbus::Variant(std::vector<std::uint8_t>{value})}});
    }

    std::shared_ptr<Backend> backend;
    std::string device, level;
    std::vector<Link> links;
};

TEST_F(BlueZMock, AdapterDevicesConnectionAndGatt)
{
    std::string adapter;
    mockObject("/org/bluez")->callMethod("AddAdapter").onInterface("org.bluez.Mock").withArguments("hci0", "vantor").storeResultsTo(adapter);
    EXPECT_EQ(adapter, "/org/bluez/hci0");

    auto backend = bluez::makeBackend(address);
    ASSERT_TRUE(backend);
    auto events = std::make_shared<Events>();
    auto queue = dispatch::Queue::makeSerial("com.vantor.test.bluez");
    auto central = backend->makeCentralManager(events, queue, {});
    ASSERT_TRUE(events->waitFor("state"));
    EXPECT_EQ(central->state(), ManagerState::poweredOn);

    central->scanForPeripherals(std::nullopt);
    std::string device;
    mockObject("/org/bluez")
        ->callMethod("AddDevice")
        .onInterface("org.bluez.Mock")
        .withArguments("hci0", "AA:BB:CC:DD:EE:01", "Vantor Case")
        .storeResultsTo(device);
    ASSERT_TRUE(events->waitFor("discovered"));
    auto p = events->discovered;
    EXPECT_EQ(p->identifier(), bluez::identifierForAddress("AA:BB:CC:DD:EE:01"));
    EXPECT_EQ(central->retrievePeripherals({p->identifier()}).size(), 1u);
    central->stopScan();
    p->setDelegate(events);

    central->connect(p);
    ASSERT_TRUE(events->waitFor("connected"));
    EXPECT_EQ(p->state(), PeripheralState::connected);

    // A battery service with its level, as BlueZ shows them once services are resolved.
    using Method = sdbus::Struct<std::string, std::string, std::string, std::string>;
    const std::string service = device + "/service0010", characteristic = service + "/char0011";
    auto root = mockObject("/");
    root->callMethod("AddObject")
        .onInterface("org.freedesktop.DBus.Mock")
        .withArguments(service, "org.bluez.GattService1",
                       std::map<std::string, sdbus::Variant>{{"UUID", sdbus::Variant(std::string("0000180f-0000-1000-8000-00805f9b34fb"))},
                                                             {"Device", sdbus::Variant(sdbus::ObjectPath(device))},
                                                             {"Primary", sdbus::Variant(true)}},
                       std::vector<Method>{});
    root->callMethod("AddObject")
        .onInterface("org.freedesktop.DBus.Mock")
        .withArguments(characteristic, "org.bluez.GattCharacteristic1",
                       std::map<std::string, sdbus::Variant>{{"UUID", sdbus::Variant(std::string("00002a19-0000-1000-8000-00805f9b34fb"))},
                                                             {"Service", sdbus::Variant(sdbus::ObjectPath(service))},
                                                             {"Flags", sdbus::Variant(std::vector<std::string>{"read", "write"})}},
                       std::vector<Method>{Method{"ReadValue", "a{sv}", "ay", "ret = [dbus.Byte(80)]"},
                                           Method{"WriteValue", "aya{sv}", "", ""}});
    mockObject(device)->callMethod("UpdateProperties").onInterface("org.freedesktop.DBus.Mock").withArguments(
        "org.bluez.Device1", std::map<std::string, sdbus::Variant>{{"ServicesResolved", sdbus::Variant(true)}});

    p->discoverServices(std::vector<UUID>{UUID::of("180F")});
    ASSERT_TRUE(events->waitFor("services 1")) << ::testing::PrintToString(events->log);
    p->discoverCharacteristics(std::nullopt, p->services()->at(0));
    ASSERT_TRUE(events->waitFor("characteristics 1"));
    auto level = p->services()->at(0)->characteristics()->at(0);
    EXPECT_EQ(level->uuid(), UUID::of("2A19"));
    p->readValue(level);
    ASSERT_TRUE(events->waitFor("value 80"));
    p->writeValue({1}, level, WriteType::withResponse);
    ASSERT_TRUE(events->waitFor("written"));

    central->cancelPeripheralConnection(p);
    ASSERT_TRUE(events->waitFor("disconnected"));
    EXPECT_EQ(p->state(), PeripheralState::disconnected);
}

// What ends a link without the device saying so: its object removed, its adapter
// removed (BlueZ need not list the devices), the daemon gone, the system bus itself
// gone (its daemon killed: the program goes on without Bluetooth). Every central of
// the backend hears of the loss once, as a loss, and of the state that follows.
TEST_F(BlueZLinks, AVanishedDeviceAdapterOrDaemonLosesTheLinkOnceForEveryCentral)
{
    struct Case {
        const char *name;
        std::function<void()> vanish;
        ManagerState after;
    };
    const std::vector<Case> cases = {
        {"device removed",
         [&] {
             mockObject("/org/bluez/hci0")->callMethod("RemoveDevice").onInterface("org.bluez.Adapter1").withArguments(sdbus::ObjectPath(device));
         },
         ManagerState::poweredOn},
        {"adapter removed", [&] { mockObject("/org/bluez")->callMethod("RemoveAdapter").onInterface("org.bluez.Mock").withArguments("hci0"); },
         ManagerState::unsupported},
        {"daemon gone", [&] { mockBus.stopMocks(); }, ManagerState::resetting},
        {"system bus gone", [&] { mockBus.killDaemon(); }, ManagerState::unsupported},  // last: the bus is not started again
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (&c != &cases.front())
            again();
        addLink();
        addLink();
        ASSERT_FALSE(HasFailure());
        c.vanish();
        for (auto &link : links) {
            ASSERT_TRUE(link.events->waitFor("lost"));
            EXPECT_EQ(link.peripheral->state(), PeripheralState::disconnected);
            // Anything after the loss: a signal-strength read answers, and no second loss came before it.
            link.peripheral->readRSSI();
            ASSERT_TRUE(link.events->waitFor("rssi"));
            EXPECT_EQ(link.events->count("lost"), 1u);
            EXPECT_EQ(link.events->count("disconnected"), 0u);
            EXPECT_EQ(link.central->state(), c.after);  // delivered before the read's answer
        }
    }
}

// The system bus coming back (its daemon started again at the same address) with
// bluetoothd on it, the adapter and the device: the central that lost its link is
// powered on again, and the backend links to the device and hears it as before.
TEST_F(BlueZLinks, AfterALostBusBluetoothComesBack)
{
    addLink();
    ASSERT_FALSE(HasFailure());
    mockBus.killDaemon();
    ASSERT_TRUE(links[0].events->waitFor("lost"));
    links[0].peripheral->readRSSI();
    ASSERT_TRUE(links[0].events->waitFor("rssi"));
    EXPECT_EQ(links[0].central->state(), ManagerState::unsupported);  // delivered before the read's answer

    ASSERT_TRUE(mockBus.restartDaemon());
    ASSERT_TRUE(mockBus.startMock({"--template", "bluez5"}, "org.bluez"));
    addAdapter();
    addDevice();
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (links[0].central->state() != ManagerState::poweredOn && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(links[0].central->state(), ManagerState::poweredOn);
    addLink();
    ASSERT_FALSE(HasFailure());
    notifyLevel(70);
    EXPECT_TRUE(links[1].events->waitFor("value 70"));
}

// A notification that comes after the device reported its link down reaches nobody.
TEST_F(BlueZLinks, AValueAfterTheLinkWentDownIsDropped)
{
    addLink();
    ASSERT_FALSE(HasFailure());
    auto &link = links[0];
    notifyLevel(61);
    ASSERT_TRUE(link.events->waitFor("value 61"));
    mockObject(device)->callMethod("Disconnect").onInterface("org.bluez.Device1");
    notifyLevel(62);
    ASSERT_TRUE(link.events->waitFor("lost"));
    link.peripheral->readRSSI();
    ASSERT_TRUE(link.events->waitFor("rssi"));
    EXPECT_EQ(link.events->count("value 62"), 0u);
    EXPECT_FALSE(link.peripheral->services()->at(0)->characteristics()->at(0)->isNotifying());
}

}  // namespace
