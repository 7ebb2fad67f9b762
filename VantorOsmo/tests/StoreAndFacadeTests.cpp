// The remembered-gimbal store's loading of stored dictionaries it did not write,
// name updates, the recogniser's delegate across peripherals, and the facade's
// records for gimbals found again before any scan.

#include "LinkFixture.h"

#include <VantorOsmo/PeripheralStore.h>

namespace osmotest {
namespace {

namespace defaults = platform::defaults;

TEST_F(LinkWorld, StoreLoadsWhatItCanUse)
{
    const auto a = bt::UUID::random(), b = bt::UUID::random();
    std::string lower = b.fullString();
    for (auto &ch : lower)
        ch = char(std::tolower(static_cast<unsigned char>(ch)));
    defaults->set(storedPeripheralKey(), defaults::Value(defaults::Value::Dictionary{
                                             {a.fullString(), defaults::Value("OsmoMobile2")},
                                             {b.fullString(), defaults::Value(std::int64_t(42))},  // not a text: its text form
                                             {lower, defaults::Value("second spelling")},          // the same identifier again
                                             {"FFF0", defaults::Value("short uuid")},
                                             {"not a uuid", defaults::Value("x")},
                                         }));
    PeripheralStore store(defaults);
    const auto stored = store.storedPeripherals();
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(store.get(a), "OsmoMobile2");
    EXPECT_EQ(store.get(b), "42");

    // Removing the last entries writes an empty dictionary; loading it leaves a store empty.
    store.set(a, std::nullopt);
    store.set(b, std::nullopt);
    auto value = defaults->object(storedPeripheralKey());
    ASSERT_TRUE(value && value->dictionary());
    EXPECT_TRUE(value->dictionary()->empty());
    EXPECT_TRUE(PeripheralStore(defaults).UUIDs().empty());
    // A suite without the entry: an empty store.
    EXPECT_TRUE(PeripheralStore(std::make_shared<defaults::MemorySuite>()).UUIDs().empty());
}

TEST_F(LinkWorld, NameUpdatesKeepTheModelAndTheLastPeripheralGetsThePresses)
{
    auto first = addGimbal("OsmoMobile2");
    auto second = addGimbal("OM3 gimbal", Gimbal::Model::osmoMobile3);
    manager->startScanning();
    advance(300ms);
    ASSERT_EQ(manager->discoveredOsmos().size(), 2u);
    auto peripheral = manager->discoveredOsmos()[0]->peripheral();
    auto last = manager->centralManager()->allConnections().back();
    EXPECT_EQ(zoomHandler->delegate(), last);

    auto osmo = manager->discoveredOsmos()[0];
    manager->connect(osmo);
    advance(200ms);
    auto connected = osmo->peripheral()->cbPeripheral()->identifier() == first->identifier() ? first : second;
    connected->setName("Renamed");
    connected->dropLinks(std::nullopt);  // the name is read again on the next connection
    advance(300ms);
    EXPECT_EQ(osmo->peripheral()->name(), "Renamed");
    EXPECT_EQ(osmo->peripheral()->osmoVersion(), osmo->version());  // the model stays
    EXPECT_NE(osmo->name(), "Renamed");                              // the record keeps its first name
}

TEST_F(LinkWorld, GimbalFoundAgainBeforeAnyScanHasTwoRecords)
{
    auto gimbal = addGimbal();
    defaults->set(storedPeripheralKey(), defaults::Value(defaults::Value::Dictionary{{gimbal->identifier().fullString(), defaults::Value("OsmoMobile2")}}));
    manager = makeManager();
    EXPECT_TRUE(manager->pairedDevices().empty());
    EXPECT_EQ(manager->firstConnectedOsmo(), nullptr);
    manager->autoConnectToAnyAvailableOsmos();
    advance(300ms);
    ASSERT_EQ(manager->pairedDevices().size(), 1u);
    EXPECT_TRUE(manager->discoveredOsmos().empty());

    // toggleScan starts a scan (the connection ended the one the reconnection started).
    EXPECT_FALSE(manager->isScanning());
    manager->toggleScan();
    advance(300ms);
    EXPECT_TRUE(manager->isScanning());
    ASSERT_EQ(manager->discoveredOsmos().size(), 1u);
    EXPECT_NE(manager->discoveredOsmos()[0], manager->pairedDevices()[0]);
    EXPECT_EQ(manager->discoveredOsmos()[0]->uuid(), manager->pairedDevices()[0]->uuid());
    manager->toggleScan();
    pump();
    EXPECT_FALSE(manager->isScanning());

    // Removing an observer that was never added changes nothing.
    manager->removeObserver(std::make_shared<Observer>());
    const auto before = observer->connections.size();
    manager->disconnect(manager->pairedDevices()[0]);
    advance(200ms);
    EXPECT_EQ(observer->connections.size(), before + 1);
}

TEST_F(LinkWorld, ScanOutlivesBluetoothGoingOffUntilItsWatchdog)
{
    addGimbal();
    const auto t0 = nowMs();
    manager->startScanning();
    pump();
    advance(2s, 100ms);
    world->setState(bt::ManagerState::poweredOff);
    advance(5s, 100ms);
    EXPECT_TRUE(manager->isScanning());  // a state change does not end the scan by itself
    advance(9s, 100ms);
    EXPECT_FALSE(manager->isScanning());
    ASSERT_EQ(observer->scanning.size(), 2u);
    EXPECT_EQ(observer->scanning[1].second - t0, 15000);
}

TEST_F(LinkWorld, ToggleWhileConnectingAsksAgainInsteadOfDisconnecting)
{
    auto gimbal = addGimbal();
    manager->startScanning();
    advance(300ms);
    ASSERT_EQ(manager->discoveredOsmos().size(), 1u);
    auto osmo = manager->discoveredOsmos()[0];
    manager->stopScanning();
    gimbal->setAdvertising(false);  // out of range: the request stays pending
    manager->toggleConnection(osmo);
    advance(200ms);
    EXPECT_FALSE(osmo->connected());
    manager->toggleConnection(osmo);  // still connecting: connect again, not disconnect
    advance(200ms);
    gimbal->setAdvertising(true);
    advance(200ms);
    EXPECT_TRUE(osmo->connected());
    EXPECT_TRUE(gimbal->isConnected());
}

}  // namespace
}  // namespace osmotest
