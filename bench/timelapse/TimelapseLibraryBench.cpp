// Listing the time-lapse library as the gallery's Timelapses tab does: 50 groups of
// 3,000 frame files each (empty JPEG-named files, every one with its own
// modification time), `TimelapsePhotoModel::groups()` (each group's frames sorted by
// time, index, exposure and name, the sizes summed), beside
// `find <base> -type f -printf '%T@ %s %p\n' | sort -n` over the same tree (one
// process, its start included). The tree is made once in the temporary folder and
// removed at the end; the page cache is warm for both rows.
#include <App/TimelapseLibrary/TimelapsePhotoModel.h>

#include <Bench/ReferenceRows.h>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr int kGroups = 50;
constexpr int kFrames = 3000;

struct Tree {
    fs::path base;
    Tree()
    {
        base = fs::temp_directory_path() / fmt::format("vantor-timelapse-bench-{}", ::getpid());
        fs::create_directories(base);
        for (int g = 0; g < kGroups; ++g) {
            const std::string id = fmt::format("2026120105{:02}00{:03}", g, 0);
            const fs::path folder = base / fmt::format("timelapse-{}", id);
            fs::create_directories(folder);
            for (int i = 1; i <= kFrames; ++i) {
                const fs::path file = folder / fmt::format("VNTR_LAPSE_{}_{}.JPG", id, i);
                std::ofstream(file).put('x');
                // Times a second apart, in the order of the frames.
                const timeval times[2] = {{1764561600 + g * 10000 + i, 0}, {1764561600 + g * 10000 + i, 0}};
                ::utimes(file.c_str(), times);
            }
        }
    }
    ~Tree()
    {
        std::error_code ec;
        fs::remove_all(base, ec);
    }
};

const Tree &tree()
{
    static const Tree t;
    return t;
}

void BM_Groups(benchmark::State &state)
{
    const app::TimelapsePhotoModel model(tree().base, std::nullopt);
    for (auto _ : state) {
        const auto groups = model.groups();
        if (!groups || groups->size() != std::size_t(kGroups) ||
            groups->front().photoUrls(app::TimelapseExportFormat::jpg).size() != std::size_t(kFrames)) {
            state.SkipWithError("the listing missed groups or frames");
            return;
        }
        benchmark::DoNotOptimize(groups->data());
    }
    state.counters["files_per_s"] =
        benchmark::Counter(double(kGroups) * kFrames * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_FindSort(benchmark::State &state)
{
    const std::string line =
        fmt::format("find '{}' -type f -printf '%T@ %s %p\\n' | sort -n > /dev/null", tree().base.string());
    for (auto _ : state)
        if (std::system(line.c_str()) != 0) {
            bench::failReference(state, "failed: " + line);
            return;
        }
    state.counters["files_per_s"] =
        benchmark::Counter(double(kGroups) * kFrames * double(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_Groups)->Name("groups/50x3000")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FindSort)->Name("find_printf_sort/50x3000")->Unit(benchmark::kMillisecond)->UseRealTime();

VANTOR_BENCHMARK_MAIN();
