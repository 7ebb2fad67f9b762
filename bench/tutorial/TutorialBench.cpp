// The tutorial's animated photo filters, one frame each at 1080 × 1920 (a phone's
// portrait screen): "CIExposureAdjust" and "CIBoxBlur" at radius 20 as a frame of the
// tutorial shows them (BM_TutorialFrame: the view's 8-bit image made in one pass from
// the photo in linear light), and through the image layer's filter registry with and
// without the conversion to the view's image (ms per frame; cpu_ms_per_frame the
// processor time of all threads). Beside
// them in the same run: ffmpeg's exposure and boxblur filters on the same frame bytes
// (start-up cancelled: a run over nine frames less a run over one) and OpenCV's
// cv::blur with the same 41 × 41 box on 8-bit RGBA and on float RGBA.
// steal_pct: the share of the run's CPUs the virtual machine's host took during a row
// (wall time beyond the CPU time a split frame should take is mostly that).
// BM_BoxBlurLoops/loops:7 is the tutorial's blur frame alone (its 16-bit loops over the
// opaque photo's colours into a byte vector made beforehand).
#include <App/Tutorial/TutorialVisuals.h>

#include <Bench/ReferenceRows.h>
#include <Bench/StolenTime.h>
#include <Bench/TemporaryFile.h>
#include <Bench/ToolTiming.h>

#include <Platform/GPU/BoxBlur.h>
#include <Platform/GPU/SrgbBytes.h>
#include <Platform/Image/Image.h>

#include <benchmark/benchmark.h>
#include <fmt/core.h>

#include <QImage>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#ifdef TUTORIAL_BENCH_OPENCV
#include <opencv2/imgproc.hpp>
#endif

namespace {

namespace image = platform::image;

constexpr int kWidth = 1080, kHeight = 1920, kRadius = 20;

double cpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// A frame whose pixels differ: gradients and a pattern, alpha 1.
std::vector<std::uint8_t> frameBytes()
{
    std::vector<std::uint8_t> bytes(std::size_t(kWidth) * kHeight * 4);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            std::uint8_t *px = bytes.data() + (std::size_t(y) * kWidth + std::size_t(x)) * 4;
            px[0] = std::uint8_t(x * 255 / kWidth);
            px[1] = std::uint8_t(y * 255 / kHeight);
            px[2] = std::uint8_t((x * 7 + y * 3) % 256);
            px[3] = 255;
        }
    return bytes;
}

const image::Image &photo()
{
    static const image::Image picture = [] {
        const auto bytes = frameBytes();
        std::vector<float> rgba(bytes.size());
        for (std::size_t i = 0; i < bytes.size(); ++i)
            rgba[i] = float(bytes[i]) / 255.0f;
        return image::Image(kWidth, kHeight, std::move(rgba), image::ColorSpace::sRGB);
    }();
    return picture;
}

// The photo as the tutorial loads it: in linear light once, so that its filters
// convert nothing per frame.
const image::Image &linearPhoto()
{
    static const image::Image picture = [] {
        const auto linear = photo().convertedTo(image::ColorSpace::linearSRGB);
        return image::Image(linear.width(), linear.height(), linear.rgba(), image::ColorSpace::linearSRGB);
    }();
    return picture;
}

void setCpu(benchmark::State &state, double start)
{
    if (state.iterations() > 0)
        state.counters["cpu_ms_per_frame"] = 1000.0 * (cpuSeconds() - start) / double(state.iterations());
}

// One frame of a filter as a scene renders it; range(0): 1 also makes the view's image;
// range(1): 1 the photo in linear light as the tutorial holds it, 0 in sRGB (the image
// layer converting around the filter).
void runFilter(benchmark::State &state, const char *name, const char *key, double value)
{
    app::AnimatedCIFilter registers(name, key, "bench", 1.0 / 60);  // the tutorial's filters registered
    const bool toView = state.range(0) == 1;
    const image::Image &source = state.range(1) == 1 ? linearPhoto() : photo();
    benchmark::DoNotOptimize(source.rgba().data());
    const double cpu = cpuSeconds();
    const bench::StolenTime stolen;
    for (auto _ : state) {
        auto filter = image::Filter::make(name);
        if (!filter) {
            state.SkipWithError("filter not registered");
            break;
        }
        filter->setValue("inputImage", source);
        filter->setValue(key, value);
        auto out = filter->outputImage();
        benchmark::DoNotOptimize(out->rgba().data());
        if (toView) {
            const QImage shown = app::tutorialQImage(*out);
            benchmark::DoNotOptimize(shown.constBits());
        }
    }
    setCpu(state, cpu);
    stolen.report(state);
}

