// The camera screen's store-review request: captures, days since the last request,
// the kind of version change and a known battery case decide; a request stores its
// date and version.
#include <App/Presenter/ReviewRequest.h>

#include <App/Settings/KeyValueStore.h>
#include <VantorAppKit/PushNotifications.h>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using app::Date;

constexpr double kDay = 86400;

// Dates count from an arbitrary base, so day(100) is 700,000,000 + 100 * 86,400 = 708,640,000
// seconds. Fractions work too, which the 6.9-day row needs.
Date day(double d) { return Date{700'000'000 + d * kDay}; }

TEST(ReviewRequest, AskedOnlyWhenEveryRuleAllows)
{
    // Each refused row breaks one rule while the others hold, so a failure points at that rule: 19
    // captures against 20, 6.9 days against 7, a patch step against a minor one.
    const struct {
        const char *name;
        std::int64_t captures;
        bool voltshell;
        // A negative value puts the request in the future: -30 gives day(130).
        std::optional<double> lastRequestDay;  // days before "now" (day 100)
        std::optional<std::string> requestedVersion;
        std::string running;
        bool asked;
    } rows[] = {
        {"never asked, enough captures", 20, false, std::nullopt, std::nullopt, "5.1.0", true},
        {"never asked, 19 captures", 19, false, std::nullopt, std::nullopt, "5.1.0", false},
        {"a battery case is known", 500, true, std::nullopt, std::nullopt, "5.1.0", false},
        {"newer minor, 7 days", 20, false, 7, "5.0.3", "5.1.0", true},
        {"newer major, 30 days", 20, false, 30, "4.9.9", "5.0.0", true},
        {"newer minor, 6.9 days", 20, false, 6.9, "5.0.3", "5.1.0", false},
        {"newer patch, 60 days", 20, false, 60, "5.1.0", "5.1.1", false},
        {"same version, 60 days", 20, false, 60, "5.1.0", "5.1.0", false},
        {"older version, 60 days", 20, false, 60, "5.2.0", "5.1.0", false},
        {"a date without a version, 60 days", 20, false, 60, std::nullopt, "5.1.0", false},
        {"newer minor, request dated ahead", 20, false, -30, "5.0.0", "5.1.0", false},
        {"newer minor, 7 days, 19 captures", 19, false, 7, "5.0.0", "5.1.0", false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh store for each row, since an allowed row writes a date and version that would
        // otherwise decide the next one.
        app::KeyValueAppSettingsProvider settings(std::make_shared<app::InMemoryKeyValueStore>());
        settings.general().setCaptureCountSinceFirstLaunchOrLastCrash(row.captures);
        settings.hardware().setVoltshellExists(row.voltshell);
        // Date and version are set independently and stay unset when empty, which separates "never
        // asked" from a date without a version.
        if (row.lastRequestDay)
            settings.general().setLastReviewRequestDate(day(100 - *row.lastRequestDay));
        if (row.requestedVersion)
            settings.general().setReviewRequestedVersion(app::FotaroVersion(*row.requestedVersion));
        appkit::RecordingReviewPrompter prompter;
        const bool asked = app::requestStoreReviewIfDue(settings, app::FotaroVersion(row.running), day(100), prompter);
        EXPECT_EQ(asked, row.asked);
        // The returned answer and the prompts actually made must agree.
        EXPECT_EQ(prompter.requests(), row.asked ? 1 : 0);
        if (row.asked) {
            EXPECT_EQ(settings.general().lastReviewRequestDate(), day(100));
            EXPECT_EQ(settings.general().reviewRequestedVersion(), app::FotaroVersion(row.running));
            // At once again: the request just stored holds the next one back.
            EXPECT_FALSE(app::requestStoreReviewIfDue(settings, app::FotaroVersion(row.running), day(100), prompter));
        } else {
            // Compares presence only: a refusal must not add a version where there was none.
            EXPECT_EQ(settings.general().reviewRequestedVersion().has_value(), row.requestedVersion.has_value())
                << "nothing stored";
        }
    }
}

TEST(ReviewRequest, DaysAreWholeDays)
{
    // Part days are dropped, not rounded: 6.99 gives 6, still short of a week.
    EXPECT_EQ(app::daysSince(day(0), day(6.99)), 6);
    EXPECT_EQ(app::daysSince(day(0), day(7)), 7);
    EXPECT_EQ(app::daysSince(day(3), day(0)), -3);
    // Converting NaN to an integer is undefined in C++, so an unusable date has a fixed answer of
    // -1.
    EXPECT_EQ(app::daysSince(Date{NAN}, day(0)), -1);
}

}  // namespace
