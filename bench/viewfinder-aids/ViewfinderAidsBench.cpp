// The main thread's cost of the live analysis views: the 16-bar luminance histogram
// and the video tools' waveform, fed by the viewfinder engine from simulated camera
// frames at 30 Hz (1280 x 720), while the main thread is also busy with the rest of
// the screen (a full-screen widget repainting 3000 lines at 60 Hz). Offscreen
// platform, real clock, ten seconds.
//
// Counters: "main_us_per_update" (CPU time of the main thread inside the views' own
// events: the histogram's queued drawing, its paint, the waveform view's repaint
// requests and paints, divided by the updates drawn; target < 1000 µs),
// "main_wall_us_per_update" (the same as wall time), "updates_per_s", "max_backlog"
// (histogram sets waiting for the main thread, sampled after every frame: latest-wins
// keeps it at most 1), "coalesced" (sets folded into a later one), "busy_frames_per_s"
// (the busy widget's paints).

#include <App/ViewfinderAids/HistogramBarsView.h>
#include <App/ViewfinderAids/VideoToolsView.h>

#include <Patinor/MetalEngine.h>
#include <Patinor/ViewfinderEngine.h>
#include <Platform/Capture/Device.h>
#include <Platform/Capture/Simulated.h>
#include <Platform/Media/FormatDescription.h>
#include <Platform/Media/PixelBuffer.h>
#include <Platform/UI/FrameClock.h>
#include <Testing/SimulatedCamera.h>

#include <QApplication>
#include <QPainter>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <random>
#include <set>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
namespace capture = platform::capture;
namespace media = platform::media;

double threadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Times the delivery of events to the watched views (and of queued calls to the
// application object, the histogram's road to the main thread).
class TimingApp final : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject *receiver, QEvent *event) override
    {
        const bool ours = depth_ == 0 && (watched.count(receiver) > 0 ||
                                          (receiver == this && event->type() == QEvent::MetaCall));
        if (!ours)
            return QApplication::notify(receiver, event);
        ++depth_;
        const double cpu = threadCpuSeconds();
        const auto wall = Clock::now();
        const bool result = QApplication::notify(receiver, event);
        cpuSeconds += threadCpuSeconds() - cpu;
        wallSeconds += std::chrono::duration<double>(Clock::now() - wall).count();
        --depth_;
        return result;
    }
    std::set<QObject *> watched;
    double cpuSeconds = 0, wallSeconds = 0;

private:
    int depth_ = 0;
};

// The rest of the screen, keeping the main thread busy.
class BusyWidget final : public QWidget {
public:
    explicit BusyWidget(QWidget *parent) : QWidget(parent) {}
    std::size_t paints = 0;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        std::mt19937 random{unsigned(paints)};
        std::uniform_real_distribution<double> x(0, width()), y(0, height());
        for (int i = 0; i < 3000; ++i) {
            p.setPen(QColor::fromHsv(int(random() % 360), 200, 200));
            p.drawLine(QPointF(x(random), y(random)), QPointF(x(random), y(random)));
        }
        ++paints;
    }
};

struct Relay final : patinor::ViewfinderEngineDelegate {
    std::shared_ptr<app::HistogramFeed> feed;
    void didUpdateHistogram(const std::vector<float> &values) override { feed->update(values); }
};

void BM_HistogramAndWaveformAt30HzWithABusyUI(benchmark::State &state)
{
    auto *app = static_cast<TimingApp *>(QCoreApplication::instance());
    auto backend = capture::simulated::SimulatedBackend::make("iPhone14,2");
    auto scene = backend->scene();
    scene.movingObject = true;
    backend->setScene(scene);
    auto camera = testing_support::firstVideoCamera(*backend);
    if (!camera) {
        state.SkipWithError("no simulated camera");
        return;
    }

    for (auto _ : state) {
        QWidget window;
        window.resize(390, 844);
        auto *busy = new BusyWidget(&window);
        busy->setGeometry(window.rect());
        auto *bars = new app::HistogramBarsView(true, &window);
        bars->setGeometry(306, 4, 80, 32);
        auto *tools = new app::VideoToolsView(true, true, &window);
        tools->setGeometry(115, 560, 160, 44);
        window.show();
        tools->setTool(*tools->waveformTool(), true);
        QCoreApplication::processEvents();

        patinor::MetalEngine engine;
        auto viewfinder = patinor::ViewfinderEngine::make();
        viewfinder->addScreenRenderer(patinor::ScreenRendererView::waveform(tools->waveformView()->view()));
        tools->waveformView()->relayoutForRenderer();
        viewfinder->enableWaveformRenderer(true);
        viewfinder->enableHistogram(true);
        auto relay = std::make_shared<Relay>();
        relay->feed = app::HistogramFeed::make(bars);
        viewfinder->setDelegate(relay);
        engine.attachViewfinder(viewfinder);

        app->watched = {bars, tools->waveformView()};
        app->cpuSeconds = app->wallSeconds = 0;
        const std::size_t barsBefore = bars->drawCount(), waveBefore = tools->waveformView()->paintedFrames();
        const std::size_t busyBefore = busy->paints;

        // The busy screen: a repaint every 16 ms.
        QTimer busyTimer;
        QObject::connect(&busyTimer, &QTimer::timeout, busy, [busy] { busy->update(); });
        busyTimer.start(16);

        constexpr double seconds = 10;
        std::atomic<bool> running{true};
        std::atomic<std::size_t> maxBacklog{0};
        std::thread camera30([&] {
            const auto start = Clock::now();
            for (int i = 1; running.load(); ++i) {
                auto frame = backend->renderFrame(*camera, 1280, 720, media::pixel_format::yuv420BiPlanarVideoRange);
                media::FormatDescription d;
                d.mediaSubType = frame->pixelFormat();
                d.dimensions = {frame->width(), frame->height()};
                engine.receivedVideoFrame(frame, d, media::Time::make(i, 30), false);
                const std::size_t backlog = relay->feed->backlog();
                for (std::size_t seen = maxBacklog.load(); backlog > seen && !maxBacklog.compare_exchange_weak(seen, backlog);) {
                }
                std::this_thread::sleep_until(start + std::chrono::microseconds(33'333) * i);
            }
        });
        const auto end = Clock::now() + std::chrono::duration<double>(seconds);
        while (Clock::now() < end)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        running = false;
        camera30.join();
        busyTimer.stop();
        engine.waitForFrame();
        QCoreApplication::processEvents();
        app->watched.clear();

        const double updates = double(bars->drawCount() - barsBefore + tools->waveformView()->paintedFrames() - waveBefore);
        state.SetIterationTime(seconds);
        state.counters["main_us_per_update"] = updates > 0 ? app->cpuSeconds * 1e6 / updates : 0;
        state.counters["main_wall_us_per_update"] = updates > 0 ? app->wallSeconds * 1e6 / updates : 0;
        state.counters["updates_per_s"] = updates / seconds;
        state.counters["histogram_draws_per_s"] = double(bars->drawCount() - barsBefore) / seconds;
        state.counters["waveform_paints_per_s"] = double(tools->waveformView()->paintedFrames() - waveBefore) / seconds;
        state.counters["max_backlog"] = double(maxBacklog.load());
        state.counters["coalesced"] = double(relay->feed->coalescedCount());
        state.counters["busy_frames_per_s"] = double(busy->paints - busyBefore) / seconds;
        state.counters["dropped_draws"] = double(viewfinder->droppedFrameCount());
        if (updates == 0)
            state.SkipWithError("no update reached the views");
    }
}
BENCHMARK(BM_HistogramAndWaveformAt30HzWithABusyUI)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TimingApp app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
