/*
 * Runs each web link against a recording opener and a recording analytics logger, and compares
 * what was opened and logged. The fixture installs both recorders in process-wide slots before a
 * test and clears them afterwards, so no test sees another's recorders. The cases cover the named
 * links, the parameters of the shop event and addresses that must be refused.
 */
#include <App/Services/RecordingServices.h>
#include <App/WebLinks/LaunchWebLink.h>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using app::LaunchWebLink;
using app::ReferralLocation;

namespace {

// Stores each address instead of opening it, so a test can check both the text and the number of
// opens.
class RecordingOpener final : public app::UrlOpener {
public:
    std::vector<std::string> opened;
    void open(const std::string &url) override { opened.push_back(url); }
    bool canOpen(const std::string &) override { return true; }
};

class WebLinks : public ::testing::Test {
protected:
    void SetUp() override
    {
        app::UrlOpener::setShared(opener);
        app::OutsideServices::setAnalytics(analytics);
    }
    void TearDown() override
    {
        // The slots outlive the fixture, so they are emptied here; otherwise the next test could
        // reach this one's recorders.
        app::UrlOpener::setShared(nullptr);
        app::OutsideServices::reset();
    }
    std::shared_ptr<RecordingOpener> opener = std::make_shared<RecordingOpener>();
    std::shared_ptr<app::RecordingAnalyticsLogger> analytics = std::make_shared<app::RecordingAnalyticsLogger>();
};

}  // namespace

TEST_F(WebLinks, EachLinkOpensOnceAndLogsAtMostOneEvent)
{
    namespace links = app::web_links;
    const struct {
        std::function<void()> call;
        std::string_view address;
        const char *event;  // null: none
    } cases[] = {
        {LaunchWebLink::openShopGimbals, links::shopGimbals, nullptr},
        {LaunchWebLink::openShopMicrophones, links::shopMicrophones, nullptr},
        {LaunchWebLink::openShopBluetoothRemotes, links::shopBluetoothRemotes, nullptr},
        {LaunchWebLink::openGimbalSupport, links::gimbalSupport, nullptr},
        {[] { LaunchWebLink::openGettingStarted(ReferralLocation::settings); }, links::gettingStarted,
         "referral_getting_started"},
        {[] { LaunchWebLink::openGettingStartedArticle(ReferralLocation::cameraVC); }, links::gettingStartedArticle,
         "referral_getting_started"},
        {LaunchWebLink::openChangelog, links::changelog, nullptr},
        {[] { LaunchWebLink::openShop(ReferralLocation::lensSelector); }, links::shop, "referral_store"},
        {LaunchWebLink::openCourses, links::courses, nullptr},
    };
    for (const auto &c : cases) {
        // The logger is not cleared between cases, so only the growth counts: openShop starts with
        // the 2 events of the getting-started links and must end with 3.
        const auto eventsBefore = analytics->events().size();
        opener->opened.clear();
        c.call();
        EXPECT_EQ(opener->opened, (std::vector<std::string>{std::string(c.address)}));
        EXPECT_TRUE(app::isValidURL(c.address)) << c.address;
        const auto events = analytics->events();
        EXPECT_EQ(events.size(), eventsBefore + (c.event ? 1 : 0)) << c.address;
        if (c.event) {
            EXPECT_EQ(events.back().name, c.event);
        }
    }
}

TEST_F(WebLinks, ShopReportsTheGeneralDestinationFromAnyScreen)
{
    LaunchWebLink::openShop(ReferralLocation::cameraVC);
    const auto events = analytics->events();
    // Stops the test here if the count is wrong, since events[0] is read next.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].parameters,
              (app::AnalyticsParameters{{"location", std::string("cameravc")}, {"destination", std::string("general")}}));
    // The same address opens from every screen, so it says settings even here; the actual screen
    // is told only by the event's location.
    EXPECT_NE(std::string(app::web_links::shop).find("utm_medium=app&utm_campaign=in%20app&utm_content=settings"),
              std::string::npos);
}

TEST_F(WebLinks, MalformedAddressOpensAndLogsNothing)
{
    // An empty text, a text without a scheme, an empty scheme and a space in the host; both
    // overloads must refuse each one.
    for (const char *bad : {"", "not a url", "://missing-scheme", "https://exa mple.com"}) {
        LaunchWebLink::open(bad);
        LaunchWebLink::open(bad, ReferralLocation::settings);
        EXPECT_FALSE(app::isValidURL(bad)) << bad;
    }
    EXPECT_TRUE(opener->opened.empty());
    EXPECT_TRUE(analytics->events().empty());
}
