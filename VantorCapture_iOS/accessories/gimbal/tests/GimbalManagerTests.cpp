// The device manager over the own link and the simulated SDK: which gimbals it
// lists, the hand-over of an Osmo Mobile 3, auto-connect and the observers.

#include "GimbalFixture.h"

namespace gimbaltest {
namespace {

// Gimbals reach the device manager from two sources, the own link (`manager`) and the simulated
// SDK (`sdk`). The tests put gimbals into one or both, let the clock and the queue run, then
// compare the merged lists of `devices` with what the observer `seen` was told. Where both sources
// matter, the SDK's products come first and a Mobile 3 of the own link is left out.
TEST_F(GimbalWorld, ListsSDKProductsOfTheTwoTypesBeforeOwnLinkMobile2s)
{
    // Three products here and two own gimbals below make five, of which three are listed: the
    // product of type 45 and the own link's Mobile 3 are missing.
    sdk->setProducts({osmo3Product(false), {"OM4", std::string(kOsmo4Id), 228, false}, {"Other", std::nullopt, 45, false}});
    addGimbal("OsmoMobile2");
    addGimbal("OM3-Own", Gimbal::Model::osmoMobile3);
    manager->startScanning();
    devices->djiManager()->searchProducts();
    step(300ms);

    std::vector<std::string> names;
    for (auto &d : devices->allDevices())
        names.push_back(d->modelName());
    EXPECT_EQ(names, (std::vector<std::string>{"DJI Osmo Mobile 3", "DJI Osmo Mobile 4", "DJI Osmo Mobile 2"}));
    ASSERT_FALSE(seen->deviceLists.empty());
    EXPECT_EQ(seen->deviceLists.back(), names);
    EXPECT_EQ(manager->discoveredOsmos().size(), 2u) << "the own link still knows the Mobile 3";
}

TEST_F(GimbalWorld, AMobile3ConnectedByTheOwnLinkIsReportedAndHandedToTheSDK)
{
    sdk->setProducts({osmo3Product(true)});
    auto g = addGimbal("OM3-Own", Gimbal::Model::osmoMobile3);
    auto osmo = connectByHand(g);
    ASSERT_TRUE(osmo);
    settleAll();

    ASSERT_FALSE(seen->connections.empty());
    EXPECT_EQ(seen->connections.front(), std::make_pair(std::string("DJI Osmo Mobile 3"), true));
    // The own link's connection alone brought this about: the test itself neither sets the flag
    // nor starts a search.
    EXPECT_TRUE(devices->djiManager()->autoConnect);
    EXPECT_GE(sdk->searches(), 1);
    // The search found a product the system has connected: auto-connect takes it.
    ASSERT_TRUE(devices->djiManager()->connectedPeripheral());
    EXPECT_TRUE(devices->djiManager()->connectedPeripheral()->connected);
    for (auto &d : devices->pairedDevices())
        EXPECT_NE(d->modelName(), "DJI Osmo Mobile 2");
    EXPECT_EQ(devices->pairedDevices().size(), 1u) << "the own link's Mobile 3 is not listed";
}

TEST_F(GimbalWorld, AnObserverAddedLaterHearsTheSDKProductFirst)
{
    sdk->setProducts({osmo3Product()});
    // The own gimbal connects first, so the order checked below cannot come from the time of
    // connection.
    auto own = connectByHand(addGimbal("OsmoMobile2"));
    ASSERT_TRUE(own);
    ASSERT_TRUE(connectSDKProduct());

    auto late = std::make_shared<DeviceObserver>();
    devices->addObserver(late);
    // Two gimbals are connected, yet a late observer is told of one.
    ASSERT_EQ(late->connections.size(), 1u);
    EXPECT_EQ(late->connections[0], std::make_pair(std::string("DJI Osmo Mobile 3"), true));
    auto paired = devices->pairedDevices();
    ASSERT_EQ(paired.size(), 2u);
    EXPECT_EQ(paired[0]->modelName(), "DJI Osmo Mobile 3");
    EXPECT_EQ(paired[1]->modelName(), "DJI Osmo Mobile 2");
}

TEST_F(GimbalWorld, AutoConnectConnectsTheFirstFoundProductWhateverItsType)
{
    // The type 45 product stands first, so auto-connect must take a product that the device list
    // leaves out.
    sdk->setProducts({{"Other", std::nullopt, 45, false}, osmo3Product(false)});
    devices->djiManager()->searchProducts();
    settleAll();
    EXPECT_TRUE(sdk->connectCalls().empty()) << "found while auto-connect is off: listed only";
    EXPECT_EQ(devices->allDevices().size(), 1u);

    devices->setAutoConnect(true);
    settleAll();
    // The one setter switches the own link's flag as well.
    EXPECT_TRUE(manager->autoConnect);
    ASSERT_EQ(sdk->connectCalls().size(), 1u);
    EXPECT_EQ(sdk->connectCalls()[0].productType, 45);
}

TEST_F(GimbalWorld, ScanningIsReportedTrueOnlyWhileBothLinksSearch)
{
    manager->startScanning();
    step(100ms);
    ASSERT_FALSE(seen->scanning.empty());
    EXPECT_FALSE(seen->scanning.back()) << "the own link alone";
    manager->stopScanning();
    devices->djiManager()->searchProducts();
    settleAll();
    manager->startScanning();
    step(100ms);
    EXPECT_TRUE(seen->scanning.back());
}

TEST_F(GimbalWorld, ObserversAreToldInOrderAndAReleasedOneDropsOut)
{
    auto second = std::make_shared<DeviceObserver>();
    devices->addObserver(second);
    EXPECT_EQ(devices->observerCount(), 2u);
    // This drops the last owner, and the count falls without removeObserver: observers are held
    // weakly, so whoever adds one must keep it alive.
    second.reset();
    EXPECT_EQ(devices->observerCount(), 1u);
    auto third = std::make_shared<DeviceObserver>();
    devices->addObserver(third);
    devices->removeObserver(third.get());
    sdk->setProducts({osmo3Product()});
    connectSDKProduct();
    EXPECT_EQ(seen->connections.size(), 1u);
    EXPECT_TRUE(third->connections.empty());
}

}  // namespace
}  // namespace gimbaltest
