// The viewfinder's analysis passes on 1080p frames beside the ffmpeg filter that does
// the same job, on the same frames:
//   histogram        ImageHistogram (3 x 256 counts)          ffmpeg -vf histogram
//   waveform         the three waveform kernels (256 x 128)   ffmpeg -vf format=gray,waveform (of luma)
//   peaking          3 x 3 high-pass + threshold              ffmpeg -vf convolution (the same 3 x 3 matrix)
//                    (and the high-pass and the zebras alone)
//   lens correction  distortionCorrectionKernel (bilinear)    ffmpeg -vf lenscorrection (bilinear)
// and the whole viewfinder path per 1080p camera frame: the frame engine's viewfinder
// copy, the draw with focus peaking and zebras, the RGB-histogram and waveform views
// and the luminance histogram, until the viewfinder's command buffer has completed;
// and the viewfinder engine's share of it alone (BM_ViewfinderDraw: the same work from
// a ready 1080p viewfinder texture, without the frame engine).
//
// Our passes are timed from commit to completion, one frame at a time. ffmpeg runs
// with its own threading on planar RGB (gbrp) frames; its time per frame is the
// difference of two runs (20 and 140 frames) divided by 120, so its start-up and file
// reading cancel out.
//
// On a busy machine wall times say little: cpu_ms_per_frame is the processor time of
// every thread per frame (ours: this process; ffmpeg: its processes, by the same
// difference), and VIEWFINDER_BENCH_THREADS=n limits our worker threads.

#include <Patinor/MetalCore.h>
#include <Patinor/MetalEngine.h>
#include <Patinor/Statistics.h>
#include <Patinor/ViewfinderEngine.h>
#include <Patinor/ViewfinderFilters.h>
#include <Patinor/ViewfinderHandoff.h>
#include <Patinor/TexturePool.h>

#include <Platform/Dispatch/Dispatch.h>
#include <Platform/GPU/Commands.h>
#include <Platform/GPU/Device.h>
#include <Platform/GPU/ViewfinderShaders.h>
#include <Platform/Media/FormatDescription.h>
#include <Platform/Media/PixelBuffer.h>

#include <Bench/ReferenceRows.h>
#include <Bench/TemporaryFile.h>
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

namespace gpu = platform::gpu;
namespace media = platform::media;
using Clock = std::chrono::steady_clock;
using patinor::MetalCore;

constexpr std::size_t kWidth = 1920, kHeight = 1080;

// A camera-like picture: ramps, colour, texture, some clipped highlights.
std::vector<std::uint8_t> pictureRGB(int index)
{
    std::vector<std::uint8_t> rgb(kWidth * kHeight * 3);
    for (std::size_t y = 0; y < kHeight; ++y)
        for (std::size_t x = 0; x < kWidth; ++x) {
            std::uint8_t *p = &rgb[(y * kWidth + x) * 3];
            const int t = int((x * 7 + y * 13 + std::size_t(index) * 31) & 31);
            p[0] = std::uint8_t(std::min<std::size_t>(255, x * 255 / kWidth + t));
            p[1] = std::uint8_t((y * 255 / kHeight + std::size_t(t) * 2) & 255);
            p[2] = std::uint8_t(((x / 64 + y / 64) % 2) ? 230 : 40);
        }
    return rgb;
}

std::shared_ptr<gpu::Texture> frameTexture(int index)
{
    const auto rgb = pictureRGB(index);
    std::vector<std::uint8_t> bgra(kWidth * kHeight * 4);
    for (std::size_t i = 0; i < kWidth * kHeight; ++i) {
        bgra[4 * i] = rgb[3 * i + 2];
        bgra[4 * i + 1] = rgb[3 * i + 1];
        bgra[4 * i + 2] = rgb[3 * i];
        bgra[4 * i + 3] = 255;
    }
    auto t = MetalCore::makeTexture("frame", {kWidth, kHeight, 1},
                                    gpu::TextureUsage::shaderRead | gpu::TextureUsage::shaderWrite,
                                    gpu::PixelFormat::bgra8Unorm, gpu::StorageMode::shared);
    (void)t->replaceRegion(gpu::makeRegion(kWidth, kHeight), 0, bgra.data(), kWidth * 4);
    return t;
}

