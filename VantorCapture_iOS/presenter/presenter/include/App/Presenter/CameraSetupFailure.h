#pragma once
// What the user is told when a capture mode cannot set the camera up: an alert over
// the camera screen. With no camera at all (the machine lists no video device) it
// says so; any other failure names the camera's own error. Failures the user hears
// of elsewhere (camera access: the permission screen) or that are no failure (a
// configuration overtaken by a later one) give none.

#include <App/CameraModel/CameraModel.h>

#include <optional>
#include <string>

namespace app {

class CameraPresenter;

struct CameraSetupAlert {
    std::string title;
    std::string message;
    bool operator==(const CameraSetupAlert &) const = default;
};

inline constexpr const char *kNoCameraTitle = "No Camera Available";
inline constexpr const char *kNoCameraMessage =
    "No camera was found on this device. Connect a camera and open the app again.";
inline constexpr const char *kCameraSetupFailedTitle = "Camera Unavailable";

// `cameraCount`: the video devices the capture backend lists now.
std::optional<CameraSetupAlert> cameraSetupAlert(const ConfigurationError &error, std::size_t cameraCount);
// The video devices of the capture backend in use.
std::size_t availableCameraCount();
// Shows the alert of `error` (if any) through the presenter's header-messaging
// delegate, with "OK". Main thread.
void reportCameraSetupFailure(CameraPresenter &presenter, const ConfigurationError &error);

}  // namespace app
