// 1080p and 4K NV12 camera frames through the frame engine with a 33-point LUT
// (half floats; one row with 32-bit floats; BM_FrameEngine65 the same grade
// resampled to 65 points, beside ffmpeg with that cube) baked into the recording (YCbCr -> RGB,
// LUT, luma and chroma write-back into the camera buffer): the engine's road (one
// kernel over the planes for these 8-bit frames) and the float passes it stands in
// for (BM_FrameEngineFloatPasses), and the same frames through
// `ffmpeg -vf lut3d=interp=trilinear` with ffmpeg's own threading (nv12 in, nv12 out,
// as the engine does).
//
// The slow-shutter accumulation: 4K frames folded by the light-trails (running
// maximum) and motion-blur (running mean) filters, each frame written back, beside
// `ffmpeg -vf lagfun=decay=1` (running maximum) and `-vf tmix=frames=30` (mean of the
// last 30 frames) on the same frames (nv12 in and out; ffmpeg converts to the planar
// form its filters take).
//
// Each benchmark reports frames per second and the 99th percentile of the time per
// frame; the engine's runs also report the CPU time per frame summed over all
// threads (with one thread: what a frame costs, whatever else the machine runs).
// ffmpeg's per-frame times are the intervals between frames arriving on its
// output pipe once it runs steadily; its start-up is left out. Its rows report its CPU
// time per frame too (cpu_ms_per_frame, the figure to compare on a loaded machine);
// a reference run that fails fails the program.

#include <Patinor/LUTFilter.h>
#include <Patinor/MetalEngine.h>
#include <Patinor/SlowShutterFilter.h>

#include <Lutrix/FastLutrix.h>
#include <Platform/GPU/Device.h>
#include <Platform/GPU/Half.h>
#include <Platform/GPU/Resources.h>
#include <Platform/Media/FormatDescription.h>
#include <Platform/Media/PixelBuffer.h>

#include <Bench/ReferenceRows.h>
#include <Bench/TemporaryFile.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <sys/resource.h>

