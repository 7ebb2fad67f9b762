// Exporting a 30 s 1080p project beside the ffmpeg filter graph that makes the
// same movie, in the same run, on the same clips:
//   clip A: 1080p at 30 fps with a sine, 20 s, trimmed to 2-17 s;
//   clip B: 1080p at 60 fps with a sine, 7.5 s, slowed down as a whole (factor 2);
//   a watermark (a filled square) in the top-right corner; H.264 "medium" CRF 18,
//   AAC 44.1 kHz stereo, the index first.
//   ExportProject:  VideoExporter on the project.
//   FfmpegGraph:    ffmpeg with trim, setpts, atempo, concat and overlay.
//   ExportAgainstFfmpeg: the two alternately (VANTOR_EXPORT_BENCH_PAIRS pairs,
//                   2 unless set), their medians and ratio; cpu_s counters are
//                   user + system time of all threads.
// Target: ExportProject within 10 % of FfmpegGraph's wall time (the ratio of
// ExportAgainstFfmpeg). Run it on as many cores as the machine can spare, e.g.
// `taskset -c 0-2 scripts/bench.sh AppKitExportBench` (both sides see the same cores).

#include <VantorAppKit/VideoExporter.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <vector>
#include <string>
#include <sys/resource.h>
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

double cpuSeconds(int who)
{
    rusage u{};
    getrusage(who, &u);
    const auto seconds = [](const timeval &t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; };
    return seconds(u.ru_utime) + seconds(u.ru_stime);
}

struct Run {
    double wall = -1, cpu = -1;  // seconds; negative: it failed
    std::string error;
};

// One export of the project by VideoExporter.
Run exportProject()
{
    using namespace appkit;
    const auto a = URLAsset::make(inputs().a), b = URLAsset::make(inputs().b);
    EditFields first, second;
    first.start = MediaTime::make(2 * 600, 600);
    first.end = MediaTime::make(17 * 600, 600);
    second.start = MediaTime::zero();
    second.end = MediaTime::make(7 * 600 + 300, 600);
    second.slowMoRange = TimeRange{MediaTime::zero(), MediaTime::make(7 * 600 + 300, 600)};
    const auto video = EditedVideo::make({a, b}, {{a, Edit::make(a, first)}, {b, Edit::make(b, second)}}, {},
                                         nullptr, {}, "bench", true)
                           .value();
    auto exporter = VideoExporter::make(video, nullptr);
    exporter->setWatermarks(watermarks());
    std::optional<ExportResult> result;
    Run run;
    const double cpu = cpuSeconds(RUSAGE_SELF);
    const auto start = std::chrono::steady_clock::now();
    exporter->exportMovie("bench", FileType::mpeg4, [&](ExportResult r) { result = std::move(r); });
    platform::dispatch::MainQueue::runUntil([&] { return result.has_value(); }, std::chrono::minutes(30));
    if (!result || !result->has_value()) {
        run.error = result ? result->error().description() : "the export did not end";
        return run;
    }
    run.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.cpu = cpuSeconds(RUSAGE_SELF) - cpu;
    fs::remove((*result)->url);
    return run;
}

// The same movie by the ffmpeg command line.
Run ffmpegGraph()
{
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
    Run run;
    const double cpu = cpuSeconds(RUSAGE_CHILDREN);
    const auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) {
        run.error = "ffmpeg failed";
        return run;
    }
    run.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.cpu = cpuSeconds(RUSAGE_CHILDREN) - cpu;
    fs::remove(out);
    return run;
}

template <Run (*make)()>
void BM_Run(benchmark::State &state)
{
    if (!ready(state))
        return;
    for (auto _ : state) {
        const Run run = make();
        if (run.wall < 0) {
            state.SkipWithError(run.error.c_str());
            return;
        }
        state.SetIterationTime(run.wall);
        state.counters["cpu_s"] = run.cpu;
    }
}

void BM_ExportProject(benchmark::State &state) { BM_Run<exportProject>(state); }
void BM_FfmpegGraph(benchmark::State &state) { BM_Run<ffmpegGraph>(state); }

// Both, one after the other, `VANTOR_EXPORT_BENCH_PAIRS` times (2 unless set):
// the medians of each side and their ratio, so that a machine whose load drifts
// weighs on both alike.
void BM_ExportAgainstFfmpeg(benchmark::State &state)
{
    if (!ready(state))
        return;
    const char *pairsText = std::getenv("VANTOR_EXPORT_BENCH_PAIRS");
    const int pairs = std::max(1, pairsText ? std::atoi(pairsText) : 2);
    for (auto _ : state) {
        std::vector<double> ours, theirs, oursCpu, theirsCpu;
        for (int i = 0; i < pairs; ++i) {
            // Alternating which goes first.
            const Run first = i % 2 ? ffmpegGraph() : exportProject();
            const Run second = i % 2 ? exportProject() : ffmpegGraph();
            const Run &export_ = i % 2 ? second : first, &tool = i % 2 ? first : second;
            if (export_.wall < 0 || tool.wall < 0) {
                state.SkipWithError((export_.error + tool.error).c_str());
                return;
            }
            ours.push_back(export_.wall);
            theirs.push_back(tool.wall);
            oursCpu.push_back(export_.cpu);
            theirsCpu.push_back(tool.cpu);
        }
        auto median = [](std::vector<double> v) {
            std::sort(v.begin(), v.end());
            return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
        };
        state.SetIterationTime(median(ours));
        state.counters["export_s"] = median(ours);
        state.counters["ffmpeg_s"] = median(theirs);
        state.counters["ratio"] = median(ours) / median(theirs);
        state.counters["export_cpu_s"] = median(oursCpu);
        state.counters["ffmpeg_cpu_s"] = median(theirsCpu);
        double load[1] = {0};
        if (getloadavg(load, 1) == 1)
            state.counters["load"] = load[0];
    }
}

BENCHMARK(BM_ExportProject)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_FfmpegGraph)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_ExportAgainstFfmpeg)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();

}  // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    fs::remove_all(inputs().folder);
    return 0;
}
