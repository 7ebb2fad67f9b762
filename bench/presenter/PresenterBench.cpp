// The camera model hands every frame to its delegate on the caller's queue, with the
// camera's way on to the recording (handOnVideoFrame). These benchmarks measure that
// hand-off for 4K frames at 60 fps:
//  - BM_CameraModelHandOff: the model's call alone, into a delegate that only counts
//    and hands the frame on (time per frame and heap allocations per frame, counted
//    by operator new);
//  - BM_FrameEngineThroughModel: frames alternate between a direct call of the frame
//    engine's non-waiting form (with a grading cube baked into the recording) and the
//    same call through the model and its delegate, in one loop; each is timed until
//    the frame has been handed on (its write-back complete). The path through the
//    model is the hand-off plus the same engine call, so its overhead is the
//    hand-off's time (taken in the same loop, averaged over many calls) over the
//    direct frame's median ("overhead_pct"); "median_difference_pct" is the plain
//    difference of the two medians, which on a loaded machine is mostly the noise of
//    the engine's time; "call_us" is the median time the engine call itself takes
//    (it does not wait for the GPU).
#include <App/CameraModel/CameraModel.h>

#include <Patinor/LUTFilter.h>
#include <Patinor/MetalEngine.h>
#include <Platform/GPU/Device.h>
#include <Platform/GPU/Half.h>
#include <Platform/GPU/Resources.h>
#include <Platform/Media/FormatDescription.h>
#include <Platform/Media/PixelBuffer.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

// The replaced operator new hands out malloc's memory, freed by the replaced delete;
// GCC cannot see that they pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {

std::atomic<std::uint64_t> gAllocations{0};

}  // namespace

