/*
 * Checks that an image's age, cut to whole hours, lands in the right bucket, with both sides of
 * each boundary and times in the future.
 */
#include <App/LutLibrary/ImageAgeBucket.h>

#include <gtest/gtest.h>

namespace {

using app::ImageAgeBucket;
using namespace std::chrono;

TEST(ImageAgeBucket, WholeHoursBeforeNow)
{
    const auto now = sys_days(year(2026) / 12 / 16) + hours(23);
    struct Case {
        system_clock::duration age;
        ImageAgeBucket expected;
    };
    // Cutting goes toward zero, so 59 minutes ahead still counts as 0 hours, while a full hour
    // ahead falls into the oldest bucket. A month is 30 days: 719 hours is inside, 720 is not.
    const Case cases[] = {
        {minutes(0), ImageAgeBucket::lessThanOneHour},
        {minutes(59), ImageAgeBucket::lessThanOneHour},
        {-minutes(59), ImageAgeBucket::lessThanOneHour},
        {minutes(60), ImageAgeBucket::lessThanTwelveHours},
        {hours(11) + minutes(59), ImageAgeBucket::lessThanTwelveHours},
        {hours(12), ImageAgeBucket::lessThanOneDay},
        {hours(23), ImageAgeBucket::lessThanOneDay},
        {hours(24), ImageAgeBucket::lessThanOneWeek},
        {hours(167), ImageAgeBucket::lessThanOneWeek},
        {hours(168), ImageAgeBucket::lessThanOneMonth},
        {hours(719), ImageAgeBucket::lessThanOneMonth},
        {hours(720), ImageAgeBucket::moreThanOneMonth},
        {-hours(1), ImageAgeBucket::moreThanOneMonth},
    };
    for (const auto &c : cases)
        EXPECT_EQ(app::imageAgeBucket(now - c.age, now), c.expected) << duration_cast<minutes>(c.age).count();
    // Subtracting the minimum time from a positive now overflows the tick count, so the extremes
    // need an answer without relying on that difference.
    EXPECT_EQ(app::imageAgeBucket(system_clock::time_point::min(), now), ImageAgeBucket::moreThanOneMonth);
    EXPECT_EQ(app::imageAgeBucket(system_clock::time_point::max(), now), ImageAgeBucket::moreThanOneMonth);
}

}  // namespace
