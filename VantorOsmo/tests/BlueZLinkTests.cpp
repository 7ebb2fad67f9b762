// The link over the BlueZ backend, against python-dbusmock's bluez5 template with
// the gimbal's GATT objects added as BlueZ shows them: discovery by name and vendor
// service, connection, subscription to 0xFFF4, rocker notifications to presses, and
// reconnection after the link drops. Waits are event-driven on the real clock.

#include "BlueZMock.h"

#include <VantorOsmo/OsmoManager.h>

#include <Platform/Bluetooth/BlueZ.h>
#include <Platform/Defaults/Suite.h>
#include <Platform/Dispatch/Dispatch.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace osmo;
using namespace std::chrono_literals;
namespace bt = platform::bluetooth;
using platform::dispatch::MainQueue;
using Properties = std::map<std::string, sdbus::Variant>;
using Method = sdbus::Struct<std::string, std::string, std::string, std::string>;

struct Observer : OsmoManagerDelegate {
    std::vector<bool> connections;
    std::vector<ZoomEvent> presses;
    void osmoConnectionChanged(const std::shared_ptr<Osmo> &, bool c) override { connections.push_back(c); }
    void zoomEvent(ZoomEvent e) override { presses.push_back(e); }
};

// The gimbal's zoom notification (Osmo Mobile 2): prefix, five bytes, held, one byte, side.
std::vector<std::uint8_t> zoomPacket(bool held, std::uint8_t side)
{
    return {0x55, 0x11, 0x04, 0x92, 0x09, 0x02, 0x07, 0x40, 0x00, 0x2C, 0x01, std::uint8_t(held ? 1 : 0), 0x80, side, 0x3A, 0xC2};
}

std::string pythonBytes(const std::vector<std::uint8_t> &bytes)
{
    std::string out = "ret = [";
    for (auto b : bytes)
        out += "dbus.Byte(" + std::to_string(b) + "),";
    return out + "]";
}

// A method of the mocked zoom characteristic that sets its value three times in one
// call, press, release, press of the up side: the three notifications leave the mock
// back to back, so the gimbal's double press (two presses within half a second) is
// what arrives however long the test's calls to the mock take on a loaded machine.
Method doublePressMethod()
{
    std::string code = "for v in (";
    for (auto packet : {zoomPacket(true, 1), zoomPacket(false, 0), zoomPacket(true, 1)}) {
        code += "[";
        for (auto b : packet)
            code += std::to_string(b) + ",";
        code += "],";
    }
    code += "):\n    self.UpdateProperties('org.bluez.GattCharacteristic1', "
            "{'Value': dbus.Array([dbus.Byte(b) for b in v], signature='y')})\n";
    return Method{"PressUpTwice", "", "", code};
}

std::string uuid128(const char *short16)
{
    return std::string("0000") + short16 + "-0000-1000-8000-00805f9b34fb";
}

