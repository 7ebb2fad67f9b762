// The capture bar, its shutter and the mode carousel, driven with QTest mouse
// events on the offscreen platform and a manual frame clock.

#include <App/CaptureBar/BottomCaptureBarView.h>
#include <App/CaptureBar/HorizontalCaptureModeSelectorView.h>

#include <Platform/UI/Animation.h>

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <vector>

namespace ui = platform::ui;
using namespace app;

namespace {

struct RecordingDelegate final : BottomCaptureBarDelegate, CaptureModeSelectorDelegate {
    std::vector<std::string> calls;
    std::vector<std::optional<SelectorOption>> offered;
    std::vector<bool> uiEnabled;
    bool accept = true;
    void captureButtonTapped() override { calls.push_back("tap"); }
    void captureButtonLongPressed(GestureRecognizerState s) override
    {
        calls.push_back("long" + std::to_string(int(s)));
    }
    void captureButtonForceTouched(GestureRecognizerState, double) override { calls.push_back("force"); }
    void galleryButtonTapped() override { calls.push_back("gallery"); }
    void settingsButtonTapped() override { calls.push_back("settings"); }
    void presetButtonTapped() override { calls.push_back("preset"); }
    void showHideToolbarButtonTapped() override { calls.push_back("showhide"); }
    bool captureModeSelected(std::optional<SelectorOption> option) override
    {
        offered.push_back(option);
        return accept;
    }
    void setCaptureUIEnabled(bool expanded) override { uiEnabled.push_back(expanded); }
};

class CaptureBarTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ui::setFrameClock(clock_);
        root_.resize(375, 812);
        bar_ = new BottomCaptureBarView(true, &root_);
        bar_->setGeometry(0, 635, 375, 137);
        bar_->setDelegate(&delegate_, &delegate_);
        root_.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&root_));
    }
    void TearDown() override
    {
        clock_->runFor(3);
        ui::setFrameClock(nullptr);
    }
    std::shared_ptr<ui::ManualFrameClock> clock_ = std::make_shared<ui::ManualFrameClock>(10.0);
    QWidget root_;
    BottomCaptureBarView *bar_ = nullptr;
    RecordingDelegate delegate_;
};

TEST_F(CaptureBarTest, ControlsSitInOneEvenlySpacedRowWithTheShutterInTheMiddle)
{
    const QRect shutter = bar_->captureButton()->geometry();
    EXPECT_EQ(shutter.size(), QSize(78, 78));
    // Equal spacing between 49 + 44 + 78 + 44 + 44 points, 24 in from each side.
    const double spacing = (375 - 48 - 259) / 4.0;
    EXPECT_NEAR(shutter.x(), 24 + 49 + 44 + 2 * spacing, 1.0);
    EXPECT_NEAR(shutter.center().y(), 137 / 2.0, 1.0);
    EXPECT_EQ(bar_->galleryThumbContainerView()->geometry().left(), 24);
    EXPECT_EQ(bar_->captureModeSelector()->geometry().right() + 1, 375 - 24);
    EXPECT_EQ(bar_->settingsButton()->size(), QSize(44, 44));
}

TEST_F(CaptureBarTest, PressesReachTheDelegateAndALongPressBeginsAfterHalfASecond)
{
    QTest::mouseClick(bar_->captureButton(), Qt::LeftButton, {}, QPoint(39, 39));
    QTest::mouseClick(bar_->galleryThumbContainerView(), Qt::LeftButton);
    QTest::mouseClick(bar_->settingsButton(), Qt::LeftButton);
    QTest::mouseClick(bar_->presetButton(), Qt::LeftButton);
    QTest::mousePress(bar_->captureButton(), Qt::LeftButton, {}, QPoint(39, 39));
    clock_->advance(0.3);
    EXPECT_EQ(delegate_.calls.size(), 4u);
    clock_->advance(0.25);
    QTest::mouseRelease(bar_->captureButton(), Qt::LeftButton, {}, QPoint(39, 39));
    EXPECT_EQ(delegate_.calls, (std::vector<std::string>{"tap", "gallery", "settings", "preset", "long1", "long3"}));
}

