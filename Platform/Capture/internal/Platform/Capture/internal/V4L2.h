#pragma once
// The V4L2 backend: the cameras of /dev/video* through libv4l2. It lists each
// capture device with the sizes and frame rates its driver offers (stepwise and
// continuous size ranges as the common sizes they contain), maps the layer's
// manual controls onto the V4L2 controls the driver has (exposure, gain as ISO,
// white-balance temperature, focus, zoom), and streams NV12 or YUYV frames,
// delivered as bi-planar 4:2:0 pixel buffers.
//
// Which camera a node stands in for: the first capture node is the back
// wide-angle camera, the second the front wide-angle camera (so the camera's
// discovery finds them as it finds a phone's), further nodes are external
// cameras at an unspecified position.
//
// Every call to a device goes through DeviceIO, so that a recorded fake device
// tests open, formats, buffers, streaming, stop and restart without hardware.
// The mapping and translation functions below are pure.
//
// Thread rules: as the capture layer (every member from any thread); frames arrive
// on one streaming thread per device.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <sys/types.h>

#include <Platform/Capture/Backend.h>
#include <Platform/Capture/Device.h>
#include <Platform/Capture/internal/DeviceDriver.h>

namespace platform::input {
class CameraPermission;
enum class CameraPermissionState : std::uint8_t;
}  // namespace platform::input

namespace platform::media {
class PixelBuffer;
}

namespace platform::capture::v4l2 {

// The system calls the backend makes of a device node, with their POSIX meaning
// (-1 and errno on failure).
class DeviceIO {
public:
    virtual ~DeviceIO() = default;
    // The names of the nodes in `directory` (e.g. "/dev/video0"), in any order.
    virtual std::vector<std::string> nodes(const std::string &directory) = 0;
    virtual int open(const std::string &path) = 0;  // read-write, non-blocking
    virtual int close(int fd) = 0;
    virtual int ioctl(int fd, unsigned long request, void *argument) = 0;
    virtual void *mmap(std::size_t length, int fd, off_t offset) = 0;  // shared, read-write
    virtual int munmap(void *address, std::size_t length) = 0;
    // Waits up to `milliseconds` for a filled buffer; > 0 when one is ready.
    virtual int waitReadable(int fd, int milliseconds) = 0;
};
// The device nodes themselves, through libv4l2.
std::shared_ptr<DeviceIO> systemIO();

// A V4L2 integer control's range (VIDIOC_QUERYCTRL).
struct ControlRange {
    std::int32_t minimum = 0;
    std::int32_t maximum = 0;
    std::int32_t step = 1;
    std::int32_t defaultValue = 0;
};

// The controls a device has.
struct Controls {
    std::optional<ControlRange> exposureAuto, exposureAbsolute, gain, whiteBalanceAuto, temperature, focusAuto,
        focusAbsolute, zoom;
};

// The ISO that a gain of the control's minimum stands for.
inline constexpr float kBaseISO = 100;
// The zoom factor at the zoom control's maximum.
inline constexpr double kMaxZoomFactor = 4;

// Gain is linear in ISO: the minimum gain is kBaseISO, each further gain step of
// (maximum - minimum) / 15 adds kBaseISO (16 x the base ISO at the maximum).
float isoFromGain(std::int32_t gain, const ControlRange &range);
std::int32_t gainFromISO(float iso, const ControlRange &range);
float maxISO(const ControlRange &range);

// V4L2_CID_EXPOSURE_ABSOLUTE counts 100 microseconds.
Time durationFromExposureAbsolute(std::int32_t value);
std::int32_t exposureAbsoluteFromDuration(Time duration, const ControlRange &range);

// Lens position 0 (near) ... 1 (far) over the focus control's range, inverted:
// V4L2_CID_FOCUS_ABSOLUTE grows toward the near end on UVC cameras.
float lensPositionFromFocus(std::int32_t value, const ControlRange &range);
std::int32_t focusFromLensPosition(float lensPosition, const ControlRange &range);

// Zoom 1 ... kMaxZoomFactor over the zoom control's range.
double zoomFactorFromZoom(std::int32_t value, const ControlRange &range);
std::int32_t zoomFromZoomFactor(double factor, const ControlRange &range);

// Kelvin, clamped and snapped to the control's step.
std::int32_t temperatureControl(float kelvin, const ControlRange &range);

// Snaps a value to the range's steps and clamps it.
std::int32_t snap(double value, const ControlRange &range);

// One VIDIOC_S_CTRL.
struct ControlWrite {
    std::uint32_t id = 0;
    std::int32_t value = 0;
    bool operator==(const ControlWrite &) const = default;
};
// The control writes that take a device from `before` to `after`, in the order
// the driver needs them: an automatic mode is switched off before its manual value
// is written (exposure, then gain; white balance; focus), zoom last. Controls the
// device lacks are left out.
std::vector<ControlWrite> controlPlan(const Controls &controls, const DeviceState &before, const DeviceState &after);

// The pixel format of delivered frames for a driver format: NV12 and YUYV both
// become '420v' (YUYV is converted); others are not offered.
std::optional<FourCharCode> pixelFormatFor(std::uint32_t v4l2PixelFormat);

// Frame rates of a size: the frame intervals (numerator / denominator seconds)
// as one range from the slowest to the fastest rate. Empty input gives no range.
std::optional<FrameRateRange> frameRateRange(std::span<const std::pair<std::uint32_t, std::uint32_t>> intervals);

// The common sizes (from QVGA to 4K) that a stepwise or continuous size range
// contains, smallest first.
std::vector<VideoDimensions> commonSizes(std::uint32_t minWidth, std::uint32_t maxWidth, std::uint32_t stepWidth,
                                         std::uint32_t minHeight, std::uint32_t maxHeight, std::uint32_t stepHeight);

// YUYV (Y0 U Y1 V, 2 bytes per pixel, rows of `stride` bytes) into a '420v' buffer
// of the same size: luma copied, chroma of each 2x2 block averaged over its two rows.
void convertYUYVToNV12(const std::uint8_t *yuyv, std::size_t stride, media::PixelBuffer &nv12);
// NV12 (luma plane then interleaved CbCr, rows of `stride` bytes) into a '420v' buffer.
void copyNV12(const std::uint8_t *nv12, std::size_t stride, media::PixelBuffer &out);

// The capture layer's status of a camera permission.
AuthorizationStatus authorizationStatus(input::CameraPermissionState state);

class V4L2Backend final : public Backend {
public:
    // Lists the devices at creation; `directory` is searched for video* nodes.
    // `cameraPermission`: whose word the camera's authorisation is (none: the one
    // the environment names, see input::makeCameraPermission).
    static std::shared_ptr<V4L2Backend> make(const std::string &directory = "/dev",
                                             std::shared_ptr<DeviceIO> io = systemIO(),
                                             std::shared_ptr<input::CameraPermission> cameraPermission = nullptr);
    std::string name() const override { return "v4l2"; }
    std::vector<std::shared_ptr<Device>> devices() override { return devices_; }
    // The camera: granted on a plain desktop, the portal's word in a sandbox. The
    // microphone: always (sound reaches a sandbox through its sound server's socket).
    AuthorizationStatus authorizationStatus(MediaType mediaType) override;
    void requestAccess(MediaType mediaType, std::function<void(bool)> completion) override;

private:
    V4L2Backend() = default;
    std::vector<std::shared_ptr<Device>> devices_;
    std::shared_ptr<input::CameraPermission> cameraPermission_;
};

}  // namespace platform::capture::v4l2
