#pragma once
// Time helpers of the editing-kit tests.

#include <cmath>
#include <ostream>

#include <VantorAppKit/MediaTime.h>

namespace appkit {

inline void PrintTo(const MediaTime &time, std::ostream *out) { *out << text(time) << " (" << time.seconds() << " s)"; }
inline void PrintTo(const TimeRange &range, std::ostream *out)
{
    *out << "[" << range.start.seconds() << " s, " << range.end().seconds() << " s)";
}

namespace testing {
// Seconds at timescale 600.
inline MediaTime sec(double seconds) { return MediaTime::make(std::llround(seconds * 600), 600); }
inline TimeRange span(double from, double to) { return TimeRange::fromStartEnd(sec(from), sec(to)); }
}  // namespace testing

}  // namespace appkit
