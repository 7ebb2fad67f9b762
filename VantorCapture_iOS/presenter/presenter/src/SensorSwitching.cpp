// Switching between the phone's cameras through the current capture mode, and the
// next back camera for stepping through the lenses with one button.

#include <App/Presenter/CameraPresenter.h>

#include <App/Logging/OSLogging.h>

#include <vector>

namespace app {

using platform::capture::DevicePosition;
using platform::capture::DeviceType;
using AdjustmentKind = AdjustmentControlType::Kind;

// Wide and front share one device type, so the position is needed to tell them apart.
std::pair<DeviceType, DevicePosition> deviceOf(CameraSensor sensor)
{
    switch (sensor) {
    case CameraSensor::wide: return {DeviceType::builtInWideAngleCamera, DevicePosition::back};
    case CameraSensor::tele: return {DeviceType::builtInTelephotoCamera, DevicePosition::back};
    case CameraSensor::ultraWide: return {DeviceType::builtInUltraWideCamera, DevicePosition::back};
    case CameraSensor::front: return {DeviceType::builtInWideAngleCamera, DevicePosition::front};
    }
    return {DeviceType::builtInWideAngleCamera, DevicePosition::back};
}

namespace {

bool isAvailable(const camera::Camera &camera, CameraSensor sensor)
{
    const auto [type, position] = deviceOf(sensor);
    return camera.isCaptureDeviceAvailable(type, position);
}

// From a back camera, the first lens of its list that the phone has, else wide:
// wider steps wide → ultra wide → tele → wide, narrower wide → tele → ultra wide → wide.
CameraSensor nextSensor(const camera::Camera &camera, bool wider)
{
    // Without a device, or from the front camera, both directions lead to the wide back camera.
    const auto device = camera.device();
    if (!device || device->position() == DevicePosition::front)
        return CameraSensor::wide;
    std::vector<CameraSensor> candidates;
    // An empty list means the step goes straight to wide, as for narrower from ultra wide or wider
    // from tele. On a phone without an ultra wide, wider goes from wide to tele and then back to
    // wide.
    switch (device->deviceType()) {
    case DeviceType::builtInWideAngleCamera:
        candidates = wider ? std::vector{CameraSensor::ultraWide, CameraSensor::tele}
                           : std::vector{CameraSensor::tele, CameraSensor::ultraWide};
        break;
    case DeviceType::builtInUltraWideCamera:
        if (wider)
            candidates = {CameraSensor::tele};
        break;
    case DeviceType::builtInTelephotoCamera:
        if (!wider)
            candidates = {CameraSensor::ultraWide};
        break;
    default: break;
    }
    for (const auto sensor : candidates)
        if (isAvailable(camera, sensor))
            return sensor;
    // Also the result when none of the listed lenses exists. On a phone with one back camera this
    // is the sensor already in use, and switchSensor then returns early.
    return CameraSensor::wide;
}

}  // namespace

// The change is asked of the capture mode and ends in the callback; the stored device and the
// manual flags are not touched before that. During a capture the request is dropped, not kept for
// later.
void CameraPresenter::switchSensor(CameraSensor sensor)
{
    if (currentCaptureMode()->isCapturing())
        return;
    if (const auto device = cameraModel_->camera()->device())
        if (cameraSensor(device->deviceType(), device->position()) == sensor)
            return;
    const auto [type, position] = deviceOf(sensor);
    // The presenter may be gone when the change finishes; the weak reference does not keep it
    // alive for that.
    std::weak_ptr<CameraPresenter> weak = weak_from_this();
    currentCaptureMode()->changeCaptureDevice(
        type, position, [weak, type, position](std::optional<ConfigurationError> error) {
            auto self = weak.lock();
            if (!self)
                return;
            // Every manual control is automatic on the new camera, whether or not
            // the change worked.
            auto bottom = self->bottomToolbarDelegate();
            // The pointers lead into the presenter, which self keeps alive for the whole callback.
            const std::pair<AdjustmentKind, bool *> manual[] = {{AdjustmentKind::shutterSpeed, &self->isShutterSpeedManual_},
                                                                {AdjustmentKind::iso, &self->isISOManual_},
                                                                {AdjustmentKind::exposure, &self->isExposureManual_}};
            for (const auto &[kind, flag] : manual) {
                // The toolbar may be missing, but the flag is cleared regardless; otherwise
                // makePresetFromCurrentSettings would record values as manual.
                if (bottom)
                    bottom->setManual(false, AdjustmentControlType{kind, std::nullopt});
                *flag = false;
            }
            self->setManualControl(AdjustmentControlType{AdjustmentKind::focus, std::nullopt}, false);
            if (bottom)
                bottom->setManual(false, AdjustmentControlType{AdjustmentKind::temperature, std::nullopt});
            self->isTempManual_ = false;
            // Tested only after the controls are reset, so a failed change skips nothing but the
            // saving of the device.
            if (error) {
                OSLogging::camera().error("The camera could not change to {}: {}",
                                          CameraDevice(type, position).description(), description(*error));
                return;
            }
            // Stored only on success, so the settings do not name a camera that was refused.
            self->settingsProvider_->shared().setCameraDevice(CameraDevice(type, position));
        });
}

// Only works out the sensor; switching to it takes a call to switchSensor.
CameraSensor CameraPresenter::nextWiderSensor() const { return nextSensor(*cameraModel_->camera(), true); }

CameraSensor CameraPresenter::nextNarrowerSensor() const { return nextSensor(*cameraModel_->camera(), false); }

}  // namespace app
