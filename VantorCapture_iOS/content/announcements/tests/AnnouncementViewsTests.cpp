// The announcement views on Qt's offscreen platform: the coupon button and the
// clipboard, the card's host and its links, the settings banner.
#include <App/Announcements/AnnouncementHandler.h>
#include <App/Announcements/AnnouncementViews.h>
#include <App/NewFeatures/AnnouncementModalView.h>
#include <App/Services/OutsideServices.h>
#include <App/Services/RecordingServices.h>
#include <App/WebLinks/LaunchWebLink.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <Testing/ApplicationMain.h>

namespace app {
namespace {

namespace fs = std::filesystem;

// Agrees to open everything and merely records the address, so a refusal seen in a test comes from
// the code that calls it, and no browser starts.
class RecordingOpener final : public UrlOpener {
public:
    void open(const std::string &url) override { opened.push_back(url); }
    bool canOpen(const std::string &) override { return true; }
    std::vector<std::string> opened;
};

class AnnouncementViews : public ::testing::Test {
protected:
    void SetUp() override
    {
        OutsideServices::setAnalytics(analytics);
        OutsideServices::setUsageTracker(tracker);
        UrlOpener::setShared(opener);
    }
    // The services and the opener are process-wide, so they are reset here to keep one test's
    // recorders from receiving another's calls. The handler's environment is reset too, because
    // one of the tests installs its own.
    void TearDown() override
    {
        OutsideServices::setAnalytics(nullptr);
        OutsideServices::setUsageTracker(nullptr);
        UrlOpener::setShared(nullptr);
        AnnouncementHandler::setEnvironment({});
    }
    int eventCount(const std::string &name) const
    {
        int n = 0;
        // The comparison adds 1 for a match and 0 otherwise.
        for (const auto &e : analytics->events())
            n += e.name == name;
        return n;
    }
    std::shared_ptr<RecordingAnalyticsLogger> analytics = std::make_shared<RecordingAnalyticsLogger>();
    std::shared_ptr<RecordingUsageTracker> tracker = std::make_shared<RecordingUsageTracker>();
    std::shared_ptr<RecordingOpener> opener = std::make_shared<RecordingOpener>();
};

TEST_F(AnnouncementViews, TheCouponButtonCopiesOnce)
{
    // A known text in the clipboard shows that the change below came from the tap.
    QGuiApplication::clipboard()->setText("before");
    CopyCouponButton button("Copy the code SPRING25", "SPRING25", "Spring Sale");
    button.resize(300, 60);
    button.show();
    EXPECT_EQ(button.label()->text(), "Copy the code SPRING25");
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "SPRING25");
    EXPECT_TRUE(button.couponCodeCopied());
    EXPECT_EQ(button.label()->text(), "Promo code copied to clipboard");
    // A second tap reports again but copies nothing more.
    QGuiApplication::clipboard()->setText("the user's own");
    // The clipboard was overwritten just before, so a second copy would be noticed: the user's own
    // text must survive.
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "the user's own");
    // Both taps are logged although just the first one copied.
    EXPECT_EQ(eventCount("announcement_coupon_copied"), 2);
    // The campaign name is logged in lower case with an underscore for the space: "Spring Sale"
    // becomes "spring_sale".
    EXPECT_EQ(analytics->events().back().parameters.at("value"), AnalyticsValue(std::string("spring_sale")));
}

TEST_F(AnnouncementViews, OnlyHttpsLinksOpen)
{
    // Besides other schemes, the list holds an https address without a host, a text without a
    // scheme and an empty text. Each must return false, and the check after the loop makes sure
    // that nothing reached the opener either.
    for (const char *url : {"http://shop.vantor.com/spring", "javascript:alert(1)", "file:///etc/passwd",
                            "ftp://shop.vantor.com", "https://", "not a url", ""})
        EXPECT_FALSE(openAnnouncementLink(url)) << url;
    EXPECT_TRUE(opener->opened.empty());
    EXPECT_TRUE(openAnnouncementLink("https://shop.vantor.com/spring?c=1"));
    // The address is handed on unchanged, query included.
    EXPECT_EQ(opener->opened, std::vector<std::string>{"https://shop.vantor.com/spring?c=1"});
}

