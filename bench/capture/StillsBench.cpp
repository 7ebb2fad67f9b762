// The still writers on a 12 MP photo of the simulated phone (4032 x 3024, the back
// camera's scene in full-range '420f'), each beside its reference tool in the same
// run:
// Every file carries a camera shot's metadata (TIFF, EXIF and GPS entries) and
// its embedded thumbnail or preview, as the photo output writes them (the camera
// asks for a thumbnail of the photo's size; the writers keep it to theirs).
// - JPEG at quality 90, 4:2:0, straight from the camera's planes, with its
//   160-pixel EXIF thumbnail, beside tjbench's compression from planar YUV of the
//   same picture (tjbench -yuv; its own frame rate, read from its output, is the
//   time per frame). Target: within 10 %.
// - HEIF at quality 90 (8 bits) with a 320-pixel thumbnail item beside heif-enc
//   with the encoder parameters our writer gives libheif (preset and quality,
//   `heifEncoderParameters`) and the same thumbnail (-t 320) on the same planes
//   (a Y4M file; the tool's whole run, reading the file included). Both report
//   the CPU time of all threads per photo (cpu_s): x265's workers run at a lower
//   priority, so on a loaded machine the wall time says little alone.
// - DNG of a 12 MP 16-bit Bayer mosaic with its 1024-pixel JPEG preview (made from
//   the 12 MP processed photo, as a RAW+JPEG shot makes it) written to a file
//   (exclusively: beside it, then linked into place) beside `cp` of a file of the
//   same size. Target: within 2x of the copy.

#include <Bench/ToolInputs.h>

#include <Platform/Capture/Simulated.h>
#include <Platform/Media/PixelBuffer.h>
#include <Platform/Media/StillImage.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <sys/resource.h>
#include <sys/time.h>
#include <unistd.h>

namespace fs = std::filesystem;
namespace media = platform::media;

