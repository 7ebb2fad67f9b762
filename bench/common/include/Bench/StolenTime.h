#pragma once
// The share of the benchmark's CPUs that the machine's host took away while a row ran.
// On a virtual machine whose host runs more virtual CPUs than it has, a virtual CPU
// that wants to run can wait for the host ("steal" in /proc/stat): a thread then stands
// still while the wall clock runs, and a frame split over two threads waits at its end
// for the one whose CPU was taken. A row's wall time read beside its CPU time needs
// this figure.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace bench {

class StolenTime {
public:
    // Starts counting on the CPUs this process may run on (its affinity).
    StolenTime();
    // state.counters["steal_pct"]: the host's share of those CPUs' time since the
    // start, in percent (none where /proc/stat cannot be read).
    void report(benchmark::State &state) const;

private:
    struct Ticks {
        std::uint64_t steal = 0, total = 0;
    };
    Ticks read() const;
    std::vector<int> cpus_;
    Ticks start_;
};

}  // namespace bench
