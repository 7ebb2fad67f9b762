/*
 * Checks the formatters against worked values, with the cases chosen around rounding, carrying and
 * signs. The date test converts the parsed time back with localtime_r and compares the fields, so
 * it depends on no particular time zone.
 */
#include <App/Formatters/Formatters.h>

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <limits>

TEST(VideoTimeFormatter, MinutesAndSecondsPadded)
{
    const app::VideoTimeFormatter formatter;
    // 59.6 rounds to 60 and carries to "01:00", while 59.4 stays at "00:59". 3661 shows hours
    // folded into minutes, and -0.2 loses its sign because it rounds to zero.
    const struct {
        double seconds;
        const char *text;
    } cases[] = {
        {0, "00:00"}, {5, "00:05"}, {65, "01:05"}, {599, "09:59"}, {3600, "60:00"}, {3661, "61:01"},
        {59.6, "01:00"}, {59.4, "00:59"}, {-65, "-01:05"}, {-0.2, "00:00"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(formatter.string(c.seconds), c.text) << c.seconds;
    EXPECT_EQ(formatter.string(std::numeric_limits<double>::quiet_NaN()), std::nullopt);
    EXPECT_EQ(formatter.string(std::numeric_limits<double>::infinity()), std::nullopt);
}

TEST(LocationFormatter, DegreesMinutesSeconds)
{
    // 48.8584 N = 48° 51' 30.24" (rounded: 30); 2.2945 E = 2° 17' 40.2" (cut: 40).
    EXPECT_EQ(app::LocationFormatter::string(48.8584, 2.2945), "48° 51' 30\" N 2° 17' 40\" E");
    // -0.1276 = 0° 7' 39.36": W; -33.8568 = 33° 51' 24.48" rounded to 24: S.
    EXPECT_EQ(app::LocationFormatter::string(-33.8568, -0.1276), "33° 51' 24\" S 0° 7' 39\" W");
    // Rounding the latitude can carry into the minutes and degrees.
    EXPECT_EQ(app::LocationFormatter::string(10.99999, 0), "11° 0' 0\" N 0° 0' 0\" E");
    // The longitude is cut, never rounded up: 0.0002777 deg is 0.9997 s.
    EXPECT_EQ(app::LocationFormatter::string(0, 0.0002777), "0° 0' 0\" N 0° 0' 0\" E");
}

TEST(ParseDate, MetadataPattern)
{
    const auto date = app::parseDate("2023:07:14 18:05:09", "yyyy:MM:dd HH:mm:ss");
    ASSERT_TRUE(date.has_value());
    const std::time_t t = std::chrono::system_clock::to_time_t(*date);
    std::tm local{};
    localtime_r(&t, &local);
    EXPECT_EQ(local.tm_year + 1900, 2023);
    EXPECT_EQ(local.tm_mon + 1, 7);
    EXPECT_EQ(local.tm_mday, 14);
    EXPECT_EQ(local.tm_hour, 18);
    EXPECT_EQ(local.tm_min, 5);
    EXPECT_EQ(local.tm_sec, 9);

    // Refused in turn: wrong separators with no time, empty text, and a month 13 with a day 40.
    EXPECT_EQ(app::parseDate("2023-07-14", "yyyy:MM:dd HH:mm:ss"), std::nullopt);
    EXPECT_EQ(app::parseDate("", "yyyy:MM:dd HH:mm:ss"), std::nullopt);
    EXPECT_EQ(app::parseDate("2023:13:40 18:05:09", "yyyy:MM:dd HH:mm:ss"), std::nullopt);
    // Covers the quoted literal and the fraction of a second; only the success of the parse is
    // checked.
    EXPECT_TRUE(app::parseDate("2023-07-14T18:05:09.250", "yyyy-MM-dd'T'HH:mm:ss.SSS").has_value());
}
