// The new-feature pages as real widgets: page dots, the skip button's titles as the
// user swipes, leaving from the last page or earlier (its analytics once, named after
// the shown list), the cards' parts, and the shop button's addresses.
#include <App/NewFeatures/AnnouncementModalView.h>
#include <App/NewFeatures/NewFeatureOnboardingViewController.h>
#include <App/Services/OutsideServices.h>
#include <App/Services/RecordingServices.h>

#include <QApplication>
#include <QImage>
#include <QScreen>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <Testing/ApplicationMain.h>

namespace {

using app::AnnouncementModalContents;
using app::NewFeatureOnboardingViewController;

// Makes pages that carry only a campaign name and a title, "Page 1" onwards; the shared campaign
// name is what the controller reports as the list's name.
std::vector<AnnouncementModalContents> pagesNamed(const std::string &list, int count)
{
    std::vector<AnnouncementModalContents> pages;
    for (int i = 0; i < count; ++i) {
        AnnouncementModalContents page;
        page.campaignName = list;
        page.title = "Page " + std::to_string(i + 1);
        pages.push_back(page);
    }
    return pages;
}

// Records the analytics of one test. The logger is reached through a global service, so TearDown
// takes it out again and later code cannot log into a finished test's recorder.
class NewFeatureScreenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        analytics_ = std::make_shared<app::RecordingAnalyticsLogger>();
        app::OutsideServices::setAnalytics(analytics_);
    }
    void TearDown() override { app::OutsideServices::setAnalytics(nullptr); }

    // Gives the events whose name starts with the prefix, in the order recorded, each as "name
    // value" with the value of "onboarding_name", or "-" where the event has none. Comparing the
    // whole list checks order and count at once.
    std::vector<std::string> eventsNamed(std::string_view prefix) const
    {
        std::vector<std::string> out;
        for (const auto &e : analytics_->events())
            if (e.name.starts_with(prefix)) {
                const auto it = e.parameters.find("onboarding_name");
                out.push_back(e.name + " " + (it != e.parameters.end() ? std::get<std::string>(it->second) : "-"));
            }
        return out;
    }
    // Sends a press at the middle and a release dx points away, with no moves between, since the
    // controller compares just those two positions. The steps of 100 used here are well past its
    // 40-point threshold.
    void swipe(QWidget &w, int dx)
    {
        const QPoint from(w.width() / 2, 100);
        QTest::mousePress(&w, Qt::LeftButton, {}, from);
        QTest::mouseRelease(&w, Qt::LeftButton, {}, from + QPoint(dx, 0));
    }

    std::shared_ptr<app::RecordingAnalyticsLogger> analytics_;
};

// Goes forward to the last page, back and forward again before leaving, so the button's title is
// checked in both directions and the visits to the last page must not log anything by themselves.
TEST_F(NewFeatureScreenTest, SwipingThroughThreePagesFinishesOnceWithTheListsName)
{
    QWidget host;
    host.resize(375, 812);
    // The host is the parent, but the pages delete themselves on leaving, so the raw pointer must
    // not be used after the final swipe.
    auto *pages = new NewFeatureOnboardingViewController(pagesNamed("Audio Controls", 3), std::nullopt, &host);
    pages->resize(host.size());
    int dismissed = 0;
    pages->willDismissCompletion = [&] { ++dismissed; };
    host.show();
    EXPECT_EQ(pages->pageControl()->numberOfPages(), 3);
    const struct {
        int dx;
        int page;
        const char *button;
    } steps[] = {
        {-100, 1, "Skip Tutorial"},
        {-100, 2, "Start Shooting"},
        {+100, 1, "Skip Tutorial"},
        {-100, 2, "Start Shooting"},
    };
    for (const auto &step : steps) {
        swipe(*pages, step.dx);
        EXPECT_EQ(pages->currentPage(), step.page);
        EXPECT_EQ(pages->pageControl()->currentPage(), step.page);
        EXPECT_EQ(pages->skipButton()->text().toStdString(), step.button);
    }
    // Becomes null when the widget is destroyed, which makes the deletion visible to the test.
    QPointer<NewFeatureOnboardingViewController> alive = pages;
    swipe(*pages, -100);  // onto the blank page: the pages end
    // The completion runs inside the swipe itself, so it can be checked at once; the deletion
    // comes later and needs the event loop, which qWaitFor keeps running.
    EXPECT_EQ(dismissed, 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return alive.isNull(); }, 2000));
    EXPECT_EQ(eventsNamed("new_feature_onboarding"),
              (std::vector<std::string>{"new_feature_onboarding_viewed audio_controls",
                                        "new_feature_onboarding_finished audio_controls"}));
    // Every card was built once, when the pages were made.
    int cards = 0;
    for (const auto &e : analytics_->events())
        cards += e.name == "announcement_modal_viewed";
    // The blank page has no card, so three pages give three events and not four.
    EXPECT_EQ(cards, 3);
}

