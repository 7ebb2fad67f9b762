#pragma once
// How old a date is, in a few ranges of whole hours before now.

#include <chrono>
#include <cstdint>

namespace app {

enum class ImageAgeBucket : std::uint8_t {
    lessThanOneHour,      // 0 h
    lessThanTwelveHours,  // 1 ... 11 h
    lessThanOneDay,       // 12 ... 23 h
    lessThanOneWeek,      // 24 ... 167 h
    lessThanOneMonth,     // 168 ... 719 h
    moreThanOneMonth,     // 720 h or more, or a date an hour or more in the future
    unknown,              // for callers without a date
};

// Whole hours from `date` to `now`, truncated toward zero.
ImageAgeBucket imageAgeBucket(std::chrono::system_clock::time_point date,
                              std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

}  // namespace app
