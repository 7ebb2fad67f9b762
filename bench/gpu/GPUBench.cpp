// The .cube upload path: 65³ RGBA entries (32-bit floats) converted to halves and
// written into a 3-D RGBA16Float texture, with the portable and the F16C conversion;
// the viewfinder's scaling pass over a 1080p half-float frame; and the LUT pass alone
// (trilinear lookup in a 33-point half-float table) over a 1080p float frame, and
// that lookup alone on rows of tile memory, portable and vectorised; and the thread
// pool's own cost (PoolOverhead).

#include <Patinor/LUTFilter.h>
#include <Patinor/MetalCore.h>

#include <Platform/GPU/Commands.h>
#include <Platform/GPU/Device.h>
#include <Platform/GPU/FrameShaders.h>
#include <Platform/GPU/Half.h>
#include <Platform/GPU/Parallel.h>
#include <Platform/GPU/Shader.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

using namespace platform::gpu;

constexpr std::size_t kN = 65;

std::vector<float> cube()
{
    std::vector<float> values(kN * kN * kN * 4);
    for (std::size_t i = 0; i < kN * kN * kN; ++i) {
        const float r = static_cast<float>(i % kN) / (kN - 1), g = static_cast<float>(i / kN % kN) / (kN - 1),
                    b = static_cast<float>(i / (kN * kN)) / (kN - 1);
        values[i * 4 + 0] = std::pow(r, 0.9f);
        values[i * 4 + 1] = std::pow(g, 1.1f);
        values[i * 4 + 2] = b * 0.95f;
        values[i * 4 + 3] = 1.0f;
    }
    return values;
}

template<void (*Convert)(const float *, std::uint16_t *, std::size_t)>
void halfUpload(benchmark::State &state)
{
    const auto values = cube();
    auto texture = *Device::systemDefault()->makeTexture(TextureDescriptor::texture3D(PixelFormat::rgba16Float, kN, kN, kN));
    for (auto _ : state) {
        std::vector<std::uint16_t> halves(values.size());  // the upload's temporary buffer
        Convert(values.data(), halves.data(), values.size());
        const auto done = texture->replaceRegion(makeRegion(kN, kN, kN), 0, halves.data(), kN * 8, kN * kN * 8);
        benchmark::DoNotOptimize(done);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kN * kN * kN));
    state.SetLabel(halfConversionIsVectorised() ? "F16C available" : "no F16C: both scalar");
}

void floatUpload(benchmark::State &state)
{
    const auto values = cube();
    auto texture = *Device::systemDefault()->makeTexture(TextureDescriptor::texture3D(PixelFormat::rgba32Float, kN, kN, kN));
    for (auto _ : state) {
        const auto done = texture->replaceRegion(makeRegion(kN, kN, kN), 0, values.data(), kN * 16, kN * kN * 16);
        benchmark::DoNotOptimize(done);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kN * kN * kN));
}

// "displayTexture" from a 1920 × 1080 RGBA16Float frame into a BGRA8 target.
void displayPass(benchmark::State &state)
{
    using patinor::MetalCore;
    const Size target{static_cast<std::size_t>(state.range(0)), static_cast<std::size_t>(state.range(1)), 1};
    auto &core = MetalCore::shared();
    auto source = MetalCore::makeTexture("frame", {1920, 1080, 1}, TextureUsage::shaderRead, PixelFormat::rgba16Float,
                                         StorageMode::privateStorage);
    auto destination = MetalCore::makeTexture("viewfinder", target, TextureUsage::renderTarget,
                                              PixelFormat::bgra8Unorm, StorageMode::privateStorage);
    auto pipeline = core.pipelineStates().defaultViewfinder(PixelFormat::bgra8Unorm);
    for (auto _ : state) {
        auto buffer = core.preprocessQueue()->makeCommandBuffer();
        RenderPassDescriptor pass;
        pass.colorAttachments[0].texture = destination;
        auto encoder = *buffer->makeRenderCommandEncoder(pass);
        encoder->setRenderPipelineState(pipeline);
        encoder->setFragmentTexture(source, 0);
        encoder->drawPrimitives(PrimitiveType::triangleStrip, 0, 4);
        encoder->endEncoding();
        buffer->commit();
        buffer->waitUntilCompleted();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * target.width * target.height));
}

