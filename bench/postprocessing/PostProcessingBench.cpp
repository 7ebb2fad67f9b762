// The post-processing of finished photos beside the tools that do the same job, in one
// run:
//   fisheye/12mp, /48mp   the lens-correction pass (14 mm fisheye, strength 1) on a
//                         BGRA texture of 4032 x 3024 / 8064 x 6048, commit to completion
//   remap_float/…         OpenCV cv::remap, bilinear, BGRA, with the pass's own map
//                         (CV_32FC2, made once and not timed)
//   remap_fixed/…         the same map converted to OpenCV's fixed-point form
//                         (convertMaps to CV_16SC2), its fastest bilinear road
//   ffmpeg_lenscorrection/…  `ffmpeg -vf lenscorrection` (bilinear) on the same pixels
//                         as planar RGB (gbrp), its k1, k2 fitted to the pass's curve;
//                         per frame by the difference of a long and a one-frame run
//   ffmpeg_null/…         the same ffmpeg line with `-vf null`: its reading and
//                         conversion, to be taken off the row above
//   jpeg_to_jpeg/12mp     ImagePostProcessing::render: the editor's whole save path
//                         (JPEG decode, ICC to Display P3, the pass, JPEG with metadata)
//   desqueeze/12mp        ImageManipulation::desqueezing, 1.33x lens: JPEG in memory to
//                         JPEG (Lanczos stretch to 5363 wide, centre crop, quality 95)
//   vips_resize/12mp      `vips resize in.jpg out.jpg[Q=95] 1.33 --vscale 1` (Lanczos 3),
//                         a process per iteration, its start included
//
// Run under `taskset -c 2-12`: our pass, OpenCV and ffmpeg all use every CPU they are
// given ("threads" counter: OpenCV's).
#include <App/PostProcessing/ImageManipulation.h>
#include <App/PostProcessing/ImagePostProcessing.h>

#include <Patinor/MetalCore.h>
#include <Patinor/ViewfinderFilters.h>
#include <Platform/Device/Device.h>
#include <Platform/GPU/Commands.h>
#include <Platform/GPU/Device.h>

#include <Bench/ReferenceRows.h>
#include <Bench/TemporaryFile.h>
#include <Bench/ToolTiming.h>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace gpu = platform::gpu;
using Clock = std::chrono::steady_clock;
using patinor::LensForDistortionCorrectionType;
using patinor::MetalCore;

constexpr auto kLens = LensForDistortionCorrectionType::Fisheye14mm;
constexpr float kStrength = 1.0f;

struct Size {
    int width, height;
};
Size sizeOf(int megapixels) { return megapixels == 48 ? Size{8064, 6048} : Size{4032, 3024}; }

// A camera-like picture: ramps, colour, fine texture and squares, BGRA.
std::vector<std::uint8_t> pictureBGRA(Size s)
{
    std::vector<std::uint8_t> bgra(std::size_t(s.width) * std::size_t(s.height) * 4);
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x) {
            std::uint8_t *p = &bgra[(std::size_t(y) * std::size_t(s.width) + std::size_t(x)) * 4];
            const int t = (x * 7 + y * 13) & 31;
            p[2] = std::uint8_t(std::min(255, x * 255 / s.width + t));
            p[1] = std::uint8_t((y * 255 / s.height + t * 2) & 255);
            p[0] = std::uint8_t(((x / 64 + y / 64) % 2) ? 230 : 40);
            p[3] = 255;
        }
    return bgra;
}

const std::vector<std::uint8_t> &picture(int megapixels)
{
    static std::map<int, std::vector<std::uint8_t>> made;
    auto &p = made[megapixels];
    if (p.empty())
        p = pictureBGRA(sizeOf(megapixels));
    return p;
}

// The pass's coefficients: a point shown at rd (diagonal units) belongs at
// ru = rd (1 + K1 rd^2 + K2 rd^4 + K3 rd^6).
std::array<double, 3> coefficients()
{
    const auto u = patinor::makeLensCorrectionUniforms(kLens, kStrength, platform::device::modelName());
    return {u.scaled[0], u.scaled[1], u.scaled[2]};
}

// rd / ru for a given ru, by bisection on [0, ru] (ru(rd) is increasing there).
double undistortionScale(double ru, const std::array<double, 3> &k)
{
    if (ru <= 0)
        return 1.0;
    double lo = 0, hi = ru;
    for (int i = 0; i < 60; ++i) {
        const double rd = 0.5 * (lo + hi), r2 = rd * rd;
        (rd * (1 + r2 * (k[0] + r2 * (k[1] + r2 * k[2]))) < ru ? lo : hi) = rd;
    }
    return 0.5 * (lo + hi) / ru;
}

// The scale as a fine table over ru^2 in [0, 0.25] (the corners' ru is 0.5).
const std::vector<double> &scaleTable()
{
    static const std::vector<double> table = [] {
        const auto k = coefficients();
        std::vector<double> t(1 << 16 | 1);
        for (std::size_t i = 0; i < t.size(); ++i)
            t[i] = undistortionScale(std::sqrt(0.25 * double(i) / double(t.size() - 1)), k);
        return t;
    }();
    return table;
}

