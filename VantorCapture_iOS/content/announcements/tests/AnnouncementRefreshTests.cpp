// The refresh against a loopback announcements folder: what is stored, cached,
// purged, retired and announced, on a virtual time.
#include <App/Announcements/AnnouncementHandler.h>
#include <Platform/Defaults/Suite.h>
#include <Platform/Dispatch/Dispatch.h>
#include <Platform/Dispatch/Idle.h>
#include <Platform/Net/Http.h>

#include "TestServer.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <fstream>
#include <sstream>

namespace app {
namespace {

namespace fs = std::filesystem;
using platform::net::testing::TestServer;

// Reads a feed fixture whole and in binary mode. A file that cannot be opened gives an empty
// string rather than an error, so a missing fixture shows up later as an empty response body.
std::string refreshFixture(const std::string &name)
{
    std::ifstream in(std::string(VANTOR_TEST_DATA_DIR) + "/feed/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Seconds counted from 2001-01-01T00:00:00Z: 8766 days reach 2025-01-01 (24 years of 365 days plus
// 6 leap days), 59 more reach March 1, and 12 hours make noon, which gives 762523200.
constexpr double kRefreshNoon = (8766.0 + 59.0) * 86400.0 + 12 * 3600.0;  // 2025-03-01T12:00:00Z

struct Told {
    std::string id;
    // Three states matter here: no value is distinct from false, and equality compares it along
    // with the id.
    std::optional<bool> displayOnLaunch;
    bool operator==(const Told &) const = default;
    // Orders by id as text, not as a number: "41" sorts before "7" because '4' is less than '7'.
    // Expected lists must be written in that order, and front() of a sorted list is then the entry
    // for "41".
    bool operator<(const Told &o) const { return id < o.id; }
};
// GoogleTest finds this by argument-dependent lookup and uses it in failure messages, giving for
// example 41/true or 7/none.
void PrintTo(const Told &t, std::ostream *os)
{
    *os << t.id << "/" << (t.displayOnLaunch ? (*t.displayOnLaunch ? "true" : "false") : "none");
}

// Calls add up over a whole test, so a test that checks a later refresh has to clear the told list
// first.
class RecordingAnnouncementDelegate final : public AnnouncementHandlerDelegate {
public:
    void announcementAvailable(const std::string &id, std::optional<bool> displayOnLaunch) override
    {
        told.push_back({id, displayOnLaunch});
    }
    void announcementDismissed() override { ++dismissed; }
    std::vector<Told> told;
    int dismissed = 0;
};

class AnnouncementRefresh : public ::testing::Test {
protected:
    // The server has to be running before the environment is built, because the folder address
    // comes from its base URL. The environment is installed before any test calls refresh.
    void SetUp() override
    {
        // The process id keeps test processes running at the same time out of each other's
        // folders. Tests within one process reuse the path, which TearDown removes.
        root = fs::temp_directory_path() / ("announcements-" + std::to_string(::getpid()));
        fs::create_directories(root);
        server = TestServer::http();
        for (const char *file : {"AnnouncementsList.json", "spring-sale.json", "winter-sale.json", "tablet-only.json"})
            server->route(std::string("/feed/") + file, 200, refreshFixture(file), "application/json");
        // Each image body is "PNG:" plus its own name, so the bytes in a cached file tell which
        // route they came from. The two spring images are served at 2x as well, so that zero hits
        // on one means it was not chosen, not that it was unavailable.
        for (const char *image : {"spring_banner@3x.png", "spring_card@3x.png", "winter@3x.png", "tablet@3x.png",
                                  "spring_banner@2x.png", "spring_card@2x.png"})
            server->route(std::string("/feed/") + image, 200, std::string("PNG:") + image, "image/png");
        AnnouncementEnvironment env;
        env.standardDefaults = suite;
        env.imageCache = root / "cache" / "announcement_images";
        env.folderURL = server->baseURL() + "feed/";
        env.client = std::make_shared<platform::net::Client>();
        env.modelName = [] { return std::string("iPhone 15 Pro"); };
        env.screenScale = 3.0;
        // Reads the fixture's clock at call time, so a test moves time by assigning to now. The
        // lambda holds this, which is why TearDown must replace the environment before the fixture
        // is destroyed.
        env.now = [this] { return now; };
        AnnouncementHandler::setEnvironment(env);
        AnnouncementHandler::shared().delegate.set(delegate);
    }
    void TearDown() override
    {
        AnnouncementHandler::shared().delegate.set({});
        AnnouncementHandler::setEnvironment({});
        // With an error code the removal does not throw, so a failed clean-up does not fail the
        // test.
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    // Starts a refresh, waits up to 20 seconds for the dispatched work to end, then drains the
    // main queue so that results are in place before the caller checks them. The ASSERT leaves
    // just this helper: after a timeout the drain is skipped and the test body carries on.
    void refreshAndSettle()
    {
        AnnouncementHandler::refresh();
        ASSERT_TRUE(platform::dispatch::waitUntilIdle(std::chrono::seconds(20)));
        platform::dispatch::MainQueue::drain();
    }
    std::vector<std::string> availableNames() const
    {
        std::vector<std::string> names;
        for (const auto &a : AnnouncementHandler::availableAnnouncements())
            names.push_back(a.contents.campaignName);
        return names;
    }
    fs::path cache() const { return root / "cache" / "announcement_images"; }
    // What the delegate was told, by id (the retrievals answer in any order).
    std::vector<Told> told() const
    {
        // Sorts a copy, leaving the order of arrival in the delegate untouched.
        auto t = delegate->told;
        std::sort(t.begin(), t.end());
        return t;
    }
    // A missing file reads as an empty string, so comparing with a "PNG:" text also fails when the
    // file was never written.
    static std::string read(const fs::path &p)
    {
        std::ifstream in(p, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    fs::path root;
    std::unique_ptr<TestServer> server;
    std::shared_ptr<platform::defaults::MemorySuite> suite = std::make_shared<platform::defaults::MemorySuite>();
    std::shared_ptr<RecordingAnnouncementDelegate> delegate = std::make_shared<RecordingAnnouncementDelegate>();
    double now = kRefreshNoon;
};

TEST_F(AnnouncementRefresh, InWindowCompatibleAnnouncementsShowAndTheirImagesAreCached)
{
    refreshAndSettle();
    // Notified: inside the window and not seen (the device rule is the screens' own).
    EXPECT_EQ(told(), (std::vector<Told>{{"41", true}, {"7", std::nullopt}}));
    // Two ids were told but one name is listed: the environment's model is an iPhone, and the
    // device rule applies here and not to the notification.
    EXPECT_EQ(availableNames(), std::vector<std::string>{"spring-sale"});
    EXPECT_EQ(AnnouncementHandler::announcement("41")->contents.campaignName, "spring-sale");
    EXPECT_FALSE(AnnouncementHandler::announcement("12"));  // out of its window
    EXPECT_EQ(read(cache() / "spring_banner@3x.png"), "PNG:spring_banner@3x.png");
    EXPECT_EQ(read(cache() / "spring_card@3x.png"), "PNG:spring_card@3x.png");
    EXPECT_EQ(server->hits("/feed/spring_banner@2x.png"), 0);
    // The winter sale is out of its window, yet its image is fetched: the download does not wait
    // for the window to open.
    EXPECT_EQ(server->hits("/feed/winter@3x.png"), 1);

    // Images on disk are not asked for again, and the delegate is told again.
    delegate->told.clear();
    refreshAndSettle();
    // Hits add up over both refreshes, so a count still at 1 means the second refresh made no
    // request.
    EXPECT_EQ(server->hits("/feed/spring_banner@3x.png"), 1);
    EXPECT_EQ(delegate->told.size(), 2u);
}

TEST_F(AnnouncementRefresh, AnEmptyListPurgesRecordsAndImages)
{
    refreshAndSettle();
    // Proves that the image was there first; otherwise its absence below could mean it was never
    // downloaded.
    ASSERT_TRUE(fs::exists(cache() / "spring_banner@3x.png"));
    server->route("/feed/AnnouncementsList.json", 200, R"({"list": []})", "application/json");
    delegate->told.clear();
    refreshAndSettle();
    EXPECT_TRUE(availableNames().empty());
    EXPECT_FALSE(suite->data("com.vantor.userdefaults.announcement.spring-sale"));
    EXPECT_FALSE(suite->data("com.vantor.userdefaults.announcement.tablet-only"));
    EXPECT_FALSE(fs::exists(cache() / "spring_banner@3x.png"));
    EXPECT_FALSE(fs::exists(cache() / "spring_card@3x.png"));
    EXPECT_TRUE(delegate->told.empty());
    // The stored list becomes an empty array; the key itself is not removed.
    EXPECT_EQ(suite->array("com.vantor.userdefaults.AllAvailableAnnouncements"), platform::defaults::Value::Array{});
}

TEST_F(AnnouncementRefresh, ABadListOrFileChangesNothingStored)
{
    refreshAndSettle();
    // Comparing the whole suite covers the records, the list and the shown states at once.
    const auto before = suite->dictionaryRepresentation();
    // Three kinds of bad body, all with status 200: an object without a list, a list that mixes a
    // number with texts, and something that is not JSON.
    for (const char *bad : {"{}", R"({"list": ["a", 1]})", "<html>oops</html>"}) {
        server->route("/feed/AnnouncementsList.json", 200, bad, "application/json");
        refreshAndSettle();
        EXPECT_EQ(suite->dictionaryRepresentation(), before) << bad;
    }
    // The body is a valid empty list, which would purge everything with status 200, so here the
    // status alone must stop the refresh from using it.
    server->route("/feed/AnnouncementsList.json", 500, R"({"list": []})", "application/json");
    refreshAndSettle();
    EXPECT_EQ(suite->dictionaryRepresentation(), before);

    // A broken announcement file keeps the stored record, which still shows.
    server->route("/feed/AnnouncementsList.json", 200, refreshFixture("AnnouncementsList.json"));
    // The campaign name matches the stored record but the other fields are missing. Had this file
    // been accepted, the stored id would be 99 instead of 41.
    server->route("/feed/spring-sale.json", 200, R"({"id": "99", "campaignName": "spring-sale"})");
    delegate->told.clear();
    refreshAndSettle();
    EXPECT_EQ(AnnouncementHandler::loadStored("spring-sale")->contents.id, "41");
    EXPECT_EQ(told().front(), (Told{"41", true}));
}

TEST_F(AnnouncementRefresh, ImageNamesCannotLeaveTheCache)
{
    nlohmann::json file = nlohmann::json::parse(refreshFixture("spring-sale.json"));
    file["bannerImageFileName3x"] = "../x";
    // An absolute name is a separate case from "../x": joining it to a folder with std::filesystem
    // drops the folder and yields "/tmp/y" itself.
    file["modalImageFileName3x"] = "/tmp/y";
    server->route("/feed/spring-sale.json", 200, file.dump());
    // The escaping addresses get real answers, so a request for one would succeed and be counted
    // instead of ending in a harmless 404.
    server->route("/feed/../x", 200, "escaped");
    server->route("/x", 200, "escaped");
    refreshAndSettle();
    EXPECT_FALSE(fs::exists(cache().parent_path() / "x"));
    EXPECT_EQ(server->hits("/x") + server->hits("/feed/../x") + server->hits("/tmp/y"), 0);
    std::vector<std::string> cached;
    // Walks the whole temporary root, not just the image folder, so a file written one level too
    // high would be listed as well.
    for (const auto &e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file())
            cached.push_back(fs::relative(e.path(), root).string());
    std::sort(cached.begin(), cached.end());
    EXPECT_EQ(cached, (std::vector<std::string>{"cache/announcement_images/tablet@3x.png",
                                                "cache/announcement_images/winter@3x.png"}));
    // Without images to wait for, the record still shows.
    EXPECT_EQ(told().front(), (Told{"41", true}));
}

TEST_F(AnnouncementRefresh, OnlyAWholeImageIsCached)
{
    // The error page has a body, which must not end up on disk under the image's name.
    server->route("/feed/spring_card@3x.png", 404, "<html>not found</html>", "text/html");
    refreshAndSettle();
    EXPECT_FALSE(fs::exists(cache() / "spring_card@3x.png"));
    EXPECT_EQ(told(), (std::vector<Told>{{"7", std::nullopt}}));  // spring-sale waits for its card
    server->route("/feed/spring_card@3x.png", 200, "PNG:card");
    delegate->told.clear();
    refreshAndSettle();
    EXPECT_EQ(read(cache() / "spring_card@3x.png"), "PNG:card");
    EXPECT_EQ(delegate->told.size(), 2u);
    // After one failed and one good download, no entry with the ".download-" prefix may remain
    // beside the images.
    for (const auto &e : fs::directory_iterator(cache()))
        EXPECT_FALSE(e.path().filename().string().starts_with(".download-")) << e.path();
}

TEST_F(AnnouncementRefresh, SeenSurvivesTheSameIdAndANewIdStartsAgain)
{
    refreshAndSettle();
    auto spring = AnnouncementHandler::announcement("41");
    ASSERT_TRUE(spring);
    AnnouncementHandler::dismiss(*spring);
    // The announcement is looked up again so that this call gets the stored copy already marked as
    // seen; the dismissed count must stay at 1.
    AnnouncementHandler::dismiss(*AnnouncementHandler::announcement("41"));  // already seen: nothing
    EXPECT_EQ(delegate->dismissed, 1);
    EXPECT_TRUE(AnnouncementHandler::announcement("41")->seen);  // seen ones stay available

    delegate->told.clear();
    nlohmann::json file = nlohmann::json::parse(refreshFixture("spring-sale.json"));
    file["modalTitle"] = "Changed under the same id";
    server->route("/feed/spring-sale.json", 200, file.dump());
    refreshAndSettle();
    auto kept = AnnouncementHandler::loadStored("spring-sale");
    EXPECT_TRUE(kept->seen);
    // The stored record is kept whole under an unchanged id, so the edited title is not taken over
    // either.
    EXPECT_EQ(fields(*kept).modalTitle, "Save on every lens");
    EXPECT_EQ(told(), (std::vector<Told>{{"7", std::nullopt}}));  // seen: not told

    // The file still carries the changed title from above. With id 42 it replaces the record, so
    // the new title appears and seen goes back to false.
    file["id"] = "42";
    server->route("/feed/spring-sale.json", 200, file.dump());
    refreshAndSettle();
    kept = AnnouncementHandler::loadStored("spring-sale");
    EXPECT_FALSE(kept->seen);
    EXPECT_EQ(fields(*kept).modalTitle, "Changed under the same id");
}

TEST_F(AnnouncementRefresh, AnEndedRecordIsRetiredForGood)
{
    refreshAndSettle();
    now = *parseInternetDate("2025-05-01T00:00:00Z");  // spring-sale has ended, tablet-only has not
    // Taken before the second refresh, so an equal count afterwards shows that an ended record's
    // file is not downloaded again.
    const int fetched = server->hits("/feed/spring-sale.json");
    refreshAndSettle();
    EXPECT_EQ(server->hits("/feed/spring-sale.json"), fetched);
    EXPECT_FALSE(AnnouncementHandler::loadStored("spring-sale"));
    EXPECT_FALSE(fs::exists(cache() / "spring_banner@3x.png"));
    // The mark is kept under the campaign name and outlives the record removed above.
    EXPECT_EQ(suite->boolean("com.vantor.userdefaults.announcementShownState.spring-sale"), true);

    // Stored again under its name (a later list still names it): never available.
    now = kRefreshNoon;
    // The clock is back inside the sale's window, so the dates are not what hides the record: it
    // is stored again, yet its id finds nothing.
    refreshAndSettle();
    ASSERT_TRUE(AnnouncementHandler::loadStored("spring-sale"));
    EXPECT_FALSE(AnnouncementHandler::announcement("41"));
}

TEST_F(AnnouncementRefresh, AListThatIsNotTextsHidesEverything)
{
    refreshAndSettle();
    // Makes sure something was listed before the stored value is spoiled. One number in the array
    // then hides even "spring-sale", which is a valid entry: the list is taken whole or not at
    // all.
    ASSERT_FALSE(availableNames().empty());
    (void)suite->set("com.vantor.userdefaults.AllAvailableAnnouncements",
                     platform::defaults::Value(platform::defaults::Value::Array{"spring-sale", std::int64_t{3}}));
    EXPECT_TRUE(availableNames().empty());
}

}  // namespace
}  // namespace app
