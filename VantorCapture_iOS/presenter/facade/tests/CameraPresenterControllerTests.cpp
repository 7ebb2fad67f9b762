/*
 * Drives a CameraPresenterController over a real CameraPresenter and checks, through QSignalSpy,
 * which Qt signals come out and with what arguments. The fixture builds the controller on
 * in-memory settings, and each case starts a mode change or a button press on it. Mode changes
 * finish asynchronously, so cases wait for their signals by pumping the main queue, the capture
 * backend and Qt's events together. Refusals and button feedback are checked right after the call,
 * without a wait.
 */
#include <App/PresenterFacade/CameraPresenterController.h>

#include <App/Settings/KeyValueStore.h>
#include <Platform/Dispatch/Idle.h>

#include "CameraModelFixture.h"
#include "PresenterEnvironment.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <Testing/OffscreenApplication.h>

namespace app_test {
namespace {

class CameraPresenterControllerTest : public CameraModelTest {
protected:
    void SetUp() override
    {
        CameraModelTest::SetUp();
        // The base fixture's model and operations go, and settle() runs, before the presenter is
        // built with a camera model of its own.
        model_.reset();
        operations_.reset();
        settle();
        settings_ = std::make_shared<AppSettingsProvider>(std::make_shared<InMemoryKeyValueStore>());
        // A press takes a photo: JPEG keeps the save short under the sanitizers.
        settings_->photo().setPhotoCodec(camera::PhotoCodecType::jpeg);
        auto env = presenterEnvironment(refusingModels());
        controller_ = std::make_unique<CameraPresenterController>(
            CameraPresenter::make(CaptureModeType::photo, settings_, std::make_shared<CameraRollStorageProvider>(),
                                  env));
    }
    void TearDown() override
    {
        // Reverse of SetUp: the controller goes first, then model_, emptied there, is filled again
        // before the base TearDown runs.
        controller_.reset();
        settle();
        model_ = CameraModel::make();
        CameraModelTest::TearDown();
    }
    // `count` is the spy's total since it was made, not the number of new signals: a second switch
    // is awaited with 2, not 1.
    bool waitForSignal(QSignalSpy &spy, int count = 1)
    {
        return MainQueue::runUntil([&] {
            backend_->waitUntilIdle();
            QCoreApplication::processEvents();
            return spy.count() >= count;
        });
    }

    // Shared with the presenter, so a setting changed in the middle of a case reaches it.
    std::shared_ptr<AppSettingsProvider> settings_;
    std::unique_ptr<CameraPresenterController> controller_;
};

TEST_F(CameraPresenterControllerTest, ModeChangesAndLoadingBecomeSignals)
{
    QSignalSpy modes(controller_.get(), &CameraPresenterController::captureModeChanged);
    QSignalSpy loading(controller_.get(), &CameraPresenterController::cameraLoadingChanged);
    controller_->reloadCaptureMode();
    ASSERT_TRUE(waitForSignal(modes));
    controller_->selectCaptureMode(static_cast<int>(CaptureModeType::video));
    ASSERT_TRUE(waitForSignal(modes, 2));
    EXPECT_EQ(modes.at(0).at(0).toInt(), 0);
    EXPECT_EQ(modes.at(1).at(0).toInt(), 1);
    EXPECT_EQ(controller_->captureMode(), 1);
    // Loading on and off once per switch.
    ASSERT_EQ(loading.count(), 4);
    // Entries 0 and 1 belong to the reload, 2 and 3 to the switch to video.
    EXPECT_TRUE(loading.at(0).at(0).toBool());
    EXPECT_FALSE(loading.at(1).at(0).toBool());
    EXPECT_FALSE(controller_->isCameraLoading());
}

TEST_F(CameraPresenterControllerTest, ABusyModeReportsTheRefusal)
{
    QSignalSpy failed(controller_.get(), &CameraPresenterController::captureModeChangeFailed);
    // The refusal comes before any camera work.
    dynamic_cast<CaptureModeBase &>(*controller_->presenter().currentCaptureMode())
        .setCapturingState(CapturingState::capturing);
    // No wait follows, so the failure signal must be emitted before this call returns.
    controller_->selectCaptureMode(1);
    ASSERT_EQ(failed.count(), 1);
    EXPECT_EQ(failed.at(0).at(0).toInt(), 1);
    EXPECT_EQ(failed.at(0).at(1).toString().toStdString(), std::string(text(CaptureModeSwitchError::busy)));
    // A value outside the four modes is ignored.
    controller_->selectCaptureMode(9);
    EXPECT_EQ(failed.count(), 1);
}

TEST_F(CameraPresenterControllerTest, CaptureButtonFeedback)
{
    QSignalSpy modes(controller_.get(), &CameraPresenterController::captureModeChanged);
    controller_->reloadCaptureMode();
    // The button spies are made only after the mode is in, so they count nothing from its
    // installation.
    ASSERT_TRUE(waitForSignal(modes));
    QSignalSpy pressed(controller_.get(), &CameraPresenterController::captureButtonPressedChanged);
    QSignalSpy pulsing(controller_.get(), &CameraPresenterController::captureButtonPulsingChanged);
    controller_->pressCaptureButton();
    controller_->releaseCaptureButton();
    ASSERT_EQ(pressed.count(), 2);
    EXPECT_TRUE(pressed.at(0).at(0).toBool());
    EXPECT_FALSE(pressed.at(1).at(0).toBool());
    settings_->shared().setForceTouchEnabled(false);
    controller_->pressCaptureButton();
    controller_->releaseCaptureButton();
    // This spy also watched the first press, so exactly 2 means that press caused no pulse.
    ASSERT_EQ(pulsing.count(), 2);
    EXPECT_TRUE(pulsing.at(0).at(0).toBool());
    // The photos the presses took are saved before the case ends: a save still
    // running as the program exits would meet its libraries torn down.
    EXPECT_TRUE(platform::dispatch::waitUntilIdle(std::chrono::seconds(45))) << "the photos were not saved";
}

}  // namespace
}  // namespace app_test

int main(int argc, char **argv)
{
    // waitForSignal processes Qt events, which needs the application object to exist before the
    // cases run.
    testing_support::keepApplication<QCoreApplication>(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
