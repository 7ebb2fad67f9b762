// A whole look on a 1080p and a 4K frame: the look renderer's five stages (colour
// sliders, HSL map, tone wheels, channel curves, then the cube with its intensity, the
// frame texture and the overlays) with three overlays (a text line, a date line and a
// timecode), beside `ffmpeg -vf lut3d,curves,eq,drawtext` (three drawtext lines) on the
// same frame in the same run. cpu_ms_per_frame is the processor time of all threads per
// frame (ours: this process; ffmpeg's: its process, a nine-frame run less a one-frame
// run, over eight), the figure to compare on a busy machine; net_cpu_ms is ffmpeg's
// without its reading of the raw frame (the `null` filter).
#include <Bench/ReferenceRows.h>
#include <Bench/ToolTiming.h>
#include <Patinor/CustomLooks/LookRenderer.h>
#include <Patinor/CustomLooks/TextOverlay.h>

#include <Lutrix/Lutrix.h>
#include <Platform/Image/Image.h>

#include <benchmark/benchmark.h>
#include <fmt/core.h>

#include <QGuiApplication>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

namespace {

namespace image = platform::image;
using image::Image;
using C = patinor::Overlay::Constraint;

const std::string kCube = std::string(LOOKS_BENCH_DATA) + "/grade33.cube";

// The text engine needs a GUI application (offscreen: no display).
void ensureApplication()
{
    if (QGuiApplication::instance())
        return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "FullLookBench";
    static char *argv[] = {name, nullptr};
    new QGuiApplication(argc, argv);
}

// 8-bit codes of a test frame: gradients with a pattern over them.
std::vector<std::uint8_t> frameBytes(int width, int height)
{
    std::vector<std::uint8_t> rgb(std::size_t(width) * std::size_t(height) * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            auto *p = &rgb[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3];
            p[0] = std::uint8_t(x * 255 / (width - 1));
            p[1] = std::uint8_t(y * 255 / (height - 1));
            p[2] = std::uint8_t((x ^ y) & 0xff);
        }
    return rgb;
}

Image frame(int width, int height)
{
    const auto rgb = frameBytes(width, height);
    std::vector<float> px(std::size_t(width) * std::size_t(height) * 4);
    for (std::size_t i = 0; i < std::size_t(width) * std::size_t(height); ++i) {
        for (std::size_t c = 0; c < 3; ++c)
            px[i * 4 + c] = rgb[i * 3 + c] / 255.0f;
        px[i * 4 + 3] = 1;
    }
    return Image(width, height, std::move(px), image::ColorSpace::sRGB);
}

patinor::CustomLook fullLook()
{
    using patinor::ColorChoice;
    patinor::CustomLook::ToolGroups tools;
    tools.colorSliderValues = patinor::CustomLook::SliderValues{{patinor::SliderValue::brightness(), 0.05f},
                                                                {patinor::SliderValue::contrast(), 0.1f},
                                                                {patinor::SliderValue::saturation(), 0.1f}};
    tools.hslColorMap = patinor::CustomLook::HSLColorMap{{ColorChoice::orange(), {0.02, 0.2, 0.05}},
                                                         {ColorChoice::blue(), {-0.03, -0.1, 0}}};
    tools.toneValues = patinor::CustomLook::ToneValues{{patinor::Tones::shadows(), {0.6, 0.2, -0.05}},
                                                       {patinor::Tones::highlights(), {0.1, 0.1, 0.05}}};
    tools.curveData = patinor::CustomLook::CurveData{
        {ColorChoice::rgb(), {{0, 0}, {0.25, 0.2}, {0.5, 0.5}, {0.75, 0.82}, {1, 1}}}};
    auto font = patinor::TextOverlay::fontForDecoding("DejaVuSans");
    auto text = patinor::TextOverlay::make("KODAK 400TX");
    text->setFont(font);
    auto date = patinor::DateOverlay::make();
    date->setFont(font);
    auto timecode = patinor::Timecode::make();
    timecode->setFont(font);
    patinor::OverlayMap overlays{
        {patinor::Overlay::make([text] { return text; }), {C::Left{0.05}, C::Top{0.05}}},
        {patinor::Overlay::make([date] { return date; }), {C::Right{0.05}, C::Bottom{0.05}}},
        {patinor::Overlay::make([timecode] { return timecode; }), {C::Left{0.05}, C::Bottom{0.05}}}};
    return patinor::CustomLook({"Bench", std::nullopt, std::nullopt, platform::UUID::random(), 0.8}, tools,
                               *lutrix::Lutrix::fromFileURL(kCube).parse(), std::nullopt, overlays);
}

double processCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

void setPixels(benchmark::State &state, int width, int height)
{
    state.counters["Mpix/s"] = benchmark::Counter(double(width) * height * double(state.iterations()) / 1e6,
                                                  benchmark::Counter::kIsRate);
}

// Arguments: width, height.
void BM_FullLook(benchmark::State &state)
{
    ensureApplication();
    const int width = int(state.range(0)), height = int(state.range(1));
    const Image input = frame(width, height);
    auto renderer = patinor::CustomFilter::make(nullptr, fullLook());
    benchmark::DoNotOptimize(renderer->outputImage(input)->rgba().data());  // warm: pools, glyphs, the date
    const double cpu = processCpuSeconds();
    std::int64_t n = 0;
    for (auto _ : state) {
        auto out = renderer->outputImage(input, platform::media::Time::make(n++, 30));
        benchmark::DoNotOptimize(out->rgba().data());
    }
    state.counters["cpu_ms_per_frame"] = 1000.0 * (processCpuSeconds() - cpu) / double(state.iterations());
    setPixels(state, width, height);
}
BENCHMARK(BM_FullLook)
    ->ArgNames({"w", "h"})
    ->Args({1920, 1080})
    ->Args({3840, 2160})
    ->MinTime(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_FfmpegFullLook(benchmark::State &state)
{
    const int width = int(state.range(0)), height = int(state.range(1));
    constexpr int kFrames = 9;
    const auto file = std::filesystem::temp_directory_path() / fmt::format("full-look-bench-{}.rgb", height);
    {
        const auto bytes = frameBytes(width, height);
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        for (int i = 0; i < kFrames; ++i)
            out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    }
    const auto perFrame = [&](const std::string &filters) {
        return bench::toolCostPerFrame(
            [&](int frames) {
                return fmt::format("ffmpeg -nostdin -v error -f rawvideo -pix_fmt rgb24 -s {}x{} -i '{}' "
                                   "-frames:v {} -vf \"{}\" -f null - 2>/dev/null",
                                   width, height, file.string(), frames, filters);
            },
            kFrames);
    };
    // The text at the look's size: 100 points on a 1080-line picture.
    const int fontSize = height * 100 / 1080;
    const std::string chain = fmt::format(
        "lut3d=file='{}':interp=trilinear,curves=all='0/0 0.25/0.2 0.5/0.5 0.75/0.82 1/1',"
        "eq=brightness=0.05:contrast=1.1:saturation=1.1,"
        "drawtext=font=DejaVu Sans:fontsize={}:fontcolor=white:x=w*0.05:y=h*0.05:text='KODAK 400TX',"
        "drawtext=font=DejaVu Sans:fontsize={}:fontcolor=white:x=w*0.95-tw:y=h*0.95-th:text='%{{localtime\\:%d %b %Y}}',"
        "drawtext=font=DejaVu Sans:fontsize={}:fontcolor=white:x=w*0.05:y=h*0.95-th:text='%{{pts\\:hms}}'",
        kCube, fontSize, fontSize, fontSize);
    double baselineCpu = 0, grossCpu = 0, gross = 0;
    int rounds = 0;
    for (auto _ : state) {
        const auto b = perFrame("null");
        const auto g = perFrame(chain);
        if (b.wall < 0 || g.wall < 0) {
            bench::failReference(state, "ffmpeg failed (Debian: ffmpeg)");
            break;
        }
        state.SetIterationTime(g.wall);
        baselineCpu += b.cpu, grossCpu += g.cpu, gross += g.wall, ++rounds;
    }
    std::filesystem::remove(file);
    if (rounds > 0) {
        state.counters["cpu_ms_per_frame"] = 1000.0 * grossCpu / rounds;
        state.counters["net_cpu_ms"] = 1000.0 * std::max(0.0, grossCpu - baselineCpu) / rounds;
    }
    setPixels(state, width, height);
}
BENCHMARK(BM_FfmpegFullLook)
    ->ArgNames({"w", "h"})
    ->Args({1920, 1080})
    ->Args({3840, 2160})
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

}  // namespace

VANTOR_BENCHMARK_MAIN();