// Runs with the default title and with a custom one. A one-page list never reaches the last-page
// state, so both rows expect "skipped" and an unchanged button title.
TEST_F(NewFeatureScreenTest, OnePageHasNoDotsAndLeavingItIsASkipEvenTwice)
{
    const struct {
        std::optional<std::string> custom;
        const char *title;
    } rows[] = {{std::nullopt, "Skip Tutorial"}, {"Okay", "Okay"}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.title);
        // A fresh recorder for each row, as the first row's events would otherwise show up in the
        // second row's list.
        analytics_ = std::make_shared<app::RecordingAnalyticsLogger>();
        app::OutsideServices::setAnalytics(analytics_);
        // Owned here without a parent. leave() only schedules the deletion, and the unique_ptr
        // destroys the widget at the end of the row before the event loop acts on it; Qt then
        // drops the pending request, so it is deleted once.
        auto pages = std::make_unique<NewFeatureOnboardingViewController>(pagesNamed("Osmo Troubleshooting", 1), row.custom);
        pages->resize(375, 667);
        pages->show();
        EXPECT_EQ(pages->pageControl()->numberOfPages(), 0);
        EXPECT_EQ(pages->skipButton()->text().toStdString(), row.title);
        int dismissed = 0;
        pages->willDismissCompletion = [&] { ++dismissed; };
        QTest::mouseClick(pages->skipButton(), Qt::LeftButton);
        // With one page, index 1 is the blank page, so this asks to leave a second time and must
        // change neither the completion count nor the events.
        pages->transitionToPage(1);  // a swipe arriving after the tap
        EXPECT_EQ(dismissed, 1);
        EXPECT_FALSE(pages->lastPage());
        EXPECT_EQ(eventsNamed("new_feature_onboarding"),
                  (std::vector<std::string>{"new_feature_onboarding_viewed osmo_troubleshooting",
                                            "new_feature_onboarding_skipped osmo_troubleshooting"}));
    }
}

// The pages laid over a window fill it, and keep filling it as the window takes other
// sizes while they show (taller, wider, turned, smaller): the skip button stays at the
// foot and a page spans the width.
TEST_F(NewFeatureScreenTest, ThePagesFillTheirWindowThroughItsResizes)
{
    QWidget window;
    window.resize(375, 812);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Made after the window is on screen: a child added to a visible parent starts hidden, hence
    // the show() below.
    auto *pages = new NewFeatureOnboardingViewController(pagesNamed("Audio Controls", 2), std::nullopt, &window);
    pages->show();
    // The first size is the one the window already has, so it checks the geometry given by the
    // constructor; the others check the following of resizes.
    const QSize sizes[] = {{375, 812}, {430, 932}, {932, 430}, {1024, 1366}, {320, 568}};
    for (const QSize size : sizes) {
        SCOPED_TRACE(std::to_string(size.width()) + " x " + std::to_string(size.height()));
        window.resize(size);
        // A window system may apply a new size later than the call, so the test waits for it
        // before measuring.
        ASSERT_TRUE(QTest::qWaitFor([&] { return window.size() == size; }, 2000));
        EXPECT_EQ(pages->geometry(), QRect(QPoint(0, 0), size));
        const QRect skip = pages->skipButton()->geometry();
        // bottom() is the last row inside the rectangle, so one more is the button's lower edge.
        // At a height of 812 it is 714 + 58 = 772, which is 812 less the tall screen's inset of
        // 40.
        EXPECT_EQ(skip.bottom() + 1, size.height() - 40) << "the skip button off the foot";
        EXPECT_EQ(skip.width(), size.width() - 60);
        EXPECT_EQ(pages->page(pages->currentPage())->width(), size.width());
    }
}

