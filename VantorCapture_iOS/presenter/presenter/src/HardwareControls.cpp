// The hardware controls column beside the viewfinder: the sensor chosen in the
// selector (an unavailable one becomes the wide camera), the selfie switch, the
// add-on lens button, and the camera in use written back to the selector.

#include <App/Presenter/CameraPresenter.h>

namespace app {

using platform::capture::DevicePosition;
using platform::capture::DeviceType;

void CameraPresenter::didSelectSensor(CameraSensor sensor)
{
    const auto &camera = *cameraModel_->camera();
    if (sensor == CameraSensor::tele && !camera.isCaptureDeviceAvailable(DeviceType::builtInTelephotoCamera, DevicePosition::back))
        sensor = CameraSensor::wide;
    if (sensor == CameraSensor::ultraWide &&
        !camera.isCaptureDeviceAvailable(DeviceType::builtInUltraWideCamera, DevicePosition::back))
        sensor = CameraSensor::wide;
    switchSensor(sensor);
}

void CameraPresenter::didTapSelfie()
{
    auto mode = currentCaptureMode();
    if (mode->isCapturing())
        return;
    const auto device = cameraModel_->camera()->device();
    const auto position =
        device && device->position() == DevicePosition::front ? DevicePosition::back : DevicePosition::front;
    mode->changeCaptureDevice(DeviceType::builtInWideAngleCamera, position, {});
}

void CameraPresenter::didTapVantorLens()
{
    if (auto d = hardwareControlsDelegate())
        d->showLensBrowser();
}

void CameraPresenter::reportSensorInUse(DeviceType type, DevicePosition position)
{
    auto d = captureDelegate();
    if (!d)
        return;
    d->updateSensorControlVisibility(position == DevicePosition::front);
    if (const auto sensor = cameraSensor(type, position); sensor && *sensor != CameraSensor::front)
        d->setSelectedSensor(*sensor);
}

}  // namespace app
