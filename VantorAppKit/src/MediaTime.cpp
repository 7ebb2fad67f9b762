#include <VantorAppKit/MediaTime.h>

#include <cmath>
#include <limits>
#include <numeric>

#include <fmt/format.h>

namespace appkit {
namespace {

using Wide = __int128;

// Where a time stands in the media framework's ordering.
enum class Category : int { negativeInfinity = 0, numeric = 1, indefinite = 2, positiveInfinity = 3, invalid = 4 };

Category category(const MediaTime &time)
{
    if (!time.isValid())
        return Category::invalid;
    if (time.flags & time_flags::positiveInfinity)
        return Category::positiveInfinity;
    if (time.flags & time_flags::negativeInfinity)
        return Category::negativeInfinity;
    if (time.flags & time_flags::indefinite)
        return Category::indefinite;
    // A valid flag over a timescale that is not positive names no instant.
    return time.timescale > 0 ? Category::numeric : Category::invalid;
}

// round(numerator / denominator), halves away from zero; denominator > 0.
Wide roundedQuotient(Wide numerator, Wide denominator, bool &inexact)
{
    Wide quotient = numerator / denominator;
    const Wide remainder = numerator % denominator;
    if (remainder != 0) {
        inexact = true;
        const Wide twice = (remainder < 0 ? -remainder : remainder) * 2;
        if (twice >= denominator)
            quotient += numerator < 0 ? -1 : 1;
    }
    return quotient;
}

bool fitsInt64(Wide value)
{
    return value >= std::numeric_limits<std::int64_t>::min() && value <= std::numeric_limits<std::int64_t>::max();
}

// a + sign * b for two numeric times of the same epoch.
MediaTime numericSum(const MediaTime &a, const MediaTime &b, int sign)
{
    const Wide common = std::lcm(std::int64_t(a.timescale), std::int64_t(b.timescale));
    const Wide numerator = Wide(a.value) * (common / a.timescale) + sign * Wide(b.value) * (common / b.timescale);
    bool rounded = ((a.flags | b.flags) & time_flags::hasBeenRounded) != 0;
    Wide timescale = common <= maxTimescale ? common : Wide(maxTimescale);
    for (;;) {
        bool inexact = false;
        const Wide value = roundedQuotient(numerator * timescale, common, inexact);
        if (fitsInt64(value)) {
            const std::uint32_t flags = time_flags::valid | ((rounded || inexact) ? time_flags::hasBeenRounded : 0);
            return MediaTime{std::int64_t(value), std::int32_t(timescale), flags, a.epoch};
        }
        if (timescale == 1)
            return numerator < 0 ? MediaTime::negativeInfinity() : MediaTime::positiveInfinity();
        timescale /= 2;
        rounded = true;
    }
}

MediaTime sum(const MediaTime &a, const MediaTime &b, int sign)
{
    const Category left = category(a);
    Category right = category(b);
    if (sign < 0 && right == Category::positiveInfinity)
        right = Category::negativeInfinity;
    else if (sign < 0 && right == Category::negativeInfinity)
        right = Category::positiveInfinity;
    if (left == Category::invalid || right == Category::invalid)
        return MediaTime::invalid();
    if (left == Category::indefinite || right == Category::indefinite)
        return MediaTime::indefinite();
    const bool infinite = left != Category::numeric || right != Category::numeric;
    if (infinite) {
        if (left != Category::numeric && right != Category::numeric && left != right)
            return MediaTime::invalid();  // +inf and -inf cancel into nothing
        const Category result = left != Category::numeric ? left : right;
        return result == Category::positiveInfinity ? MediaTime::positiveInfinity() : MediaTime::negativeInfinity();
    }
    if (a.epoch != b.epoch)
        return MediaTime::invalid();
    return numericSum(a, b, sign);
}

}  // namespace

MediaTime withValue(const MediaTime &like, long double value)
{
    if (std::isnan(value))
        return MediaTime::invalid();
    if (value >= 0x1p63L)
        return MediaTime::positiveInfinity();
    if (value <= -0x1p63L - 1.0L)
        return MediaTime::negativeInfinity();
    MediaTime result = like;
    result.value = std::int64_t(value);
    return result;
}

double MediaTime::seconds() const
{
    return isNumeric() ? double(value) / double(timescale) : 0.0;
}

int compare(const MediaTime &a, const MediaTime &b)
{
    const Category left = category(a);
    const Category right = category(b);
    if (left != right)
        return int(left) < int(right) ? -1 : 1;
    if (left != Category::numeric)
        return 0;
    if (a.epoch != b.epoch)
        return a.epoch < b.epoch ? -1 : 1;
    const Wide l = Wide(a.value) * b.timescale;
    const Wide r = Wide(b.value) * a.timescale;
    return l < r ? -1 : (l > r ? 1 : 0);
}

MediaTime operator+(const MediaTime &a, const MediaTime &b)
{
    return sum(a, b, 1);
}

MediaTime operator-(const MediaTime &a, const MediaTime &b)
{
    return sum(a, b, -1);
}

std::string text(const MediaTime &time)
{
    switch (category(time)) {
    case Category::negativeInfinity: return "-inf";
    case Category::positiveInfinity: return "+inf";
    case Category::indefinite: return "indefinite";
    case Category::invalid: return "invalid";
    case Category::numeric: break;
    }
    return fmt::format("{}/{}", time.value, time.timescale);
}

platform::media::Time toPlatformTime(const MediaTime &time)
{
    return time.isNumeric() ? platform::media::Time::make(time.value, time.timescale)
                            : platform::media::Time::invalid();
}

MediaTime fromPlatformTime(const platform::media::Time &time)
{
    return time.isValid() ? MediaTime::make(time.value, time.timescale) : MediaTime::invalid();
}

bool TimeRange::contains(const MediaTime &time) const
{
    return isValid() && time.isNumeric() && start <= time && time < end();
}

bool operator==(const TimeRange &a, const TimeRange &b)
{
    return a.start == b.start && a.duration == b.duration;
}

}  // namespace appkit
