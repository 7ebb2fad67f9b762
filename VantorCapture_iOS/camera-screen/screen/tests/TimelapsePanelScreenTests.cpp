// The time-lapse panel on the camera screen over the simulated phone: it sits
// over the viewfinder under the top toolbar's menus only in the time-lapse mode,
// shows the mode's stored interval and frame count, and a turn of its frames dial
// reaches the mode and comes back as the panel's texts.

#include "CameraScreenFixture.h"

#include <App/CaptureModes/TimelapseCaptureMode.h>
#include <App/TimelapseTools/TimelapseTools.h>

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

}  // namespace
}  // namespace app_test
