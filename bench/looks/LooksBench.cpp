// The looks' colour stages on a 4K frame: brightness and contrast (kernels of the
// framework), a five-point tone curve, temperature and tint, and a 33-point LUT cube.
// "Fused" asks for the pixels once at the end, so the stages run as one pass; "Staged"
// reads the pixels after every stage, as a chain of separate passes would. Both run on
// all threads and on one (the last argument: 1). ffmpeg runs eq, curves, colorbalance
// and lut3d on the same frame (8-bit RGB, its own reading and conversions printed as
// baseline_ms, the filters alone as net_ms); one frame's time is the difference between
// a nine-frame and a one-frame run, over eight. cpu_ms_per_frame is the processor time
// of all threads per frame (ours: this process; ffmpeg's: its process, net_cpu_ms
// without its reading): the figure to compare on a busy machine. The cube and table row
// loops run vectorised where the CPU allows; "scalar" rows force their references, and
// BM_CubeRows / BM_TableRows time those loops alone.
#include <Bench/ToolTiming.h>
#include <Patinor/CustomLooks/ToneFilters.h>

#include <Lutrix/Lutrix.h>
#include <Platform/GPU/ColorRows.h>
#include <Platform/GPU/Device.h>
#include <Platform/GPU/Parallel.h>
#include <Platform/Image/Image.h>

#include <benchmark/benchmark.h>
#include <fmt/core.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

namespace {

namespace image = platform::image;
using image::Image;

constexpr int kWidth = 3840, kHeight = 2160;
const std::string kCube = std::string(LOOKS_BENCH_DATA) + "/grade33.cube";

// 8-bit codes of a test frame: gradients with a pattern over them.
std::vector<std::uint8_t> frameBytes()
{
    std::vector<std::uint8_t> rgb(std::size_t(kWidth) * kHeight * 3);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            auto *p = &rgb[(std::size_t(y) * kWidth + std::size_t(x)) * 3];
            p[0] = std::uint8_t(x * 255 / (kWidth - 1));
            p[1] = std::uint8_t(y * 255 / (kHeight - 1));
            p[2] = std::uint8_t((x ^ y) & 0xff);
        }
    return rgb;
}

Image frame()
{
    const auto rgb = frameBytes();
    std::vector<float> px(std::size_t(kWidth) * kHeight * 4);
    for (std::size_t i = 0; i < std::size_t(kWidth) * kHeight; ++i) {
        for (std::size_t c = 0; c < 3; ++c)
            px[i * 4 + c] = rgb[i * 3 + c] / 255.0f;
        px[i * 4 + 3] = 1;
    }
    return Image(kWidth, kHeight, std::move(px), image::ColorSpace::deviceRGB);
}

struct Stages {
    patinor::BrightnessFilter brightness;
    patinor::ContrastFilter contrast;
    std::shared_ptr<image::Filter> curve = image::Filter::make("CIToneCurve");
    std::shared_ptr<image::Filter> temperature = image::Filter::make("CITemperatureAndTint");
    std::unique_ptr<patinor::ColorCubeWithIntensityFilter> cube;

    Stages()
    {
        brightness.setBrightness(0.05f);
        contrast.setContrast(1.1f);
        curve->setValue("inputPoint1", std::vector<float>{0.25f, 0.2f});
        curve->setValue("inputPoint3", std::vector<float>{0.75f, 0.82f});
        temperature->setValue("inputTargetNeutral", std::vector<float>{7500, 10});
        cube = std::make_unique<patinor::ColorCubeWithIntensityFilter>(*lutrix::Lutrix::fromFileURL(kCube).parse());
    }

    // The frame through every stage; `staged` reads the pixels after each.
    Image run(const Image &input, bool staged)
    {
        Image current = input;
        for (image::Filter *filter : {static_cast<image::Filter *>(&brightness), static_cast<image::Filter *>(&contrast),
                                      curve.get(), temperature.get(), static_cast<image::Filter *>(cube.get())}) {
            filter->setValue(image::kInputImageKey, current);
            current = *filter->outputImage();
            if (staged)
                benchmark::DoNotOptimize(current.rgba().data());
        }
        benchmark::DoNotOptimize(current.rgba().data());
        return current;
    }
};

void setPixels(benchmark::State &state)
{
    state.counters["Mpix/s"] = benchmark::Counter(double(kWidth) * kHeight * double(state.iterations()) / 1e6,
                                                  benchmark::Counter::kIsRate);
}

