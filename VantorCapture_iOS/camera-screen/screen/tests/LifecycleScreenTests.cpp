// The camera screen's lifecycle: the blur while the app is inactive, and a device
// rotation during a recording applied once it has stopped.
#include "CameraScreenFixture.h"

#include <App/CaptureModes/VideoCaptureMode.h>
#include <App/Orientation/OrientationManager.h>

#include <Platform/Input/HardwareShutter.h>
#include <Platform/Log/Log.h>

#include <QPushButton>

#include <cmath>

namespace app_test {
namespace {

// Drives a whole camera screen through activity changes, a camera flip and a turn of the phone,
// then reads the outcome from the screen's state and from grabbed pixels. Each test loads the
// camera before the behaviour it is about, since the blur and the recording both need a running
// viewfinder. Work posted to the event loop has to be let through with processEvents before
// frames_->runFor steps an animation, otherwise the timed checks measure from the wrong start.
class LifecycleTest : public CameraScreenTest {
protected:
    void TearDown() override
    {
        // The manager outlives the test, and a failed ASSERT leaves a test before any reset of its
        // own, so a turned phone would carry over into the next one.
        OrientationManager::shared().deviceOrientation = 1;
        CameraScreenTest::TearDown();
    }
    // The mean brightness (0-255) of the viewfinder's middle on the screen.
    double viewfinderBrightness()
    {
        const QImage shot = screen_->grab().toImage();
        const double dpr = shot.devicePixelRatio();
        // Widget geometry is in logical points while the grabbed image is in device pixels: at a
        // ratio of 3, the point (60, 60) is read from pixel (180, 180).
        const QRect r = screen_->metalViewfinder()->geometry().adjusted(60, 60, -60, -60);
        double sum = 0;
        int n = 0;
        for (int y = r.top(); y < r.bottom(); y += 7)
            for (int x = r.left(); x < r.right(); x += 7) {
                sum += qGray(shot.pixel(int(x * dpr), int(y * dpr)));
                ++n;
            }
        // A viewfinder of 120 points or less in either direction yields no samples; 0.0 / 0 is
        // then NaN, which fails the brightness comparisons instead of passing them.
        return sum / n;
    }
};

TEST_F(LifecycleTest, InactiveAppBlursTheViewfinderAndTheBlurLeavesAfterAThirdOfASecond)
{
    // Before the camera has loaded there is nothing to blur.
    show();
    screen_->applicationActivityChanged(false);
    EXPECT_EQ(screen_->blurCover(), nullptr);
    screen_->applicationActivityChanged(true);

    ASSERT_TRUE(loadAndWaitForMode());
    ASSERT_TRUE(waitForPaint(5));  // past the first frames at the view's size
    settleViewfinder();
    const double live = viewfinderBrightness();
    const auto &handler = screen_->cameraPresenter()->volumeHandler();
    ASSERT_TRUE(handler);
    EXPECT_TRUE(handler->enabled());

    screen_->applicationActivityChanged(false);
    // Checked before any event or frame runs: the cover has to exist as soon as the call returns.
    ASSERT_NE(screen_->blurCover(), nullptr);
    EXPECT_FALSE(handler->enabled()) << "no hardware shutter while inactive";
    frames_->runFor(0.35);
    const double blurred = viewfinderBrightness();
    EXPECT_LT(blurred, live * 0.6) << "the dark veil covers the viewfinder";
    // Only the viewfinder: the capture bar is not under it.
    EXPECT_FALSE(screen_->blurCover()->geometry().intersects(screen_->bottomCaptureBarView()->geometry()));

    screen_->applicationActivityChanged(true);
    EXPECT_TRUE(handler->enabled());
    QCoreApplication::processEvents();  // the fade starts on the next turn
    // The two runs bracket the 0.35 s fade: the cover is still there at 0.3 s and gone at 0.4 s.
    frames_->runFor(0.3);
    ASSERT_NE(screen_->blurCover(), nullptr) << "still fading at 0.3 s";
    frames_->runFor(0.1);
    EXPECT_EQ(screen_->blurCover(), nullptr) << "gone after 0.35 s";
    // Counts on from the frames painted so far, so the brightness compared with the live one comes
    // from pictures painted after the cover left.
    ASSERT_TRUE(waitForPaint(screen_->metalViewfinder()->paintedFrames() + 3));
    settleViewfinder();
    EXPECT_NEAR(viewfinderBrightness(), live, live * 0.2);
}

// Turning to the front camera blurs the viewfinder's last picture; the new camera's
// frames fade the blur away and the keys shoot again.
TEST_F(LifecycleTest, ADeviceChangeBlursTheViewfinderUntilTheNewCamerasFrames)
{
    ASSERT_TRUE(loadAndWaitForMode());
    const auto &handler = screen_->cameraPresenter()->volumeHandler();
    ASSERT_TRUE(handler && handler->enabled());
    ASSERT_EQ(screen_->blurCover(), nullptr);
    auto camera = screen_->cameraPresenter()->cameraModel()->camera();
    // Read before the flip, so the test holds whichever camera the screen starts with.
    const auto before = camera->device()->position();
    bool blurred = false;
    screen_->flipCamera();
    ASSERT_TRUE(runCamera([&] {
        // Latched, because the cover may already be gone by the time the new device is in place
        // and the keys are enabled.
        blurred = blurred || screen_->blurCover();
        return blurred && camera->device() && camera->device()->position() != before && handler->enabled();
    }, 10));
    QCoreApplication::processEvents();
    frames_->runFor(0.5);
    EXPECT_EQ(screen_->blurCover(), nullptr) << "the new frames take the blur away";
}

TEST_F(LifecycleTest, RotationDuringARecordingIsLoggedAndAppliedAfterTheStop)
{
    ASSERT_TRUE(loadAndWaitForMode());
    ASSERT_TRUE(screen_->captureModeSelected(CaptureModeType::video));
    ASSERT_TRUE(runCamera([&] {
        return screen_->captureMode()->captureModeType() == CaptureModeType::video && screen_->cameraLoaded();
    }));
    // A condition that never holds makes this a plain half-second wait, so its result is ignored.
    runCamera([] { return false; }, 0.5);
    auto *bar = screen_->bottomCaptureBarView();
    const QRect viewfinder = screen_->metalViewfinder()->geometry();
    const auto pressed = std::chrono::system_clock::now();
    QTest::mouseClick(bar->captureButton(), Qt::LeftButton);
    // The alert is optional; when it shows, recording waits for its Continue button.
    if (screen_->alertView()->isShowing())
        for (auto *b : screen_->alertView()->buttons())
            if (b->text() == "Continue")
                QTest::mouseClick(b, Qt::LeftButton);
    ASSERT_TRUE(runCamera([&] { return screen_->isRecording(); }));
    ASSERT_TRUE(waitForFirstRecordedFrame(pressed));

    // The phone turns to landscape right while recording.
    const auto since = std::chrono::system_clock::now();
    // Sent only after a frame has been recorded, so the turn falls inside a running recording.
    OrientationManager::shared().setDeviceOrientation(4);
    QCoreApplication::processEvents();
    frames_->runFor(0.5);
    EXPECT_DOUBLE_EQ(bar->rotationAngle(), 0);
    // Reading from just before the turn keeps earlier log entries from satisfying the check.
    const auto entries = platform::log::LogStore::currentProcess().entries(since, {});
    ASSERT_TRUE(entries);
    EXPECT_TRUE(std::any_of(entries->begin(), entries->end(), [](const platform::log::Entry &e) {
        return e.message == "Capture UI will not update for orientation change while recording a video";
    }));

    QTest::mouseClick(bar->captureButton(), Qt::LeftButton);
    ASSERT_TRUE(runCamera([&] { return !screen_->isRecording(); }, 30));
    QCoreApplication::processEvents();
    frames_->runFor(0.5);
    // No second orientation change is sent after the stop, so this angle can only come from the
    // turn held back during the recording: orientation 4 gives a quarter turn, -π/2.
    EXPECT_DOUBLE_EQ(bar->rotationAngle(), -M_PI / 2) << "turned once the recording ended";
    EXPECT_EQ(screen_->captureOrientation(), 4);
    EXPECT_EQ(screen_->metalViewfinder()->geometry(), viewfinder) << "the layout stays";
    OrientationManager::shared().setDeviceOrientation(1);
}

}  // namespace
}  // namespace app_test
