/*
 * Drives a simulated Bluetooth world through its central-manager interface and checks what the
 * delegate hears. Time stands still until a test moves a manual clock, and callbacks are collected
 * by settling the world. Each callback becomes a short string in one shared log, so a single
 * comparison checks the kind, the details and the order of events. The fixture builds one device
 * with one service and drains the start-up event, so every fixture test begins with an empty log.
 * From there a test acts, advances or settles, then takes the log, which empties it for the next
 * step.
 */
#include <Platform/Bluetooth/Simulated.h>
#include <Platform/Dispatch/Dispatch.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

using namespace platform::bluetooth;
using namespace std::chrono_literals;
namespace dispatch = platform::dispatch;

namespace {

// Checks that parsing accepts 16-bit text with or without 0x, as well as the full 128-bit form,
// and that writing gives one canonical text: upper case, and four digits when the UUID lies on the
// Bluetooth base UUID. So 0000180F-0000-1000-8000-00805F9B34FB is written as 180F.
TEST(BluetoothUUID, ParsesAndWritesBothForms)
{
    struct Row {
        const char *text;
        bool valid;
        const char *shortForm;
    };
    // The last two rows are malformed long forms: one is a digit short, the other has the right
    // length but a digit where the first hyphen belongs. Length alone is therefore not enough to
    // accept a text.
    const Row rows[] = {
        {"180F", true, "180F"},
        {"0x180f", true, "180F"},
        {"0000180F-0000-1000-8000-00805F9B34FB", true, "180F"},
        {"02271523-94DC-D697-A11C-7FAD2B46E74B", true, "02271523-94DC-D697-A11C-7FAD2B46E74B"},
        {"00001530-1212-efde-1523-785feabcd123", true, "00001530-1212-EFDE-1523-785FEABCD123"},
        {"18F", false, ""},
        {"0x18FG", false, ""},
        {"02271523-94DC-D697-A11C-7FAD2B46E74", false, ""},
        {"02271523094DC-D697-A11C-7FAD2B46E74B", false, ""},
    };
    for (const auto &row : rows) {
        auto u = UUID::parse(row.text);
        EXPECT_EQ(u.has_value(), row.valid) << row.text;
        // Rejected rows stop here, so their empty third column is never compared.
        if (u) {
            EXPECT_EQ(u->string(), row.shortForm) << row.text;
        }
    }
    EXPECT_EQ(UUID::of("1523"), UUID::from16(0x1523));
    EXPECT_NE(UUID::random(), UUID::random());
}

// Serves as both manager and peripheral delegate, so connection and GATT events land in one list
// in the order they arrive. The list has no lock; tests read it after the world has settled.
struct Recorder : CentralManagerDelegate, PeripheralDelegate {
    std::vector<std::string> events;
    std::shared_ptr<Peripheral> last;
    void centralManagerDidUpdateState() override { events.push_back("state"); }
    void didDiscover(const std::shared_ptr<Peripheral> &p, const AdvertisementData &, int rssi) override
    {
        last = p;
        events.push_back("discover " + p->name().value_or("?") + " " + std::to_string(rssi));
    }
    void didConnect(const std::shared_ptr<Peripheral> &) override { events.push_back("connect"); }
    void didFailToConnect(const std::shared_ptr<Peripheral> &, const std::optional<Error> &e) override
    {
        events.push_back("fail " + (e ? e->description : std::string("none")));
    }
    void didDisconnectPeripheral(const std::shared_ptr<Peripheral> &, const std::optional<Error> &e) override
    {
        events.push_back("disconnect " + (e ? std::to_string(e->code) : std::string("none")));
    }
    void didDiscoverServices(const std::shared_ptr<Peripheral> &p, const std::optional<Error> &) override
    {
        // Services that have not been discovered are logged as 0, the same text as an empty list.
        events.push_back("services " + std::to_string(p->services() ? p->services()->size() : 0));
    }
    void didDiscoverCharacteristics(const std::shared_ptr<Peripheral> &, const std::shared_ptr<Service> &s,
                                    const std::optional<Error> &) override
    {
        events.push_back("characteristics " + std::to_string(s->characteristics()->size()));
    }
    void didUpdateValue(const std::shared_ptr<Peripheral> &, const std::shared_ptr<Characteristic> &c,
                        const std::optional<Error> &e) override
    {
        // Bytes are written in decimal, each followed by a dot, so {1, 2} reads "1.2.". The value
        // is logged even when there is an error, which lets a test see what the characteristic
        // still holds after a failed read.
        std::string v;
        for (auto b : c->value().value_or(Bytes{}))
            v += std::to_string(b) + ".";
        events.push_back("value " + c->uuid().string() + " " + v + (e ? " error" : ""));
    }
    void didWriteValue(const std::shared_ptr<Peripheral> &, const std::shared_ptr<Characteristic> &c,
                       const std::optional<Error> &e) override
    {
        events.push_back("wrote " + c->uuid().string() + (e ? " error " + e->description : ""));
    }
    void didUpdateNotificationState(const std::shared_ptr<Peripheral> &, const std::shared_ptr<Characteristic> &c,
                                    const std::optional<Error> &e) override
    {
        events.push_back(std::string("notifying ") + (c->isNotifying() ? "on" : "off") + (e ? " error" : ""));
    }
    std::vector<std::string> take()
    {
        // A moved-from vector has an unspecified content, so the clear is what guarantees that the
        // next step starts from nothing.
        auto out = std::move(events);
        events.clear();
        return out;
    }
};

class SimulatedWorld : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The clock goes in before the world, queue and manager are made, so that none of them is
        // created while another clock is installed.
        dispatch::setClock(clock);
        world = simulated::World::make();
        device = simulated::Device::make("Widget");
        // The advertised service 1523 differs on purpose from the GATT service 180F below: scan
        // filters are tested against the first, lookups of connected peripherals against the
        // second.
        device->setAdvertisement({{std::string(advertisement_key::localName), std::string("Widget")},
                                  {std::string(advertisement_key::serviceUUIDs), std::vector<UUID>{UUID::of("1523")}}});
        device->addService(UUID::of("180F"));
        // The initial value 80 is what the first read returns. The next characteristic has no
        // notify property, which the failed subscription in the GATT test depends on.
        device->addCharacteristic(UUID::of("180F"), UUID::of("2A19"), CharacteristicProperty::read | CharacteristicProperty::notify, {80});
        device->addCharacteristic(UUID::of("180F"), UUID::of("2A20"), CharacteristicProperty::write | CharacteristicProperty::writeWithoutResponse);
        world->add(device);
        recorder = std::make_shared<Recorder>();
        queue = dispatch::Queue::makeSerial("com.vantor.test.central");
        central = world->makeCentralManager(recorder, queue, {});
        // No time passes, but settling delivers the manager's first state callback, which is then
        // taken out of the log.
        advance(0ms);
        EXPECT_EQ(recorder->take(), std::vector<std::string>{"state"});
        EXPECT_EQ(central->state(), ManagerState::poweredOn);
    }
    void TearDown() override
    {
        // The manager is released before the world that made it, and the clock is replaced last,
        // once both references are gone.
        central.reset();
        world.reset();
        dispatch::setClock(nullptr);
    }
    // Moves the time first and settles afterwards, so work that has just come due is finished when
    // this returns.
    void advance(dispatch::Duration d)
    {
        clock->advance(d);
        world->settle();
    }
    // Brings the device to connected with services and characteristics discovered. The log must be
    // empty on entry, since exactly one "connect" is expected, and it is empty again on return.
    // The device is left advertising, so a test that wants it out of reach must turn that off.
    std::shared_ptr<Peripheral> connected()
    {
        auto p = central->retrievePeripherals({device->identifier()}).at(0);
        p->setDelegate(recorder);
        device->setAdvertising(true);
        central->connect(p);
        advance(30ms);
        EXPECT_EQ(recorder->take(), std::vector<std::string>{"connect"});
        p->discoverServices(std::nullopt);
        // Each discovery has to settle before the next step, because services() is read right
        // after this.
        world->settle();
        p->discoverCharacteristics(std::nullopt, p->services()->at(0));
        world->settle();
        recorder->take();
        return p;
    }

    std::shared_ptr<dispatch::ManualClock> clock = std::make_shared<dispatch::ManualClock>();
    std::shared_ptr<simulated::World> world;
    std::shared_ptr<simulated::Device> device;
    std::shared_ptr<Recorder> recorder;
    std::shared_ptr<dispatch::Queue> queue;
    std::shared_ptr<CentralManager> central;
};