// CPU time of the whole process (every thread), in seconds: on a loaded machine the
// wall time of a pass depends on the other work, its CPU time much less.
double processCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval &t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// An n-point grading table as RGBA halves, red fastest.
std::vector<std::uint16_t> gradeHalves(std::size_t n)
{
    std::vector<std::uint16_t> halves(n * n * n * 4);
    for (std::size_t i = 0; i < n * n * n; ++i) {
        const float r = static_cast<float>(i % n) / (n - 1), g = static_cast<float>(i / n % n) / (n - 1),
                    b = static_cast<float>(i / (n * n)) / (n - 1);
        const float rgba[4] = {std::pow(r, 0.9f), 0.8f * g + 0.2f * r * b, b * 0.95f, 1.0f};
        convertFloatToHalf(rgba, halves.data() + 4 * i, 4);
    }
    return halves;
}

// "lutFragment_half" over a 1920 x 1080 RGBA32Float frame, a 33-point table, full
// intensity, on the GPU layer's threads (Args: threads, 0 for all cores); also the
// CPU time per frame summed over all threads.
void lutPass(benchmark::State &state)
{
    using patinor::MetalCore;
    constexpr std::size_t n = 33, w = 1920, h = 1080;
    setMaxThreads(static_cast<std::size_t>(state.range(0)));
    const auto halves = gradeHalves(n);
    auto lut = *Device::systemDefault()->makeTexture(TextureDescriptor::texture3D(PixelFormat::rgba16Float, n, n, n));
    (void)lut->replaceRegion(makeRegion(n, n, n), 0, halves.data(), n * 8, n * n * 8);
    auto &core = MetalCore::shared();
    auto frame = MetalCore::makeTexture("frame", {w, h, 1}, TextureUsage::renderTarget, PixelFormat::rgba32Float,
                                        StorageMode::shared);
    std::vector<Float4> pixels(w * h);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = {static_cast<float>(i % w) / w, static_cast<float>(i / w) / h, static_cast<float>(i % 977) / 977, 1.0f};
    auto pipeline = core.pipelineStates().pipelineState("mapTextureDefault", "lutFragment_half", PixelFormat::rgba32Float);
    if (!pipeline) {
        state.SkipWithError("no LUT pipeline");
        return;
    }
    const patinor::LUTSamplingUniforms uniforms{(n - 1.0f) / n, 0.5f / n, 1.0f};
    double cpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        (void)frame->replaceRegion(makeRegion(w, h), 0, pixels.data(), w * 16);
        state.ResumeTiming();
        const double start = processCpuSeconds();
        auto buffer = core.preprocessQueue()->makeCommandBuffer();
        RenderPassDescriptor pass;
        pass.colorAttachments[0] = {frame, 0, LoadAction::load, StoreAction::store, {}};
        auto encoder = *buffer->makeRenderCommandEncoder(pass);
        encoder->setRenderPipelineState(pipeline);
        encoder->setFragmentTexture(lut, 0);
        encoder->setFragmentBytes(&uniforms, sizeof uniforms, 0);
        encoder->drawPrimitives(PrimitiveType::triangleStrip, 0, 4);
        encoder->endEncoding();
        buffer->commit();
        buffer->waitUntilCompleted();
        cpu += processCpuSeconds() - start;
    }
    setMaxThreads(0);
    state.counters["cpu_ms_per_frame"] = 1000.0 * cpu / static_cast<double>(state.iterations());
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * w * h));
}

// "lutFragment_half" called directly on rows of 256 pixels held in tile memory (a
// 1920 x 16 band of the same image as the LUT pass, the same 33-point table): the lookup
// alone, without the pass around it. Args: 0 the portable variant or 1 the one this
// CPU runs; 0 a half-float or 1 a float table.
void lutRows(benchmark::State &state)
{
    constexpr std::size_t n = 33, w = 1920, h = 16, span = 256;
    auto halves = gradeHalves(n);
    std::vector<float> floats(halves.size());
    for (std::size_t i = 0; i < halves.size(); ++i)
        floats[i] = halfToFloat(halves[i]);
    BoundArguments arguments;
    if (state.range(1))
        arguments.textures[0] = TextureAccess(reinterpret_cast<std::byte *>(floats.data()), PixelFormat::rgba32Float, n,
                                              n, n, n * 16, n * n * 16);
    else
        arguments.textures[0] = TextureAccess(reinterpret_cast<std::byte *>(halves.data()), PixelFormat::rgba16Float,
                                              n, n, n, n * 8, n * n * 8);
    const patinor::LUTSamplingUniforms uniforms{(n - 1.0f) / n, 0.5f / n, 1.0f};
    std::vector<std::byte> bytes(sizeof uniforms);
    std::memcpy(bytes.data(), &uniforms, sizeof uniforms);
    arguments.buffers[0] = bytes;
    const auto functions = state.range(0) ? frameShaderFunctions() : frameShaderFunctionsPortable();
    FragmentFunction fragment = nullptr;
    for (const auto &f : functions)
        if (f.name == "lutFragment_half")
            fragment = f.fragment;
    std::vector<Float4> pixels(w * h), work(w * h);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = {static_cast<float>(i % w) / w, static_cast<float>(i / w) / h, static_cast<float>(i % 977) / 977, 1.0f};
    const FragmentContext context{arguments, {w, h, 1}, {PixelFormat::rgba32Float}};
    for (auto _ : state) {
        state.PauseTiming();
        work = pixels;
        state.ResumeTiming();
        for (std::size_t start = 0; start < work.size(); start += span) {
            FragmentSpan s;
            s.y = start / w;
            s.x0 = start % w;
            s.count = std::min(span, work.size() - start);
            s.colors[0] = work.data() + start;
            fragment(context, s);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * w * h));
    state.SetLabel(std::string(state.range(0) ? "this CPU's variant" : "portable") +
                   (state.range(1) ? ", float table" : ", half table"));
}

