/*
 * Sorts a date into an age range by the whole hours between it and now.
 */
#include <App/LutLibrary/ImageAgeBucket.h>

namespace app {

ImageAgeBucket imageAgeBucket(std::chrono::system_clock::time_point date, std::chrono::system_clock::time_point now)
{
    using Rep = std::chrono::system_clock::duration::rep;
    Rep difference = 0;
    // Dates centuries apart overflow the clock's ticks: they are more than a month
    // away either way.
    if (__builtin_sub_overflow(now.time_since_epoch().count(), date.time_since_epoch().count(), &difference))
        return ImageAgeBucket::moreThanOneMonth;
    // The cast drops fractions toward zero: 11 h 59 min give 11, so the ranges below leave no
    // gaps. A date less than an hour ahead of now gives 0 too.
    const auto hours = std::chrono::duration_cast<std::chrono::hours>(std::chrono::system_clock::duration(difference)).count();
    if (hours == 0)
        return ImageAgeBucket::lessThanOneHour;
    if (hours >= 1 && hours <= 11)
        return ImageAgeBucket::lessThanTwelveHours;
    if (hours >= 12 && hours <= 23)
        return ImageAgeBucket::lessThanOneDay;
    if (hours >= 24 && hours <= 167)
        return ImageAgeBucket::lessThanOneWeek;
    if (hours >= 168 && hours <= 719)
        return ImageAgeBucket::lessThanOneMonth;
    // Reached from 720 hours (30 days) on, and by negative counts.
    return ImageAgeBucket::moreThanOneMonth;
}

}  // namespace app
