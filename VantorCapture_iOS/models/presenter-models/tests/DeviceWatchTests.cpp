// The thermal reporter and the storage monitoring over a simulated device: the
// capacity of a real folder comes from the simulated volume it lies on.

#include <App/MediaStorage/StorageProviders.h>
#include <App/PresenterModels/PresenterModels.h>
#include <App/PresenterModels/StorageMonitor.h>

#include <Platform/Device/Simulated.h>
#include <Platform/Dispatch/Dispatch.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dev = platform::device;
namespace dispatch = platform::dispatch;
namespace fs = std::filesystem;
using app::CaptureModeType;
using app::ThermalState;

namespace {

constexpr std::int64_t MiB = 1 << 20;
// 64 bits wide because the cases use 3 * GiB, which is 3221225472 and would overflow a 32-bit int.
constexpr std::int64_t GiB = std::int64_t{1} << 30;

// Installs a hand-driven clock and a simulated device for the whole process, so that a test
// decides when 5 s have passed and how much space is left. Each test gets a fresh pair, since the
// framework builds a new fixture for each one.
class DeviceWatch : public ::testing::Test {
protected:
    void SetUp() override
    {
        dispatch::setClock(clock);
        dev::setCurrent(device);
        fs::create_directories(folder);
    }
    void TearDown() override
    {
        // Takes both process-wide replacements out again; the folder stays on disk, and
        // `create_directories` accepts an existing one.
        dev::setCurrent(nullptr);
        dispatch::setClock(nullptr);
    }

    std::shared_ptr<dispatch::ManualClock> clock = std::make_shared<dispatch::ManualClock>();
    std::shared_ptr<dev::SimulatedDeviceState> device = std::make_shared<dev::SimulatedDeviceState>();
    fs::path folder = fs::temp_directory_path() / "Movies";
};

// What the monitor asked of the presenter, in order.
struct Presenter {
    std::vector<std::string> calls;
    // Stands for the current mode's capture: the first `endCapture` clears it, so a second one
    // would leave no further "shutterPressed".
    bool capturing = true;
    app::CustomDirectoryStorageProvider storage;

    explicit Presenter(fs::path folder) : storage(std::move(folder)) {}

    // The closures capture this object by its address, so a test declares the presenter before the
    // monitor and it is destroyed after it.
    app::StorageMonitor::Hooks hooks()
    {
        return {
            .availableCapacity = [this] { return storage.availableCapacities().first; },
            .updateStorageReadout = [this](std::int64_t bytes) { calls.push_back("readout " + std::to_string(bytes / MiB)); },
            .hideStorageReadout = [this] { calls.push_back("hide"); },
            .endCapture =
                [this] {
                    if (capturing)
                        calls.push_back("shutterPressed");
                    capturing = false;
                },
            .showOutOfStorageAlert = [this] { calls.push_back("Out of Storage"); },
        };
    }
};

}  // namespace

// Checks both sides of each limit by a single byte. The two answers are independent: a photo with
// 104857600 bytes shows no readout although that is too little to record, and a video with 1 GiB
// or 536870913 bytes shows one but may go on.
TEST(StorageThresholds, ReadoutAndStopLimits)
{
    const struct {
        CaptureModeType type;
        std::optional<std::int64_t> available;
        bool readout;
        bool outOfStorage;
    } cases[] = {
        {CaptureModeType::photo, 104857599, true, true},
        {CaptureModeType::photo, 104857600, false, true},
        {CaptureModeType::photo, 50 * MiB, true, true},
        {CaptureModeType::video, 2147483647, true, false},
        {CaptureModeType::video, 2147483648, false, false},
        {CaptureModeType::timelapse, GiB, true, false},
        {CaptureModeType::slowShutter, 3 * GiB, false, false},
        {CaptureModeType::video, 536870912, true, true},
        {CaptureModeType::video, 536870913, true, false},
        {CaptureModeType::video, 0, true, true},
        {CaptureModeType::video, std::nullopt, false, false},
    };
    for (const auto &c : cases) {
        const auto name = std::to_string(int(c.type)) + " " + (c.available ? std::to_string(*c.available) : "unknown");
        EXPECT_EQ(app::showsStorageReadout(c.type, c.available), c.readout) << name;
        EXPECT_EQ(app::isOutOfStorage(c.available), c.outOfStorage) << name;
    }
}

