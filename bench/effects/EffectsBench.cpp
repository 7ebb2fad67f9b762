// Blur and blend passes of the effect graph on the CPU GPU layer. Each iteration
// encodes, commits and waits for one pass; "Mpix/s" is output pixels per second.
#include <Patinor/EffectGraph/BuildingBlockNodes.h>
#include <Patinor/MetalCore.h>

#include <Platform/GPU/Commands.h>
#include <Platform/GPU/Device.h>
#include <Platform/GPU/GaussianBlur.h>

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

namespace gpu = platform::gpu;
using patinor::MetalCore;

std::shared_ptr<gpu::Texture> frame(std::size_t w, std::size_t h)
{
    auto t = *MetalCore::shared().device()->makeTexture(gpu::TextureDescriptor::texture2D(
        gpu::PixelFormat::bgra8Unorm, w, h, gpu::TextureUsage::shaderRead | gpu::TextureUsage::shaderWrite));
    std::vector<std::uint8_t> bytes(w * h * 4);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 24);
    (void)t->replaceRegion(gpu::Region{{0, 0, 0}, {w, h, 1}}, 0, bytes.data(), w * 4);
    return t;
}

void setPixels(benchmark::State &state, std::size_t w, std::size_t h)
{
    state.counters["Mpix/s"] = benchmark::Counter(static_cast<double>(w * h) / 1e6 * static_cast<double>(state.iterations()),
                                                  benchmark::Counter::kIsRate);
}

void BM_GaussianBlur(benchmark::State &state)
{
    const auto w = static_cast<std::size_t>(state.range(0)), h = static_cast<std::size_t>(state.range(1));
    const float sigma = static_cast<float>(state.range(2));
    const auto src = frame(w, h), dst = frame(w, h);
    gpu::GaussianBlur blur(MetalCore::shared().device(), sigma);
    for (auto _ : state) {
        auto buffer = MetalCore::shared().preprocessQueue()->makeCommandBuffer();
        blur.encode(*buffer, src, dst);
        (void)buffer->commit();
        buffer->waitUntilCompleted();
    }
    setPixels(state, w, h);
}
BENCHMARK(BM_GaussianBlur)
    ->ArgsProduct({{1920}, {1080}, {5, 50, 100}})
    ->Args({3840, 2160, 5})
    ->Args({3840, 2160, 50})
    ->Args({3840, 2160, 100})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

template<typename Node>
void BM_Blend(benchmark::State &state)
{
    const auto w = static_cast<std::size_t>(state.range(0)), h = static_cast<std::size_t>(state.range(1));
    const auto a = frame(w, h), b = frame(w, h), dst = frame(w, h);
    Node node;
    for (auto _ : state) {
        patinor::NodeRenderConfig config;
        config.commandBuffer = MetalCore::shared().preprocessQueue()->makeCommandBuffer();
        config.threadgroupSize = MetalCore::getThreadgroups(*node.kernelConfig()->pipelineState, gpu::Size{w, h, 1});
        node.render({a, b}, dst, config);
        (void)config.commandBuffer->commit();
        config.commandBuffer->waitUntilCompleted();
    }
    setPixels(state, w, h);
}
BENCHMARK(BM_Blend<patinor::ScreenNode>)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Blend<patinor::OverNode>)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Blend<patinor::SoftLightRGBANode>)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: copying the bytes one blend reads twice and writes once.
void BM_MemoryCopy(benchmark::State &state)
{
    const auto w = static_cast<std::size_t>(state.range(0)), h = static_cast<std::size_t>(state.range(1));
    std::vector<std::uint8_t> a(w * h * 4, 1), b(w * h * 4, 2);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), a.size());
        benchmark::ClobberMemory();
    }
    setPixels(state, w, h);
}
BENCHMARK(BM_MemoryCopy)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
