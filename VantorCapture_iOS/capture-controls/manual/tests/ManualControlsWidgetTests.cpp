// The manual dial and the toolbars on the offscreen platform, driven by mouse, touch
// and wheel events, with animations stepped on a manual frame clock: the wheel's
// geometry, a drag that turns the dial tick by tick and snaps, taps and the wheel
// that step it, a tick set from outside, the end icons turned with the device, the strip that drags past a dimmed button
// without selecting it, and the bottom toolbar's added buttons.

#include <App/ManualControls/BottomToolbar.h>
#include <App/Theme/OverlayViews.h>

#include <QGraphicsEffect>
#include <App/ManualControls/ManualDial.h>
#include <App/ManualControls/ToolbarButtons.h>

#include <Platform/UI/FrameClock.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <Testing/ApplicationMain.h>

namespace app {
namespace {

using K = AdjustmentControlType::Kind;

struct Report {
    int tick;
    bool user;
};

class RecordingDial : public CaptureAdjustmentDelegate {
public:
    std::vector<Report> reports;
    std::vector<std::string> events;
    void adjustmentControlDidChangeTick(const AdjustmentControlType &, int tick, bool user) override
    {
        reports.push_back({tick, user});
    }
    void adjustmentScrollingChanged(bool s) override { events.push_back(s ? "scrolling" : "not scrolling"); }
    void adjustmentInteraction(const AdjustmentControlType &type, bool active) override
    {
        events.push_back(type.description() + (active ? " active" : " inactive"));
    }
};

class ManualControlsTest : public ::testing::Test {
protected:
    void SetUp() override { platform::ui::setFrameClock(frames_); }
    void TearDown() override
    {
        frames_->runFor(1);
        platform::ui::setFrameClock(nullptr);
    }
    std::shared_ptr<platform::ui::ManualFrameClock> frames_ = std::make_shared<platform::ui::ManualFrameClock>();
};

TEST_F(ManualControlsTest, TheWheelPlacesItsTicksOnTheMarks)
{
    const struct {
        int ticks, first;
    } runs[] = {{41, 40}, {66, 25}, {101, 10}, {1, 60}, {0, 60}, {81, 20}};
    for (const auto &r : runs) {
        SlidingAdjustmentControl dial(adjustmentControl(K::focus), r.ticks, 0, QRect(0, 0, 375, 48));
        EXPECT_EQ(dial.firstMark(), r.first) << r.ticks;
        EXPECT_NEAR(dial.maxAngle(), (123 - r.first) * 360.0 / 123, 1e-9);
    }
    SlidingAdjustmentControl dial(adjustmentControl(K::focus), 41, 0, QRect(0, 0, 375, 48));
    const double deg = 360.0 / 123;
    EXPECT_EQ(dial.tickForRotation(dial.maxAngle()), 0);
    EXPECT_EQ(dial.tickForRotation(dial.maxAngle() - 10 * deg), 10);
    EXPECT_EQ(dial.tickForRotation(dial.maxAngle() - 10.5 * deg), 11) << "halfway picks the one farther from 0";
    EXPECT_EQ(dial.tickForRotation(dial.maxAngle() + 5 * deg), 0);
    EXPECT_EQ(dial.tickForRotation(dial.maxAngle() - 45 * deg), 41) << "past the end: one past the last";
    // Rotations past the end leave the tick; -1 and the count are no ticks.
    dial.setRotationAngle(dial.maxAngle() - 45 * deg);
    dial.applyRotation(0.05);
    EXPECT_EQ(dial.curTick(), 0);
    int settled = -1;
    dial.onSettle = [&](int t) { settled = t; };
    dial.setCurTick(-1);
    dial.setCurTick(41);
    frames_->runFor(0.5);
    EXPECT_EQ(settled, -1);
    dial.setCurTick(40);
    frames_->runFor(0.2);
    EXPECT_EQ(settled, 40);
    EXPECT_NEAR(dial.shownRotation(), dial.maxAngle() - 40 * deg, 1e-9);
    // No ticks: nothing can be set.
    SlidingAdjustmentControl empty(adjustmentControl(K::iso), 0, 0, QRect(0, 0, 375, 48));
    empty.setCurTick(0);
    EXPECT_EQ(empty.curTick(), 0);
    EXPECT_EQ(empty.numTicks(), 0);
}

class DialTest : public ManualControlsTest {
protected:
    void SetUp() override
    {
        ManualControlsTest::SetUp();
        panel_.resize(375, 48);
        panel_.setDelegate(&delegate_);
        panel_.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel_));
        panel_.showAdjustmentControl(adjustmentControl(K::iso), 28, 10);
        frames_->runFor(0.3);
    }
    // Points per tick on the panel.
    double pitch() const { return panel_.width() * std::numbers::pi / 123.0; }
    void drag(QPoint from, int dx)
    {
        QTest::mousePress(&panel_, Qt::LeftButton, {}, from);
        const int steps = 12;
        for (int i = 1; i <= steps; ++i)
            QTest::mouseMove(&panel_, from + QPoint(dx * i / steps, 0), 20);
        // The finger rests before it lifts: no fling.
        QTest::mouseRelease(&panel_, Qt::LeftButton, {}, from + QPoint(dx, 0), 150);
        frames_->runFor(0.3);
    }
    CaptureAdjustmentView panel_;
    RecordingDial delegate_;
};

