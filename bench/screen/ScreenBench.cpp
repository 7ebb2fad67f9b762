// Cold start of the camera screen: from making the screen (and with it, in its load
// task, the presenter, the camera and the engines) to the first viewfinder frame the
// screen has painted, on the offscreen platform with the simulated phone on the real
// clock (target: 500 ms). Beside it, in the same run, the headless engines' time from
// their creation to the first frame presented into a view without a screen.
//
// Then a minute of 1080p30 video through the screen: frames the camera delivered,
// frames the screen painted, and draws the viewfinder dropped (must be 0).
//
// Last, a click on the shutter in photo mode, with the viewfinder running, to the
// photo's file in the library's folder and its row in the index (target: 1 s), for
// the default HEIF and for JPEG, with the machine's load beside it: the HEVC
// encoder's worker threads lower their own priority (nice 10), so any busy core
// comes first. Beside the wall time, in the same run: the process's CPU time per
// photo (viewfinder included), and the reference tool's time for an image of the
// photo's size in the same format (heif-enc for HEIF, ffmpeg for JPEG), with the
// click's time over it ("over_reference").

#include <App/CameraScreen/CameraViewController.h>
#include <App/MediaStorage/FileStorage.h>
#include <App/MediaStorage/StorageProviders.h>
#include <App/Settings/KeyValueStore.h>

#include <Patinor/MetalEngine.h>
#include <Patinor/ViewfinderEngine.h>
#include <Platform/Capture/Device.h>
#include <Platform/Capture/Simulated.h>
#include <Platform/Dispatch/Dispatch.h>
#include <Platform/GPU/Drawable.h>
#include <Platform/Media/FormatDescription.h>
#include <Platform/Media/PixelBuffer.h>
#include <Platform/Photos/Photos.h>

#include <QApplication>
#include <QTest>

#include <benchmark/benchmark.h>

#include <QImage>
#include <QProcess>
#include <QStandardPaths>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
namespace capture = platform::capture;
namespace media = platform::media;

std::shared_ptr<capture::simulated::SimulatedBackend> installBackend()
{
    auto backend = capture::simulated::SimulatedBackend::make("iPhone14,2");
    auto scene = backend->scene();
    scene.movingObject = true;
    backend->setScene(scene);
    capture::setBackend(backend);
    return backend;
}

std::unique_ptr<app::CameraViewController> makeScreen(
    app::CaptureModeType mode, std::shared_ptr<app::AppSettingsProvider> settings = nullptr,
    std::shared_ptr<app::MediaStorageProvider> storage = std::make_shared<app::CameraRollStorageProvider>())
{
    if (!settings)
        settings = std::make_shared<app::AppSettingsProvider>(std::make_shared<app::InMemoryKeyValueStore>());
    settings->setCaptureMode(mode);
    auto screen = std::make_unique<app::CameraViewController>(
        settings, std::move(storage),
        [](app::CaptureModeType m, std::shared_ptr<app::AppSettingsProvider> s,
           std::shared_ptr<app::MediaStorageProvider> storage) {
            app::CameraPresenter::Environment env;
            env.registerForCaptureIntents = false;
            return app::CameraPresenter::make(m, std::move(s), std::move(storage), env);
        });
    screen->resize(390, 844);
    screen->show();
    return screen;
}

void pumpUntil(const std::function<bool()> &done, std::chrono::seconds bound)
{
    const auto end = Clock::now() + bound;
    while (!done() && Clock::now() < end) {
        platform::dispatch::MainQueue::drain();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    }
}

void stop(std::unique_ptr<app::CameraViewController> &screen)
{
    if (auto presenter = screen->cameraPresenter())
        presenter->cameraModel()->camera()->stop();
    pumpUntil([] { return false; }, std::chrono::seconds(0));
    screen.reset();
}

