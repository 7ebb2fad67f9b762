#include <Camera/Camera.h>
#include <Camera/CameraQueues.h>
#include <Camera/Discovery.h>

#include <Platform/Log/Log.h>

#include "CameraImpl.h"

namespace camera {

using namespace platform::capture;

void Camera::start(DeviceType deviceType, DevicePosition position, PhotoCodec photoCodec,
                   VideoStabilizationMode videoStabilization, std::function<void()> additionalSessionConfiguration,
                   Completion completion)
{
    auto finish = [completion](std::optional<Error> error) {
        if (completion)
            completion(std::move(error));
    };
    if (!isCaptureAuthorized()) {
        finish(Error(CameraError::authorization()));
        return;
    }
    if (captureSession()) {
        finish(Error(CameraError::alreadyStarted()));
        return;
    }
    std::weak_ptr<Camera> weak = weak_from_this();
    dispatchOnSerialCameraQueue([weak, deviceType, position, photoCodec, videoStabilization,
                                 additional = std::move(additionalSessionConfiguration), finish] {
        auto self = weak.lock();
        if (!self)
            return;
        auto session = Session::make();
        self->d->with([&] { self->d->captureSession = session; });
        session->beginConfiguration();
        // A start that fails leaves no half-built session behind: the camera reads as
        // stopped and the next start builds afresh.
        auto fail = [&self, &session, &finish](Error error) {
            if (self->hasCaptureDeviceObserver())
                self->removeCaptureDeviceObservers(self->videoInput().get());
            for (const auto &input : session->inputs())
                session->removeInput(input);
            for (const auto &output : session->outputs())
                session->removeOutput(output);
            session->commitConfiguration();
            self->d->with([&] {
                if (self->d->captureSession == session)
                    self->d->captureSession.reset();
                self->d->currentDevice.reset();
                self->d->videoInput.reset();
            });
            finish(std::move(error));
        };

        auto device = captureDevice(deviceType, position);
        if (!device) {
            fail(Error(CameraSettingsError::unsupportedCaptureDevice()));
            return;
        }
        auto input = DeviceInput::make(device);
        if (!input) {
            fail(Error(CameraSettingsError::addDeviceInputFailed(input.error())));
            return;
        }
        if (!session->addInput(*input)) {
            fail(Error(CameraSettingsError::addDeviceInputFailed(
                CaptureError(CaptureError::Code::deviceNotAvailable, "The session cannot add the input"))));
            return;
        }
        self->d->with([&] {
            self->d->currentDevice = device;
            self->d->videoInput = *input;
        });
        self->addCaptureDeviceObservers(**input);

        session->setSessionPreset(SessionPreset::photo());
        auto dataOutput = self->videoDataOutput();
        dataOutput->setSampleBufferDelegate(self->videoCapture()->captureDelegate(), queues::renderVideo());
        if (!session->addOutput(dataOutput)) {
            fail(Error(CameraSettingsError::addDeviceOutputFailed("videoDataOutput")));
            return;
        }
        if (!session->addOutput(self->photoOutput())) {
            fail(Error(CameraSettingsError::addDeviceOutputFailed("photoOutput")));
            return;
        }
        self->d->with([&] {
            self->d->photoConfiguration.codec = photoCodec;
            self->d->requestedVideoStabilizationMode = videoStabilization;
        });
        if (auto delegate = self->qcameraDeviceDelegate())
            delegate->photoCodecChanged(photoCodec.type());
        (void)self->updateVideoStabilization();
        self->updateVideoOrientation();
        self->updateMirroring();
        self->setCameraCaptureLimits();
        if (additional)
            additional();
        session->commitConfiguration();
        session->startRunning();
        finish(std::nullopt);
    });
}

void Camera::stop(std::function<void()> completion)
{
    std::weak_ptr<Camera> weak = weak_from_this();
    dispatchOnSerialCameraQueue([weak, completion = std::move(completion)] {
        if (auto self = weak.lock()) {
            auto session = self->captureSession();
            if (self->hasCaptureDeviceObserver())
                self->removeCaptureDeviceObservers(self->videoInput().get());
            if (session) {
                session->stopRunning();
                session->beginConfiguration();
                for (const auto &input : session->inputs())
                    session->removeInput(input);
                session->commitConfiguration();
            }
            self->d->with([&] {
                self->d->captureSession.reset();
                self->d->currentDevice.reset();
                self->d->videoInput.reset();
                self->d->audioInput.reset();
            });
        }
        if (completion)
            completion();
    });
}

}  // namespace camera
