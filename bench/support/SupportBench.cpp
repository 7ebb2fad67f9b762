// The diagnostics archive with 100,000 of the app's log lines in its window: the
// log export, the report and the ZIP (Diagnostics::makeDiagnosticsZipNow), beside
// `cat` of the same lines into a file and `zip -q` of that file, in the same run
// (target: within 1.5 times the tools' time). Wall time; "lines_per_s" is the rate.
#include <App/Logging/OSLogging.h>
#include <App/Settings/AppSettingsProvider.h>
#include <App/Settings/KeyValueStore.h>
#include <App/Support/Diagnostics.h>
#include <Bench/ReferenceRows.h>
#include <Platform/Log/Log.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
constexpr int kLines = 100000;

const fs::path &workFolder()
{
    static const fs::path &dir = *new fs::path([] {
        const fs::path d = fs::temp_directory_path() / ("vantor-support-bench-" + std::to_string(::getpid()));
        fs::create_directories(d);
        return d;
    }());
    return dir;
}

// The lines in the process's log store, once; and the same lines in a file for the tools.
const fs::path &linesFile()
{
    static const fs::path &file = *new fs::path([] {
        auto &store = platform::log::LogStore::currentProcess();
        store.setCapacity(kLines + 1000);
        store.setByteCapacity(std::size_t(256) << 20);
        const auto now = std::chrono::system_clock::now();
        for (int i = 0; i < kLines; ++i) {
            platform::log::Entry e;
            e.date = now - std::chrono::milliseconds(kLines - i);
            e.level = i % 7 ? platform::log::Level::info : platform::log::Level::error;
            e.subsystem = "com.vantor.capture.camera";
            e.category = "app";
            e.threadId = 1 + i % 4;
            e.message = "Frame " + std::to_string(i) + " delivered, exposure 1/" + std::to_string(30 + i % 90) +
                        " s, ISO " + std::to_string(100 + i % 3100);
            store.append(std::move(e));
        }
        const fs::path f = workFolder() / "lines.log";
        std::ofstream out(f);
        const auto lines = app::OSLogging::exportLogs(3600);
        for (std::size_t i = 0; i < lines.size(); ++i)
            out << lines[i] << (i + 1 < lines.size() ? "\n" : "");
        return f;
    }());
    return file;
}

void BM_DiagnosticsArchive(benchmark::State &state)
{
    const fs::path &lines = linesFile();
    (void)lines;
    app::AppSettingsProvider settings(std::make_shared<app::InMemoryKeyValueStore>());
    app::DiagnosticsSources sources;
    sources.temporaryDirectory = workFolder();
    for (auto _ : state) {
        auto zip = app::Diagnostics::makeDiagnosticsZipNow(settings, 3600, {}, sources);
        if (!zip) {
            state.SkipWithError("no archive");
            break;
        }
        state.PauseTiming();
        app::Diagnostics::removeArchive(*zip);  // each run's own folder, as the support centre removes it
        state.ResumeTiming();
    }
    state.counters["lines_per_s"] = benchmark::Counter(double(kLines), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_DiagnosticsArchive)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CatAndZipReference(benchmark::State &state)
{
    if (std::system("command -v zip > /dev/null 2>&1") != 0) {
        state.SkipWithError("zip is not installed (package zip)");
        return;
    }
    const fs::path &lines = linesFile();
    const fs::path out = workFolder() / "reference";
    fs::create_directories(out);
    const std::string command = "cd '" + out.string() + "' && rm -f ref.zip && cat '" + lines.string() +
                                "' > app_session.log && zip -q ref.zip app_session.log";
    for (auto _ : state) {
        const int status = std::system(command.c_str());
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            bench::failReference(state, "cat or zip failed");
            break;
        }
    }
    state.counters["lines_per_s"] = benchmark::Counter(double(kLines), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_CatAndZipReference)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

VANTOR_BENCHMARK_MAIN();
