// Exporting a 30 s 1080p project beside the ffmpeg filter graph that makes the
// same movie, in the same run, on the same clips:
//   clip A: 1080p at 30 fps with a sine, 20 s, trimmed to 2-17 s;
//   clip B: 1080p at 60 fps with a sine, 7.5 s, slowed down as a whole (factor 2);
//   a watermark (a filled square) in the top-right corner; H.264 "medium" CRF 18,
//   AAC 44.1 kHz stereo, the index first.
//   ExportProject:  VideoExporter on the project.
//   FfmpegGraph:    ffmpeg with trim, setpts, atempo, concat and overlay.
// Target: ExportProject within 10 % of FfmpegGraph's wall time. Run it on as
// many cores as the machine can spare, e.g. `taskset -c 0-2 scripts/bench.sh
// AppKitExportBench` (both sides see the same cores).

#include <VantorAppKit/VideoExporter.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include <fmt/format.h>

#include <QImage>

#include <Platform/Dispatch/Dispatch.h>

namespace fs = std::filesystem;

namespace {

struct Inputs {
    fs::path folder, a, b, watermark;
    bool ok = false;
};

std::vector<appkit::WatermarkElement> watermarks()
{
    return {appkit::WatermarkElement::filledRect(appkit::Size{24, 24}, QColor(255, 255, 255, 200),
                                                 appkit::WatermarkElement::Horizontal::right(8),
                                                 appkit::WatermarkElement::Vertical::top(8))};
}

const Inputs &inputs()
{
    static const Inputs made = [] {
        Inputs in;
        in.folder = fs::temp_directory_path() / fmt::format("vantor-export-bench-{}", ::getpid());
        fs::remove_all(in.folder);
        fs::create_directories(in.folder);
        in.a = in.folder / "a.mov";
        in.b = in.folder / "b.mov";
        in.watermark = in.folder / "watermark.png";
        const std::string make = fmt::format(
            "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=r=30:d=20:s=1920x1080 -f lavfi -i sine=f=440:d=20 "
            "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac \"{}\" && "
            "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=r=60:d=7.5:s=1920x1080 -f lavfi -i sine=f=660:d=7.5 "
            "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac \"{}\"",
            in.a.string(), in.b.string());
        if (std::system(make.c_str()) != 0)
            return in;
        // The same overlay picture for ffmpeg.
        const auto overlay = appkit::renderWatermarks(watermarks(), appkit::Size{1920, 1080},
                                                      appkit::scaleForWatermarks(appkit::Size{1920, 1080}));
        QImage image(overlay->baseAddress(0), 1920, 1080, int(overlay->bytesPerRow(0)), QImage::Format_ARGB32_Premultiplied);
        in.ok = image.save(QString::fromStdString(in.watermark.string()));
        return in;
    }();
    return made;
}

bool ready(benchmark::State &state)
{
    if (inputs().ok)
        return true;
    state.SkipWithError("ffmpeg could not make the clips (Debian: ffmpeg)");
    return false;
}

void BM_ExportProject(benchmark::State &state)
{
    if (!ready(state))
        return;
    using namespace appkit;
    for (auto _ : state) {
        state.PauseTiming();
        const auto a = URLAsset::make(inputs().a), b = URLAsset::make(inputs().b);
        EditFields first, second;
        first.start = MediaTime::make(2 * 600, 600);
        first.end = MediaTime::make(17 * 600, 600);
        second.start = MediaTime::zero();
        second.end = MediaTime::make(7 * 600 + 300, 600);
        second.slowMoRange = TimeRange{MediaTime::zero(), MediaTime::make(7 * 600 + 300, 600)};
        const auto video = EditedVideo::make({a, b}, {{a, Edit::make(a, first)}, {b, Edit::make(b, second)}}, {},
                                             nullptr, {}, "bench", true).value();
        auto exporter = VideoExporter::make(video, nullptr);
        exporter->setWatermarks(watermarks());
        std::optional<ExportResult> result;
        state.ResumeTiming();
        exporter->exportMovie("bench", FileType::mpeg4, [&](ExportResult r) { result = std::move(r); });
        platform::dispatch::MainQueue::runUntil([&] { return result.has_value(); }, std::chrono::minutes(30));
        state.PauseTiming();
        if (!result || !result->has_value()) {
            state.SkipWithError(result ? result->error().description().c_str() : "the export did not end");
            return;
        }
        state.counters["seconds_of_movie"] = video->editedDuration().seconds();
        fs::remove((*result)->url);
        state.ResumeTiming();
    }
}

void BM_FfmpegGraph(benchmark::State &state)
{
    if (!ready(state))
        return;
    const fs::path out = inputs().folder / "ffmpeg.mp4";
    const std::string graph =
        "[0:v]trim=2:17,setpts=PTS-STARTPTS[v0];"
        "[1:v]trim=0:7.5,setpts=2*(PTS-STARTPTS),fps=30[v1];"
        "[v0][v1]concat=n=2:v=1:a=0[vc];[vc][2:v]overlay=0:0[v];"
        "[0:a]atrim=2:17,asetpts=PTS-STARTPTS[a0];"
        "[1:a]atrim=0:7.5,asetpts=PTS-STARTPTS,atempo=0.5[a1];"
        "[a0][a1]concat=n=2:v=0:a=1[a]";
    const std::string command = fmt::format(
        "ffmpeg -nostdin -v error -y -i \"{}\" -i \"{}\" -i \"{}\" -filter_complex \"{}\" -map \"[v]\" -map \"[a]\" "
        "-c:v libx264 -preset medium -crf 18 -pix_fmt yuv420p -c:a aac -b:a 128k -ar 44100 -ac 2 "
        "-movflags +faststart \"{}\"",
        inputs().a.string(), inputs().b.string(), inputs().watermark.string(), graph, out.string());
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("ffmpeg failed");
            return;
        }
    }
    fs::remove(out);
}

BENCHMARK(BM_ExportProject)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_FfmpegGraph)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    fs::remove_all(inputs().folder);
    return 0;
}
