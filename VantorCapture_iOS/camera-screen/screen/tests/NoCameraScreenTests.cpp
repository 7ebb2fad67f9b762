// The camera screen on a machine without a camera: the first start fails, and the
// user is told so in an alert over the screen instead of a black viewfinder alone.
#include "CameraScreenFixture.h"

#include <App/Presenter/CameraSetupFailure.h>

#include <QPushButton>

namespace app_test {
namespace {

using platform::capture::simulated::SimulatedBackend;

class NoCameraScreenTest : public CameraScreenTest {
protected:
    void SetUp() override
    {
        CameraScreenTest::SetUp();
        // The screen's presenter and camera are made by the load task, after this.
        auto none = SimulatedBackend::makeFromJson(
            R"({"phones": [{"model": "NoCamera", "name": "No Camera", "formatSets": {}, "devices": []}]})",
            "NoCamera");
        ASSERT_TRUE(none) << none.error();
        backend_ = *none;
        platform::capture::setBackend(backend_);
    }
};

TEST_F(NoCameraScreenTest, TheFirstStartShowsTheNoCameraAlertAndOkClosesIt)
{
    show();
    screen_->runLoadTask();
    auto *alert = screen_->alertView();
    ASSERT_TRUE(runCamera([&] { return alert->isShowing(); })) << "the failed start is shown to the user";
    EXPECT_EQ(alert->title().toStdString(), "No Camera Available");
    EXPECT_EQ(alert->message().toStdString(),
              "No camera was found on this device. Connect a camera and open the app again.");
    ASSERT_EQ(alert->buttons().size(), 1u);
    EXPECT_EQ(alert->buttons().front()->text(), "OK");
    EXPECT_TRUE(alert->isVisibleTo(screen_.get()));
    EXPECT_TRUE(QRectF(screen_->rect()).contains(QRectF(alert->geometry())));
    EXPECT_EQ(alert->waiting(), 1u) << "one alert for one failed start";

    QTest::mouseClick(alert->buttons().front(), Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_FALSE(alert->isShowing());
    EXPECT_FALSE(screen_->cameraPresenter()->cameraModel()->camera()->captureSession());
}

}  // namespace
}  // namespace app_test
