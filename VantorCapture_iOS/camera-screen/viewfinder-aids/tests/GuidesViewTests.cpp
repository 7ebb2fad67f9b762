// The guides and the level: lines where the styles put them, the level's latches
// and haptics over tilts fed as the orientation manager computes them.

#include <App/ViewfinderAids/GuidesView.h>

#include <App/Settings/KeyValueStore.h>
#include <App/Theme/ThemeManager.h>
#include <Platform/UI/Animation.h>
#include <Platform/UI/FrameClock.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <cmath>
#include <numbers>
#include <thread>

using namespace app;
namespace ui = platform::ui;

namespace {

constexpr double pi = std::numbers::pi;
constexpr double degree = pi / 180;

// The roll the orientation manager reports for a phone turned `degrees` clockwise
// from upright portrait: atan2(sin θ, −cos θ) − π.
double rollOf(double degrees) { return std::atan2(std::sin(degrees * degree), -std::cos(degrees * degree)) - pi; }

class Guides : public ::testing::Test {
protected:
    void SetUp() override
    {
        ui::setFrameClock(clock);
        settings->viewfinder().setGridHapticsEnabled(true);
        guides = std::make_unique<GuidesView>(settings);
        guides->resize(300, 400);
        guides->impactGenerator = haptics;
        guides->isCovered = [this] { return covered; };
        guides->show();
    }
    void TearDown() override
    {
        guides.reset();
        ui::setFrameClock(nullptr);
    }
    void settle() { clock->runFor(0.5); }
    QColor accent() const { return qColor(AppThemeManager::shared().colorTheme().accentColor); }
    // The view drawn alone on a transparent picture.
    QImage render() const
    {
        QImage image(guides->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        guides->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    }

    std::shared_ptr<ui::ManualFrameClock> clock = std::make_shared<ui::ManualFrameClock>(10.0);
    std::shared_ptr<AppSettingsProvider> settings =
        std::make_shared<AppSettingsProvider>(std::make_shared<InMemoryKeyValueStore>());
    std::shared_ptr<RecordingImpactFeedbackGenerator> haptics = std::make_shared<RecordingImpactFeedbackGenerator>();
    std::unique_ptr<GuidesView> guides;
    bool covered = false;
};

}  // namespace

TEST(GuideLines, EachStyleDrawsItsLines)
{
    const QSizeF size(300, 400);
    const auto thirds = GuidesView::guideLines(CameraFeedGuides::thirds, size);
    ASSERT_EQ(thirds.size(), 4u);
    EXPECT_EQ(thirds[0], QLineF(99, 0, 99, 400));
    EXPECT_EQ(thirds[1], QLineF(198, 0, 198, 400));
    EXPECT_DOUBLE_EQ(thirds[2].y1(), 132);
    EXPECT_DOUBLE_EQ(thirds[3].y1(), 264);
    // A 300-wide square centred vertically: y from 50 to 350.
    const auto square = GuidesView::guideLines(CameraFeedGuides::square, size);
    ASSERT_EQ(square.size(), 4u);
    EXPECT_EQ(square[0], QLineF(1, 50, 1, 350));
    EXPECT_EQ(square[1], QLineF(299, 50, 299, 350));
    EXPECT_EQ(square[3], QLineF(1, 350, 299, 350));
    // Golden: W / 2.618 × 1.618 from each side.
    const auto golden = GuidesView::guideLines(CameraFeedGuides::golden, size);
    ASSERT_EQ(golden.size(), 4u);
    EXPECT_NEAR(golden[1].x1(), 185.41, 0.01);
    EXPECT_NEAR(golden[0].x1(), 114.59, 0.01);
    EXPECT_NEAR(golden[3].y1(), 247.21, 0.01);
    // Ten by ten: eleven of each, the edges included.
    const auto grid = GuidesView::guideLines(CameraFeedGuides::tenByTen, size);
    ASSERT_EQ(grid.size(), 22u);
    EXPECT_EQ(grid[20], QLineF(300, 0, 300, 400));
    EXPECT_EQ(grid[21], QLineF(0, 400, 300, 400));
    EXPECT_TRUE(GuidesView::guideLines(CameraFeedGuides::none, size).empty());
}

TEST_F(Guides, StylesSwitchLinesAndTheLevel)
{
    guides->drawGuides(CameraFeedGuides::thirds);
    ASSERT_NE(guides->levelView(), nullptr);
    EXPECT_EQ(guides->levelView()->geometry(), QRect(105, 135, 90, 130));  // centred, 90 × 130
    settle();
    EXPECT_DOUBLE_EQ(guides->strokeOpacity(), 1);
    // The lines are drawn on the pixel their coordinate falls in.
    const QImage thirds = render();
    EXPECT_EQ(QColor(thirds.pixel(99, 20)), GuidesView::lineColor());
    EXPECT_EQ(QColor(thirds.pixel(198, 20)), GuidesView::lineColor());
    EXPECT_EQ(QColor(thirds.pixel(20, 132)), GuidesView::lineColor());
    EXPECT_EQ(qAlpha(thirds.pixel(100, 20)), 0);

    // Golden replaces the lines at once and keeps the level.
    auto *level = guides->levelView();
    guides->drawGuides(CameraFeedGuides::golden);
    EXPECT_EQ(guides->levelView(), level);
    EXPECT_DOUBLE_EQ(guides->strokeOpacity(), 1);  // no new fade
    EXPECT_EQ(QColor(render().pixel(185, 20)), GuidesView::lineColor());

    // Ten by ten has no level; none fades the lines out and then takes them off.
    guides->drawGuides(CameraFeedGuides::tenByTen);
    EXPECT_EQ(guides->levelView(), nullptr);
    EXPECT_EQ(guides->lines().size(), 22u);
    guides->drawGuides(CameraFeedGuides::none);
    EXPECT_TRUE(guides->linesInstalled());
    settle();
    EXPECT_FALSE(guides->linesInstalled());
    EXPECT_TRUE(guides->lines().empty());
    const QImage none = render();
    EXPECT_EQ(qAlpha(none.pixel(99, 20)), 0);
    EXPECT_EQ(qAlpha(none.pixel(30, 40)), 0);

    // A resize moves the lines with the bounds.
    guides->drawGuides(CameraFeedGuides::thirds);
    guides->resize(200, 400);
    EXPECT_EQ(guides->lines()[0], QLineF(66, 0, 66, 400));
    EXPECT_EQ(guides->levelView()->geometry(), QRect(55, 135, 90, 130));
}

TEST_F(Guides, TheLevelLatchesAndTapsOncePerEntry)
{
    guides->drawGuides(CameraFeedGuides::thirds);
    // Tilts fed in order: level (within 0.02 rad of a right angle) or not, and the
    // haptic count after each (the upright latch fires once at the start: gz = 0).
    const struct {
        double degrees;
        bool level;
        std::size_t impacts;
    } steps[] = {
        {0.5, true, 2},    // level and upright: both latches tap
        {0.2, true, 2},    // still level: no tap
        {2, false, 2},     // 2° is out of level
        {-0.5, true, 3},   // back in (the other side): one tap
        {90.5, true, 3},   // a quarter turn counts too, but the latch has not left
        {92, false, 3},
        {90.5, true, 4},
        {180, true, 4},
    };
    for (const auto &s : steps) {
        guides->updateLevel(rollOf(s.degrees), 0);
        EXPECT_EQ(guides->isAligned(), s.level) << s.degrees;
        EXPECT_EQ(guides->levelView()->levelLineColor(), s.level ? accent() : QColor(Qt::white)) << s.degrees;
        EXPECT_EQ(haptics->impactCount(), s.impacts) << s.degrees;
        EXPECT_NEAR(guides->levelView()->rotation(), rollOf(s.degrees), 1e-12);
    }
    // Upright (gz within 0.02) colours the horizon mark; a tilt back of 2° does not.
    EXPECT_EQ(guides->levelView()->horizonColor(), accent());
    guides->updateLevel(rollOf(0), std::sin(2 * degree));
    EXPECT_EQ(guides->levelView()->horizonColor(), QColor(Qt::white));
    EXPECT_FALSE(guides->isZAxisAligned());
    EXPECT_NEAR(guides->levelView()->horizonTranslation(), -20 * std::sin(std::sin(2 * degree)), 1e-12);
}

TEST_F(Guides, HapticsWaitUntilAllowed)
{
    guides->drawGuides(CameraFeedGuides::square);
    // Lying flat hides the level and plays nothing.
    guides->updateLevel(rollOf(0), -0.9);
    EXPECT_TRUE(guides->levelView()->isHidden());
    EXPECT_EQ(haptics->impactCount(), 0u);
    // With grid haptics off the colours change, the latch stays open.
    settings->viewfinder().setGridHapticsEnabled(false);
    guides->updateLevel(rollOf(0.5), 0);
    EXPECT_FALSE(guides->levelView()->isHidden());
    EXPECT_EQ(guides->levelView()->levelLineColor(), accent());
    EXPECT_EQ(haptics->impactCount(), 0u);
    EXPECT_FALSE(guides->isAligned());
    // Another screen over the camera screen: still nothing.
    settings->viewfinder().setGridHapticsEnabled(true);
    covered = true;
    guides->updateLevel(rollOf(0.5), 0);
    EXPECT_EQ(haptics->impactCount(), 0u);
    // The first update on which haptics are allowed plays them (level and upright).
    covered = false;
    guides->updateLevel(rollOf(0.5), 0);
    EXPECT_EQ(haptics->impactCount(), 2u);
}

TEST_F(Guides, RedrawPostsToTheMainThreadAndEndsWithTheView)
{
    guides->drawGuides(CameraFeedGuides::thirds);
    std::thread([g = guides.get()] { g->redraw(rollOf(30), 0.1); }).join();
    EXPECT_DOUBLE_EQ(guides->levelView()->rotation(), 0);  // not yet: posted
    QCoreApplication::processEvents();
    EXPECT_NEAR(guides->levelView()->rotation(), rollOf(30), 1e-12);
    // A sample for a view that has gone does nothing.
    guides->redraw(rollOf(10), 0);
    guides.reset();
    QCoreApplication::processEvents();
}