TEST_F(DialTest, ADragTurnsTheDialTickByTickAndSnapsWhenReleased)
{
    EXPECT_EQ(panel_.dial()->curTick(), 10);
    EXPECT_NEAR(panel_.contentOffset(), 10 * pitch(), 1e-6);
    // Dragging to the left turns toward higher ticks: five ticks and a little.
    drag(QPoint(300, 24), -int(std::lround(5.3 * pitch())));
    ASSERT_FALSE(delegate_.reports.empty());
    for (const auto &r : delegate_.reports)
        EXPECT_TRUE(r.user) << r.tick << " of " << delegate_.reports.size() << " " << (&r - delegate_.reports.data());
    EXPECT_EQ(delegate_.reports.back().tick, 15);
    EXPECT_EQ(panel_.dial()->curTick(), 15);
    // Snapped: the offset sits exactly on the tick.
    EXPECT_NEAR(panel_.contentOffset(), 15 * pitch(), 1e-6);
    EXPECT_EQ(delegate_.events, (std::vector<std::string>{"scrolling", "Iso active", "not scrolling", "Iso inactive"}));

    // To the right and past the start: tick 0.
    drag(QPoint(50, 24), int(30 * pitch()));
    EXPECT_EQ(panel_.dial()->curTick(), 0);
    EXPECT_NEAR(panel_.contentOffset(), 0, 1e-6);
}

// A fast drag lifted in motion flings the dial on; it snaps onto a tick once the
// fling has slowed to under a point a callback, and every report is the user's.
TEST_F(DialTest, AFlingRunsOnAndSnapsOntoATick)
{
    QTest::mousePress(&panel_, Qt::LeftButton, {}, QPoint(300, 24));
    for (int i = 1; i <= 5; ++i)
        QTest::mouseMove(&panel_, QPoint(300 - 12 * i, 24), 10);
    QTest::mouseRelease(&panel_, Qt::LeftButton, {}, QPoint(240, 24), 5);
    EXPECT_TRUE(panel_.isDecelerating());
    frames_->runFor(2);
    EXPECT_FALSE(panel_.isDecelerating());
    const int tick = panel_.dial()->curTick();
    EXPECT_GT(tick, 10 + 6) << "the fling carried the dial past where the finger left it";
    EXPECT_NEAR(panel_.contentOffset(), tick * pitch(), 1e-6);
    for (const auto &r : delegate_.reports)
        EXPECT_TRUE(r.user) << r.tick;
    EXPECT_EQ(delegate_.reports.back().tick, tick);
    EXPECT_EQ(delegate_.events.back(), "Iso inactive");
}

