/*
 * Forwards photo and video configuration requests to a camera that it refers to only weakly. Each
 * request first locks that reference; if the camera is gone, the completion gets
 * captureSessionIsNil at once and nothing else happens, otherwise the arguments go on to the
 * matching camera call. Video requests take one more step: their completion is wrapped so that a
 * movie codec carried by the shape is set after the format has been reached, and the caller gets
 * one combined answer. The makeCameraSessionOperations factory at the end is how other code
 * obtains the adapter.
 */
#include <App/CameraModel/CameraSessionOperations.h>

#include <Camera/CameraQueues.h>
#include <Camera/Discovery.h>

namespace app {

namespace {

using camera::CameraSettingsError;
using camera::Error;

class CameraSessionAdapter final : public CameraSessionOperations {
public:
    explicit CameraSessionAdapter(std::weak_ptr<camera::Camera> camera) : camera_(std::move(camera)) {}

    void start(DeviceType type, DevicePosition position, const camera::PhotoCodec &photoCodec,
               VideoStabilizationMode stabilization, std::function<void()> additional, Completion completion) override
    {
        // The locked pointer keeps the camera alive until this call returns. The other requests
        // follow the same pattern.
        auto cam = camera_.lock();
        if (!cam)
            return finish(completion, Error(CameraSettingsError::captureSessionIsNil()));
        cam->start(type, position, photoCodec, stabilization, std::move(additional), std::move(completion));
    }

    void set(const camera::PhotoCodec &photoCodec, VideoStabilizationMode stabilization,
             std::function<void()> additional, Completion completion) override
    {
        auto cam = camera_.lock();
        if (!cam)
            return finish(completion, Error(CameraSettingsError::captureSessionIsNil()));
        cam->set(photoCodec, stabilization, std::move(additional), std::move(completion));
    }

    void changeCaptureDevice(DeviceType type, DevicePosition position, const camera::PhotoCodec &photoCodec,
                             std::optional<VideoStabilizationMode> stabilization, std::function<void()> additional,
                             Completion completion) override
    {
        auto cam = camera_.lock();
        if (!cam)
            return finish(completion, Error(CameraSettingsError::captureSessionIsNil()));
        // A missing mode is sent as off, so leaving it out does not mean keeping the mode now in
        // use.
        cam->changeCaptureDevice(type, position, photoCodec, stabilization.value_or(VideoStabilizationMode::off),
                                 std::move(additional), std::move(completion));
    }

    void start(DeviceType type, DevicePosition position, const VideoShape &shape, std::function<void()> additional,
               Completion completion) override
    {
        auto cam = camera_.lock();
        if (!cam)
            return finish(completion, Error(CameraSettingsError::captureSessionIsNil()));
        // The shape's own movie codec is not among these arguments; it travels inside the wrapped
        // completion and is applied when the camera answers.
        cam->start(type, position, shape.format, shape.fallbacks, stabilizationOf(shape), shape.audioConfiguration,
                   shape.photoCodec, std::move(additional), withMovieCodec(shape, std::move(completion)));
    }

    void set(const VideoShape &shape, std::function<void()> additional, Completion completion) override
    {
        auto cam = camera_.lock();
        if (!cam)
            return finish(completion, Error(CameraSettingsError::captureSessionIsNil()));
        cam->set(nullptr, shape.format, shape.fallbacks, stabilizationOf(shape), shape.audioConfiguration,
                 shape.photoCodec, std::move(additional), withMovieCodec(shape, std::move(completion)));
    }

    void changeCaptureDevice(DeviceType type, DevicePosition position, const VideoShape &shape,
                             Completion completion) override
    {
        auto cam = camera_.lock();
        if (!cam)
            return finish(completion, Error(CameraSettingsError::captureSessionIsNil()));
        cam->changeCaptureDevice(type, position, shape.format, shape.fallbacks, stabilizationOf(shape),
                                 shape.audioConfiguration, shape.photoCodec,
                                 withMovieCodec(shape, std::move(completion)));
    }

    // Asks the capture layer directly, so the answer does not depend on the camera still being
    // alive.
    bool captureDeviceExists(DeviceType type, DevicePosition position) const override
    {
        return camera::captureDevice(type, position) != nullptr;
    }

private:
    // Completions are optional: an empty std::function is skipped here, since calling one would
    // throw std::bad_function_call.
    static void finish(const Completion &completion, std::optional<Error> error)
    {
        if (completion)
            completion(std::move(error));
    }

    static VideoStabilizationMode stabilizationOf(const VideoShape &shape)
    {
        return shape.stabilization.value_or(VideoStabilizationMode::off);
    }

    // The camera's reshaping checks the movie codec it already has against the
    // reached format; a shape that brings its own codec sets it once the format is
    // reached (on the camera queue), and that codec's answer replaces the check.
    Completion withMovieCodec(const VideoShape &shape, Completion completion) const
    {
        // With no codec in the shape, the camera's own answer reaches the caller unchanged,
        // including its check of the current codec.
        if (!shape.videoCodec)
            return completion;
        // Captures the codec by value and the camera weakly, but not the adapter. The completion
        // can therefore outlive both the shape and the adapter, and it does not prolong the
        // camera's life while it waits.
        return [weak = camera_, codec = *shape.videoCodec, completion = std::move(completion)](std::optional<Error> error) {
            // The pointer stays null when there is no error or when the error holds another
            // alternative, so codecWarning is true only for an unsupportedVideoCodec settings
            // error.
            const auto *settings = error ? std::get_if<CameraSettingsError>(&*error) : nullptr;
            const bool codecWarning = settings && settings->kind() == CameraSettingsError::Kind::unsupportedVideoCodec;
            // A real failure ends here and the codec is left alone. Warnings go on, because the
            // codec can still be set after them.
            if (error && !camera::isConfigurationWarning(*error))
                return finish(completion, std::move(error));
            auto cam = weak.lock();
            if (!cam)
                return finish(completion, Error(CameraSettingsError::captureSessionIsNil()));
            // The callback writes to this local by reference and the value is read right after the
            // call, so setVideoCodec has to call back before it returns.
            std::optional<Error> codecError;
            cam->setVideoCodec(codec, [&codecError](std::optional<CameraSettingsError> refused) {
                if (refused)
                    codecError = Error(*refused);
            });
            // A refusal of the new codec takes precedence over a warning brought from the format
            // step, which is then not reported.
            if (codecError)
                return finish(completion, std::move(codecError));
            // The new codec was accepted, so a warning about the previous one no longer applies.
            // For example, an unsupportedVideoCodec warning becomes nullopt, while a warning of
            // another kind is still passed on.
            finish(completion, codecWarning ? std::nullopt : std::move(error));
        };
    }

    std::weak_ptr<camera::Camera> camera_;
};

}  // namespace

// The result does not own the camera: the caller must keep its own shared pointer for as long as
// requests are meant to succeed.
std::shared_ptr<CameraSessionOperations> makeCameraSessionOperations(const std::shared_ptr<camera::Camera> &camera)
{
    return std::make_shared<CameraSessionAdapter>(camera);
}

}  // namespace app
