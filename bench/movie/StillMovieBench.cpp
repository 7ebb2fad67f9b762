// Still frames to a movie, as a time-lapse group becomes its movie: 300 JPEGs of
// 12 MP (4032 x 3024) through our still-to-movie writer (decode, cover scaling,
// HEVC through libx265 "ultrafast"), beside the ffmpeg command line reading the same
// files (`ffmpeg -framerate 30 -i %d.JPG -vf scale=4032:-2 -c:v libx265`, with the
// same encoder preset and key-frame distance as our writer). The JPEGs are made once
// per run in the temporary folder and removed at the end.
//
// Reported: frames per second ("fps", wall clock), the peak resident set size in MiB
// ("peak_rss_mib": ours from the process's high-water mark, reset before the run to
// the size it had then, "rss_before_mib";
// ffmpeg's from the child's own resource usage, which cannot be lower than this
// process's size at the spawn, "rss_floor_mib"), and CPU seconds ("cpu_s"), for the
// first 100 and all 300 frames (a flat peak does not grow with the frames).
//
// The export rows (second argument 1) make the time-lapse export's movie instead: 4K
// (3840 x 2160, the frames scaled to cover and centred) at the "High" quality's
// 100 Mb/s, beside ffmpeg with `-b:v 100M` and the same one-second rate limit our
// writer gives x265 (`-maxrate 100M -bufsize 100M`).

#include <App/StillMovie/StillImageVideoCreator.h>
#include <Platform/Dispatch/Dispatch.h>

#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace fs = std::filesystem;

namespace {

constexpr int kFrames = 300;
constexpr int kWidth = 4032, kHeight = 3024;

// A picture that moves a little from frame to frame (a time-lapse of a scene with a
// slow pan), with texture so that JPEG and the encoder have real work.
std::vector<unsigned char> framePixels(int index)
{
    std::vector<unsigned char> rgb(std::size_t(kWidth) * kHeight * 3);
    std::uint32_t noise = 2463534242u + std::uint32_t(index);
    for (int y = 0; y < kHeight; ++y) {
        unsigned char *row = rgb.data() + std::size_t(y) * kWidth * 3;
        for (int x = 0; x < kWidth; ++x) {
            noise ^= noise << 13;
            noise ^= noise >> 17;
            noise ^= noise << 5;
            const int u = x + 6 * index, v = y;
            const int grain = int(noise & 7);
            row[3 * x] = static_cast<unsigned char>(((u / 8) ^ (v / 8)) & 0x7f) + 40 + grain;
            row[3 * x + 1] = static_cast<unsigned char>((u + v) / 32 % 160 + 30 + grain);
            row[3 * x + 2] = static_cast<unsigned char>(v * 200 / kHeight + 20 + grain);
        }
    }
    return rgb;
}

// The folder of "1.JPG" … "300.JPG", made on first use and removed at exit.
class Frames {
public:
    static const Frames &shared()
    {
        static const Frames frames;
        return frames;
    }
    fs::path folder;
    std::vector<fs::path> files;
    bool ok = false;

    ~Frames()
    {
        std::error_code ec;
        fs::remove_all(folder, ec);
    }

private:
    Frames()
    {
        folder = fs::temp_directory_path() / ("vantor-stillmovie-bench-" + std::to_string(::getpid()));
        fs::create_directories(folder);
        tjhandle tj = tjInitCompress();
        if (!tj)
            return;
        for (int i = 1; i <= kFrames; ++i) {
            const auto rgb = framePixels(i);
            unsigned char *jpeg = nullptr;
            unsigned long size = 0;
            if (tjCompress2(tj, rgb.data(), kWidth, 0, kHeight, TJPF_RGB, &jpeg, &size, TJSAMP_420, 90, 0) != 0) {
                tjDestroy(tj);
                return;
            }
            files.push_back(folder / (std::to_string(i) + ".JPG"));
            std::ofstream(files.back(), std::ios::binary)
                .write(reinterpret_cast<const char *>(jpeg), std::streamsize(size));
            tjFree(jpeg);
        }
        tjDestroy(tj);
        ok = true;
    }
};

double seconds(const timeval &t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; }

double selfCpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return seconds(u.ru_utime) + seconds(u.ru_stime);
}

// A "VmHWM:" or "VmRSS:" line of /proc/self/status, in MiB.
double statusMiB(const std::string &key)
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(key, 0) == 0)
            return std::stod(line.substr(key.size())) / 1024.0;
    return -1;
}

// The kernel's high-water mark of this process starts again from its present size.
// The memory an earlier row freed is given back first: glibc keeps freed blocks below
// its mmap threshold (which rises to 32 MiB once a 4K picture was freed) in its
// arenas, so without the trim a row's peak would sit on the earlier rows' leftovers
// (1.09 GiB after the 12 MP rows) and grow with the order of the rows, not with the
// frames.
bool resetPeakRss()
{
    ::malloc_trim(0);
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    return bool(clear.flush());
}

// The movie's average bit rate at 30 fps: its file size over its length.
double movieMbps(const fs::path &movie, int frames)
{
    std::error_code ec;
    const auto size = fs::file_size(movie, ec);
    return ec ? -1.0 : double(size) * 8.0 / (double(frames) / 30.0) / 1e6;
}