class OsmoOverBlueZ : public bluez_mock::BlueZMock {
protected:
    void TearDown() override
    {
        // The link and the backend go before the bus they use.
        manager.reset();
        MainQueue::drain();
        bt::setBackend(nullptr);
        backend.reset();
        BlueZMock::TearDown();
    }
    void addGattObject(const std::string &path, const std::string &interface, Properties properties, std::vector<Method> methods)
    {
        mockObject("/")->callMethod("AddObject").onInterface("org.freedesktop.DBus.Mock").withArguments(path, interface, properties, methods);
    }
    void update(const std::string &path, const std::string &interface, Properties properties)
    {
        mockObject(path)->callMethod("UpdateProperties").onInterface("org.freedesktop.DBus.Mock").withArguments(interface, properties);
    }
    void addAdapter()
    {
        std::string adapter;
        mockObject("/org/bluez")->callMethod("AddAdapter").onInterface("org.bluez.Mock").withArguments("hci0", "vantor").storeResultsTo(adapter);
    }
    // A device of `name` at `address` that offers the services `uuids` (16-bit).
    std::string addDevice(const char *address, const char *name, std::vector<const char *> uuids)
    {
        std::string device;
        mockObject("/org/bluez")->callMethod("AddDevice").onInterface("org.bluez.Mock").withArguments("hci0", address, name).storeResultsTo(device);
        std::vector<std::string> full;
        for (auto u : uuids)
            full.push_back(uuid128(u));
        update(device, "org.bluez.Device1", {{"UUIDs", sdbus::Variant(full)}});
        return device;
    }
    std::string addGimbal() { return addDevice(kGimbalAddress, "OsmoMobile2", {"fff0"}); }
    // The gimbal's services as BlueZ shows them once resolved; returns the zoom characteristic.
    std::string resolveGimbalServices(const std::string &device)
    {
        const std::string info = device + "/service0010", vendor = device + "/service0020", zoom = vendor + "/char0021";
        addGattObject(info, "org.bluez.GattService1",
                      {{"UUID", sdbus::Variant(uuid128("180a"))}, {"Device", sdbus::Variant(sdbus::ObjectPath(device))}, {"Primary", sdbus::Variant(true)}}, {});
        addGattObject(info + "/char0011", "org.bluez.GattCharacteristic1",
                      {{"UUID", sdbus::Variant(uuid128("2a29"))}, {"Service", sdbus::Variant(sdbus::ObjectPath(info))},
                       {"Flags", sdbus::Variant(std::vector<std::string>{"read"})}},
                      {Method{"ReadValue", "a{sv}", "ay", pythonBytes({'D', 'J', 'I'})}});
        addGattObject(vendor, "org.bluez.GattService1",
                      {{"UUID", sdbus::Variant(uuid128("fff0"))}, {"Device", sdbus::Variant(sdbus::ObjectPath(device))}, {"Primary", sdbus::Variant(true)}}, {});
        addGattObject(zoom, "org.bluez.GattCharacteristic1",
                      {{"UUID", sdbus::Variant(uuid128("fff4"))}, {"Service", sdbus::Variant(sdbus::ObjectPath(vendor))},
                       {"Flags", sdbus::Variant(std::vector<std::string>{"read", "notify"})}, {"Value", sdbus::Variant(zoomPacket(false, 0))}},
                      {Method{"ReadValue", "a{sv}", "ay", pythonBytes(zoomPacket(false, 0))}, Method{"StartNotify", "", "", ""},
                       Method{"StopNotify", "", "", ""}, doublePressMethod()});
        addGattObject(vendor + "/char0022", "org.bluez.GattCharacteristic1",
                      {{"UUID", sdbus::Variant(uuid128("fff5"))}, {"Service", sdbus::Variant(sdbus::ObjectPath(vendor))},
                       {"Flags", sdbus::Variant(std::vector<std::string>{"write"})}},
                      {Method{"WriteValue", "aya{sv}", "", "raise dbus.exceptions.DBusException('the link never writes', name='org.bluez.Error.Failed')"}});
        update(device, "org.bluez.Device1", {{"ServicesResolved", sdbus::Variant(true)}});
        return zoom;
    }
    // Press, release, press of the up side: a double press, reported at once.
    void doublePress(const std::string &zoom)
    {
        mockObject(zoom)->callMethod("PressUpTwice").onInterface("org.bluez.GattCharacteristic1");
    }
    // Whether a double press of the up side has reached the observer. What else a burst
    // reports depends on the presses before it: within half a second of an earlier
    // press its first press already completes a double one, and a rocker still held
    // from before makes it a single one; the burst's last press is a double one in
    // every case.
    bool doublePressArrived()
    {
        return MainQueue::runUntil([&] {
            return std::ranges::find(observer->presses, ZoomEvent(ZoomGesture::double_, ZoomButton::up)) != observer->presses.end();
        }, 20s);
    }
    // The backend on the mock, the link's manager, and the gimbal connected by hand,
    // subscribed and read once; returns the zoom characteristic.
    std::string connectGimbal()
    {
        addAdapter();
        backend = bt::bluez::makeBackend(address);
        EXPECT_TRUE(backend);
        bt::setBackend(backend);
        device = addGimbal();
        manager = OsmoManager::make({.zoomHandler = ZoomEventHandler::make(), .defaults = std::make_shared<platform::defaults::MemorySuite>()});
        manager->addObserver(observer);
        (void)manager->bluetoothState();  // makes the central; BlueZ reports the adapter's state
        EXPECT_TRUE(MainQueue::runUntil([&] { return manager->bluetoothState() == VantorCentralManagerState::poweredOn; }, 20s));
        manager->startScanning();
        EXPECT_TRUE(MainQueue::runUntil([&] { return !manager->discoveredOsmos().empty(); }, 20s));
        osmo = manager->discoveredOsmos().front();
        manager->connect(osmo);
        EXPECT_TRUE(MainQueue::runUntil([&] { return osmo->connected() && !observer->connections.empty(); }, 20s));
        const std::string zoom = resolveGimbalServices(device);
        EXPECT_TRUE(subscribedAndRead());
        return zoom;
    }
    // The zoom state was read after subscribing (once services are found again after a reconnection).
    bool subscribedAndRead()
    {
        const auto released = std::expected<ZoomButton, ZoomValueError>(ZoomButton::none);
        return MainQueue::runUntil([&] { return osmo->peripheral()->lastValueOutcome() == released; }, 20s);
    }

