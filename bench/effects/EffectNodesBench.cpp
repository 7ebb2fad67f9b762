// The effect nodes on a 1080p frame, one frame per iteration (encode, commit, wait), on
// one thread and on all ("threads" 1 or 0); grain after its cache is full (a
// blur pass-through and the mix per frame, as in a running chain). Beside them in the
// same run, ffmpeg's nearest filters on the same frame bytes: vignette, noise (temporal
// noise, all planes), lenscorrection (bilinear, k1 −0.25 as our intensity 0.5), a 3 × 3
// convolution with sharpen's weights at 0.5, rgbashift (the colour shift) and a gblur
// screened over the picture (the bloom); their chains convert BGRA to planar RGB
// and back, which baseline_ms times alone and net_ms leaves out. cpu_ms_per_frame is the
// processor time of all threads per frame (ours: this process; ffmpeg's: its process,
// net_cpu_ms without the conversions): the figure to compare on a busy machine.
// The film and VHS nodes (bloom, dust, colour shift, tape noise, analog distortion) and
// the ffmpeg rows of the same operation also on four threads ("threads" 4: the pool
// limited to four; ffmpeg's -threads 4 -filter_threads 4), the frame rate a four-core
// device would reach: run them pinned to four CPUs (taskset -c), and on a machine where
// those CPUs are shared, read cpu_ms_per_4, the processor time a frame over four, as the
// fair figure beside the wall time. 30 fps is 33.3 ms a frame.
// "portable" 1: the vignette, grain and lens rows through their portable loops (the
// vectorised ones otherwise, where the CPU has AVX2); sharpen's portable road shows
// with VANTOR_PORTABLE_LOOPS=1.
#include "EffectsBenchSupport.h"

#include <Patinor/EffectGraph/FilmEffectNodes.h>
#include <Patinor/EffectGraph/GeneratorNodes.h>
#include <Patinor/EffectGraph/LookEffectNodes.h>

#include <Platform/GPU/Commands.h>
#include <Platform/GPU/EffectKernels.h>

