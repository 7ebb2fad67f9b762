#pragma once
// A backend's part of a device: it hears of every change made through the
// device (and may refuse it) and streams frames. Only backends and their tests
// see this; the layer's users reach devices through Device.

#include <expected>
#include <functional>
#include <memory>

#include <Platform/Capture/Device.h>

namespace platform::capture {

// A backend's part of a device: it hears of every change made through the device
// (and may refuse it, e.g. when the driver rejects a control) and streams frames.
class DeviceDriver {
public:
    virtual ~DeviceDriver() = default;
    // Called with the device's internal lock held, before `proposed` replaces the
    // current state. An error refuses the change.
    virtual std::expected<void, CaptureError> willChange(const Device &device, const DeviceState &current,
                                                         const DeviceState &proposed);
    // Called after a change through a setter, without any lock held.
    virtual void didChange(Device &device, const DeviceState &previous, const DeviceState &current);
    // Fails the next configuration lock when it returns an error.
    virtual std::expected<void, CaptureError> willLock(const Device &device);
    // A zoom ramp toward `factor` at `rate` (powers of two per second) was asked for,
    // or cancelled (rate 0).
    virtual void rampZoom(Device &device, double factor, float rate);

    // Frames of the active format, handed to `handler` on the driver's thread with
    // their presentation time, until stopStreaming. The stream follows the device:
    // a new active format or frame duration restarts it with the same handlers.
    // When it cannot go on (such a restart failed, the device went away) it ends
    // and `failed` is called once, on whichever thread noticed.
    using FrameHandler = std::function<void(std::shared_ptr<media::PixelBuffer>, Time presentationTime)>;
    using FailureHandler = std::function<void(const CaptureError &)>;
    // `pixelFormat` is the format wanted of the frames: '420v', '420f' or 'BGRA'.
    virtual std::expected<void, CaptureError> startStreaming(Device &device, FourCharCode pixelFormat,
                                                             FrameHandler handler, FailureHandler failed) = 0;
    // Ends the stream; a frame already being handed over may still arrive.
    virtual void stopStreaming(Device &device) = 0;
};

}  // namespace platform::capture
