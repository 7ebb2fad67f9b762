// The launch step of the gimbals: a remembered gimbal reconnects without a tap only
// when both settings say so.

#include "GimbalFixture.h"

#include <App/Gimbal/GimbalLaunch.h>
#include <App/Settings/KeyValueStore.h>
#include <App/Settings/SettingsProviders.h>

namespace gimbaltest {
namespace {

// The rows drive one simulated relaunch: a gimbal is connected by hand, both managers are thrown
// away and rebuilt, and applyGimbalAutoConnect gets the row's two settings. Its answer, the
// auto-connect flag and the connected device are then compared with the row. The flag has a before
// and an after column because a flag that was already on stays on without bringing the gimbal
// back.
struct LaunchRow {
    const char *name;
    bool hasSeenMenu, wasConnected, autoConnectBefore;
    bool reconnects, autoConnectAfter;
};
void PrintTo(const LaunchRow &row, std::ostream *os) { *os << row.name; }

class GimbalLaunch : public GimbalWorld, public ::testing::WithParamInterface<LaunchRow> {};

TEST_P(GimbalLaunch, TheRememberedGimbalReconnectsWhenBothSettingsSaySo)
{
    const auto &row = GetParam();
    auto g = addGimbal("OsmoMobile2");
    auto osmo = connectByHand(g);
    ASSERT_TRUE(osmo);
    // The next launch: a new link over the same remembered gimbals, the gimbal still on.
    manager->disconnect(osmo);
    step(200ms);
    // Dropped in the reverse of the order they are made in below, so the device manager goes
    // before the link.
    devices.reset();
    manager.reset();
    settleAll();
    manager = makeManager();
    devices = makeDevices();
    // Set before the settings are applied: the last row starts with true, the call answers false,
    // and the flag must still be true 3 s later.
    devices->setAutoConnect(row.autoConnectBefore);
    step(200ms);

    app::KeyValueHardwareConnectionSettingsProvider settings(std::make_shared<app::InMemoryKeyValueStore>());
    settings.setHasSeenBluetoothMenu(row.hasSeenMenu);
    settings.setWasConnectedToOsmo(row.wasConnected);
    EXPECT_EQ(app::applyGimbalAutoConnect(settings, *devices), row.reconnects);
    step(3s);

    EXPECT_EQ(devices->autoConnect(), row.autoConnectAfter);
    const auto connected = devices->connectedDevice();
    EXPECT_EQ(connected != nullptr, row.reconnects) << "the flag alone asks the link for nothing";
    if (connected) {
        EXPECT_EQ(connected->name(), "OsmoMobile2");
    }
}

INSTANTIATE_TEST_SUITE_P(Table, GimbalLaunch,
                         ::testing::Values(LaunchRow{"BothTrue", true, true, false, true, true},
                                           LaunchRow{"MenuNotSeen", false, true, false, false, false},
                                           LaunchRow{"NeverConnected", true, false, false, false, false},
                                           LaunchRow{"MenuNotSeenLeavesAutoConnectOn", false, true, true, false, true}),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace gimbaltest
