// The small views: spinners, badge, zoom readout, battery gauge, grid, gradient mask,
// the transition image view and the pass-through window.

#include <App/ViewfinderAids/SmallViews.h>

#include <App/Theme/ThemeManager.h>
#include <Platform/UI/Animation.h>
#include <Platform/UI/FrameClock.h>

#include <gtest/gtest.h>

#include <QPushButton>

using namespace app;
namespace ui = platform::ui;

namespace {

// A new fixture is built for each test, so each starts on its own manual clock and time moves only
// when the test calls `runFor`. TearDown takes that clock out again, so a later test cannot be
// driven by one left behind.
class SmallViews : public ::testing::Test {
protected:
    void SetUp() override { ui::setFrameClock(clock); }
    void TearDown() override { ui::setFrameClock(nullptr); }
    std::shared_ptr<ui::ManualFrameClock> clock = std::make_shared<ui::ManualFrameClock>(40.0);
};

QImage drawn(QWidget &view)
{
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined bytes, so it is cleared first; without that, pixels the view
    // never painted could be counted or compared.
    image.fill(Qt::transparent);
    // DrawChildren without DrawWindowBackground leaves the widget's own background out, so what is
    // opaque in the image comes from the painting code.
    view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// Pixels close to a colour.
int pixelsLike(const QImage &image, const QColor &color)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // The comparison adds 1 or 0. Alpha above 200 drops the faint antialiased edges, and
            // each channel may be off by up to 39.
            n += c.alpha() > 200 && std::abs(c.red() - color.red()) < 40 && std::abs(c.green() - color.green()) < 40 &&
                 std::abs(c.blue() - color.blue()) < 40;
        }
    return n;
}

}  // namespace

TEST_F(SmallViews, ProgressRingDrawsAfterLayoutWithItsArc)
{
    LoadingSpinner spinner;
    spinner.resize(90, 90);
    // The shadow would blend into the ring's edges and disturb the pixel counts below.
    spinner.spinnerShadowColor = Qt::transparent;
    // Not laid out yet: nothing.
    EXPECT_FALSE(spinner.startPoint);
    spinner.show();
    ASSERT_TRUE(spinner.startPoint);
    EXPECT_DOUBLE_EQ(*spinner.radius, 27);
    EXPECT_DOUBLE_EQ(*spinner.lineWidth, 1.5);
    spinner.lineWidth = 6;  // thick enough to count its pixels
    spinner.spinnerBackgroundColor = QColor(0, 0, 255);
    spinner.progress = 0;
    EXPECT_EQ(pixelsLike(drawn(spinner), currentAccent()), 0);  // the track only
    EXPECT_GT(pixelsLike(drawn(spinner), QColor(0, 0, 255)), 50);
    // The arc is measured against itself when full, so the check does not depend on the exact
    // pixel count. With no accent pixels at all, 0/0 is NaN and the check fails too.
    spinner.progress = 1;
    const int whole = pixelsLike(drawn(spinner), currentAccent());
    spinner.progress = 0.5;
    const int half = pixelsLike(drawn(spinner), currentAccent());
    EXPECT_NEAR(double(half) / whole, 0.5, 0.1);
}

// Covers both ways of hiding and showing: animated, where the turning must outlast the call until
// the view is hidden, and immediate, where the turn starts again from 0.
TEST_F(SmallViews, ActivitySpinnerTurnsOnlyWhileShown)
{
    LoadingSpinnerView spinner;
    spinner.resize(30, 30);
    spinner.setSpinnerVisible(true, true);
    EXPECT_TRUE(spinner.isRotating());
    clock->runFor(0.45);
    EXPECT_GT(spinner.rotation(), 0);
    spinner.setSpinnerVisible(false, true);
    EXPECT_TRUE(spinner.isRotating());  // until it is out of sight
    clock->runFor(1);
    EXPECT_FALSE(spinner.isRotating());
    EXPECT_TRUE(spinner.isHidden());
    spinner.setSpinnerVisible(true, false);
    EXPECT_TRUE(spinner.isRotating());
    EXPECT_DOUBLE_EQ(spinner.rotation(), 0);
}

TEST_F(SmallViews, BadgeZoomAndBattery)
{
    NotificationBadgeView badge;
    badge.resize(20, 14);
    badge.setCount(12);
    EXPECT_EQ(badge.text(), "12");
    EXPECT_DOUBLE_EQ(badge.fittedFontSize(), 10);
    // Six digits do not fit a 20-point badge at size 10, so the font must shrink, but not below 6.
    badge.setCount(123456);
    EXPECT_LT(badge.fittedFontSize(), 10);
    EXPECT_GE(badge.fittedFontSize(), 6);

    ZoomView zoom;
    zoom.resize(35, 35);
    zoom.show();
    zoom.setZoomFactor(2.04);
    EXPECT_EQ(zoom.zoomLabel()->text(), "2.0x");
    // Factor 1.0 is the unzoomed state, for which the readout goes away; it stays unhidden until
    // the fade has run.
    zoom.setZoomFactor(1.0);
    EXPECT_FALSE(zoom.isHidden());  // fading
    clock->runFor(0.3);
    EXPECT_TRUE(zoom.isHidden());
    zoom.setZoomFactor(3);
    clock->runFor(0.1);
    EXPECT_TRUE(zoom.isHidden());  // comes into sight only after 0.2 s
    clock->runFor(0.2);
    EXPECT_FALSE(zoom.isHidden());

    PhoneBatteryView battery;
    // The rows pin the edges: 0.2 still counts as low and 0.21 does not, while charging takes the
    // accent colour even at 0.1. The last row leaves the gauge at 1.0, which the width check after
    // the loop relies on.
    const struct {
        double charge;
        bool charging;
        QColor fill;
    } cases[] = {{0.2, false, QColor(233, 41, 40)}, {0.21, false, Qt::white}, {0.1, true, currentAccent()}, {1.0, true, currentAccent()}};
    for (const auto &c : cases) {
        battery.setBatteryChargePercent(c.charge);
        battery.setCharging(c.charging);
        EXPECT_EQ(battery.fillColor(), c.fill) << c.charge;
        EXPECT_EQ(battery.chargingIndicatorShown(), c.charging);
    }
    EXPECT_DOUBLE_EQ(battery.fillFrame().width(), 21);  // (25 − 4) × 1.0
}

