// The presenter's hardware shutter: which handler a key source gets, the stored
// hold button, off while the camera loads or the screen does not want it.
#include "PresenterFixture.h"

#include <Platform/Input/HardwareShutter.h>
#include <Platform/Input/Keys.h>

namespace app_test {
namespace {

namespace input = platform::input;

class PresenterShutterKeysTest : public CameraPresenterTest {};

TEST_F(PresenterShutterKeysTest, VolumeHandlerFollowsTheSourceTheHoldSettingAndTheLoading)
{
    settings_->shared().setVolumeHoldMode(VolumeButtonHoldMode::up);
    makePresenter();
    Switch first;
    change(CaptureModeType::photo, first);

    // A source that sees releases gets the state machines, one that sees only
    // presses the tracker.
    presenter_->installVolumeHandler(std::make_shared<input::SimulatedKeySource>(false));
    EXPECT_TRUE(std::dynamic_pointer_cast<input::VolumeKeyObserver>(presenter_->volumeHandler()));
    presenter_->installVolumeHandler(std::make_shared<input::SimulatedKeySource>(true));
    auto handler = std::dynamic_pointer_cast<input::CaptureEventHandler>(presenter_->volumeHandler());
    ASSERT_TRUE(handler);
    EXPECT_TRUE(handler->volumeUpStateMachine().holdEnabled());
    EXPECT_FALSE(handler->volumeDownStateMachine().holdEnabled());
    presenter_->setVolumeHoldMode(VolumeButtonHoldMode::off);
    EXPECT_FALSE(handler->volumeUpStateMachine().holdEnabled());
    EXPECT_FALSE(handler->volumeDownStateMachine().holdEnabled());

    EXPECT_FALSE(handler->enabled()) << "off until the screen wants it";
    presenter_->setVolumeHandlerEnabled(true);
    EXPECT_TRUE(handler->enabled());
    presenter_->cameraLoadingStarted();
    EXPECT_FALSE(handler->enabled());
    presenter_->setVolumeHandlerEnabled(true);
    EXPECT_FALSE(handler->enabled()) << "still loading";
    presenter_->cameraLoadingFinished();
    EXPECT_TRUE(handler->enabled());
    presenter_->setVolumeHandlerEnabled(false);
    presenter_->cameraLoadingStarted();
    presenter_->cameraLoadingFinished();
    EXPECT_FALSE(handler->enabled());
}

}  // namespace
}  // namespace app_test