// The tutorial turns the dial as a finger would: 74 points a step from the middle of
// the range, eased over its run, every report the user's; a cancelled run calls nothing.
TEST_F(DialTest, TheTutorialsDemonstrationScrollsFromTheMiddleAsAFingerWould)
{
    panel_.showAdjustmentControl(adjustmentControl(K::iso), 100, 50);  // a range wide enough for the steps
    frames_->runFor(0.3);
    const double middle = panel_.maxOffset() / 2;
    ASSERT_GT(middle, 3 * 74);
    delegate_.reports.clear();
    int done = 0;
    panel_.animateScrollDemo(-2, [&](bool finished) { done += finished; }, 0, 0);
    EXPECT_EQ(done, 1) << "no duration and no delay: at once";
    EXPECT_NEAR(panel_.contentOffset(), middle - 2 * 74, 1e-6);
    ASSERT_FALSE(delegate_.reports.empty());
    EXPECT_TRUE(delegate_.reports.back().user);
    EXPECT_FALSE(panel_.isScrollingFromOnboarding());

    delegate_.reports.clear();
    panel_.animateScrollDemo(1, [&](bool finished) { done += finished; }, 1.0, 0.5);
    frames_->runFor(0.45);
    EXPECT_NEAR(panel_.contentOffset(), middle - 2 * 74, 1e-6) << "still in its delay";
    frames_->runFor(0.55);
    EXPECT_TRUE(panel_.isScrollingFromOnboarding());
    EXPECT_GT(panel_.contentOffset(), middle - 2 * 74);
    EXPECT_LT(panel_.contentOffset(), middle + 74);
    frames_->runFor(0.6);
    EXPECT_EQ(done, 2);
    EXPECT_NEAR(panel_.contentOffset(), middle + 74, 1e-6);
    EXPECT_FALSE(panel_.isScrollingFromOnboarding());
    ASSERT_FALSE(delegate_.reports.empty());
    for (const auto &r : delegate_.reports)
        EXPECT_TRUE(r.user) << r.tick;

    panel_.animateScrollDemo(-3, [&](bool finished) { done += finished; }, 1.0, 0);
    frames_->runFor(0.3);
    panel_.cancelScrollDemo();
    const double stopped = panel_.contentOffset();
    frames_->runFor(1.5);
    EXPECT_EQ(done, 2);
    EXPECT_FALSE(panel_.isScrollingFromOnboarding());
    EXPECT_NEAR(panel_.contentOffset(), stopped, 1e-6);
}

TEST_F(DialTest, TouchesTapsAndTheWheelStepTheDial)
{
    // A touch drag arrives as the mouse.
    const std::unique_ptr<QPointingDevice> device(QTest::createTouchDevice());
    QPointingDevice *touch = device.get();
    const int dx = -int(std::lround(3 * pitch()));
    QTest::touchEvent(&panel_, touch).press(0, QPoint(250, 24));
    for (int i = 1; i <= 6; ++i)
        QTest::touchEvent(&panel_, touch).move(0, QPoint(250 + dx * i / 6, 24));
    QTest::qWait(150);
    QTest::touchEvent(&panel_, touch).release(0, QPoint(250 + dx, 24));
    frames_->runFor(0.3);
    EXPECT_EQ(panel_.dial()->curTick(), 13);

    delegate_.reports.clear();
    QTest::mouseClick(&panel_, Qt::LeftButton, {}, QPoint(300, 24));  // right half: up
    frames_->runFor(0.3);
    QTest::mouseClick(&panel_, Qt::LeftButton, {}, QPoint(20, 24));  // left half: down
    frames_->runFor(0.3);
    QWheelEvent wheel(QPointF(100, 24), panel_.mapToGlobal(QPointF(100, 24)), {}, QPoint(0, 120), Qt::NoButton, {},
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(&panel_, &wheel);
    frames_->runFor(0.3);
    ASSERT_EQ(delegate_.reports.size(), 3u);
    EXPECT_EQ(delegate_.reports[0].tick, 14);
    EXPECT_EQ(delegate_.reports[1].tick, 13);
    EXPECT_EQ(delegate_.reports[2].tick, 14);
    EXPECT_TRUE(delegate_.reports[0].user && delegate_.reports[1].user && delegate_.reports[2].user);
    EXPECT_NEAR(panel_.contentOffset(), 14 * pitch(), 1e-6);

    // Steps beyond the ends do nothing.
    delegate_.reports.clear();
    panel_.incrementTick(27 - 14 + 1);
    panel_.decrementTick(15);
    EXPECT_TRUE(delegate_.reports.empty());

    // A tick from elsewhere turns the dial without a user report; another type's is ignored.
    panel_.setTick(20, adjustmentControl(K::shutterSpeed));
    frames_->runFor(0.3);
    EXPECT_EQ(panel_.dial()->curTick(), 14);
    panel_.setTick(20, adjustmentControl(K::iso));
    frames_->runFor(0.3);
    EXPECT_EQ(panel_.dial()->curTick(), 20);
    EXPECT_NEAR(panel_.contentOffset(), 20 * pitch(), 1e-6);
    for (const auto &r : delegate_.reports)
        EXPECT_FALSE(r.user);
    // Icons follow the control; the none control keeps the previous ones.
    EXPECT_EQ(panel_.icons().first, "ico_minus");
    panel_.showAdjustmentControl(adjustmentControl(K::shutterSpeed), 45, 3);
    EXPECT_EQ(panel_.icons(), (std::pair<std::string, std::string>{"ico_shutter_small", "ico_shutter_big"}));
    panel_.showAdjustmentControl(adjustmentControl(K::none), 1, 0);
    EXPECT_EQ(panel_.icons().first, "ico_shutter_small");
    // After the bracketing control replaces the dial, taps step nothing.
    panel_.showBracketingControl(adjustmentControl(K::bracketing), 4, -1, 1);
    delegate_.reports.clear();
    QTest::mouseClick(&panel_, Qt::LeftButton, {}, QPoint(300, 24));
    EXPECT_TRUE(delegate_.reports.empty());
}

// The bounding box of the white ink of `image` in `area` (the dial's marks near the
// ends are faded grey).
QRect whiteInk(const QImage &image, const QRect &area)
{
    QRect ink;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (std::min({qRed(p), qGreen(p), qBlue(p)}) >= 170)
                ink |= QRect(x, y, 1, 1);
        }
    return ink;
}

