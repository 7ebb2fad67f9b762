// Per dial report: the tick list of a control and the nearest tick, with the
// simulated iPhone's limits (budget 1 ms). A drag of the dial until the device runs
// at the new ISO, through a running camera on the simulated phone (target p99 16 ms).

#include <App/AdjustmentControls/TickValues.h>
#include <App/ManualControls/ManualDial.h>

#include <Camera/Camera.h>
#include <Camera/CameraQueues.h>
#include <Platform/Capture/Backend.h>
#include <Platform/Capture/Device.h>
#include <Platform/Capture/Simulated.h>
#include <Platform/Dispatch/Dispatch.h>

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <future>
#include <numbers>

namespace {

using namespace app;
using K = AdjustmentControlType::Kind;

// The simulated phone's back camera, its active format's limits.
DeviceTickLimits simulatedLimits()
{
    // Made on the first call and kept, so the simulated backend is set up once for all the control
    // kinds and before any timed loop.
    static const DeviceTickLimits limits = [] {
        auto backend = platform::capture::simulated::SimulatedBackend::make("iPhone14,2");
        auto device = backend->devices().front();
        const auto format = device->activeFormat();
        DeviceTickLimits l;
        l.iso = TickLimits{format->minISO, format->maxISO};
        l.exposureBias = TickLimits{device->minExposureTargetBias(), device->maxExposureTargetBias()};
        const camera::ShutterSpeedLimit shutter(format->minExposureDuration, format->maxExposureDuration);
        // A denominator is the reciprocal of a duration, timescale / value, so the ends swap: the
        // longest duration gives the low limit. Durations from 1/8000 s to 1/4 s would give the
        // limits 4 to 8000.
        l.shutterDenominators = TickLimits{float(shutter.max.timescale) / float(shutter.max.value),
                                           float(shutter.min.timescale) / float(shutter.min.value)};
        return l;
    }();
    return limits;
}

void BM_TickListAndNearestTick(benchmark::State &state)
{
    const auto kind = static_cast<K>(state.range(0));
    const auto limits = simulatedLimits();
    // One mixed set serves every kind, so a control also gets values meant for another one. The 6
    // in the loop's index must stay the length of this array.
    const float values[] = {0, 120, 400, 0.33f, 0.5f, 5000};
    std::size_t i = 0;
    for (auto _ : state) {
        // The list is built anew in each iteration, so the time covers both the building and the
        // search.
        const auto ticks = tickValues(adjustmentControl(kind), limits, FPSMode::NTSC);
        benchmark::DoNotOptimize(nearestTickIndex(ticks, values[i++ % 6]));
    }
    state.SetLabel(adjustmentControl(kind).description());
}
BENCHMARK(BM_TickListAndNearestTick)
    ->Arg(int(K::shutterSpeed))
    ->Arg(int(K::iso))
    ->Arg(int(K::exposure))
    ->Arg(int(K::focus))
    ->Arg(int(K::temperature))
    ->Unit(benchmark::kMicrosecond);

// The dial's reports set the ISO the way the presenter does: the tick's value to the camera.
class ISODial : public CaptureAdjustmentDelegate {
public:
    // The ticks must be the same list, in the same order, whose size the panel is given, because a
    // report carries only an index.
    ISODial(std::shared_ptr<camera::Camera> camera, std::vector<float> ticks)
        : camera_(std::move(camera)), ticks_(std::move(ticks))
    {
    }
    void adjustmentControlDidChangeTick(const AdjustmentControlType &, int tick, bool user) override
    {
        // Changes not made by the user set nothing, and an index outside the list is dropped.
        if (user && tick >= 0 && std::size_t(tick) < ticks_.size())
            camera_->setISO(ticks_[std::size_t(tick)]);
    }

private:
    std::shared_ptr<camera::Camera> camera_;
    std::vector<float> ticks_;
};

void BM_DragToDeviceLatency(benchmark::State &state)
{
    auto backend = platform::capture::simulated::SimulatedBackend::make("iPhone14,2");
    // The backend is installed before the camera is made and stays in place until the camera queue
    // has been drained at the end.
    platform::capture::setBackend(backend);
    auto camera = camera::Camera::make();
    std::promise<void> started;
    camera->start(platform::capture::DeviceType::builtInWideAngleCamera, platform::capture::DevicePosition::back,
                  camera::PhotoCodec::jpeg(), platform::capture::VideoStabilizationMode::off, {},
                  [&](std::optional<camera::Error>) { started.set_value(); });
    // This wait runs no Qt events, so the callback must come from within start() or from another
    // thread. It also keeps the promise alive until the callback has used it.
    started.get_future().wait();
    auto device = camera->device();
    const auto ticks = isoTickValues(DeviceTickLimits::of(*camera).iso);
    ISODial reports(camera, ticks);
    CaptureAdjustmentView panel;
    panel.resize(375, 48);
    panel.setDelegate(&reports);
    panel.show();
    (void)QTest::qWaitForWindowExposed(&panel);
    panel.showAdjustmentControl(adjustmentControl(K::iso), int(ticks.size()), 0);
    QTest::qWait(200);
    // Horizontal travel for one tick: a width of 375 gives 375 * pi / 123, about 9.58 pixels.
    const double pitch = panel.width() * std::numbers::pi / 123.0;

    std::vector<double> latencies;
    const QPoint start(300, 24);
    QTest::mousePress(&panel, Qt::LeftButton, {}, start);
    QTest::mouseMove(&panel, start + QPoint(-4, 0));  // past the drag threshold
    // Read after the drag has begun, so that the walk starts from the tick the dial really shows.
    int tick = panel.dial()->curTick();
    int direction = 1;
    for (auto _ : state) {
        // The walk goes one tick at a time and turns round at either end of the list, so each step
        // asks for a neighbouring tick.
        if (tick + direction < 0 || tick + direction >= int(ticks.size()))
            direction = -direction;
        tick += direction;
        const float want = ticks[std::size_t(tick)];
        const auto t0 = std::chrono::steady_clock::now();
        // The position is counted from the press point, not from the last move, so rounding to
        // whole pixels does not add up. Tick 10 lies at 300 - 95.8, which is x = 204.
        QTest::mouseMove(&panel, QPoint(int(std::lround(start.x() - tick * pitch)), 24));
        // The exact comparison relies on the device reporting the very float that was set. Events
        // are processed here because this loop holds the GUI thread.
        while (device->iso() != want) {
            QCoreApplication::processEvents();
            // A step that does not arrive ends after 2 s and still enters the samples with that
            // time, so it shows in max_ms.
            if (std::chrono::steady_clock::now() - t0 > std::chrono::seconds(2))
                break;
        }
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        latencies.push_back(ms);
        state.SetIterationTime(ms / 1000.0);
    }
    QTest::mouseRelease(&panel, Qt::LeftButton, {}, panel.rect().center(), 150);
    std::sort(latencies.begin(), latencies.end());
    if (!latencies.empty()) {
        state.counters["p50_ms"] = latencies[latencies.size() / 2];
        // With 300 samples this is index 297, which leaves two larger ones above it; the median is
        // index 150.
        state.counters["p99_ms"] = latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)];
        state.counters["max_ms"] = latencies.back();
    }
    camera->stop();
    std::promise<void> idle;
    // The block queues behind work already waiting on the camera queue, and the wait lasts until
    // it has run, before the backend is taken away.
    camera::queues::camera()->async([&] { idle.set_value(); });
    idle.get_future().wait();
    camera.reset();
    platform::capture::setBackend(nullptr);
}
BENCHMARK(BM_DragToDeviceLatency)->UseManualTime()->Iterations(300)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv)
{
    // The platform plugin is chosen when QApplication is constructed, so the default must be set
    // before that. A value already in the environment wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