namespace {

using namespace effects_bench;
namespace gpu = platform::gpu;
using patinor::MetalCore;

void frameSizes(benchmark::internal::Benchmark *b)
{
    for (const std::int64_t threads : {1, 0})
        b->Args({1920, 1080, threads, 0});
    b->ArgNames({"w", "h", "threads", "portable"});
    b->Unit(benchmark::kMillisecond);
}
void nodeSizes(benchmark::internal::Benchmark *b)
{
    frameSizes(b);
    b->UseRealTime();
}
// The film and VHS nodes: once more on four threads.
void filmNodeSizes(benchmark::internal::Benchmark *b)
{
    nodeSizes(b);
    b->Args({1920, 1080, 4, 0});
}
// The nodes whose 8-bit rows are vectorised: once more on one thread with the portable
// row loops (setEffectRowLoops), beside the vectorised ones.
void vectorisedNodeSizes(benchmark::internal::Benchmark *b)
{
    nodeSizes(b);
    b->Args({1920, 1080, 1, 1});
}

patinor::NodeRenderConfig frameConfig(std::size_t w, std::size_t h, float time)
{
    auto &core = MetalCore::shared();
    patinor::NodeRenderConfig config;
    config.commandBuffer = core.preprocessQueue()->makeCommandBuffer();
    config.threadgroupSize.threadCount = gpu::Size{32, 32, 1};
    config.threadgroupSize.groupCount = gpu::Size{(w + 31) / 32, (h + 31) / 32, 1};
    const float globals[2] = {time, 1.0f};
    config.globalArgBuffer = *core.device()->makeBuffer(globals, sizeof globals);
    return config;
}

template<typename Node, int WarmFrames = 0>
void BM_Node(benchmark::State &state)
{
    const auto w = static_cast<std::size_t>(state.range(0)), h = static_cast<std::size_t>(state.range(1));
    gpu::setMaxThreads(static_cast<std::size_t>(state.range(2)));
    gpu::setEffectRowLoops(state.range(3) == 1 ? gpu::EffectRowLoops::portable : gpu::EffectRowLoops::best);
    const auto src = frame(w, h), dst = frame(w, h);
    Node node;
    float time = 0;
    const auto one = [&] {
        auto config = frameConfig(w, h, time += 0.0333f);
        if (!node.renderChecked(src, dst, config))
            state.SkipWithError("the node did not render");
        (void)config.commandBuffer->commit();
        config.commandBuffer->waitUntilCompleted();
    };
    for (int i = 0; i < WarmFrames; ++i)
        one();
    const double cpu = processCpuSeconds();
    for (auto _ : state)
        one();
    const double cpuMs = 1000.0 * (processCpuSeconds() - cpu) / static_cast<double>(state.iterations());
    state.counters["cpu_ms_per_frame"] = cpuMs;
    if (state.range(2) == 4)
        state.counters["cpu_ms_per_4"] = cpuMs / 4;
    gpu::setMaxThreads(0);
    gpu::setEffectRowLoops(gpu::EffectRowLoops::best);
    setPixels(state, w, h);
}
BENCHMARK(BM_Node<patinor::VignetteEffectNode>)->Apply(vectorisedNodeSizes);
BENCHMARK(BM_Node<patinor::GrainEffectNode, 15>)->Apply(vectorisedNodeSizes);
BENCHMARK(BM_Node<patinor::LensDistortionEffectNode>)->Apply(vectorisedNodeSizes);
BENCHMARK(BM_Node<patinor::SharpenEffectNode>)->Apply(nodeSizes);
BENCHMARK(BM_Node<patinor::Grain2EffectNode, 10>)->Apply(nodeSizes);
BENCHMARK(BM_Node<patinor::ScanlinesEffectNode>)->Apply(nodeSizes);
BENCHMARK(BM_Node<patinor::ScratchesEffectNode>)->Apply(nodeSizes);
BENCHMARK(BM_Node<patinor::LightLeakEffectNode>)->Apply(nodeSizes);
BENCHMARK(BM_Node<patinor::VHSTapeNoiseEffectNode>)->Apply(filmNodeSizes);
BENCHMARK(BM_Node<patinor::VHSDistortionEffectNode>)->Apply(filmNodeSizes);
BENCHMARK(BM_Node<patinor::ColorShiftEffectNode>)->Apply(filmNodeSizes);
BENCHMARK(BM_Node<patinor::BloomEffectNode>)->Apply(filmNodeSizes);
BENCHMARK(BM_Node<patinor::DustEffectNode>)->Apply(filmNodeSizes);

// ffmpeg's filters, in the order of the nodes above.
const char *const kFfmpegFilters[] = {
    "vignette",
    "noise=alls=20:allf=t",
    "lenscorrection=k1=-0.25:k2=0:i=bilinear",
    ("convolution=0m='0 -5 0 -5 22 -5 0 -5 0':1m='0 -5 0 -5 22 -5 0 -5 0':2m='0 -5 0 -5 22 -5 0 -5 0':"
     "0rdiv=0.5:1rdiv=0.5:2rdiv=0.5"),
    // The colour shift: each channel moved by its own offset (whole pixels; ours reads
    // each channel bilinearly at a point on a circle of the same order of size).
    "rgbashift=rh=-20:rv=-12:gh=8:gv=22:bh=18:bv=-15:edge=smear",
    // The bloom: the picture screened with a blur of itself at its sigma (100; ours
    // thresholds first and mixes with the glow colour).
    "split[a][b];[b]gblur=sigma=100[c];[a][c]blend=all_mode=screen",
};
// The film and VHS nodes without an ffmpeg (or OpenCV) filter of the same operation:
// dust (specks from a noise ring), VHS distortion (rows displaced by animated noise)
// and tape noise (hashed streaks and bands); "noise" above is the nearest, grain's. No
// four-thread reference row for them either: rgbashift (colour shift) and the screened
// gblur (bloom) have theirs.

template<int Filter>
void BM_Ffmpeg(benchmark::State &state)
{
    const auto w = static_cast<std::size_t>(state.range(0)), h = static_cast<std::size_t>(state.range(1));
    const auto threads = static_cast<std::size_t>(state.range(2));
    constexpr int kFrames = 9;
    if (!ffmpegInstalled(state))
        return;
    const auto input = writeFrames("effect-nodes-bench", w, h, kFrames);
    const auto &file = input.path();
    double baseline = 0, gross = 0, baselineCpu = 0, grossCpu = 0;
    int rounds = 0;
    for (auto _ : state) {
        const auto b = ffmpegCostPerFrameOnThreads(file, w, h, threads, "format=gbrp,format=bgra", kFrames);
        const auto g = ffmpegCostPerFrameOnThreads(
            file, w, h, threads, fmt::format("format=gbrp,{},format=bgra", kFfmpegFilters[Filter]), kFrames);
        if (b.wall < 0 || g.wall < 0) {
            bench::failReference(state, fmt::format("ffmpeg -vf {} failed", kFfmpegFilters[Filter]));
            break;
        }
        state.SetIterationTime(g.wall);
        baseline += b.wall;
        gross += g.wall;
        baselineCpu += b.cpu;
        grossCpu += g.cpu;
        ++rounds;
    }
    if (rounds > 0) {
        state.counters["baseline_ms"] = 1000.0 * baseline / rounds;
        state.counters["net_ms"] = 1000.0 * std::max(0.0, gross - baseline) / rounds;
        state.counters["cpu_ms_per_frame"] = 1000.0 * grossCpu / rounds;
        state.counters["net_cpu_ms"] = 1000.0 * std::max(0.0, grossCpu - baselineCpu) / rounds;
        if (threads == 4)
            state.counters["cpu_ms_per_4"] = 1000.0 * grossCpu / rounds / 4;
    }
    setPixels(state, w, h);
}
void ffmpegSizes(benchmark::internal::Benchmark *b)
{
    frameSizes(b);
    b->UseManualTime();
    b->Iterations(3);
}
BENCHMARK(BM_Ffmpeg<0>)->Name("BM_FfmpegVignette")->Apply(ffmpegSizes);
BENCHMARK(BM_Ffmpeg<1>)->Name("BM_FfmpegNoise")->Apply(ffmpegSizes);
BENCHMARK(BM_Ffmpeg<2>)->Name("BM_FfmpegLenscorrection")->Apply(ffmpegSizes);
BENCHMARK(BM_Ffmpeg<3>)->Name("BM_FfmpegConvolution")->Apply(ffmpegSizes);
// The references of the film nodes: once more on four threads.
void filmFfmpegSizes(benchmark::internal::Benchmark *b)
{
    ffmpegSizes(b);
    b->Args({1920, 1080, 4, 0});
}
BENCHMARK(BM_Ffmpeg<4>)->Name("BM_FfmpegRgbashift")->Apply(filmFfmpegSizes);
BENCHMARK(BM_Ffmpeg<5>)->Name("BM_FfmpegBloom")->Apply(filmFfmpegSizes);

}  // namespace