// Turned with the device, the minus at the dial's left end stands up about its own
// centre as the same stroke turned by QPainter on its own does; the centre line and
// the marks stay; turned back the panel is drawn as before.
TEST_F(DialTest, TheEndIconsTurnAboutTheirCentres)
{
    const auto drawn = [this] {
        QImage image(panel_.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        panel_.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    };
    ASSERT_EQ(panel_.icons().first, "ico_minus");
    const QImage upright = drawn();
    // The icon's place: 8 in from the left edge, 10 wide, centred on the panel's height.
    const QPoint centre(16, panel_.height() / 2);
    const QRect area(centre - QPoint(10, 10), QSize(20, 20));
    for (const double angle : {M_PI / 2, -M_PI / 2, M_PI}) {
        SCOPED_TRACE(angle);
        // The stroke alone: 10 long, 2 wide, round caps, turned about its middle.
        QImage alone(20, 20, QImage::Format_ARGB32_Premultiplied);
        alone.fill(Qt::black);
        {
            QPainter p(&alone);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap));
            p.translate(10, 10);
            p.rotate(angle * 180 / M_PI);
            p.drawLine(QPointF(-5, 0), QPointF(5, 0));
        }
        const QRect expected = whiteInk(alone, alone.rect()).translated(area.topLeft());
        panel_.setIconTurn(angle);
        const QImage turned = drawn();
        EXPECT_EQ(whiteInk(turned, area), expected);
        // The centre line stays upright.
        const QRect line(panel_.width() / 2 - 4, 0, 8, panel_.height());
        EXPECT_EQ(whiteInk(turned, line), whiteInk(upright, line));
    }
    EXPECT_GT(whiteInk(upright, area).width(), whiteInk(upright, area).height());
    panel_.setIconTurn(0);
    EXPECT_TRUE(drawn() == upright);
}

class RecordingToolbar : public BottomToolbarDelegate {
public:
    std::vector<std::string> calls;
    void adjustmentControlChosen(const AdjustmentControlType &type, bool announce) override
    {
        calls.push_back(type.description() + (announce ? " announced" : ""));
    }
    void adjustmentControlReset(const AdjustmentControlType &type) override { calls.push_back("reset " + type.description()); }
};

// A bottom toolbar shown at a phone's width, reporting to a recorder.
struct ShownToolbar {
    BottomToolbarView toolbar;
    RecordingToolbar delegate;
    ShownToolbar()
    {
        toolbar.setDelegate(&delegate);
        toolbar.resize(375, 50);
        toolbar.show();
    }
};

