// Switching cameras through the presenter on the simulated phones: the three-lens
// iPhone 13 Pro and the one-lens iPhone 7.

#include "PresenterFixture.h"

namespace app_test {
namespace {

class SensorSwitchingTest : public CameraPresenterTest {
protected:
    void startPhotoMode()
    {
        makePresenter(CaptureModeType::photo);
        Switch s;
        presenter_->reloadCurrentCaptureMode(completion(s));
        ASSERT_TRUE(waitFor(s.done));
        ASSERT_FALSE(s.error);
        settle();
    }
    std::optional<CameraSensor> sensorInUse()
    {
        const auto device = presenter_->cameraModel()->camera()->device();
        return device ? cameraSensor(device->deviceType(), device->position()) : std::nullopt;
    }
    // Switches with focus set to manual first; answers when the switch has put it
    // back to automatic (which it does whether or not the change worked).
    void switchTo(CameraSensor sensor)
    {
        presenter_->setManualControl(AdjustmentControlType{AdjustmentControlType::Kind::focus, std::nullopt}, true);
        ASSERT_TRUE(presenter_->isFocusManual());
        presenter_->switchSensor(sensor);
        ASSERT_TRUE(MainQueue::runUntil(
            [&] {
                backend_->waitUntilIdle();
                (void)flushedWithin(camera::queues::camera());
                return !presenter_->isFocusManual();
            },
            std::chrono::seconds(60)));
        settle();
    }
};

TEST_F(SensorSwitchingTest, SwitchingChangesTheCameraStoresItAndStepsThroughTheLenses)
{
    startPhotoMode();
    ASSERT_EQ(sensorInUse(), CameraSensor::wide);
    // From each camera: the next wider and narrower ones (all three lenses present).
    struct Row {
        CameraSensor from, wider, narrower;
    };
    const Row rows[] = {
        {CameraSensor::wide, CameraSensor::ultraWide, CameraSensor::tele},
        {CameraSensor::ultraWide, CameraSensor::tele, CameraSensor::wide},
        {CameraSensor::tele, CameraSensor::wide, CameraSensor::ultraWide},
        {CameraSensor::front, CameraSensor::wide, CameraSensor::wide},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(static_cast<int>(row.from));
        if (sensorInUse() != row.from) {
            switchTo(row.from);
            const auto stored = settings_->shared().cameraDevice();
            ASSERT_TRUE(stored.deviceType()) << stored.type;
            EXPECT_EQ(cameraSensor(*stored.deviceType(), stored.position), row.from) << "stored for the next start";
        }
        ASSERT_EQ(sensorInUse(), row.from);
        EXPECT_EQ(presenter_->nextWiderSensor(), row.wider);
        EXPECT_EQ(presenter_->nextNarrowerSensor(), row.narrower);
    }

    // The camera in use already: nothing is asked of the camera.
    const int calls = operations_->calls;
    presenter_->switchSensor(CameraSensor::front);
    settle();
    EXPECT_EQ(operations_->calls, calls);
}

class OneLensPhoneTest : public SensorSwitchingTest {
protected:
    std::string phoneModel() const override { return "iPhone9,1"; }
};

TEST_F(OneLensPhoneTest, AMissingLensIsNeverOfferedAndAFailedChangeStoresNothing)
{
    startPhotoMode();
    ASSERT_EQ(sensorInUse(), CameraSensor::wide);
    EXPECT_EQ(presenter_->nextWiderSensor(), CameraSensor::wide);
    EXPECT_EQ(presenter_->nextNarrowerSensor(), CameraSensor::wide);

    const auto before = settings_->shared().cameraDevice();
    switchTo(CameraSensor::tele);  // the phone has none: the change fails
    EXPECT_EQ(sensorInUse(), CameraSensor::wide);
    EXPECT_EQ(settings_->shared().cameraDevice(), before) << "a failed change stores nothing";
    EXPECT_FALSE(presenter_->isFocusManual()) << "the manual controls are automatic all the same";
}

}  // namespace
}  // namespace app_test