TEST_F(SmallViews, GridMaskAndTransitionFrames)
{
    GridOverlayView grid(10, 10);
    grid.resize(300, 200);
    const auto lines = grid.gridLines();
    // Ten cells need eleven lines each way, the vertical ones first. ASSERT ends the test here on
    // a wrong count, before the loop reads up to index 21.
    ASSERT_EQ(lines.size(), 22u);
    for (int i = 0; i <= 10; ++i) {
        EXPECT_EQ(lines[std::size_t(i)], QLineF(30 * i, 0, 30 * i, 200));
        EXPECT_EQ(lines[std::size_t(11 + i)], QLineF(0, 20 * i, 300, 20 * i));
    }
    // Two paints draw the same picture (nothing piles up).
    grid.show();
    const QImage once = drawn(grid), twice = drawn(grid);
    EXPECT_EQ(once, twice);

    GradientMaskView mask;
    mask.resize(200, 40);
    EXPECT_DOUBLE_EQ(mask.maskOpacity(0), 0);
    // Half opacity lies at a tenth of the width, 20 of 200 and then 40 of 400, so the fade must be
    // worked out again after a resize.
    EXPECT_DOUBLE_EQ(mask.maskOpacity(20), 0.5);
    EXPECT_DOUBLE_EQ(mask.maskOpacity(100), 1);
    mask.resize(400, 40);
    EXPECT_DOUBLE_EQ(mask.maskOpacity(40), 0.5);

    AnimatingContentImageView view(QRect(0, 0, 100, 100));
    view.setDestinationFrame(QRectF(0, 0, 390, 844), false);  // no image: nothing
    EXPECT_FALSE(view.thisDestFrame);
    view.setImage(QImage(4000, 3000, QImage::Format_RGB32));
    view.setDestinationFrame(QRectF(0, 0, 100, 100), true);
    ASSERT_TRUE(view.imageDestFrame);
    // The image fills the square: 4000 x 3000 scaled by 100/3000 is 133.333 x 100, and centring
    // gives x = (100 − 133.333) / 2 = −16.667.
    EXPECT_NEAR(view.imageDestFrame->x(), -16.667, 1e-3);
    EXPECT_NEAR(view.imageDestFrame->width(), 133.333, 1e-3);
    EXPECT_DOUBLE_EQ(view.imageDestFrame->height(), 100);
    view.setDestinationFrame(QRectF(0, 0, 390, 844), false);
    // Setting a destination without applying it must leave the image frame where it was; only
    // `layoutTransitionImage` moves it.
    EXPECT_NEAR(view.transitionImageFrame().x(), -16.667, 1e-3);
    view.layoutTransitionImage();
    EXPECT_EQ(view.transitionImageFrame(), QRectF(0, 0, 390, 844));
    EXPECT_EQ(view.geometry(), QRect(0, 0, 390, 844));

    // Driven by an animation: half way, the view and its image frame are each half way
    // between where they were when the destination was set and their destinations.
    AnimatingContentImageView growing(QRect(0, 0, 100, 100));
    growing.setImage(QImage(4000, 3000, QImage::Format_RGB32));
    growing.setDestinationFrame(QRectF(0, 0, 390, 844), false);
    growing.layoutTransitionImage(0.5);
    // Half way from 100 x 100 to 390 x 844 is (100 + 390) / 2 = 245 by (100 + 844) / 2 = 472.
    EXPECT_EQ(growing.currentFrame(), QRectF(0, 0, 245, 472));
    EXPECT_NEAR(growing.transitionImageFrame().x(), -8.333, 1e-3);
    // The image frame starts from its filled size, not from the view's: (133.333 + 390) / 2 =
    // 261.667.
    EXPECT_NEAR(growing.transitionImageFrame().width(), 261.667, 1e-3);
    EXPECT_DOUBLE_EQ(growing.transitionImageFrame().height(), 472);
    growing.layoutTransitionImage(1);
    EXPECT_EQ(growing.transitionImageFrame(), QRectF(0, 0, 390, 844));
    // At the end the 4:3 image is fitted to the width: 390 x 3/4 = 292.5 high, with the rest of
    // the 844 split evenly above and below.
    EXPECT_EQ(growing.shownImageRect(), QRectF(0, (844 - 292.5) / 2, 390, 292.5)) << "fitted whole";
}

TEST_F(SmallViews, PassthroughWindowTakesOnlyItsChildrensPresses)
{
    PassthroughWindow window(QRect(0, 0, 300, 200));
    auto *button = new QPushButton("OK", &window);
    button->setGeometry(10, 10, 80, 30);
    // Called once the button has its place, since the expected mask is exactly the button's
    // rectangle.
    window.updateInputRegion();
    EXPECT_EQ(window.hitTest(QPoint(200, 150)), nullptr);
    EXPECT_EQ(window.hitTest(QPoint(20, 20)), button);
    EXPECT_EQ(window.mask(), QRegion(10, 10, 80, 30));
}
