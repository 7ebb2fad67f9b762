// The preset listing both extensions run at every widget refresh, over a folder of
// 1,000 preset files written by the app's store, beside jq printing the same three
// keys of every file (target: the listing at least twice as fast). "files_per_s" is
// the rate.
#include <ExtensionsShared/WidgetPresets.h>

#include <App/PresetStore/PresetModel.h>

#include <Bench/ReferenceRows.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
constexpr int kWidgetFiles = 1000;

const fs::path &widgetFolder()
{
    static const fs::path &dir = *new fs::path([] {
        const fs::path d = fs::temp_directory_path() / ("vantor-widget-presets-bench-" + std::to_string(::getpid()));
        fs::remove_all(d);
        app::PresetModel model(d);
        const auto defaults = app::PresetModel::defaultPresets();
        for (int i = 0; i < kWidgetFiles; ++i) {
            app::Preset p = defaults[std::size_t(i) % defaults.size()];
            p.name = "Preset " + std::to_string(i);
            p.order = i;
            if (!model.save(p))
                std::abort();
        }
        return d;
    }());
    return dir;
}

void ListingReadsTheFolder(benchmark::State &state)
{
    const fs::path &folder = widgetFolder();  // written before the timing
    for (auto _ : state) {
        auto presets = extensions::loadWidgetPresets(folder);
        if (presets.size() != std::size_t(kWidgetFiles))
            state.SkipWithError("the folder did not list whole");
        benchmark::DoNotOptimize(presets);
    }
    state.counters["files_per_s"] =
        benchmark::Counter(double(kWidgetFiles) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(ListingReadsTheFolder)->Unit(benchmark::kMillisecond)->UseRealTime();

void JqReadsTheFolder(benchmark::State &state)
{
    if (std::system("command -v jq > /dev/null") != 0) {
        state.SkipWithError("jq is not installed (package jq)");
        return;
    }
    const std::string command = "cd '" + widgetFolder().string() + "' && jq -c '{name,captureMode,id}' ./* > /dev/null";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) {
            bench::failReference(state, "jq failed");
            return;
        }
    state.counters["files_per_s"] =
        benchmark::Counter(double(kWidgetFiles) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(JqReadsTheFolder)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char **argv)
{
    const int status = bench::runBenchmarks(argc, argv);
    std::error_code error;
    fs::remove_all(widgetFolder(), error);
    return status;
}
