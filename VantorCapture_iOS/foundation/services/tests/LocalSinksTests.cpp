/*
 * Tests the sinks that write outside-service calls to local JSON-lines files, along with the
 * service registry and the choice of data directory. The fixture gives a test its own temporary
 * directory; the tests call services directly or through OutsideServices, then parse the written
 * files and compare them line by line. Because the registry is shared by the whole process, it has
 * to be reset between tests.
 */
#include <App/Services/LocalSinks.h>
#include <App/Services/RecordingServices.h>

#include <Testing/ScopedEnvironment.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

class LocalSinks : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id and test name keep parallel runs and other tests apart. Removing the
        // directory also clears leftovers of an earlier process with the same id, and leaves it to
        // the sinks to create it.
        dir_ = fs::temp_directory_path() / ("vantor-sinks-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
    }
    void TearDown() override
    {
        fs::remove_all(dir_);
        // Drops the sinks that installLocalServices put in the registry, so a later test can't
        // write into this test's directory.
        app::OutsideServices::reset();
    }

    // Parses one JSON document per line. A malformed line makes json::parse throw, which fails the
    // test; a missing file gives an empty list, so callers check the size before indexing.
    std::vector<json> lines(const fs::path &file) const
    {
        std::vector<json> out;
        std::ifstream in(dir_ / file);
        for (std::string line; std::getline(in, line);)
            out.push_back(json::parse(line));
        return out;
    }

    fs::path dir_;
};

}  // namespace

TEST_F(LocalSinks, AnalyticsEventsBecomeJsonLines)
{
    auto logger = app::makeLocalAnalyticsLogger(dir_ / "nested");
    logger->setUserID("U-1");
    logger->logEvent("photo_captured", {{"photo_format", std::string("heif")}, {"duration", 2.5}, {"on", true}});
    logger->setUserProperty("plan", std::string("pro"));
    // Clearing a property must still produce a line, with an explicit null value instead of a
    // missing field.
    logger->setUserProperty("plan", std::nullopt);
    const auto got = lines("nested/analytics.jsonl");
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0]["call"], "setUserID");
    EXPECT_EQ(got[0]["userID"], "U-1");
    EXPECT_EQ(got[1]["call"], "logEvent");
    EXPECT_EQ(got[1]["name"], "photo_captured");
    EXPECT_EQ(got[1]["parameters"], json({{"photo_format", "heif"}, {"duration", 2.5}, {"on", true}}));
    EXPECT_TRUE(got[1]["date"].is_number());
    // The date is copied from the actual line because it can't be predicted. The comparison still
    // covers the whole object, so an unexpected extra field fails it.
    EXPECT_EQ(got[2], json({{"call", "setUserProperty"}, {"name", "plan"}, {"value", "pro"}, {"date", got[2]["date"]}}));
    EXPECT_EQ(got[3], json({{"call", "setUserProperty"}, {"name", "plan"}, {"value", nullptr}, {"date", got[3]["date"]}}));

    struct stat st{};
    ASSERT_EQ(::stat((dir_ / "nested" / "analytics.jsonl").c_str(), &st), 0);
    // The log must be readable and writable by its owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(LocalSinks, EachServiceWritesItsOwnFileAndAppends)
{
    app::installLocalServices(dir_);
    app::OutsideServices::crashReporter()->log("Previous app session ended in crash");
    app::OutsideServices::crashReporter()->recordError({"com.vantor.capture.capture_error", 5, "Error setting camera sensor"});
    app::OutsideServices::usageTracker()->setCustomDimension(1, "Simulator");
    app::OutsideServices::usageTracker()->sendScreenView("Camera Screen");
    // The local client records the link but reports it as not handled.
    EXPECT_FALSE(app::OutsideServices::deepLinkClient()->openURL("vantor://photo", {}));
    // A second sink on the same file appends after the first.
    app::makeLocalCrashReporter(dir_)->log("second writer");

    const auto crash = lines("crash-reporter.jsonl");
    ASSERT_EQ(crash.size(), 3u);
    EXPECT_EQ(crash[0]["line"], "Previous app session ended in crash");
    EXPECT_EQ(crash[1]["domain"], "com.vantor.capture.capture_error");
    EXPECT_EQ(crash[1]["code"], 5);
    EXPECT_EQ(crash[1]["description"], "Error setting camera sensor");
    EXPECT_EQ(crash[2]["line"], "second writer");

    const auto usage = lines("usage.jsonl");
    ASSERT_EQ(usage.size(), 2u);
    EXPECT_EQ(usage[0]["index"], 1);
    EXPECT_EQ(usage[1]["screenName"], "Camera Screen");
    ASSERT_EQ(lines("deep-links.jsonl").size(), 1u);
    EXPECT_EQ(lines("deep-links.jsonl")[0]["url"], "vantor://photo");
}

