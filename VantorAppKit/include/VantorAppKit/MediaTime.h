#pragma once
// Exact media times and time ranges of the editing kit.
//
// A MediaTime keeps all four fields of a media time as they stand (value,
// timescale, raw flag bits, epoch), so that stored times read back bit for bit.
// Arithmetic follows the media framework's rules: operands of different
// timescales meet at their least common multiple, infinities and indefinite
// times propagate, and an invalid operand gives an invalid result.
//
// Thread rules: plain values; every function may be called from any thread.

#include <cstdint>
#include <string>

#include <Platform/Media/Time.h>

namespace appkit {

namespace time_flags {
inline constexpr std::uint32_t valid = 1;
inline constexpr std::uint32_t hasBeenRounded = 2;
inline constexpr std::uint32_t positiveInfinity = 4;
inline constexpr std::uint32_t negativeInfinity = 8;
inline constexpr std::uint32_t indefinite = 16;
}  // namespace time_flags

// The largest timescale a sum or difference is brought to; beyond it the
// result is rounded and marked as rounded.
inline constexpr std::int32_t maxTimescale = 1'000'000'000;

struct MediaTime {
    std::int64_t value = 0;
    std::int32_t timescale = 0;
    std::uint32_t flags = 0;
    std::int64_t epoch = 0;

    // value / timescale seconds, valid; an invalid time when timescale <= 0.
    static constexpr MediaTime make(std::int64_t value, std::int32_t timescale)
    {
        return timescale > 0 ? MediaTime{value, timescale, time_flags::valid, 0} : MediaTime{};
    }
    static constexpr MediaTime invalid() { return MediaTime{}; }
    static constexpr MediaTime zero() { return MediaTime{0, 1, time_flags::valid, 0}; }
    static constexpr MediaTime positiveInfinity()
    {
        return MediaTime{0, 0, time_flags::valid | time_flags::positiveInfinity, 0};
    }
    static constexpr MediaTime negativeInfinity()
    {
        return MediaTime{0, 0, time_flags::valid | time_flags::negativeInfinity, 0};
    }
    static constexpr MediaTime indefinite() { return MediaTime{0, 0, time_flags::valid | time_flags::indefinite, 0}; }

    constexpr bool isValid() const { return (flags & time_flags::valid) != 0; }
    constexpr bool isPositiveInfinity() const { return isValid() && (flags & time_flags::positiveInfinity) != 0; }
    constexpr bool isNegativeInfinity() const { return isValid() && (flags & time_flags::negativeInfinity) != 0; }
    constexpr bool isIndefinite() const { return isValid() && (flags & time_flags::indefinite) != 0; }
    // Valid, finite and definite, with a positive timescale: a time that has seconds.
    constexpr bool isNumeric() const
    {
        return isValid() && timescale > 0 &&
               (flags & (time_flags::positiveInfinity | time_flags::negativeInfinity | time_flags::indefinite)) == 0;
    }
    // Seconds as a double; 0 for a time that is not numeric.
    double seconds() const;

    // Field-for-field identity (what a stored time must keep).
    bool sameFields(const MediaTime &other) const
    {
        return value == other.value && timescale == other.timescale && flags == other.flags && epoch == other.epoch;
    }
};

// The media framework's ordering: negative infinity < numeric times (by epoch,
// then exact value) < indefinite < positive infinity < invalid. Numeric times
// of different timescales that name the same instant compare equal.
int compare(const MediaTime &a, const MediaTime &b);
inline bool operator==(const MediaTime &a, const MediaTime &b) { return compare(a, b) == 0; }
inline bool operator<(const MediaTime &a, const MediaTime &b) { return compare(a, b) < 0; }
inline bool operator<=(const MediaTime &a, const MediaTime &b) { return compare(a, b) <= 0; }
inline bool operator>(const MediaTime &a, const MediaTime &b) { return compare(a, b) > 0; }
inline bool operator>=(const MediaTime &a, const MediaTime &b) { return compare(a, b) >= 0; }

MediaTime operator+(const MediaTime &a, const MediaTime &b);
MediaTime operator-(const MediaTime &a, const MediaTime &b);

// `like` with its value replaced by `value` truncated toward zero; beyond the 64-bit
// range the result saturates to an infinity, as the sums do, and a value that is
// no number gives an invalid time.
MediaTime withValue(const MediaTime &like, long double value);

// "{value}/{timescale}", "+inf", "-inf", "indefinite" or "invalid".
std::string text(const MediaTime &time);

// The capture and movie layers' time: numeric times carry over exactly; every
// other time becomes (or comes from) the platform's invalid time.
platform::media::Time toPlatformTime(const MediaTime &time);
MediaTime fromPlatformTime(const platform::media::Time &time);

// A span of media time; its end is start + duration and is not part of it.
struct TimeRange {
    MediaTime start;
    MediaTime duration;

    static TimeRange fromStartEnd(const MediaTime &start, const MediaTime &end) { return {start, end - start}; }

    MediaTime end() const { return start + duration; }
    bool isValid() const { return start.isValid() && duration.isValid() && duration >= MediaTime::zero(); }
    bool isEmpty() const { return isValid() && duration == MediaTime::zero(); }
    // start <= time < end.
    bool contains(const MediaTime &time) const;
};

// Same start and same duration, compared as times.
bool operator==(const TimeRange &a, const TimeRange &b);

}  // namespace appkit
