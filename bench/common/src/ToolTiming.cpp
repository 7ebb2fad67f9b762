/*
 * Times a shell command over one frame and over many, and derives the cost of a single frame from
 * the difference. CPU time comes from the process-wide total for finished children, so other
 * children reaped during a run would be counted too.
 */
#include <Bench/ToolTiming.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <tuple>

#include <sys/resource.h>

namespace bench {
namespace {

// CPU time of the waited-for children so far (user + system), in seconds.
double childrenCpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    const auto seconds = [](const timeval &t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
    };
    return seconds(u.ru_utime) + seconds(u.ru_stime);
}

}  // namespace

ToolCost toolCostPerFrame(const std::function<std::string(int frames)> &command, int frames)
{
    const auto run = [&](int n) {
        // Built before the clocks are read, so its cost stays out.
        const auto line = command(n);
        const double cpu = childrenCpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        const int status = std::system(line.c_str());
        return std::tuple{status, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
                          childrenCpuSeconds() - cpu};
    };
    const auto [one, oneTime, oneCpu] = run(1);
    const auto [all, allTime, allCpu] = run(frames);
    // Fewer than two frames would leave nothing to divide by; {} keeps both costs at -1.
    if (one != 0 || all != 0 || frames < 2)
        return {};
    // With 9 frames in 1.0 s and one in 0.2 s, a frame costs 0.8 / 8 = 0.1 s. Noise can make the
    // long run the quicker one; clamping at 0 keeps that apart from failure, which is negative.
    return {std::max(0.0, allTime - oneTime) / (frames - 1), std::max(0.0, allCpu - oneCpu) / (frames - 1)};
}

double toolSecondsPerFrame(const std::function<std::string(int frames)> &command, int frames)
{
    return toolCostPerFrame(command, frames).wall;
}

}  // namespace bench
