// The looks' colour stages on a 4K frame: brightness and contrast (kernels of the
// framework), a five-point tone curve, temperature and tint, and a 33-point LUT cube.
// "Fused" asks for the pixels once at the end, so the stages run as one pass; "Staged"
// reads the pixels after every stage, as a chain of separate passes would. Both run on
// all threads and on one (the last argument: 1). ffmpeg runs eq, curves, colorbalance
// and lut3d on the same frame (8-bit RGB, its own reading and conversions printed as
// baseline_ms, the filters alone as net_ms); one frame's time is the difference between
// a nine-frame and a one-frame run, over eight.
#include <Bench/ToolTiming.h>
#include <Patinor/CustomLooks/ToneFilters.h>

#include <Lutrix/Lutrix.h>
#include <Platform/GPU/Device.h>
#include <Platform/Image/Image.h>

#include <benchmark/benchmark.h>
#include <fmt/core.h>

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

void colourStages(benchmark::State &state, bool staged)
{
    platform::gpu::setMaxThreads(state.range(0) == 1 ? 1 : 0);
    const Image input = frame();
    Stages stages;
    stages.run(input, staged);  // warm: the first run's pixel buffers are new memory
    for (auto _ : state)
        stages.run(input, staged);
    platform::gpu::setMaxThreads(0);
    setPixels(state);
}
void BM_ColourStagesFused(benchmark::State &state) { colourStages(state, false); }
void BM_ColourStagesStaged(benchmark::State &state) { colourStages(state, true); }
BENCHMARK(BM_ColourStagesFused)->Arg(0)->Arg(1)->MinTime(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ColourStagesStaged)->Arg(0)->Arg(1)->MinTime(3)->Unit(benchmark::kMillisecond)->UseRealTime();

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
        return bench::toolSecondsPerFrame(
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
    double baseline = 0, gross = 0;
    int rounds = 0;
    for (auto _ : state) {
        const double b = perFrame("null");
        const double g = perFrame(chain);
        if (b < 0 || g < 0) {
            state.SkipWithError("ffmpeg failed (Debian: ffmpeg)");
            break;
        }
        state.SetIterationTime(g);
        baseline += b, gross += g, ++rounds;
    }
    std::filesystem::remove(file);
    if (rounds > 0) {
        state.counters["baseline_ms"] = 1000.0 * baseline / rounds;
        state.counters["net_ms"] = 1000.0 * std::max(0.0, gross - baseline) / rounds;
    }
    setPixels(state);
}
BENCHMARK(BM_FfmpegColourStages)->Arg(0)->Arg(1)->Iterations(2)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