TEST_F(CaptureBarTest, PressureShutterTurnsTapsOffAndIsDroppedWithoutADelegate)
{
    auto *button = bar_->captureButton();
    button->setForceTouchEnabled(true);
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(39, 39));
    button->onForceTouch(GestureRecognizerState::began, 0.5);
    EXPECT_EQ(delegate_.calls, std::vector<std::string>{"force"});
    button->setDelegate(nullptr);
    button->onForceTouch(GestureRecognizerState::changed, 0.9);
    button->setForceTouchEnabled(false);
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(39, 39));
    EXPECT_EQ(delegate_.calls, (std::vector<std::string>{"force", "tap"}));
}

TEST_F(CaptureBarTest, ModeStyleFlashAndBusyLook)
{
    auto *button = bar_->captureButton();
    bar_->updateCaptureButtonImage(CaptureModeType::video);
    clock_->runFor(0.6);
    EXPECT_EQ(button->look().disc, QColor(Qt::red));
    EXPECT_EQ(bar_->captureModeSelector()->selectedOption(), CaptureModeType::video);
    EXPECT_EQ(button->timedShotTimerColor(), QColor(Qt::red));
    bar_->updateCaptureButtonImage(CaptureModeType::photo);
    clock_->runFor(0.6);
    EXPECT_EQ(button->look().disc, QColor(Qt::white));
    EXPECT_TRUE(button->stopMarkHidden());

    button->animateCaptureFlash();
    clock_->advance(0.1);
    EXPECT_LT(button->flashOpacity(), 0.05);  // faded out, then back
    clock_->runFor(0.2);
    EXPECT_DOUBLE_EQ(button->flashOpacity(), 1.0);

    button->setRecording(true);
    EXPECT_FALSE(button->acceptsTouches());
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(39, 39));
    button->setRecording(false);
    EXPECT_TRUE(button->acceptsTouches());
    EXPECT_TRUE(delegate_.calls.empty());

    // A spring press takes touches away until it has run.
    button->animateSpring(0, [button] { button->setInnerCirclePressed(true); });
    EXPECT_FALSE(button->acceptsTouches());
    clock_->runFor(0.2);
    EXPECT_TRUE(button->acceptsTouches());
    EXPECT_LT(button->look().discScale, 0.01);
}

TEST_F(CaptureBarTest, CapturingFadesTheSideControlsAndShowsTheToolbarButton)
{
    bar_->applyLayoutStyle(true, false);
    EXPECT_TRUE(bar_->showHideToolbarButton()->isVisible());
    EXPECT_NE(bar_->backgroundColor().alpha(), 0);  // tall screen keeps its background
    bar_->applyLayoutStyle(true, true);
    EXPECT_EQ(bar_->backgroundColor().alpha(), 0);
    QTest::mouseClick(bar_->showHideToolbarButton(), Qt::LeftButton);
    EXPECT_EQ(delegate_.calls, std::vector<std::string>{"showhide"});
    bar_->applyLayoutStyle(false, false);
    EXPECT_FALSE(bar_->showHideToolbarButton()->isVisible());

    bar_->setSettingsNotificationDot(true);
    bar_->setSettingsNotificationDot(true);
    EXPECT_EQ(bar_->settingsButton()->findChildren<QWidget *>("SettingsNotificationDot").size(), 1);
    bar_->setSettingsNotificationDot(false);
    EXPECT_TRUE(bar_->settingsButton()->findChildren<QWidget *>("SettingsNotificationDot").isEmpty());
}

