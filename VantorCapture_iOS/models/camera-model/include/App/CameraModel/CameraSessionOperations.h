#pragma once
// The session operations in the photo and video shapes that the camera model asks
// of the capture framework: start, re-apply to the running session, and move the
// session to another device. The camera model reaches them only through this
// interface; makeCameraSessionOperations() fills it over a camera::Camera with the
// camera's own starts, reshapings and device changes (the session is reshaped in
// place and keeps running), setting the shape's movie codec once the format is
// reached. Tests put their own in between to inject refusals.
//
// Threads: every operation may be called from any thread; completions run on the
// camera queue (or at once on the caller's thread for a refusal found before the
// work is queued).

#include <Camera/Camera.h>
#include <Camera/CaptureConfiguration.h>
#include <Camera/PhotoCodec.h>
#include <Camera/VideoFormatDescription.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace app {

using platform::capture::DevicePosition;
using platform::capture::DeviceType;
using platform::capture::VideoStabilizationMode;

class CameraSessionOperations {
public:
    using Completion = camera::Completion;

    // What the video shape applies: the format (with its fallback lists, tried in
    // order when the format itself cannot be reached), stabilisation (none = off),
    // audio, a photo codec and the movie codec.
    struct VideoShape {
        camera::VideoFormatDescription format;
        std::vector<camera::VideoFormatFallback> fallbacks;
        std::optional<VideoStabilizationMode> stabilization;
        std::optional<camera::AudioConfiguration> audioConfiguration;
        std::optional<camera::PhotoCodec> photoCodec;
        // Refused with CameraSettingsError::unsupportedVideoCodec when the reached
        // format cannot record it; the format stays applied.
        std::optional<platform::capture::VideoCodecType> videoCodec;
    };

    virtual ~CameraSessionOperations() = default;

    // Photo shape.
    virtual void start(DeviceType type, DevicePosition position, const camera::PhotoCodec &photoCodec,
                       VideoStabilizationMode stabilization, std::function<void()> additionalSessionConfiguration,
                       Completion completion) = 0;
    virtual void set(const camera::PhotoCodec &photoCodec, VideoStabilizationMode stabilization,
                     std::function<void()> additionalSessionConfiguration, Completion completion) = 0;
    virtual void changeCaptureDevice(DeviceType type, DevicePosition position, const camera::PhotoCodec &photoCodec,
                                     std::optional<VideoStabilizationMode> stabilization,
                                     std::function<void()> additionalSessionConfiguration, Completion completion) = 0;

    // Video shape.
    virtual void start(DeviceType type, DevicePosition position, const VideoShape &shape,
                       std::function<void()> additionalSessionConfiguration, Completion completion) = 0;
    // Keeps the current device.
    virtual void set(const VideoShape &shape, std::function<void()> additionalSessionConfiguration,
                     Completion completion) = 0;
    virtual void changeCaptureDevice(DeviceType type, DevicePosition position, const VideoShape &shape,
                                     Completion completion) = 0;

    // Whether the phone has a camera of that type at that position.
    virtual bool captureDeviceExists(DeviceType type, DevicePosition position) const = 0;
};

std::shared_ptr<CameraSessionOperations> makeCameraSessionOperations(const std::shared_ptr<camera::Camera> &camera);

}  // namespace app