TEST_F(SimulatedWorld, ScanReportsAdvertisingDevicesOfTheServiceOnTheClock)
{
    central->scanForPeripherals(std::vector<UUID>{UUID::of("1523")});
    EXPECT_TRUE(central->isScanning());
    advance(100ms);
    EXPECT_TRUE(recorder->take().empty()) << "not advertising yet";
    device->setAdvertising(true);
    device->setRSSI(-42);
    // One advertising device gives one report per 100 ms step, and repeated sightings are not
    // merged: two steps, two identical events.
    advance(100ms);
    advance(100ms);
    EXPECT_EQ(recorder->take(), (std::vector<std::string>{"discover Widget -42", "discover Widget -42"}));

    // Called without stopping first: the new filter replaces the old one, otherwise the device's
    // 1523 would still be reported.
    central->scanForPeripherals(std::vector<UUID>{UUID::of("1812")});  // another filter: nothing matches
    advance(100ms);
    EXPECT_TRUE(recorder->take().empty());
    central->stopScan();
    EXPECT_FALSE(central->isScanning());
    central->scanForPeripherals(std::nullopt);
    advance(100ms);
    EXPECT_EQ(recorder->take().size(), 1u);
    central->stopScan();
    advance(1s);
    EXPECT_TRUE(recorder->take().empty());
}

