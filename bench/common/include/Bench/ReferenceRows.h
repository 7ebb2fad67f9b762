#pragma once
// Rows that time a reference tool (ffmpeg, OpenCV) beside our code. A reference that
// cannot run where it should (the tool failed, its output fell short) fails the whole
// run: a comparison that silently loses its reference row reads as a win. A tool that
// is not installed is a skip, with the package that brings it.

#include <benchmark/benchmark.h>

#include <string>

namespace bench {

// Ends the row with `message` and marks the run failed (runBenchmarks returns 1).
void failReference(benchmark::State &state, const std::string &message);

// What BENCHMARK_MAIN does, returning 1 when a reference row failed (each named on
// stderr at the end).
int runBenchmarks(int argc, char **argv);

}  // namespace bench

// In place of BENCHMARK_MAIN() in a program with reference rows.
#define VANTOR_BENCHMARK_MAIN()                                                                                      \
    int main(int argc, char **argv) { return bench::runBenchmarks(argc, argv); }
