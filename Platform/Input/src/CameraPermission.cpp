// The camera permission's source: a plain desktop (granted) or the portal when the
// process runs sandboxed.
#include <Platform/Input/CameraPermission.h>

#include <Platform/Dispatch/Idle.h>
#include <Platform/Log/Log.h>

#include <cstdlib>
#include <string_view>
#include <system_error>

namespace platform::input {
namespace {

// Picks which permission object the process uses and turns states, answers and errors into words.
// makeCameraPermission() follows cameraPermissionSource(), which reads the environment variable
// first and looks for the sandbox file second. The choice is made anew on each call, and an object
// already handed out keeps its kind. The desktop object holds no state, so its calls need no lock.
const log::Logger &logger()
{
    // Never deleted, so threads still running while the process exits can log.
    static const log::Logger &l = *new log::Logger("com.vantor.platform", "input.permission");
    return l;
}

class DesktopCameraPermission final : public CameraPermission {
public:
    CameraPermissionState state() override { return CameraPermissionState::granted; }
    void request(std::function<void(bool)> completion) override
    {
        // An empty completion starts no thread, since calling it there would throw. The thread
        // captures the completion alone, so this object may go before the answer arrives.
        if (completion)
            dispatch::startCountedThread([completion = std::move(completion)] { completion(true); }).detach();
    }
};

}  // namespace

std::string_view text(CameraPermissionState state)
{
    switch (state) {
    case CameraPermissionState::undetermined: return "undetermined";
    case CameraPermissionState::granted: return "granted";
    case CameraPermissionState::denied: return "denied";
    }
    // Reached only by a value outside the enumerators.
    return "?";
}

std::string_view text(PortalAnswer answer)
{
    switch (answer) {
    case PortalAnswer::granted: return "granted";
    case PortalAnswer::denied: return "denied";
    case PortalAnswer::cancelled: return "cancelled";
    case PortalAnswer::failed: return "failed";
    }
    return "?";
}

std::string PortalError::text() const
{
    switch (kind) {
    case Kind::noBus: return "No session bus: " + detail;
    case Kind::noPortal: return "No camera portal on the session bus: " + detail;
    case Kind::refused: return "The camera portal refused: " + detail;
    }
    return detail;
}

CameraPermissionSource cameraPermissionSource(const std::filesystem::path &flatpakInfo)
{
    if (const char *value = std::getenv(kCameraPermissionEnvironmentVariable)) {
        const std::string_view chosen(value);
        if (chosen == "portal")
            return CameraPermissionSource::portal;
        if (chosen == "desktop")
            return CameraPermissionSource::desktop;
        // An empty value counts as unset. Any other unknown one, such as "Portal" (case matters),
        // is logged, and the file check below decides.
        if (!chosen.empty())
            logger().error("{}={} is neither \"desktop\" nor \"portal\": ignored", kCameraPermissionEnvironmentVariable,
                           chosen);
    }
    // With an error code exists() does not throw: a path that cannot be examined gives false,
    // hence desktop.
    std::error_code error;
    return std::filesystem::exists(flatpakInfo, error) ? CameraPermissionSource::portal
                                                       : CameraPermissionSource::desktop;
}

std::shared_ptr<CameraPermission> makeDesktopCameraPermission()
{
    return std::make_shared<DesktopCameraPermission>();
}

std::shared_ptr<CameraPermission> makeCameraPermission()
{
    if (cameraPermissionSource() == CameraPermissionSource::portal) {
        logger().info("Camera access is asked through the desktop portal");
        return PortalCameraPermission::make();
    }
    return makeDesktopCameraPermission();
}

}  // namespace platform::input
