// The system device state against python3-dbusmock's upower and
// power_profiles_daemon templates and a mock screen saver, on a private bus that
// the test starts itself (skipped, with the reason, where that cannot run).

#include <Platform/Device/System.h>

#include <Platform/Dispatch/Dispatch.h>
#include <Testing/DBusMock.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace dev = platform::device;
namespace dispatch = platform::dispatch;
using namespace std::chrono_literals;

namespace {

constexpr const char *kMock = "org.freedesktop.DBus.Mock";
constexpr const char *kDisplayDevice = "/org/freedesktop/UPower/devices/DisplayDevice";

class DeviceBus : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (auto why = bus.start(); !why.empty())
            GTEST_SKIP() << why;
    }

    std::shared_ptr<dev::DeviceState> makeDevice(std::function<void()> readAnswered = {})
    {
        dev::system::Options options;
        options.systemBusAddress = options.sessionBusAddress = bus.address();
        options.thermalRoot = "/nonexistent/thermal";
        options.readAnswered = std::move(readAnswered);
        return dev::system::makeDeviceState(options);
    }

    // UPower and power-profiles-daemon with a laptop battery at 42 %, discharging
    // (UPower: type 2 battery, state 2).
    void startLaptopDaemons()
    {
        ASSERT_TRUE(bus.startMock({"--template", "upower"}, "org.freedesktop.UPower"));
        ASSERT_TRUE(bus.startMock({"--template", "power_profiles_daemon"}, "net.hadess.PowerProfiles"));
        bus.proxy("org.freedesktop.UPower", "/org/freedesktop/UPower")
            ->callMethod("SetupDisplayDevice")
            .onInterface(kMock)
            .withArguments(std::uint32_t{2}, std::uint32_t{2}, 42.0, 42.0, 100.0, 5.0, std::int64_t{3600}, std::int64_t{0},
                           true, std::string("battery-good"), std::uint32_t{1});
    }

    // Every call a mock screen saver answers, as it reports them.
    struct ScreenSaver {
        std::unique_ptr<sdbus::IProxy> proxy;
        std::mutex mutex;
        std::vector<std::string> calls;
        std::vector<std::string> seen()
        {
            std::lock_guard lock(mutex);
            return calls;
        }
    };
    // A screen saver on the bus whose Inhibit answers the cookie 7.
    void startScreenSaver(ScreenSaver &saver)
    {
        ASSERT_TRUE(bus.startMock({"org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver"},
                                  "org.freedesktop.ScreenSaver"));
        saver.proxy = bus.proxy("org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver");
        saver.proxy->callMethod("AddMethod").onInterface(kMock).withArguments(std::string(), std::string("Inhibit"), std::string("ss"),
                                                                             std::string("u"), std::string("ret = 7"));
        saver.proxy->callMethod("AddMethod").onInterface(kMock).withArguments(std::string(), std::string("UnInhibit"), std::string("u"),
                                                                             std::string(), std::string());
        saver.proxy->uponSignal("MethodCalled").onInterface(kMock).call([&saver](const std::string &name, const std::vector<sdbus::Variant> &args) {
            std::string line = name;
            for (const auto &a : args) {
                if (a.containsValueOfType<std::string>())
                    line += " " + a.get<std::string>();
                else if (a.containsValueOfType<std::uint32_t>())
                    line += " " + std::to_string(a.get<std::uint32_t>());
            }
            std::lock_guard lock(saver.mutex);
            saver.calls.push_back(line);
        });
        saver.proxy->finishRegistration();
    }

    // The user picks the power saver profile.
    void choosePowerSaver()
    {
        bus.proxy("net.hadess.PowerProfiles", "/net/hadess/PowerProfiles")
            ->setProperty("ActiveProfile")
            .onInterface("net.hadess.PowerProfiles")
            .toValue(std::string("power-saver"));
    }

    static bool waitFor(const std::function<bool()> &done) { return dispatch::MainQueue::runUntil(done, 30s); }

    // Records the battery and power notifications `device` posts into `posted`, while
    // the returned observations live.
    static std::vector<dev::Observation> observePowerChanges(dev::DeviceState &device,
                                                             std::vector<dev::DeviceNotification> &posted)
    {
        std::vector<dev::Observation> observations;
        for (auto n : {dev::DeviceNotification::batteryLevelDidChange, dev::DeviceNotification::batteryStateDidChange,
                       dev::DeviceNotification::powerStateDidChange})
            observations.push_back(device.observe(n, [&posted, n] { posted.push_back(n); }));
        return observations;
    }

    testing_support::DBusMockBus bus;
};

}  // namespace

