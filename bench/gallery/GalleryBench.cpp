// The gallery's costs beside the reference tools, on the same inputs in the same run:
// - a 165-pixel thumbnail of a 12 MP JPEG, HEIF, DNG (the camera's: mosaic plus a JPEG
//   preview) and a 4K movie (`decodePicture`) beside `vipsthumbnail -s 165`,
//   `djpeg -scale 1/8`, `heif-thumbnailer -s 165` and `ffmpegthumbnailer -s 165` (each
//   tool run as a process, as it is used);
// - the camera roll's fetch of 100,000 rows, newest first, beside `sqlite3` running
//   the same query on the same index;
// - scrolling a grid of 10,000 items offscreen: the time to paint each of 400 steps
//   of a sixth of a screen (counters: the mean, the 99th percentile and the largest,
//   in ms; 16 ms is a 60 Hz frame).

#include <App/Gallery/GalleryViewController.h>
#include <App/GalleryLibrary/PhotosModel.h>

#include <Platform/Media/PixelBuffer.h>
#include <Platform/Media/StillImage.h>
#include <Platform/Photos/ImageManager.h>
#include <Platform/Photos/Photos.h>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <QApplication>
#include <QElapsedTimer>
#include <QListView>
#include <QScrollBar>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;
namespace photos = platform::photos;

