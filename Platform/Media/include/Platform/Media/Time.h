#pragma once
// Media time values: a rational time (value / timescale seconds), the dimensions
// of a video frame, and four-character codes.
//
// Thread rules: plain values; every function may be called from any thread.

#include <cstdint>
#include <string>
#include <string_view>

namespace platform::media {

// A time as value / timescale seconds. An invalid time (timescale 0 or the valid
// flag clear) stands for "no time"; comparisons of valid times are exact.
struct Time {
    std::int64_t value = 0;
    std::int32_t timescale = 0;
    bool valid = false;

    static constexpr Time make(std::int64_t value, std::int32_t timescale)
    {
        return Time{value, timescale, timescale > 0};
    }
    static constexpr Time invalid() { return Time{}; }
    static Time fromSeconds(double seconds, std::int32_t timescale);

    constexpr bool isValid() const { return valid && timescale > 0; }
    // Seconds as a double; 0 for an invalid time.
    double seconds() const;

    // Exact rational comparison; an invalid time equals only another invalid time
    // and orders before every valid one.
    friend bool operator==(const Time &a, const Time &b);
    friend int compare(const Time &a, const Time &b);
};

// "{value}/{timescale}" or "invalid".
std::string text(const Time &time);

// The width and height of a video frame, in pixels.
struct VideoDimensions {
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool operator==(const VideoDimensions &) const = default;
};

// A four-character code such as '420v', stored big-endian in 32 bits: the first
// character is the most significant byte.
using FourCharCode = std::uint32_t;

constexpr FourCharCode fourCC(const char (&code)[5])
{
    return (FourCharCode(std::uint8_t(code[0])) << 24) | (FourCharCode(std::uint8_t(code[1])) << 16) |
           (FourCharCode(std::uint8_t(code[2])) << 8) | FourCharCode(std::uint8_t(code[3]));
}
// The four characters of a code; bytes outside printable ASCII are written as '?'.
std::string fourCCText(FourCharCode code);
// The code of a four-character text; 0 when the text is not four characters long.
FourCharCode fourCCFromText(std::string_view text);

}  // namespace platform::media