void BM_ColdStartToFirstViewfinderFrame(benchmark::State &state)
{
    double total = 0;
    for (auto _ : state) {
        auto backend = installBackend();
        const auto start = Clock::now();
        auto screen = makeScreen(app::CaptureModeType::photo);
        pumpUntil([&] { return screen->metalViewfinder()->paintedFrames() >= 1; }, std::chrono::seconds(20));
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(seconds);
        total += seconds;
        if (screen->metalViewfinder()->paintedFrames() < 1)
            state.SkipWithError("no viewfinder frame within 20 s");
        state.PauseTiming();
        stop(screen);
        capture::setBackend(nullptr);
        state.ResumeTiming();
    }
    state.counters["ms_to_first_frame"] = benchmark::Counter(total * 1000 / double(state.iterations()));
}
BENCHMARK(BM_ColdStartToFirstViewfinderFrame)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// The engines alone: the frame engine and the viewfinder engine made, a 1080p
// camera frame rendered by the simulated phone, until the first present.
void BM_HeadlessEngineToFirstFrame(benchmark::State &state)
{
    auto backend = capture::simulated::SimulatedBackend::make("iPhone14,2");
    std::shared_ptr<capture::Device> camera;
    for (const auto &d : backend->devices())
        if (d->hasMediaType(capture::MediaType::video)) {
            camera = d;
            break;
        }
    for (auto _ : state) {
        const auto start = Clock::now();
        auto view = platform::gpu::RenderView::make({390, 520}, 1.0);
        patinor::MetalEngine engine;
        auto viewfinder = patinor::ViewfinderEngine::make();
        viewfinder->addScreenRenderer(patinor::ScreenRendererView::viewfinder(view));
        engine.attachViewfinder(viewfinder);
        for (int i = 1; view->layer()->presentedCount() == 0 && i < 100; ++i) {
            auto frame = backend->renderFrame(*camera, 1920, 1080, media::pixel_format::yuv420BiPlanarVideoRange);
            media::FormatDescription d;
            d.mediaSubType = frame->pixelFormat();
            d.dimensions = {frame->width(), frame->height()};
            engine.receivedVideoFrame(frame, d, media::Time::make(i, 30), false);
            engine.waitForFrame();
            (void)viewfinder->viewfinderQueue()->sync([] {});
        }
        const auto end = Clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
}
BENCHMARK(BM_HeadlessEngineToFirstFrame)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_MinuteOf1080p30Video(benchmark::State &state)
{
    for (auto _ : state) {
        auto backend = installBackend();
        auto screen = makeScreen(app::CaptureModeType::video);
        pumpUntil([&] { return screen->metalViewfinder()->paintedFrames() >= 1; }, std::chrono::seconds(20));
        auto engine = screen->cameraPresenter()->imageProcessingModel()->viewfinderEngine();
        const auto received = engine->receivedTextureCount();
        const auto dropped = engine->droppedFrameCount();
        const auto painted = screen->metalViewfinder()->paintedFrames();
        pumpUntil([] { return false; }, std::chrono::seconds(60));
        state.counters["frames_received"] = double(engine->receivedTextureCount() - received);
        state.counters["frames_painted"] = double(screen->metalViewfinder()->paintedFrames() - painted);
        state.counters["draws_dropped"] = double(engine->droppedFrameCount() - dropped);
        const auto format = screen->cameraPresenter()->cameraModel()->camera()->device()->activeFormat();
        if (format) {
            state.counters["width"] = format->dimensions.width;
            state.counters["height"] = format->dimensions.height;
        }
        stop(screen);
        capture::setBackend(nullptr);
    }
}
BENCHMARK(BM_MinuteOf1080p30Video)->Iterations(1)->Unit(benchmark::kSecond);

double processCpuSeconds()
{
    timespec ts{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// The reference tool's median time for a picture of `width` x `height` in the codec
// (a smooth gradient with detail, as PNG): heif-enc for HEIF, ffmpeg for JPEG.
// None when the tool is missing or fails.
std::optional<double> referenceEncodeSeconds(camera::PhotoCodecType codec, int width, int height,
                                             const std::filesystem::path &folder)
{
    QImage picture(width, height, QImage::Format_RGB888);
    for (int y = 0; y < height; ++y) {
        auto *row = picture.scanLine(y);
        for (int x = 0; x < width; ++x) {
            row[3 * x] = std::uint8_t(x * 255 / width);
            row[3 * x + 1] = std::uint8_t(y * 255 / height);
            row[3 * x + 2] = std::uint8_t((x ^ y) & 0xff);
        }
    }
    const QString input = QString::fromStdString((folder / "reference.png").string());
    if (!picture.save(input))
        return std::nullopt;
    const bool heif = codec == camera::PhotoCodecType::heif;
    const QString tool = QStandardPaths::findExecutable(heif ? "heif-enc" : "ffmpeg");
    if (tool.isEmpty())
        return std::nullopt;
    const QString output = QString::fromStdString((folder / (heif ? "reference.heic" : "reference.jpg")).string());
    const QStringList arguments = heif ? QStringList{"-q", "90", input, "-o", output}
                                       : QStringList{"-v", "error", "-y", "-i", input, "-q:v", "2", output};
    std::vector<double> times;
    for (int i = 0; i < 3; ++i) {
        QProcess process;
        const auto start = Clock::now();
        process.start(tool, arguments);
        if (!process.waitForFinished(300'000) || process.exitCode() != 0)
            return std::nullopt;
        times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[1];
}

void BM_ShutterToPhotoInLibrary(benchmark::State &state)
{
    namespace fs = std::filesystem;
    const auto codec = static_cast<camera::PhotoCodecType>(state.range(0));
    platform::photos::TemporaryLibrary library;
    platform::photos::Library::setShared(library.library());
    const fs::path root = fs::temp_directory_path() / ("vantor-screen-bench-" + std::to_string(::getpid()));
    app::FileStorage files(app::StorageFolders::under(root));
    auto backend = installBackend();
    auto settings = std::make_shared<app::AppSettingsProvider>(std::make_shared<app::InMemoryKeyValueStore>());
    settings->photo().setPhotoCodec(codec);
    auto screen =
        makeScreen(app::CaptureModeType::photo, settings, std::make_shared<app::CameraRollStorageProvider>(files));
    pumpUntil([&] { return screen->cameraLoaded() && screen->captureMode() != nullptr; }, std::chrono::seconds(30));
    pumpUntil([] { return false; }, std::chrono::seconds(1));  // the viewfinder at its pace
    if (screen->cameraPresenter()->cameraModel()->camera()->photoCodec().type() != codec)
        state.SkipWithError("the camera does not take this codec");
    std::size_t taken = 0;
    double load = 0, cpu = 0;
    std::vector<double> walls;
    for (auto _ : state) {
        (void)::getloadavg(&load, 1);
        const double cpuStart = processCpuSeconds();
        const auto start = Clock::now();
        QTest::mouseClick(screen->bottomCaptureBarView()->captureButton(), Qt::LeftButton, {}, QPoint(39, 39));
        ++taken;
        pumpUntil(
            [&] {
                const auto assets = library->fetchAssets();
                return assets && assets->count() >= taken;
            },
            std::chrono::seconds(300));
        const double wall = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(wall);
        walls.push_back(wall);
        cpu += processCpuSeconds() - cpuStart;
        const auto assets = library->fetchAssets();
        if (!assets || assets->count() < taken) {
            state.SkipWithError("no photo in the library within 300 s");
            break;
        }
        state.PauseTiming();
        pumpUntil([] { return false; }, std::chrono::seconds(1));  // the shutter is free again
        state.ResumeTiming();
    }
    state.counters["load_1min"] = load;
    if (!walls.empty()) {
        state.counters["cpu_s_per_photo"] = cpu / double(walls.size());
        std::sort(walls.begin(), walls.end());
        // The photo's size, as the camera takes it.
        int width = 4032, height = 3024;
        for (const auto &entry : fs::directory_iterator(library->folder()))
            if (entry.is_regular_file())
                if (const QImage shot(QString::fromStdString(entry.path().string())); !shot.isNull())
                    width = shot.width(), height = shot.height();
        fs::create_directories(root);
        if (const auto reference = referenceEncodeSeconds(codec, width, height, root)) {
            state.counters["reference_s"] = *reference;
            state.counters["over_reference"] = walls[walls.size() / 2] / *reference;
        }
    }
    state.SetLabel(camera::description(codec));
    stop(screen);
    capture::setBackend(nullptr);
    platform::photos::Library::setShared(nullptr);
    fs::remove_all(root);
}
BENCHMARK(BM_ShutterToPhotoInLibrary)
    ->Arg(int(camera::PhotoCodecType::heif))
    ->Arg(int(camera::PhotoCodecType::jpeg))
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    platform::dispatch::MainQueue::bindToCurrentThread();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
