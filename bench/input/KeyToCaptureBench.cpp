// A volume key to the shutter call. Each press is a key press and release posted to
// the application object (where the window system's key events arrive) on an idle
// event loop; the loop runs until the handler's delegate, standing in for the
// presenter, hears the single press. The time from posting to that call is one
// sample (manual time); the run reports p50, p99 and the largest sample in
// microseconds, and whether p99 stays under 5 ms ("p99_under_5ms").
// BM_KeyToCapture_Direct feeds the same press and release to the same handler
// through a scripted key source and runs the main queue by hand, without the event
// loop: the difference is what the event loop and the key filter add. The handler
// hands the press to its delegate on the main queue, so both include that hop.
#include <Platform/Dispatch/Dispatch.h>
#include <Platform/Input/HardwareShutter.h>
#include <Platform/Input/Keys.h>
#include <Platform/Input/QtKeys.h>

#include <QGuiApplication>
#include <QKeyEvent>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

namespace {

namespace input = platform::input;
using Clock = std::chrono::steady_clock;

class StampingShutter final : public input::VolumeEventTrackerDelegate {
public:
    void volumeShutterPressed() override
    {
        at = Clock::now();
        ++presses;
    }
    void volumeHoldBegan() override {}
    void volumeHoldEnded() override {}
    bool isCapturing() override { return false; }
    bool canHoldShutter() override { return true; }
    Clock::time_point at;
    long presses = 0;
};

void report(benchmark::State &state, std::vector<double> &samples)
{
    if (samples.empty())
        return;
    std::sort(samples.begin(), samples.end());
    const auto at = [&](double q) { return samples[std::min(samples.size() - 1, std::size_t(q * samples.size()))]; };
    state.counters["p50_us"] = at(0.50);
    state.counters["p99_us"] = at(0.99);
    state.counters["max_us"] = samples.back();
    state.counters["p99_under_5ms"] = at(0.99) < 5000 ? 1 : 0;
}

void BM_KeyToCapture_EventLoop(benchmark::State &state)
{
    auto source = std::make_shared<input::QtKeySource>(qApp);
    auto shutter = std::make_shared<StampingShutter>();
    auto handler = input::CaptureEventHandler::make(source, shutter);
    handler->setEnabled(true);
    std::vector<double> samples;
    for (auto _ : state) {
        const long before = shutter->presses;
        const auto start = Clock::now();
        QCoreApplication::postEvent(qApp, new QKeyEvent(QEvent::KeyPress, Qt::Key_VolumeDown, Qt::NoModifier));
        QCoreApplication::postEvent(qApp, new QKeyEvent(QEvent::KeyRelease, Qt::Key_VolumeDown, Qt::NoModifier));
        for (int turns = 0; shutter->presses == before && turns < 100000; ++turns)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (shutter->presses == before) {
            state.SkipWithError("the press did not reach the shutter");
            break;
        }
        const double us = std::chrono::duration<double, std::micro>(shutter->at - start).count();
        samples.push_back(us);
        state.SetIterationTime(us / 1e6);
    }
    handler->setEnabled(false);
    report(state, samples);
}
BENCHMARK(BM_KeyToCapture_EventLoop)->UseManualTime()->Iterations(2000)->Unit(benchmark::kMicrosecond);

void BM_KeyToCapture_Direct(benchmark::State &state)
{
    auto source = std::make_shared<input::SimulatedKeySource>();
    auto shutter = std::make_shared<StampingShutter>();
    auto handler = input::CaptureEventHandler::make(source, shutter);
    handler->setEnabled(true);
    std::vector<double> samples;
    for (auto _ : state) {
        const long before = shutter->presses;
        const auto start = Clock::now();
        source->send(input::HardwareKey::volumeDown, input::KeyPhase::began);
        source->send(input::HardwareKey::volumeDown, input::KeyPhase::ended);
        platform::dispatch::MainQueue::drain();
        if (shutter->presses == before) {
            state.SkipWithError("the press was not taken");
            break;
        }
        const double us = std::chrono::duration<double, std::micro>(shutter->at - start).count();
        samples.push_back(us);
        state.SetIterationTime(us / 1e6);
    }
    handler->setEnabled(false);
    report(state, samples);
}
BENCHMARK(BM_KeyToCapture_Direct)->UseManualTime()->Iterations(2000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // The main queue runs in the event loop, as the program binds it.
    using platform::dispatch::MainQueue;
    MainQueue::bindToCurrentThread();
    MainQueue::setWakeHandler(
        [] { QMetaObject::invokeMethod(qApp, [] { MainQueue::drain(); }, Qt::QueuedConnection); });
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