TEST_F(DeviceBus, BatteryFromUPowerAndLowPowerFromThePowerProfile)
{
    startLaptopDaemons();
    ASSERT_FALSE(HasFailure());

    auto device = makeDevice();
    EXPECT_FLOAT_EQ(device->batteryLevel(), 0.42f);
    EXPECT_EQ(device->batteryState(), dev::BatteryState::unplugged);
    EXPECT_FALSE(device->isLowPowerModeEnabled());

    std::vector<dev::DeviceNotification> posted;
    const auto observations = observePowerChanges(*device, posted);
    const auto count = [&](dev::DeviceNotification n) { return std::count(posted.begin(), posted.end(), n); };

    // Plugged in: charging at 43 %.
    std::map<std::string, sdbus::Variant> change{{"State", sdbus::Variant(std::uint32_t{1})}, {"Percentage", sdbus::Variant(43.0)}};
    bus.proxy("org.freedesktop.UPower", "/org/freedesktop/UPower")
        ->callMethod("SetDeviceProperties")
        .onInterface(kMock)
        .withArguments(sdbus::ObjectPath(kDisplayDevice), change);
    ASSERT_TRUE(waitFor([&] {
        return count(dev::DeviceNotification::batteryStateDidChange) == 1 && count(dev::DeviceNotification::batteryLevelDidChange) == 1;
    }));
    EXPECT_EQ(device->batteryState(), dev::BatteryState::charging);
    EXPECT_FLOAT_EQ(device->batteryLevel(), 0.43f);

    // Fully charged (state 4).
    change = {{"State", sdbus::Variant(std::uint32_t{4})}, {"Percentage", sdbus::Variant(100.0)}};
    bus.proxy("org.freedesktop.UPower", "/org/freedesktop/UPower")
        ->callMethod("SetDeviceProperties")
        .onInterface(kMock)
        .withArguments(sdbus::ObjectPath(kDisplayDevice), change);
    ASSERT_TRUE(waitFor([&] { return device->batteryState() == dev::BatteryState::full; }));
    EXPECT_FLOAT_EQ(device->batteryLevel(), 1.0f);

    // The user picks the power saver profile, then balanced again.
    auto profiles = bus.proxy("net.hadess.PowerProfiles", "/net/hadess/PowerProfiles");
    profiles->setProperty("ActiveProfile").onInterface("net.hadess.PowerProfiles").toValue(std::string("power-saver"));
    ASSERT_TRUE(waitFor([&] { return count(dev::DeviceNotification::powerStateDidChange) == 1; }));
    EXPECT_TRUE(device->isLowPowerModeEnabled());
    profiles->setProperty("ActiveProfile").onInterface("net.hadess.PowerProfiles").toValue(std::string("performance"));
    ASSERT_TRUE(waitFor([&] { return count(dev::DeviceNotification::powerStateDidChange) == 2; }));
    EXPECT_FALSE(device->isLowPowerModeEnabled());

    // A desktop: the display device has no battery.
    change = {{"IsPresent", sdbus::Variant(false)}};
    bus.proxy("org.freedesktop.UPower", "/org/freedesktop/UPower")
        ->callMethod("SetDeviceProperties")
        .onInterface(kMock)
        .withArguments(sdbus::ObjectPath(kDisplayDevice), change);
    ASSERT_TRUE(waitFor([&] { return device->batteryState() == dev::BatteryState::unknown; }));
    EXPECT_FLOAT_EQ(device->batteryLevel(), -1.0f);
}

