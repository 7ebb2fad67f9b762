// The feed's formats and the rules of one announcement, against dates and texts
// worked out by hand.
#include <App/Announcements/AnnouncementFeed.h>
#include <App/Announcements/AnnouncementHandler.h>
#include <Platform/Defaults/Suite.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>

namespace app {
namespace {

std::string feedFile(const std::string &name)
{
    // A file that cannot be opened yields an empty string here, with no error raised.
    std::ifstream in(std::string(VANTOR_TEST_DATA_DIR) + "/feed/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// 2025-03-01T12:00:00Z, counted from 2001-01-01 by hand: 24 years of which 6 leap
// (2004 … 2024) = 8766 days, then 31 + 28 days of 2025.
constexpr double kFeedNoon = (8766.0 + 59.0) * 86400.0 + 12 * 3600.0;

TEST(AnnouncementDates, InternetDateTimes)
{
    struct Row {
        const char *text;
        std::optional<double> seconds;
    };
    // The offset is subtracted: 13:00 at +01:00 and 07:30 at -0430 are both noon UTC, and the
    // colon in the offset may be missing. Times before the reference date are negative. A day the
    // month lacks, hour 24 and a blank in place of the T are refused, not rolled over.
    const Row rows[] = {
        {"2001-01-01T00:00:00Z", 0.0},
        {"2025-03-01T12:00:00Z", kFeedNoon},
        {"2025-03-01T13:00:00+01:00", kFeedNoon},
        {"2025-03-01T07:30:00-0430", kFeedNoon},
        {"2000-12-31T23:59:59Z", -1.0},
        {"2025-03-01T12:00:00.500Z", std::nullopt},  // no fractional seconds
        {"2025-03-01T12:00:00", std::nullopt},       // no zone
        {"2025-02-30T12:00:00Z", std::nullopt},
        {"2025-03-01 12:00:00Z", std::nullopt},
        {"2025-03-01T24:00:00Z", std::nullopt},
        {"", std::nullopt},
        {"soon", std::nullopt},
    };
    for (const auto &row : rows)
        EXPECT_EQ(parseInternetDate(row.text), row.seconds) << row.text;
}

// The sample record with its window replaced. The alternative dates are set directly, not through
// withOfferWindow(), which would move the end to the close of a local day and rewrite the expiry
// text.
Announcement record(std::optional<std::string> start, std::optional<std::string> end,
                    std::optional<double> altStart = std::nullopt, std::optional<double> altEnd = std::nullopt)
{
    Announcement a = *decodeAnnouncementFile(feedFile("spring-sale.json"));
    a = withField(a, "startDate", start);
    a = withField(a, "endDate", end);
    a.altStartDate = altStart;
    a.altEndDate = altEnd;
    return a;
}

TEST(AnnouncementDates, WindowAndEnd)
{
    const std::string start = "2025-03-01T00:00:00Z", end = "2025-03-02T00:00:00Z";
    // The same two midnights as numbers, 12 hours either side of noon.
    const double s = kFeedNoon - 12 * 3600, e = kFeedNoon + 12 * 3600;
    struct Row {
        const char *what;
        Announcement a;
        double now;
        bool within;
        bool ended;
    };
    // Both edges are exclusive: at the exact end a record is neither within its window nor ended,
    // and one second later it has ended. A start alone is never within. The alternative pair
    // counts only when the contents lack a usable pair, so an unreadable end hands the whole
    // decision to it, readable start or not.
    const Row rows[] = {
        {"inside", record(start, end), kFeedNoon, true, false},
        {"at the start", record(start, end), s, false, false},
        {"at the end", record(start, end), e, false, false},
        {"after the end", record(start, end), e + 1, false, true},
        {"start only, no alternative", record(start, std::nullopt), kFeedNoon, false, false},
        {"contents win over the alternative", record(start, end, e + 10, e + 20), kFeedNoon, true, false},
        {"bad end: the alternative decides", record(start, "tomorrow", e + 10, e + 20), kFeedNoon, false, false},
        {"bad end: the alternative ends", record(start, "tomorrow", s - 20, s - 10), kFeedNoon, false, true},
        {"alternative only", record(std::nullopt, std::nullopt, s, e), kFeedNoon, true, false},
        {"nothing", record(std::nullopt, std::nullopt), kFeedNoon, false, false},
    };
    for (const auto &row : rows) {
        EXPECT_EQ(isWithinDateWindow(row.a, row.now), row.within) << row.what;
        EXPECT_EQ(hasEnded(row.a, row.now), row.ended) << row.what;
    }
}

TEST(AnnouncementDates, OfferWindowEndsAtTheLastSecondOfTheLocalDay)
{
    const char *zone = std::getenv("TZ");
    // Copied because setenv() may invalidate the pointer's text; `zone` itself is later used only
    // to tell unset from set.
    const std::string saved = zone ? zone : "";
    setenv("TZ", "America/Los_Angeles", 1);
    tzset();
    // 2024-11-25T08:00:00Z and six days later: 2024-12-01T08:00:00Z is 00:00 PST on
    // Dec 1, whose last second is 2024-12-02T07:59:59Z.
    const double start = *parseInternetDate("2024-11-25T08:00:00Z");
    const double end = start + 6 * 86400;
    // The end falls on the first second of a local day, so it moves forward by 86399 seconds to
    // that day's last one, not back to the day before.
    const Announcement offered = withOfferWindow(record(std::nullopt, std::nullopt), start, end);
    EXPECT_EQ(offered.altStartDate, start);
    EXPECT_EQ(offered.altEndDate, *parseInternetDate("2024-12-02T07:59:59Z"));
    EXPECT_EQ(fields(offered).modalExpirationText, "Offer expires 11:59pm PT Dec 1, 2024");
    if (zone)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    // The C library takes up the restored zone here; the variable is process-wide, and later tests
    // would otherwise run in the wrong one.
    tzset();
}

TEST(AnnouncementDevices, DeviceRule)
{
    Announcement any = record(std::nullopt, std::nullopt);
    nlohmann::json others = nlohmann::json::parse(any.contents.otherFieldsJson);
    // Edits the stored JSON text directly; nullopt removes the key, which is not the same as an
    // empty list.
    auto with = [&](std::optional<nlohmann::json> devices) {
        nlohmann::json j = others;
        if (devices)
            j["devicesCompatibility"] = *devices;
        else
            j.erase("devicesCompatibility");
        Announcement a = any;
        a.contents.otherFieldsJson = j.dump();
        return a;
    };
    // No list fits every device, while an empty list fits none. Names must match exactly, as the
    // rows with other letter case and with a trailing blank show.
    EXPECT_TRUE(fitsDevice(with(std::nullopt), "iPhone 15 Pro"));
    EXPECT_FALSE(fitsDevice(with(nlohmann::json::array()), "iPhone 15 Pro"));
    EXPECT_TRUE(fitsDevice(with(nlohmann::json{"iPad", "iPhone 15 Pro"}), "iPhone 15 Pro"));
    EXPECT_FALSE(fitsDevice(with(nlohmann::json{"iphone 15 pro"}), "iPhone 15 Pro"));
    EXPECT_FALSE(fitsDevice(with(nlohmann::json{"iPhone 15 Pro "}), "iPhone 15 Pro"));
}

TEST(AnnouncementFeedFormat, ListFile)
{
    using Kind = AnnouncementRetrievalError::Kind;
    struct Row {
        const char *bytes;
        std::optional<std::vector<std::string>> names;
        // False where the error is expected to carry no detail text, which is the case when the
        // "list" key is simply missing.
        bool withDetail = true;
    };
    // An empty list is a valid answer and must stay distinct from a failure, because update()
    // removes records for the one and keeps them for the other. Other keys are passed over if they
    // hold string arrays, but "count": 2 makes the whole file fail.
    const Row rows[] = {
        {R"({"list": ["a", "b"]})", std::vector<std::string>{"a", "b"}},
        {R"({"list": [], "old": ["x"]})", std::vector<std::string>{}},
        {R"({})", std::nullopt, false},
        {R"({"other": ["a"]})", std::nullopt, false},
        {R"({"list": ["a"], "count": 2})", std::nullopt},
        {R"({"list": ["a", 3]})", std::nullopt},
        {R"(["a"])", std::nullopt},
        {R"({"list": ["a")", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto &row : rows) {
        auto names = decodeAnnouncementsList(row.bytes);
        ASSERT_EQ(names.has_value(), row.names.has_value()) << row.bytes;
        if (names) {
            EXPECT_EQ(*names, *row.names);
            continue;
        }
        EXPECT_EQ(names.error().kind, Kind::ErrorCreatingAnnouncementsListFromJSON);
        EXPECT_EQ(names.error().detail.empty(), !row.withDetail) << row.bytes;
    }
    EXPECT_FALSE(decodeAnnouncementsList(std::string(kMaxAnnouncementFileBytes + 1, ' ')));
}

TEST(AnnouncementFeedFormat, AnnouncementFile)
{
    const nlohmann::json good = nlohmann::json::parse(feedFile("spring-sale.json"));
    auto decoded = decodeAnnouncementFile(good.dump());
    ASSERT_TRUE(decoded) << decoded.error().text();
    const auto f = fields(*decoded);
    EXPECT_EQ(f.id, "41");
    EXPECT_EQ(f.campaignName, "spring-sale");
    EXPECT_EQ(f.devicesCompatibility, (std::vector<std::string>{"iPhone 15 Pro", "iPhone 13 Pro"}));
    EXPECT_EQ(f.displayOnLaunch, true);
    EXPECT_EQ(f.couponCode, "SPRING25");
    EXPECT_EQ(f.bannerImageFileName3x, "spring_banner@3x.png");
    EXPECT_EQ(f.bannerDescription, std::nullopt);  // null reads as absent
    EXPECT_EQ(f.modalButtonUrl, "https://shop.vantor.com/spring");
    EXPECT_FALSE(decoded->seen);
    EXPECT_FALSE(decoded->altStartDate || decoded->altEndDate);
    // Unknown keys are not kept.
    EXPECT_FALSE(nlohmann::json::parse(decoded->contents.otherFieldsJson).contains("futureKey"));

    struct Row {
        const char *key;
        nlohmann::json value;  // null: the key removed
        bool decodes;
    };
    // Required keys fail when removed, optional ones do not. A wrong type fails even for an
    // optional key, and one number among the device names is enough. An unreadable date is the
    // exception: the file decodes, and the date rules deal with it later.
    const Row rows[] = {
        {"id", nullptr, false},
        {"id", 41, false},
        {"campaignName", nullptr, false},
        {"bannerImageFileName2x", nullptr, false},
        {"bannerSubtitle", nullptr, false},
        {"modalTitle", nullptr, false},
        {"modalDescription", nullptr, false},
        {"couponCode", nullptr, true},
        {"couponCode", 25, false},
        {"displayOnLaunch", "yes", false},
        {"devicesCompatibility", nlohmann::json{"a", 1}, false},
        {"devicesCompatibility", nullptr, true},
        {"startDate", "not a date", true},  // decodes; counts as absent
    };
    for (const auto &row : rows) {
        nlohmann::json j = good;
        if (row.value.is_null())
            j.erase(row.key);
        else
            j[row.key] = row.value;
        auto r = decodeAnnouncementFile(j.dump());
        EXPECT_EQ(r.has_value(), row.decodes) << row.key << " = " << row.value.dump();
        if (!r) {
            // The error text has to name the offending key, or a bad feed file could not be traced
            // from the log.
            EXPECT_NE(r.error().text().find(row.key), std::string::npos) << r.error().text();
        }
    }
    EXPECT_FALSE(decodeAnnouncementFile("[]"));
    EXPECT_FALSE(decodeAnnouncementFile("{\"id\":"));
}

TEST(AnnouncementFeedFormat, ImageNames)
{
    // Dots are fine inside or at the start of a name; only "." and ".." as whole names are refused
    // below.
    for (const char *name : {"banner@3x.png", "a b.jpg", ".hidden", "..png"})
        EXPECT_TRUE(isPlainImageName(name)) << name;
    // std::string and not const char *, because the last name holds a zero byte: without the
    // explicit length 3 it would end at "a" and be accepted.
    for (std::string name : {std::string("../x"), std::string("/etc/passwd"), std::string(""), std::string("."),
                             std::string(".."), std::string("a/b.png"), std::string("a\\b.png"),
                             std::string("a\0b", 3)})
        EXPECT_FALSE(isPlainImageName(name)) << name;
    // Scale 2.0 takes the first name; 3.0 and also 1.0 take the second.
    EXPECT_EQ(forScale(std::string("a2"), std::string("a3"), 2.0), "a2");
    EXPECT_EQ(forScale(std::string("a2"), std::string("a3"), 3.0), "a3");
    EXPECT_EQ(forScale(std::string("a2"), std::string("a3"), 1.0), "a3");
}

// The stored form as another reader sees it: the JSON under the key, dates as
// seconds since 2001.
TEST(AnnouncementStore, StoredFormAndKeys)
{
    // Only the store is set: with no client, folder URL or image cache, the test reaches neither
    // network nor disk cache.
    AnnouncementEnvironment env;
    auto suite = std::make_shared<platform::defaults::MemorySuite>();
    env.standardDefaults = suite;
    AnnouncementHandler::setEnvironment(env);
    Announcement a = record(std::nullopt, std::nullopt, 10.5, 20.0);
    a.seen = true;
    AnnouncementHandler::save(a);
    // The key is spelled out, not built with announcementRecordKey(), so a changed prefix fails
    // here before it makes records already stored unreachable.
    auto bytes = suite->data("com.vantor.userdefaults.announcement.spring-sale");
    ASSERT_TRUE(bytes);
    const auto json = nlohmann::json::parse(bytes->begin(), bytes->end());
    EXPECT_EQ(json["seen"], true);
    EXPECT_EQ(json["altStartDate"], 10.5);
    EXPECT_EQ(json["altEndDate"], 20);
    EXPECT_EQ(json["contents"]["campaignName"], "spring-sale");
    EXPECT_EQ(json["contents"]["modalTitle"], "Save on every lens");
    EXPECT_FALSE(json["contents"].contains("bannerDescription"));
    EXPECT_EQ(AnnouncementHandler::loadStored("spring-sale"), a);
    (void)suite->set("com.vantor.userdefaults.announcement.spring-sale",
                     platform::defaults::Value(platform::defaults::Data{'{'}));
    // A record cut off after its first byte reads as absent and does not throw.
    EXPECT_FALSE(AnnouncementHandler::loadStored("spring-sale"));
    // The environment is shared by the whole process; an empty one lets go of this test's suite so
    // that later tests cannot see its records.
    AnnouncementHandler::setEnvironment({});
}

TEST(AnnouncementStore, TheSlowShutterOfferRunsSixDaysFromNow)
{
    AnnouncementEnvironment env;
    env.standardDefaults = std::make_shared<platform::defaults::MemorySuite>();
    const double now = *parseInternetDate("2025-03-01T12:00:00Z");
    // A fixed clock lets the start be compared exactly below.
    env.now = [now] { return now; };
    AnnouncementHandler::setEnvironment(env);
    EXPECT_FALSE(AnnouncementHandler::slowShutterPromo());
    // Renamed because the campaign name forms the key under which slowShutterPromo() looks.
    Announcement promo = withField(record(std::nullopt, std::nullopt), "campaignName", "slow-shutter-promo");
    AnnouncementHandler::save(promo);
    const auto offered = AnnouncementHandler::slowShutterPromo();
    ASSERT_TRUE(offered);
    EXPECT_EQ(offered->altStartDate, now);
    // Checked before it is dereferenced. The zone is not fixed in this test, so the end is held
    // between bounds; in UTC it would lie 43199 seconds after now + 6 days.
    ASSERT_TRUE(offered->altEndDate);
    // The last second of the local day six days on: between 12 and 36 hours after now + 6 days.
    EXPECT_GT(*offered->altEndDate, now + 6 * 86400.0 - 12 * 3600);
    EXPECT_LT(*offered->altEndDate, now + 7 * 86400.0 + 12 * 3600);
    // An hour in, because the start itself lies outside the window.
    EXPECT_TRUE(isWithinDateWindow(*offered, now + 3600));
    // What was returned is also what was stored, so a later load shows the same offer.
    EXPECT_EQ(AnnouncementHandler::loadStored("slow-shutter-promo"), offered);
    AnnouncementHandler::setEnvironment({});
}

}  // namespace
}  // namespace app
