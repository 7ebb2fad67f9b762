// The device state: observers and the simulated device, the thermal zones of a
// sysfs tree written here, and volume capacities against coreutils' stat.

#include <Platform/Device/DeviceState.h>
#include <Platform/Device/Simulated.h>
#include <Platform/Device/System.h>

#include <Platform/Dispatch/Dispatch.h>
#include <Testing/ChildProcess.h>
#include <Testing/VolumeReading.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace dev = platform::device;
namespace dispatch = platform::dispatch;
namespace fs = std::filesystem;
using dev::DeviceNotification;
using dev::ThermalState;

namespace {

// A folder of its own under the test's temporary folder.
fs::path freshFolder(const std::string &name)
{
    // The path depends only on the name, so whatever an earlier run or an earlier call left there
    // is removed first. Two callers using the same name at the same time would delete each other's
    // files.
    const auto dir = fs::temp_directory_path() / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// Replaces the file at once, as sysfs shows a value: a reader never sees it half written.
void writeFile(const fs::path &file, const std::string &text)
{
    fs::create_directories(file.parent_path());
    // The part file lies in the same folder as its target, which keeps the rename within one
    // filesystem, where it replaces an existing file in a single step.
    const auto part = fs::path(file.string() + ".part");
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes it. A
    // named stream could still hold the text in its buffer when the rename below runs, and a
    // reader would find an empty file.
    std::ofstream(part) << text << "\n";
    fs::rename(part, file);
}

// One trip point as sysfs gives it: a type word and a temperature in thousandths of a degree
// Celsius, so 85000 is 85 °C. The type is not copied, so it must outlive the Trip; the string
// literals used here do.
struct Trip {
    const char *type;
    long long temp;
};

// thermal_zone<n> with its temperature, trip points and mode.
void writeZone(const fs::path &root, int n, std::optional<long long> temp, const std::vector<Trip> &trips,
               const char *mode = "enabled")
{
    // Calling this again for the same zone overwrites the files it names but removes none. A later
    // call with fewer trips, or with no temperature, would leave the earlier ones in force unless
    // the root is fresh.
    const auto zone = root / ("thermal_zone" + std::to_string(n));
    fs::create_directories(zone);
    if (temp)
        writeFile(zone / "temp", std::to_string(*temp));
    writeFile(zone / "mode", mode);
    for (std::size_t k = 0; k < trips.size(); ++k) {
        writeFile(zone / ("trip_point_" + std::to_string(k) + "_type"), trips[k].type);
        writeFile(zone / ("trip_point_" + std::to_string(k) + "_temp"), std::to_string(trips[k].temp));
    }
}

// With these trips a zone is nominal up to 59999, fair from 60000, serious from 85000 and critical
// from 95000, because "hot" and "critical" both count as the critical level.
const std::vector<Trip> kLaptopTrips = {{"active", 60000}, {"passive", 85000}, {"hot", 95000}, {"critical", 105000}};

}  // namespace

TEST(DeviceObservers, RunOnTheMainQueueInPostingOrderUntilCancelled)
{
    auto device = std::make_shared<dev::SimulatedDeviceState>();
    std::vector<std::string> seen;
    // The callback gets no value and reads the device when it runs, so two level changes before
    // one drain would both show the later level. Adding 0.5 before the cast rounds to the nearest
    // percent: 0.5 gives 50.5, cut to 50.
    auto level = device->observe(DeviceNotification::batteryLevelDidChange,
                                 [&] { seen.push_back("level " + std::to_string(int(device->batteryLevel() * 100 + 0.5f))); });
    auto power = device->observe(DeviceNotification::powerStateDidChange,
                                 [&] { seen.push_back(device->isLowPowerModeEnabled() ? "low power" : "normal power"); });
    auto thermal = device->observe(DeviceNotification::thermalStateDidChange,
                                   [&] { seen.push_back(std::string(dev::text(device->thermalState()))); });

    // The device starts at level 0.8 with low power mode off, so this call and the next are real
    // changes and each posts once.
    device->setBatteryLevel(0.5f);
    device->setLowPowerModeEnabled(true);
    device->setBatteryLevel(0.5f);        // unchanged: no notification
    device->setLowPowerModeEnabled(true);  // unchanged
    device->setBatteryState(dev::BatteryState::charging);  // nobody observes it
    device->setThermalState(ThermalState::serious);
    device->setThermalState(ThermalState::serious);  // the system may repeat a state
    EXPECT_TRUE(seen.empty()) << "observers run on the main queue, not in the setter";
    dispatch::MainQueue::drain();
    // One list shared by three observers shows that the order holds across different
    // notifications, not just within one. The repeated "serious" is expected twice, unlike the
    // repeated level and low power settings.
    EXPECT_EQ(seen, (std::vector<std::string>{"level 50", "low power", "serious", "serious"}));

    seen.clear();
    level.cancel();
    device->setBatteryLevel(0.25f);
    {
        // Moving hands the registration over: the callback goes on running under the new owner and
        // stops when that owner is destroyed. The drain has to happen inside this block, because a
        // notification still waiting when its observation ends is dropped.
        auto moved = std::move(power);
        device->setLowPowerModeEnabled(false);
        dispatch::MainQueue::drain();
    }  // the moved observation ends here
    device->setLowPowerModeEnabled(true);
    dispatch::MainQueue::drain();
    // Only the change to false is recorded. The level observer was cancelled before its setter
    // ran, and the switch back to true came after the moved observation had ended.
    EXPECT_EQ(seen, (std::vector<std::string>{"normal power"}));

    // Cancelled after posting, before the main queue ran: not called.
    device->setThermalState(ThermalState::fair);
    // The thermal notification is already waiting on the main queue here, so the cancellation must
    // be checked when the callback is due, not only when it is posted. The one entry left in the
    // list is "normal power".
    thermal.cancel();
    dispatch::MainQueue::drain();
    EXPECT_EQ(seen.size(), 1u);
}

TEST(DeviceObservers, OutliveTheirDeviceSafely)
{
    // Declared outside the block so that it lives longer than the test's only reference to the
    // device.
    dev::Observation observation;
    int calls = 0;
    {
        auto device = std::make_shared<dev::SimulatedDeviceState>();
        // The callback touches just the counter, since it first runs after the test has let go of
        // the device.
        observation = device->observe(DeviceNotification::batteryStateDidChange, [&] { ++calls; });
        device->setBatteryState(dev::BatteryState::full);
    }
    // The notification was posted while the device was held and is still delivered afterwards,
    // exactly once.
    dispatch::MainQueue::drain();
    EXPECT_EQ(calls, 1);
    observation.cancel();
}

TEST(SimulatedDevice, StartsAsAPhoneOnBatteryAndSetsCapacitiesPerVolume)
{
    dev::SimulatedDeviceState device;
    EXPECT_FLOAT_EQ(device.batteryLevel(), 0.8f);
    EXPECT_EQ(device.batteryState(), dev::BatteryState::unplugged);
    EXPECT_FALSE(device.isLowPowerModeEnabled());
    EXPECT_EQ(device.thermalState(), ThermalState::nominal);
    EXPECT_FALSE(device.isIdleTimerDisabled());
    device.setIdleTimerDisabled(true);
    EXPECT_TRUE(device.isIdleTimerDisabled());

    const auto media = freshFolder("media");
    // "cardigan" begins with the same letters as "card" but is a sibling, so it catches a lookup
    // that compares path strings instead of whole path components.
    for (const char *sub : {"card/DCIM", "card/broken/x", "cardigan"})
        fs::create_directories(media / sub);
    EXPECT_EQ(device.volumeCapacities(media)->availableForImportantUsage, dev::SimulatedDeviceState::kDefaultAvailable);
    // 536870912 bytes is 512 MiB.
    device.setAvailableCapacity(media / "card", 536870912);
    // An empty capacity stands for a volume that cannot be read: asking about anything under it
    // fails with EIO.
    device.setAvailableCapacity(media / "card/broken", std::nullopt);
    // The outer folder is set after the folders inside it, so an answer based on the latest
    // setting rather than the nearest root would show up below.
    device.setAvailableCapacity(media, 1);
    const struct {
        fs::path path;
        std::optional<std::int64_t> available;
        int error = 0;
    } cases[] = {
        {media / "card", 536870912},
        {media / "card/DCIM", 536870912},
        {media / "card/../card/DCIM", 536870912},
        {media / "cardigan", 1},
        {media / "card/broken/x", std::nullopt, EIO},
        {media / "card/missing", std::nullopt, ENOENT},
        {fs::temp_directory_path(), dev::SimulatedDeviceState::kDefaultAvailable},
    };
    // The nearest enclosing root decides. "card/DCIM" lies under both media (1 byte) and
    // media/card (512 MiB) and gets 512 MiB, while "cardigan" lies only under media and gets 1.
    // The temporary folder is above every root set here, so it keeps the default. A path that does
    // not exist fails with ENOENT even though its parent has a capacity.
    for (const auto &c : cases) {
        const auto got = device.volumeCapacities(c.path);
        if (!c.available) {
            ASSERT_FALSE(got) << c.path;
            EXPECT_EQ(got.error().code, c.error) << c.path;
            // The error's text must contain the path as the caller gave it.
            EXPECT_NE(got.error().description().find(c.path.string()), std::string::npos);
            continue;
        }
        ASSERT_TRUE(got) << c.path;
        EXPECT_EQ(got->availableForImportantUsage, *c.available) << c.path;
        EXPECT_EQ(got->availableForOpportunisticUsage, *c.available) << c.path;
        EXPECT_GE(got->total, got->availableForImportantUsage) << c.path;
    }
    device.setAvailableCapacity(std::nullopt);  // every volume, the roots forgotten
    EXPECT_FALSE(device.volumeCapacities(media / "card"));
}

TEST(ThermalZones, LevelIsTheHighestTripReachedByAnyEnabledZone)
{
    // Each zone is a temperature, its trips and its mode, in that order, and its place in the list
    // becomes its number.
    const struct {
        const char *name;
        std::vector<std::tuple<std::optional<long long>, std::vector<Trip>, const char *>> zones;
        ThermalState expected;
    } cases[] = {
        {"no zones", {}, ThermalState::nominal},
        {"cool", {{45000, kLaptopTrips, "enabled"}}, ThermalState::nominal},
        {"just below active", {{59999, kLaptopTrips, "enabled"}}, ThermalState::nominal},
        {"at active", {{60000, kLaptopTrips, "enabled"}}, ThermalState::fair},
        {"passive", {{90000, kLaptopTrips, "enabled"}}, ThermalState::serious},
        {"hot", {{95000, kLaptopTrips, "enabled"}}, ThermalState::critical},
        {"critical", {{110000, kLaptopTrips, "enabled"}}, ThermalState::critical},
        {"disabled zone", {{110000, kLaptopTrips, "disabled"}}, ThermalState::nominal},
        {"hottest zone wins", {{45000, kLaptopTrips, "enabled"}, {70000, kLaptopTrips, "enabled"}}, ThermalState::fair},
        {"trip at 0 ignored", {{30000, {{"critical", 0}, {"passive", 80000}}, "enabled"}}, ThermalState::nominal},
        {"unreadable temperature", {{std::nullopt, kLaptopTrips, "enabled"}}, ThermalState::nominal},
        {"passive only zone", {{80000, {{"passive", 75000}}, "enabled"}}, ThermalState::serious},
        {"unknown trip type", {{80000, {{"weird", 75000}}, "enabled"}}, ThermalState::nominal},
    };
    // A trip counts as reached at exactly its temperature: 59999 is nominal and 60000 is fair. In
    // the case with two zones, 45000 reaches nothing and 70000 reaches only "active", so the
    // result is fair. A "critical" trip at 0 would make a zone at 30000 critical if it were
    // counted.
    for (const auto &c : cases) {
        // Needed anew for each case: the second zone of "hottest zone wins", at 70000, would
        // otherwise remain and turn the next case from nominal to fair.
        const auto root = freshFolder("thermal");
        // sysfs keeps cooling devices beside the zones, so the reader has to pass over entries
        // that are not zones.
        writeFile(root / "cooling_device0" / "type", "Fan");
        int n = 0;
        for (const auto &[temp, trips, mode] : c.zones)
            writeZone(root, n++, temp, trips, mode);
        EXPECT_EQ(dev::system::readThermalState(root), c.expected) << c.name;
    }
    // A root that does not exist reads as nominal, not as an error.
    EXPECT_EQ(dev::system::readThermalState("/nonexistent/thermal"), ThermalState::nominal);
}

TEST(SystemDevice, PostsThermalChangesAtEachPollAndNeverAgainForTheSameLevel)
{
    // The manual clock is installed before the device is made, so that the device's polling
    // follows it. Time then moves only through advance() and the test never sleeps.
    auto clock = std::make_shared<dispatch::ManualClock>();
    dispatch::setClock(clock);
    const auto root = freshFolder("thermal-watch");
    // The zone has to exist before the device is made, because the first thermalState() below is
    // expected to be right without a poll.
    writeZone(root, 0, 40000, kLaptopTrips);
    {
        dev::system::Options options;
        options.systemBusAddress = options.sessionBusAddress = "";  // no buses
        options.thermalRoot = root;
        options.thermalInterval = std::chrono::seconds(2);
        // The test keeps this serial queue in its options so that it can wait for the backend's
        // work by queueing a block behind it.
        options.thermalQueue = dispatch::Queue::makeSerial("com.vantor.test.thermal");
        auto device = dev::system::makeDeviceState(options);
        EXPECT_EQ(device->thermalState(), ThermalState::nominal);
        EXPECT_FLOAT_EQ(device->batteryLevel(), -1.0f);
        EXPECT_EQ(device->batteryState(), dev::BatteryState::unknown);
        EXPECT_FALSE(device->isLowPowerModeEnabled());
        device->setIdleTimerDisabled(true);  // no screen saver: nothing happens
        EXPECT_TRUE(device->isIdleTimerDisabled());

        std::vector<ThermalState> posted;
        auto observation = device->observe(DeviceNotification::thermalStateDidChange,
                                           [&] { posted.push_back(device->thermalState()); });
        const auto poll = [&] {
            // One step equals thermalInterval, so each call of this helper brings one poll.
            clock->advance(std::chrono::seconds(2));
            // The poll has run on the backend's queue once that queue reaches this block;
            // its notification is then on the main queue.
            (void)options.thermalQueue->sync([] {});
            dispatch::MainQueue::drain();
        };
        writeZone(root, 0, 90000, kLaptopTrips);
        poll();
        EXPECT_EQ(posted.size(), 1u);
        writeZone(root, 0, 91000, kLaptopTrips);  // still serious
        poll();
        writeZone(root, 0, 100000, kLaptopTrips);
        poll();
        // Three polls give two notifications: 90000 moves from nominal to serious, 91000 stays
        // between the trips at 85000 and 95000, and 100000 passes "hot" and becomes critical.
        EXPECT_EQ(posted, (std::vector<ThermalState>{ThermalState::serious, ThermalState::critical}));
    }
    // The device went out of scope with the block above, so its polling has ended before the
    // manual clock is taken away.
    dispatch::setClock(nullptr);
}

// Memory pressure as the kernel writes /proc/pressure/memory: one warning when "some
// avg10" reaches the level, none while it stays high, the next only after it eased
// below half the level; the "full" line and damaged files warn of nothing.
TEST(SystemDevice, PostsOneMemoryWarningPerSpellOfPressure)
{
    // Only the two avg10 figures vary; the other fields are fixed filler in the kernel's layout.
    const auto pressure = [](const char *some, const char *full = "0.00") {
        return std::string("some avg10=") + some + " avg60=0.50 avg300=0.10 total=123456\n" + "full avg10=" + full +
               " avg60=0.00 avg300=0.00 total=654\n";
    };
    const auto dir = freshFolder("memory-pressure");
    const auto file = dir / "memory";
    // An empty expected value means that the text must be rejected, which is different from a
    // pressure of 0.
    struct Case {
        std::string text;
        std::optional<double> some;
    };
    // The second case has 40.00 on the "full" line and must still read 0.0. A missing avg10 gives
    // no value rather than 0, and "1.5x" is refused as a whole rather than read as 1.5.
    for (const auto &c : {Case{pressure("12.50"), 12.5}, Case{pressure("0.00", "40.00"), 0.0},
                          Case{"some avg60=1.00 total=3\n", std::nullopt}, Case{"some avg10=1.5x avg60=0\n", std::nullopt},
                          Case{"", std::nullopt}}) {
        writeFile(file, c.text);
        EXPECT_EQ(dev::system::readMemoryPressure(file), c.some) << c.text;
    }
    EXPECT_EQ(dev::system::readMemoryPressure(dir / "none"), std::nullopt);
    // The kernel's own file, where the kernel keeps one.
    if (fs::exists("/proc/pressure/memory") && std::ifstream("/proc/pressure/memory").peek() != EOF)
        EXPECT_TRUE(dev::system::readMemoryPressure("/proc/pressure/memory").has_value());

    auto clock = std::make_shared<dispatch::ManualClock>();
    dispatch::setClock(clock);
    {
        dev::system::Options options;
        options.systemBusAddress = options.sessionBusAddress = "";
        // A folder without zones keeps the thermal level nominal, so the poll has nothing but
        // memory pressure to report.
        options.thermalRoot = freshFolder("memory-pressure-zones");
        options.thermalInterval = std::chrono::seconds(2);
        options.thermalQueue = dispatch::Queue::makeSerial("com.vantor.test.memory");
        options.memoryPressureFile = file;
        // Written before the device is made, so that its first look at the file finds low
        // pressure.
        writeFile(file, pressure("1.00"));
        auto device = dev::system::makeDeviceState(options);
        int warnings = 0;
        auto observation = device->observe(DeviceNotification::memoryWarning, [&] { ++warnings; });
        // Returns the running total of warnings, not those of this poll. The file is written
        // before the clock moves, so the poll reads the new text.
        const auto poll = [&](const std::string &text) {
            writeFile(file, text);
            clock->advance(std::chrono::seconds(2));
            (void)options.thermalQueue->sync([] {});
            dispatch::MainQueue::drain();
            return warnings;
        };
        // The level is 10, reached at exactly 10.00, and half of it is 5. So 6.00 does not end the
        // spell, 4.99 does without warning itself, and 11.00 then brings the second warning. The
        // last poll has 90.00 on the "full" line only and adds none.
        EXPECT_EQ(poll(pressure("9.99")), 0);
        EXPECT_EQ(poll(pressure("10.00")), 1);
        EXPECT_EQ(poll(pressure("35.00")), 1) << "still the same spell";
        EXPECT_EQ(poll(pressure("6.00")), 1) << "not eased enough";
        EXPECT_EQ(poll(pressure("4.99")), 1);
        EXPECT_EQ(poll(pressure("11.00")), 2);
        EXPECT_EQ(poll(pressure("0.00", "90.00")), 2);
    }
    dispatch::setClock(nullptr);

    // The simulated device needs neither a file nor a clock: each call posts one warning,
    // delivered through the main queue like the others.
    dev::SimulatedDeviceState simulated;
    int simulatedWarnings = 0;
    auto observation = simulated.observe(DeviceNotification::memoryWarning, [&] { ++simulatedWarnings; });
    simulated.postMemoryWarning();
    dispatch::MainQueue::drain();
    EXPECT_EQ(simulatedWarnings, 1);
}

TEST(VolumeCapacity, AgreesWithCoreutilsStat)
{
    const auto dir = freshFolder("volume");
    const auto got = dev::system::statVolume(dir);
    ASSERT_TRUE(got) << got.error().description();
    // Both kinds of availability carry the same figure here, so the comparison below needs to
    // check only one.
    EXPECT_EQ(got->availableForImportantUsage, got->availableForOpportunisticUsage);
    // %a free blocks for unprivileged users, %b total blocks, %S fundamental block size.
    const auto readings = testing_support::compareVolumeReadings(
        [&] {
            // Reads the volume again instead of reusing the first result, because free space moves
            // while other programs write.
            const auto volume = dev::system::statVolume(dir);
            return volume ? testing_support::VolumeReading{volume->total, volume->availableForImportantUsage}
                          : testing_support::VolumeReading{};
        },
        [&] {
            // With -f, stat describes the filesystem that holds the path rather than the path
            // itself. The single quotes keep a folder name with spaces together as one argument.
            const auto output = testing_support::commandOutput("stat -f -c '%a %b %S' '" + dir.string() + "'");
            long long freeBlocks = 0, totalBlocks = 0, blockSize = 0;
            // All three numbers must be read; otherwise the reading is -1 for both figures, which
            // no real volume has.
            if (std::sscanf(output.c_str(), "%lld %lld %lld", &freeBlocks, &totalBlocks, &blockSize) != 3)
                return testing_support::VolumeReading{-1, -1};
            // stat counts in blocks, so both figures are multiplied into bytes: 1000 free blocks
            // of 4096 bytes are 4096000 bytes.
            return testing_support::VolumeReading{totalBlocks * blockSize, freeBlocks * blockSize};
        },
        16 << 20);
    EXPECT_TRUE(readings.agree) << "ours " << readings.ours.total << " total, " << readings.ours.available
                                << " free; stat " << readings.theirs.total << " total, "
                                << readings.theirs.available << " free";

    const auto missing = dev::system::statVolume(dir / "missing");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, ENOENT);
}

