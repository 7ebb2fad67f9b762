/*
 * Turns durations and coordinates into text and parses dates written to a Unicode-style pattern.
 * Both text formatters first reduce their input to a whole number of seconds and only then split
 * it, so rounding carries correctly into the larger units. parseDate has toQtFormat rewrite the
 * pattern, lets Qt parse, and converts the result to the system clock after a range check.
 */
#include <App/Formatters/Formatters.h>

#include <QDateTime>
#include <QString>

#include <fmt/format.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace app {

std::optional<std::string> VideoTimeFormatter::string(double seconds) const
{
    // The bound keeps llround within 64 bits; larger values count as absent, just as NaN and
    // infinity do.
    if (!std::isfinite(seconds) || std::fabs(seconds) > 1e15)
        return std::nullopt;
    const auto total = static_cast<std::int64_t>(std::llround(std::fabs(seconds)));
    // Decided after rounding: -0.2 becomes 0 and prints "00:00", not "-00:00".
    const bool negative = seconds < 0 && total != 0;
    return fmt::format("{}{:02}:{:02}", negative ? "-" : "", total / 60, total % 60);
}

namespace {

struct DMS {
    std::int64_t degrees, minutes, seconds;
};

DMS split(std::int64_t totalSeconds)
{
    // Expects a total of zero or more. 175890 gives 48 degrees, a remainder of 3090, hence 51
    // minutes and 30 seconds.
    return {totalSeconds / 3600, (totalSeconds % 3600) / 60, totalSeconds % 60};
}

}  // namespace

std::string LocationFormatter::string(double latitude, double longitude)
{
    const DMS lat = split(static_cast<std::int64_t>(std::llround(std::fabs(latitude) * 3600.0)));
    const DMS lon = split(static_cast<std::int64_t>(std::trunc(std::fabs(longitude) * 3600.0)));
    // The split used absolute values, so the sign survives only in the letter; zero counts as N
    // and E.
    return fmt::format("{}° {}' {}\" {} {}° {}' {}\" {}", lat.degrees, lat.minutes, lat.seconds,
                       latitude >= 0 ? "N" : "S", lon.degrees, lon.minutes, lon.seconds, longitude >= 0 ? "E" : "W");
}

namespace {

// A date-format pattern (Unicode fields) in Qt's format letters. Literal text in
// single quotes stays quoted; letters Qt reads otherwise are mapped.
QString toQtFormat(std::string_view pattern)
{
    QString out;
    for (std::size_t i = 0; i < pattern.size();) {
        const char c = pattern[i];
        std::size_t run = 1;
        while (i + run < pattern.size() && pattern[i + run] == c)
            ++run;
        if (c == '\'') {
            // Quoted text is copied with its quotes, so the T in 'T' is not read as a field. An
            // unclosed quote takes the rest of the pattern.
            const auto close = pattern.find('\'', i + 1);
            const auto end = close == std::string_view::npos ? pattern.size() : close + 1;
            out += QString::fromUtf8(pattern.substr(i, end - i));
            i = end;
            continue;
        }
        switch (c) {
        // Qt writes milliseconds as z, three at most, so "SSS" becomes "zzz" and longer runs are
        // capped.
        case 'S': out += QString(int(std::min<std::size_t>(run, 3)), 'z'); break;  // fraction of a second
        case 'a': out += "AP"; break;
        case 'E': out += run >= 4 ? "dddd" : "ddd"; break;
        case 'Z': case 'x': case 'X': out += "t"; break;
        default: out += QString::fromUtf8(pattern.substr(i, run)); break;
        }
        i += run;
    }
    return out;
}

}  // namespace

std::optional<std::chrono::system_clock::time_point> parseDate(std::string_view text, std::string_view format)
{
    const QDateTime date = QDateTime::fromString(QString::fromUtf8(text.data(), qsizetype(text.size())),
                                                 toQtFormat(format));
    if (!date.isValid())
        return std::nullopt;
    // The clock counts nanoseconds: about 292 years either side of 1970. A date beyond
    // (a file may say the year 9999) is no date, not an overflow.
    const auto ms = date.toMSecsSinceEpoch();
    // Rounded toward zero to whole milliseconds, so any value within it converts back to the
    // clock's unit without overflow.
    const auto limit = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::duration::max()).count();
    if (ms > limit || ms < -limit)
        return std::nullopt;
    return std::chrono::system_clock::time_point(std::chrono::milliseconds(ms));
}

}  // namespace app
