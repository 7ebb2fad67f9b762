// The camera screen's controls over the simulated phone: the top toolbar's menus as
// a person opens and closes them, and the self-timer's countdown on the shutter.

#include "CameraScreenFixture.h"

#include <App/CaptureBar/TimedShotTimer.h>

#include <numbers>

namespace app_test {
namespace {

class ScreenControlsTest : public CameraScreenTest {};

// The top toolbar as a person uses it: a button opens its menu under the toolbar
// (built from the mode's settings), a press of the same button, Escape or a press
// anywhere else closes it, and a choice closes it and applies.
TEST_F(ScreenControlsTest, ToolbarButtonsOpenTheirMenusAndEveryMenuCloses)
{
    ASSERT_TRUE(loadAndWaitForMode());
    auto *toolbar = screen_->topToolbarView();
    auto &presenter = *screen_->cameraPresenter();
    const auto menuOpen = [&] { return screen_->topToolbarMenu() && screen_->topToolbarMenu()->isVisible(); };
    const auto click = [&](QWidget *w, QPoint at = {}) {
        QTest::mouseClick(w, Qt::LeftButton, {}, at.isNull() ? w->rect().center() : at);
        QCoreApplication::processEvents();
    };
    const auto open = [&](TopToolbarButtonType type) {
        auto *button = toolbar->button(type);
        ASSERT_TRUE(button && button->isVisible());
        click(button);
        ASSERT_TRUE(menuOpen());
        EXPECT_EQ(screen_->topToolbarMenu()->type(), type);
        EXPECT_EQ(presenter.selectedTopToolButton(), type);
        EXPECT_TRUE(button->buttonSelected());
        EXPECT_EQ(screen_->topToolbarMenu()->geometry().top(), toolbar->geometry().bottom() + 1);
    };
    const auto closed = [&](TopToolbarButtonType type) {
        EXPECT_FALSE(menuOpen());
        EXPECT_EQ(presenter.selectedTopToolButton(), TopToolbarButtonType::none);
        EXPECT_FALSE(toolbar->button(type)->buttonSelected());
    };
    for (const CaptureModeType mode : {CaptureModeType::photo, CaptureModeType::video}) {
        if (mode != CaptureModeType::photo) {
            ASSERT_TRUE(screen_->captureModeSelected(mode));
            ASSERT_TRUE(runCamera([&] { return screen_->captureMode()->captureModeType() == mode; }));
            settle();
        }
        for (const auto type : toolbar->visibleButtonTypes()) {
            SCOPED_TRACE(int(type));
            open(type);
            click(toolbar->button(type));  // the same button again
            closed(type);
            open(type);
            QTest::keyClick(screen_.get(), Qt::Key_Escape);
            closed(type);
            open(type);
            click(screen_->bottomToolbarView());  // a press outside
            closed(type);
        }
    }
    // A choice closes the menu and applies: the flash off.
    open(TopToolbarButtonType::flash);
    auto *menu = dynamic_cast<SingleRowMenu *>(screen_->topToolbarMenu());
    ASSERT_TRUE(menu);
    click(menu->row()->buttons().back());
    closed(TopToolbarButtonType::flash);
    EXPECT_EQ(screen_->captureMode()->sharedSettings().flashMode(), platform::capture::FlashMode::off);
    EXPECT_EQ(toolbar->buttonImage(TopToolbarButtonType::flash), "ico_flash_off");
}


// A 3 s self-timer: the shutter starts the ring, the photo comes after 3 s of the
// clocks (not before), and a second press during the countdown cancels both.
TEST_F(ScreenControlsTest, SelfTimerRingCountsDownAndASecondPressCancels)
{
    settings_->photo().setPhotoCodec(camera::PhotoCodecType::jpeg);  // quick to save
    settings_->shared().setShotTimerState(TimedShotState::on(3));
    ASSERT_TRUE(loadAndWaitForMode());
    auto *bar = screen_->bottomCaptureBarView();
    auto *button = bar->captureButton();
    auto photo = std::dynamic_pointer_cast<PhotoCaptureMode>(screen_->captureMode());
    ASSERT_TRUE(photo);
    const auto assets = [&] { return libraryAssets(); };
    // Cancelled: the second press takes the ring away and no photo comes.
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(39, 39));
    ASSERT_TRUE(runCamera([&] { return bar->timedShotTimer() != nullptr; }, 1));
    EXPECT_TRUE(photo->timedShotExecuting());
    runCamera([] { return false; }, 1);
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(39, 39));
    ASSERT_TRUE(runCamera([&] { return bar->timedShotTimer() == nullptr; }, 1));
    EXPECT_FALSE(photo->timedShotExecuting());
    runCamera([] { return false; }, 4);
    settle();
    EXPECT_EQ(assets(), 0u);

    // Run out: the ring empties, and the photo is taken when 3 s have passed.
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(39, 39));
    ASSERT_TRUE(runCamera([&] { return bar->timedShotTimer() != nullptr; }, 1));
    runCamera([] { return false; }, 1.5);
    auto *ring = bar->timedShotTimer();
    ASSERT_TRUE(ring);
    EXPECT_GT(ring->remainingSweep(), 0.3 * 2 * std::numbers::pi);
    EXPECT_LT(ring->remainingSweep(), 0.7 * 2 * std::numbers::pi);
    EXPECT_TRUE(photo->timedShotExecuting()) << "no photo before 3 s";
    ASSERT_TRUE(runCamera([&] { return !photo->timedShotExecuting(); }, 2));
    EXPECT_TRUE(runCamera([&] { return bar->timedShotTimer() == nullptr; }, 0.5));
    EXPECT_TRUE(waitForLibraryAssets(1));
    EXPECT_EQ(assets(), 1u);
}


}  // namespace
}  // namespace app_test