// Every heap allocation of the process is counted.
void *operator new(std::size_t size)
{
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void *p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void *operator new[](std::size_t size)
{
    return ::operator new(size);
}
void operator delete(void *p) noexcept
{
    std::free(p);
}
void operator delete[](void *p) noexcept
{
    std::free(p);
}
void operator delete(void *p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void *p, std::size_t) noexcept
{
    std::free(p);
}

namespace {

namespace media = platform::media;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 3840, kHeight = 2160, kFps = 60;

std::shared_ptr<media::PixelBuffer> makeFrame()
{
    auto b = media::PixelBuffer::make(kWidth, kHeight, media::pixel_format::yuv420BiPlanarVideoRange);
    for (int y = 0; y < kHeight; ++y) {
        std::uint8_t *row = b->row(0, y);
        for (int x = 0; x < kWidth; ++x)
            row[x] = std::uint8_t(16 + (x * 219) / kWidth);
    }
    for (int y = 0; y < b->planeHeight(1); ++y) {
        std::uint8_t *row = b->row(1, y);
        for (int x = 0; x < 2 * b->planeWidth(1); ++x)
            row[x] = 128;
    }
    return b;
}

using FrameHandOn = camera::QCameraVideoDelegate::FrameHandOn;

class CountingDelegate final : public app::CameraModelDelegate {
public:
    void handOnVideoFrame(const std::shared_ptr<media::PixelBuffer> &buffer, const media::FormatDescription &,
                          media::Time, bool, const FrameHandOn &handOn) override
    {
        frames += buffer ? 1 : 0;
        handOn(buffer);
    }
    std::uint64_t frames = 0;
};

// Hands frames on to the frame engine, as the presenter does.
class EngineDelegate final : public app::CameraModelDelegate {
public:
    explicit EngineDelegate(patinor::MetalEngine &engine) : engine_(engine) {}
    void handOnVideoFrame(const std::shared_ptr<media::PixelBuffer> &buffer, const media::FormatDescription &description,
                          media::Time time, bool recording, const FrameHandOn &handOn) override
    {
        engine_.receivedVideoFrame(buffer, description, time, recording, handOn);
    }

private:
    patinor::MetalEngine &engine_;
};

// What the camera hands over with a frame while nothing records: a call that keeps nothing.
const FrameHandOn &nothingToRecord()
{
    static const FrameHandOn handOn = [](const std::shared_ptr<media::PixelBuffer> &) {};
    return handOn;
}

void BM_CameraModelHandOff(benchmark::State &state)
{
    auto model = app::CameraModel::make();
    auto delegate = std::make_shared<CountingDelegate>();
    model->setDelegate(delegate);
    const auto frame = makeFrame();
    const auto description = media::FormatDescription::forPixelBuffer(*frame);
    std::int64_t index = 0;
    const std::uint64_t before = gAllocations.load();
    for (auto _ : state) {
        model->handOnVideoFrame(frame, description, media::Time::make(index, kFps), true, nothingToRecord());
        ++index;
    }
    const std::uint64_t allocations = gAllocations.load() - before;
    benchmark::DoNotOptimize(delegate->frames);
    state.counters["allocations_per_frame"] = double(allocations) / double(std::max<std::int64_t>(index, 1));
    state.counters["frames"] = double(delegate->frames);
}

// A 33-point grading cube (a gentle S-curve on each channel), so that the engine
// converts, grades and writes back every frame as when recording with a baked LUT.
std::shared_ptr<platform::gpu::Texture> gradingCube()
{
    namespace gpu = platform::gpu;
    constexpr std::size_t n = 33;
    std::vector<std::uint16_t> half(n * n * n * 4);
    const auto curve = [](std::size_t i) {
        const float x = float(i) / float(n - 1);
        return x * x * (3.0f - 2.0f * x);
    };
    for (std::size_t b = 0; b < n; ++b)
        for (std::size_t g = 0; g < n; ++g)
            for (std::size_t r = 0; r < n; ++r) {
                const float rgba[4] = {curve(r), curve(g), curve(b), 1.0f};
                gpu::convertFloatToHalf(rgba, half.data() + 4 * ((b * n + g) * n + r), 4);
            }
    auto t = gpu::Device::systemDefault()->makeTexture(
        gpu::TextureDescriptor::texture3D(gpu::PixelFormat::rgba16Float, n, n, n));
    if (!t || !(*t)->replaceRegion(gpu::makeRegion(n, n, n), 0, half.data(), n * 8))
        return nullptr;
    return *t;
}

double median(std::vector<double> &values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

void BM_FrameEngineThroughModel(benchmark::State &state)
{
    auto cube = gradingCube();
    if (!cube) {
        state.SkipWithError("the grading cube could not be made");
        return;
    }
    patinor::MetalEngine engine;
    engine.setLUT(std::make_shared<patinor::MetalLUTFilter>(patinor::LUTSpecification(cube), 1.0f,
                                                            patinor::PointFilterRenderPrecision::half),
                  true);
    auto model = app::CameraModel::make();
    auto delegate = std::make_shared<EngineDelegate>(engine);
    model->setDelegate(delegate);
    const auto frame = makeFrame();
    const auto description = media::FormatDescription::forPixelBuffer(*frame);
    // Warm up: the engine prepares and allocates its working textures once.
    engine.receivedVideoFrame(frame, description, media::Time::make(0, kFps), true);

    // The hand-off alone, timed over many calls into a delegate that only counts.
    auto counting = app::CameraModel::make();
    auto counter = std::make_shared<CountingDelegate>();
    counting->setDelegate(counter);
    constexpr int kHandOffs = 100000;
    const auto handOffs = [&] {
        const auto start = Clock::now();
        for (int i = 0; i < kHandOffs; ++i)
            counting->handOnVideoFrame(frame, description, media::Time::make(i, kFps), true, nothingToRecord());
        return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / kHandOffs;
    };

    // The frame's end: the engine hands the written buffer on from the GPU queue.
    std::mutex mutex;
    std::condition_variable handedOnSignal;
    std::int64_t handedOn = 0;
    const FrameHandOn recordFrame = [&](const std::shared_ptr<media::PixelBuffer> &) {
        std::lock_guard lock(mutex);
        ++handedOn;
        handedOnSignal.notify_all();
    };

    std::vector<double> direct, throughModel, handOff, calls;
    std::int64_t index = 1;
    for (auto _ : state) {
        const bool viaModel = index % 2 == 0;
        const auto time = media::Time::make(index, kFps);
        const auto start = Clock::now();
        if (viaModel)
            model->handOnVideoFrame(frame, description, time, true, recordFrame);
        else
            engine.receivedVideoFrame(frame, description, time, true, recordFrame);
        calls.push_back(std::chrono::duration<double, std::nano>(Clock::now() - start).count());
        {
            std::unique_lock lock(mutex);
            handedOnSignal.wait(lock, [&] { return handedOn == index; });
        }
        const double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
        (viaModel ? throughModel : direct).push_back(ns);
        if (viaModel) {
            state.PauseTiming();
            handOff.push_back(handOffs());
            state.ResumeTiming();
        }
        ++index;
    }
    benchmark::DoNotOptimize(counter->frames);
    const double d = median(direct), m = median(throughModel), h = median(handOff);
    state.counters["direct_ms"] = d / 1e6;
    state.counters["through_model_ms"] = m / 1e6;
    state.counters["hand_off_ns"] = h;
    state.counters["call_us"] = median(calls) / 1e3;
    state.counters["overhead_pct"] = d > 0 ? 100.0 * h / d : 0.0;
    state.counters["median_difference_pct"] = d > 0 ? 100.0 * (m - d) / d : 0.0;
}

}  // namespace

BENCHMARK(BM_CameraModelHandOff)->MinTime(0.5);
BENCHMARK(BM_FrameEngineThroughModel)->Iterations(120)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