namespace {

// Made on the first call and shared by every row, so the inputs, the tools' outputs and the big
// library lie in one place that main removes at the end. The process id in the name keeps two runs
// at the same time apart.
const fs::path &folder()
{
    static const fs::path path = [] {
        auto p = fs::temp_directory_path() / fmt::format("vantor-gallery-bench-{}", ::getpid());
        fs::create_directories(p);
        return p;
    }();
    return path;
}

// True when the shell reports status 0; a command that fails, or that the shell cannot find, gives
// false. The call waits for the command to end.
bool sh(const std::string &command)
{
    return std::system(command.c_str()) == 0;
}

// The quotes let the shell take a path with spaces as one word.
std::string q(const fs::path &p)
{
    std::string quoted = "'";
    quoted += p.string();
    quoted += '\'';
    return quoted;
}

// The inputs, made once by ffmpeg, heif-enc and the camera's DNG writer.
const fs::path &input(const std::string &kind)
{
    // One entry per kind, filled at the first request. A std::map keeps its nodes in place as
    // others are added, so a reference returned earlier stays valid.
    static std::map<std::string, fs::path> made;
    if (auto it = made.find(kind); it != made.end())
        return it->second;
    // The 4032 by 3024 still is the common source of the JPEG and the HEIF, so it is kept on disk
    // and made once, whichever kind is asked for first.
    const auto png = folder() / "still.png";
    if (!fs::exists(png))
        sh(fmt::format("ffmpeg -v error -f lavfi -i testsrc2=size=4032x3024 -frames:v 1 -y {}", q(png)));
    fs::path out;
    if (kind == "jpeg") {
        out = folder() / "still.jpg";
        sh(fmt::format("ffmpeg -v error -i {} -q:v 2 -y {}", q(png), q(out)));
    } else if (kind == "heif") {
        out = folder() / "still.heic";
        sh(fmt::format("heif-enc -q 80 {} -o {} >/dev/null", q(png), q(out)));
    } else if (kind == "movie") {
        out = folder() / "clip.mov";
        sh(fmt::format("ffmpeg -v error -f lavfi -i testsrc2=size=3840x2160:rate=30 -t 1 -c:v libx264 -pix_fmt yuv420p -y {}",
                       q(out)));
    } else if (kind == "dng") {
        out = folder() / "still.dng";
        namespace media = platform::media;
        media::RawImage raw;
        raw.width = 4032;
        raw.height = 3024;
        // One sample per pixel, 4032 * 3024 = 12,192,768 of them, all of the same value: the
        // picture content of this file is in the preview built below.
        raw.samples.assign(std::size_t(raw.width) * std::size_t(raw.height), 800);
        raw.colorMatrix = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        raw.uniqueCameraModel = "Vantor Simulated";
        auto preview = media::PixelBuffer::make(4032, 3024, media::pixel_format::bgra32);
        for (int y = 0; y < 3024; ++y) {
            auto *row = preview->row(0, y);
            for (int x = 0; x < 4032; ++x) {
                // The bytes go blue, green, red, alpha, and each cast keeps the low eight bits. At
                // x = 300, y = 200 blue is 300 - 256 = 44, green is 200 and red is 484 - 256 =
                // 228.
                row[std::size_t(x) * 4] = std::uint8_t(x);
                row[std::size_t(x) * 4 + 1] = std::uint8_t(y);
                row[std::size_t(x) * 4 + 2] = std::uint8_t(x ^ y);
                row[std::size_t(x) * 4 + 3] = 255;
            }
        }
        auto bytes = media::encodeDNG(raw, nullptr, preview.get());
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the path is handed to a reader.
        if (bytes)
            std::ofstream(out, std::ios::binary).write(reinterpret_cast<const char *>(bytes->data()), std::streamsize(bytes->size()));
    }
    return made[kind] = out;
}

void ours(benchmark::State &state, const std::string &kind)
{
    // Asked for before the loop, so that making the input is not timed.
    const auto &file = input(kind);
    for (auto _ : state) {
        auto picture = photos::decodePicture(file, 165);
        if (!picture) {
            state.SkipWithError("no picture");
            return;
        }
        benchmark::DoNotOptimize(picture->rgb.data());
    }
}

// The command is a template: {in} and {out} become quoted paths once, before the timing. Each pass
// then starts a shell and the tool afresh and overwrites the same output file.
void tool(benchmark::State &state, const std::string &kind, const std::string &command)
{
    const auto &file = input(kind);
    // djpeg writes PPM by default, hence its own suffix.
    const auto out = folder() / ("tool-" + kind + (command.starts_with("djpeg") ? ".ppm" : ".png"));
    std::string line = command;
    // Runs until no placeholder is left; the path put in must not contain the placeholder itself,
    // or the loop would not end.
    for (std::size_t at; (at = line.find("{in}")) != std::string::npos;)
        line.replace(at, 4, q(file));
    for (std::size_t at; (at = line.find("{out}")) != std::string::npos;)
        line.replace(at, 5, q(out));
    for (auto _ : state)
        if (!sh(line + " >/dev/null 2>&1")) {
            state.SkipWithError(("failed: " + line).c_str());
            return;
        }
}

BENCHMARK_CAPTURE(ours, jpeg, "jpeg")->Unit(benchmark::kMillisecond);
// An eighth of 4032 by 3024 is 504 by 378, so this row yields a larger picture than the 165-pixel
// ones.
BENCHMARK_CAPTURE(tool, djpeg_scale_1_8, "jpeg", "djpeg -scale 1/8 -outfile {out} {in}")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(tool, vipsthumbnail_jpeg, "jpeg", "vipsthumbnail -s 165 -o {out} {in}")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ours, heif, "heif")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(tool, heif_thumbnailer, "heif", "heif-thumbnailer -s 165 {in} {out}")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(tool, vipsthumbnail_heif, "heif", "vipsthumbnail -s 165 -o {out} {in}")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ours, dng, "dng")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(tool, vipsthumbnail_dng, "dng", "vipsthumbnail -s 165 -o {out} {in}")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ours, movie, "movie")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(tool, ffmpegthumbnailer, "movie", "ffmpegthumbnailer -s 165 -t 0 -i {in} -o {out}")->Unit(benchmark::kMillisecond);

// A library of 100,000 rows (inserted by sqlite3 into the index the library made).
const std::shared_ptr<photos::Library> &bigLibrary()
{
    static const std::shared_ptr<photos::Library> library = [] {
        const auto at = folder() / "big";
        { (void)photos::Library::open(at); }
        // The insertion below names the tables assets and favorites without creating them, so the
        // library has to be opened once before it.
        const auto index = at / ".library" / "index.sqlite";
        // 7919 shares no factor with 100,000, so the 100,000 dates are all different but out of
        // insertion order: row 1 gets offset 7919 and row 13 gets 2947, which is older. The fetch
        // therefore has real sorting to do. Every fifth row has media type 2, the others 1.
        sh(fmt::format("sqlite3 {} \"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000) "
                       "INSERT INTO assets(local_identifier, media_type, creation_date, filename) "
                       "SELECT printf('A%06d/L0/001', i), 1 + (i % 5 = 0), 1700000000000000 + ((i * 7919) % 100000) * 1000, "
                       "printf('IMG_%06d.JPG', i) FROM n; INSERT INTO favorites SELECT id FROM assets WHERE id % 9 = 0;\"",
                       q(index)));
        auto opened = photos::Library::open(at);
        return opened ? *opened : nullptr;
    }();
    return library;
}