TEST_F(CaptureBarTest, CarouselOpensOverTheBarAndATappedCellIsOffered)
{
    auto *selector = bar_->captureModeSelector();
    QTest::mouseClick(selector->button(), Qt::LeftButton);
    ASSERT_TRUE(selector->isExpanded());
    ASSERT_TRUE(selector->row());
    EXPECT_EQ(delegate_.uiEnabled, std::vector{true});
    // Four cells across the bar, reaching 48 above it.
    EXPECT_DOUBLE_EQ(selector->row()->cellSize().width(), 375 / 4.0);
    EXPECT_EQ(selector->row()->geometry().top(), 635 - 48);
    // The "VIDEO" cell (third of time-lapse, slow shutter, video, photo).
    auto *row = selector->row();
    QTest::mouseClick(row, Qt::LeftButton, {}, row->cellRect(2).center().toPoint());
    ASSERT_EQ(delegate_.offered.size(), 1u);
    EXPECT_EQ(delegate_.offered[0], CaptureModeType::video);
    EXPECT_EQ(selector->selectedOption(), CaptureModeType::video);
    EXPECT_FALSE(selector->isExpanded());
    EXPECT_EQ(delegate_.uiEnabled, (std::vector{true, false}));

    // A refused offer leaves the selection.
    delegate_.accept = false;
    QTest::mouseClick(selector->button(), Qt::LeftButton);
    row = selector->row();
    QTest::mouseClick(row, Qt::LeftButton, {}, row->cellRect(0).center().toPoint());
    EXPECT_EQ(delegate_.offered.back(), CaptureModeType::timelapse);
    EXPECT_EQ(selector->selectedOption(), CaptureModeType::video);
}

TEST_F(CaptureBarTest, ADragThatLeavesNoCellOverTheSlotKeepsTheCurrentMode)
{
    auto *selector = bar_->captureModeSelector();
    selector->setSelectedOption(CaptureModeType::video);
    QTest::mouseClick(selector->button(), Qt::LeftButton);
    auto *row = selector->row();
    ASSERT_TRUE(row);
    // Dragged far to the left: every cell leaves the slot at the right edge.
    QTest::mousePress(row, Qt::LeftButton, {}, QPoint(300, 60));
    QTest::mouseMove(row, QPoint(200, 60));
    QTest::mouseMove(row, QPoint(-500, 60));
    EXPECT_EQ(selector->rowUnderSlot(), std::nullopt);
    QTest::mouseRelease(row, Qt::LeftButton, {}, QPoint(-500, 60));
    clock_->runFor(0.5);
    ASSERT_EQ(delegate_.offered.size(), 1u);
    EXPECT_EQ(delegate_.offered[0], CaptureModeType::video);

    // Moved two cells to the right, the first cell (time lapse) covers most of
    // the slot.
    QTest::mouseClick(selector->button(), Qt::LeftButton);
    row = selector->row();
    const int cell = int(row->cellSize().width());
    QTest::mousePress(row, Qt::LeftButton, {}, QPoint(100, 60));
    QTest::mouseMove(row, QPoint(120, 60));
    QTest::mouseMove(row, QPoint(100 + 2 * cell, 60));
    QTest::mouseRelease(row, Qt::LeftButton, {}, QPoint(100 + 2 * cell, 60));
    clock_->runFor(0.5);
    ASSERT_EQ(delegate_.offered.size(), 2u);
    EXPECT_EQ(delegate_.offered[1], CaptureModeType::timelapse);
}

TEST(HorizontalSelector, TapWritesTheBindingAndOnlyTheBoundModeIsSelected)
{
    CaptureModeType bound = CaptureModeType::slowShutter;
    HorizontalCaptureModeSelectorView view({CaptureModeType::photo, CaptureModeType::video, CaptureModeType::timelapse},
                                           {[&] { return bound; }, [&](CaptureModeType m) { bound = m; }});
    view.resize(300, 44);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_DOUBLE_EQ(view.buttonRect(i).width(), 100);
        EXPECT_FALSE(view.isSelected(i));  // slow shutter is not in the row
    }
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(150, 22));
    EXPECT_EQ(bound, CaptureModeType::video);
    EXPECT_TRUE(view.isSelected(1));
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(150, 22));
    EXPECT_EQ(bound, CaptureModeType::video);
}

}  // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
