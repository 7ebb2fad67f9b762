// Metadata read per asset and the full-size fit, each beside the reference tool run
// on the same file (a process per iteration; the tools' rows include their start).
//
//   ours_photo_metadata   makeImageMetadata of a 12 MP JPEG with EXIF and GPS
//   exiv2_pa              `exiv2 -pa` of the same file
//   ours_video_metadata   makeVideoMetadata of a 4K HEVC QuickTime movie
//   ffprobe_show_streams  `ffprobe -show_streams` of the same movie
//   ours_fit_48mp         decodeImage of an 8000 x 6000 JPEG (4000 x 3000 out)
//   vipsthumbnail_4000    `vipsthumbnail --size 4000` of the same JPEG
#include <App/GalleryResources/ImageResources.h>
#include <App/Metadata/AssetMetadata.h>

#include <Bench/ReferenceRows.h>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const fs::path &folder()
{
    // The process id in the name keeps runs at the same time apart. The folder is made on first
    // use, and main() removes it.
    static const fs::path path = [] {
        auto p = fs::temp_directory_path() / fmt::format("vantor-metadata-bench-{}", ::getpid());
        fs::create_directories(p);
        return p;
    }();
    return path;
}

bool sh(const std::string &command)
{
    // True only when the shell could be started and the command ended with status 0.
    return std::system(command.c_str()) == 0;
}

std::string q(const fs::path &p)
{
    // Quoted for the shell, so spaces in the path are kept; the path must hold no single quote
    // itself.
    return "'" + p.string() + "'";
}

const fs::path &input(const std::string &kind)
{
    // Each input is made once, so our row and the tool's row read the same file. References into a
    // std::map stay valid when other kinds are added later, so callers may keep theirs.
    static std::map<std::string, fs::path> made;
    if (auto it = made.find(kind); it != made.end())
        return it->second;
    fs::path out;
    if (kind == "photo") {
        out = folder() / "photo.jpg";
        // exiftool runs only if ffmpeg succeeded. The result is not looked at here; the exposure
        // time written, 0.004 s or 1/250, is what ours_photo_metadata relies on to find a shutter
        // speed.
        sh(fmt::format("ffmpeg -v error -f lavfi -i testsrc2=size=4032x3024 -frames:v 1 -q:v 2 -y {} && "
                       "exiftool -q -overwrite_original -ExposureTime=0.004 -FNumber=1.78 -ISO=100 -LensModel='Wide' "
                       "-GPSLatitude=48.8577 -GPSLatitudeRef=N -GPSLongitude=2.295 -GPSLongitudeRef=E {}",
                       q(out), q(out)));
    } else if (kind == "movie") {
        out = folder() / "movie.mov";
        // use_metadata_tags makes ffmpeg write the com.apple.quicktime keys under their own names.
        // The movie has 2 s at 30 fps, 60 frames.
        sh(fmt::format("ffmpeg -v error -f lavfi -i testsrc2=size=3840x2160:rate=30 -t 2 -c:v libx265 -x265-params "
                       "log-level=none -tag:v hvc1 -movflags use_metadata_tags -metadata com.apple.quicktime.model=Phone "
                       "-metadata com.apple.quicktime.location.ISO6709=+48.8577+002.2950/ -y {}",
                       q(out)));
    } else if (kind == "big") {
        out = folder() / "big.jpg";
        sh(fmt::format("ffmpeg -v error -f lavfi -i testsrc2=size=8000x6000 -frames:v 1 -q:v 2 -y {}", q(out)));
    }
    return made[kind] = out;
}

void tool(benchmark::State &state, const std::string &kind, const std::string &command)
{
    // Made before the loop, so generating the file is not timed.
    const auto &file = input(kind);
    std::string line = command;
    // Replaces every placeholder: "exiv2 -pa {in}" ends with the quoted path of photo.jpg. The
    // lengths 4 and 5 are those of "{in}" and "{out}".
    for (std::size_t at; (at = line.find("{in}")) != std::string::npos;)
        line.replace(at, 4, q(file));
    for (std::size_t at; (at = line.find("{out}")) != std::string::npos;)
        line.replace(at, 5, q(folder() / "tool-out.jpg"));
    // Each iteration pays for a shell and the tool's start. The output is thrown away, so printing
    // to a terminal does not count.
    for (auto _ : state)
        if (!sh(line + " >/dev/null 2>&1")) {
            bench::failReference(state, "failed: " + line);
            return;
        }
}

void ours_photo_metadata(benchmark::State &state)
{
    const auto &file = input("photo");
    app::AssetMetadata::PhotoAsset asset;
    asset.resources.push_back({"A", platform::photos::ResourceType::photo, "photo.jpg", file});
    asset.dataTypeIdentifier = "public.jpeg";
    for (auto _ : state) {
        auto model = app::AssetMetadata::makeImageMetadata(asset, file);
        // A model alone is not enough: without a shutter speed the EXIF data was not read, and the
        // time would mean nothing.
        if (!model || !model->shutterSpeed) {
            state.SkipWithError("no metadata");
            return;
        }
        benchmark::DoNotOptimize(model);
    }
}

void ours_video_metadata(benchmark::State &state)
{
    const auto &file = input("movie");
    for (auto _ : state) {
        auto model = app::AssetMetadata::makeVideoMetadata(file);
        // The codec must be present too, so that a model without the video's details is not timed
        // as a success.
        if (!model || !model->videoCodec) {
            state.SkipWithError("no metadata");
            return;
        }
        benchmark::DoNotOptimize(model);
    }
}

void ours_fit_48mp(benchmark::State &state)
{
    // The whole file is read before the loop, so our row times decoding from memory, while
    // vipsthumbnail opens the file and writes a result each time.
    std::ifstream in(input("big"), std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration.
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (auto _ : state) {
        auto image = app::decodeImage(bytes, "public.jpeg", {});
        // 8000 x 6000 must come out halved; an image left at full size would fail here.
        if (!image || image->width() != 4000) {
            state.SkipWithError("not fitted");
            return;
        }
        benchmark::DoNotOptimize(image->constBits());
    }
}

// Each of our rows is registered just before its tool's row, so the two stand together in the
// report.
BENCHMARK(ours_photo_metadata)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(tool, exiv2_pa, "photo", "exiv2 -pa {in}")->Unit(benchmark::kMillisecond);
BENCHMARK(ours_video_metadata)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(tool, ffprobe_show_streams, "movie", "ffprobe -v error -show_streams {in}")->Unit(benchmark::kMillisecond);
BENCHMARK(ours_fit_48mp)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(tool, vipsthumbnail_4000, "big", "vipsthumbnail --size 4000 -o {out} {in}")->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv)
{
    const int code = bench::runBenchmarks(argc, argv);
    std::error_code ec;
    // Only after all rows have run, since they share the folder. With the error code a failed
    // removal does not throw, and the benchmarks' exit code is still returned.
    fs::remove_all(folder(), ec);
    return code;
}
