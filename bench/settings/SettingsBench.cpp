// The cache row's size of a folder of 10,000 files (in 100 subfolders, 1 to 64 KB
// each), counted on a pool queue as the settings screen's cache row does
// (`folderSize`), beside `du -s --apparent-size --block-size=1` of the same folder
// in the same run.

#include <App/Files/FileHelpers.h>
#include <Bench/ReferenceRows.h>
#include <Platform/Dispatch/Dispatch.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>

namespace fs = std::filesystem;

namespace {

// Builds one folder tree on first call and hands the same path to both benchmarks, so the
// in-process count and the external tool walk identical files. Each benchmark fetches the path
// before its timed loop, which keeps the tree's creation out of the measurement.
const fs::path &cacheFolder()
{
    static const fs::path folder = [] {
        std::string pattern = (fs::temp_directory_path() / "vantor-cache-bench-XXXXXX").string();
        // mkdtemp replaces the X's in place, so the path is built from the pattern only after this
        // call.
        if (!::mkdtemp(pattern.data()))
            std::abort();
        const fs::path root(pattern);
        const std::string block(64 * 1024, 'c');
        for (int d = 0; d < 100; ++d) {
            const fs::path sub = root / ("d" + std::to_string(d));
            fs::create_directories(sub);
            // Sizes cycle through 1 to 64 KiB: d=0, f=63 gives 64 KiB, f=64 is back to 1 KiB.
            for (int f = 0; f < 100; ++f)
                std::ofstream(sub / ("f" + std::to_string(f))).write(block.data(), 1024 * (1 + (d * 100 + f) % 64));
        }
        std::atexit([] { fs::remove_all(cacheFolder()); });
        return root;
    }();
    return folder;
}

void CacheSizeOnPoolQueue(benchmark::State &state)
{
    const auto &folder = cacheFolder();
    auto queue = platform::dispatch::Queue::global(platform::dispatch::QualityOfService::utility);
    std::uintmax_t bytes = 0;
    for (auto _ : state) {
        std::promise<std::uintmax_t> done;
        queue->async([&] { done.set_value(app::folderSize(folder)); });
        // Blocks until the job has set its result, so scans never overlap and the queue's hand-off
        // is timed too.
        bytes = done.get_future().get();
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["bytes"] = double(bytes);
}
// Wall time, because the scan runs off the benchmark's thread.
BENCHMARK(CacheSizeOnPoolQueue)->Unit(benchmark::kMillisecond)->UseRealTime();

void DuApparentSize(benchmark::State &state)
{
    const std::string command = "du -s --apparent-size --block-size=1 '" + cacheFolder().string() + "'";
    double bytes = 0;
    for (auto _ : state) {
        FILE *pipe = ::popen(command.c_str(), "r");
        if (!pipe) {
            bench::failReference(state, "du could not be started");
            return;
        }
        char line[512] = {};
        const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
        // pclose comes first in the condition, so the pipe is closed even when nothing was read.
        if (::pclose(pipe) != 0 || !read) {
            bench::failReference(state, "du failed");
            return;
        }
        // du prints the size, a tab and the path; strtod stops at the tab.
        bytes = std::strtod(line, nullptr);
    }
    state.counters["bytes"] = bytes;
}
BENCHMARK(DuApparentSize)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

VANTOR_BENCHMARK_MAIN();