// The system bus going away (its daemon killed) while the values are known: the
// program goes on, the values become unknown as on a machine without the daemons, and
// each change is posted; the screen saver's calls on the lost session bus fail quietly.
TEST_F(DeviceBus, ALostBusLeavesTheValuesUnknown)
{
    startLaptopDaemons();
    ASSERT_FALSE(HasFailure());
    choosePowerSaver();
    auto device = makeDevice();
    ASSERT_FLOAT_EQ(device->batteryLevel(), 0.42f);
    ASSERT_EQ(device->batteryState(), dev::BatteryState::unplugged);
    ASSERT_TRUE(device->isLowPowerModeEnabled());

    std::vector<dev::DeviceNotification> posted;
    const auto observations = observePowerChanges(*device, posted);

    bus.killDaemon();
    ASSERT_TRUE(waitFor([&] { return posted.size() == 3; }));
    EXPECT_FLOAT_EQ(device->batteryLevel(), -1.0f);
    EXPECT_EQ(device->batteryState(), dev::BatteryState::unknown);
    EXPECT_FALSE(device->isLowPowerModeEnabled());
    device->setIdleTimerDisabled(true);
    device->setIdleTimerDisabled(false);
    EXPECT_FALSE(device->isIdleTimerDisabled());
    device.reset();
    EXPECT_EQ(posted.size(), 3u) << "each value changed once";
}

// The system bus coming back (its daemon started again at the same address) and the
// daemons on it after the bus: the values are read again, with a notification for
// each, and followed as before.
TEST_F(DeviceBus, TheValuesComeBackWithTheBus)
{
    startLaptopDaemons();
    ASSERT_FALSE(HasFailure());
    auto device = makeDevice();
    ASSERT_FLOAT_EQ(device->batteryLevel(), 0.42f);

    std::vector<dev::DeviceNotification> posted;
    const auto observations = observePowerChanges(*device, posted);
    const auto count = [&](dev::DeviceNotification n) { return std::count(posted.begin(), posted.end(), n); };

    bus.killDaemon();
    ASSERT_TRUE(waitFor([&] { return device->batteryState() == dev::BatteryState::unknown; }));
    ASSERT_TRUE(bus.restartDaemon());
    startLaptopDaemons();
    ASSERT_FALSE(HasFailure());
    choosePowerSaver();
    ASSERT_TRUE(waitFor([&] {
        return device->batteryLevel() == 0.42f && device->batteryState() == dev::BatteryState::unplugged
               && device->isLowPowerModeEnabled();
    })) << "level " << device->batteryLevel();
    // The notifications reach the main queue after the values they tell of are kept.
    EXPECT_TRUE(waitFor([&] {
        return count(dev::DeviceNotification::batteryLevelDidChange) >= 2 &&
               count(dev::DeviceNotification::batteryStateDidChange) >= 2 &&
               count(dev::DeviceNotification::powerStateDidChange) >= 1;
    }));
    EXPECT_GE(count(dev::DeviceNotification::batteryLevelDidChange), 2) << "gone, then back";
    EXPECT_GE(count(dev::DeviceNotification::batteryStateDidChange), 2);
    EXPECT_GE(count(dev::DeviceNotification::powerStateDidChange), 1);

    // Changes are heard on the new connection.
    std::map<std::string, sdbus::Variant> change{{"State", sdbus::Variant(std::uint32_t{1})}};
    bus.proxy("org.freedesktop.UPower", "/org/freedesktop/UPower")
        ->callMethod("SetDeviceProperties")
        .onInterface(kMock)
        .withArguments(sdbus::ObjectPath(kDisplayDevice), change);
    ASSERT_TRUE(waitFor([&] { return device->batteryState() == dev::BatteryState::charging; }));

    // A daemon that ends leaves its value unknown; started again, it is read again.
    bus.stopMocks();
    ASSERT_TRUE(waitFor([&] {
        return device->batteryState() == dev::BatteryState::unknown && !device->isLowPowerModeEnabled();
    }));
    startLaptopDaemons();
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(waitFor([&] { return device->batteryState() == dev::BatteryState::unplugged; }));
    EXPECT_FLOAT_EQ(device->batteryLevel(), 0.42f);
}