// A connection request has no timeout: after five seconds without advertising it is still
// connecting.
TEST_F(SimulatedWorld, ConnectionsStayPendingFailAndDrop)
{
    auto p = central->retrievePeripherals({device->identifier()}).at(0);
    central->connect(p);
    advance(5s);
    EXPECT_TRUE(recorder->take().empty()) << "pending while the device does not advertise";
    EXPECT_EQ(p->state(), PeripheralState::connecting);

    // Armed before advertising starts, so the pending request uses up the single failure and the
    // second connect succeeds.
    device->failNextConnects(1, Error{"Bluetooth", 14, "Peer removed pairing information"});
    device->setAdvertising(true);
    advance(30ms);
    EXPECT_EQ(recorder->take(), std::vector<std::string>{"fail Peer removed pairing information"});
    central->connect(p);
    advance(30ms);
    EXPECT_EQ(recorder->take(), std::vector<std::string>{"connect"});
    EXPECT_EQ(p->state(), PeripheralState::connected);
    EXPECT_TRUE(device->isConnected());
    EXPECT_EQ(central->retrieveConnectedPeripherals({UUID::of("180F")}).size(), 1u);
    EXPECT_TRUE(central->retrieveConnectedPeripherals({UUID::of("180A")}).empty());

    device->dropLinks(Error{"Bluetooth", 7, "gone"});
    world->settle();
    EXPECT_EQ(recorder->take(), std::vector<std::string>{"disconnect 7"});
    EXPECT_EQ(p->state(), PeripheralState::disconnected);
}

// The other program's link makes the device retrievable and connectable without advertising. It is
// tracked apart from this manager's own link, so cancelling ends one and leaves the other.
TEST_F(SimulatedWorld, CancellingLeavesAnotherProgramsLinkUp)
{
    device->setConnectedByOtherProgram(true);
    auto found = central->retrieveConnectedPeripherals({UUID::of("180F")});
    ASSERT_EQ(found.size(), 1u);
    central->connect(found[0]);
    advance(30ms);
    EXPECT_EQ(recorder->take(), std::vector<std::string>{"connect"});
    central->cancelPeripheralConnection(found[0]);
    world->settle();
    EXPECT_EQ(recorder->take(), std::vector<std::string>{"disconnect none"});
    EXPECT_FALSE(device->isConnected());
    EXPECT_TRUE(device->isConnectedByOtherProgram());
    EXPECT_EQ(central->retrieveConnectedPeripherals({UUID::of("180F")}).size(), 1u);
}