double scaleAt(double ru2)
{
    const auto &t = scaleTable();
    const double at = std::clamp(ru2 / 0.25, 0.0, 1.0) * double(t.size() - 1);
    const std::size_t i = std::min(std::size_t(at), t.size() - 2);
    return t[i] + (t[i + 1] - t[i]) * (at - double(i));
}

// The pass's map in OpenCV's terms: output pixel (x, y) reads the input at
// c + (p - c) rd / ru, p the pixel's centre, in coordinates of pixel centres.
cv::Mat remapTable(Size s)
{
    cv::Mat map(s.height, s.width, CV_32FC2);
    const double cx = s.width * 0.5, cy = s.height * 0.5;
    const double norm2 = 1.0 / (double(s.width) * s.width + double(s.height) * s.height);
    for (int y = 0; y < s.height; ++y) {
        auto *row = map.ptr<cv::Vec2f>(y);
        const double py = y + 0.5 - cy;
        for (int x = 0; x < s.width; ++x) {
            const double px = x + 0.5 - cx;
            const double f = scaleAt((px * px + py * py) * norm2);
            row[x] = {float(cx + px * f - 0.5), float(cy + py * f - 0.5)};
        }
    }
    return map;
}

// ffmpeg's lenscorrection reads the input at c + (p - c)(1 + k1 r^2 + k2 r^4), r in
// half-diagonals (r = 2 ru): k1, k2 by least squares over the radius.
std::pair<double, double> ffmpegCoefficients()
{
    double a11 = 0, a12 = 0, a22 = 0, b1 = 0, b2 = 0;
    for (int i = 1; i <= 1000; ++i) {
        const double r = double(i) / 1000.0, r2 = r * r, r4 = r2 * r2;
        const double y = scaleAt(0.25 * r2) - 1.0;
        a11 += r2 * r2, a12 += r2 * r4, a22 += r4 * r4, b1 += r2 * y, b2 += r4 * y;
    }
    const double det = a11 * a22 - a12 * a12;
    return {(b1 * a22 - b2 * a12) / det, (a11 * b2 - a12 * b1) / det};
}

std::shared_ptr<gpu::Texture> texture(int megapixels)
{
    const Size s = sizeOf(megapixels);
    auto t = MetalCore::makeTexture("photo", {std::size_t(s.width), std::size_t(s.height), 1},
                                    gpu::TextureUsage::shaderRead | gpu::TextureUsage::shaderWrite,
                                    gpu::PixelFormat::bgra8Unorm, gpu::StorageMode::shared);
    (void)t->replaceRegion(gpu::makeRegion(std::size_t(s.width), std::size_t(s.height)), 0, picture(megapixels).data(),
                           std::size_t(s.width) * 4);
    return t;
}

void BM_Fisheye(benchmark::State &state)
{
    const int mp = int(state.range(0));
    auto input = texture(mp);
    patinor::LensCorrectionFilter lens(kStrength, kLens);
    auto queue = MetalCore::shared().postprocessQueue();
    for (auto _ : state) {
        auto cb = queue->makeCommandBuffer();
        auto out = lens.encode({}, *cb, input, input);
        (void)cb->commit();
        cb->waitUntilCompleted();
        if (!out || *out == input) {
            state.SkipWithError("no corrected texture");
            return;
        }
    }
    state.counters["mpix_per_s"] = benchmark::Counter(double(mp) * 1e6 * double(state.iterations()) / 1e6,
                                                      benchmark::Counter::kIsRate);
}

void remapRow(benchmark::State &state, bool fixedPoint)
{
    const int mp = int(state.range(0));
    const Size s = sizeOf(mp);
    const cv::Mat input(s.height, s.width, CV_8UC4, const_cast<std::uint8_t *>(picture(mp).data()));
    cv::Mat map = remapTable(s), map1, map2;
    if (fixedPoint)
        cv::convertMaps(map, cv::noArray(), map1, map2, CV_16SC2);
    else
        map1 = map;
    cv::Mat output(s.height, s.width, CV_8UC4);
    for (auto _ : state)
        cv::remap(input, output, map1, map2, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(0, 0, 0, 255));
    state.counters["threads"] = cv::getNumThreads();
}
void BM_RemapFloat(benchmark::State &state) { remapRow(state, false); }
void BM_RemapFixed(benchmark::State &state) { remapRow(state, true); }

