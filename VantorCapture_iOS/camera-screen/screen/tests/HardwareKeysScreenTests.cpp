// The hardware shutter keys on the camera screen: the volume and camera keys as
// the application receives them take photos and start and stop recordings.
#include "CameraScreenFixture.h"

#include <App/CaptureModes/VideoCaptureMode.h>

#include <Platform/Input/HardwareShutter.h>

#include <QKeyEvent>
#include <QPushButton>

namespace app_test {
namespace {

class HardwareKeysTest : public CameraScreenTest {
protected:
    void key(QEvent::Type type, Qt::Key which, bool autoRepeat = false)
    {
        QKeyEvent event(type, which, Qt::NoModifier, QString(), autoRepeat);
        QCoreApplication::sendEvent(screen_.get(), &event);
    }
    // A key held for `seconds` of camera time, with the platform's auto-repeat
    // every 40 ms after the first 0.3 s.
    void holdKey(Qt::Key which, double seconds)
    {
        key(QEvent::KeyPress, which);
        double t = 0, nextRepeat = 0.3;
        while (t < seconds) {
            runCamera([] { return false; }, 1.0 / 30);
            t += 1.0 / 30;
            for (; nextRepeat <= t; nextRepeat += 0.04) {
                key(QEvent::KeyRelease, which, true);
                key(QEvent::KeyPress, which, true);
            }
        }
        key(QEvent::KeyRelease, which);
    }
    std::size_t movies() const
    {
        std::size_t n = 0;
        for (const auto &e : fs::directory_iterator(library_.library()->folder()))
            n += e.path().extension() == ".MOV";
        return n;
    }
    void continueWithoutSound()
    {
        auto *alert = screen_->alertView();
        if (!alert->isShowing())
            return;
        for (auto *b : alert->buttons())
            if (b->text() == "Continue")
                QTest::mouseClick(b, Qt::LeftButton);
    }
};

TEST_F(HardwareKeysTest, VolumeKeyTakesAPhotoAndIsOffWhileTheScreenIsHidden)
{
    ASSERT_TRUE(loadAndWaitForMode());
    smallPhotos();
    const auto &handler = screen_->cameraPresenter()->volumeHandler();
    ASSERT_TRUE(handler);
    EXPECT_TRUE(handler->enabled());
    // A key that is not the shutter's does nothing; volume up (not the hold
    // button) fires on release.
    key(QEvent::KeyPress, Qt::Key_VolumeMute);
    key(QEvent::KeyRelease, Qt::Key_VolumeMute);
    key(QEvent::KeyPress, Qt::Key_VolumeUp);
    runCamera([] { return false; }, 0.2);
    EXPECT_EQ(libraryAssets(), 0u);
    key(QEvent::KeyRelease, Qt::Key_VolumeUp);
    ASSERT_TRUE(waitForLibraryAssets(1));

    // Hidden (another screen in front): the keys do nothing.
    screen_->hide();
    EXPECT_FALSE(handler->enabled());
    key(QEvent::KeyPress, Qt::Key_VolumeUp);
    key(QEvent::KeyRelease, Qt::Key_VolumeUp);
    runCamera([] { return false; }, 1);
    show();
    EXPECT_TRUE(handler->enabled());
    // The camera key works too.
    key(QEvent::KeyPress, Qt::Key_Camera);
    key(QEvent::KeyRelease, Qt::Key_Camera);
    ASSERT_TRUE(waitForLibraryAssets(2));
    runCamera([] { return false; }, 1);
    EXPECT_EQ(libraryAssets(), 2u);
}

TEST_F(HardwareKeysTest, HeldKeyInVideoStartsOneRecordingAndTheNextPressEndsIt)
{
    ASSERT_TRUE(loadAndWaitForMode());
    ASSERT_TRUE(screen_->captureModeSelected(CaptureModeType::video));
    ASSERT_TRUE(runCamera([&] {
        return screen_->captureMode()->captureModeType() == CaptureModeType::video && screen_->cameraLoaded();
    }));
    runCamera([] { return false; }, 0.5);
    // Volume down is the hold button by default, but the video mode holds
    // nothing: the held key is one press, its repeats change nothing.
    const auto pressed = std::chrono::system_clock::now();
    holdKey(Qt::Key_VolumeDown, 1.0);
    runCamera([] { return false; }, 0.1);
    continueWithoutSound();
    ASSERT_TRUE(runCamera([&] { return screen_->isRecording(); }));
    ASSERT_TRUE(waitForFirstRecordedFrame(pressed));
    runCamera([] { return false; }, 1.5);
    EXPECT_TRUE(screen_->isRecording());

    key(QEvent::KeyPress, Qt::Key_VolumeDown);
    key(QEvent::KeyRelease, Qt::Key_VolumeDown);
    ASSERT_TRUE(runCamera([&] { return !screen_->isRecording(); }, 30));
    ASSERT_TRUE(runCamera([&] { return movies() == 1; }, 30)) << "the movie reaches the library";
}

}  // namespace
}  // namespace app_test
