#pragma once
// The camera permission of this process on a desktop.
//
// A plain desktop has no camera permission of its own (access is the device node's),
// so there the camera counts as granted. An app that runs sandboxed (Flatpak) sees
// no camera until xdg-desktop-portal lets it: it asks the portal's Camera interface
// (org.freedesktop.portal.Camera on the session bus), the portal asks the user (or
// answers from what the user said before) and, once granted, opens the PipeWire
// remote where the cameras are.
//
// Thread rules: every call from any thread. Answers arrive on a thread of their own
// (never the caller's, never under a lock of this layer), so an answer may ask again.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform::input {

enum class CameraPermissionState : std::uint8_t { undetermined, granted, denied };
std::string_view text(CameraPermissionState state);  // "undetermined", "granted", "denied"

class CameraPermission {
public:
    virtual ~CameraPermission() = default;
    virtual CameraPermissionState state() = 0;
    // Asks when undetermined; a decided permission answers at once (on a thread of
    // its own too). Callers that ask while a question is open share its answer.
    virtual void request(std::function<void(bool granted)> completion) = 0;
};

// Where the permission comes from: "desktop" (granted, even in a sandbox) or
// "portal" (asked through the portal, even outside a sandbox). Unset: the portal
// when the process runs in a Flatpak sandbox (its /.flatpak-info exists).
inline constexpr const char *kCameraPermissionEnvironmentVariable = "VANTOR_CAMERA_PERMISSION";

enum class CameraPermissionSource : std::uint8_t { desktop, portal };
CameraPermissionSource cameraPermissionSource(const std::filesystem::path &flatpakInfo = "/.flatpak-info");

// Always granted.
std::shared_ptr<CameraPermission> makeDesktopCameraPermission();
// The one cameraPermissionSource() names, on the session bus.
std::shared_ptr<CameraPermission> makeCameraPermission();

// What the portal said to a question about the camera.
enum class PortalAnswer : std::uint8_t {
    granted,    // Response 0
    denied,     // Response 2: refused, now or before (the portal keeps the answer)
    cancelled,  // Response 1: the user closed the dialog without deciding
    failed,     // no answer: no bus or portal, the call failed, the portal left the
                // bus, or the question was given up (the asking object went away)
};
std::string_view text(PortalAnswer answer);

struct PortalError {
    enum class Kind : std::uint8_t {
        noBus,     // no session bus to reach
        noPortal,  // nothing on the bus answers for the portal (or its Camera interface)
        refused,   // the portal answered with an error (e.g. not allowed yet)
    };
    Kind kind;
    std::string detail;
    std::string text() const;
};

// xdg-desktop-portal's Camera interface. `busAddress`: another bus than the session's.
// A granted question counts for the rest of the process's life, and so does a
// refusal; a cancelled or failed one leaves the permission undetermined (asked
// again next time). Destroying it while a question is open closes the portal's
// request and answers the waiting callers `failed`.
class PortalCameraPermission final : public CameraPermission {
public:
    static std::shared_ptr<PortalCameraPermission> make(std::optional<std::string> busAddress = {});
    ~PortalCameraPermission() override;
    PortalCameraPermission(const PortalCameraPermission &) = delete;
    PortalCameraPermission &operator=(const PortalCameraPermission &) = delete;

    CameraPermissionState state() override;
    void request(std::function<void(bool granted)> completion) override;
    // As request(), with the portal's answer.
    void ask(std::function<void(PortalAnswer)> answer);

    // The portal's IsCameraPresent.
    std::expected<bool, PortalError> isCameraPresent();
    // A file descriptor of the PipeWire remote with the camera nodes (the caller
    // closes it); the portal refuses it until the camera was granted.
    std::expected<int, PortalError> openPipeWireRemote();

    struct Impl;

private:
    explicit PortalCameraPermission(std::optional<std::string> busAddress);
    std::shared_ptr<Impl> d;
};

}  // namespace platform::input
