// The lens browser as real widgets on the offscreen platform: the filter and row
// texts against the catalogue tables, the check mark, the card and the commits.
#include <App/LensScreens/LensBrowser.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <Testing/ApplicationMain.h>
#include <Testing/TextContrast.h>

namespace {

using app::LensBrowserView;
using app::LensBrowserViewModel;
using app::VantorLensCategory;
using app::VantorLensSeries;
using app::VantorLensSpecification;

// An unknown SKU makes value() throw, so a mistyped one ends the test at once.
VantorLensSpecification lens(const std::string &sku) { return app::findLensSpecification(sku).value(); }

// A row reduced to its two texts, so that whole lists can be compared with one EXPECT_EQ and
// printed readably when they differ.
struct Shown {
    std::string name, subtitle;
    bool operator==(const Shown &) const = default;
};
std::ostream &operator<<(std::ostream &out, const Shown &s) { return out << s.name << " | " << s.subtitle; }

// Reads the texts from the row widgets' own labels, in list order, so the tests check what is on
// screen and not what the model holds.
std::vector<Shown> shown(const LensBrowserView &browser)
{
    std::vector<Shown> out;
    for (const auto *row : browser.rows())
        out.push_back({row->nameLabel()->text().toStdString(), row->subtitleLabel()->text().toStdString()});
    return out;
}

// Picks a type as a user would. Each menu item carries its category as an int, and findData gives
// -1 for a category the menu lacks. The ASSERT leaves only this helper, so the calling test goes
// on.
void chooseType(LensBrowserView &browser, VantorLensCategory category)
{
    QComboBox *menu = browser.typeMenu();
    const int index = menu->findData(int(category));
    ASSERT_GE(index, 0);
    menu->setCurrentIndex(index);
    // Qt sends activated only for a user's choice, not for setCurrentIndex, so it is sent by hand.
    emit menu->activated(index);
}

TEST(LensBrowser, TheListShowsOneSeriesFilteredByType)
{
    LensBrowserViewModel vm;
    LensBrowserView browser(vm);
    browser.show();
    // An ASSERT, because row 2 is indexed below.
    ASSERT_EQ(browser.rows().size(), 9u) << "a new model shows the Y-Series";
    EXPECT_EQ(browser.typeMenu()->currentText(), "All");
    for (const auto *row : browser.rows())
        EXPECT_FALSE(row->showsCheckmark());
    EXPECT_EQ(shown(browser)[2], (Shown{"Macro", "24mm \u2022 10x"}));

    const std::string bullet = " \u2022 ";
    // The cases run in this order on one browser, so each starts from the state the one before it
    // left. From the first to the second only the series changes: Fisheye stays chosen and the
    // 15mm row joins the 14mm one.
    const struct {
        VantorLensCategory category;
        VantorLensSeries series;
        std::vector<Shown> rows;
    } cases[] = {
        {VantorLensCategory::fisheye, VantorLensSeries::ySeries,
         {{"Fisheye", "14mm" + bullet + "Enables distortion correction"}}},
        {VantorLensCategory::fisheye, VantorLensSeries::wSeries,
         {{"Fisheye", "14mm" + bullet + "Enables distortion correction"},
          {"Fisheye", "15mm" + bullet + "Enables distortion correction"}}},
        {VantorLensCategory::anamorphic, VantorLensSeries::wSeries,
         {{"Anamorphic 1.33x (Blue Flare)", "Enables de-squeeze"},
          {"Anamorphic 1.33x (Gold Flare)", "Enables de-squeeze"},
          {"Anamorphic 1.55x (Gold Flare)", "Enables de-squeeze"}}},
        {VantorLensCategory::all, VantorLensSeries::wSeries,
         {{"Wide", "18mm"}, {"Tele", "58mm"}, {"Macro", "25mm" + bullet + "10x"},
          {"Fisheye", "14mm" + bullet + "Enables distortion correction"},
          {"Fisheye", "15mm" + bullet + "Enables distortion correction"},
          {"Anamorphic 1.33x (Blue Flare)", "Enables de-squeeze"},
          {"Anamorphic 1.33x (Gold Flare)", "Enables de-squeeze"},
          {"Anamorphic 1.55x (Gold Flare)", "Enables de-squeeze"}}},
        {VantorLensCategory::tele, VantorLensSeries::ySeries, {{"Tele", "58mm"}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(app::categoryTitle(c.category) + " " + std::string(app::seriesText(c.series)));
        // The type is set before the series, so the checks below also show that a click on a
        // segment keeps the chosen type. In the first case the Y-Series segment is already chosen,
        // and clicking it again must leave it so.
        chooseType(browser, c.category);
        QTest::mouseClick(browser.seriesSegment(c.series), Qt::LeftButton);
        EXPECT_EQ(vm.currentCategory(), c.category);
        EXPECT_EQ(vm.currentLensSeries(), c.series);
        EXPECT_EQ(shown(browser), c.rows);
    }
    // With nothing in its last member the lens gets an empty subtitle, without a stray bullet.
    EXPECT_EQ(app::lensSubtitle({"Plain", VantorLensCategory::wide, VantorLensSeries::wSeries, "X", {}}), "");
}

// Each series segment is readable, chosen or not: its text stands out from its face.
TEST(LensBrowser, BothSeriesSegmentsAreReadable)
{
    LensBrowserViewModel vm;
    LensBrowserView browser(vm);
    browser.resize(390, 800);
    browser.show();
    // The segments are grabbed as pixels below, so the window has to be exposed first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&browser));
    const auto contrast = [](QWidget *segment) { return testing_support::faceToTextContrast(segment->grab().toImage()); };
    // Two choices times two segments give four measurements, so each segment is measured both
    // chosen and not chosen.
    for (const auto chosen : {VantorLensSeries::ySeries, VantorLensSeries::wSeries}) {
        QTest::mouseClick(browser.seriesSegment(chosen), Qt::LeftButton);
        for (const auto series : {VantorLensSeries::ySeries, VantorLensSeries::wSeries}) {
            SCOPED_TRACE(browser.seriesSegment(series)->text().toStdString() + (series == chosen ? " chosen" : ""));
            EXPECT_GT(contrast(browser.seriesSegment(series)), 120);
        }
    }
}

// Follows one lens through a series switch, a second tap on it, a tap on another lens and a filter
// that leaves it out.
TEST(LensBrowser, ATapCommitsTheLensAndTheCheckMarkFollowsTheSeries)
{
    LensBrowserViewModel vm;
    vm.setCurrentLens(lens("301-158"));  // W-Series tele, while the list shows Y-Series
    LensBrowserView browser(vm);
    // An empty optional stands for a commit of no lens, so an unwanted removal would show up in
    // the comparison below.
    std::vector<std::optional<std::string>> commits;
    browser.onCommitLens = [&](std::optional<VantorLensSpecification> l) {
        commits.push_back(l ? std::optional(l->sku) : std::nullopt);
    };
    browser.resize(390, 800);
    browser.show();
    for (const auto *row : browser.rows())
        EXPECT_FALSE(row->showsCheckmark());
    QTest::mouseClick(browser.seriesSegment(VantorLensSeries::wSeries), Qt::LeftButton);
    ASSERT_EQ(browser.rows().size(), 8u);
    // Row 1 is the tele, since the W-Series list begins Wide, Tele, Macro.
    EXPECT_TRUE(browser.rows()[1]->showsCheckmark());
    // One copy, so that begin and end belong to the same container.
    const auto rows = browser.rows();
    EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [](auto *r) { return r->showsCheckmark(); }), 1);

    // Tapping the chosen lens commits it a second time and does not switch it off. The rows are
    // asked for again at each click, so no row pointer is held across a commit.
    QTest::mouseClick(browser.rows()[1], Qt::LeftButton);  // the current lens again
    QTest::mouseClick(browser.rows()[0], Qt::LeftButton);
    EXPECT_EQ(commits, (std::vector<std::optional<std::string>>{"301-158", "301-118"}));
    // The handler above only records, so it is the browser itself that changed the model.
    EXPECT_EQ(vm.currentLens()->sku, "301-118");
    EXPECT_TRUE(browser.rows()[0]->showsCheckmark());
    EXPECT_FALSE(browser.rows()[1]->showsCheckmark());
    EXPECT_EQ(browser.currentLensView()->nameLabel()->text(), "Wide 18mm \u2022 W-Series");

    // The filter hides the current lens's row; the lens stays chosen.
    chooseType(browser, VantorLensCategory::macro);
    EXPECT_EQ(vm.currentLens()->sku, "301-118");
}

TEST(LensBrowser, TheCardShowsTheLensAndItsRemoveButtonCommitsNoneOnce)
{
    LensBrowserViewModel vm;
    LensBrowserView browser(vm);
    int commitsOfNone = 0, commitsOfALens = 0;
    // The conditional picks which of the two counters is incremented.
    browser.onCommitLens = [&](std::optional<VantorLensSpecification> l) { (l ? commitsOfALens : commitsOfNone)++; };
    browser.resize(390, 800);
    browser.show();
    app::CurrentLensView *card = browser.currentLensView();
    EXPECT_EQ(card->nameLabel()->text(), "No lens selected");
    // isHidden tells whether the button itself was hidden, whatever the state of its parents.
    EXPECT_TRUE(card->removeButton()->isHidden());
    EXPECT_EQ(card->outlineColor(), QColor(236, 237, 242));
    // Compared as images, because QPixmap has no equality operator.
    const QImage noLens = app::assetImage("ico_vantor_nolens", QSize(32, 32)).toImage();
    EXPECT_EQ(card->iconLabel()->pixmap().toImage(), noLens);

    // Set on the model alone: the card has to follow without a commit, which the zero count of
    // lens commits at the end confirms.
    vm.setCurrentLens(lens("401-175"));
    EXPECT_EQ(card->nameLabel()->text(), "Macro 75mm \u2022 Y-Series");
    EXPECT_FALSE(card->removeButton()->isHidden());
    EXPECT_NE(card->outlineColor(), QColor(236, 237, 242));
    EXPECT_EQ(card->iconLabel()->pixmap().toImage(), app::assetImage("ico_vantor_macro", QSize(32, 32)).toImage());

    QTest::mouseClick(card->removeButton(), Qt::LeftButton);
    EXPECT_FALSE(vm.currentLens());
    EXPECT_EQ(card->nameLabel()->text(), "No lens selected");
    // Exactly one: the change the removal makes in the model must not commit a second time.
    EXPECT_EQ(commitsOfNone, 1);
    EXPECT_EQ(commitsOfALens, 0);
}

TEST(LensBrowser, ALongNameShrinksToHalfAtMost)
{
    LensBrowserViewModel vm;
    // In a card 300 wide, 120 letters get at most 2.5 pixels each, so the name cannot fit even at
    // half size and the scale must stop at its lower limit.
    vm.setCurrentLens(VantorLensSpecification{std::string(120, 'W'), VantorLensCategory::wide,
                                              VantorLensSeries::ySeries, "LONG", {18, {}, {}}});
    app::CurrentLensView card(vm);
    card.resize(300, 60);
    card.show();
    // Lets the pending show and layout events run, so the scale is worked out for the final width.
    QApplication::processEvents();
    EXPECT_DOUBLE_EQ(card.nameFontScale(), 0.5);
    vm.setCurrentLens(lens("401-118"));
    // No events are processed in between, so the scale has to be back at full size as soon as the
    // lens changes.
    EXPECT_DOUBLE_EQ(card.nameFontScale(), 1.0);

    app::VantorLensButton button;
    EXPECT_EQ(button.type(), app::HardwareControlButtonType::vantorLens);
}

// Opened with the last lens of its series attached, the list starts at that lens's
// row (it lay below the fold); without a lens it starts at the top. The list's last
// 60 points fade into the background: a card there is drawn near-black.
TEST(LensBrowser, TheListOpensAtTheCurrentLensAndFadesOutAtItsFoot)
{
    std::vector<VantorLensSpecification> ySeries;
    for (const auto &l : app::allVantorLenses())
        if (l.series == VantorLensSeries::ySeries)
            ySeries.push_back(l);
    ASSERT_GE(ySeries.size(), 5u);
    // The row's top edge relative to the visible part of the list, so it changes as the list
    // scrolls. A missing row gives -1000, which fails both the check below the fold and the check
    // for being in view.
    const auto rowTop = [](LensBrowserView &browser, const std::string &sku) {
        for (auto *row : browser.rows())
            if (row->lens().sku == sku)
                return row->mapTo(browser.listScroll()->viewport(), QPoint(0, 0)).y();
        return -1000;
    };
    // The highest grey value in the rectangle, with both end columns and both end rows included.
    const auto brightest = [](const QImage &image, int x0, int x1, int y0, int y1) {
        int best = 0;
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x)
                best = std::max(best, qGray(image.pixel(x, y)));
        return best;
    };
    {
        LensBrowserViewModel vm;
        vm.setCurrentLens(ySeries.back());
        LensBrowserView browser(vm);
        browser.resize(390, 380);
        browser.show();
        auto *viewport = browser.listScroll()->viewport();
        // Checked before the event loop runs, so the row is still at its unscrolled place and the
        // wait below really observes a scroll.
        ASSERT_GT(rowTop(browser, ySeries.back().sku), viewport->height());  // laid out below the fold
        // Runs the event loop for up to 2 seconds, until the row's top 40 pixels lie wholly inside
        // the viewport.
        EXPECT_TRUE(QTest::qWaitFor([&] {
            const int top = rowTop(browser, ySeries.back().sku);
            return top >= 0 && top + 40 <= viewport->height();
        }, 2000)) << "row at " << rowTop(browser, ySeries.back().sku) << " of " << viewport->height();
    }
    {
        LensBrowserViewModel vm;
        LensBrowserView browser(vm);
        browser.resize(390, 380);
        browser.show();
        // Gives a delayed scroll time to happen, so that 0 means the list stayed at the top and
        // not that it had yet to move.
        QTest::qWait(50);
        EXPECT_EQ(browser.listScroll()->verticalScrollBar()->value(), 0);
        const QImage shot = browser.grab().toImage();
        // The list's rectangle in the browser's coordinates, which match the grabbed image's
        // pixels at a device pixel ratio of 1.
        const QRect list(browser.listScroll()->mapTo(&browser, QPoint(0, 0)), browser.listScroll()->size());
        const int x0 = list.left() + 60, x1 = list.right() - 20;
        // Rows fill the list: above the fade a card (34, 34, 34) is seen, at the foot
        // only the background.
        EXPECT_GE(brightest(shot, x0, x1, list.bottom() - 90, list.bottom() - 70), 30);
        // QRect's bottom() is the last row inside the rectangle, so this covers the final three
        // pixel rows, while the band above ends 70 pixels up, clear of the 60-point fade.
        EXPECT_LE(brightest(shot, x0, x1, list.bottom() - 2, list.bottom()), 14);
    }
}

}  // namespace

// Widgets need a QApplication before the first one is made, so the tests bring their own main.
int main(int argc, char **argv)
{
    return testing_support::runTestsWithApplication<QApplication>(argc, argv);
}