// A part that is left out must have a null pointer, not a hidden widget. The last two rows carry
// half of the shop button's pair each and expect no button.
TEST_F(NewFeatureScreenTest, ACardShowsOnlyThePartsItsContentsCarry)
{
    const struct {
        const char *name;
        AnnouncementModalContents contents;
        bool surtitle, description, shop, expiration;
    } rows[] = {
        {"title alone", {.campaignName = "c", .title = "T"}, false, false, false, false},
        {"all parts",
         {.campaignName = "c", .surtitle = "S", .title = "T", .description = "D", .buttonTitle = "Go",
          .buttonUrl = "https://vantor.com", .expirationText = "Ends"},
         true, true, true, true},
        {"a title without an address", {.campaignName = "c", .title = "T", .buttonTitle = "Go"}, false, false, false, false},
        {"an address without a title", {.campaignName = "c", .title = "T", .buttonUrl = "https://x"}, false, false, false, false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        app::AnnouncementModalView card(row.contents, false, true);
        EXPECT_EQ(card.titleLabel()->text(), "T");
        EXPECT_EQ(card.surtitleLabel() != nullptr, row.surtitle);
        EXPECT_EQ(card.descriptionLabel() != nullptr, row.description);
        EXPECT_EQ(card.shopButton() != nullptr, row.shop);
        EXPECT_EQ(card.expirationLabel() != nullptr, row.expiration);
        EXPECT_EQ(card.imageView(), nullptr);
        // Absent because the card was made with showCloseButton false, whatever its contents
        // carry.
        EXPECT_EQ(card.closeButton(), nullptr);
    }
}

// The card's image stands at its point size ("@3x": a third of its pixels, "@1x"
// names none) and fills its row by aspect: a wide image is cropped at its sides,
// never squeezed, so the row's corners show the image, not the card.
TEST_F(NewFeatureScreenTest, TheCardsImageHasItsPointHeightAndFillsItsRow)
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    // The same rule the card applies, worked out again here so that the expected height also holds
    // on a screen of 700 points or less.
    const double factor = screen && screen->size().height() <= 700 ? 0.85 : 1.0;
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "card-image";
    // Accepts a folder that already exists, so one left by a run that stopped early does no harm.
    std::filesystem::create_directories(dir);
    const struct {
        const char *name;
        double points;
    } rows[] = {{"wide@3x.png", 150 / 3.0}, {"wide@2x.png", 150 / 2.0}, {"wide.png", 150}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        QImage image(900, 150, QImage::Format_RGB32);
        image.fill(QColor(200, 30, 30));
        const auto path = (dir / row.name).string();
        ASSERT_TRUE(image.save(QString::fromStdString(path)));
        app::AnnouncementModalView card({.campaignName = "c", .image = path, .title = "T"}, false, false);
        card.resize(343, 700);
        card.show();
        // Lets the pending show and layout events run before the row's geometry is read.
        QApplication::processEvents();
        ASSERT_NE(card.imageView(), nullptr);
        EXPECT_EQ(card.imageView()->height(), int(std::lround(row.points * factor)));
        const QImage shot = card.grab().toImage();
        const QRect r = card.imageView()->geometry();
        // The first point is 12 in from both edges, clear of the card's 10-point rounded corner.
        // The second is 2 above the row's bottom, clear of the thin line drawn below the image.
        for (const QPoint at : {QPoint(r.left() + 12, r.top() + 12), QPoint(r.right() - 12, r.bottom() - 2),
                                r.center()})
            EXPECT_EQ(shot.pixelColor(at), QColor(200, 30, 30)) << at.x() << "," << at.y();
    }
    std::filesystem::remove_all(dir);
}

// Both rows carry a title and an address, so both cards have the button; the address is judged
// only when the button is tapped.
TEST_F(NewFeatureScreenTest, TheShopButtonOpensOnlyARealAddress)
{
    for (const auto &[url, opens] : std::vector<std::pair<std::string, bool>>{{"https://vantor.com/audio", true},
                                                                              {"not a url", false}}) {
        AnnouncementModalContents contents{.campaignName = "Spring Sale", .title = "T", .buttonTitle = "Shop", .buttonUrl = url};
        app::AnnouncementModalView card(contents, true, false);
        std::vector<std::string> opened;
        // Takes the place of the desktop's opener, so the test starts no browser and can count the
        // calls.
        card.setOpenURL([&](const std::string &u) { opened.push_back(u); });
        card.show();
        QTest::mouseClick(card.shopButton(), Qt::LeftButton);
        EXPECT_EQ(opened.size(), opens ? 1u : 0u) << url;
    }
    int shops = 0;
    for (const auto &e : analytics_->events())
        if (e.name == "announcement_shop_button_tapped") {
            ++shops;
            // The campaign name arrives normalised: "Spring Sale" is recorded as "spring_sale".
            EXPECT_EQ(std::get<std::string>(e.parameters.at("value")), "spring_sale");
        }
    EXPECT_EQ(shops, 2) << "the event is sent for a bad address too";
}

}  // namespace

// Widgets can only be made once a QApplication exists, so the tests run through a helper that is
// given that application type.
int main(int argc, char **argv)
{
    return testing_support::runTestsWithApplication<QApplication>(argc, argv);
}