    static constexpr const char *kGimbalAddress = "AA:BB:CC:DD:EE:02";
    std::shared_ptr<bt::Backend> backend;
    std::shared_ptr<OsmoManager> manager;
    std::shared_ptr<Observer> observer = std::make_shared<Observer>();
    std::shared_ptr<Osmo> osmo;
    std::string device;
};

TEST_F(OsmoOverBlueZ, GimbalConnectsNotifiesAndReconnects)
{
    std::string adapter;
    mockObject("/org/bluez")->callMethod("AddAdapter").onInterface("org.bluez.Mock").withArguments("hci0", "vantor").storeResultsTo(adapter);
    backend = bt::bluez::makeBackend(address);
    ASSERT_TRUE(backend);
    bt::setBackend(backend);

    std::string device, stranger;
    mockObject("/org/bluez")->callMethod("AddDevice").onInterface("org.bluez.Mock").withArguments("hci0", "AA:BB:CC:DD:EE:02", "OsmoMobile2").storeResultsTo(device);
    update(device, "org.bluez.Device1", {{"UUIDs", sdbus::Variant(std::vector<std::string>{uuid128("fff0")})}});
    // A device named like a gimbal that does not offer the vendor service.
    mockObject("/org/bluez")->callMethod("AddDevice").onInterface("org.bluez.Mock").withArguments("hci0", "AA:BB:CC:DD:EE:03", "OsmoMobile2").storeResultsTo(stranger);
    update(stranger, "org.bluez.Device1", {{"UUIDs", sdbus::Variant(std::vector<std::string>{uuid128("180a")})}});

    auto observer = std::make_shared<Observer>();
    manager = OsmoManager::make({.zoomHandler = ZoomEventHandler::make(), .defaults = std::make_shared<platform::defaults::MemorySuite>()});
    manager->addObserver(observer);
    (void)manager->bluetoothState();  // makes the central; BlueZ reports the adapter's state
    ASSERT_TRUE(MainQueue::runUntil([&] { return manager->bluetoothState() == VantorCentralManagerState::poweredOn; }, 20s));
    manager->startScanning();
    ASSERT_TRUE(MainQueue::runUntil([&] { return !manager->discoveredOsmos().empty(); }, 20s));
    auto osmo = manager->discoveredOsmos().front();
    EXPECT_EQ(osmo->uuid(), bt::bluez::identifierForAddress("AA:BB:CC:DD:EE:02"));
    EXPECT_EQ(osmo->version(), OsmoVersion::two);

    manager->connect(osmo);
    ASSERT_TRUE(MainQueue::runUntil([&] { return osmo->connected() && !observer->connections.empty(); }, 20s));
    EXPECT_EQ(manager->discoveredOsmos().size(), 1u);  // the device without 0xFFF0 was not taken for a gimbal

    // BlueZ resolves the gimbal's services.
    const std::string info = device + "/service0010", vendor = device + "/service0020", zoom = vendor + "/char0021";
    addGattObject(info, "org.bluez.GattService1",
                  {{"UUID", sdbus::Variant(uuid128("180a"))}, {"Device", sdbus::Variant(sdbus::ObjectPath(device))}, {"Primary", sdbus::Variant(true)}}, {});
    addGattObject(info + "/char0011", "org.bluez.GattCharacteristic1",
                  {{"UUID", sdbus::Variant(uuid128("2a29"))}, {"Service", sdbus::Variant(sdbus::ObjectPath(info))},
                   {"Flags", sdbus::Variant(std::vector<std::string>{"read"})}},
                  {Method{"ReadValue", "a{sv}", "ay", pythonBytes({'D', 'J', 'I'})}});
    addGattObject(vendor, "org.bluez.GattService1",
                  {{"UUID", sdbus::Variant(uuid128("fff0"))}, {"Device", sdbus::Variant(sdbus::ObjectPath(device))}, {"Primary", sdbus::Variant(true)}}, {});
    addGattObject(zoom, "org.bluez.GattCharacteristic1",
                  {{"UUID", sdbus::Variant(uuid128("fff4"))}, {"Service", sdbus::Variant(sdbus::ObjectPath(vendor))},
                   {"Flags", sdbus::Variant(std::vector<std::string>{"read", "notify"})}, {"Value", sdbus::Variant(zoomPacket(false, 0))}},
                  {Method{"ReadValue", "a{sv}", "ay", pythonBytes(zoomPacket(false, 0))}, Method{"StartNotify", "", "", ""},
                   Method{"StopNotify", "", "", ""}, doublePressMethod()});
    addGattObject(vendor + "/char0022", "org.bluez.GattCharacteristic1",
                  {{"UUID", sdbus::Variant(uuid128("fff5"))}, {"Service", sdbus::Variant(sdbus::ObjectPath(vendor))},
                   {"Flags", sdbus::Variant(std::vector<std::string>{"write"})}},
                  {Method{"WriteValue", "aya{sv}", "", "raise dbus.exceptions.DBusException('the link never writes', name='org.bluez.Error.Failed')"}});
    update(device, "org.bluez.Device1", {{"ServicesResolved", sdbus::Variant(true)}});

    // Subscribed, then read once: the released state.
    auto peripheral = osmo->peripheral();
    ASSERT_TRUE(MainQueue::runUntil([&] { return peripheral->lastValueOutcome().has_value(); }, 20s));
    ASSERT_TRUE(*peripheral->lastValueOutcome());
    EXPECT_EQ(**peripheral->lastValueOutcome(), ZoomButton::none);

    // Press, release, press of the up side: a double press, reported at once.
    doublePress(zoom);
    ASSERT_TRUE(MainQueue::runUntil([&] { return !observer->presses.empty(); }, 20s));
    EXPECT_EQ(observer->presses.front(), ZoomEvent(ZoomGesture::double_, ZoomButton::up));

    // The gimbal drops the link: reported, and asked for again at once.
    observer->connections.clear();
    mockObject(device)->callMethod("Disconnect").onInterface("org.bluez.Device1");
    ASSERT_TRUE(MainQueue::runUntil([&] { return observer->connections.size() >= 2; }, 20s));
    EXPECT_EQ(observer->connections, (std::vector<bool>{false, true}));
    EXPECT_TRUE(osmo->connected());
    // Services found again and the zoom state read again (the rocker was left held).
    ASSERT_TRUE(MainQueue::runUntil([&] { return peripheral->lastValueOutcome() == std::expected<ZoomButton, ZoomValueError>(ZoomButton::none); }, 20s));
}