// Without VANTOR_DEVICE_BACKEND the process's device is the machine's: its free space
// is what statvfs says (not the simulated phone's 64 GiB), through the same reading.
TEST(DeviceBackend, WithoutTheVariableTheMachineDecides)
{
    const char *before = std::getenv(dev::kBackendEnvironmentVariable);
    // The value is copied because unsetenv may invalidate the pointer from getenv. After that the
    // pointer serves only to tell whether the variable was set.
    const std::string saved = before ? before : "";
    ::unsetenv(dev::kBackendEnvironmentVariable);
    // Drops the device kept so far, after the variable is gone, so that current() chooses again
    // without it.
    dev::setCurrent(nullptr);
    auto device = dev::current();
    EXPECT_EQ(dynamic_cast<dev::SimulatedDeviceState *>(device.get()), nullptr);
    const auto dir = freshFolder("default-backend");
    const auto seen = device->volumeCapacities(dir);
    const auto statted = dev::system::statVolume(dir);
    ASSERT_TRUE(seen && statted);
    // Only the totals are compared, as the free space could change between the two readings.
    EXPECT_EQ(seen->total, statted->total);
    EXPECT_NE(seen->total, dev::SimulatedDeviceState::kDefaultTotal);
    // The machine's device must not stay behind as the process's device for the tests that follow.
    dev::setCurrent(nullptr);
    if (before)
        ::setenv(dev::kBackendEnvironmentVariable, saved.c_str(), 1);
}

// The tests' surroundings name the simulated phone; a device set by a test replaces it.
TEST(DeviceBackend, DefaultIsTheSimulatedDeviceAndCanBeReplaced)
{
    // Clears whatever device an earlier test may have left, so that current() falls back to the
    // default.
    dev::setCurrent(nullptr);
    auto first = dev::current();
    EXPECT_NE(dynamic_cast<dev::SimulatedDeviceState *>(first.get()), nullptr);
    // The default is made once and kept: a second call returns the same object, so state and
    // observers set on it are not lost.
    EXPECT_EQ(dev::current(), first);
    auto mine = std::make_shared<dev::SimulatedDeviceState>();
    dev::setCurrent(mine);
    EXPECT_EQ(dev::current(), mine);
    // Lets go of this test's device, so that the next call of current() chooses the default again.
    dev::setCurrent(nullptr);
}