// Each case compares the whole list of calls so far, first after the start and then after two
// ticks. At 536870913 bytes the readout still says 512, as the division by MiB drops the odd byte,
// yet the recording goes on. Below or at the limit the start only shows the readout; the first
// tick does the stopping.
TEST_F(DeviceWatch, RecordingStopsAtOrBelow512MiBAndNeverOnUnknownCapacity)
{
    const struct {
        const char *name;
        std::optional<std::int64_t> available;
        std::vector<std::string> afterStart, afterTwoTicks;
        bool running;
    } cases[] = {
        {"400 MiB", 400 * MiB, {"readout 400"}, {"readout 400", "shutterPressed", "hide", "Out of Storage"}, false},
        {"exactly 512 MiB", 536870912, {"readout 512"}, {"readout 512", "shutterPressed", "hide", "Out of Storage"}, false},
        {"a byte more", 536870913, {"readout 512"}, {"readout 512", "readout 512", "readout 512"}, true},
        {"1 GiB", GiB, {"readout 1024"}, {"readout 1024", "readout 1024", "readout 1024"}, true},
        {"3 GiB", 3 * GiB, {}, {}, true},
        {"unreadable", std::nullopt, {}, {}, true},
    };
    for (const auto &c : cases) {
        // Set before `start`, which reads the capacity at once.
        device->setAvailableCapacity(folder, c.available);
        Presenter presenter(folder);
        app::StorageMonitor monitor(presenter.hooks());
        monitor.start(CaptureModeType::video);
        EXPECT_EQ(presenter.calls, c.afterStart) << c.name;
        clock->advance(std::chrono::seconds(4));
        dispatch::MainQueue::drain();
        EXPECT_EQ(presenter.calls, c.afterStart) << c.name << ": nothing before 5 s";
        // Completes the 5 s after the 4 s above, so the first tick falls due here. The drain lets
        // work waiting on the main queue run before anything is compared.
        clock->advance(std::chrono::seconds(1));
        dispatch::MainQueue::drain();
        // Time for a second tick. In the stopped cases the timer is gone, so the list must not
        // grow.
        clock->advance(std::chrono::seconds(5));
        dispatch::MainQueue::drain();
        EXPECT_EQ(presenter.calls, c.afterTwoTicks) << c.name;
        EXPECT_EQ(monitor.isRunning(), c.running) << c.name;
        monitor.stop();
    }
}

TEST_F(DeviceWatch, SpaceRunningOutDuringARecordingStopsItOnce)
{
    Presenter presenter(folder);
    app::StorageMonitor monitor(presenter.hooks());
    monitor.start(CaptureModeType::video);  // 64 GiB: nothing shown
    device->setAvailableCapacity(folder, 400 * MiB);
    // Four intervals pass, but the first tick ends the monitoring, so the other three must add
    // nothing. No "readout 400" is expected, because a tick that finds too little space skips the
    // readout.
    for (int i = 0; i < 4; ++i) {
        clock->advance(std::chrono::seconds(5));
        dispatch::MainQueue::drain();
    }
    EXPECT_EQ(presenter.calls, (std::vector<std::string>{"shutterPressed", "hide", "Out of Storage"}));
    EXPECT_FALSE(monitor.isRunning());

    // A new recording replaces the monitoring; stopping hides the readout.
    presenter.calls.clear();
    device->setAvailableCapacity(folder, GiB);
    monitor.start(CaptureModeType::timelapse);
    // The second start cancels the first timer. The expected list is therefore one readout for
    // each start, a single one for the shared 5 s, then "hide"; a surviving first timer would add
    // a fourth readout. The 5 s after the stop add nothing.
    monitor.start(CaptureModeType::timelapse);
    clock->advance(std::chrono::seconds(5));
    dispatch::MainQueue::drain();
    monitor.stop();
    clock->advance(std::chrono::seconds(5));
    dispatch::MainQueue::drain();
    EXPECT_EQ(presenter.calls, (std::vector<std::string>{"readout 1024", "readout 1024", "readout 1024", "hide"}));
}