TEST_F(AnnouncementViews, TheControllerHostsOneCardAndClosesOutsideIt)
{
    QWidget host;
    host.resize(390, 844);
    host.show();
    AnnouncementModalContents contents;
    contents.campaignName = "Spring Sale";
    contents.title = "Save on every lens";
    contents.buttonTitle = "Shop now";
    contents.buttonUrl = "http://shop.vantor.com/spring";
    // The QPointer turns null when the controller is deleted, which is how the test sees it end.
    // The controller deletes itself on closing, so the test does not.
    QPointer<AnnouncementViewController> controller = new AnnouncementViewController(contents);
    controller->presentOver(&host);
    // Two events are expected for one presentation, and building the card accounts for one of
    // them. The screen view is recorded once.
    EXPECT_EQ(eventCount("announcement_modal_viewed"), 2);
    EXPECT_EQ(tracker->screenViews(), std::vector<std::string>{"Announcement Modal Screen"});
    ASSERT_TRUE(controller->announcementView()->shopButton());
    QTest::mouseClick(controller->announcementView()->shopButton(), Qt::LeftButton);
    EXPECT_TRUE(opener->opened.empty()) << "a plain http link is not opened";
    // The tap is counted even though its link was refused, so this event does not mean that a page
    // was opened.
    EXPECT_EQ(eventCount("announcement_shop_button_tapped"), 1);

    const QRect card = controller->announcementView()->geometry();
    ASSERT_TRUE(QRect(QPoint(), host.size()).contains(card));
    // The point is in the card's own coordinates: half way across and 2 pixels below its top edge,
    // inside the card but close to the border.
    QTest::mouseClick(controller->announcementView(), Qt::LeftButton, {}, QPoint(card.width() / 2, 2));
    EXPECT_TRUE(controller && controller->isVisible()) << "a tap on the card itself";
    // This point is in the controller's coordinates, near its top left corner and outside the
    // card, so the tap must close it.
    QTest::mouseClick(controller, Qt::LeftButton, {}, QPoint(5, 5));
    // Deletion may come after the click returns, so the event loop runs for up to 2 seconds until
    // the pointer is null.
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller.isNull(); }, 2000));
}

// The card's coupon row: present only with both the text and the code, between the
// shop button and the expiration line; a tap in the card copies the code.
TEST_F(AnnouncementViews, TheCardsCouponRowCopiesItsCode)
{
    QWidget host;
    host.resize(390, 844);
    host.show();
    AnnouncementModalContents contents;
    contents.campaignName = "Spring Sale";
    contents.title = "Save on every lens";
    contents.buttonTitle = "Shop now";
    contents.buttonUrl = "https://shop.vantor.com/spring";
    contents.expirationText = "Ends Sunday";
    contents.couponCode = "SPRING25";
    {
        // Built on the stack in its own scope, so this card is gone before the presented one is
        // created. The contents have the code but not yet the text.
        AnnouncementModalView withoutText(contents, true, false);
        EXPECT_EQ(withoutText.couponButton(), nullptr) << "a code without its text shows no row";
    }
    contents.copyCouponText = "Copy the code SPRING25";
    QPointer<AnnouncementViewController> controller = new AnnouncementViewController(contents);
    controller->presentOver(&host);
    auto *card = controller->announcementView();
    auto *coupon = card->couponButton();
    ASSERT_NE(coupon, nullptr);
    // Lets pending layout events run, since the height and positions read below depend on them.
    QCoreApplication::processEvents();
    EXPECT_TRUE(coupon->isVisible());
    EXPECT_EQ(coupon->height(), 60);
    // Compares the upper widget's bottom edge with the lower one's top edge, both mapped into the
    // card. An upper widget at y 400 with height 50 ends at 450, so the lower one must start at
    // 450 or further down; touching is allowed. Both widgets must be inside the card for mapTo to
    // work.
    const auto below = [&](QWidget *upper, QWidget *lower) {
        return upper->mapTo(card, QPoint(0, upper->height())).y() <= lower->mapTo(card, QPoint(0, 0)).y();
    };
    EXPECT_TRUE(below(card->shopButton(), coupon));
    EXPECT_TRUE(below(coupon, card->expirationLabel()));
    QGuiApplication::clipboard()->setText("before");
    QTest::mouseClick(coupon, Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "SPRING25");
    EXPECT_EQ(coupon->label()->text(), "Promo code copied to clipboard");
    EXPECT_EQ(eventCount("announcement_coupon_copied"), 1);
    EXPECT_TRUE(controller && controller->isVisible()) << "the tap stays in the card";
    // Nothing in this test closes the card, so the controller is deleted by hand while its host
    // still exists.
    delete controller.data();
}

