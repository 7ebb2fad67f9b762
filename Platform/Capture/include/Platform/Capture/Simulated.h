#pragma once
// The simulated phone camera set: phones from a data file (cameras with their
// format tables), a deterministic synthetic scene rendered with the device's
// exposure, ISO, bias, white balance, lens position and zoom, automatic exposure,
// focus and white balance that settle after a fixed time, zoom ramps, and fault
// injection (lock failures, refused inputs and outputs, failed starts and
// streams, interruptions, runtime errors).
//
// Frames have the active format's size, except that formats wider than 4K (the
// photo formats) stream a preview 1920 pixels across, as a phone does.
//
// Time: frames, adjustments and ramps run on the dispatch layer's clock, so a test
// with a manual clock drives them by advancing it.
//
// Thread rules: every member may be called from any thread. Frames are rendered on
// the backend's own serial queue.

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <Platform/Capture/Backend.h>
#include <Platform/Capture/Device.h>

namespace platform::media {
class PixelBuffer;
}

namespace platform::capture::simulated {

struct PhoneInfo {
    std::string model;  // hardware identifier, e.g. "iPhone14,2"
    std::string name;
};

// The lighting of the synthetic scene.
struct Scene {
    double illuminantKelvin = 5000;
    double brightness = 1;  // scales every reflectance
    // A bright disc that crosses the view between the chart and the ramp, there and
    // back every 2 × kMovingObjectPeriod seconds of the dispatch clock (the app's
    // default backend shows it; made backends start without it).
    bool movingObject = false;
};

// Automatic adjustments settle this long after they start.
inline constexpr std::chrono::milliseconds kAdjustmentTime{100};

// The layout of the synthetic scene, in scene units (0...1 across the wide lens's
// view at zoom 1; the view is 16:9): a 6 x 4 colour chart, a 12-step grey ramp and
// a band of fine vertical stripes that shows focus.
namespace scene_layout {
inline constexpr double kChartTop = 0.05, kChartBottom = 0.55;
inline constexpr double kRampTop = 0.60, kRampBottom = 0.75;
inline constexpr double kDetailTop = 0.80, kDetailBottom = 0.95;
inline constexpr double kLeft = 0.05, kRight = 0.95;
inline constexpr int kRampSteps = 12;
inline constexpr double kDetailCyclesPerUnit = 120;
// The moving disc: its centre's height, its radius (vertical scene units) and the
// seconds of one crossing.
inline constexpr double kMovingObjectCentre = 0.575, kMovingObjectRadius = 0.022, kMovingObjectPeriod = 4;
// The disc's horizontal centre at `seconds`: from kLeft to kRight and back.
double movingObjectPosition(double seconds);
// Linear reflectance of ramp step i (0...11).
double rampReflectance(int step);
}  // namespace scene_layout

class SimulatedBackend final : public Backend, public std::enable_shared_from_this<SimulatedBackend> {
public:
    // The phones of the built-in data file.
    static std::vector<PhoneInfo> phones();
    // The phone of a model identifier; with an empty or unknown one, the phone of
    // this machine's identifier (platform::device) when listed, else the first.
    static std::shared_ptr<SimulatedBackend> make(const std::string &model = {});
    // The same from another data file (JSON text); fails with the reason.
    static std::expected<std::shared_ptr<SimulatedBackend>, std::string> makeFromJson(const std::string &json,
                                                                                    const std::string &model);
    ~SimulatedBackend() override;

    const PhoneInfo &phone() const;
    std::shared_ptr<Device> device(const std::string &uniqueID) const;

    // Backend.
    std::string name() const override { return "simulated"; }
    std::vector<std::shared_ptr<Device>> devices() override;
    AuthorizationStatus authorizationStatus(MediaType mediaType) override;
    void requestAccess(MediaType mediaType, std::function<void(bool)> completion) override;
    std::expected<void, CaptureError> willStartRunning(Session &session) override;
    bool acceptsInput(const Session &session, const Input &input) override;
    bool acceptsOutput(const Session &session, const Output &output) override;
    std::expected<void, CaptureError> willOpen(const Device &device) override;
    int maxSessionControls() const override;
    // The phones of the data file have no camera-control button; a test gives the
    // phone one that takes `count` controls (0 takes it away).
    void setMaxSessionControls(int count);

    // Authorisation: the status, and how an undetermined request is answered
    // (at once with `answer`, or, with none, when answerPendingRequests is called).
    // The answer also becomes the status. Both start as authorised.
    void setAuthorizationStatus(MediaType mediaType, AuthorizationStatus status);
    void setAccessAnswer(MediaType mediaType, std::optional<bool> answer);
    void answerPendingRequests(MediaType mediaType, bool granted);
    std::size_t pendingRequestCount(MediaType mediaType) const;

    // Faults.
    void failNextLocks(const std::string &uniqueID, int count);
    // The device's next streams (a start, or a restart for a new format or frame
    // duration) fail with deviceNotAvailable, code "!dev".
    void failNextStreamStarts(const std::string &uniqueID, int count);
    void refuseInputs(bool refuse);     // sessions refuse every input
    void refuseOutputs(bool refuse);    // sessions refuse every output
    void refuseDeviceOpen(const std::string &uniqueID, bool refuse);
    // The next starts fail with a runtime error carrying `fourCharCode` ("!pri":
    // the camera was taken by a client with higher priority; empty: no code).
    void failNextSessionStarts(int count, std::string fourCharCode = "!pri");
    void interrupt(Session &session, InterruptionReason reason);
    void endInterruption(Session &session);
    void postRuntimeError(Session &session, CaptureError error);

    // The scene and its rendering.
    Scene scene() const;
    void setScene(Scene scene);
    // Renders the scene as `device` sees it now, at any size, in '420v', '420f' or
    // 'BGRA'. Null for other formats or sizes.
    std::shared_ptr<media::PixelBuffer> renderFrame(const Device &device, int width, int height,
                                                    FourCharCode pixelFormat) const;
    // The lens position at which a device sees the scene sharp.
    std::optional<float> focusLensPosition(const Device &device) const;

    // Frames rendered so far by streaming devices.
    std::uint64_t framesRendered() const;
    // Waits until the backend's queue has run everything submitted to it so far
    // (adjustments, ramp steps and frames that the clock has fired).
    void waitUntilIdle() const;

    struct Impl;  // internal

private:
    SimulatedBackend();
    std::shared_ptr<Impl> d;
};

}  // namespace platform::capture::simulated