// A daemon that answers a read of its value and then changes it: the reply and the
// change's signal come on different threads, and here the reply is taken in only after
// the signal was. The newer, signalled value stays and is posted once.
TEST_F(DeviceBus, AReadAnsweredBeforeASignalledChangeDoesNotUndoIt)
{
    std::promise<void> answered, release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> first{true};
    // No daemon yet: the first read answered is the profile's, once its daemon starts.
    auto device = makeDevice([&] {
        if (!first.exchange(false))
            return;
        answered.set_value();
        released.wait_for(30s);  // held until the change has been taken in
    });
    ASSERT_FALSE(device->isLowPowerModeEnabled());
    std::vector<dev::DeviceNotification> posted;
    const auto observations = observePowerChanges(*device, posted);

    ASSERT_TRUE(bus.startMock({"--template", "power_profiles_daemon"}, "net.hadess.PowerProfiles"));
    ASSERT_EQ(answered.get_future().wait_for(30s), std::future_status::ready) << "the profile was read";
    choosePowerSaver();
    const bool changed = waitFor([&] { return device->isLowPowerModeEnabled(); });
    release.set_value();
    ASSERT_TRUE(changed) << "the change is heard while the read's answer waits";

    device.reset();  // the read's answer has been taken in (or not)
    dispatch::MainQueue::drain();
    EXPECT_EQ(std::count(posted.begin(), posted.end(), dev::DeviceNotification::powerStateDidChange), 1)
        << "the answer read before the change did not undo it";
}

TEST_F(DeviceBus, WithoutTheDaemonsTheValuesAreUnknown)
{
    auto device = makeDevice();
    EXPECT_FLOAT_EQ(device->batteryLevel(), -1.0f);
    EXPECT_EQ(device->batteryState(), dev::BatteryState::unknown);
    EXPECT_FALSE(device->isLowPowerModeEnabled());
}

TEST_F(DeviceBus, IdleTimerInhibitsTheScreenSaver)
{
    ScreenSaver saver;
    startScreenSaver(saver);
    ASSERT_FALSE(HasFailure());
    const auto seen = [&] { return saver.seen(); };

    auto device = makeDevice();
    device->setIdleTimerDisabled(true);
    device->setIdleTimerDisabled(true);  // once is enough
    ASSERT_TRUE(waitFor([&] { return seen().size() == 1; }));
    EXPECT_EQ(seen().at(0), "Inhibit Vantor Capture Capturing");
    device->setIdleTimerDisabled(false);
    ASSERT_TRUE(waitFor([&] { return seen().size() == 2; }));
    EXPECT_EQ(seen().at(1), "UnInhibit 7");
    EXPECT_FALSE(device->isIdleTimerDisabled());
}

// The session bus going away while the screen saver is inhibited and coming back (the
// daemon started again at the same address) with a screen saver on it: the call after
// the loss fails quietly, the next one reaches the new screen saver.
TEST_F(DeviceBus, TheScreenSaverIsReachedAgainAfterALostBus)
{
    auto first = std::make_unique<ScreenSaver>();
    startScreenSaver(*first);
    ASSERT_FALSE(HasFailure());
    auto device = makeDevice();
    device->setIdleTimerDisabled(true);
    ASSERT_TRUE(waitFor([&] { return first->seen().size() == 1; }));

    first.reset();  // its handler's proxy goes with the bus
    bus.killDaemon();
    device->setIdleTimerDisabled(false);  // fails on the lost bus
    ASSERT_TRUE(bus.restartDaemon());
    ScreenSaver second;
    startScreenSaver(second);
    ASSERT_FALSE(HasFailure());
    device->setIdleTimerDisabled(true);
    ASSERT_TRUE(waitFor([&] { return second.seen().size() == 1; }));
    EXPECT_EQ(second.seen().at(0), "Inhibit Vantor Capture Capturing");
    device->setIdleTimerDisabled(false);
    ASSERT_TRUE(waitFor([&] { return second.seen().size() == 2; }));
    EXPECT_EQ(second.seen().at(1), "UnInhibit 7");
}
