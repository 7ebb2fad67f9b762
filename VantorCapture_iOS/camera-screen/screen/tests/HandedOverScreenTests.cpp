// What other areas hand the camera screen through its presenter: the lock-screen
// hand-over (the gallery on the filter it names, the LUT browser or the presets list
// over the running screen) and a refreshed announcement's card with its coupon row.

#include "CameraScreenFixture.h"

#include <App/Announcements/AnnouncementFeed.h>
#include <App/Announcements/AnnouncementHandler.h>
#include <App/LutBrowser/LUTBrowser.h>
#include <App/NewFeatures/AnnouncementModalView.h>
#include <App/NewFeatures/CopyCouponButton.h>
#include <App/Settings/LockScreenSettings.h>
#include <App/Services/OutsideServices.h>
#include <Platform/Defaults/Suite.h>

#include <QClipboard>
#include <QImage>

#include <fstream>
#include <sstream>

namespace app_test {
namespace {

// Feeds the presenter user activities shaped like the ones a locked capture session leaves and
// watches what opens. The gallery is replaced by a callback that records its filter, while the
// presets list and the LUT browser are looked for as real widgets.
class LockScreenHandOverScreenTest : public CameraScreenTest {
protected:
    void SetUp() override
    {
        CameraScreenTest::SetUp();
        // The app's settings tree, which takes a locked session's context over.
        closeScreen();
        // The old screen is closed before this swap and a new one made after it, so the new screen
        // is built on this provider. The store starts empty, so the version and the onboarding
        // flags have to be written before makeScreen().
        settings_ = std::make_shared<UserDefaultsAppSettingsProvider>(std::make_shared<InMemoryKeyValueStore>());
        settings_->general().setLastAppVersion(FotaroVersion("5.0.0"));
        settings_->general().setTimelapseOnboardingSeen(true);
        settings_->general().setSlowShutterOnboardingSeen(true);
        makeScreen();
        // Set on the screen just made, since the callback belongs to that object. A call without a
        // filter is recorded as "none", which keeps it distinct from no call at all.
        screen_->openGallery = [this](std::optional<GalleryFilterMode> filter) {
            galleries_.push_back(filter ? std::string(rawValue(*filter)) : std::string("none"));
        };
        ASSERT_TRUE(loadAndWaitForMode());
    }
    static UserActivity handOver(std::string_view destination)
    {
        UserActivity a{"NSUserActivityTypeLockedCameraCapture", {}};
        // The JSON travels as raw bytes without a terminating zero: {"presets":{}} becomes 14
        // bytes.
        a.userInfo["transition_destination"] = std::vector<std::uint8_t>(destination.begin(), destination.end());
        return a;
    }
    std::vector<std::string> galleries_;
};

TEST_F(LockScreenHandOverScreenTest, EachDestinationOpensItsScreenOverTheCamera)
{
    auto presenter = screen_->cameraPresenter();
    // The outer key picks the destination and "_0" carries its unlabelled value, here the filter
    // that must come out of openGallery as "Favorites".
    presenter->applyLockScreenSettings(handOver(R"({"gallery":{"_0":"Favorites"}})"));
    ASSERT_TRUE(runCamera([&] { return !galleries_.empty(); }, 2));
    EXPECT_EQ(galleries_, std::vector<std::string>{"Favorites"});

    presenter->applyLockScreenSettings(handOver(R"({"presets":{}})"));
    ASSERT_TRUE(runCamera([&] { return screen_->findChild<QWidget *>(QStringLiteral("presetsScreen")) != nullptr; }, 2));

    // The LUT browser opens where LUTs apply: in video mode.
    switchToVideoMode();
    // The browser already exists but is hidden, so finding it would prove nothing; the wait below
    // is on its visibility. For the presets screen, existence is the sign.
    ASSERT_NE(screen_->lutBrowser(), nullptr);
    EXPECT_FALSE(screen_->lutBrowser()->isVisible());
    presenter->applyLockScreenSettings(handOver(R"({"luts":{}})"));
    ASSERT_TRUE(runCamera([&] { return screen_->lutBrowser()->isVisible(); }, 2));

    // The viewfinder: nothing more is opened.
    presenter->applyLockScreenSettings(handOver(R"({"viewfinder":{}})"));
    // This destination brings up no widget to wait for, so the wait is on the presenter's flag.
    // The gallery count must still be 1, from the first hand-over.
    ASSERT_TRUE(runCamera([&] { return presenter->shouldSyncLockScreenSettings(); }, 2));
    EXPECT_EQ(galleries_.size(), 1u);
}

// A stored announcement inside its window, its images cached, on the simulated phone.
class AnnouncementCardScreenTest : public CameraScreenTest {
protected:
    void SetUp() override
    {
        CameraScreenTest::SetUp();
        ASSERT_TRUE(loadAndWaitForMode());
        cache_ = root_ / "announcement_images";
        fs::create_directories(cache_);
        // The "@3x" in the names goes with the screenScale of 3 set below.
        for (const char *name : {"spring_banner@3x.png", "spring_card@3x.png"}) {
            QImage image(60, 30, QImage::Format_RGB32);
            image.fill(Qt::darkGreen);
            ASSERT_TRUE(image.save(QString::fromStdString((cache_ / name).string())));
        }
        // Kept in the fixture as well as in the environment, so that storeSpringSale() writes to
        // the same suite the handler is given.
        suite_ = std::make_shared<platform::defaults::MemorySuite>();
        AnnouncementEnvironment env;
        env.standardDefaults = suite_;
        env.imageCache = cache_;
        env.modelName = [] { return std::string("iPhone 13 Pro"); };
        env.screenScale = 3;
        // A fixed clock keeps the announcement inside its window whatever day the test runs.
        env.now = [] { return *parseInternetDate("2025-03-01T12:00:00Z"); };
        AnnouncementHandler::setEnvironment(env);
    }
    void TearDown() override
    {
        // The environment is set on the class, not on an object, so it would otherwise outlast
        // this test along with its suite, image folder and fixed clock.
        AnnouncementHandler::setEnvironment({});
        CameraScreenTest::TearDown();
    }
    // The fixture feed's file, stored and listed as a refresh leaves it, with
    // "displayOnLaunch" as given.
    void storeSpringSale(bool displayOnLaunch)
    {
        std::ifstream in(std::string(VANTOR_ANNOUNCEMENT_FEED_DIR) + "/spring-sale.json");
        std::stringstream text;
        text << in.rdbuf();
        std::string json = text.str();
        // 23 is the length of the text searched for, from the opening quote through "true". The
        // feed file must have exactly this spacing: if the text is not found, replace() throws
        // std::out_of_range.
        if (!displayOnLaunch)
            json.replace(json.find("\"displayOnLaunch\": true"), 23, "\"displayOnLaunch\": false");
        auto announcement = decodeAnnouncementFile(json);
        ASSERT_TRUE(announcement);
        AnnouncementHandler::save(*announcement);
        // The list holds the name "spring-sale", which is also what prepareAnnouncement() is
        // given; announcement() is asked for the same item by "41".
        ASSERT_TRUE(suite_->set(announcementsListKey(),
                                platform::defaults::Value(platform::defaults::Value::Array{platform::defaults::Value(std::string("spring-sale"))})));
    }
    // The card's controller over the screen, and the card in it.
    QWidget *card() const { return screen_->findChild<QWidget *>(QStringLiteral("announcementCard")); }
    // Looked up afresh on each call, and null while no card is up, so callers check it before use.
    AnnouncementModalView *cardView() const { return card() ? card()->findChild<AnnouncementModalView *>() : nullptr; }
    fs::path cache_;
    std::shared_ptr<platform::defaults::MemorySuite> suite_;
};

TEST_F(AnnouncementCardScreenTest, ARefreshedAnnouncementShowsItsCardWithTheCoupon)
{
    storeSpringSale(true);
    // Storing alone does not light the dot; it comes on after prepareAnnouncement().
    EXPECT_FALSE(screen_->bottomCaptureBarView()->settingsNotificationDot());
    AnnouncementHandler::prepareAnnouncement("spring-sale");
    ASSERT_TRUE(runCamera([&] { return card() != nullptr; }, 2)) << "the card over the camera screen";
    EXPECT_TRUE(screen_->bottomCaptureBarView()->settingsNotificationDot());
    auto *view = cardView();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->titleLabel()->text(), QStringLiteral("Save on every lens"));
    auto *coupon = view->couponButton();
    ASSERT_NE(coupon, nullptr);
    // A real click on the button, checked on both sides: the code on the application's clipboard
    // and the button's own copied state.
    QTest::mouseClick(coupon, Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("SPRING25"));
    EXPECT_TRUE(coupon->couponCodeCopied());
    // Showing it does not mark it seen; a second refresh shows no second card.
    ASSERT_TRUE(AnnouncementHandler::announcement("41"));
    AnnouncementHandler::prepareAnnouncement("spring-sale");
    // The condition is never true, so this runs the whole 0.3 s and gives a second card the time
    // to appear before the count.
    runCamera([] { return false; }, 0.3);
    EXPECT_EQ(screen_->findChildren<QWidget *>(QStringLiteral("announcementCard")).size(), 1);
    // Dismissed: the dot goes.
    AnnouncementHandler::dismiss(*AnnouncementHandler::announcement("41"));
    ASSERT_TRUE(runCamera([&] { return !screen_->bottomCaptureBarView()->settingsNotificationDot(); }, 2));
}

TEST_F(AnnouncementCardScreenTest, OnlyTheDotWhenItDoesNotAskToShowOrAnnouncementsAreOff)
{
    storeSpringSale(false);
    AnnouncementHandler::prepareAnnouncement("spring-sale");
    // The dot is awaited first, so the check for no card comes after the announcement has taken
    // effect, not before.
    ASSERT_TRUE(runCamera([&] { return screen_->bottomCaptureBarView()->settingsNotificationDot(); }, 2));
    EXPECT_EQ(card(), nullptr);

    // Stored again with "displayOnLaunch" true, so that the setting on the next line is what holds
    // the card back.
    storeSpringSale(true);
    settings_->general().setAnnouncementsDisabled(true);
    AnnouncementHandler::prepareAnnouncement("spring-sale");
    // The dot was already lit in the first half and cannot signal progress here, so a fixed time
    // is run instead.
    runCamera([] { return false; }, 0.3);
    EXPECT_EQ(card(), nullptr) << "announcements turned off";
}

}  // namespace
}  // namespace app_test
