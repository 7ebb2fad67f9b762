/*
 * Carries out the app's camera requests, for photo and for video, on a camera it does not own.
 * Each request first checks that the camera still exists and reports the outcome through its
 * completion, where no error means success. Photo settings are the codec and the stabilisation; a
 * video shape is applied in steps on a session that already exists, so a video start first starts
 * the camera and then applies the shape. Changing the device stops the session and starts it
 * again.
 */
#include <App/CameraModel/CameraSessionOperations.h>

#include <Camera/CameraQueues.h>
#include <Camera/Discovery.h>

namespace app {

namespace {

using camera::CameraSettingsError;
using camera::Error;

// Holds the camera weakly, and so do the closures it queues, so neither prolongs the camera's
// life. Checks that fail at the outset call the completion before the method returns; later
// results arrive from the camera's own callbacks.
class CameraSessionAdapter final : public CameraSessionOperations {
public:
    explicit CameraSessionAdapter(std::weak_ptr<camera::Camera> camera) : camera_(std::move(camera)) {}

    void start(DeviceType type, DevicePosition position, const camera::PhotoCodec &photoCodec,
               VideoStabilizationMode stabilization, std::function<void()> additional, Completion completion) override
    {
        auto cam = camera_.lock();
        if (!cam)
            return finish(completion, Error(CameraSettingsError::captureSessionIsNil()));
        // The codec is checked here only while the camera is running. In any other status the
        // request goes on to the camera's start unchecked.
        if (!cam->photoCodecTypeSupported(photoCodec.type()) && cam->status() == camera::Camera::Status::running)
            return finish(completion, Error(CameraSettingsError::photoCodecNotSupported(photoCodec.type())));
        cam->start(type, position, photoCodec, stabilization, std::move(additional), std::move(completion));
    }

    void set(const camera::PhotoCodec &photoCodec, VideoStabilizationMode stabilization,
             std::function<void()> additional, Completion completion) override
    {
        auto cam = camera_.lock();
        if (!cam)
            return finish(completion, Error(CameraSettingsError::captureSessionIsNil()));
        // The rest runs on the camera's serial queue, in turn with the other work there. The
        // closure takes the weak pointer, not the one locked above.
        cam->dispatchOnSerialCameraQueue([weak = camera_, photoCodec, stabilization, additional = std::move(additional),
                                          completion = std::move(completion)] {
            // The camera may have gone, or lost its session, between queueing and running, so both
            // are looked at again.
            auto cam = weak.lock();
            if (!cam || !cam->captureSession())
                return finish(completion, Error(CameraSettingsError::captureSessionIsNil()));
            // Comes before the additional work, so a codec that is refused leaves that work undone
            // and the stabilisation unchanged.
            if (!cam->photoCodecTypeSupported(photoCodec.type()))
                return finish(completion, Error(CameraSettingsError::photoCodecNotSupported(photoCodec.type())));
            if (additional)
                additional();
            // The camera reports a CameraSettingsError while callers expect the general Error, so
            // it is wrapped; an empty value stays empty.
            cam->setVideoStabilization(stabilization, [completion](std::optional<CameraSettingsError> error) {
                finish(completion, error ? std::optional<Error>(Error(*error)) : std::nullopt);
            });
        });
    }

    void changeCaptureDevice(DeviceType type, DevicePosition position, const camera::PhotoCodec &photoCodec,
                             std::optional<VideoStabilizationMode> stabilization, std::function<void()> additional,
                             Completion completion) override
    {
        auto cam = camera_.lock();
        if (!cam)
            return finish(completion, Error(CameraSettingsError::captureSessionIsNil()));
        // Has to come before the stop: a request for a device that does not exist then leaves the
        // running session as it was.
        if (!captureDeviceExists(type, position))
            return finish(completion, Error(CameraSettingsError::unsupportedCaptureDevice()));
        // The camera cannot move a running session to another device in place: the
        // session is stopped and started again on the new device.
        cam->stop([weak = camera_, type, position, photoCodec, stabilization, additional = std::move(additional),
                   completion = std::move(completion)]() mutable {
            // Runs once the session has stopped. A missing stabilisation means off, not the mode
            // used before.
            if (auto cam = weak.lock())
                cam->start(type, position, photoCodec, stabilization.value_or(VideoStabilizationMode::off),
                           std::move(additional), std::move(completion));
        });
    }

    void start(DeviceType type, DevicePosition position, const VideoShape &shape, std::function<void()> additional,
               Completion completion) override
    {
        startVideo(camera_, type, position, shape, std::move(additional), std::move(completion));
    }

