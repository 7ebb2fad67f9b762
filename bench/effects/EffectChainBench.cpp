// A five-node effect chain per frame through the chain render filter (blur, grain,
// vignette, light leak screened over the picture, the frame system), 1080p and 4K,
// beside an ffmpeg graph of comparable passes (gblur, noise, vignette, a blurred copy
// overlaid) on the same frame in the same run. cpu_ms_per_frame: this process's CPU
// time per frame (all threads), ffmpeg's child CPU time per frame for its rows. threads:1
// runs the GPU layer's tiles on one thread and gives ffmpeg one thread (-threads 1
// -filter_threads 1); threads:0 lets both use every CPU.
#include "EffectsBenchSupport.h"

#include <Patinor/EffectGraph/EffectChain.h>
#include <Patinor/EffectGraph/VintageRenderFilter.h>

#include <Bench/ReferenceRows.h>

#include <benchmark/benchmark.h>

namespace effects_bench {
namespace {

using namespace patinor;
namespace gpu = platform::gpu;

constexpr EffectNodeType kChainTypes[] = {EffectNodeType::blur, EffectNodeType::grain, EffectNodeType::vignette,
                                           EffectNodeType::lightLeak, EffectNodeType::frameSystem};

// The five nodes, or only the one at `only`.
std::shared_ptr<EffectChain> fiveNodeChain(int only = -1)
{
    auto chain = std::make_shared<EffectChain>(std::make_shared<EffectClock>());
    for (int i = 0; i < 5; ++i)
        if (only < 0 || only == i)
            chain->add(*EffectNode::make(kChainTypes[i]));
    return chain;
}

void BM_EffectChain(benchmark::State &state)
{
    const auto w = static_cast<std::size_t>(state.range(0)), h = static_cast<std::size_t>(state.range(1));
    gpu::setMaxThreads(static_cast<std::size_t>(state.range(3)));
    auto filter = *VintageRenderFilter::make(fiveNodeChain(state.range(2)));
    const auto texture = frame(w, h);
    auto queue = MetalCore::shared().device()->makeCommandQueue();
    const auto once = [&] {
        auto cb = queue->makeCommandBuffer();
        filter->encode(*cb, texture, UVMapType::CamVideoLandscape, RenderDestination::videoOutput);
        (void)cb->commit();
        cb->waitUntilCompleted();
    };
    once();  // the size's set-up and the grain cache's first frame
    const double cpu0 = processCpuSeconds();
    for (auto _ : state)
        once();
    state.counters["cpu_ms_per_frame"] = (processCpuSeconds() - cpu0) * 1e3 / static_cast<double>(state.iterations());
    setPixels(state, w, h);
    gpu::setMaxThreads(0);
}

void BM_FfmpegChain(benchmark::State &state)
{
    const auto w = static_cast<std::size_t>(state.range(0)), h = static_cast<std::size_t>(state.range(1));
    constexpr int kFrames = 9;
    if (!ffmpegInstalled(state))
        return;
    const auto input = writeFrames("effect-chain-bench", w, h, kFrames);
    const std::string graph = "split[a][b];[a]gblur=sigma=5,noise=alls=20:allf=t,vignette[c];[b]gblur=sigma=20[d];"
                              "[c][d]overlay=format=auto";
    double cpu = 0;
    int rounds = 0;
    for (auto _ : state) {
        const auto cost = ffmpegCostPerFrame(input.path(), w, h, state.range(2) == 1, graph, kFrames);
        if (cost.wall < 0) {
            bench::failReference(state, "ffmpeg's chain graph failed");
            break;
        }
        state.SetIterationTime(cost.wall);
        cpu += cost.cpu;
        ++rounds;
    }
    if (rounds > 0)
        state.counters["cpu_ms_per_frame"] = cpu * 1e3 / rounds;
}

// One thread, then all.
void ffmpegRows(benchmark::internal::Benchmark *b)
{
    b->ArgNames({"w", "h", "threads"});
    for (const std::int64_t threads : {1, 0})
        b->Args({1920, 1080, threads})->Args({3840, 2160, threads});
    b->Unit(benchmark::kMillisecond);
}
// The whole chain (node -1) on one thread and on all, then each node alone at 1080p on
// one thread: where a frame's time goes.
void chainRows(benchmark::internal::Benchmark *b)
{
    b->ArgNames({"w", "h", "node", "threads"});
    for (const std::int64_t threads : {1, 0})
        b->Args({1920, 1080, -1, threads})->Args({3840, 2160, -1, threads});
    for (int i = 0; i < 5; ++i)
        b->Args({1920, 1080, i, 1});
    b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_EffectChain)->Apply(chainRows)->UseRealTime();
BENCHMARK(BM_FfmpegChain)->Apply(ffmpegRows)->UseManualTime()->Iterations(3);

}  // namespace
}  // namespace effects_bench