// The adapter pulled (with its devices, as BlueZ reports a removed dongle) and
// bluetoothd restarted: each reports the gimbal lost once, and the link asks for it
// again, pending, until the adapter and the gimbal are back; then it reconnects,
// subscribes again and its presses count.
TEST_F(OsmoOverBlueZ, APulledAdapterOrARestartedDaemonLosesTheGimbalAndItComesBack)
{
    enum class Loss { adapterRemoved, daemonRestarted };
    std::string zoom = connectGimbal();
    ASSERT_FALSE(HasFailure());
    for (const Loss loss : {Loss::adapterRemoved, Loss::daemonRestarted}) {
        SCOPED_TRACE(loss == Loss::adapterRemoved ? "adapter removed" : "daemon restarted");
        doublePress(zoom);  // the rocker is left held
        ASSERT_TRUE(doublePressArrived());
        observer->connections.clear();
        observer->presses.clear();
        if (loss == Loss::adapterRemoved)
            mockObject("/org/bluez")->callMethod("RemoveAdapterWithDevices").onInterface("org.bluez.Mock").withArguments("hci0");
        else
            restartDaemon();
        ASSERT_TRUE(MainQueue::runUntil([&] { return !observer->connections.empty(); }, 20s));
        EXPECT_EQ(observer->connections, std::vector<bool>{false});
        EXPECT_FALSE(osmo->connected());
        ASSERT_TRUE(MainQueue::runUntil([&] { return manager->bluetoothState() != VantorCentralManagerState::poweredOn; }, 20s));

        // Back: the adapter, then the gimbal (the same address, so the same object path).
        addAdapter();
        device = addGimbal();
        ASSERT_TRUE(MainQueue::runUntil([&] { return observer->connections.size() >= 2; }, 20s));
        EXPECT_EQ(observer->connections, (std::vector<bool>{false, true}));  // lost once, then back
        EXPECT_TRUE(osmo->connected());
        EXPECT_EQ(manager->bluetoothState(), VantorCentralManagerState::poweredOn);
        zoom = resolveGimbalServices(device);
        ASSERT_TRUE(subscribedAndRead());
        observer->presses.clear();  // what the burst before the loss still reported
        doublePress(zoom);
        EXPECT_TRUE(doublePressArrived());
        EXPECT_EQ(observer->connections.size(), 2u);
    }
}

