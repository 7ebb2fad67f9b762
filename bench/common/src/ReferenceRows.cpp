/*
 * Runs the benchmarks and turns failed reference rows into exit code 1, with their messages on
 * stderr once all rows have finished. A row skipped through SkipWithError directly is not on that
 * list and leaves the exit code alone.
 */
#include <Bench/ReferenceRows.h>

#include <cstdio>
#include <mutex>
#include <vector>

namespace bench {
namespace {

std::mutex gFailuresMutex;
// Hold gFailuresMutex while using the returned list.
std::vector<std::string> &failures()
{
    static std::vector<std::string> list;
    return list;
}

}  // namespace

void failReference(benchmark::State &state, const std::string &message)
{
    state.SkipWithError(message.c_str());
    std::lock_guard lock(gFailuresMutex);
    failures().push_back(message);
}

int runBenchmarks(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::lock_guard lock(gFailuresMutex);
    for (const auto &f : failures())
        std::fprintf(stderr, "reference row failed: %s\n", f.c_str());
    return failures().empty() ? 0 : 1;
}

}  // namespace bench