// The picture as planar G, B, R (ffmpeg's gbrp), one frame in a file of this run's own.
const fs::path &gbrpFile(int megapixels)
{
    static std::map<int, bench::TemporaryFile> files;
    if (auto it = files.find(megapixels); it != files.end())
        return it->second.path();
    const Size s = sizeOf(megapixels);
    bench::TemporaryFile file(fmt::format("postprocessing-bench-{}mp", megapixels), ".gbrp");
    const auto &bgra = picture(megapixels);
    const std::size_t n = std::size_t(s.width) * std::size_t(s.height);
    std::vector<char> plane(n);
    std::ofstream out(file.path(), std::ios::binary);
    for (int channel : {1, 0, 2}) {  // G, B, R of the BGRA bytes
        for (std::size_t i = 0; i < n; ++i)
            plane[i] = char(bgra[4 * i + std::size_t(channel)]);
        out.write(plane.data(), std::streamsize(n));
    }
    out.close();
    return files.emplace(megapixels, std::move(file)).first->second.path();
}

void ffmpegRow(benchmark::State &state, const std::string &filter)
{
    const int mp = int(state.range(0));
    const Size s = sizeOf(mp);
    const auto &file = gbrpFile(mp);
    const auto command = [&](int frames) {
        return fmt::format("ffmpeg -v error -nostdin -stream_loop -1 -f rawvideo -pix_fmt gbrp -s {}x{} -i '{}' "
                           "-frames:v {} -vf {} -f null - 2>/dev/null",
                           s.width, s.height, file.string(), frames, filter);
    };
    bench::ToolCost cost;
    for (auto _ : state) {
        cost = bench::toolCostPerFrame(command, mp == 48 ? 5 : 9);
        if (cost.wall < 0) {
            bench::failReference(state, "failed: " + command(2));
            return;
        }
        state.SetIterationTime(cost.wall);
    }
    state.counters["cpu_ms"] = 1000.0 * cost.cpu;
}
void BM_FfmpegLensCorrection(benchmark::State &state)
{
    const auto [k1, k2] = ffmpegCoefficients();
    ffmpegRow(state, fmt::format("lenscorrection=k1={:.4f}:k2={:.4f}:i=bilinear", k1, k2));
}
void BM_FfmpegNull(benchmark::State &state) { ffmpegRow(state, "null"); }

// A 12 MP JPEG of the picture (ffmpeg's testsrc2 would be as good; ours has texture).
const bench::TemporaryFile &jpegFile()
{
    static const bench::TemporaryFile file = [] {
        bench::TemporaryFile f("postprocessing-bench-12mp", ".jpg");
        const auto &raw = gbrpFile(12);
        const std::string line = fmt::format(
            "ffmpeg -v error -nostdin -f rawvideo -pix_fmt gbrp -s 4032x3024 -i '{}' -frames:v 1 -q:v 2 -y '{}'",
            raw.string(), f.path().string());
        if (std::system(line.c_str()) != 0)
            throw std::runtime_error("ffmpeg could not make the JPEG");
        return f;
    }();
    return file;
}

std::vector<std::uint8_t> jpegBytes()
{
    std::ifstream in(jpegFile().path(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void BM_JpegToJpeg(benchmark::State &state)
{
    const auto bytes = jpegBytes();
    const std::vector<app::ImagePostProcessing::Filter> filters{
        std::make_shared<patinor::LensCorrectionFilter>(kStrength, kLens)};
    for (auto _ : state) {
        auto out = app::ImagePostProcessing::render(filters, bytes);
        if (!out) {
            state.SkipWithError("render failed");
            return;
        }
        benchmark::DoNotOptimize(out->data());
    }
}

void BM_Desqueeze(benchmark::State &state)
{
    const auto bytes = jpegBytes();
    for (auto _ : state) {
        auto out = app::ImageManipulation::desqueezing(bytes, 1.33, 1.33 * 16.0 / 9.0);
        if (out == bytes) {
            state.SkipWithError("not de-squeezed");
            return;
        }
        benchmark::DoNotOptimize(out.data());
    }
}

void BM_VipsResize(benchmark::State &state)
{
    const bench::TemporaryFile out("postprocessing-bench-vips", ".jpg");
    const std::string line = fmt::format("vips resize '{}' '{}[Q=95]' 1.33 --vscale 1 >/dev/null 2>&1",
                                         jpegFile().path().string(), out.path().string());
    if (std::system("command -v vips >/dev/null 2>&1") != 0) {
        state.SkipWithError("vips is not installed (Debian: libvips-tools)");
        return;
    }
    for (auto _ : state)
        if (std::system(line.c_str()) != 0) {
            bench::failReference(state, "failed: " + line);
            return;
        }
}

}  // namespace

BENCHMARK(BM_Fisheye)->Name("fisheye")->Arg(12)->Arg(48)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RemapFloat)->Name("remap_float")->Arg(12)->Arg(48)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RemapFixed)->Name("remap_fixed")->Arg(12)->Arg(48)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FfmpegLensCorrection)
    ->Name("ffmpeg_lenscorrection")
    ->Arg(12)
    ->Arg(48)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FfmpegNull)->Name("ffmpeg_null")->Arg(12)->Arg(48)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegToJpeg)->Name("jpeg_to_jpeg/12mp")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Desqueeze)->Name("desqueeze/12mp")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VipsResize)->Name("vips_resize/12mp")->Unit(benchmark::kMillisecond)->UseRealTime();

VANTOR_BENCHMARK_MAIN();
