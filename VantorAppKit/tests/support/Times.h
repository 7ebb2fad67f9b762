#pragma once
// Time and edit helpers of the editing-kit tests.

#include <cmath>
#include <ostream>

#include <VantorAppKit/Edit.h>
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

// An edit trimmed to `from`-`to` s, with an optional slow-motion range and mute.
inline std::shared_ptr<Edit> trimmed(const std::shared_ptr<URLAsset> &asset, double from, double to,
                                     std::optional<TimeRange> slowMo = std::nullopt, bool mute = false)
{
    EditFields fields;
    fields.start = sec(from);
    fields.end = sec(to);
    fields.slowMoRange = slowMo;
    fields.mute = mute;
    return Edit::make(asset, fields);
}
}  // namespace testing

}  // namespace appkit
