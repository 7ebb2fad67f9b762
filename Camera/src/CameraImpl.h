#pragma once
// The camera's stored state, shared by its source files. Everything here is
// guarded by `mutex`; nothing is called while it is held.

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <Camera/Camera.h>
#include <Platform/Dispatch/Dispatch.h>

namespace camera {

struct Camera::Impl {
    mutable std::mutex mutex;
    std::weak_ptr<QCameraDelegate> cameraDelegate;
    std::weak_ptr<QCameraVideoDelegate> videoDelegate;
    std::weak_ptr<QCameraDeviceDelegate> deviceDelegate;
    VideoConfiguration videoConfiguration;
    PhotoConfiguration photoConfiguration;
    bool isRecording = false;
    int numSessionRestarts = 0;
    // The restart attempt under way: it has started the session (a request that
    // arrives then is a new failure and is remembered for when the attempt ends) or
    // not yet (a request then is covered by the coming start).
    bool restartInProgress = false;
    bool restartStarted = false;
    std::optional<std::pair<double, int>> pendingRestart;  // delay, bound
    bool useMultipleCameraCaptureDevices = true;
    VideoOrientation videoOrientation = VideoOrientation::portrait;
    bool mirrorFrontCamera = false;
    std::optional<VideoStabilizationMode> requestedVideoStabilizationMode;
    std::shared_ptr<platform::capture::Device> currentDevice;
    std::shared_ptr<platform::capture::Session> captureSession;
    std::shared_ptr<PhotoCapture> photoCapture;
    std::shared_ptr<platform::capture::VideoDataOutput> videoDataOutput;
    std::shared_ptr<VideoCapture> videoCapture;
    std::shared_ptr<platform::capture::DeviceInput> videoInput;
    std::shared_ptr<platform::capture::DeviceInput> audioInput;
    std::shared_ptr<platform::capture::AudioDataOutput> audioDataOutput;
    std::optional<platform::media::Time> currentCustomExposureDuration;

    // The device observer: the observed device and its registrations.
    struct DeviceObserver {
        std::weak_ptr<platform::capture::Device> device;
        std::vector<platform::capture::ObservationId> ids;
        std::shared_ptr<int> alive;  // reset on removal: calls still on their way are dropped
    };
    std::optional<DeviceObserver> deviceObserver;
    std::vector<platform::capture::ObservationId> sessionObservers;

    template<typename F>
    auto with(F &&f) const
    {
        std::lock_guard lock(mutex);
        return f();
    }
};

// Calls the device delegate of the camera on the main thread (inline when already
// there), if the camera and its delegate still exist then.
void sendToDeviceDelegate(const std::weak_ptr<Camera> &camera, std::function<void(QCameraDeviceDelegate &)> call);

}  // namespace camera
