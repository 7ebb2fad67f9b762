#pragma once
// The gimbal link's row: latency from the simulated gimbal sending a zoom notification
// to the observer's zoomEvent call, through the simulated Bluetooth world, the link's
// module queue, the decoder, the recogniser and a main loop that waits for work
// (MainQueue::runUntil), on the system clock. Each iteration is a double press
// (press, release, press of one side, the sides alternating), timed from the second
// press, which the recogniser reports at once. Reports p50 and p99. OsmoBench runs it
// alone, GimbalBench beside the app's rows.

#include <VantorOsmo/OsmoManager.h>

#include <Platform/Bluetooth/Simulated.h>
#include <Platform/Bluetooth/SimulatedGimbal.h>
#include <Platform/Defaults/Suite.h>
#include <Platform/Dispatch/Dispatch.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace osmobench {

using namespace osmo;
namespace bt = platform::bluetooth;
using platform::dispatch::MainQueue;
using Clock = std::chrono::steady_clock;
using Rocker = bt::simulated::Gimbal::Rocker;

struct PressObserver : OsmoManagerDelegate {
    int doubles = 0;
    int others = 0;
    Clock::time_point last;
    void zoomEvent(ZoomEvent e) override
    {
        last = Clock::now();
        if (e.gesture == ZoomGesture::double_)
            ++doubles;
        else
            ++others;
    }
};

inline void ZoomNotificationToPress(benchmark::State &state)
{
    auto world = bt::simulated::World::make();
    bt::setBackend(world);
    auto gimbal = bt::simulated::Gimbal::make("OsmoMobile2");
    world->add(gimbal);
    auto observer = std::make_shared<PressObserver>();
    auto manager = OsmoManager::make({.zoomHandler = ZoomEventHandler::make(), .defaults = std::make_shared<platform::defaults::MemorySuite>()});
    manager->addObserver(observer);
    manager->startScanning();
    if (!MainQueue::runUntil([&] { return !manager->discoveredOsmos().empty(); }, std::chrono::seconds(10))) {
        state.SkipWithError("the simulated gimbal was not discovered");
        return;
    }
    auto osmo = manager->discoveredOsmos().front();
    manager->connect(osmo);
    if (!MainQueue::runUntil([&] { return osmo->connected() && gimbal->isSubscribed(bt::simulated::Gimbal::zoomState()); },
                             std::chrono::seconds(10))) {
        state.SkipWithError("the simulated gimbal did not connect");
        return;
    }
    std::vector<double> latencies;
    Rocker side = Rocker::up;
    for (auto _ : state) {
        const int before = observer->doubles;
        gimbal->setRocker(side);
        gimbal->setRocker(Rocker::released);
        const auto start = Clock::now();
        gimbal->setRocker(side);
        MainQueue::runUntil([&] { return observer->doubles > before; }, std::chrono::seconds(5));
        const double us = std::chrono::duration<double, std::micro>(observer->last - start).count();
        latencies.push_back(us);
        state.SetIterationTime(us / 1e6);
        gimbal->setRocker(Rocker::released);
        side = side == Rocker::up ? Rocker::down : Rocker::up;
    }
    std::sort(latencies.begin(), latencies.end());
    auto pct = [&](double p) { return latencies.empty() ? 0.0 : latencies[std::min(latencies.size() - 1, std::size_t(p * double(latencies.size())))]; };
    state.counters["p50_us"] = pct(0.50);
    state.counters["p99_us"] = pct(0.99);
    state.counters["other_presses"] = observer->others;  // singles: a press that missed its window
    manager.reset();
    MainQueue::drain();
    bt::setBackend(nullptr);
}

}  // namespace osmobench