    void set(const VideoShape &shape, std::function<void()> additional, Completion completion) override
    {
        auto cam = camera_.lock();
        if (!cam)
            return finish(completion, Error(CameraSettingsError::captureSessionIsNil()));
        cam->dispatchOnSerialCameraQueue(
            [weak = camera_, shape, additional = std::move(additional), completion = std::move(completion)] {
                // Runs ahead of the shape, on the same queue, so the format and the stabilisation
                // are set after whatever it changes.
                if (additional)
                    additional();
                applyShape(weak, shape, completion);
            });
    }

    void changeCaptureDevice(DeviceType type, DevicePosition position, const VideoShape &shape,
                             Completion completion) override
    {
        auto cam = camera_.lock();
        if (!cam)
            return finish(completion, Error(CameraSettingsError::captureSessionIsNil()));
        if (!captureDeviceExists(type, position))
            return finish(completion, Error(CameraSettingsError::unsupportedCaptureDevice()));
        // The shape cannot be applied until the new device's session is up, so the whole video
        // start is repeated from the stop's callback, with no additional work.
        cam->stop([weak = camera_, type, position, shape, completion = std::move(completion)]() mutable {
            startVideo(weak, type, position, shape, {}, std::move(completion));
        });
    }

    bool captureDeviceExists(DeviceType type, DevicePosition position) const override
    {
        return camera::captureDevice(type, position) != nullptr;
    }

private:
    // Callers may pass an empty completion; every result reported by this class itself goes
    // through here so that it is not called.
    static void finish(const Completion &completion, std::optional<Error> error)
    {
        if (completion)
            completion(std::move(error));
    }

    // Static and given the weak pointer, so that a stop callback can use it without holding the
    // adapter.
    static void startVideo(const std::weak_ptr<camera::Camera> &weak, DeviceType type, DevicePosition position,
                           const VideoShape &shape, std::function<void()> additional, Completion completion)
    {
        auto cam = weak.lock();
        if (!cam)
            return finish(completion, Error(CameraSettingsError::captureSessionIsNil()));
        // A shape need not name a photo codec, but the camera's start takes one, so JPEG fills the
        // gap.
        const auto codec = shape.photoCodec.value_or(camera::PhotoCodec::jpeg());
        cam->start(type, position, codec, shape.stabilization.value_or(VideoStabilizationMode::off),
                   std::move(additional), [weak, shape, completion](std::optional<Error> error) {
                       // A failed start is passed on as it is; there is no session to give the
                       // shape to.
                       if (error)
                           return finish(completion, std::move(error));
                       applyShape(weak, shape, completion);
                   });
    }

    // On the camera queue: format, stabilisation, then the movie codec.
    static void applyShape(const std::weak_ptr<camera::Camera> &weak, const VideoShape &shape,
                           const Completion &completion)
    {
        auto cam = weak.lock();
        if (!cam || !cam->captureSession())
            return finish(completion, Error(CameraSettingsError::captureSessionIsNil()));
        // There are three outcomes: an error, which is handed on; a result without a value,
        // reported as a missing capture device; and a format that was reached, either the wanted
        // one or a fallback.
        auto reached = cam->updateDeviceFormat(shape.format, shape.fallbacks);
        if (!reached)
            return finish(completion, reached.error());
        if (!*reached)
            return finish(completion, Error(CameraSettingsError::captureDeviceIsNil()));
        // Both callbacks below write to this local by reference, so the code relies on them
        // running before this function returns.
        std::optional<Error> failure;
        cam->setVideoStabilization(shape.stabilization.value_or(VideoStabilizationMode::off),
                                   [&failure](std::optional<CameraSettingsError> error) {
                                       if (error)
                                           failure = Error(*error);
                                   });
        // The codec is tried only if the stabilisation succeeded, so the first failure is the one
        // reported. The format set before it is not taken back.
        if (!failure && shape.videoCodec)
            cam->setVideoCodec(*shape.videoCodec, [&failure](std::optional<CameraSettingsError> error) {
                if (error)
                    failure = Error(*error);
            });
        finish(completion, std::move(failure));
    }

    std::weak_ptr<camera::Camera> camera_;
};

}  // namespace

// The shared pointer is kept only as a weak one. The caller has to keep the camera alive; after it
// is gone, requests answer with captureSessionIsNil.
std::shared_ptr<CameraSessionOperations> makeCameraSessionOperations(const std::shared_ptr<camera::Camera> &camera)
{
    return std::make_shared<CameraSessionAdapter>(camera);
}

}  // namespace app
