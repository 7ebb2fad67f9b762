/*
 * Measures how much of the CPU time was stolen by the hypervisor between construction and
 * report(), on the CPUs the constructing thread may run on. The constructor fixes that CPU set and
 * takes the first reading; report() takes a second and publishes the difference.
 */
#include <Bench/StolenTime.h>

#include <sched.h>

#include <fstream>
#include <sstream>
#include <string>

namespace bench {

StolenTime::StolenTime()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0)
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &set))
                cpus_.push_back(cpu);
    start_ = read();
}

StolenTime::Ticks StolenTime::read() const
{
    // Lines "cpuN user nice system idle iowait irq softirq steal guest guest_nice".
    Ticks ticks;
    std::ifstream stat("/proc/stat");
    std::string line;
    while (std::getline(stat, line)) {
        // Also drops the summary line "cpu ...", whose fourth character is a space.
        if (line.size() < 4 || line.compare(0, 3, "cpu") != 0 || line[3] < '0' || line[3] > '9')
            continue;
        std::istringstream fields(line.substr(3));
        int cpu = -1;
        fields >> cpu;
        bool mine = false;
        for (const int c : cpus_)
            mine = mine || c == cpu;
        if (!mine)
            continue;
        // Stops at steal: the kernel already counts guest time in user and nice.
        std::uint64_t value[8] = {};
        for (auto &v : value)
            fields >> v;
        for (const auto v : value)
            ticks.total += v;
        ticks.steal += value[7];
    }
    return ticks;
}

void StolenTime::report(benchmark::State &state) const
{
    const Ticks now = read();
    // If total grew by 400 ticks and steal by 20, the counter is 5. Without growth, as when no CPU
    // matched, it stays unset.
    if (now.total > start_.total)
        state.counters["steal_pct"] = 100.0 * double(now.steal - start_.steal) / double(now.total - start_.total);
}

}  // namespace bench
