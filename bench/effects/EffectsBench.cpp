// Blur and blend passes of the effect graph on the CPU GPU layer. Each iteration
// encodes, commits and waits for one pass; "Mpix/s" is output pixels per second and
// cpu_ms_per_frame the processor time of all threads per frame (for ffmpeg, its
// process's), the figure to compare on a busy machine.
// The blur runs beside OpenCV's GaussianBlur (same 3-sigma kernel, edges replicated)
// and ffmpeg's gblur filter on the same frame bytes, each on one thread and on all
// (the last argument: 1 or 0), in one run. ffmpeg's rows print the cost of its own
// reading and format conversions (baseline_ms) and the blur without them (net_ms).
// gblur is an IIR approximation whose cost does not depend on sigma; ours is exact to a
// level (short kernels in fixed point, long ones on the frame halved once or more and
// blurred there by a short kernel), see docs/CONVENTIONS.md.
#include "EffectsBenchSupport.h"

#include <Patinor/EffectGraph/BuildingBlockNodes.h>
#include <Patinor/MetalCore.h>

#include <Platform/GPU/Commands.h>
#include <Platform/GPU/Device.h>
#include <Platform/GPU/GaussianBlur.h>

#include <benchmark/benchmark.h>

#include <fmt/core.h>

#include <string>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <utility>
#include <fstream>
#include <vector>

#ifdef EFFECTS_BENCH_OPENCV
#include <opencv2/imgproc.hpp>
#endif

