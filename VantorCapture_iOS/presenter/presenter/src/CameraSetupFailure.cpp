// A capture mode that cannot set the camera up tells the user why.

#include <App/Presenter/CameraSetupFailure.h>

#include <App/Logging/OSLogging.h>
#include <App/Presenter/CameraPresenter.h>
#include <Platform/Capture/Backend.h>
#include <Platform/Capture/Device.h>

#include <algorithm>

namespace app {

namespace {

// Picks the failures that raise no alert here: a busy camera model, and a camera error of the
// authorization kind.
bool isReportedElsewhere(const ConfigurationError &error)
{
    if (const auto *own = std::get_if<CameraModelError>(&error))
        return *own == CameraModelError::busy;
    // std::get throws if the variant holds some other type, so a new alternative in
    // ConfigurationError needs its own branch above this line.
    const auto *cameraError = std::get_if<camera::CameraError>(&std::get<camera::Error>(error));
    return cameraError && cameraError->kind() == camera::CameraError::Kind::authorization;
}

}  // namespace

std::optional<CameraSetupAlert> cameraSetupAlert(const ConfigurationError &error, std::size_t cameraCount)
{
    // Tested before the camera count, so an authorization error stays silent even when the count
    // is 0.
    if (isReportedElsewhere(error))
        return std::nullopt;
    if (cameraCount == 0)
        return CameraSetupAlert{kNoCameraTitle, kNoCameraMessage};
    return CameraSetupAlert{kCameraSetupFailedTitle, "The camera could not be set up: " + description(error)};
}

std::size_t availableCameraCount()
{
    // Without a backend the count is 0, which makes cameraSetupAlert choose the no-camera text
    // over the error's description.
    const auto backend = platform::capture::backend();
    if (!backend)
        return 0;
    const auto devices = backend->devices();
    return std::size_t(std::ranges::count_if(devices, [](const auto &device) {
        // The null test comes first because an entry may be empty; such an entry is not counted.
        return device && device->hasMediaType(platform::capture::MediaType::video);
    }));
}

void reportCameraSetupFailure(CameraPresenter &presenter, const ConfigurationError &error)
{
    const auto alert = cameraSetupAlert(error, availableCameraCount());
    if (!alert)
        return;
    OSLogging::camera().error("Camera set-up failed, the user is told: {}", alert->title);
    if (auto d = presenter.headerMessagingDelegate())
        d->presentAlert(alert->title, alert->message, {AlertAction{"OK", AlertAction::Style::defaultStyle, {}}});
}

}  // namespace app