TEST_F(LocalSinks, DonationsAndTypedUserInfoBecomeJsonLines)
{
    app::installLocalServices(dir_);
    // Starts with a text so that the check below can tell a completion called without an error,
    // which empties it, from one never called.
    std::optional<std::string> answer = "not called";
    app::OutsideServices::interactionDonor()->donate(
        {"TriggerShutterIntent", "Trigger Shutter", {{"captureMode", 4.0}}},
        [&answer](std::optional<std::string> error) { answer = std::move(error); });
    EXPECT_FALSE(answer) << "the local sink takes every donation";
    app::OutsideServices::deepLinkClient()->continueUserActivity(
        {"OpenAppIntent", {{"data", std::vector<std::uint8_t>{'{', '}', 0xff}}, {"mode", std::int64_t(2)},
                           {"speech", std::string("take a photo")}}});

    const auto donations = lines("donations.jsonl");
    ASSERT_EQ(donations.size(), 1u);
    EXPECT_EQ(donations[0]["call"], "donate");
    EXPECT_EQ(donations[0]["intent"], "TriggerShutterIntent");
    EXPECT_EQ(donations[0]["suggestedInvocationPhrase"], "Trigger Shutter");
    EXPECT_EQ(donations[0]["parameters"]["captureMode"], 4);
    const auto links = lines("deep-links.jsonl");
    ASSERT_EQ(links.size(), 1u);
    // The bytes 7b 7d ff encode to "e33/". The 0xff makes them invalid as UTF-8 text, so they have
    // to take the Base64 form, while the integer and text stay plain JSON values.
    EXPECT_EQ(links[0]["userInfo"], json::parse(R"({"data":{"base64":"e33/"},"mode":2,"speech":"take a photo"})"));

    const app::UserActivity activity{"A", {{"mode", std::int64_t(3)}, {"name", std::string("x")}}};
    // A lookup of the wrong type must act like a missing key: no conversion from text to integer
    // or from integer to bytes.
    EXPECT_EQ(activity.integer("mode"), 3);
    EXPECT_FALSE(activity.integer("name")) << "a text is no integer";
    EXPECT_EQ(activity.bytes("mode"), nullptr);
    ASSERT_NE(activity.text("name"), nullptr);
    EXPECT_EQ(*activity.text("name"), "x");
}

TEST_F(LocalSinks, TextThatIsNotUtf8IsStillOneLine)
{
    auto reporter = app::makeLocalCrashReporter(dir_);
    // JSON escapes the newline, so it can't split the record in two. The byte 0xff is never valid
    // in UTF-8, and a strict JSON dump would throw on it; the test requires the line to be written
    // anyway but leaves open what replaces the byte.
    reporter->log(std::string("bad \xff byte\nand a newline"));
    const auto got = lines("crash-reporter.jsonl");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(got[0]["line"].get<std::string>().starts_with("bad "));
}

TEST_F(LocalSinks, AFileAtItsBoundMovesAsideAndBeginsAnew)
{
    // Small enough to force several moves: a link has over 221 characters, so at most 18 lines fit
    // in 4096 bytes and 100 lines need at least six files in turn.
    constexpr std::uintmax_t kBound = 4096;
    app::installLocalServices(dir_, kBound);
    const std::string longLink = "vantor://preset?name=" + std::string(200, 'x');
    for (int i = 0; i < 100; ++i)
        app::OutsideServices::deepLinkClient()->openURL(longLink + std::to_string(i), {});
    app::OutsideServices::crashReporter()->log("one line");

    // The bound holds for the file moved aside as well, so a line that would cross it must go to
    // the new file.
    EXPECT_LE(fs::file_size(dir_ / "deep-links.jsonl"), kBound);
    EXPECT_LE(fs::file_size(dir_ / "deep-links.jsonl.1"), kBound);
    const auto current = lines("deep-links.jsonl");
    ASSERT_FALSE(current.empty());
    EXPECT_EQ(current.back()["url"], longLink + "99") << "the newest line is in the current file";
    const auto previous = lines("deep-links.jsonl.1");
    ASSERT_FALSE(previous.empty());
    // Proves that no line is lost at the move. If the current file holds 10 lines, they are links
    // 90 to 99, and the previous file must end with link 89.
    EXPECT_EQ(previous.back()["url"], longLink + std::to_string(99 - int(current.size())));
    // Only the grown sink moved.
    EXPECT_FALSE(fs::exists(dir_ / "crash-reporter.jsonl.1"));
    EXPECT_EQ(lines("crash-reporter.jsonl").size(), 1u);
}

TEST(OutsideServices, RegistryHoldsWhatWasInstalled)
{
    // The registry outlives single tests, so the null check needs a known empty start.
    app::OutsideServices::reset();
    EXPECT_EQ(app::OutsideServices::analytics(), nullptr);
    auto fake = std::make_shared<app::RecordingAnalyticsLogger>();
    app::OutsideServices::setAnalytics(fake);
    app::OutsideServices::analytics()->logEvent("e", {});
    // The event reached through the registry shows up in the fake, so the registry hands out the
    // installed object itself.
    EXPECT_EQ(fake->events().size(), 1u);
    app::OutsideServices::reset();
    EXPECT_EQ(app::OutsideServices::analytics(), nullptr);
}

TEST(OutsideServices, DataDirectoryFollowsTheEnvironment)
{
    // The variables are tried in order. VANTOR_DATA_DIR is used exactly as given, XDG_DATA_HOME
    // gets the app's identifier appended, and HOME gets .local/share and the identifier. The other
    // two are cleared here so that the developer's own environment can't affect the result.
    testing_support::ScopedEnvironment dataVariable("VANTOR_DATA_DIR", "/tmp/vantor-data"),
        xdgVariable("XDG_DATA_HOME", nullptr), homeVariable("HOME", nullptr);
    EXPECT_EQ(app::appDataDirectory(), "/tmp/vantor-data");
    dataVariable.set(nullptr);
    xdgVariable.set("/tmp/xdg");
    EXPECT_EQ(app::appDataDirectory(), "/tmp/xdg/com.vantor.capture");
    xdgVariable.set("relative");  // not absolute: ignored, as XDG says
    homeVariable.set("/home/someone");
    EXPECT_EQ(app::appDataDirectory(), "/home/someone/.local/share/com.vantor.capture");
}