void fetchSorted(benchmark::State &state)
{
    const auto &library = bigLibrary();
    const auto options = app::PhotosModel::fetchOptions(app::GalleryFilterMode::cameraRoll);
    for (auto _ : state) {
        auto result = library->fetchAssets(options);
        // All inserted rows must come back; a short result would make the fetch look faster than
        // it is.
        if (!result || result->count() != 100000) {
            state.SkipWithError("the fetch failed");
            return;
        }
        benchmark::DoNotOptimize(result->objects.data());
    }
}
BENCHMARK(fetchSorted)->Unit(benchmark::kMillisecond);

void sqlite3Sorted(benchmark::State &state)
{
    // This call also builds the library if no earlier row has, outside the timing.
    const auto index = bigLibrary()->indexPath();
    // The condition on media_type drops nothing here, as the rows have types 1 and 2. The time
    // includes starting the process and printing the rows as text.
    const auto line = fmt::format("sqlite3 -readonly {} \"SELECT a.local_identifier, a.media_type, a.creation_date, "
                                  "EXISTS(SELECT 1 FROM favorites f WHERE f.asset_id = a.id) FROM assets a "
                                  "WHERE a.media_type <> 3 ORDER BY a.creation_date DESC, a.id ASC\" >/dev/null",
                                  q(index));
    for (auto _ : state)
        sh(line);
}
BENCHMARK(sqlite3Sorted)->Unit(benchmark::kMillisecond);

// 10,000 items (the first of the big library) in the gallery's grid, scrolled.
void gridScroll(benchmark::State &state)
{
    auto model = app::PhotosModel::make(bigLibrary());
    app::GalleryViewController screen(model);
    screen.resize(390, 844);
    screen.show();
    auto all = bigLibrary()->fetchAssets(app::PhotosModel::fetchOptions(app::GalleryFilterMode::cameraRoll));
    std::vector<photos::Asset> items(all->objects.begin(), all->objects.begin() + 10000);
    screen.applyAssets(items, {});
    // Handles the events queued by showing and filling the grid, so that they do not fall into the
    // first timed step.
    QCoreApplication::processEvents();
    auto *bar = screen.gridView()->verticalScrollBar();
    std::vector<double> frames;
    for (auto _ : state) {
        frames.clear();
        bar->setValue(0);
        for (int step = 0; step < 400; ++step) {
            QElapsedTimer t;
            t.start();
            // Integer division makes a step 140 pixels; the scroll bar clamps the value at its
            // maximum.
            bar->setValue(bar->value() + 844 / 6);
            // repaint() paints before it returns, where update() would only queue the work; events
            // the step has queued are then run inside the same measurement.
            screen.gridView()->viewport()->repaint();
            QCoreApplication::processEvents();
            frames.push_back(t.nsecsElapsed() / 1e6);
        }
    }
    std::sort(frames.begin(), frames.end());
    double sum = 0;
    for (double f : frames)
        sum += f;
    state.counters["mean_ms"] = sum / double(frames.size());
    // With 400 sorted steps this is index 396, leaving three slower ones above it.
    state.counters["p99_ms"] = frames[std::size_t(double(frames.size()) * 0.99)];
    state.counters["max_ms"] = frames.back();
}
// One pass is enough, since it already holds 400 measured steps and a further pass would clear
// them.
BENCHMARK(gridScroll)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char **argv)
{
    // Has to be set before QApplication is constructed, which picks the platform plugin. A value
    // already in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    // The error_code overload reports a failed removal in ec instead of throwing.
    fs::remove_all(folder(), ec);
    return 0;
}