// Processor time of all threads of this process so far, in seconds.
double processCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Arguments: threads (0 all, 1 one), loops (0 the best the CPU runs, 1 the scalar
// references of the cube and table rows).
void colourStages(benchmark::State &state, bool staged)
{
    platform::gpu::setMaxThreads(state.range(0) == 1 ? 1 : 0);
    platform::gpu::setColorRowLoops(state.range(1) == 1 ? platform::gpu::ColorRowLoops::scalar
                                                         : platform::gpu::ColorRowLoops::best);
    const Image input = frame();
    Stages stages;
    stages.run(input, staged);  // warm: the first run's pixel buffers are new memory
    const double cpu = processCpuSeconds();
    for (auto _ : state)
        stages.run(input, staged);
    state.counters["cpu_ms_per_frame"] = 1000.0 * (processCpuSeconds() - cpu) / double(state.iterations());
    platform::gpu::setMaxThreads(0);
    platform::gpu::setColorRowLoops(platform::gpu::ColorRowLoops::best);
    setPixels(state);
}
void BM_ColourStagesFused(benchmark::State &state) { colourStages(state, false); }
void BM_ColourStagesStaged(benchmark::State &state) { colourStages(state, true); }
void stageArguments(benchmark::internal::Benchmark *b)
{
    b->ArgNames({"threads", "scalar"})->Args({0, 0})->Args({1, 0})->Args({1, 1});
    b->MinTime(3)->Unit(benchmark::kMillisecond)->UseRealTime();
}
BENCHMARK(BM_ColourStagesFused)->Apply(stageArguments);
BENCHMARK(BM_ColourStagesStaged)->Apply(stageArguments);

// The row loops alone on a chunk of 4096 pixels (what the fused pass hands each stage),
// the scalar reference (argument 1) beside the best the CPU runs (0); values spread
// over the tables' range and beyond as a graded frame has them.
std::vector<float> chunk()
{
    std::vector<float> px(4096 * 4);
    for (std::size_t i = 0; i < px.size(); ++i)
        px[i] = i % 4 == 3 ? 1.0f : float((i * 2654435761u) >> 20 & 0xfff) / 3900.0f - 0.02f;
    return px;
}
void BM_CubeRows(benchmark::State &state)
{
    platform::gpu::setColorRowLoops(state.range(0) == 1 ? platform::gpu::ColorRowLoops::scalar
                                                         : platform::gpu::ColorRowLoops::best);
    const auto cube = *lutrix::Lutrix::fromFileURL(kCube).parse();
    std::vector<float> entries;
    for (const auto &entry : cube.values())
        entries.insert(entries.end(), {entry.red(), entry.green(), entry.blue(), 1.0f});
    const auto source = chunk();
    auto px = source;
    for (auto _ : state) {
        std::copy(source.begin(), source.end(), px.begin());
        platform::gpu::cubeRows(platform::gpu::ColorCube{entries.data(), int(cube.size3D().value_or(0))}, px.data(), 4096);
        benchmark::DoNotOptimize(px.data());
    }
    platform::gpu::setColorRowLoops(platform::gpu::ColorRowLoops::best);
    state.counters["Mpix/s"] = benchmark::Counter(4096.0 * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}
void BM_TableRows(benchmark::State &state)
{
    platform::gpu::setColorRowLoops(state.range(0) == 1 ? platform::gpu::ColorRowLoops::scalar
                                                         : platform::gpu::ColorRowLoops::best);
    std::vector<float> values(3 * 4097);
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = float(i % 4097) / 4096.0f;
    const auto outside = [](const void *, int, float v) { return v; };
    const platform::gpu::ChannelTables tables{values.data(), 4097, 4096, -0.5f, 2.0f, outside, nullptr};
    const auto source = chunk();
    auto px = source;
    for (auto _ : state) {
        std::copy(source.begin(), source.end(), px.begin());
        platform::gpu::tableRows(tables, px.data(), 4096);
        benchmark::DoNotOptimize(px.data());
    }
    platform::gpu::setColorRowLoops(platform::gpu::ColorRowLoops::best);
    state.counters["Mpix/s"] = benchmark::Counter(4096.0 * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CubeRows)->ArgName("scalar")->Arg(0)->Arg(1);
BENCHMARK(BM_TableRows)->ArgName("scalar")->Arg(0)->Arg(1);

void BM_FfmpegColourStages(benchmark::State &state)
{
    const bool oneThread = state.range(0) == 1;
    constexpr int kFrames = 9;
    const auto file = std::filesystem::temp_directory_path() / "looks-bench-4k.rgb";
    {
        const auto bytes = frameBytes();
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        for (int i = 0; i < kFrames; ++i)
            out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    }
    const auto perFrame = [&](const std::string &filters) {
        return bench::toolCostPerFrame(
            [&](int frames) {
                return fmt::format("ffmpeg -nostdin -v error {} -f rawvideo -pix_fmt rgb24 -s {}x{} -i '{}' "
                                   "-frames:v {} -vf \"{}\" -f null - 2>/dev/null",
                                   oneThread ? "-threads 1 -filter_threads 1" : "", kWidth, kHeight, file.string(),
                                   frames, filters);
            },
            kFrames);
    };
    const std::string chain = fmt::format("eq=brightness=0.05:contrast=1.1,format=rgb24,"
                                          "curves=all='0/0 0.25/0.2 0.5/0.5 0.75/0.82 1/1',"
                                          "colorbalance=rs=0.05:bs=-0.05,lut3d=file='{}':interp=trilinear",
                                          kCube);
    double baseline = 0, gross = 0, baselineCpu = 0, grossCpu = 0;
    int rounds = 0;
    for (auto _ : state) {
        const auto b = perFrame("null");
        const auto g = perFrame(chain);
        if (b.wall < 0 || g.wall < 0) {
            state.SkipWithError("ffmpeg failed (Debian: ffmpeg)");
            break;
        }
        state.SetIterationTime(g.wall);
        baseline += b.wall, gross += g.wall, baselineCpu += b.cpu, grossCpu += g.cpu, ++rounds;
    }
    std::filesystem::remove(file);
    if (rounds > 0) {
        state.counters["baseline_ms"] = 1000.0 * baseline / rounds;
        state.counters["net_ms"] = 1000.0 * std::max(0.0, gross - baseline) / rounds;
        // Processor time of ffmpeg's threads per frame, and without its reading.
        state.counters["cpu_ms_per_frame"] = 1000.0 * grossCpu / rounds;
        state.counters["net_cpu_ms"] = 1000.0 * std::max(0.0, grossCpu - baselineCpu) / rounds;
    }
    setPixels(state);
}
BENCHMARK(BM_FfmpegColourStages)->Arg(0)->Arg(1)->Iterations(2)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
