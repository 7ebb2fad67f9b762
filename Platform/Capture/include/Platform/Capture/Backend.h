#pragma once
// Where devices and permissions come from: the simulated phone camera set (the
// default) or V4L2. The process uses one backend at a time; tests install theirs.

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <Platform/Capture/Types.h>

namespace platform::capture {

class Device;
class Input;
class Output;
class Session;

class Backend {
public:
    virtual ~Backend() = default;
    virtual std::string name() const = 0;
    // Every device, in the backend's order.
    virtual std::vector<std::shared_ptr<Device>> devices() = 0;
    virtual AuthorizationStatus authorizationStatus(MediaType mediaType) = 0;
    virtual void requestAccess(MediaType mediaType, std::function<void(bool granted)> completion) = 0;
    // Called by Session::startRunning before it starts; an error keeps the session
    // stopped and is posted as its runtime error.
    virtual std::expected<void, CaptureError> willStartRunning(Session &session);
    // Whether a session may take this input or output (a backend may refuse them).
    virtual bool acceptsInput(const Session &session, const Input &input);
    virtual bool acceptsOutput(const Session &session, const Output &output);
    // Called when an input is made for a device; an error refuses the input.
    virtual std::expected<void, CaptureError> willOpen(const Device &device);
    // How many system capture controls a session takes (0: the phone has no
    // camera-control button).
    virtual int maxSessionControls() const { return 0; }
};

// The environment variable that picks the backend: "simulated" (default) or "v4l2".
inline constexpr const char *kBackendEnvironmentVariable = "VANTOR_CAPTURE_BACKEND";

// The backend in use; created from the environment on first use.
std::shared_ptr<Backend> backend();
void setBackend(std::shared_ptr<Backend> backend);

}  // namespace platform::capture