namespace {

namespace gpu = platform::gpu;
namespace media = platform::media;
using Clock = std::chrono::steady_clock;

constexpr int kDistinctFrames = 4;

// A camera-like NV12 frame: ramps, colour and some texture, different per index.
std::shared_ptr<media::PixelBuffer> makeFrame(int w, int h, int index)
{
    auto b = media::PixelBuffer::make(w, h, media::pixel_format::yuv420BiPlanarVideoRange);
    for (int y = 0; y < h; ++y) {
        std::uint8_t *row = b->row(0, y);
        for (int x = 0; x < w; ++x)
            row[x] = std::uint8_t(16 + ((x * 219) / w + (y * 60) / h + ((x * 7 + y * 13 + index * 31) & 31)) % 220);
    }
    for (int y = 0; y < b->planeHeight(1); ++y) {
        std::uint8_t *row = b->row(1, y);
        for (int x = 0; x < b->planeWidth(1); ++x) {
            row[2 * x] = std::uint8_t(16 + (x * 224) / b->planeWidth(1));
            row[2 * x + 1] = std::uint8_t(240 - (y * 224) / b->planeHeight(1) - index);
        }
    }
    namespace key = media::attachment_key;
    b->setAttachment(key::colorPrimaries, std::string("ITU_R_709_2"));
    b->setAttachment(key::transferFunction, std::string("ITU_R_709_2"));
    b->setAttachment(key::yCbCrMatrix, std::string("ITU_R_709_2"));
    return b;
}

// The grade resampled to 65 points a side (trilinear over the 33-point cube: every
// second node is one of its nodes), in a .cube file of this run's own.
const std::string &lut65Path()
{
    static const bench::TemporaryFile file = [] {
        bench::TemporaryFile f("frameengine-bench-65", ".cube");
        const auto cube = lutrix::FastLutrix(FRAME_ENGINE_LUT).parse(false);
        std::ofstream out(f.path());
        if (!cube || cube->size3D().value_or(0) != 33)
            return f;  // an empty file: the rows that read it fail
        const auto at = [&](std::size_t x, std::size_t y, std::size_t z, int k) {
            const auto &v = cube->values()[(z * 33 + y) * 33 + x];
            return double(k == 0 ? v.red() : k == 1 ? v.green() : v.blue());
        };
        out << "LUT_3D_SIZE 65\n";
        char line[96];
        for (std::size_t z = 0; z < 65; ++z)
            for (std::size_t y = 0; y < 65; ++y)
                for (std::size_t x = 0; x < 65; ++x) {
                    double rgb[3] = {};
                    // Node i of 65 lies at i / 2 of 33: between nodes i / 2 and (i + 1) / 2.
                    for (int k = 0; k < 3; ++k)
                        for (std::size_t c = 0; c < 8; ++c)
                            rgb[k] += at(c & 1 ? (x + 1) / 2 : x / 2, c & 2 ? (y + 1) / 2 : y / 2,
                                         c & 4 ? (z + 1) / 2 : z / 2, k) / 8.0;
                    std::snprintf(line, sizeof line, "%.6f %.6f %.6f\n", rgb[0], rgb[1], rgb[2]);
                    out << line;
                }
        return f;
    }();
    static const std::string path = file.path().string();
    return path;
}

// The cube as a half-float table, or (floats) as a 32-bit float one: what the app's
// LUT loading makes on a device that filters 32-bit floats, as this layer does.
std::shared_ptr<gpu::Texture> lutTexture(bool floats = false, const std::string &path = FRAME_ENGINE_LUT)
{
    const auto cube = lutrix::FastLutrix(path).parse(false);
    if (!cube || !cube->size3D())
        return nullptr;
    const std::size_t n = *cube->size3D();
    std::vector<float> rgba(n * n * n * 4);
    for (std::size_t i = 0; i < n * n * n; ++i) {
        const auto &v = cube->values()[i];
        rgba[4 * i] = v.red();
        rgba[4 * i + 1] = v.green();
        rgba[4 * i + 2] = v.blue();
        rgba[4 * i + 3] = 1.0f;
    }
    std::vector<std::uint16_t> half(floats ? 0 : rgba.size());
    if (!floats)
        gpu::convertFloatToHalf(rgba.data(), half.data(), rgba.size());
    const auto format = floats ? gpu::PixelFormat::rgba32Float : gpu::PixelFormat::rgba16Float;
    auto t = gpu::Device::systemDefault()->makeTexture(gpu::TextureDescriptor::texture3D(format, n, n, n));
    const void *bytes = floats ? static_cast<const void *>(rgba.data()) : static_cast<const void *>(half.data());
    if (!t || !(*t)->replaceRegion(gpu::makeRegion(n, n, n), 0, bytes, n * (floats ? 16 : 8)))
        return nullptr;
    return *t;
}

// CPU time of the whole process (every thread), in seconds: on a shared machine the
// wall time of a frame depends on the other load, the work it costs does not.
double processCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval &t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void report(benchmark::State &state, std::vector<double> &seconds)
{
    if (seconds.empty())
        return;
    std::sort(seconds.begin(), seconds.end());
    double total = 0;
    for (double s : seconds)
        total += s;
    const std::size_t p99 = std::min(seconds.size() - 1, (seconds.size() * 99) / 100);
    state.counters["fps"] = double(seconds.size()) / total;
    state.counters["ms_per_frame"] = 1000.0 * total / double(seconds.size());
    state.counters["p99_ms"] = 1000.0 * seconds[p99];
}

// Times each frame through the engine (the call returns once the frame is drawn and,
// when the recording bakes a LUT in, written back), as wall time per frame and the
// process's CPU time per frame.
void timeFramesThrough(benchmark::State &state, patinor::MetalEngine &engine,
                       const std::vector<std::shared_ptr<media::PixelBuffer>> &frames,
                       const media::FormatDescription &description)
{
    std::vector<double> seconds;
    std::int64_t index = 1;
    const double cpuStart = processCpuSeconds();
    for (auto _ : state) {
        const auto &frame = frames[std::size_t(index % kDistinctFrames)];
        const auto start = Clock::now();
        engine.receivedVideoFrame(frame, description, media::Time::make(index, 30), true);
        seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        ++index;
    }
    const double cpu = processCpuSeconds() - cpuStart;
    report(state, seconds);
    if (!seconds.empty())
        state.counters["cpu_ms_per_frame"] = 1000.0 * cpu / double(seconds.size());
}

// An engine with the LUT baked into the recording, the distinct frames, and one
// frame drawn to warm up (preparation, the first allocation of the working texture).
struct EngineRun {
    patinor::MetalEngine engine;
    std::vector<std::shared_ptr<media::PixelBuffer>> frames;
    media::FormatDescription description;
};
std::unique_ptr<EngineRun> prepareRun(benchmark::State &state, int w, int h, bool floatTable = false,
                                      bool onePass = true, const std::string &lutPath = FRAME_ENGINE_LUT)
{
    auto lut = lutTexture(floatTable, lutPath);
    if (!lut) {
        state.SkipWithError("the LUT fixture could not be read");
        return nullptr;
    }
    auto run = std::make_unique<EngineRun>();
    run->engine.setOnePassRecording(onePass);
    run->engine.setLUT(std::make_shared<patinor::MetalLUTFilter>(patinor::LUTSpecification(lut), 1.0f,
                                                                 patinor::PointFilterRenderPrecision::half),
                       true);
    for (int i = 0; i < kDistinctFrames; ++i)
        run->frames.push_back(makeFrame(w, h, i));
    run->description = media::FormatDescription::forPixelBuffer(*run->frames[0]);
    run->engine.receivedVideoFrame(run->frames[0], run->description, media::Time::make(0, 30), true);
    return run;
}

// Args: width, height, threads of the GPU layer (0: all cores).
void timeRecording(benchmark::State &state, bool onePass, const std::string &lutPath = FRAME_ENGINE_LUT)
{
    const int w = int(state.range(0)), h = int(state.range(1));
    gpu::setMaxThreads(std::size_t(state.range(2)));
    struct AllThreads {
        ~AllThreads() { gpu::setMaxThreads(0); }
    } restore;
    auto run = prepareRun(state, w, h, false, onePass, lutPath);
    if (!run)
        return;
    // Recording with a baked-in LUT: the call returns once the write-back is done.
    timeFramesThrough(state, run->engine, run->frames, run->description);
}
// The engine's road (the one-pass kernel for these 8-bit frames).
void BM_FrameEngine(benchmark::State &state) { timeRecording(state, true); }
// The same frames through the float passes (conversion, LUT, luma and chroma draws).
void BM_FrameEngineFloatPasses(benchmark::State &state) { timeRecording(state, false); }
// The engine's road with the 65-point cube.
void BM_FrameEngine65(benchmark::State &state) { timeRecording(state, true, lut65Path()); }

// The same on one thread with the table as 32-bit floats, the form the app loads
// its LUTs in on this layer. Args: width, height.
void BM_FrameEngineFloatTable(benchmark::State &state)
{
    gpu::setMaxThreads(1);
    struct AllThreads {
        ~AllThreads() { gpu::setMaxThreads(0); }
    } restore;
    auto run = prepareRun(state, int(state.range(0)), int(state.range(1)), true);
    if (!run)
        return;
    timeFramesThrough(state, run->engine, run->frames, run->description);
}

// The same frames handed on from their completion (the frame thread never waits):
// the time per frame is the interval between hand-ons once they flow, with at most
// two frames in flight.
void BM_FrameEngineHandOn(benchmark::State &state)
{
    const int w = int(state.range(0)), h = int(state.range(1));
    auto run = prepareRun(state, w, h);
    if (!run)
        return;
    auto &engine = run->engine;
    const auto &frames = run->frames;
    const auto &description = run->description;

    std::mutex mutex;
    std::condition_variable handed;
    std::int64_t handedOn = 0;
    std::vector<double> seconds;
    auto last = Clock::now();
    std::int64_t index = 1;
    const double cpuStart = processCpuSeconds();
    for (auto _ : state) {
        {
            std::unique_lock lock(mutex);
            handed.wait(lock, [&] { return index - 1 - handedOn < 2; });
        }
        const auto &frame = frames[std::size_t(index % kDistinctFrames)];
        engine.receivedVideoFrame(frame, description, media::Time::make(index, 30), true,
                                  [&](const std::shared_ptr<media::PixelBuffer> &) {
                                      const auto now = Clock::now();
                                      std::lock_guard lock(mutex);
                                      seconds.push_back(std::chrono::duration<double>(now - last).count());
                                      last = now;
                                      ++handedOn;
                                      handed.notify_all();
                                  });
        ++index;
    }
    engine.waitForFrame();
    const double cpu = processCpuSeconds() - cpuStart;
    std::lock_guard lock(mutex);
    if (!seconds.empty())
        seconds.erase(seconds.begin());  // the first interval includes the start
    report(state, seconds);
    if (!seconds.empty())
        state.counters["cpu_ms_per_frame"] = 1000.0 * cpu / double(seconds.size() + 1);
}

// CPU time of the waited-for children (ffmpeg and the shell that starts it), in seconds.
double childrenCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    const auto seconds = [](const timeval &t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The frames through `ffmpeg -vf <filter>`, `total` frames a run (one thread in all, or
// ffmpeg's own threading). The wall figures are the intervals between frames arriving
// once ffmpeg runs steadily; cpu_ms_per_frame is ffmpeg's CPU time (getrusage of the
// children) over the run less that of a run over kShortRun frames, per further frame,
// so that start-up and probing cancel.
void runFfmpeg(benchmark::State &state, int w, int h, int total, bool oneThread, const std::string &filter)
{
    if (std::system("ffmpeg -version >/dev/null 2>&1") != 0) {
        state.SkipWithError("ffmpeg is not installed (Debian: ffmpeg)");
        return;
    }
    constexpr int kShortRun = 3;
    const bench::TemporaryFile input("frameengine-bench", ".nv12");
    {
        std::ofstream out(input.path(), std::ios::binary);
        for (int i = 0; i < kDistinctFrames; ++i) {
            auto f = makeFrame(w, h, i);
            for (std::size_t p = 0; p < 2; ++p)
                for (int y = 0; y < f->planeHeight(p); ++y)
                    out.write(reinterpret_cast<const char *>(f->row(p, y)), f->planeWidth(p) * (p == 0 ? 1 : 2));
        }
    }
    const std::size_t frameBytes = std::size_t(w) * std::size_t(h) * 3 / 2;
    std::vector<char> frame(frameBytes);
    std::vector<double> seconds;
    // One run over `frames` frames; its children's CPU seconds, or negative when ffmpeg
    // failed or gave fewer frames.
    const auto run = [&](int frames, bool timed) {
        const std::string command =
            "ffmpeg -v error -nostdin " + std::string(oneThread ? "-threads 1 -filter_threads 1 " : "") +
            "-stream_loop -1 -f rawvideo -pix_fmt nv12 -s " + std::to_string(w) + "x" + std::to_string(h) + " -i " +
            input.path().string() + " -frames:v " + std::to_string(frames) + " -vf " + filter +
            " -f rawvideo -pix_fmt nv12 pipe:1";
        const double cpuBefore = childrenCpuSeconds();
        FILE *pipe = popen(command.c_str(), "r");
        if (!pipe)
            return -1.0;
        if (timed)
            state.ResumeTiming();
        auto last = Clock::now();
        int read = 0;
        for (; read < frames; ++read) {
            if (std::fread(frame.data(), 1, frameBytes, pipe) != frameBytes)
                break;
            const auto now = Clock::now();
            if (timed && read >= 3)  // steady state: past start-up and the pipeline filling
                seconds.push_back(std::chrono::duration<double>(now - last).count());
            last = now;
        }
        if (timed)
            state.PauseTiming();
        const int status = pclose(pipe);
        return status == 0 && read == frames ? childrenCpuSeconds() - cpuBefore : -1.0;
    };
    double cpu = 0;
    int counted = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const double shortRun = run(kShortRun, false);
        const double longRun = run(total, true);
        state.ResumeTiming();
        if (shortRun < 0 || longRun < 0) {
            bench::failReference(state, "ffmpeg -vf " + filter + " failed or gave fewer frames");
            return;
        }
        cpu += longRun - shortRun;
        counted += total - kShortRun;
    }
    report(state, seconds);
    if (counted > 0)
        state.counters["cpu_ms_per_frame"] = 1000.0 * std::max(0.0, cpu) / double(counted);
}

void BM_Ffmpeg(benchmark::State &state)
{
    runFfmpeg(state, int(state.range(0)), int(state.range(1)), int(state.range(2)), state.range(3) == 1,
              std::string("lut3d=file=") + FRAME_ENGINE_LUT + ":interp=trilinear");
}
void BM_Ffmpeg65(benchmark::State &state)
{
    runFfmpeg(state, int(state.range(0)), int(state.range(1)), int(state.range(2)), state.range(3) == 1,
              "lut3d=file=" + lut65Path() + ":interp=trilinear");
}

// Args: width, height, effect (0 motion blur, 1 light trails). Every frame is folded
// into the accumulation and written back into its buffer, as during an exposure.
void BM_SlowShutter(benchmark::State &state)
{
    const int w = int(state.range(0)), h = int(state.range(1));
    patinor::MetalEngine engine;
    std::vector<std::shared_ptr<media::PixelBuffer>> frames;
    for (int i = 0; i < kDistinctFrames; ++i)
        frames.push_back(makeFrame(w, h, i));
    const auto description = media::FormatDescription::forPixelBuffer(*frames[0]);
    std::shared_ptr<patinor::SlowShutterFilter> filter;
    if (state.range(2) == 1)
        filter = std::make_shared<patinor::LightTrailsFilter>();
    else
        filter = std::make_shared<patinor::MotionBlurFilter>();
    engine.pointFilterChain().appendFilter(filter);
    engine.receivedVideoFrame(frames[0], description, media::Time::make(0, 30), true);  // the accumulation is made

    timeFramesThrough(state, engine, frames, description);
}

// Args: width, height, frames a run, filter (0 tmix, 1 lagfun).
void BM_FfmpegAccumulation(benchmark::State &state)
{
    runFfmpeg(state, int(state.range(0)), int(state.range(1)), int(state.range(2)), false,
              state.range(3) == 1 ? "lagfun=decay=1" : "tmix=frames=30");
}

// 1080p, 4K and 8K, all threads and one.
void recordingRows(benchmark::internal::Benchmark *b)
{
    b->ArgNames({"w", "h", "threads"});
    for (int threads : {0, 1})
        for (auto [w, h] : {std::pair{1920, 1080}, std::pair{3840, 2160}, std::pair{7680, 4320}})
            b->Args({w, h, threads});
    b->Unit(benchmark::kMillisecond)->UseRealTime();
}
// The same for ffmpeg: 60 frames a run at 1080p, 30 at 4K.
void ffmpegRows(benchmark::internal::Benchmark *b)
{
    b->ArgNames({"w", "h", "frames", "threads"});
    for (int threads : {0, 1})
        for (auto [w, h, frames] : {std::tuple{1920, 1080, 60}, std::tuple{3840, 2160, 30}})
            b->Args({w, h, frames, threads});
    b->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
}

}  // namespace

BENCHMARK(BM_FrameEngine)->Apply(recordingRows);
BENCHMARK(BM_FrameEngineFloatPasses)->Apply(recordingRows);
BENCHMARK(BM_FrameEngine65)->Apply(recordingRows);
BENCHMARK(BM_FrameEngineFloatTable)
    ->ArgNames({"w", "h"})
    ->Args({1920, 1080})
    ->Args({3840, 2160})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_FrameEngineHandOn)
    ->ArgNames({"w", "h"})
    ->Args({1920, 1080})
    ->Args({3840, 2160})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Ffmpeg)->Apply(ffmpegRows);
BENCHMARK(BM_Ffmpeg65)->Apply(ffmpegRows);
BENCHMARK(BM_SlowShutter)
    ->ArgNames({"w", "h", "lightTrails"})
    ->Args({3840, 2160, 0})
    ->Args({3840, 2160, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_FfmpegAccumulation)
    ->ArgNames({"w", "h", "frames", "lagfun"})
    ->Args({3840, 2160, 30, 0})
    ->Args({3840, 2160, 30, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

VANTOR_BENCHMARK_MAIN();
