// The link against simulated gimbals in the simulated Bluetooth world, on a manual
// clock: discovery and the name rules, connecting and subscribing, the zoom bytes to
// presses, damaged packets, reconnection with back-off, remembered gimbals, the scan
// watchdog, and the manager's observers and lists.

#include "LinkFixture.h"

#include <VantorOsmo/Environment.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

namespace osmotest {
namespace {

using Press = Observer::Press;
constexpr auto S = ZoomGesture::single, W = ZoomGesture::double_;

TEST_F(LinkWorld, ConnectsSubscribesAndNeverWrites)
{
    auto gimbal = addGimbal("OsmoMobile2");
    auto osmo = connectByHand(gimbal);
    ASSERT_TRUE(osmo);
    EXPECT_EQ(osmo->name(), "OsmoMobile2");
    EXPECT_EQ(osmo->version(), OsmoVersion::two);
    EXPECT_TRUE(gimbal->isSubscribed(Gimbal::zoomState()));
    EXPECT_TRUE(gimbal->writes().empty());
    // The connection ended the scan and made the gimbal remembered.
    EXPECT_FALSE(manager->isScanning());
    EXPECT_EQ(manager->centralManager()->peripheralStore().get(gimbal->identifier()), "OsmoMobile2");
    ASSERT_EQ(manager->pairedDevices().size(), 1u);
    EXPECT_EQ(manager->pairedDevices()[0], osmo);  // the discovered record itself
    EXPECT_EQ(manager->firstConnectedOsmo(), osmo);
    ASSERT_FALSE(observer->connections.empty());
    EXPECT_TRUE(observer->connections.back().connected);
}

TEST_F(LinkWorld, RockerStatesBecomePresses)
{
    auto gimbal = addGimbal();
    auto osmo = connectByHand(gimbal);
    ASSERT_TRUE(osmo);
    auto peripheral = osmo->peripheral();

    // Each rocker state as the gimbal sends it, decoded.
    for (auto [rocker, button] : {std::pair{Rocker::up, ZoomButton::up}, std::pair{Rocker::released, ZoomButton::none},
                                  std::pair{Rocker::down, ZoomButton::down}, std::pair{Rocker::released, ZoomButton::none}}) {
        gimbal->setRocker(rocker);
        pump();
        ASSERT_TRUE(peripheral->lastValueOutcome());
        ASSERT_TRUE(*peripheral->lastValueOutcome());
        EXPECT_EQ(**peripheral->lastValueOutcome(), button);
        advance(1s);
    }
    observer->presses.clear();

    const auto t0 = nowMs();
    gimbal->press(Rocker::up);
    pump();
    advance(1s);
    gimbal->press(Rocker::down);
    pump();
    advance(200ms);
    gimbal->press(Rocker::down);
    pump();
    advance(1s);
    EXPECT_EQ(observer->presses, (std::vector<Press>{{S, ZoomButton::up, t0 + 500}, {W, ZoomButton::down, t0 + 1200}}));
}

TEST_F(LinkWorld, OsmoMobile3PacketsAndZoomWheel)
{
    auto gimbal = addGimbal("OsmoMobile2 second", Gimbal::Model::osmoMobile3);
    auto osmo = connectByHand(gimbal);
    ASSERT_TRUE(osmo);
    observer->presses.clear();
    const auto t0 = nowMs();
    gimbal->turnZoomWheel(-1);
    pump();
    advance(1s);
    EXPECT_EQ(observer->presses, (std::vector<Press>{{S, ZoomButton::down, t0 + 500}}));
}

TEST_F(LinkWorld, DamagedPacketsAreRefusedWithTheirReason)
{
    auto gimbal = addGimbal();
    auto osmo = connectByHand(gimbal);
    ASSERT_TRUE(osmo);
    auto peripheral = osmo->peripheral();
    observer->presses.clear();
    const struct {
        const char *name;
        bt::Bytes value;
        ZoomValueError error;
    } cases[] = {
        {"empty", {}, ZoomValueError::unknownPrefix},
        {"foreign_prefix", {0x55, 0x11, 0x04, 0x92, 0x09, 0x03, 0, 0, 0, 0, 0, 1, 0, 1}, ZoomValueError::unknownPrefix},
        {"prefix_only", {0x55, 0x11, 0x04, 0x92, 0x09, 0x02}, ZoomValueError::truncated},
        {"held_without_side", {0x55, 0x11, 0x04, 0x92, 0xE5, 0x02, 0, 0, 0, 0, 0, 0x01}, ZoomValueError::truncated},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        gimbal->sendRaw(c.value);
        pump();
        ASSERT_TRUE(peripheral->lastValueOutcome());
        ASSERT_FALSE(*peripheral->lastValueOutcome());
        EXPECT_EQ(peripheral->lastValueOutcome()->error(), c.error);
    }
    advance(2s);
    EXPECT_TRUE(observer->presses.empty());
    // The link still works after them.
    gimbal->press(Rocker::up);
    pump();
    advance(1s);
    EXPECT_EQ(observer->presses.size(), 1u);
}

TEST_F(LinkWorld, NameAndServiceRules)
{
    struct Row {
        const char *name;
        bool advertisesVendorService;
        bool found;
        OsmoVersion version;
    };
    const Row rows[] = {
        {"OsmoMobile2", true, true, OsmoVersion::two},
        {"OM3-1234", true, true, OsmoVersion::three},
        {"osmomobile2", true, false, OsmoVersion::unknown},  // lower case is not the gimbal's prefix
        {"My osmo speaker", true, false, OsmoVersion::unknown},
        {"OM", true, false, OsmoVersion::unknown},
        {"OsmoMobile2", false, false, OsmoVersion::two},  // without 0xFFF0 in its advertisement
    };
    std::vector<std::shared_ptr<Gimbal>> gimbals;
    for (const auto &row : rows) {
        auto g = addGimbal(row.name);
        if (!row.advertisesVendorService)
            g->setAdvertisement({{std::string(bt::advertisement_key::localName), std::string(row.name)},
                                 {std::string(bt::advertisement_key::serviceUUIDs), std::vector<bt::UUID>{bt::UUID::from16(0x180A)}}});
        gimbals.push_back(g);
    }
    manager->startScanning();
    advance(500ms);
    for (std::size_t i = 0; i < gimbals.size(); ++i) {
        SCOPED_TRACE(rows[i].name);
        std::shared_ptr<Osmo> found;
        for (auto &o : manager->discoveredOsmos())
            if (o->uuid() == gimbals[i]->identifier())
                found = o;
        EXPECT_EQ(bool(found), rows[i].found);
        if (found) {
            EXPECT_EQ(found->version(), rows[i].version);
        }
        EXPECT_EQ(osmoVersion(std::string(rows[i].name)), rows[i].version);
    }
    EXPECT_EQ(osmoVersion(std::nullopt), OsmoVersion::unknown);
}

TEST_F(LinkWorld, DroppedLinkReconnectsWithBackOff)
{
    auto gimbal = addGimbal();
    auto osmo = connectByHand(gimbal);
    ASSERT_TRUE(osmo);
    observer->connections.clear();

    // A drop after a link that was up: asked for again at once.
    gimbal->dropLinks(bt::Error{"Bluetooth", 7, "link lost"});
    advance(100ms);
    ASSERT_EQ(observer->connections.size(), 2u);
    EXPECT_FALSE(observer->connections[0].connected);
    EXPECT_TRUE(observer->connections[1].connected);
    EXPECT_TRUE(osmo->connected());
    EXPECT_TRUE(gimbal->isSubscribed(Gimbal::zoomState()));

    // Attempts that fail wait 1 s, 2 s, 4 s … before the next.
    observer->connections.clear();
    gimbal->failNextConnects(4, bt::Error{"Bluetooth", 14, "connection failed"});
    gimbal->dropLinks(std::nullopt);
    pump();
    advance(20s, 10ms);
    std::vector<std::int64_t> failures;
    for (auto &c : observer->connections)
        if (!c.connected)
            failures.push_back(c.ms);
    ASSERT_EQ(failures.size(), 5u);  // the drop and four failed attempts
    const std::int64_t latency = 30;   // the simulated connection time
    EXPECT_EQ(failures[1] - failures[0], latency);
    EXPECT_EQ(failures[2] - failures[1], 1000 + latency);
    EXPECT_EQ(failures[3] - failures[2], 2000 + latency);
    EXPECT_EQ(failures[4] - failures[3], 4000 + latency);
    ASSERT_TRUE(observer->connections.back().connected);
    EXPECT_EQ(observer->connections.back().ms - failures[4], 8000 + latency);

    // The delays grow to a minute and stay there.
    EXPECT_EQ(CentralManager::reconnectDelay(0), dispatch::Duration::zero());
    EXPECT_EQ(CentralManager::reconnectDelay(6), std::chrono::seconds(32));
    EXPECT_EQ(CentralManager::reconnectDelay(7), std::chrono::seconds(60));
    EXPECT_EQ(CentralManager::reconnectDelay(1000), std::chrono::seconds(60));
}

// The adapter pulled and plugged in again, and the Bluetooth daemon restarting: the
// gimbal is reported lost once, asked for again while Bluetooth is away, and
// reconnected (and subscribed) as soon as it is back, without waiting for a back-off.
TEST_F(LinkWorld, APulledAdapterOrARestartedDaemonLosesTheGimbalOnceAndItReconnects)
{
    auto gimbal = addGimbal();
    auto osmo = connectByHand(gimbal);
    ASSERT_TRUE(osmo);
    struct Case {
        const char *name;
        std::function<void()> away, back;
    };
    const std::vector<Case> cases = {
        {"adapter pulled", [&] { world->removeAdapter(); }, [&] { world->addAdapter(); }},
        {"daemon restarted", [&] { world->restartDaemon(5s); }, [] {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        observer->connections.clear();
        c.away();
        advance(2s);
        ASSERT_EQ(observer->connections.size(), 1u);
        EXPECT_FALSE(observer->connections[0].connected);
        EXPECT_FALSE(osmo->connected());
        EXPECT_NE(observer->states.back(), VantorCentralManagerState::poweredOn);
        const auto awayUntil = nowMs() + 3000;
        advance(3s);
        c.back();
        advance(200ms);
        EXPECT_EQ(observer->states.back(), VantorCentralManagerState::poweredOn);
        ASSERT_EQ(observer->connections.size(), 2u);
        EXPECT_TRUE(observer->connections[1].connected);
        EXPECT_LE(observer->connections[1].ms - awayUntil, 100);  // at once, not after a back-off
        EXPECT_TRUE(gimbal->isSubscribed(Gimbal::zoomState()));
    }
}

TEST_F(LinkWorld, DisconnectedByHandStaysDisconnected)
{
    auto gimbal = addGimbal();
    auto osmo = connectByHand(gimbal);
    ASSERT_TRUE(osmo);
    manager->toggleConnection(osmo);
    advance(2s);
    EXPECT_FALSE(osmo->connected());
    EXPECT_FALSE(gimbal->isConnected());
    EXPECT_FALSE(observer->connections.back().connected);
    EXPECT_EQ(manager->firstConnectedOsmo(), nullptr);
    EXPECT_EQ(manager->pairedDevices().size(), 1u);  // still listed
}

TEST_F(LinkWorld, RememberedGimbalSurvivesARelaunchAndPlistutilReadsIt)
{
    const auto folder = std::filesystem::temp_directory_path() / ("osmo-relaunch-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    const auto file = folder / "Preferences" / "com.vantor.capture.plist";
    defaults = std::make_shared<platform::defaults::FileSuite>(file);
    manager = makeManager();
    auto gimbal = addGimbal("OsmoMobile2");
    ASSERT_TRUE(connectByHand(gimbal));

    // The standard tool reads what was stored: one entry, the upper-case identifier.
    const auto xml = folder / "stored.xml";
    ASSERT_EQ(std::system(("plistutil -i '" + file.string() + "' -f xml -o '" + xml.string() + "'").c_str()), 0);
    std::stringstream text;
    text << std::ifstream(xml).rdbuf();
    EXPECT_NE(text.str().find("<key>com.vantor.capture.vantorosmo</key>"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("<key>" + gimbal->identifier().fullString() + "</key>"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("<string>OsmoMobile2</string>"), std::string::npos) << text.str();

    // A new process: a new manager over the same file finds and connects the gimbal
    // without a scan result (retrieved by its identifier).
    manager.reset();
    pump();
    EXPECT_FALSE(gimbal->isConnected());
    defaults = std::make_shared<platform::defaults::FileSuite>(file);
    manager = makeManager();
    EXPECT_EQ(manager->centralManager()->peripheralStore().UUIDs(), std::vector<bt::UUID>{gimbal->identifier()});
    gimbal->setAdvertising(false);
    manager->autoConnectToAnyAvailableOsmos();
    advance(200ms);
    EXPECT_FALSE(gimbal->isConnected());  // pending until it is in range
    gimbal->setAdvertising(true);
    advance(200ms);
    EXPECT_TRUE(gimbal->isConnected());
    ASSERT_EQ(manager->pairedDevices().size(), 1u);
    EXPECT_TRUE(manager->pairedDevices()[0]->connected());
    manager.reset();
    pump();
    std::filesystem::remove_all(folder);
}

TEST_F(LinkWorld, AutomaticConnectionsGoOnlyToRememberedGimbals)
{
    auto stranger = addGimbal("OsmoMobile2 neighbour");
    manager->autoConnectToAnyAvailableOsmos();
    advance(1s);
    EXPECT_FALSE(stranger->isConnected());
    EXPECT_FALSE(manager->discoveredOsmos().empty());  // reported, not taken
    // Asked while a scan runs, the request waits for the next gimbal discovered:
    // a stranger's is not taken either.
    manager->stopScanning();
    manager->startScanning();
    pump();
    manager->autoConnectToAnyAvailableOsmos();
    advance(1s);
    EXPECT_FALSE(stranger->isConnected());

    // Remembered, connected by another program, beside an unremembered one also
    // connected by another program: only the remembered one is used.
    manager.reset();
    pump();
    auto mine = addGimbal("OsmoMobile2 mine");
    defaults->set(storedPeripheralKey(), platform::defaults::Value(platform::defaults::Value::Dictionary{
                                             {mine->identifier().fullString(), platform::defaults::Value("OsmoMobile2 mine")}}));
    mine->setConnectedByOtherProgram(true);
    stranger->setConnectedByOtherProgram(true);
    manager = makeManager();
    manager->autoConnectToAnyAvailableOsmos();
    advance(1s);
    EXPECT_TRUE(mine->isConnected());
    EXPECT_FALSE(stranger->isConnected());
    EXPECT_TRUE(stranger->isConnectedByOtherProgram());

    // Only strangers connected to the phone: none is taken, none is dropped; a scan runs.
    manager.reset();
    pump();
    defaults->remove(storedPeripheralKey());
    mine->setConnectedByOtherProgram(false);
    auto stranger2 = addGimbal("OM3 other");
    stranger2->setConnectedByOtherProgram(true);
    manager = makeManager();
    manager->autoConnectToAnyAvailableOsmos();
    advance(1s);
    EXPECT_FALSE(stranger->isConnected());
    EXPECT_FALSE(stranger2->isConnected());
    EXPECT_TRUE(stranger->isConnectedByOtherProgram());
    EXPECT_TRUE(stranger2->isConnectedByOtherProgram());
    EXPECT_TRUE(manager->isScanning());
}

TEST_F(LinkWorld, ScanWatchdogStopsOnlyItsOwnScan)
{
    addGimbal();
    const auto t0 = nowMs();
    manager->startScanning();
    pump();
    EXPECT_TRUE(manager->isScanning());
    manager->startScanning();  // no second scan, no second watchdog
    advance(5s, 100ms);
    manager->stopScanning();
    pump();
    advance(5s, 100ms);
    manager->startScanning();
    pump();
    advance(6s, 100ms);  // 16 s after the first scan started
    EXPECT_TRUE(manager->isScanning());
    advance(10s, 100ms);
    EXPECT_FALSE(manager->isScanning());
    ASSERT_EQ(observer->scanning.size(), 4u);
    EXPECT_EQ(observer->scanning[3].first, false);
    EXPECT_EQ(observer->scanning[3].second - observer->scanning[2].second, 15000);
    EXPECT_EQ(observer->scanning[2].second - t0, 10000);
}

TEST_F(LinkWorld, BluetoothStateReachesObservers)
{
    addGimbal();
    (void)manager->bluetoothState();  // makes the central; the state follows
    pump();
    EXPECT_EQ(manager->bluetoothState(), VantorCentralManagerState::poweredOn);
    EXPECT_EQ(observer->states, std::vector<VantorCentralManagerState>{VantorCentralManagerState::poweredOn});
    world->setState(bt::ManagerState::poweredOff);
    pump();
    ASSERT_FALSE(observer->states.empty());
    EXPECT_EQ(observer->states.back(), VantorCentralManagerState::poweredOff);
    manager->startScanning();
    pump();
    EXPECT_FALSE(manager->isScanning());  // nothing happens while off

    // Powered on with auto-connect: the remembered gimbal is found again.
    auto gimbal = addGimbal("OsmoMobile2 remembered");
    defaults->set(storedPeripheralKey(), platform::defaults::Value(platform::defaults::Value::Dictionary{
                                             {gimbal->identifier().fullString(), platform::defaults::Value("x")}}));
    manager.reset();
    pump();
    manager = makeManager();
    manager->autoConnect = true;
    (void)manager->bluetoothState();  // makes the central
    pump();
    EXPECT_FALSE(gimbal->isConnected());
    world->setState(bt::ManagerState::poweredOn);
    advance(200ms);
    EXPECT_EQ(observer->states.back(), VantorCentralManagerState::poweredOn);
    EXPECT_TRUE(gimbal->isConnected());
}

TEST_F(LinkWorld, ObserversAndLists)
{
    auto gimbal = addGimbal("OsmoMobile2");
    auto twin = addGimbal("OsmoMobile2");  // same name, another gimbal
    manager->addObserver(observer);        // now registered twice
    manager->startScanning();
    advance(350ms);
    // Every report tells the observers, the list holds each gimbal once.
    EXPECT_GE(observer->discoveredSizes.size(), 2u * 3u);
    EXPECT_EQ(manager->discoveredOsmos().size(), 2u);
    EXPECT_EQ(observer->lastDiscovered.size(), 2u);

    auto osmo = manager->discoveredOsmos()[0];
    manager->connect(osmo);
    advance(200ms);
    ASSERT_EQ(observer->connectedCount(true), 2);  // heard twice
    manager->removeObserver(observer);             // both entries go
    manager->connect(osmo);                        // a second connection adds nothing
    advance(200ms);
    EXPECT_EQ(manager->pairedDevices().size(), 1u);

    // Forgetting removes both same-named records and tells only of the one forgotten.
    manager->addObserver(observer);
    manager->unpairOsmo(osmo);
    advance(500ms);
    EXPECT_EQ(observer->unpaired, std::vector<std::string>{"OsmoMobile2"});
    EXPECT_TRUE(manager->discoveredOsmos().empty());
    EXPECT_TRUE(manager->pairedDevices().empty());
    EXPECT_FALSE(manager->centralManager()->peripheralStore().containsUUID(gimbal->identifier()));
    EXPECT_FALSE(gimbal->isConnected());
    ASSERT_FALSE(observer->connections.empty());
    EXPECT_FALSE(observer->connections.back().connected);  // the cancelled link is reported
    // Its link was cancelled and not asked for again.
    advance(3s);
    EXPECT_FALSE(gimbal->isConnected());
    (void)twin;
}

}  // namespace
}  // namespace osmotest