// The strip shows whole over the middle of its width and fades out towards its ends
// into the toolbar's background: the titles' bright pixels keep their brightness in
// the middle and lose most of that near the ends.
TEST_F(ManualControlsTest, TheBottomToolbarsStripFadesOutAtItsEnds)
{
    ShownToolbar shown;
    auto &toolbar = shown.toolbar;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&toolbar));
    toolbar.setLensDistortionButtonShown(true);
    toolbar.setBracketingButtonShown(true);
    toolbar.setAdjustmentButtons(makeDefaultAdjustmentButtons());
    QCoreApplication::processEvents();
    auto *strip = toolbar.toolbarView();
    ASSERT_TRUE(toolbar.containerView());
    // What the toolbar would show without the mask, then what it shows.
    QGraphicsEffect *mask = toolbar.containerView()->graphicsEffect();
    ASSERT_TRUE(mask);
    mask->setEnabled(false);
    const QImage full = toolbar.grab().toImage().convertToFormat(QImage::Format_RGB32);
    mask->setEnabled(true);
    const QImage shownImage = toolbar.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QPoint origin = strip->mapTo(&toolbar, QPoint());
    const int background = 34;
    // Of the bright pixels in a band of the strip's width (fractions), the share of
    // their brightness above the background that shows.
    const auto kept = [&](double from, double to) {
        double drawnSum = 0, seenSum = 0;
        for (int y = 0; y < strip->height(); ++y)
            for (int x = int(from * strip->width()); x < int(to * strip->width()); ++x) {
                const int drawn = qGray(full.pixel(x + origin.x(), y + origin.y()));
                if (drawn < 150)
                    continue;
                drawnSum += drawn - background;
                seenSum += qGray(shownImage.pixel(x + origin.x(), y + origin.y())) - background;
            }
        return drawnSum > 0 ? seenSum / drawnSum : -1.0;
    };
    const double middle = kept(0.3, 0.7), left = kept(0, 0.1), right = kept(0.9, 1);
    // (Drawn through the mask, text comes out a little dimmer even where it is whole.)
    EXPECT_GT(middle, 0.6);
    ASSERT_GE(left, 0) << "a title lies in the left end";
    ASSERT_GE(right, 0) << "a title lies in the right end";
    EXPECT_LT(left, 0.5 * middle);
    EXPECT_LT(right, 0.5 * middle);
}

TEST_F(ManualControlsTest, TheBottomToolbarSelectsByDraggingButNeverADimmedButton)
{
    ShownToolbar shown;
    auto &toolbar = shown.toolbar;
    auto &delegate = shown.delegate;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&toolbar));
    toolbar.setLensDistortionButtonShown(true);
    toolbar.setBracketingButtonShown(true);
    toolbar.setAdjustmentButtons(makeDefaultAdjustmentButtons());
    std::vector<std::string> titles;
    for (auto *b : toolbar.adjustmentButtons())
        titles.push_back(b->title());
    EXPECT_EQ(titles, (std::vector<std::string>{"BKT", "S 1/60", "ISO 100", "EV 0.0", "AUTO F", "AWB", "DISTORTION"}));
    auto *strip = toolbar.toolbarView();
    EXPECT_EQ(strip->centeredButton(), toolbar.adjustmentButtons()[3]);
    for (auto *b : toolbar.adjustmentButtons())
        EXPECT_FALSE(b->isSelected());
    EXPECT_TRUE(toolbar.button(adjustmentControl(K::bracketing))->isManual());

    // ISO is dimmed: dragging it to the middle reports it but does not select it.
    toolbar.setButtonDimmed(adjustmentControl(K::iso), true);
    toolbar.button(adjustmentControl(K::exposure))->setSelected(true);
    QTest::mousePress(strip, Qt::LeftButton, {}, QPoint(180, 25));
    for (int x = 180; x <= 270; x += 10)
        QTest::mouseMove(strip, QPoint(x, 25), 20);
    EXPECT_EQ(strip->centeredButton(), toolbar.button(adjustmentControl(K::iso)));
    EXPECT_FALSE(toolbar.button(adjustmentControl(K::iso))->isSelected());
    EXPECT_TRUE(toolbar.button(adjustmentControl(K::exposure))->isSelected());
    EXPECT_EQ(delegate.calls.back(), "Iso");
    // On to the shutter button, which is selected (and the others not).
    for (int x = 270; x <= 360; x += 10)
        QTest::mouseMove(strip, QPoint(x, 25), 20);
    // The finger rests before it lifts: no fling.
    QTest::mouseRelease(strip, Qt::LeftButton, {}, QPoint(360, 25), 150);
    frames_->runFor(0.5);
    // (Buttons without a value count as one option: the others keep their selection
    // until the presenter centres the control it opened.)
    EXPECT_TRUE(toolbar.button(adjustmentControl(K::shutterSpeed))->isSelected());
    EXPECT_EQ(delegate.calls.back(), "Shutter");

    // The lock is by type: new buttons for the mode keep ISO dimmed.
    toolbar.setAdjustmentButtons(makeDefaultAdjustmentButtons());
    EXPECT_DOUBLE_EQ(toolbar.button(adjustmentControl(K::iso))->alpha(), 0.3);
    EXPECT_TRUE(strip->isLocked(toolbar.button(adjustmentControl(K::iso))));
    toolbar.setButtonDimmed(adjustmentControl(K::iso), false);
    EXPECT_FALSE(strip->isLocked(toolbar.button(adjustmentControl(K::iso))));

    // A tap asks for the control and announces it; a double click resets it.
    delegate.calls.clear();
    auto *awb = toolbar.button(adjustmentControl(K::temperature));
    const QPoint awbCentre = awb->geometry().center();
    QTest::mouseClick(strip, Qt::LeftButton, {}, awbCentre);
    frames_->runFor(0.3);
    QTest::mouseDClick(strip, Qt::LeftButton, {}, awb->geometry().center());
    EXPECT_EQ(delegate.calls, (std::vector<std::string>{"Temperature announced", "reset Temperature"}));
    // Removing the lens removes DISTORTION; a control it does not show changes a placeholder.
    toolbar.setLensDistortionButtonShown(false);
    EXPECT_FALSE(toolbar.hasButton(adjustmentControl(K::distortion)));
    toolbar.setManual(true, adjustmentControl(K::distortion));
    EXPECT_EQ(toolbar.adjustmentButtons().size(), 6u);
}

