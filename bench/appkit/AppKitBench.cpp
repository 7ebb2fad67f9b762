// A project of 50 clips made by ffmpeg (120 fps clips without sound and 30 fps
// clips with sine sound, alternately), each trimmed with a slow-motion span.
//   ProbeClips:        50 new assets probed (tracks, durations, frame rates).
//   FfprobeClips:      ffprobe on each of the same 50 files, for comparison.
//   PreviewProject:    the project made from probed clips (its preview build).
//   ExportComposition: the export build and full-clip pass (prepareForExport).

#include <VantorAppKit/EditedVideo.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include <fmt/format.h>

namespace fs = std::filesystem;

namespace {

// Measures reading, preview and export work on a set of small generated clips, with the ffprobe
// command as a yardstick. The first benchmark to run triggers clip creation through haveClips,
// ahead of its timed loop, and later ones reuse the same paths. From those paths probedClips makes
// assets, and project turns assets into an edited video. Each benchmark decides what it times by
// which of these steps it puts inside its loop.
constexpr int kClips = 50;

const std::vector<fs::path> &clipFiles()
{
    // The static is filled once per process. A failed ffmpeg run is remembered too: the list stays
    // empty and there is no second try.
    static const std::vector<fs::path> files = [] {
        // The process id keeps simultaneous runs out of each other's folder; ids get reused, so
        // remove_all clears whatever an earlier run left under the same name.
        const fs::path folder = fs::temp_directory_path() / fmt::format("vantor-appkit-bench-{}", ::getpid());
        fs::remove_all(folder);
        fs::create_directories(folder);
        const auto fast = folder / "fast.mov", sound = folder / "sound.mov";
        const std::string make = fmt::format(
            "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=r=120:d=2:s=320x240 -c:v libx264 -preset ultrafast "
            "-pix_fmt yuv420p \"{}\" && ffmpeg -nostdin -v error -y -f lavfi -i testsrc=r=30:d=4:s=320x240 -f lavfi "
            "-i sine=d=4 -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac \"{}\"",
            fast.string(), sound.string());
        std::vector<fs::path> result;
        if (std::system(make.c_str()) != 0)
            return result;
        // Only two files are encoded and the rest are copies under their own paths. Even numbers
        // take the fast clip and odd ones the sound clip, so clip00 is silent and clip01 has sine
        // audio.
        for (int i = 0; i < kClips; ++i) {
            const auto file = folder / fmt::format("clip{:02}.mov", i);
            fs::copy_file(i % 2 ? sound : fast, file, fs::copy_options::overwrite_existing);
            result.push_back(file);
        }
        return result;
    }();
    return files;
}

bool haveClips(benchmark::State &state)
{
    if (clipFiles().size() == kClips)
        return true;
    state.SkipWithError("ffmpeg could not make the clips (Debian: ffmpeg)");
    return false;
}

std::vector<std::shared_ptr<appkit::URLAsset>> probedClips()
{
    std::vector<std::shared_ptr<appkit::URLAsset>> assets;
    for (const auto &file : clipFiles()) {
        // The track list is discarded; asking for it here puts that work inside the ProbeClips
        // timing and ahead of the loops that receive ready assets.
        assets.push_back(appkit::URLAsset::make(file));
        (void)assets.back()->tracks();
    }
    return assets;
}

std::shared_ptr<appkit::EditedVideo> project(const std::vector<std::shared_ptr<appkit::URLAsset>> &assets)
{
    appkit::AssetEdits edits;
    for (const auto &asset : assets) {
        appkit::EditFields fields;
        // Times are counts over a scale of 600 per second: the trim runs from 0.5 s to 2 s, which
        // still fits the shorter 2 s clip, and the slow span starts at 1 s and lasts 0.5 s.
        fields.start = appkit::MediaTime::make(300, 600);
        fields.end = appkit::MediaTime::make(1200, 600);
        fields.slowMoRange = appkit::TimeRange{appkit::MediaTime::make(600, 600), appkit::MediaTime::make(300, 600)};
        edits.emplace_back(asset, appkit::Edit::make(asset, fields));
    }
    appkit::EditFields whole;  // the whole project, not muted
    whole.end = appkit::MediaTime::make(3600, 1);
    return appkit::EditedVideo::make(assets, edits, {}, appkit::Edit::make(nullptr, whole),
                                     std::chrono::system_clock::now(), "bench", false).value();
}

void ProbeClips(benchmark::State &state)
{
    if (!haveClips(state))
        return;
    for (auto _ : state)
        benchmark::DoNotOptimize(probedClips());
    state.counters["clips"] = kClips;
}
BENCHMARK(ProbeClips)->Unit(benchmark::kMillisecond)->UseRealTime();

void FfprobeClips(benchmark::State &state)
{
    if (!haveClips(state))
        return;
    std::string command = "for f in";
    for (const auto &file : clipFiles())
        command += fmt::format(" \"{}\"", file.string());
    // Without the exit, the shell would report only the last ffprobe's status and hide an earlier
    // failure.
    command += "; do ffprobe -v error -show_streams -show_format \"$f\" > /dev/null || exit 1; done";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("ffprobe failed (Debian: ffmpeg)");
            return;
        }
    state.counters["clips"] = kClips;
}
// The work happens in child processes, whose CPU time is not this process's own, so wall time is
// what counts; ProbeClips uses it as well to stay comparable.
BENCHMARK(FfprobeClips)->Unit(benchmark::kMillisecond)->UseRealTime();

void PreviewProject(benchmark::State &state)
{
    if (!haveClips(state))
        return;
    const auto assets = probedClips();
    for (auto _ : state)
        benchmark::DoNotOptimize(project(assets));
}
BENCHMARK(PreviewProject)->Unit(benchmark::kMillisecond);

void ExportComposition(benchmark::State &state)
{
    if (!haveClips(state))
        return;
    // Probing and the first build stay outside the timing, and every iteration prepares this same
    // project again.
    const auto video = project(probedClips());
    for (auto _ : state) {
        video->prepareForExport();
        benchmark::DoNotOptimize(video->composition());
    }
    state.counters["seconds"] = video->composition()->duration().seconds();
}
BENCHMARK(ExportComposition)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
