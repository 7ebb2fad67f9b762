// The camera screen's sensor selector: made once the presenter exists, on phones
// with more than one back camera; a chosen sensor goes to the presenter, the camera
// in use comes back; it sits left of the selfie button, its right edge fixed, and
// folds up when the viewfinder is tapped. The column steps aside for the mode
// carousel, for a recording and while the system's capture controls are open.

#include <App/CameraScreen/CameraViewController.h>

#include <App/Device/UIDevice.h>
#include <App/Theme/Animator.h>

namespace app {

using platform::capture::DevicePosition;
using platform::capture::DeviceType;

void CameraViewController::setUpSensorSelector()
{
    if (sensorSelector_ || !cameraPresenter_)
        return;
    const auto &camera = *cameraPresenter_->cameraModel()->camera();
    std::vector<CameraSensor> available;
    const std::pair<CameraSensor, DeviceType> backCameras[] = {{CameraSensor::ultraWide, DeviceType::builtInUltraWideCamera},
                                                               {CameraSensor::wide, DeviceType::builtInWideAngleCamera},
                                                               {CameraSensor::tele, DeviceType::builtInTelephotoCamera}};
    for (const auto &[sensor, type] : backCameras)
        if (camera.isCaptureDeviceAvailable(type, DevicePosition::back))
            available.push_back(sensor);
    if (available.size() < 2)
        return;
    sensorSelector_ = new ExpandingSensorSelector(UIDevice::modelName(), nonRotatingView_);
    sensorSelector_->setAvailableSensors(available);
    std::weak_ptr<CameraPresenter> weak = cameraPresenter_;
    sensorSelector_->onSensorSelected = [weak](CameraSensor sensor) {
        if (auto presenter = weak.lock())
            presenter->didSelectSensor(sensor);
    };
    sensorSelector_->onSizeChanged = [this] { placeSensorSelector(); };
    if (const auto device = camera.device())
        if (const auto sensor = cameraSensor(device->deviceType(), device->position()))
            sensorSelector_->selectSensor(*sensor);
    auto *c = controller_.get();
    connect(c, &CameraPresenterController::selectedSensorChanged, this,
            [this](int sensor) { sensorSelector_->selectSensor(static_cast<CameraSensor>(sensor)); });
    connect(c, &CameraPresenterController::sensorControlVisibilityChanged, this, [this](bool visible) {
        sensorControlWanted_ = visible;
        if (!hardwareControlsAside_)
            sensorSelector_->setVisible(visible);
    });
    sensorSelector_->setVisible(!hardwareControlsAside_ && sensorControlWanted_);
    sensorSelector_->raise();
    placeSensorSelector();
}

void CameraViewController::placeSensorSelector()
{
    if (!sensorSelector_)
        return;
    const QRectF column = layout_.hardwareControls;
    const double width = sensorSelector_->preferredWidth();
    // Beside the column on the screen's side: right of it in landscape right, where
    // the column stands at the left edge, left of it otherwise.
    const double left = captureOrientation_ == 4 ? column.right() + 10 : column.left() - 10 - width;
    sensorSelector_->setGeometry(QRectF(left, column.center().y() - 21, width, 42).toAlignedRect());
}

void CameraViewController::updateHardwareControlsAside(bool animated)
{
    const bool aside = carouselOpen_ || isRecording_ || systemControlsInset_;
    if (aside == hardwareControlsAside_)
        return;
    hardwareControlsAside_ = aside;
    hardwareControls_->setRightInset(aside, animated);
    if (sensorSelector_ && (aside || sensorControlWanted_))
        app::setVisible(sensorSelector_, !aside, animated);
}

}  // namespace app
