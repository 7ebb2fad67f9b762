#include <Bench/ToolTiming.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <utility>

namespace bench {

double toolSecondsPerFrame(const std::function<std::string(int frames)> &command, int frames)
{
    const auto run = [&](int n) {
        const auto start = std::chrono::steady_clock::now();
        const int status = std::system(command(n).c_str());
        return std::pair{status, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()};
    };
    const auto [one, oneTime] = run(1);
    const auto [all, allTime] = run(frames);
    if (one != 0 || all != 0)
        return -1.0;
    return std::max(0.0, allTime - oneTime) / (frames - 1);
}

}  // namespace bench