// Processor seconds of this process's threads (or of its waited-for children).
double cpuSeconds(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    const auto seconds = [](const timeval &t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void report(benchmark::State &state, const std::vector<double> &seconds)
{
    double total = 0;
    for (double s : seconds)
        total += s;
    if (!seconds.empty())
        state.counters["ms_per_frame"] = 1000.0 * total / double(seconds.size());
}

// Times `encode` from commit to completion, frame after frame.
template<typename Encode>
void timePasses(benchmark::State &state, Encode encode)
{
    auto queue = MetalCore::shared().postprocessQueue();
    std::vector<double> seconds;
    const double cpu = cpuSeconds(RUSAGE_SELF);
    for (auto _ : state) {
        auto cb = queue->makeCommandBuffer();
        encode(*cb);
        const auto start = Clock::now();
        (void)cb->commit();
        cb->waitUntilCompleted();
        seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
    report(state, seconds);
    if (!seconds.empty())
        state.counters["cpu_ms_per_frame"] = 1000.0 * (cpuSeconds(RUSAGE_SELF) - cpu) / double(seconds.size());
}

void BM_Histogram(benchmark::State &state)
{
    auto frame = frameTexture(0);
    auto counts = *MetalCore::shared().device()->makeBuffer(gpu::ImageHistogram::histogramSize(gpu::PixelFormat::bgra8Unorm));
    gpu::ImageHistogram histogram;
    timePasses(state, [&](gpu::CommandBuffer &cb) { histogram.encode(cb, frame, counts, 0); });
}

void BM_Waveform(benchmark::State &state)
{
    auto frame = frameTexture(0);
    patinor::WaveformMetalPass pass;
    timePasses(state, [&](gpu::CommandBuffer &cb) { pass.makeWaveformPass(cb, frame); });
}

void BM_Peaking(benchmark::State &state)
{
    auto frame = frameTexture(0);
    patinor::FocusPeakingRenderer peaking;
    const auto usage = gpu::TextureUsage::shaderRead | gpu::TextureUsage::shaderWrite;
    auto sharpened = MetalCore::makeTexture("sharpened", {kWidth, kHeight, 1}, usage, gpu::PixelFormat::bgra8Unorm,
                                            gpu::StorageMode::privateStorage);
    auto output = MetalCore::makeTexture("output", {kWidth, kHeight, 1}, usage, gpu::PixelFormat::bgra8Unorm,
                                         gpu::StorageMode::privateStorage);
    peaking.setTextures(sharpened, output,
                        MetalCore::getThreadgroups(*MetalCore::shared().pipelineStates().pipelineState("focusPeakingThreshold"),
                                                   {kWidth, kHeight, 1}));
    timePasses(state, [&](gpu::CommandBuffer &cb) { (void)peaking.encode({}, cb, frame, frame); });
}

// The high-pass alone (the focus peaking's first pass) into an 8-bit texture.
void BM_HighPass(benchmark::State &state)
{
    auto frame = frameTexture(0);
    auto sharpened = MetalCore::makeTexture("sharpened", {kWidth, kHeight, 1},
                                            gpu::TextureUsage::shaderRead | gpu::TextureUsage::shaderWrite,
                                            gpu::PixelFormat::bgra8Unorm, gpu::StorageMode::privateStorage);
    const gpu::ImageConvolution highPass(patinor::FocusPeakingRenderer::highPassMatrix);
    timePasses(state, [&](gpu::CommandBuffer &cb) { (void)highPass.encode(cb, frame, sharpened); });
}

// Highlight and shadow zebras over the picture.
void BM_Zebras(benchmark::State &state)
{
    auto frame = frameTexture(0);
    patinor::ZebraStripeRenderer zebras;
    zebras.setHighlightClippingEnabled(true);
    zebras.setShadowClippingEnabled(true);
    zebras.setOutput(MetalCore::makeTexture("zebras", {kWidth, kHeight, 1},
                                            gpu::TextureUsage::shaderRead | gpu::TextureUsage::shaderWrite,
                                            gpu::PixelFormat::bgra8Unorm, gpu::StorageMode::privateStorage),
                     MetalCore::getThreadgroups(*MetalCore::shared().pipelineStates().pipelineState("zebraStripeKernel"),
                                                {kWidth, kHeight, 1}));
    timePasses(state, [&](gpu::CommandBuffer &cb) { (void)zebras.encode({}, cb, frame, frame); });
}

void BM_LensCorrection(benchmark::State &state)
{
    auto frame = frameTexture(0);
    patinor::LensCorrectionFilter lens(1.0f, patinor::LensForDistortionCorrectionType::Fisheye15mm);
    timePasses(state, [&](gpu::CommandBuffer &cb) { (void)lens.encode({}, cb, frame, frame); });
}

// ---- ffmpeg -----------------------------------------------------------------------

// The frames as ffmpeg reads them, in a file of this run's own (removed at exit).
std::filesystem::path ffmpegInput()
{
    static const bench::TemporaryFile file = [] {
        bench::TemporaryFile f("viewfinder-bench-1080p", ".gbrp");
        std::ofstream out(f.path(), std::ios::binary);
        for (int i = 0; i < 4; ++i) {
            const auto rgb = pictureRGB(i);
            // gbrp: the G, B and R planes.
            for (int plane : {1, 2, 0})
                for (std::size_t j = 0; j < kWidth * kHeight; ++j)
                    out.put(char(rgb[3 * j + std::size_t(plane)]));
        }
        return f;
    }();
    return file.path();
}

double ffmpegSeconds(const std::string &filter, int frames)
{
    const std::string command = "ffmpeg -v error -nostdin -stream_loop -1 -f rawvideo -pix_fmt gbrp -s " +
                                std::to_string(kWidth) + "x" + std::to_string(kHeight) + " -i " +
                                ffmpegInput().string() + " -frames:v " + std::to_string(frames) + " -vf " + filter +
                                " -f null - 2>/dev/null";
    const auto start = Clock::now();
    if (std::system(command.c_str()) != 0)
        return -1;
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Seconds per frame of an ffmpeg filter chain (wall, CPU of its processes), by the
// difference of a long and a short run; negative when ffmpeg failed.
std::pair<double, double> ffmpegPerFrame(const std::string &filter)
{
    const double before = cpuSeconds(RUSAGE_CHILDREN);
    const double shortRun = ffmpegSeconds(filter, 20);
    const double between = cpuSeconds(RUSAGE_CHILDREN);
    const double longRun = ffmpegSeconds(filter, 140);
    const double after = cpuSeconds(RUSAGE_CHILDREN);
    if (shortRun < 0 || longRun < 0)
        return {-1, -1};
    return {(longRun - shortRun) / 120.0, ((after - between) - (between - before)) / 120.0};
}

// Each ffmpeg row also runs the chain with "null" in place of the filter in the same
// iteration: baseline_ms is ffmpeg reading and passing on the frames, net_ms the filter
// without it (ours has no reading to pay for).
void BM_Ffmpeg(benchmark::State &state, const std::string &filter)
{
    if (std::system("ffmpeg -version >/dev/null 2>&1") != 0) {
        state.SkipWithError("ffmpeg is not installed (Debian: ffmpeg)");
        return;
    }
    std::vector<double> perFrame;
    double cpu = 0, baseline = 0;
    for (auto _ : state) {
        const auto [wall, cpuTime] = ffmpegPerFrame(filter);
        const auto [baseWall, baseCpu] = ffmpegPerFrame("null");
        if (wall < 0 || baseWall < 0) {
            bench::failReference(state, "ffmpeg -vf " + filter + " failed");
            return;
        }
        (void)baseCpu;
        perFrame.push_back(wall);
        cpu += cpuTime;
        baseline += baseWall;
    }
    report(state, perFrame);
    const double n = double(perFrame.size());
    double total = 0;
    for (double s : perFrame)
        total += s;
    state.counters["cpu_ms_per_frame"] = 1000.0 * cpu / n;
    state.counters["baseline_ms"] = 1000.0 * baseline / n;
    state.counters["net_ms"] = 1000.0 * std::max(0.0, total - baseline) / n;
}

// ---- the whole viewfinder path ------------------------------------------------------

std::shared_ptr<media::PixelBuffer> cameraFrame(int index, int width = int(kWidth), int height = int(kHeight))
{
    auto b = media::PixelBuffer::make(width, height, media::pixel_format::yuv420BiPlanarVideoRange);
    for (int y = 0; y < height; ++y) {
        std::uint8_t *row = b->row(0, y);
        for (int x = 0; x < width; ++x)
            row[x] = std::uint8_t(16 + ((x * 219) / width + ((x * 7 + y * 13 + index * 31) & 31)) % 236);
    }
    for (int y = 0; y < b->planeHeight(1); ++y) {
        std::uint8_t *row = b->row(1, y);
        for (int x = 0; x < b->planeWidth(1); ++x) {
            row[2 * x] = std::uint8_t(16 + (x * 224) / b->planeWidth(1));
            row[2 * x + 1] = std::uint8_t(240 - (y * 224) / b->planeHeight(1));
        }
    }
    return b;
}

// Times `one` (a frame through; false when none could go), after one frame for
// preparation. The waiting thread's own time (it yields while it waits) is left out
// of the processor time.
template<typename One>
void timeFrames(benchmark::State &state, One one)
{
    if (!one()) {
        state.SkipWithError("no frame went through");
        return;
    }
    std::vector<double> seconds;
    const double cpu = cpuSeconds(RUSAGE_SELF) - cpuSeconds(RUSAGE_THREAD);
    for (auto _ : state) {
        const auto start = Clock::now();
        if (!one()) {
            state.SkipWithError("no frame went through");
            return;
        }
        seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
    report(state, seconds);
    if (!seconds.empty())
        state.counters["cpu_ms_per_frame"] =
            1000.0 * (cpuSeconds(RUSAGE_SELF) - cpuSeconds(RUSAGE_THREAD) - cpu) / double(seconds.size());
}

// The viewfinder engine with its three views, focus peaking, highlight zebras and the
// luminance histogram on, statistics every frame. The owner lays the viewfinder view
// out after binding (and after configure, when it calls that), as the app's widget
// does: a 1080 x 1920 portrait view then has the 1920 x 1080 texture as its drawable,
// pixel for pixel.
struct Viewfinder {
    std::shared_ptr<patinor::ViewfinderEngine> engine = patinor::ViewfinderEngine::make();
    std::shared_ptr<gpu::RenderView> view = gpu::RenderView::make({}, 1.0);
    std::shared_ptr<gpu::RenderView> histogramView = gpu::RenderView::make({}, 1.0);
    std::shared_ptr<gpu::RenderView> waveformView = gpu::RenderView::make({}, 1.0);

    Viewfinder()
    {
        engine->addScreenRenderer(patinor::ScreenRendererView::viewfinder(view));
        engine->addScreenRenderer(patinor::ScreenRendererView::rgbHistogram(histogramView));
        engine->addScreenRenderer(patinor::ScreenRendererView::waveform(waveformView));
        histogramView->setFrameSize({300, 100});
        waveformView->setFrameSize({300, 150});
        engine->enableFocusPeaking(true);
        engine->enableHighlightClipping(true);
        engine->enableHistogram(true);
        engine->setMaxFrameRate(1000);
    }
};

// The whole path into a portrait view `viewWidth` points wide (16:9, screen scale 1):
// 1080 shows a 1080p texture pixel for pixel, 720 draws it scaled into 1280 x 720; a
// 4K camera frame into the 1080 view is scaled down to it.
void viewfinderPath(benchmark::State &state, double viewWidth, int frameWidth = int(kWidth),
                    int frameHeight = int(kHeight))
{
    using namespace std::chrono_literals;
    auto clock = std::make_shared<platform::dispatch::ManualClock>(platform::dispatch::Clock::TimePoint{1000s});
    platform::dispatch::setClock(clock);
    {
        patinor::MetalEngine engine;
        Viewfinder v;
        auto &viewfinder = v.engine;
        v.view->setFrameSize({viewWidth, viewWidth * 16.0 / 9.0});
        engine.attachViewfinder(viewfinder);
        std::vector<std::shared_ptr<media::PixelBuffer>> frames;
        for (int i = 0; i < 4; ++i)
            frames.push_back(cameraFrame(i, frameWidth, frameHeight));
        const auto description = media::FormatDescription::forPixelBuffer(*frames[0]);
        std::int64_t index = 1;
        const auto one = [&] {
            const std::size_t before = viewfinder->completedDrawCount();
            engine.receivedVideoFrame(frames[std::size_t(index % 4)], description, media::Time::make(index, 30), false);
            ++index;
            while (viewfinder->completedDrawCount() == before)
                std::this_thread::yield();
            clock->advance(std::chrono::milliseconds(34));  // statistics every frame
            return true;
        };
        timeFrames(state, one);
    }
    platform::dispatch::setClock(nullptr);
}

void BM_ViewfinderPath(benchmark::State &state) { viewfinderPath(state, 1080); }
void BM_ViewfinderPathScaled(benchmark::State &state) { viewfinderPath(state, 720); }
void BM_ViewfinderPath4K(benchmark::State &state) { viewfinderPath(state, 1080, 3840, 2160); }

// The viewfinder engine's draws alone, each from a ready 1080p texture handed over as
// the frame engine does.
void BM_ViewfinderDraw(benchmark::State &state)
{
    using namespace std::chrono_literals;
    auto clock = std::make_shared<platform::dispatch::ManualClock>(platform::dispatch::Clock::TimePoint{1000s});
    platform::dispatch::setClock(clock);
    {
        Viewfinder v;
        auto &viewfinder = v.engine;
        viewfinder->configure({kWidth, kHeight, 1}, gpu::PixelFormat::bgra8Unorm,
                              patinor::PixelBufferColorSpace::REC_709());
        v.view->setFrameSize({1080, 1920});
        auto pool = viewfinder->viewfinderTexturePool();
        auto picture = frameTexture(0);
        for (const auto &t : pool->texturePool()) {
            auto blit = MetalCore::shared().postprocessQueue()->makeCommandBuffer();
            auto encoder = blit->makeBlitCommandEncoder();
            (*encoder)->copy(picture, t);
            (*encoder)->endEncoding();
            (void)blit->commit();
            blit->waitUntilCompleted();
        }
        const auto one = [&] {
            const std::size_t before = viewfinder->completedDrawCount();
            auto texture = pool->getUnusedTexture();
            if (!texture)
                return false;
            viewfinder->viewfinderBuffer().pushUpdatedTexture(*texture);
            while (viewfinder->completedDrawCount() == before)
                std::this_thread::yield();
            clock->advance(std::chrono::milliseconds(34));  // statistics every frame
            return true;
        };
        timeFrames(state, one);
    }
    platform::dispatch::setClock(nullptr);
}

}  // namespace

// VIEWFINDER_BENCH_THREADS=n: at most n worker threads for our passes.
[[maybe_unused]] const bool threadsLimited = [] {
    const char *threads = std::getenv("VIEWFINDER_BENCH_THREADS");
    if (threads && std::atoi(threads) > 0)
        gpu::setMaxThreads(std::size_t(std::atoi(threads)));
    return true;
}();

BENCHMARK(BM_Histogram)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Ffmpeg, histogram, std::string("histogram"))->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Waveform)->Unit(benchmark::kMillisecond)->UseRealTime();
// The waveform of luma, as ours: ffmpeg makes luma from the RGB planes first.
BENCHMARK_CAPTURE(BM_Ffmpeg, waveform_of_luma, std::string("format=gray,waveform"))->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Peaking)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Ffmpeg, convolution,
                  std::string("convolution=0m='-1 -1 -1 -1 8 -1 -1 -1 -1':1m='-1 -1 -1 -1 8 -1 -1 -1 -1':"
                              "2m='-1 -1 -1 -1 8 -1 -1 -1 -1'"))
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_HighPass)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Zebras)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LensCorrection)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Ffmpeg, lenscorrection, std::string("lenscorrection=k1=0.378:k2=-0.504:i=bilinear"))
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ViewfinderPath)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ViewfinderPathScaled)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ViewfinderPath4K)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ViewfinderDraw)->Unit(benchmark::kMillisecond)->UseRealTime();

VANTOR_BENCHMARK_MAIN();
