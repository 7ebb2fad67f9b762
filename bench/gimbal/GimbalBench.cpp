// The gimbal in the app, on the system clock through a main loop that waits for work
// (MainQueue::runUntil):
//  - HeldRockerRepeatToControlChange: the SDK gimbal's rocker held (five 0.2 s repeats
//    a hold, released before the long press, the sides alternating), timed from each
//    repeat reaching the device manager's observers to the camera reporting its new
//    ISO to the presenter's screen (the presenter selects the ISO dial, the screen's
//    dial steps one tick as a tap would, the camera model sets the simulated camera,
//    whose change comes back as the ISO readout). p50 and p99, and the p99 of two
//    parts: the repeat to the dial's step ("step_p99_us") and the step to the
//    device's report of the new ISO ("camera_p99_us"; the change runs on the main
//    thread as the camera queue's block when that queue is idle, else on its thread).
//  - ZoomNotificationToPress: the own link's row of OsmoBench in the same run (a zoom
//    notification to the recognised press), the reference of the first (target: its
//    p99 within 1.5 times this row's).

#include <App/Gimbal/BluetoothDeviceManager.h>
#include <App/Gimbal/DJIOsmoModel.h>
#include <App/Gimbal/SimulatedGimbalSDK.h>

#include "ZoomNotificationToPress.h"

#include <App/MediaStorage/StorageProviders.h>
#include <App/Presenter/CameraPresenter.h>
#include <App/Settings/KeyValueStore.h>
#include <App/Settings/AppSettingsProvider.h>

#include <Platform/Capture/Device.h>
#include <Platform/Capture/Simulated.h>

#include <filesystem>
#include <mutex>
#include <unistd.h>

namespace {

namespace capture = platform::capture;
using Clock = std::chrono::steady_clock;
using platform::dispatch::MainQueue;
using namespace std::chrono_literals;

// Stamps each repeat as it reaches the manager's observers (this one joins first).
struct RepeatStamp : app::BluetoothDeviceManagerDelegate {
    std::vector<Clock::time_point> at;
    void zoomEventReceived(osmo::ZoomEvent) override { at.push_back(Clock::now()); }
};

// The screen's dial as the presenter drives it, and the camera's ISO readouts.
struct DialScreen : app::CameraPresenterAdjustmentDelegate {
    std::weak_ptr<app::CameraPresenter> presenter;
    std::vector<float> ticks;
    int selected = -1;
    std::vector<Clock::time_point> changes;
    float lastIso = -1;
    void showAdjustmentControl(const app::AdjustmentControlType &, const std::vector<float> &values, int index) override
    {
        ticks = values;
        selected = index;
    }
    std::vector<Clock::time_point> steps;
    void stepAdjustmentControl(const app::AdjustmentControlType &c, int n) override
    {
        steps.push_back(Clock::now());
        const int t = selected + n;
        if (t < 0 || t >= int(ticks.size()))
            return;
        selected = t;
        if (auto p = presenter.lock())
            p->adjustmentTickSelected(c, t, true);
    }
    void updateISOReadout(int, float iso, float) override
    {
        if (iso != lastIso && lastIso >= 0)
            changes.push_back(Clock::now());
        lastIso = iso;
    }
};

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, std::size_t(p * double(v.size())))];
}