TEST_F(DeviceWatch, BurstCheckShowsTheReadoutWithoutStopping)
{
    device->setAvailableCapacity(folder, 50 * MiB);
    Presenter presenter(folder);
    app::StorageMonitor monitor(presenter.hooks());
    monitor.checkStorageSpace(CaptureModeType::photo);
    // The capacity is read on a real background queue and the readout comes back through the main
    // queue, so the test runs the main queue until the call arrives, for at most 30 s.
    ASSERT_TRUE(dispatch::MainQueue::runUntil([&] { return !presenter.calls.empty(); }, std::chrono::seconds(30)));
    EXPECT_EQ(presenter.calls, (std::vector<std::string>{"readout 50"}));
    // 50 MiB is also below the recording limit, yet a burst check does not end the capture.
    EXPECT_TRUE(presenter.capturing);
}

namespace {

// Keeps the reported states in order, including the one reported during construction.
struct ThermalListener : app::ThermalReporterDelegate {
    std::vector<ThermalState> reported;
    void thermalStateChanged(ThermalState state) override { reported.push_back(state); }
};

}  // namespace

// The expected lists begin with the construction's report, unless the device starts fair. That
// report leaves the stored state nominal, so after a critical start a critical notification is
// reported once more, while after a nominal start a nominal one is dropped as a repeat.
TEST_F(DeviceWatch, ThermalReporterReportsChangesOnly)
{
    const struct {
        const char *name;
        ThermalState initial;
        std::vector<ThermalState> notifications;
        std::vector<ThermalState> reported;
    } cases[] = {
        {"starts fair: nothing at construction", ThermalState::fair, {}, {}},
        {"starts nominal: nominal once", ThermalState::nominal, {ThermalState::nominal}, {ThermalState::nominal}},
        {"fair, serious, serious", ThermalState::nominal,
         {ThermalState::fair, ThermalState::serious, ThermalState::serious},
         {ThermalState::nominal, ThermalState::fair, ThermalState::serious}},
        {"starts critical", ThermalState::critical, {ThermalState::critical, ThermalState::nominal},
         {ThermalState::critical, ThermalState::critical, ThermalState::nominal}},
    };
    for (const auto &c : cases) {
        device->setThermalState(c.initial);
        // Delivers the notification of this setup change before the reporter exists, so that it is
        // not counted among the case's own.
        dispatch::MainQueue::drain();
        // The test must hold the listener, as the reporter keeps only a weak reference.
        auto listener = std::make_shared<ThermalListener>();
        app::ThermalReporter reporter(listener, device);
        for (auto state : c.notifications) {
            device->setThermalState(state);
            dispatch::MainQueue::drain();  // each notification reaches the main thread before the next change
        }
        EXPECT_EQ(listener->reported, c.reported) << c.name;
        // Without a notification the stored state is still nominal, even when the device started
        // fair.
        EXPECT_EQ(reporter.lastThermalState(), c.notifications.empty() ? ThermalState::nominal : c.notifications.back()) << c.name;
    }
}

TEST_F(DeviceWatch, ThermalReportWithoutDelegateReachesNobody)
{
    auto listener = std::make_shared<ThermalListener>();
    app::ThermalReporter reporter(listener, device);
    // Drops the only owner, so the reporter's weak reference is empty when the change arrives; the
    // state must be stored all the same.
    listener.reset();
    device->setThermalState(ThermalState::serious);
    dispatch::MainQueue::drain();
    EXPECT_EQ(reporter.lastThermalState(), ThermalState::serious);
}