void BM_TutorialExposure(benchmark::State &state) { runFilter(state, "CIExposureAdjust", "inputEV", 1.25); }
void BM_TutorialBoxBlur(benchmark::State &state) { runFilter(state, "CIBoxBlur", "inputRadius", kRadius); }
BENCHMARK(BM_TutorialExposure)->ArgNames({"toView", "linearPhoto"})->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TutorialBoxBlur)->ArgNames({"toView", "linearPhoto"})->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime();

// A frame as the tutorial shows it: the filter on the photo in linear light into the
// view's 8-bit image, as an animated filter renders it (range(0): 0 exposure 1.25
// stops, 1 box blur radius 20 from the photo's 16-bit copy, 2 the same blur from the
// photo's floats).
void BM_TutorialFrame(benchmark::State &state)
{
    static const app::TutorialPhoto photo = std::make_shared<const image::Image>(linearPhoto());
    const auto kind = state.range(0);
    benchmark::DoNotOptimize(photo->rgba().data());
    // The 16-bit copy is made on the first blurred frame and kept: made here, before the timing.
    benchmark::DoNotOptimize(app::tutorialFilteredQImage("CIBoxBlur", "inputRadius", kRadius, photo).constBits());
    const double cpu = cpuSeconds();
    const bench::StolenTime stolen;
    for (auto _ : state) {
        const QImage shown = kind == 0   ? app::tutorialFilteredQImage("CIExposureAdjust", "inputEV", 1.25, photo)
                             : kind == 1 ? app::tutorialFilteredQImage("CIBoxBlur", "inputRadius", kRadius, photo)
                                         : app::tutorialFilteredQImage("CIBoxBlur", "inputRadius", kRadius, *photo);
        benchmark::DoNotOptimize(shown.constBits());
    }
    setCpu(state, cpu);
    stolen.report(state);
}
BENCHMARK(BM_TutorialFrame)->ArgName("blur")->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