TEST_F(SimulatedWorld, GattReadsWritesAndNotifications)
{
    auto p = connected();
    auto chars = *p->services()->at(0)->characteristics();
    ASSERT_EQ(chars.size(), 2u);
    auto battery = chars[0], control = chars[1];

    p->readValue(battery);
    // The read still reports 80, so an unsubscribed notification neither raises an event nor
    // changes the value seen.
    device->notify(battery->uuid(), {70});  // not subscribed: nothing
    world->settle();
    EXPECT_EQ(recorder->take(), std::vector<std::string>{"value 2A19 80."});

    p->setNotifyValue(true, battery);
    world->settle();
    device->notify(battery->uuid(), {75});
    world->settle();
    EXPECT_EQ(recorder->take(), (std::vector<std::string>{"notifying on", "value 2A19 75."}));

    p->setNotifyValue(true, control);  // cannot notify
    // A write without response raises no callback, so the single plain "wrote 2A20" below belongs
    // to {3}.
    p->writeValue({1, 2}, control, WriteType::withoutResponse);
    p->writeValue({3}, control, WriteType::withResponse);
    // Settling here completes {3} before write failures are switched on; only {4} is meant to
    // fail.
    world->settle();
    device->failWrites(control->uuid(), Error{"ATT", 3, "Writing is not permitted."});
    p->writeValue({4}, control, WriteType::withResponse);
    world->settle();
    EXPECT_EQ(recorder->take(), (std::vector<std::string>{"notifying off error", "wrote 2A20",
                                                          "wrote 2A20 error Writing is not permitted."}));
    const auto writes = device->writes();
    // The device records refused writes too: {1, 2}, {3} and {4} make three.
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_EQ(writes[0].data, (Bytes{1, 2}));
    EXPECT_EQ(writes[0].type, WriteType::withoutResponse);

    device->failReads(battery->uuid(), Error{"ATT", 2, "Reading is not permitted."});
    p->readValue(battery);
    world->settle();
    // A failed read keeps the last value, here the 75 from the notification.
    EXPECT_EQ(recorder->take(), std::vector<std::string>{"value 2A19 75. error"});

    // After the link drops, operations report errors instead of reaching the device.
    device->dropLinks(std::nullopt);
    world->settle();
    p->writeValue({5}, control, WriteType::withResponse);
    world->settle();
    EXPECT_EQ(recorder->take(), (std::vector<std::string>{"disconnect none", "wrote 2A20 error The device is not connected."}));
    EXPECT_EQ(device->writes().size(), 3u);
}

TEST_F(SimulatedWorld, PoweringOffDropsLinksAndReportsTheState)
{
    auto p = connected();
    world->setState(ManagerState::poweredOff);
    world->settle();
    // The link loss is reported before the state change, with code 8.
    EXPECT_EQ(recorder->take(), (std::vector<std::string>{"disconnect 8", "state"}));
    EXPECT_EQ(central->state(), ManagerState::poweredOff);
    // Connecting now lacks both the adapter and the device. Power returns first and yields just
    // "state"; advertising then completes the request.
    device->setAdvertising(false);
    central->connect(p);
    world->setState(ManagerState::poweredOn);
    world->settle();
    advance(30ms);
    EXPECT_EQ(recorder->take(), (std::vector<std::string>{"state"})) << "pending until the adapter and device are there";
    device->setAdvertising(true);
    advance(30ms);
    EXPECT_EQ(recorder->take(), (std::vector<std::string>{"connect"}));

    // A request made while Bluetooth is off goes on when it is back, the device in reach.
    world->setState(ManagerState::poweredOff);
    world->settle();
    EXPECT_EQ(recorder->take(), (std::vector<std::string>{"disconnect 8", "state"}));
    // This time the device is still advertising, so the request made while powered off completes
    // after power returns, with "state" ahead of "connect".
    central->connect(p);
    world->setState(ManagerState::poweredOn);
    world->settle();
    advance(30ms);
    EXPECT_EQ(recorder->take(), (std::vector<std::string>{"state", "connect"}));
}

}  // namespace
