#pragma once
// Free space against a system tool's. The suite's other programs write and remove
// files on the same volume while a case compares, so one pair of readings can be
// hundreds of megabytes apart on a busy machine. A pair agrees when the totals are
// equal and the tool's free space is within `slack` of ours, or lies between our
// readings taken just before and just after it; a reading that is wrong (another
// block size, the reserved blocks counted as free) disagrees on every try.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <thread>

namespace testing_support {

struct VolumeReading {
    std::int64_t total = 0;
    std::int64_t available = 0;
};

struct VolumeReadings {
    VolumeReading ours;
    VolumeReading theirs;
    bool agree = false;
};

inline VolumeReadings compareVolumeReadings(const std::function<VolumeReading()> &ours,
                                            const std::function<VolumeReading()> &theirs,
                                            std::int64_t slack, int attempts = 10)
{
    VolumeReadings last;
    for (int i = 0; i < attempts; ++i) {
        const auto before = ours();
        const auto tool = theirs();
        const auto after = ours();
        const auto low = std::min(before.available, after.available) - slack;
        const auto high = std::max(before.available, after.available) + slack;
        last = {before, tool, before.total == tool.total && after.total == tool.total
                                  && tool.available >= low && tool.available <= high};
        if (last.agree)
            return last;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return last;
}

}  // namespace testing_support
