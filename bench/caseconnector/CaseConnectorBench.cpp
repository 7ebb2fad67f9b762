// Latency from the case sending a shutter notification to the app's delegate call,
// through the simulated Bluetooth world, the connector queue and a main loop that
// waits for work (MainQueue::runUntil), on the system clock. Full presses are
// measured: they pass the half-press filter at once. Reports p50 and p99 (target < 2 ms).

#include <VantorCaseConnector/Environment.h>
#include <VantorCaseConnector/VantorCaseManager.h>
#include <VantorCaseSimulator/SimulatedCase.h>

#include <Platform/Bluetooth/Simulated.h>
#include <Platform/Defaults/Suite.h>
#include <Platform/Dispatch/Dispatch.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <vector>

using namespace caseconnector;
namespace bt = platform::bluetooth;
using platform::dispatch::MainQueue;
using Clock = std::chrono::steady_clock;

namespace {

struct App : VantorCaseManagerDelegate, VantorCaseDelegate, std::enable_shared_from_this<App> {
    std::shared_ptr<VantorCase> theCase;
    std::atomic<int> presses{0};
    Clock::time_point last;
    void caseManagerDidConnectCase(std::shared_ptr<VantorCase> c) override
    {
        c->delegate = weak_from_this();
        theCase = c;
    }
    void caseDidChangeShutterState(CaseShutterState s) override
    {
        if (s == CaseShutterState::down || s == CaseShutterState::up) {
            last = Clock::now();
            ++presses;
        }
    }
};

void ShutterNotificationToDelegate(benchmark::State &state)
{
    setStandardDefaults(std::make_shared<platform::defaults::MemorySuite>());
    auto world = bt::simulated::World::make();
    bt::setBackend(world);
    auto device = simulation::SimulatedCase::make();
    world->add(device);
    auto app = std::make_shared<App>();
    auto manager = VantorCaseManager::make();
    manager->delegate = app;
    manager->setEnabled(true);
    manager->scanAndConnect();
    if (!MainQueue::runUntil([&] { return app->theCase && app->theCase->connected() && device->isSubscribed(uuid(CharacteristicType::ShutterButtonFull)); },
                             std::chrono::seconds(10))) {
        state.SkipWithError("the simulated case did not connect");
        return;
    }
    std::vector<double> latencies;
    std::uint8_t raw = 1;
    for (auto _ : state) {
        const int before = app->presses;
        const auto start = Clock::now();
        device->sendFullShutter(raw);
        MainQueue::runUntil([&] { return app->presses > before; }, std::chrono::seconds(5));
        const double us = std::chrono::duration<double, std::micro>(app->last - start).count();
        latencies.push_back(us);
        state.SetIterationTime(us / 1e6);
        raw = raw == 1 ? 2 : 1;
    }
    std::sort(latencies.begin(), latencies.end());
    auto pct = [&](double p) { return latencies.empty() ? 0.0 : latencies[std::min(latencies.size() - 1, std::size_t(p * double(latencies.size())))]; };
    state.counters["p50_us"] = pct(0.50);
    state.counters["p99_us"] = pct(0.99);
    manager.reset();
    MainQueue::drain();
    bt::setBackend(nullptr);
    setStandardDefaults(nullptr);
}
BENCHMARK(ShutterNotificationToDelegate)->UseManualTime()->Iterations(2000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
