// A presets folder of 1,000 files as the store loads it (list, read, decode, sort by
// order) beside `jq -s 'sort_by(.order)' presets/*.json` over the same folder, in the
// same run (target: the store at least twice as fast). "files_per_s" is the rate.
#include <App/PresetStore/PresetModel.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>

namespace {

namespace fs = std::filesystem;
// The number of files saved, the count a load must return, and the factor in both rates, so the
// three stay in step.
constexpr int kFiles = 1000;

const fs::path &folder()
{
    // Built on the first call, by whichever benchmark runs first, and never destroyed, so main can
    // still ask for the path at the end.
    static const fs::path &dir = *new fs::path([] {
        const fs::path d = fs::temp_directory_path() / ("vantor-presets-bench-" + std::to_string(::getpid()));
        // Files left by an earlier process with the same id would add to what jq reads through its
        // glob.
        fs::remove_all(d);
        app::PresetModel model(d);
        // The fixed seed draws the same orders on each run. They range from 0 to 4000 inclusive,
        // so two presets can share one.
        std::mt19937 random(7);
        std::uniform_int_distribution<int> order(0, kFiles * 4);
        const auto defaults = app::PresetModel::defaultPresets();
        for (int i = 0; i < kFiles; ++i) {
            app::Preset p = defaults[std::size_t(i) % defaults.size()];
            p.name = "Preset " + std::to_string(i);
            p.order = order(random);
            p.lutSettings = app::StorableLUTSettings{{app::RelativeLUTFile::LUTBaseDirectory::user, "Film/Look.cube"},
                                                     0.75f, true};
            p.vantorLensSpecification = app::allVantorLenses()[std::size_t(i) % app::allVantorLenses().size()];
            // A folder with files lacking would make the times meaningless, so the program ends
            // here.
            if (!model.save(p))
                std::abort();
        }
        return d;
    }());
    return dir;
}

void StoreLoadsTheFolder(benchmark::State &state)
{
    // Calling folder() here keeps the writing of the files out of the timed loop.
    const app::PresetModel model(folder());
    for (auto _ : state) {
        auto loaded = model.loadStoredPresets();
        if (!loaded || !*loaded || (*loaded)->size() != kFiles)
            state.SkipWithError("the folder did not load whole");
        benchmark::DoNotOptimize(loaded);
    }
    // The rate divides by the elapsed time: 50 loads in one second give 50,000 files per second.
    state.counters["files_per_s"] = benchmark::Counter(double(kFiles) * double(state.iterations()),
                                                       benchmark::Counter::kIsRate);
}
BENCHMARK(StoreLoadsTheFolder)->Unit(benchmark::kMillisecond)->UseRealTime();

void JqSortsTheFolder(benchmark::State &state)
{
    // Each iteration also pays for starting a shell and jq. The sorted output is thrown away, so
    // no terminal or disk write is timed.
    const std::string command = "cd '" + folder().string() + "' && jq -s 'sort_by(.order)' ./*.json > /dev/null";
    if (std::system("command -v jq > /dev/null") != 0) {
        state.SkipWithError("jq is not installed");
        return;
    }
    for (auto _ : state)
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("jq failed");
    state.counters["files_per_s"] = benchmark::Counter(double(kFiles) * double(state.iterations()),
                                                       benchmark::Counter::kIsRate);
}
// jq works in a child process, whose CPU time is not this process's, so wall time is the measure.
BENCHMARK(JqSortsTheFolder)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    // If a filter ran neither benchmark, this call first makes the folder and then removes it.
    // With the error code, a failed removal does not throw.
    fs::remove_all(folder(), ec);
    return 0;
}
