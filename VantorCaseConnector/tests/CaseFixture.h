/*
 * Gives tests a complete case connection that runs without hardware or real time. CaseWorld
 * installs a manual clock, in-memory settings and a simulated Bluetooth backend, then creates the
 * manager, whose events AppSide records in vectors for the test to inspect. Time moves only
 * through advance(), which pumps the queues after every step, so delayed work runs at repeatable
 * moments. TearDown() removes the global settings again so that they do not reach the next test.
 */
#pragma once
// A simulated Bluetooth world with one simulated case, a manual clock, settings in
// memory, and the connector's manager with an app-side delegate that records what
// reaches it.

#include <VantorCaseConnector/Connector.h>
#include <VantorCaseConnector/Environment.h>
#include <VantorCaseConnector/VantorCaseManager.h>
#include <VantorCaseSimulator/SimulatedCase.h>

#include <Platform/Bluetooth/Simulated.h>
#include <Platform/Defaults/Suite.h>
#include <Platform/Dispatch/Dispatch.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace casetest {

// Runs what is ready on the simulated world's queue, the connector's queue and the
// main queue until nothing more arrives.
inline void pumpCaseWorld(platform::bluetooth::simulated::World &world)
{
    // One queue can hand work to another, so a single pass is not enough: the function returns
    // only after two drains in a row find the main queue empty. The limit of 100 rounds ends the
    // loop even when work keeps producing more work.
    for (int i = 0; i < 100; ++i) {
        world.settle();
        (void)caseconnector::connectorQueue()->syncBarrier([] {});
        world.settle();
        if (platform::dispatch::MainQueue::drain() == 0) {
            (void)caseconnector::connectorQueue()->syncBarrier([] {});
            world.settle();
            if (platform::dispatch::MainQueue::drain() == 0)
                return;
        }
    }
}

using namespace caseconnector;
using namespace std::chrono_literals;
namespace dispatch = platform::dispatch;
namespace bt = platform::bluetooth;

// Must be owned by a shared_ptr, since it registers itself with weak_from_this(). The clock has to
// be set before the first shutter event, which reads it.
struct AppSide : VantorCaseManagerDelegate, VantorCaseDelegate, std::enable_shared_from_this<AppSide> {
    std::vector<std::shared_ptr<VantorCase>> cases;
    std::vector<std::optional<int>> battery;
    std::vector<bool> connected;
    std::vector<std::pair<CaseShutterState, std::int64_t>> shutter;  // state, ms on the clock
    std::vector<std::optional<float>> firmwareVersions;
    std::vector<bool> updateAvailable;
    std::shared_ptr<dispatch::ManualClock> clock;

    void caseManagerDidConnectCase(std::shared_ptr<VantorCase> c) override
    {
        // Registers for the case's own events as soon as it connects; without this only cases
        // would be filled.
        c->delegate = weak_from_this();
        cases.push_back(c);
    }
    void caseDidChangeBatteryLevel(std::optional<int> v) override { battery.push_back(v); }
    void caseDidChangeConnected(bool v) override { connected.push_back(v); }
    void caseDidChangeShutterState(CaseShutterState s) override
    {
        shutter.emplace_back(s, std::chrono::duration_cast<std::chrono::milliseconds>(clock->now().time_since_epoch()).count());
    }
    void caseDidChangeFirmwareVersion(std::optional<float> v) override { firmwareVersions.push_back(v); }
    void caseDidChangeFirmwareUpdateAvailable(bool v) override { updateAvailable.push_back(v); }
};

class CaseWorld : public ::testing::Test {
protected:
    // The clock, settings and backend are global and are installed before the manager is made, so
    // the manager meets the simulated ones from the start.
    void SetUp() override
    {
        dispatch::setClock(clock);
        setStandardDefaults(defaults);
        world = bt::simulated::World::make();
        bt::setBackend(world);
        theCase = simulation::SimulatedCase::make();
        world->add(theCase);
        app = std::make_shared<AppSide>();
        app->clock = clock;
        manager = VantorCaseManager::make();
        manager->delegate = app;
        pump();
    }
    void TearDown() override
    {
        manager.reset();
        app.reset();
        // Lets work already queued run out while the world still exists, after the manager and the
        // app side have been released.
        pump();
        world.reset();
        bt::setBackend(nullptr);
        setStandardDefaults(nullptr);
        setResourceDirectory({});
        if (!resources.empty())
            std::filesystem::remove_all(resources);
        dispatch::setClock(nullptr);
    }
    // Runs what is ready on every queue until nothing more arrives.
    void pump() { pumpCaseWorld(*world); }
    // Moves in small steps so that work due midway runs close to its time, and work it schedules
    // can run in the same call. The total is rounded up to whole steps: 25 ms in steps of 10 ms
    // advances 30 ms. The step must be greater than zero, or the loop would not end.
    void advance(dispatch::Duration d, dispatch::Duration step = 10ms)
    {
        for (dispatch::Duration t{0}; t < d; t += step) {
            clock->advance(step);
            pump();
        }
    }
    // Same scale as the times in AppSide::shutter, so the two can be subtracted to check a delay.
    std::int64_t nowMs() const
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(clock->now().time_since_epoch()).count();
    }
    // Enables the connector and connects the simulated case through a scan.
    std::shared_ptr<VantorCase> connectCase()
    {
        manager->setEnabled(true);
        manager->scanAndConnect();
        advance(400ms);
        // EXPECT and not ASSERT, because ASSERT macros work only in functions returning void. The
        // caller may therefore receive nullptr.
        EXPECT_FALSE(app->cases.empty());
        return app->cases.empty() ? nullptr : app->cases.back();
    }
    void writeResources(std::size_t imageSize, std::size_t initSize)
    {
        // The process id and test name keep test processes running side by side out of each
        // other's files. Call this only while a test is running, as current_test_info() is null
        // otherwise.
        resources = std::filesystem::temp_directory_path() / ("vantor-case-" + std::to_string(::getpid()) + "-" +
                                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(resources);
        std::ofstream bin(resources / "application_case.bin", std::ios::binary), dat(resources / "application_case.dat", std::ios::binary);
        // A repeatable pattern: 1, 8, 15 and so on, wrapping at 256, so a misplaced byte is likely
        // to show up in a comparison.
        for (std::size_t i = 0; i < imageSize; ++i)
            bin.put(char(i * 7 + 1));
        for (std::size_t i = 0; i < initSize; ++i)
            dat.put(char(0xA0 + i));
        setResourceDirectory(resources);
    }
    // Counts log entries equal to the whole text; an entry that merely contains it does not count.
    std::size_t countMessages(const std::string &text) const
    {
        const auto list = manager->obs_logMessages().value();
        return std::size_t(std::count(list.begin(), list.end(), text));
    }

    // GoogleTest builds a new fixture object for each test, so each starts with its own clock and
    // empty settings.
    std::shared_ptr<dispatch::ManualClock> clock = std::make_shared<dispatch::ManualClock>();
    std::shared_ptr<platform::defaults::MemorySuite> defaults = std::make_shared<platform::defaults::MemorySuite>();
    std::shared_ptr<bt::simulated::World> world;
    std::shared_ptr<simulation::SimulatedCase> theCase;
    std::shared_ptr<AppSide> app;
    std::shared_ptr<VantorCaseManager> manager;
    std::filesystem::path resources;
};

}  // namespace casetest
