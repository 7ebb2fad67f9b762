#pragma once
// Formatters of the gallery and the metadata sheet: durations as minutes and
// seconds, coordinates as degrees, minutes and seconds, and dates parsed with a
// date-format pattern.
//
// Thread rules: the formatters keep no shared state; any thread.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace app {

class VideoTimeFormatter {
public:
    // Minutes and seconds, zero-padded, hours folded into the minutes ("01:05",
    // "61:01"); the seconds rounded to the nearest. Absent for a duration that is not
    // a finite number.
    std::optional<std::string> string(double seconds) const;
};

class LocationFormatter {
public:
    LocationFormatter() = delete;
    // "48° 51' 30\" N 2° 17' 40\" E": the latitude's seconds rounded to the nearest
    // (halves away from zero), the longitude's cut toward zero.
    static std::string string(double latitude, double longitude);
};

// Parses `text` with a date-format pattern ("yyyy:MM:dd HH:mm:ss") in the local
// time zone; absent when it does not parse.
std::optional<std::chrono::system_clock::time_point> parseDate(std::string_view text, std::string_view format);

}  // namespace app
