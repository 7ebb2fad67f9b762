/*
 * Checks media time arithmetic, ordering, half-open ranges and conversion to and from the
 * platform's time type. The first three tests walk tables of named cases, and the trace set for
 * each row puts its name into any failure, since the expectations let the loop run on. Sums and
 * differences are compared field by field, while the ordering test looks only at the sign that
 * compare() returns.
 */
#include <VantorAppKit/MediaTime.h>

#include <cstdint>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace appkit {
namespace {

using namespace time_flags;

// Builds a time of value / timescale seconds, valid and in epoch 0 unless told otherwise. The
// third argument is the flags, so t(7, 0, 0) lacks the valid flag, and an epoch can be given only
// after explicit flags.
MediaTime t(std::int64_t value, std::int32_t timescale, std::uint32_t flags = valid, std::int64_t epoch = 0)
{
    return MediaTime{value, timescale, flags, epoch};
}

// compare() calls 1/30 and 20/600 equal, so the fields are checked one by one to catch a wrong
// timescale, rounding mark or epoch as well.
void expectFields(const MediaTime &actual, const MediaTime &expected)
{
    EXPECT_EQ(actual.value, expected.value);
    EXPECT_EQ(actual.timescale, expected.timescale);
    EXPECT_EQ(actual.flags, expected.flags);
    EXPECT_EQ(actual.epoch, expected.epoch);
}

TEST(MediaTimeArithmetic, SumsAndDifferencesAreExactAcrossTimescales)
{
    constexpr auto max64 = std::numeric_limits<std::int64_t>::max();
    struct Case {
        const char *name;
        MediaTime a, b;
        bool subtract;
        MediaTime expected;  // compared field for field
    };
    // 1/30 + 1/24 becomes 4/120 + 5/120 = 9/120. The two timescales near a billion share no
    // factor, so their lcm is their product, far beyond 32 bits. Twice max64 over 2 equals max64
    // over 1 exactly, yet the result still carries the rounding mark; at timescale 1 there is
    // nothing left to halve, hence infinity.
    const std::vector<Case> cases = {
        {"same timescale keeps it", t(900, 600), t(300, 600), false, t(1200, 600)},
        {"different timescales meet at their lcm", t(1, 30), t(1, 24), false, t(9, 120)},
        {"1001-based rate with whole seconds", t(1001, 30000), t(1, 1), false, t(31001, 30000)},
        {"difference across timescales", t(3, 2), t(1, 3), true, t(7, 6)},
        {"difference may go negative", t(1, 600), t(1, 30), true, t(-19, 600)},
        {"lcm above the largest timescale is rounded and marked",
         t(1, 999'999'937), t(1, 999'999'929), false, t(2, maxTimescale, valid | hasBeenRounded)},
        {"rounded operand marks the result", t(1, 600, valid | hasBeenRounded), t(1, 600), false,
         t(2, 600, valid | hasBeenRounded)},
        {"overflowing value halves the timescale", t(max64, 2), t(max64, 2), false,
         t(max64, 1, valid | hasBeenRounded)},
        {"overflow even at timescale 1 becomes +inf", t(max64, 1), t(1, 1), false, MediaTime::positiveInfinity()},
        {"invalid operand", MediaTime::invalid(), t(1, 1), false, MediaTime::invalid()},
        {"valid flag over timescale 0 counts as invalid", t(5, 0), t(1, 1), false, MediaTime::invalid()},
        {"indefinite wins over a number", t(1, 1), MediaTime::indefinite(), false, MediaTime::indefinite()},
        {"+inf plus a number", MediaTime::positiveInfinity(), t(1, 1), false, MediaTime::positiveInfinity()},
        {"number minus +inf", t(1, 1), MediaTime::positiveInfinity(), true, MediaTime::negativeInfinity()},
        {"+inf plus -inf is invalid", MediaTime::positiveInfinity(), MediaTime::negativeInfinity(), false,
         MediaTime::invalid()},
        {"+inf minus +inf is invalid", MediaTime::positiveInfinity(), MediaTime::positiveInfinity(), true,
         MediaTime::invalid()},
        {"different epochs are invalid", t(1, 1, valid, 0), t(1, 1, valid, 1), false, MediaTime::invalid()},
        {"epoch carries over", t(1, 1, valid, 3), t(1, 1, valid, 3), false, t(2, 1, valid, 3)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        expectFields(c.subtract ? c.a - c.b : c.a + c.b, c.expected);
    }
}

TEST(MediaTimeArithmetic, ComparisonIsExactAndOrdersSpecialTimes)
{
    struct Case {
        const char *name;
        MediaTime a, b;
        int expected;
    };
    // Cross products decide the close cases: 1001 * 600 = 600600 beats 20 * 30000 = 600000. For
    // the large values these products need more than 64 bits. The epoch outranks the value, so 5 s
    // in epoch 0 comes before 1 s in epoch 1.
    const std::vector<Case> cases = {
        {"same instant at different timescales", t(1, 30), t(20, 600), 0},
        {"1001 frame against its 600 rounding", t(1001, 30000), t(20, 600), 1},
        {"negative before zero", t(-1, 600), MediaTime::zero(), -1},
        {"large values do not overflow", t(std::numeric_limits<std::int64_t>::max(), 1000000000),
         t(std::numeric_limits<std::int64_t>::max() - 1, 999999999), -1},
        {"-inf before any number", MediaTime::negativeInfinity(), t(std::numeric_limits<std::int64_t>::min(), 1), -1},
        {"number before indefinite", t(1'000'000, 1), MediaTime::indefinite(), -1},
        {"indefinite before +inf", MediaTime::indefinite(), MediaTime::positiveInfinity(), -1},
        {"+inf before invalid", MediaTime::positiveInfinity(), MediaTime::invalid(), -1},
        {"invalid equals invalid", MediaTime::invalid(), t(7, 0, 0), 0},
        {"earlier epoch first", t(5, 1, valid, 0), t(1, 1, valid, 1), -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(compare(c.a, c.b), c.expected);
        // Swapping the operands must flip the sign, which covers the mirrored order of each row.
        EXPECT_EQ(compare(c.b, c.a), -c.expected);
    }
}

TEST(MediaTimeRange, SpansAreHalfOpen)
{
    // The second member is a duration, not an end: this range starts at 1 s, lasts 2 s and stops
    // at 3 s.
    const TimeRange oneToThree{t(600, 600), t(1200, 600)};
    const TimeRange empty{t(30, 30), t(0, 30)};
    const TimeRange negative{t(3, 1), t(-1, 1)};
    struct Case {
        const char *name;
        TimeRange range;
        MediaTime time;
        bool contained;
    };
    // 89999/30000 is just under 3 s and 90/30 is exactly 3 s. The time 5/2 lies between the
    // negative range's two ends, so it would be found inside if they were swapped.
    const std::vector<Case> cases = {
        {"start is inside", oneToThree, t(1, 1), true},
        {"just before the end, other timescale", oneToThree, t(89999, 30000), true},
        {"end is outside", oneToThree, t(90, 30), false},
        {"before the start", oneToThree, t(599, 600), false},
        {"empty range holds not even its start", empty, t(1, 1), false},
        {"negative duration holds nothing", negative, t(5, 2), false},
        {"an invalid time is never inside", oneToThree, MediaTime::invalid(), false},
        {"+inf is never inside", TimeRange{t(0, 1), MediaTime::positiveInfinity()}, MediaTime::positiveInfinity(),
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.range.contains(c.time), c.contained);
    }
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_FALSE(oneToThree.isEmpty());
    EXPECT_FALSE(negative.isValid());
    expectFields(oneToThree.end(), t(1800, 600));
    // Here the second argument is an end, so the duration is 5/120 - 4/120 = 1/120.
    EXPECT_EQ(TimeRange::fromStartEnd(t(1, 30), t(1, 24)), (TimeRange{t(1, 30), t(1, 120)}));
}

TEST(MediaTimeRange, PlatformTimesCarryOverExactly)
{
    const auto numeric = toPlatformTime(t(1001, 30000));
    EXPECT_TRUE(numeric.isValid());
    EXPECT_EQ(numeric.value, 1001);
    EXPECT_EQ(numeric.timescale, 30000);
    expectFields(fromPlatformTime(numeric), t(1001, 30000));
    // The last entry has its valid flag set, but a negative timescale is refused too. Infinite and
    // indefinite times all turn invalid, so they cannot be recovered by converting back.
    for (const auto &special : {MediaTime::invalid(), MediaTime::positiveInfinity(), MediaTime::indefinite(),
                                t(3, -600)})
        EXPECT_FALSE(toPlatformTime(special).isValid()) << text(special);
    expectFields(fromPlatformTime(platform::media::Time::invalid()), MediaTime::invalid());
}

}  // namespace
}  // namespace appkit
