// The time-lapse panel on the camera screen over the simulated phone: it sits
// over the viewfinder under the top toolbar's menus only in the time-lapse mode,
// shows the mode's stored interval and frame count, and a turn of its frames dial
// reaches the mode and comes back as the panel's texts.

#include "CameraScreenFixture.h"

#include <App/CaptureModes/MotionTimelapseGimbal.h>
#include <App/CaptureModes/TimelapseCaptureMode.h>
#include <App/Orientation/OrientationManager.h>
#include <App/TimelapseTools/TimelapseTools.h>

#include <QPushButton>
#include <QTransform>

namespace app_test {
namespace {

class TimelapsePanelScreenTest : public CameraScreenTest {
protected:
    void step(double seconds = 0.5)
    {
        settle();
        QCoreApplication::processEvents();
        frames_->runFor(seconds);
        settle();
        QCoreApplication::processEvents();
    }
    // The screen switched to the time-lapse mode (an interval of 1 s, small photos);
    // none when the switch did not come.
    std::shared_ptr<TimelapseCaptureMode> openTimelapseMode()
    {
        settings_->timelapse().setInterval(1.0);
        if (!loadAndWaitForMode() || !screen_->captureModeSelected(CaptureModeType::timelapse) ||
            !runCamera([&] { return screen_->captureMode()->captureModeType() == CaptureModeType::timelapse; }))
            return nullptr;
        step();
        smallPhotos();
        return std::dynamic_pointer_cast<TimelapseCaptureMode>(screen_->captureMode());
    }
};

TEST_F(TimelapsePanelScreenTest, ThePanelShowsTheModesValuesAndItsDialSetsThem)
{
    settings_->timelapse().setInterval(2.0);
    settings_->timelapse().setFrameCount(300);
    ASSERT_TRUE(loadAndWaitForMode());
    EXPECT_FALSE(screen_->timelapseViewPlaced()) << "not in the photo mode";
    ASSERT_TRUE(screen_->captureModeSelected(CaptureModeType::timelapse));
    ASSERT_TRUE(runCamera([&] { return screen_->captureMode()->captureModeType() == CaptureModeType::timelapse; }));
    step();
    ASSERT_TRUE(screen_->timelapseViewPlaced());
    auto *panel = screen_->timelapseView();
    const auto &layout = screen_->currentLayout();
    EXPECT_EQ(panel->geometry().left(), int(layout.viewfinderContainer.left() + 28));
    EXPECT_EQ(panel->geometry().top(), int(layout.topToolbarMenuContainer.bottom() + 16));
    EXPECT_EQ(panel->width(), int(layout.viewfinderContainer.width() - 56));
    EXPECT_EQ(panel->captureTimeView()->captureValueLabel()->text(), "00:10:00");
    EXPECT_EQ(panel->captureTimeView()->outputValueLabel()->text(), "00:00:10");
    EXPECT_EQ(panel->framesTool()->adjustmentView()->dial()->curTick(), 10);

    // The window grows (maximised on a desktop): the panel follows the viewfinder.
    const QSize phone = screen_->size();
    const double phoneLeft = layout.viewfinderContainer.left();
    screen_->resize(1920, 1080);
    step();
    const auto wide = screen_->currentLayout();
    ASSERT_NE(wide.viewfinderContainer.left(), phoneLeft);
    EXPECT_EQ(panel->geometry().left(), int(wide.viewfinderContainer.left() + 28));
    EXPECT_EQ(panel->geometry().top(), int(wide.topToolbarMenuContainer.bottom() + 16));
    EXPECT_EQ(panel->width(), int(wide.viewfinderContainer.width() - 56));
    screen_->resize(phone);
    step();

    // The user turns the frames dial to 600 frames (tick 20): the mode takes it.
    auto *frames = panel->framesTool()->adjustmentView();
    frames->delegate()->adjustmentControlDidChangeTick(adjustmentControl(AdjustmentControlType::Kind::duration),
                                                             20, true);
    step();
    auto mode = std::dynamic_pointer_cast<TimelapseCaptureMode>(screen_->captureMode());
    ASSERT_TRUE(mode);
    EXPECT_EQ(mode->frameCount(), std::optional<std::int64_t>(600));
    EXPECT_EQ(panel->captureTimeView()->captureValueLabel()->text(), "00:20:00");
    EXPECT_EQ(panel->framesTool()->valueLabel()->text(), "600");

    ASSERT_TRUE(screen_->captureModeSelected(CaptureModeType::photo));
    ASSERT_TRUE(runCamera([&] { return screen_->captureMode()->captureModeType() == CaptureModeType::photo; }));
    step();
    EXPECT_FALSE(screen_->timelapseViewPlaced());
}

// Turned to landscape, the panel keeps its portrait layout and turns a quarter about
// its centre (over 0.3 s, with the other controls): an upright strip as long as the
// viewfinder is wide less 56, 40 in from the viewfinder's side away from the hardware
// controls (left in landscape left, right in landscape right), its top 16 under the
// menus. Its dial takes a tap where it is drawn (right of its middle: one tick up,
// to 330 frames) and its page button turns the page; back in portrait all is as before.
TEST_F(TimelapsePanelScreenTest, ThePanelTurnsWithTheDeviceAndTakesTapsWhereItIsDrawn)
{
    settings_->timelapse().setInterval(2.0);
    settings_->timelapse().setFrameCount(300);
    ASSERT_TRUE(loadAndWaitForMode());
    ASSERT_TRUE(screen_->captureModeSelected(CaptureModeType::timelapse));
    ASSERT_TRUE(runCamera([&] { return screen_->captureMode()->captureModeType() == CaptureModeType::timelapse; }));
    step();
    auto *panel = screen_->timelapseView();
    ASSERT_TRUE(screen_->timelapseViewPlaced());
    const QRect portrait = panel->geometry();
    auto mode = std::dynamic_pointer_cast<TimelapseCaptureMode>(screen_->captureMode());
    ASSERT_TRUE(mode);

    // A click of the window where a point of the panel is drawn, as a person's would.
    const auto click = [&](QPoint inPanel) {
        ASSERT_TRUE(panel->rect().contains(inPanel));
        QTest::mouseClick(panel->window()->windowHandle(), Qt::LeftButton, {}, panel->mapTo(panel->window(), inPanel));
    };
    // Where a point of the panel's unturned views is drawn on the turned panel.
    const auto drawnAt = [&](QWidget *view, QPointF point) {
        // The views' common parent is the unturned panel.
        const QPointF inPanel = view->mapTo(panel->timelapseRecordingView()->parentWidget(), point);
        const QSizeF unturned = panel->unturnedFrame().size();
        QTransform t;
        t.translate(panel->width() / 2.0, panel->height() / 2.0);
        t.rotateRadians(panel->turn());
        t.translate(-unturned.width() / 2, -unturned.height() / 2);
        return t.map(inPanel).toPoint();
    };

    const struct {
        int orientation;
        double angle;
        std::int64_t frames;  // after the tap on the dial
    } cases[] = {{3, M_PI / 2, 330}, {4, -M_PI / 2, 360}, {1, 0, 390}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.orientation);
        OrientationManager::shared().deviceOrientation = c.orientation;
        screen_->rotateInterface(c.angle);
        QCoreApplication::processEvents();
        const double from = panel->turn();
        frames_->runFor(0.15);
        EXPECT_GT(std::abs(panel->turn() - from), 0.1) << "on its way";
        EXPECT_GT(std::abs(panel->turn() - c.angle), 0.1);
        step();
        EXPECT_DOUBLE_EQ(panel->turn(), c.angle);
        const auto &layout = screen_->currentLayout();
        const QRectF viewfinder = layout.viewfinderContainer;
        const QRect frame = panel->geometry();
        if (c.angle == 0) {
            EXPECT_EQ(frame, portrait);
        } else {
            EXPECT_EQ(frame.size(), QSize(portrait.height(), portrait.width()));
            EXPECT_EQ(frame.top(), int(layout.topToolbarMenuContainer.bottom() + 16));
            if (c.orientation == 3)
                EXPECT_EQ(frame.left(), int(viewfinder.left() + 40));
            else
                EXPECT_EQ(frame.right() + 1, int(viewfinder.right() - 40));
        }

        // A tap right of the frames dial's middle, where the turned panel draws it.
        auto *dial = panel->framesTool()->adjustmentView();
        click(drawnAt(dial, QPointF(dial->width() / 2.0 + 20, dial->height() / 2.0)));
        step();
        EXPECT_EQ(mode->frameCount(), std::optional<std::int64_t>(c.frames));
        EXPECT_EQ(panel->framesTool()->valueLabel()->text(), QString::number(c.frames));

        // The page button turns to the interval page, and again back to the frames.
        auto *pages = panel->overlayPageView();
        const int page = pages->currentPageIndex();
        click(drawnAt(panel->nextButton(), QPointF(30, 24)));
        step();
        EXPECT_NE(pages->currentPageIndex(), page);
        click(drawnAt(panel->nextButton(), QPointF(30, 24)));
        step();
        EXPECT_EQ(pages->currentPageIndex(), page);
    }
}

// A run started with the shutter puts the capture bar in its capture-time layout:
// the gallery button, the mode selector, settings and presets fade out (and take no
// clicks) and the show/hide button comes up; the run's end brings them back.
TEST_F(TimelapsePanelScreenTest, ARunPutsTheCaptureBarInItsCapturingLayoutUntilItEnds)
{
    const auto mode = openTimelapseMode();
    ASSERT_TRUE(mode);
    auto *bar = screen_->bottomCaptureBarView();
    QWidget *sides[] = {bar->galleryThumbContainerView(), bar->captureModeSelector(), bar->settingsButton(),
                        bar->presetButton()};
    for (QWidget *w : sides)
        EXPECT_GE(viewOpacity(w), 0.99);

    QTest::mouseClick(bar->captureButton(), Qt::LeftButton, {}, QPoint(39, 39));
    ASSERT_TRUE(runCamera([&] { return mode->isCapturing(); }));
    step();
    for (QWidget *w : sides) {
        EXPECT_LT(viewOpacity(w), 0.01) << w->objectName().toStdString();
        EXPECT_TRUE(w->testAttribute(Qt::WA_TransparentForMouseEvents));
    }
    EXPECT_TRUE(bar->showHideToolbarButton()->isVisibleTo(bar));

    QTest::mouseClick(bar->captureButton(), Qt::LeftButton, {}, QPoint(39, 39));
    ASSERT_TRUE(runCamera([&] { return !mode->isCapturing(); }, 30));
    step();
    for (QWidget *w : sides)
        EXPECT_GE(viewOpacity(w), 0.99) << w->objectName().toStdString();
    EXPECT_FALSE(bar->showHideToolbarButton()->isVisibleTo(bar));
}

// A gimbal whose answers the test gives.
class ScriptedGimbal : public MotionTimelapseGimbal {
public:
    int starts = 0;
    bool running = false;
    Prepare prepare;
    bool isConnected() const override { return true; }
    int pathPositionCount() const override { return 2; }
    bool isTimelapseRunning() const override { return running; }
    void startMotionTimelapse(int, Prepare p, Progress) override
    {
        ++starts;
        prepare = std::move(p);
        running = true;
    }
    void stopMotionTimelapse() override { running = false; }
};

// A run through a gimbal: from the gimbal's first "getting ready" answer the panel
// shows the run with the gimbal's initialising view over it; once the gimbal moves
// that view goes and the run goes on.
TEST_F(TimelapsePanelScreenTest, AGimbalStartShowsTheRunAndTheGimbalsViewFromItsFirstAnswer)
{
    const auto mode = openTimelapseMode();
    ASSERT_TRUE(mode);
    auto gimbal = std::make_shared<ScriptedGimbal>();
    mode->setMotionGimbal(gimbal);
    auto *panel = screen_->timelapseView();
    ASSERT_FALSE(panel->isRecording());
    ASSERT_FALSE(panel->gimbalPreparingView()->isVisibleTo(panel));

    auto *bar = screen_->bottomCaptureBarView();
    QTest::mouseClick(bar->captureButton(), Qt::LeftButton, {}, QPoint(39, 39));
    step();
    ASSERT_EQ(gimbal->starts, 1);
    gimbal->prepare(true, false);
    step();
    EXPECT_EQ(mode->capturingState(), CapturingState::preparingToBeginCapture);
    EXPECT_TRUE(panel->isRecording()) << "the recording look from the first answer";
    EXPECT_TRUE(panel->gimbalPreparingView()->isVisibleTo(panel));

    gimbal->prepare(false, false);
    ASSERT_TRUE(runCamera([&] { return mode->isCapturing(); }));
    step();
    EXPECT_FALSE(panel->gimbalPreparingView()->isVisibleTo(panel));
    EXPECT_TRUE(panel->isRecording());

    QTest::mouseClick(bar->captureButton(), Qt::LeftButton, {}, QPoint(39, 39));
    ASSERT_TRUE(runCamera([&] { return !mode->isCapturing(); }, 30));
    step();
    EXPECT_FALSE(panel->isRecording());
}

}  // namespace
}  // namespace app_test
