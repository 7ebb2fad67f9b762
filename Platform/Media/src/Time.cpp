/*
 * Converts media times, held as integer ticks over a timescale, to and from seconds, compares them
 * exactly, and turns four-character codes into text and back.
 */
#include <Platform/Media/Time.h>

#include <cmath>

#include <fmt/format.h>

namespace platform::media {

Time Time::fromSeconds(double seconds, std::int32_t timescale)
{
    if (!std::isfinite(seconds) || timescale <= 0)
        return invalid();
    const double value = std::round(seconds * timescale);
    // Int64 ends near 9.22e18; casting a double beyond it would be undefined.
    if (std::fabs(value) > 9.0e18)
        return invalid();
    return make(static_cast<std::int64_t>(value), timescale);
}

double Time::seconds() const
{
    return isValid() ? double(value) / double(timescale) : 0.0;
}

int compare(const Time &a, const Time &b)
{
    // An invalid time sorts before a valid one; two invalid times are equal.
    if (!a.isValid() || !b.isValid())
        return int(a.isValid()) - int(b.isValid());
    // The products can exceed 64 bits. 1/2 against 300/600 gives 600 on both sides, hence equal.
    const __int128 left = static_cast<__int128>(a.value) * b.timescale;
    const __int128 right = static_cast<__int128>(b.value) * a.timescale;
    return left < right ? -1 : (left > right ? 1 : 0);
}

bool operator==(const Time &a, const Time &b)
{
    return compare(a, b) == 0;
}

std::string text(const Time &time)
{
    return time.isValid() ? fmt::format("{}/{}", time.value, time.timescale) : std::string("invalid");
}

std::string fourCCText(FourCharCode code)
{
    // Bytes outside printable ASCII stay '?', so fourCCFromText cannot restore such a code.
    std::string out(4, '?');
    for (int i = 0; i < 4; ++i) {
        const auto c = static_cast<unsigned char>((code >> (24 - 8 * i)) & 0xff);
        if (c >= 0x20 && c < 0x7f)
            out[i] = static_cast<char>(c);
    }
    return out;
}

FourCharCode fourCCFromText(std::string_view text)
{
    if (text.size() != 4)
        return 0;
    FourCharCode code = 0;
    // Without the unsigned cast, a negative char would sign-extend over the characters already
    // shifted in.
    for (char c : text)
        code = (code << 8) | static_cast<unsigned char>(c);
    return code;
}

}  // namespace platform::media
