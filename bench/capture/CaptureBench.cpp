// What one frame of the simulated phone costs: the scene rendered as the back
// camera sees it, in '420v', at 1080p and 4K (the target is 8 ms at 4K, so that
// 4K60 keeps real time on one core), and a plain memcpy of a frame of the same
// size in the same run, the floor any producer of new frames pays.

#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#include <Platform/Capture/Simulated.h>
#include <Platform/Media/PixelBuffer.h>

namespace {

using namespace platform::capture;

void renderFrame(benchmark::State &state)
{
    const int width = int(state.range(0)), height = int(state.range(1));
    const auto backend = simulated::SimulatedBackend::make("iPhone14,2");
    const auto device = backend->device("iPhone14,2:back-wide");
    for (auto _ : state) {
        auto frame = backend->renderFrame(*device, width, height, platform::media::pixel_format::yuv420BiPlanarVideoRange);
        benchmark::DoNotOptimize(frame);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * width * height * 3 / 2);
}

void memcpyFrame(benchmark::State &state)
{
    const std::size_t bytes = std::size_t(state.range(0)) * std::size_t(state.range(1)) * 3 / 2;
    std::vector<std::uint8_t> from(bytes, 0x80), to(bytes, 0);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes));
}

}  // namespace

BENCHMARK(renderFrame)->Name("SimulatedRender/1080p")->Args({1920, 1080})->Unit(benchmark::kMillisecond);
BENCHMARK(memcpyFrame)->Name("Memcpy/1080p")->Args({1920, 1080})->Unit(benchmark::kMillisecond);
BENCHMARK(renderFrame)->Name("SimulatedRender/4K")->Args({3840, 2160})->Unit(benchmark::kMillisecond);
BENCHMARK(memcpyFrame)->Name("Memcpy/4K")->Args({3840, 2160})->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
