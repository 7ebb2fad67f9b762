// The finishing step of a long recording: a fragmented movie (10 minutes of
// 720p30 H.264 with AAC sound in fragments of a second, made once by the ffmpeg
// command line) rewritten as a regular movie by `rewriteAsRegular`, beside
// `ffmpeg -c copy -movflags +faststart` on the same file in the same run. Both
// read from and write to the temporary folder; the copy each rewrite starts from
// is made outside the timing. Reported: the wall time of one rewrite, and
// "MB_per_s" of the movie's size.

#include <Platform/Media/RegularMovie.h>

#include <benchmark/benchmark.h>

#include <algorithm>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

const fs::path &folder()
{
    static const fs::path dir = [] {
        auto d = fs::temp_directory_path() / ("vantor-regular-bench-" + std::to_string(::getpid()));
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

int minutes()
{
    const char *value = std::getenv("VANTOR_REGULAR_BENCH_MINUTES");
    return value ? std::max(1, std::atoi(value)) : 10;
}

const fs::path &fragmentedMovie()
{
    static const fs::path movie = [] {
        const auto path = folder() / "long-fragmented.mov";
        const std::string command =
            "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=1280x720:rate=30 -f lavfi -i "
            "sine=frequency=1000:sample_rate=48000 -t " + std::to_string(minutes() * 60) +
            " -c:v libx264 -preset ultrafast -b:v 8M -g 30 -c:a aac -movflags "
            "+frag_keyframe+empty_moov+default_base_moof -frag_duration 1000000 -use_editlist 0 -f mov '" +
            path.string() + "'";
        if (std::system(command.c_str()) != 0)
            std::fprintf(stderr, "ffmpeg could not make the fragmented movie\n");
        return path;
    }();
    return movie;
}

void report(benchmark::State &state)
{
    const double bytes = double(fs::file_size(fragmentedMovie()));
    state.counters["MB_per_s"] = benchmark::Counter(bytes / 1e6, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["movie_MB"] = bytes / 1e6;
}

void BM_RewriteAsRegular(benchmark::State &state)
{
    const auto work = folder() / "ours.mov";
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove(work);
        fs::copy_file(fragmentedMovie(), work);
        state.ResumeTiming();
        auto result = platform::media::movie::rewriteAsRegular(work);
        if (!result)
            state.SkipWithError(result.error().c_str());
    }
    report(state);
    fs::remove(work);
}

void BM_FfmpegFaststart(benchmark::State &state)
{
    const auto out = folder() / "ffmpeg.mov";
    const std::string command = "ffmpeg -nostdin -v error -y -i '" + fragmentedMovie().string() +
                                "' -c copy -movflags +faststart '" + out.string() + "'";
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove(out);
        state.ResumeTiming();
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("ffmpeg failed");
    }
    report(state);
    fs::remove(out);
}

BENCHMARK(BM_RewriteAsRegular)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_FfmpegFaststart)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    fs::remove_all(folder());
}
