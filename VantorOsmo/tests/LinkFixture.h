#pragma once
// A simulated Bluetooth world with simulated gimbals, a manual clock, settings in a
// suite of the test's own, a recogniser of its own, and the link's manager with an
// observer that records what reaches it and when.

#include <VantorOsmo/ModuleQueue.h>
#include <VantorOsmo/OsmoManager.h>

#include <Platform/Bluetooth/Simulated.h>
#include <Platform/Bluetooth/SimulatedGimbal.h>
#include <Platform/Defaults/Suite.h>
#include <Platform/Dispatch/Dispatch.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace osmotest {

using namespace osmo;
using namespace std::chrono_literals;
namespace dispatch = platform::dispatch;
namespace bt = platform::bluetooth;
using Gimbal = bt::simulated::Gimbal;
using Rocker = Gimbal::Rocker;

struct Observer : OsmoManagerDelegate {
    std::shared_ptr<dispatch::ManualClock> clock;
    struct Connection {
        std::string name;
        bool connected;
        std::int64_t ms;
    };
    struct Press {
        ZoomGesture gesture;
        ZoomButton button;
        std::int64_t ms;
        bool operator==(const Press &) const = default;
    };
    std::vector<VantorCentralManagerState> states;
    std::vector<Connection> connections;
    std::vector<std::pair<bool, std::int64_t>> scanning;
    std::vector<Press> presses;
    std::vector<std::size_t> discoveredSizes;
    std::vector<std::shared_ptr<Osmo>> lastDiscovered;
    std::vector<std::string> unpaired;

    std::int64_t ms() const { return std::chrono::duration_cast<std::chrono::milliseconds>(clock->now().time_since_epoch()).count(); }
    void bluetoothStateChanged(VantorCentralManagerState s) override { states.push_back(s); }
    void osmoConnectionChanged(const std::shared_ptr<Osmo> &o, bool c) override { connections.push_back({o->name(), c, ms()}); }
    void scanningChanged(bool s) override { scanning.emplace_back(s, ms()); }
    void zoomEvent(ZoomEvent e) override { presses.push_back({e.gesture, e.button, ms()}); }
    void discoveredOsmosChanged(const std::vector<std::shared_ptr<Osmo>> &list) override
    {
        discoveredSizes.push_back(list.size());
        lastDiscovered = list;
    }
    void osmoUnpaired(const std::shared_ptr<Osmo> &o) override { unpaired.push_back(o->name()); }
    int connectedCount(bool value) const
    {
        int n = 0;
        for (auto &c : connections)
            n += c.connected == value;
        return n;
    }
};

class LinkWorld : public ::testing::Test {
protected:
    void SetUp() override
    {
        dispatch::setClock(clock);
        world = bt::simulated::World::make();
        bt::setBackend(world);
        observer->clock = clock;
        manager = makeManager();
    }
    void TearDown() override
    {
        manager.reset();
        pump();
        world.reset();
        bt::setBackend(nullptr);
        dispatch::setClock(nullptr);
    }
    std::shared_ptr<OsmoManager> makeManager()
    {
        auto m = OsmoManager::make({.zoomHandler = zoomHandler, .defaults = defaults});
        m->addObserver(observer);
        return m;
    }
    std::shared_ptr<Gimbal> addGimbal(std::string name = "OsmoMobile2", Gimbal::Model model = Gimbal::Model::osmoMobile2)
    {
        auto g = Gimbal::make(std::move(name), model);
        world->add(g);
        return g;
    }
    // Runs what is ready on every queue until nothing more arrives.
    void pump()
    {
        for (int i = 0; i < 100; ++i) {
            world->settle();
            (void)dispatchQueue()->syncBarrier([] {});
            world->settle();
            if (dispatch::MainQueue::drain() == 0) {
                (void)dispatchQueue()->syncBarrier([] {});
                world->settle();
                if (dispatch::MainQueue::drain() == 0)
                    return;
            }
        }
    }
    void advance(dispatch::Duration d, dispatch::Duration step = 10ms)
    {
        for (dispatch::Duration t{0}; t < d; t += step) {
            clock->advance(step);
            pump();
        }
    }
    std::int64_t nowMs() const { return observer->ms(); }
    // Scans until the gimbal is discovered and connects it as the user would.
    std::shared_ptr<Osmo> connectByHand(const std::shared_ptr<Gimbal> &gimbal)
    {
        manager->startScanning();
        advance(300ms);
        std::shared_ptr<Osmo> osmo;
        for (auto &o : manager->discoveredOsmos())
            if (o->uuid() == gimbal->identifier())
                osmo = o;
        EXPECT_TRUE(osmo) << "not discovered: " << gimbal->name();
        if (!osmo)
            return nullptr;
        manager->connect(osmo);
        advance(200ms);
        EXPECT_TRUE(osmo->connected());
        return osmo;
    }

    std::shared_ptr<dispatch::ManualClock> clock = std::make_shared<dispatch::ManualClock>();
    std::shared_ptr<platform::defaults::Suite> defaults = std::make_shared<platform::defaults::MemorySuite>();
    std::shared_ptr<ZoomEventHandler> zoomHandler = ZoomEventHandler::make();
    std::shared_ptr<bt::simulated::World> world;
    std::shared_ptr<Observer> observer = std::make_shared<Observer>();
    std::shared_ptr<OsmoManager> manager;
};

}  // namespace osmotest