// The view's conversion of the linear photo into bytes made beforehand, on the calling
// thread: range(0) 0 the scalar reference, 1 the best the CPU has (AVX2).
void BM_SrgbBytes(benchmark::State &state)
{
    const image::Image &source = linearPhoto();
    std::vector<std::uint8_t> out(source.rgba().size());
    const std::size_t pixels = std::size_t(kWidth) * kHeight;
    for (auto _ : state) {
        if (state.range(0) == 0)
            platform::gpu::linearToSrgbBytesScalar(source.rgba().data(), out.data(), pixels);
        else
            platform::gpu::linearToSrgbBytes(source.rgba().data(), out.data(), pixels);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_SrgbBytes)->ArgName("loops")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The blur's loops alone on the linear photo into a vector made beforehand: range(0)
// 0 the double-sum reference on one thread (the loop the filter ran before), 1 the
// portable loops on the pool, 2 the best the CPU has (AVX2), 3 the best into the view's
// bytes (boxBlurToSrgbBytes); from the photo's 16-bit linear light into the bytes
// (boxBlur16ToSrgbBytes): 4 the best, 5 the portable loops, 6 the whole-number reference;
// from its colours alone (the photo is opaque, boxBlur16RgbToSrgbBytes): 7 the best, 8
// the portable loops.
void BM_BoxBlurLoops(benchmark::State &state)
{
    const image::Image &source = linearPhoto();
    std::vector<float> out(source.rgba().size());
    std::vector<std::uint8_t> bytes(source.rgba().size());
    std::vector<std::uint16_t> unorm(source.rgba().size());
    platform::gpu::linearToUnorm16(source.rgba().data(), unorm.data(), unorm.size());
    std::vector<std::uint16_t> rgb(source.rgba().size() / 4 * 3);
    if (!platform::gpu::linearToUnorm16Rgb(source.rgba().data(), rgb.data(), source.rgba().size() / 4)) {
        state.SkipWithError("the photo is not opaque");
        return;
    }
    const auto loops = state.range(0);
    platform::gpu::setBoxBlurLoops(loops == 1 || loops == 5 || loops == 8 ? platform::gpu::BoxBlurLoops::portable
                                                                          : platform::gpu::BoxBlurLoops::best);
    const double cpu = cpuSeconds();
    const bench::StolenTime stolen;
    for (auto _ : state) {
        if (loops == 0)
            platform::gpu::boxBlurScalar(source.rgba().data(), out.data(), kWidth, kHeight, kRadius);
        else if (loops == 3)
            platform::gpu::boxBlurToSrgbBytes(source.rgba().data(), bytes.data(), kWidth, kHeight, kRadius);
        else if (loops == 4 || loops == 5)
            platform::gpu::boxBlur16ToSrgbBytes(unorm.data(), bytes.data(), kWidth, kHeight, kRadius);
        else if (loops == 7 || loops == 8)
            platform::gpu::boxBlur16RgbToSrgbBytes(rgb.data(), bytes.data(), kWidth, kHeight, kRadius);
        else if (loops == 6)
            platform::gpu::boxBlur16ToSrgbBytesScalar(unorm.data(), bytes.data(), kWidth, kHeight, kRadius);
        else
            platform::gpu::boxBlur(source.rgba().data(), out.data(), kWidth, kHeight, kRadius);
        benchmark::DoNotOptimize(out.data());
        benchmark::DoNotOptimize(bytes.data());
    }
    setCpu(state, cpu);
    stolen.report(state);
    platform::gpu::setBoxBlurLoops(platform::gpu::BoxBlurLoops::best);
}
BENCHMARK(BM_BoxBlurLoops)->ArgName("loops")->DenseRange(0, 8)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef TUTORIAL_BENCH_OPENCV
// range(0): 0 8-bit RGBA, 1 float RGBA; OpenCV on all its threads.
void BM_OpenCVBlur(benchmark::State &state)
{
    auto bytes = frameBytes();
    cv::Mat src8(kHeight, kWidth, CV_8UC4, bytes.data()), src;
    if (state.range(0) == 1)
        src8.convertTo(src, CV_32FC4, 1.0 / 255);
    else
        src = src8;
    cv::Mat dst(src.size(), src.type());
    const double cpu = cpuSeconds();
    const bench::StolenTime stolen;
    for (auto _ : state) {
        cv::blur(src, dst, cv::Size(2 * kRadius + 1, 2 * kRadius + 1), cv::Point(-1, -1), cv::BORDER_REPLICATE);
        benchmark::DoNotOptimize(dst.data);
    }
    setCpu(state, cpu);
    stolen.report(state);
    state.counters["cv_threads"] = cv::getNumThreads();
}
BENCHMARK(BM_OpenCVBlur)->ArgName("float")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
#else
void BM_OpenCVBlur(benchmark::State &state) { state.SkipWithError("built without OpenCV (Debian: libopencv-dev)"); }
BENCHMARK(BM_OpenCVBlur);
#endif

// ffmpeg on the raw RGBA frame: range(0) 0 exposure (1.25 stops), 1 boxblur radius 20.
void BM_Ffmpeg(benchmark::State &state)
{
    static const bool installed = std::system("ffmpeg -version >/dev/null 2>&1") == 0;
    if (!installed) {
        state.SkipWithError("ffmpeg is not installed (Debian: ffmpeg)");
        return;
    }
    constexpr int kFrames = 9;
    bench::TemporaryFile file("tutorial-bench", ".rgba");
    {
        const auto bytes = frameBytes();
        std::ofstream out(file.path(), std::ios::binary | std::ios::trunc);
        for (int i = 0; i < kFrames; ++i)
            out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    }
    const std::string filter = state.range(0) == 0
                                   ? "format=gbrpf32le,exposure=exposure=1.25,format=rgba"
                                   : fmt::format("boxblur=luma_radius={0}:chroma_radius={0}:alpha_radius={0}", kRadius);
    double cpu = 0;
    int rounds = 0;
    for (auto _ : state) {
        const auto cost = bench::toolCostPerFrame(
            [&](int count) {
                return fmt::format("ffmpeg -nostdin -v error -f rawvideo -pix_fmt rgba -s {}x{} -i '{}' -frames:v {} "
                                   "-vf \"{}\" -f null - 2>/dev/null",
                                   kWidth, kHeight, file.path().string(), count, filter);
            },
            kFrames);
        if (cost.wall < 0) {
            bench::failReference(state, fmt::format("ffmpeg -vf {} failed", filter));
            break;
        }
        state.SetIterationTime(cost.wall);
        cpu += cost.cpu;
        ++rounds;
    }
    if (rounds > 0)
        state.counters["cpu_ms_per_frame"] = 1000.0 * cpu / rounds;
}
BENCHMARK(BM_Ffmpeg)->ArgName("boxblur")->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

VANTOR_BENCHMARK_MAIN();