namespace {

using namespace effects_bench;
namespace gpu = platform::gpu;
using patinor::MetalCore;

// 1080p at sigma 1 to 50 (the fixed-point direct kernel below sigma 4.2, its rows alone
// halved up to 6.4; the frame halved once from 6.4, twice from 14, where the kernel on
// the smallest frame is again short) and 4K at 5 and 50, on one thread and on all
// (threads 0).
void blurSizes(benchmark::internal::Benchmark *b)
{
    for (const std::int64_t sigma : {1, 2, 5, 8, 10, 12, 15, 17, 20, 22, 30, 50})
        for (const std::int64_t threads : {1, 0})
            b->Args({1920, 1080, sigma, threads});
    for (const std::int64_t sigma : {5, 50})
        for (const std::int64_t threads : {1, 0})
            b->Args({3840, 2160, sigma, threads});
    b->ArgNames({"w", "h", "sigma", "threads"});
    b->Unit(benchmark::kMillisecond);
}

// The processor time per iteration of everything the process ran since `start`.
void setCpuPerFrame(benchmark::State &state, double start)
{
    if (state.iterations() > 0)
        state.counters["cpu_ms_per_frame"] =
            1000.0 * (processCpuSeconds() - start) / static_cast<double>(state.iterations());
}

void BM_GaussianBlur(benchmark::State &state)
{
    const auto w = static_cast<std::size_t>(state.range(0)), h = static_cast<std::size_t>(state.range(1));
    const float sigma = static_cast<float>(state.range(2));
    gpu::setMaxThreads(static_cast<std::size_t>(state.range(3)));
    const auto src = frame(w, h), dst = frame(w, h);
    gpu::GaussianBlur blur(MetalCore::shared().device(), sigma);
    const double cpu = processCpuSeconds();
    for (auto _ : state) {
        auto buffer = MetalCore::shared().preprocessQueue()->makeCommandBuffer();
        if (!blur.encode(*buffer, src, dst)) {
            state.SkipWithError("the blur was refused");
            break;
        }
        (void)buffer->commit();
        buffer->waitUntilCompleted();
    }
    setCpuPerFrame(state, cpu);
    gpu::setMaxThreads(0);
    setPixels(state, w, h);
}
BENCHMARK(BM_GaussianBlur)
    ->Apply(blurSizes)
    ->UseRealTime();

#ifdef EFFECTS_BENCH_OPENCV
void BM_OpenCVGaussianBlur(benchmark::State &state)
{
    const auto w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    const double sigma = static_cast<double>(state.range(2));
    cv::setNumThreads(state.range(3) == 1 ? 1 : -1);
    auto bytes = frameBytes(static_cast<std::size_t>(w), static_cast<std::size_t>(h));
    const cv::Mat src(h, w, CV_8UC4, bytes.data());
    cv::Mat dst(h, w, CV_8UC4);
    const double cpu = processCpuSeconds();
    for (auto _ : state) {
        cv::GaussianBlur(src, dst, cv::Size(0, 0), sigma, sigma, cv::BORDER_REPLICATE);
        benchmark::DoNotOptimize(dst.data);
    }
    setCpuPerFrame(state, cpu);
    state.counters["cv_threads"] = cv::getNumThreads();
    cv::setNumThreads(-1);
    setPixels(state, static_cast<std::size_t>(w), static_cast<std::size_t>(h));
}
BENCHMARK(BM_OpenCVGaussianBlur)
    ->Apply(blurSizes)
    ->UseRealTime();
#else
void BM_OpenCVGaussianBlur(benchmark::State &state)
{
    state.SkipWithError("built without OpenCV (Debian: libopencv-dev)");
}
BENCHMARK(BM_OpenCVGaussianBlur);
#endif

// ffmpeg's gblur on a raw file of the same frame. gblur works on planar formats, so
// ffmpeg converts BGRA to planar RGBA and back around it: the time of that chain without
// the blur (reading and both conversions) is the baseline, printed beside the gross time,
// and net_ms is the blur alone (net_cpu_ms its CPU time). The time of one frame is the
// difference between a run over nine frames and a run over one, divided by eight:
// start-up and probing cancel. threads 1 gives ffmpeg one filter thread and one thread
// in all; 0 its defaults.
void BM_FfmpegGblur(benchmark::State &state)
{
    const auto w = static_cast<std::size_t>(state.range(0)), h = static_cast<std::size_t>(state.range(1));
    const auto sigma = state.range(2);
    const bool oneThread = state.range(3) == 1;
    constexpr int kFrames = 9;
    if (!ffmpegInstalled(state))
        return;
    const auto file = writeFrames("effects-bench", w, h, kFrames);
    const auto perFrame = [&](const std::string &filters) {
        return ffmpegCostPerFrame(file.path(), w, h, oneThread, filters, kFrames);
    };
    double baseline = 0, gross = 0, baselineCpu = 0, grossCpu = 0;
    int rounds = 0;
    for (auto _ : state) {
        const auto b = perFrame("format=gbrap,format=bgra");
        const auto g = perFrame(fmt::format("format=gbrap,gblur=sigma={},format=bgra", sigma));
        if (b.wall < 0 || g.wall < 0) {
            bench::failReference(state, fmt::format("ffmpeg gblur=sigma={} failed", sigma));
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
    }
    setPixels(state, w, h);
}
BENCHMARK(BM_FfmpegGblur)
    ->Apply(blurSizes)
    ->Iterations(3)
    ->UseManualTime();

template<typename Node>
void BM_Blend(benchmark::State &state)
{
    const auto w = static_cast<std::size_t>(state.range(0)), h = static_cast<std::size_t>(state.range(1));
    const auto a = frame(w, h), b = frame(w, h), dst = frame(w, h);
    Node node;
    const double cpu = processCpuSeconds();
    for (auto _ : state) {
        patinor::NodeRenderConfig config;
        config.commandBuffer = MetalCore::shared().preprocessQueue()->makeCommandBuffer();
        config.threadgroupSize = MetalCore::getThreadgroups(*node.kernelConfig()->pipelineState, gpu::Size{w, h, 1});
        node.render({a, b}, dst, config);
        (void)config.commandBuffer->commit();
        config.commandBuffer->waitUntilCompleted();
    }
    setCpuPerFrame(state, cpu);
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
    const double cpu = processCpuSeconds();
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), a.size());
        benchmark::ClobberMemory();
    }
    setCpuPerFrame(state, cpu);
    setPixels(state, w, h);
}
BENCHMARK(BM_MemoryCopy)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

VANTOR_BENCHMARK_MAIN();