// The adapter goes without a word about its devices (as when bluetoothd is killed
// mid-way): the gimbal is lost all the same, and what its characteristic still says
// afterwards is no press.
TEST_F(OsmoOverBlueZ, AValueAfterTheLossIsNoPress)
{
    const std::string zoom = connectGimbal();
    ASSERT_FALSE(HasFailure());
    doublePress(zoom);  // the rocker is left held, so the read after reconnecting shows
    ASSERT_TRUE(MainQueue::runUntil([&] { return !observer->presses.empty(); }, 20s));
    observer->presses.clear();
    observer->connections.clear();
    mockObject("/org/bluez")->callMethod("RemoveAdapter").onInterface("org.bluez.Mock").withArguments("hci0");
    ASSERT_TRUE(MainQueue::runUntil([&] { return !observer->connections.empty(); }, 20s));
    EXPECT_EQ(observer->connections, std::vector<bool>{false});
    doublePress(zoom);  // the stale object still emits

    // The gimbal's object ends its stale link; the adapter comes back and with it the
    // gimbal: by the time the link is up again, a press from before would have arrived.
    mockObject(device)->callMethod("Disconnect").onInterface("org.bluez.Device1");
    addAdapter();
    ASSERT_TRUE(MainQueue::runUntil([&] { return observer->connections.size() >= 2; }, 20s));
    EXPECT_TRUE(observer->presses.empty());
    EXPECT_EQ(observer->connections, (std::vector<bool>{false, true}));
    // And the link serves presses again.
    ASSERT_TRUE(subscribedAndRead());
    doublePress(zoom);
    ASSERT_TRUE(MainQueue::runUntil([&] { return !observer->presses.empty(); }, 20s));
}

}  // namespace