// The pool alone: calls whose indices compute without touching memory, so that what all
// threads spend beyond one thread's CPU is the pool's own (its wakes, watches and waits)
// rather than kernels slowed by the caches and the memory they share. A frame is
// `calls` calls of `indices` indices, each about `microseconds` of work on one thread:
// one call of 27 indices of 400 µs as the blur's tiles, ten of 16 of 100 µs as the
// viewfinder's short passes. threads 1 or 0 (all).
// About `microseconds` of dependent integer arithmetic (calibrated once).
std::uint64_t spinWork(double microseconds, std::uint64_t seed)
{
    static const double stepsPerMicrosecond = [] {
        std::uint64_t x = 1;
        const double from = processCpuSeconds();
        for (std::uint64_t i = 0; i < 20'000'000; ++i)
            x = x * 6364136223846793005ull + 1442695040888963407ull;
        benchmark::DoNotOptimize(x);
        return 20'000'000.0 / ((processCpuSeconds() - from) * 1e6);
    }();
    std::uint64_t x = seed;
    const auto steps = static_cast<std::uint64_t>(microseconds * stepsPerMicrosecond);
    for (std::uint64_t i = 0; i < steps; ++i)
        x = x * 6364136223846793005ull + 1442695040888963407ull;
    return x;
}

void poolOverhead(benchmark::State &state)
{
    const auto calls = static_cast<std::size_t>(state.range(0)), indices = static_cast<std::size_t>(state.range(1));
    const double microseconds = static_cast<double>(state.range(2));
    setMaxThreads(static_cast<std::size_t>(state.range(3)));
    std::vector<std::uint64_t> out(indices);
    spinWork(1, 1);
    const double cpu = processCpuSeconds();
    for (auto _ : state)
        for (std::size_t c = 0; c < calls; ++c) {
            parallelFor(indices, [&](std::size_t i) { out[i] = spinWork(microseconds, i + c); });
            benchmark::DoNotOptimize(out.data());
        }
    if (state.iterations() > 0)
        state.counters["cpu_ms_per_frame"] =
            1000.0 * (processCpuSeconds() - cpu) / static_cast<double>(state.iterations());
    state.counters["work_ms_per_frame"] = static_cast<double>(calls * indices) * microseconds / 1000.0;
    setMaxThreads(0);
}

}  // namespace

BENCHMARK(lutRows)->Name("LUTRows")->Args({0, 0})->Args({1, 0})->Args({1, 1})->Unit(benchmark::kMicrosecond);
BENCHMARK(lutPass)->Name("LUTPass1080")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(displayPass)->Name("DisplayPass")->Args({1920, 1080})->Args({1280, 720})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(halfUpload<convertFloatToHalfScalar>)->Name("HalfUpload65/scalar")->Unit(benchmark::kMicrosecond);
BENCHMARK(halfUpload<convertFloatToHalf>)->Name("HalfUpload65/vectorised")->Unit(benchmark::kMicrosecond);
BENCHMARK(floatUpload)->Name("FloatUpload65")->Unit(benchmark::kMicrosecond);
BENCHMARK(poolOverhead)
    ->Name("PoolOverhead")
    ->ArgNames({"calls", "indices", "us", "threads"})
    ->ArgsProduct({{1}, {27}, {400}, {1, 0}})
    ->ArgsProduct({{10}, {16}, {100}, {1, 0}})
    ->ArgsProduct({{1}, {64}, {8000}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_MAIN();