TEST_F(AnnouncementViews, TheCloseButtonDismisses)
{
    QWidget host;
    host.resize(390, 844);
    host.show();
    // Empty contents are enough: the close button does not depend on any text or link being set.
    QPointer<AnnouncementViewController> controller = new AnnouncementViewController(AnnouncementModalContents{});
    controller->presentOver(&host);
    ASSERT_TRUE(controller->announcementView()->closeButton());
    QTest::mouseClick(controller->announcementView()->closeButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller.isNull(); }, 2000));
}

class HeightRecorder final : public AnnouncementBannerViewDelegate {
public:
    // Keeps every reported height, because one change may lead to several layouts; the tests look
    // at the last value.
    void bannerDidLayout(int height) override { heights.push_back(height); }
    std::vector<int> heights;
};

TEST_F(AnnouncementViews, TheBannerShowsItsContentsAndReportsItsHeight)
{
    AnnouncementBannerContents contents{std::nullopt, "LIMITED TIME", "Spring Sale", "25% off lenses", std::nullopt};
    AnnouncementBannerView plain(contents);
    EXPECT_FALSE(plain.descLabel());
    EXPECT_EQ(plain.titleLabel()->text(), "Spring Sale");
    // Mouse events pass through the banner to whatever lies beneath it.
    EXPECT_TRUE(plain.testAttribute(Qt::WA_TransparentForMouseEvents));
    contents.description = "Until the end of March";
    AnnouncementBannerView described(contents);
    ASSERT_TRUE(described.descLabel());
    auto recorder = std::make_shared<HeightRecorder>();
    described.setDelegate(recorder);
    described.resize(360, 120);
    described.show();
    // The report comes with a layout, which may run after show returns, so the test waits for a
    // first value. Later calls to back() rely on the list not being empty.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !recorder->heights.empty(); }, 2000));
    EXPECT_EQ(recorder->heights.back(), described.height());
    // Resizing from 120 to 200 must produce a new report, not just the one from the first layout.
    described.resize(360, 200);
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorder->heights.back() == 200; }, 2000));
}

TEST_F(AnnouncementViews, ContentsComeFromTheStoredRecordAndItsCachedImages)
{
    AnnouncementEnvironment env;
    const fs::path cache = fs::temp_directory_path() / "view-cache";
    env.imageCache = cache;
    // The scale picks the file names: 2.0 leads to "@2x" names and 3.0 to "@3x" names.
    env.screenScale = 2.0;
    AnnouncementHandler::setEnvironment(env);
    std::ifstream in(std::string(VANTOR_TEST_DATA_DIR) + "/feed/spring-sale.json");
    std::stringstream s;
    s << in.rdbuf();
    // The result is dereferenced without a check, so the fixture must be a file that decodes.
    const Announcement spring = *decodeAnnouncementFile(s.str());
    fs::create_directories(cache);
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::red);
    // Just the 2x card image is written; the 3x card image and the banner images are left out on
    // purpose for the checks below.
    ASSERT_TRUE(image.save(QString::fromStdString((cache / "spring_card@2x.png").string())));

    const auto card = modalContents(spring);
    EXPECT_EQ(card.image, (cache / "spring_card@2x.png").string());
    EXPECT_EQ(card.title, "Save on every lens");
    EXPECT_EQ(card.couponCode, "SPRING25");
    EXPECT_EQ(card.copyCouponText, "Copy the code SPRING25");
    const auto banner = bannerContents(spring);
    // No banner image was saved, yet its path is returned: the banner's contents name the expected
    // file without requiring it, whereas the card's image is left out when its file is absent.
    EXPECT_EQ(banner.imagePath, (cache / "spring_banner@2x.png").string());
    EXPECT_EQ(banner.headlineText, "LIMITED TIME");
    EXPECT_EQ(banner.description, std::nullopt);

    // The 3x card image is not there: no image.
    env.screenScale = 3.0;
    // Changing the local environment has no effect by itself in this test's flow; it is installed
    // again so that the new scale is used.
    AnnouncementHandler::setEnvironment(env);
    EXPECT_EQ(modalContents(spring).image, std::nullopt);
}

}  // namespace
}  // namespace app

// The tests create widgets, which need a QApplication, so this program has its own main instead of
// GoogleTest's standard one.
int main(int argc, char **argv)
{
    return testing_support::runTestsWithApplication<QApplication>(argc, argv);
}
