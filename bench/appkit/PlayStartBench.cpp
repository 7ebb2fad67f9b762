// How long the editor's player takes from play() to a moving picture: a 1080p 30 fps
// clip with sound (ffmpeg's test pattern, whose every frame differs), loaded and paused
// at a time, then played; the time until the player's picture is another frame than
// the paused one, polled every millisecond as a display would draw it, and how long
// play() itself held the calling (main) thread.
//   PlayStart: from a paused player at 2 s (the sound output opened for each play);
//   PlayStartAgain: play, pause and play again on one item (the output kept).
// Counters: start_ms (play() called to the picture moved, median), call_ms (play()'s
// own time), frames (start_ms in frames of the clip). Sound goes to the audio session's
// backend: the simulated speaker unless VANTOR_AUDIO_BACKEND=pulse (a server must run).
// Target: the picture moves within two frames (67 ms) of play().

#include <VantorAppKit/EditedVideo.h>
#include <VantorAppKit/VideoPlayer.h>

#include <Platform/Dispatch/Dispatch.h>
#include <Platform/Media/PixelBuffer.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>
#include <unistd.h>
#include <vector>

#include <fmt/format.h>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr double kFrameRate = 30;

// The bench's folder, removed when the program ends.
struct Folder {
    fs::path path = fs::temp_directory_path() / fmt::format("vantor-play-bench-{}", ::getpid());
    Folder() { fs::create_directories(path); }
    ~Folder()
    {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

const fs::path &clip()
{
    static const Folder folderHolder;
    static const fs::path made = [] {
        const fs::path &folder = folderHolder.path;
        const fs::path file = folder / "clip.mov";
        const std::string command = fmt::format(
            "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=r=30:d=10:s=1920x1080 -f lavfi -i sine=f=440:d=10 "
            "-c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac \"{}\"",
            file.string());
        if (std::system(command.c_str()) != 0)
            return fs::path{};
        return file;
    }();
    return made;
}

bool samePicture(const appkit::Image &a, const appkit::Image &b)
{
    if (!a || !b || a->width() != b->width() || a->height() != b->height())
        return false;
    for (int y = 0; y < a->height(); y += 7)
        if (std::memcmp(a->row(0, y), b->row(0, y), std::size_t(a->width()) * 4) != 0)
            return false;
    return true;
}

struct Start {
    double callMs = 0, startMs = 0;
};

// Plays from where the player stands; the picture it shows is polled every millisecond.
Start playAndWatch(appkit::VideoPlayer &player)
{
    platform::dispatch::MainQueue::drain();
    const appkit::Image paused = player.player()->currentFrame();
    const auto begin = Clock::now();
    player.play();
    const auto called = Clock::now();
    Start start;
    start.callMs = std::chrono::duration<double, std::milli>(called - begin).count();
    for (;;) {
        platform::dispatch::MainQueue::drain();
        const appkit::Image shown = player.player()->currentFrame();
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
        if (!samePicture(shown, paused) || ms > 5000) {
            start.startMs = ms;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return start;
}

std::shared_ptr<appkit::VideoPlayer> loadedPlayer()
{
    auto asset = appkit::URLAsset::make(clip());
    auto video = appkit::EditedVideo::make({asset}, {}, appkit::AffineTransform{}, nullptr, {}, "bench", false).value();
    auto player = appkit::VideoPlayer::make();
    player->set(video, nullptr, nullptr);
    return player;
}

void seekAndWait(appkit::VideoPlayer &player, double seconds)
{
    bool done = false;
    player.seek(appkit::MediaTime::make(std::int64_t(seconds * 600), 600), [&] { done = true; });
    platform::dispatch::MainQueue::runUntil([&] { return done; }, std::chrono::seconds(10));
}

void report(benchmark::State &state, std::vector<Start> starts)
{
    if (starts.empty())
        return;
    std::sort(starts.begin(), starts.end(), [](const Start &a, const Start &b) { return a.startMs < b.startMs; });
    const Start &median = starts[starts.size() / 2];
    state.counters["start_ms"] = median.startMs;
    state.counters["call_ms"] = median.callMs;
    state.counters["frames"] = median.startMs / (1000 / kFrameRate);
    state.counters["worst_ms"] = starts.back().startMs;
}

void BM_PlayStart(benchmark::State &state)
{
    if (clip().empty()) {
        state.SkipWithError("ffmpeg could not make the clip");
        return;
    }
    std::vector<Start> starts;
    for (auto _ : state) {
        state.PauseTiming();
        auto player = loadedPlayer();
        seekAndWait(*player, 2);
        player->pause();
        state.ResumeTiming();
        starts.push_back(playAndWatch(*player));
        state.PauseTiming();
        player->pause();
        player.reset();
        state.ResumeTiming();
    }
    report(state, std::move(starts));
}
BENCHMARK(BM_PlayStart)->Iterations(9)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlayStartAgain(benchmark::State &state)
{
    if (clip().empty()) {
        state.SkipWithError("ffmpeg could not make the clip");
        return;
    }
    auto player = loadedPlayer();
    seekAndWait(*player, 2);
    player->play();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::vector<Start> starts;
    for (auto _ : state) {
        state.PauseTiming();
        player->pause();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        platform::dispatch::MainQueue::drain();
        state.ResumeTiming();
        starts.push_back(playAndWatch(*player));
    }
    player->pause();
    report(state, std::move(starts));
}
BENCHMARK(BM_PlayStartAgain)->Iterations(9)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