// The gimbal's rocker steps through the strip by index: each step centres that button
// and answers its control; past either end nothing moves.
// A readout's title is drawn whole in its button: the longest ones shrink rather than
// lose their digits ("FOCUS: 0…"), the others keep the toolbar's 12 px.
TEST_F(ManualControlsTest, ToolbarTitlesAreDrawnWhole)
{
    for (const char *title : {"FOCUS: 0.50", "WB 10000K", "S 1/8000", "ISO 100", "EV -0.3"}) {
        SCOPED_TRACE(title);
        AdjustmentToolbarButton button(std::nullopt, title, std::nullopt, true);
        const QFont font = button.titleFont();
        const QFontMetricsF metrics(font);
        const double width = metrics.horizontalAdvance(QString::fromUtf8(title));
        EXPECT_LE(width, AdjustmentToolbarButton::kWidth - 4);
        EXPECT_NEAR(button.titleRect().width(), width, 0.01);
        EXPECT_GE(font.pixelSize(), 9);
    }
    EXPECT_EQ(AdjustmentToolbarButton(std::nullopt, "ISO 100", std::nullopt, true).titleFont().pixelSize(), 12);
}

TEST_F(ManualControlsTest, TheBottomToolbarCentresAButtonByIndexAndRefusesIndicesOutsideIt)
{
    ShownToolbar shown;
    auto &toolbar = shown.toolbar;
    auto &delegate = shown.delegate;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&toolbar));
    toolbar.setAdjustmentButtons(makeDefaultAdjustmentButtons());
    const auto buttons = toolbar.adjustmentButtons();
    ASSERT_EQ(buttons.size(), 5u);
    const int start = toolbar.centeredControlIndex();
    ASSERT_EQ(toolbar.toolbarView()->centeredButton(), buttons[std::size_t(start)]);

    const struct {
        int index;
        std::optional<K> answered;
        int centred;  // the centred index afterwards
    } rows[] = {{start + 1, K::focus, start + 1}, {start + 2, K::temperature, start + 2}, {5, std::nullopt, start + 2},
                {0, K::shutterSpeed, 0},          {-1, std::nullopt, 0}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.index);
        const auto answered = toolbar.scrollToAdjustment(row.index);
        EXPECT_EQ(answered ? std::optional<K>(answered->kind) : std::nullopt, row.answered);
        EXPECT_EQ(toolbar.centeredControlIndex(), row.centred);
        frames_->runFor(0.4);
        EXPECT_EQ(toolbar.toolbarView()->centeredButton(), buttons[std::size_t(row.centred)]) << "the strip moved there";
    }
    EXPECT_TRUE(delegate.calls.empty()) << "the caller takes the answered control; nothing is reported";
}

}  // namespace
}  // namespace app

int main(int argc, char **argv)
{
    return testing_support::runTestsWithApplication<QApplication>(argc, argv);
}