void HeldRockerRepeatToControlChange(benchmark::State &state)
{
    auto backend = capture::simulated::SimulatedBackend::make("iPhone14,2");
    capture::setBackend(backend);
    auto world = platform::bluetooth::simulated::World::make();
    platform::bluetooth::setBackend(world);
    auto sdk = app::gimbalsdk::SimulatedSDK::make();
    app::Osmo3ZoomEventHandler zoom;
    auto link = osmo::OsmoManager::make({.zoomHandler = nullptr, .defaults = std::make_shared<platform::defaults::MemorySuite>()});
    auto devices = app::BluetoothDeviceManager::make(
        {.osmoManager = link, .sdk = sdk, .standard = std::make_shared<platform::defaults::MemorySuite>(), .zoomHandler = &zoom});
    auto stamp = std::make_shared<RepeatStamp>();
    devices->addObserver(stamp);
    auto settings = std::make_shared<app::AppSettingsProvider>(std::make_shared<app::InMemoryKeyValueStore>());
    settings->hardware().setOsmoSingleZoomAction(app::OsmoSingleZoomActionType::AdjustISO);
    app::CameraPresenter::Environment env;
    env.registerForCaptureIntents = false;
    env.bluetoothDevices = devices;
    const auto presets = std::filesystem::temp_directory_path() / ("vantor-gimbalbench-" + std::to_string(::getpid()));
    env.presetsFolder = presets;
    auto presenter = app::CameraPresenter::make(app::CaptureModeType::photo, settings,
                                                std::make_shared<app::CameraRollStorageProvider>(), env);
    auto screen = std::make_shared<DialScreen>();
    screen->presenter = presenter;
    presenter->setAdjustmentDelegate(screen);
    bool loaded = false;
    presenter->reloadCurrentCaptureMode([&](auto) { loaded = true; });
    (void)link->bluetoothState();
    sdk->setProducts({{"OM3", std::string("2F5A0C3E-9B1D-4E6A-8C7F-1A2B3C4D5E6F"), 65, false}});
    const bool ready = MainQueue::runUntil([&] { return loaded; }, 30s) &&
                       MainQueue::runUntil([&] { return link->bluetoothState() == osmo::VantorCentralManagerState::poweredOn; }, 10s);
    if (ready) {
        devices->djiManager()->searchProducts();
        MainQueue::runUntil([&] { return !devices->djiManager()->peripherals().empty(); }, 10s);
        if (!devices->djiManager()->peripherals().empty())
            devices->connect(devices->djiManager()->peripherals().front());
    }
    if (!ready || !MainQueue::runUntil([&] { return presenter->osmoModel()->connected(); }, 10s)) {
        state.SkipWithError("the camera did not load or the SDK gimbal did not connect");
    } else {
        // The device's own report of the new ISO, on the camera queue's turn: the split
        // between the camera's side (step to the device) and the rest.
        std::mutex devMutex;
        std::vector<Clock::time_point> devAt;
        int devOnMain = 0;  // reports made on the main thread (no hop to the queue's thread)
        presenter->cameraModel()->camera()->currentDevice()->addObserver(
            platform::capture::DeviceProperty::iso,
            [&](platform::capture::DeviceProperty, const auto &) {
                std::lock_guard l(devMutex);
                devAt.push_back(Clock::now());
                devOnMain += MainQueue::isMainThread() ? 1 : 0;
            },
            false);
        // The first press opens the ISO dial (its readout comes with it).
        presenter->osmoZoomPressed(osmo::ZoomButton::up);
        MainQueue::runUntil([&] { return false; }, 500ms);
        std::vector<double> latencies, toStep, toDevice;
        int repeatsInHold = 0;
        bool up = false;
        for (auto _ : state) {
            if (repeatsInHold == 0) {
                // A pause past the long press's chain, then a hold on the other side.
                MainQueue::runUntil([&] { return false; }, 350ms);
                up = !up;
                sdk->setZoomState(up ? 1 : 2);
            }
            const std::size_t repeats = stamp->at.size(), changes = screen->changes.size();
            if (!MainQueue::runUntil([&] { return stamp->at.size() > repeats && screen->changes.size() > changes; }, 5s)) {
                state.SkipWithError("a repeat did not change the camera's ISO");
                break;
            }
            const double us = std::chrono::duration<double, std::micro>(screen->changes.back() - stamp->at.back()).count();
            latencies.push_back(us);
            toStep.push_back(std::chrono::duration<double, std::micro>(screen->steps.back() - stamp->at.back()).count());
            {
                std::lock_guard l(devMutex);
                toDevice.push_back(std::chrono::duration<double, std::micro>(devAt.back() - screen->steps.back()).count());
            }
            state.SetIterationTime(us / 1e6);
            if (++repeatsInHold == 5) {
                sdk->setZoomState(0);
                repeatsInHold = 0;
            }
        }
        sdk->setZoomState(0);
        state.counters["p50_us"] = percentile(latencies, 0.50);
        state.counters["p99_us"] = percentile(latencies, 0.99);
        state.counters["step_p99_us"] = percentile(toStep, 0.99);
        state.counters["camera_p99_us"] = percentile(toDevice, 0.99);
        {
            std::lock_guard l(devMutex);
            state.counters["changes_on_main_pct"] = devAt.empty() ? 0 : 100.0 * devOnMain / double(devAt.size());
        }
        state.counters["long_presses"] = presenter->osmoIsAdjustingWithLongPress() ? 1 : 0;
    }
    presenter->cameraModel()->camera()->stop();
    MainQueue::runUntil([&] { return false; }, 200ms);
    presenter.reset();
    devices.reset();
    link.reset();
    sdk->settle();
    MainQueue::drain();
    platform::bluetooth::setBackend(nullptr);
    capture::setBackend(nullptr);
    std::filesystem::remove_all(presets);
}
BENCHMARK(HeldRockerRepeatToControlChange)->UseManualTime()->Iterations(200)->Unit(benchmark::kMicrosecond);

using osmobench::ZoomNotificationToPress;
BENCHMARK(ZoomNotificationToPress)->UseManualTime()->Iterations(2000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