namespace {

constexpr int kWidth = 4032, kHeight = 3024;
constexpr int kHeifThumbnail = 320;

fs::path folder()
{
    static const fs::path path = [] {
        auto p = fs::temp_directory_path() / fmt::format("vantor-stills-bench-{}", ::getpid());
        fs::create_directories(p);
        return p;
    }();
    return path;
}

const media::PixelBuffer &photo()
{
    static const auto buffer = [] {
        auto backend = platform::capture::simulated::SimulatedBackend::make("iPhone14,2");
        auto device = backend->device("iPhone14,2:back-wide");
        auto frame = backend->renderFrame(*device, kWidth, kHeight, media::pixel_format::yuv420BiPlanarFullRange);
        frame->setAttachment(media::attachment_key::yCbCrMatrix, std::string(media::ycbcr_matrix::itu_r_601_4));
        return frame;
    }();
    return *buffer;
}

// The photo as a PPM (tjbench's input).
const fs::path &photoPPM()
{
    static const fs::path path = [] {
        auto p = folder() / "photo.ppm";
        bench::writePPM(p, photo());
        return p;
    }();
    return path;
}

// The photo's planes as a 4:2:0 Y4M (heif-enc's input without a colour conversion).
const fs::path &photoY4M()
{
    static const fs::path path = [] {
        auto p = folder() / "photo.y4m";
        bench::writeY4M(p, photo());
        return p;
    }();
    return path;
}

// What the photo output passes with a shot.
media::ImageProperties shotProperties()
{
    return {
        {"Orientation", 6},
        {"{TIFF}", {{"Make", "Vantor"}, {"Model", "iPhone 13 Pro"}, {"Software", "Vantor 1.0"},
                    {"DateTime", "2024:01:31 14:25:01"}}},
        {"{Exif}", {{"ExposureTime", 1.0 / 60.0}, {"ISOSpeedRatings", {400}}, {"FNumber", 1.8},
                    {"LensMake", "Vantor"}, {"LensModel", "iPhone 13 Pro back camera 5.7mm f/1.5"},
                    {"FocalLength", 5.7}, {"PixelXDimension", kWidth}, {"PixelYDimension", kHeight}}},
        {"{GPS}", {{"Latitude", 33.9}, {"LatitudeRef", "S"}, {"Longitude", 151.2}, {"LongitudeRef", "E"},
                   {"Altitude", 12.5}, {"TimeStamp", "21:30:00"}, {"DateStamp", "2024:12:31"}}},
    };
}

media::RawImage mosaic()
{
    media::RawImage raw;
    raw.width = kWidth;
    raw.height = kHeight;
    raw.samples.resize(std::size_t(kWidth) * kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            raw.samples[std::size_t(y) * kWidth + x] = std::uint16_t(64 + ((x * 7 + y * 13) ^ (x >> 3)) % 4000);
    raw.colorMatrix = {0.6722, -0.0635, -0.0963, -0.4287, 1.2460, 0.2028, -0.0908, 0.2162, 0.5668};
    raw.uniqueCameraModel = "Vantor Simulated";
    return raw;
}

std::string run(const std::string &command)
{
    std::string out;
    if (FILE *pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
            out.append(buffer, n);
        if (::pclose(pipe) != 0)
            out.clear();
    }
    return out;
}

// CPU seconds (user + system) of this process's threads, or of its waited-for
// children.
double cpuSeconds(int who)
{
    rusage usage{};
    ::getrusage(who, &usage);
    const auto seconds = [](const timeval &t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

bool hasTool(const char *tool) { return std::system(fmt::format("command -v {} >/dev/null 2>&1", tool).c_str()) == 0; }

void BM_EncodeJPEG(benchmark::State &state)
{
    media::EncodeOptions options;
    options.quality = 0.9;
    options.properties = shotProperties();
    options.thumbnailWidth = kWidth;
    options.thumbnailHeight = kHeight;
    std::size_t bytes = 0;
    (void)photo();  // rendered once, before the clock runs
    for (auto _ : state) {
        auto jpeg = media::encodeJPEG(photo(), options);
        if (!jpeg)
            return state.SkipWithError("the JPEG encoder failed");
        bytes = jpeg->size();
    }
    state.counters["file_bytes"] = double(bytes);
}

void BM_TjbenchCompressFromYUV(benchmark::State &state)
{
    if (!hasTool("tjbench"))
        return state.SkipWithError("tjbench is not installed (Debian: libjpeg-turbo-progs)");
    const auto command = fmt::format("tjbench '{}' 90 -subsamp 420 -yuv -componly -nowrite -benchtime 2 -warmup 0.5 2>&1",
                                     photoPPM().string());
    const std::regex rate(R"(Comp from YUV --> Frame rate:\s+([0-9.]+) fps)");
    for (auto _ : state) {
        const auto out = run(command);
        std::smatch match;
        if (!std::regex_search(out, match, rate))
            return state.SkipWithError("tjbench gave no compression rate");
        state.SetIterationTime(1.0 / std::stod(match[1]));
    }
}

void BM_EncodeHEIF(benchmark::State &state)
{
    if (!media::isHEIFEncoderAvailable())
        return state.SkipWithError("no HEIF encoder");
    media::EncodeOptions options;
    options.quality = 0.9;
    options.properties = shotProperties();
    options.thumbnailWidth = kHeifThumbnail;
    options.thumbnailHeight = kHeifThumbnail;
    std::size_t bytes = 0;
    (void)photo();
    const double cpu = cpuSeconds(RUSAGE_SELF);
    for (auto _ : state) {
        auto heif = media::encodeHEIF(photo(), options);
        if (!heif)
            return state.SkipWithError("the HEIF encoder failed");
        bytes = heif->size();
    }
    state.counters["file_bytes"] = double(bytes);
    state.counters["cpu_s"] = (cpuSeconds(RUSAGE_SELF) - cpu) / double(state.iterations());
}

void BM_HeifEnc(benchmark::State &state)
{
    if (!hasTool("heif-enc"))
        return state.SkipWithError("heif-enc is not installed (Debian: libheif-examples)");
    const auto output = folder() / "heif-enc.heic";
    const auto parameters = media::heifEncoderParameters(0.9);
    const auto command = fmt::format("heif-enc -q {} -p preset={} -t {} --no-alpha -o '{}' '{}' >/dev/null 2>&1",
                                     parameters.quality, parameters.preset, kHeifThumbnail, output.string(),
                                     photoY4M().string());
    (void)photoY4M();
    const double cpu = cpuSeconds(RUSAGE_CHILDREN);
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove(output);
        state.ResumeTiming();
        if (std::system(command.c_str()) != 0)
            return state.SkipWithError("heif-enc failed");
    }
    std::error_code ignored;
    state.counters["file_bytes"] = double(fs::file_size(output, ignored));
    state.counters["cpu_s"] = (cpuSeconds(RUSAGE_CHILDREN) - cpu) / double(state.iterations());
}

std::uintmax_t dngSize = 0;

// What the preview costs: its reduction from the 12 MP photo and its JPEG.
void BM_DngPreview(benchmark::State &state)
{
    (void)photo();
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto preview = media::thumbnailOf(photo(), media::kDngPreviewSide, media::kDngPreviewSide);
        auto jpeg = media::encodeJPEG(*preview, {});
        if (!jpeg)
            return state.SkipWithError("the preview could not be encoded");
        bytes = jpeg->size();
    }
    state.counters["file_bytes"] = double(bytes);
}

void BM_WriteDNG(benchmark::State &state)
{
    const auto raw = mosaic();
    const auto properties = shotProperties();
    (void)photo();
    const auto path = folder() / "photo.dng";
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove(path);
        state.ResumeTiming();
        auto dng = media::encodeDNG(raw, properties, &photo());
        if (!dng || !media::writeFileExclusively(path, *dng))
            return state.SkipWithError("the DNG could not be written");
    }
    dngSize = fs::file_size(path);
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(dngSize));
}

void BM_CpSameSize(benchmark::State &state)
{
    const auto source = folder() / "same-size.bin";
    const auto target = folder() / "same-size-copy.bin";
    const auto size = dngSize ? dngSize : std::uintmax_t(kWidth) * kHeight * 2;
    {
        std::ofstream out(source, std::ios::binary);
        std::string block(1 << 16, '\x5a');
        for (std::uintmax_t written = 0; written < size; written += block.size())
            out.write(block.data(), std::streamsize(std::min<std::uintmax_t>(block.size(), size - written)));
    }
    const auto command = fmt::format("cp '{}' '{}'", source.string(), target.string());
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove(target);
        state.ResumeTiming();
        if (std::system(command.c_str()) != 0)
            return state.SkipWithError("cp failed");
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(size));
}

}  // namespace

BENCHMARK(BM_EncodeJPEG)->Name("Stills/JPEG12MP")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TjbenchCompressFromYUV)->Name("Stills/JPEG12MP/tjbench")->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);
BENCHMARK(BM_EncodeHEIF)->Name("Stills/HEIF12MP")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_HeifEnc)->Name("Stills/HEIF12MP/heif-enc")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_WriteDNG)->Name("Stills/DNG12MP")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(BM_DngPreview)->Name("Stills/DNG12MP/preview")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(BM_CpSameSize)->Name("Stills/DNG12MP/cp")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    fs::remove_all(folder(), ignored);
    return 0;
}