struct Finished : app::StillImageVideoCreatorDelegate {
    std::atomic<bool> done{false};
    std::optional<fs::path> url;
    void videoCreatorDidFinish(std::optional<fs::path> u, std::optional<app::VideoCreatorError>) override
    {
        url = std::move(u);
        done = true;
    }
};

void BM_StillsToMovie(benchmark::State &state)
{
    const auto &frames = Frames::shared();
    if (!frames.ok) {
        state.SkipWithError("the JPEG frames could not be made");
        return;
    }
    const fs::path caches = frames.folder / "ours";
    const int count = int(state.range(0));
    double peak = 0, cpu = 0, wall = 0, before = 0;
    auto finished = std::make_shared<Finished>();
    for (auto _ : state) {
        app::StillImageVideoCreator::Options options;
        options.sourceWidth = kWidth;
        options.sourceHeight = kHeight;
        options.groupName = "timelapse-20261218120000000";
        options.cachesDirectory = caches;
        if (state.range(1) == 1) {
            options.width = 3840;
            options.height = 2160;
            options.bitRate = 100'000'000;
        }
        const bool reset = resetPeakRss();
        before = std::max(before, statusMiB("VmRSS:"));
        const double cpuBefore = selfCpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        auto creator = app::StillImageVideoCreator::make(options);
        if (!creator) {
            state.SkipWithError(creator.error().detail.c_str());
            return;
        }
        finished = std::make_shared<Finished>();
        (*creator)->setDelegate(finished);
        (*creator)->startWriting(std::vector<fs::path>(frames.files.begin(), frames.files.begin() + count));
        // Progress comes on the main queue.
        platform::dispatch::MainQueue::runUntil([&] { return finished->done.load(); }, std::chrono::hours(1));
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        wall += took;
        cpu += selfCpuSeconds() - cpuBefore;
        peak = std::max(peak, reset ? statusMiB("VmHWM:") : -1.0);
        if (!finished->url) {
            state.SkipWithError("the writer gave no movie");
            return;
        }
        state.SetIterationTime(took);
    }
    const double runs = double(state.iterations());
    state.counters["fps"] = double(state.range(0)) * runs / wall;
    state.counters["peak_rss_mib"] = peak;
    state.counters["rss_before_mib"] = before;  // what the process held before the run
    state.counters["cpu_s"] = cpu / runs;
    state.counters["mbit_per_s"] = movieMbps(*finished->url, int(state.range(0)));
}

void BM_FfmpegStillsToMovie(benchmark::State &state)
{
    const auto &frames = Frames::shared();
    if (!frames.ok) {
        state.SkipWithError("the JPEG frames could not be made");
        return;
    }
    const std::string input = (frames.folder / "%d.JPG").string();
    const std::string output = (frames.folder / "ffmpeg.mov").string();
    const std::string count = std::to_string(state.range(0));
    const bool exportRow = state.range(1) == 1;
    std::vector<std::string> args{"ffmpeg", "-nostdin", "-v", "error", "-y", "-framerate", "30", "-i", input,
                                  "-frames:v", count, "-vf",
                                  exportRow ? "scale=3840:2160:force_original_aspect_ratio=increase,crop=3840:2160"
                                            : "scale=4032:-2",
                                  "-c:v", "libx265", "-preset", "ultrafast", "-g", "30"};
    if (exportRow)
        args.insert(args.end(), {"-b:v", "100M", "-maxrate", "100M", "-bufsize", "100M"});
    args.insert(args.end(), {"-x265-params", "log-level=error", output});
    std::vector<char *> argv;
    for (auto &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    double peak = 0, cpu = 0, wall = 0, floor = 0;
    for (auto _ : state) {
        // A spawned child starts its own peak from this process's size at the spawn:
        // that floor is made as low as it can be, and reported.
        const bool reset = resetPeakRss();
        floor = std::max(floor, reset ? statusMiB("VmRSS:") : -1.0);
        const auto start = std::chrono::steady_clock::now();
        pid_t pid = 0;
        if (posix_spawnp(&pid, "ffmpeg", nullptr, nullptr, argv.data(), environ) != 0) {
            state.SkipWithError("ffmpeg could not be started");
            return;
        }
        int status = 0;
        rusage usage{};
        while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
        }
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        wall += took;
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("ffmpeg failed");
            return;
        }
        cpu += seconds(usage.ru_utime) + seconds(usage.ru_stime);
        peak = std::max(peak, double(usage.ru_maxrss) / 1024.0);  // KiB
        state.SetIterationTime(took);
    }
    const double runs = double(state.iterations());
    state.counters["fps"] = double(state.range(0)) * runs / wall;
    state.counters["peak_rss_mib"] = peak;
    state.counters["rss_floor_mib"] = floor;
    state.counters["cpu_s"] = cpu / runs;
    state.counters["mbit_per_s"] = movieMbps(output, int(state.range(0)));
}

// 100 and 300 frames (and 30, 100 and 300 for the export): a flat peak is the same
// for each count.
// ffmpeg runs first, while this process is still small (see rss_floor_mib).
BENCHMARK(BM_FfmpegStillsToMovie)
    ->Args({100, 0})
    ->Args({kFrames, 0})
    ->Args({30, 1})
    ->Args({100, 1})
    ->Args({kFrames, 1})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK(BM_StillsToMovie)
    ->Args({100, 0})
    ->Args({kFrames, 0})
    ->Args({30, 1})
    ->Args({100, 1})
    ->Args({kFrames, 1})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
