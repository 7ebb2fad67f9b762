/*
 * Presents V4L2 capture nodes as camera devices. V4L2Backend::make lists the nodes, and openDevice
 * probes each for controls and formats, closes it again and pairs the resulting Device with a
 * V4L2Driver. State changes go through controlPlan, which turns differences into ordered control
 * writes, while a stream runs on its own thread that dequeues a buffer, converts or copies it to
 * NV12, requeues it and calls the frame handler. Controls and streaming use separate descriptors,
 * and the driver's mutex guards the control descriptor, the current stream and its handlers. Node
 * access passes through DeviceIO.
 */
#include <Platform/Capture/internal/V4L2.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <libv4l2.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/mman.h>

#include <fmt/format.h>

#include <Platform/Dispatch/Idle.h>
#include <Platform/Input/CameraPermission.h>
#include <Platform/Media/PixelBuffer.h>

#include "ColorScience.h"

namespace platform::capture::v4l2 {

// Pure mappings.

std::int32_t snap(double value, const ControlRange &range)
{
    // NaN would pass through the clamp and make the final integer conversion undefined, so NaN and
    // infinities become the control's default.
    if (!std::isfinite(value))
        value = range.defaultValue;
    const double clamped = std::clamp(value, double(range.minimum), double(range.maximum));
    const double step = std::max(1, range.step);
    // Steps count from the minimum, not from zero: with minimum 3 and step 4, a value of 10 is
    // 1.75 steps up, rounds to 2 and gives 11.
    const double snapped = range.minimum + std::round((clamped - range.minimum) / step) * step;
    // Rounding can overshoot when the range is not a whole number of steps: for 0 to 10 in steps
    // of 4, a value of 10 rounds to 12 and is brought back to 10.
    return std::int32_t(std::min(snapped, double(range.maximum)));
}

namespace {
// The width of a range as a divisor: at least 1, so that a control whose minimum equals its
// maximum does not divide by zero. The subtraction is done in double because the full int32 range
// would overflow.
double span(const ControlRange &range)
{
    return std::max(1.0, double(range.maximum) - double(range.minimum));
}
}  // namespace

float isoFromGain(std::int32_t gain, const ControlRange &range)
{
    // Linear from the base ISO at minimum gain to 16 times that at maximum: a gain of 50 in 0 to
    // 100 gives 1 + 15 * 0.5 = 8.5 times the base.
    return float(kBaseISO * (1 + 15 * (double(gain) - range.minimum) / span(range)));
}

std::int32_t gainFromISO(float iso, const ControlRange &range)
{
    // The inverse of isoFromGain: 8.5 times the base ISO gives 7.5 / 15 = 0.5 of the span, so 50
    // in 0 to 100. An ISO outside the reachable range ends at the nearer limit through snap.
    return snap(range.minimum + (double(iso) / kBaseISO - 1) / 15 * span(range), range);
}

float maxISO(const ControlRange &range)
{
    return isoFromGain(range.maximum, range);
}

Time durationFromExposureAbsolute(std::int32_t value)
{
    // The control counts units of 100 microseconds, so 156 is 15.6 ms. Values below 1 are raised
    // to 1, which keeps the duration above zero.
    return Time::make(std::max<std::int64_t>(value, 1), 10000);
}

std::int32_t exposureAbsoluteFromDuration(Time duration, const ControlRange &range)
{
    // Seconds to units of 100 microseconds: 1/30 s is 333.3 and becomes 333 with a step of 1, if
    // the range allows it.
    return snap(duration.seconds() * 10000, range);
}

float lensPositionFromFocus(std::int32_t value, const ControlRange &range)
{
    // The two scales run in opposite directions: the control's minimum is lens position 1 and its
    // maximum is 0. A value of 50 in 0 to 250 gives 0.8.
    return float(1 - (double(value) - range.minimum) / span(range));
}

std::int32_t focusFromLensPosition(float lensPosition, const ControlRange &range)
{
    // Turns the scale back again: 0.8 in 0 to 250 gives 0.2 * 250 = 50.
    return snap(range.minimum + (1 - double(lensPosition)) * span(range), range);
}

double zoomFactorFromZoom(std::int32_t value, const ControlRange &range)
{
    // The control's minimum is a factor of 1 and its maximum kMaxZoomFactor, with a straight line
    // between them.
    return 1 + (double(value) - range.minimum) / span(range) * (kMaxZoomFactor - 1);
}

std::int32_t zoomFromZoomFactor(double factor, const ControlRange &range)
{
    // A factor below 1 or above kMaxZoomFactor lands on the control's limit through snap.
    return snap(range.minimum + (factor - 1) / (kMaxZoomFactor - 1) * span(range), range);
}

std::int32_t temperatureControl(float kelvin, const ControlRange &range)
{
    // The control is in kelvin already, so the value only has to fit the grid: 5003 in 2800 to
    // 6500 by 10 becomes 5000.
    return snap(kelvin, range);
}

std::optional<FourCharCode> pixelFormatFor(std::uint32_t v4l2PixelFormat)
{
    // Both source layouts report the same code because the stream thread turns YUYV into NV12
    // before a frame leaves the driver. A layout added here needs a conversion there as well.
    if (v4l2PixelFormat == V4L2_PIX_FMT_NV12 || v4l2PixelFormat == V4L2_PIX_FMT_YUYV)
        return media::pixel_format::yuv420BiPlanarVideoRange;
    return std::nullopt;
}

std::optional<FrameRateRange> frameRateRange(std::span<const std::pair<std::uint32_t, std::uint32_t>> intervals)
{
    // An interval is seconds per frame as numerator and denominator, so the fastest rate is the
    // shortest interval.
    std::optional<std::pair<std::uint32_t, std::uint32_t>> fastest, slowest;
    for (const auto &interval : intervals) {
        // A zero in either place has no finite rate or no length, and would end up as a divisor or
        // an empty duration below.
        if (interval.first == 0 || interval.second == 0)
            continue;
        // a/b < c/d  <=>  a*d < c*b
        auto shorter = [](auto x, auto y) { return std::uint64_t(x.first) * y.second < std::uint64_t(y.first) * x.second; };
        // Cross-multiplying in 64 bits compares the fractions exactly and without overflow. Equal
        // intervals keep the one seen first.
        if (!fastest || shorter(interval, *fastest))
            fastest = interval;
        if (!slowest || shorter(*slowest, interval))
            slowest = interval;
    }
    if (!fastest)
        return std::nullopt;
    FrameRateRange range;
    // The rate is the reciprocal of the interval. From 1/30, 1/15 and 1/60 the fastest is 1/60 and
    // the slowest 1/15, which gives 15 to 60 frames per second.
    range.maxFrameRate = double(fastest->second) / fastest->first;
    range.minFrameRate = double(slowest->second) / slowest->first;
    range.minFrameDuration = Time::make(fastest->first, std::int32_t(fastest->second));
    range.maxFrameDuration = Time::make(slowest->first, std::int32_t(slowest->second));
    return range;
}

void convertYUYVToNV12(const std::uint8_t *yuyv, std::size_t stride, media::PixelBuffer &nv12)
{
    // The output buffer's size decides how much is read, so the source must hold at least that
    // many rows of `stride` bytes.
    const int width = nv12.width(), height = nv12.height();
    for (int y = 0; y < height; ++y) {
        const std::uint8_t *src = yuyv + std::size_t(y) * stride;
        std::uint8_t *luma = nv12.row(0, y);
        // YUYV stores two pixels as Y0 U Y1 V, which puts luma at the even bytes.
        for (int x = 0; x < width; ++x)
            luma[x] = src[2 * x];
    }
    for (int y = 0; y < (height + 1) / 2; ++y) {
        const std::uint8_t *top = yuyv + std::size_t(2 * y) * stride;
        // NV12 has one chroma row for two image rows. With an odd height the last row has no
        // partner and is averaged with itself.
        const std::uint8_t *bottom = 2 * y + 1 < height ? top + stride : top;
        std::uint8_t *chroma = nv12.row(1, y);
        for (int x = 0; x < (width + 1) / 2; ++x) {
            // Each chroma pair comes from one four-byte group covering two pixels, with U at byte
            // 1 and V at byte 3.
            const int i = 4 * x;
            if (2 * x + 1 >= width + 1)
                break;
            // The added 1 rounds halves up: 100 and 101 give 202 / 2 = 101. The sum is computed as
            // int, so two bytes cannot overflow.
            chroma[2 * x] = std::uint8_t((top[i + 1] + bottom[i + 1] + 1) / 2);
            chroma[2 * x + 1] = std::uint8_t((top[i + 3] + bottom[i + 3] + 1) / 2);
        }
    }
}

void copyNV12(const std::uint8_t *nv12, std::size_t stride, media::PixelBuffer &out)
{
    const int width = out.width(), height = out.height();
    // Rows are copied one at a time because the driver's stride and the buffer's own row spacing
    // can differ.
    for (int y = 0; y < height; ++y)
        std::memcpy(out.row(0, y), nv12 + std::size_t(y) * stride, std::size_t(width));
    // The chroma plane follows directly after `height` luma rows and uses the same stride.
    const std::uint8_t *chroma = nv12 + std::size_t(height) * stride;
    // Chroma rows hold whole U and V pairs, so an odd width rounds up: 5 pixels take 6 bytes.
    for (int y = 0; y < (height + 1) / 2; ++y)
        std::memcpy(out.row(1, y), chroma + std::size_t(y) * stride, std::size_t(2 * ((width + 1) / 2)));
}

// Compares two states and lists the writes that lead from one to the other, without touching the
// device. The order of the list matters, since willChange performs it front to back. A property
// whose control the device lacks produces no write.
std::vector<ControlWrite> controlPlan(const Controls &controls, const DeviceState &before, const DeviceState &after)
{
    std::vector<ControlWrite> plan;
    auto write = [&](const std::optional<ControlRange> &control, std::uint32_t id, std::int32_t value) {
        if (control)
            plan.push_back({id, value});
    };
    // Exposure: the mode first (manual before a manual value), then duration and gain.
    if (after.exposureMode != before.exposureMode) {
        // Locked exposure also counts as manual, because both need the driver to stop adjusting
        // the exposure time. Aperture priority is the V4L2 mode in which the driver chooses that
        // time.
        const bool manual = after.exposureMode == ExposureMode::custom || after.exposureMode == ExposureMode::locked;
        write(controls.exposureAuto, V4L2_CID_EXPOSURE_AUTO, manual ? V4L2_EXPOSURE_MANUAL : V4L2_EXPOSURE_APERTURE_PRIORITY);
    }
    // The control is tested here as well as in `write`, because the value argument dereferences
    // the range before `write` runs. The same holds for the other value controls below.
    if (!(after.exposureDuration == before.exposureDuration) && controls.exposureAbsolute)
        write(controls.exposureAbsolute, V4L2_CID_EXPOSURE_ABSOLUTE,
              exposureAbsoluteFromDuration(after.exposureDuration, *controls.exposureAbsolute));
    if (after.iso != before.iso && controls.gain)
        write(controls.gain, V4L2_CID_GAIN, gainFromISO(after.iso, *controls.gain));
    // White balance: automatic off before the temperature.
    if (after.whiteBalanceMode != before.whiteBalanceMode)
        write(controls.whiteBalanceAuto, V4L2_CID_AUTO_WHITE_BALANCE,
              after.whiteBalanceMode == WhiteBalanceMode::continuousAutoWhiteBalance ? 1 : 0);
    // The gains are reduced to a colour temperature, the one white balance value written here; the
    // tint is dropped.
    if (!(after.whiteBalanceGains == before.whiteBalanceGains) && controls.temperature)
        write(controls.temperature, V4L2_CID_WHITE_BALANCE_TEMPERATURE,
              temperatureControl(detail::temperatureAndTintFor(after.whiteBalanceGains).temperature,
                                 *controls.temperature));
    // Focus: automatic off before the lens position.
    if (after.focusMode != before.focusMode)
        write(controls.focusAuto, V4L2_CID_FOCUS_AUTO, after.focusMode == FocusMode::continuousAutoFocus ? 1 : 0);
    if (after.lensPosition != before.lensPosition && controls.focusAbsolute)
        write(controls.focusAbsolute, V4L2_CID_FOCUS_ABSOLUTE,
              focusFromLensPosition(after.lensPosition, *controls.focusAbsolute));
    // Zoom has no automatic mode to switch first, so its place in the plan is free.
    if (after.videoZoomFactor != before.videoZoomFactor && controls.zoom)
        write(controls.zoom, V4L2_CID_ZOOM_ABSOLUTE, zoomFromZoomFactor(after.videoZoomFactor, *controls.zoom));
    return plan;
}

std::vector<VideoDimensions> commonSizes(std::uint32_t minWidth, std::uint32_t maxWidth, std::uint32_t stepWidth,
                                         std::uint32_t minHeight, std::uint32_t maxHeight, std::uint32_t stepHeight)
{
    // These are the candidates when a driver reports a range of sizes instead of a list. If none
    // of them fits, the result is empty and that pixel format contributes no sizes.
    static constexpr VideoDimensions kCommon[] = {
        {320, 240},   {640, 360},   {640, 480},   {800, 600},   {960, 540},   {1024, 768},  {1280, 720},
        {1280, 960},  {1600, 1200}, {1920, 1080}, {2560, 1440}, {2592, 1944}, {3840, 2160},
    };
    auto fits = [](std::uint32_t value, std::uint32_t lo, std::uint32_t hi, std::uint32_t step) {
        // A value must lie on the grid that starts at `lo`: from 48 in steps of 16, 640 fits (592
        // / 16 = 37) and 1080 does not (64.5). Testing `value >= lo` first keeps the unsigned
        // subtraction from wrapping, and a step of 0 never reaches the remainder.
        return value >= lo && value <= hi && (step <= 1 || (value - lo) % step == 0);
    };
    std::vector<VideoDimensions> sizes;
    for (const auto &size : kCommon)
        if (fits(std::uint32_t(size.width), minWidth, maxWidth, stepWidth) &&
            fits(std::uint32_t(size.height), minHeight, maxHeight, stepHeight))
            sizes.push_back(size);
    return sizes;
}

// The device nodes themselves.

namespace {

// Forwards to libv4l2 instead of the raw system calls. A descriptor opened with v4l2_open has to
// be used with the library's own ioctl, mmap and close, so these calls should change together.
class SystemIO final : public DeviceIO {
public:
    std::vector<std::string> nodes(const std::string &directory) override
    {
        std::vector<std::string> paths;
        std::error_code error;
        // With the error code overload a directory that cannot be opened gives an empty list
        // instead of an exception.
        for (const auto &entry : std::filesystem::directory_iterator(directory, error))
            if (entry.path().filename().string().rfind("video", 0) == 0)
                paths.push_back(entry.path().string());
        return paths;
    }
    // Non-blocking, so that dequeuing without a ready frame returns at once with EAGAIN. The
    // stream thread does its waiting in waitReadable, which has a timeout.
    int open(const std::string &path) override { return v4l2_open(path.c_str(), O_RDWR | O_NONBLOCK); }
    int close(int fd) override { return v4l2_close(fd); }
    int ioctl(int fd, unsigned long request, void *argument) override { return v4l2_ioctl(fd, request, argument); }
    void *mmap(std::size_t length, int fd, off_t offset) override
    {
        return v4l2_mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, offset);
    }
    int munmap(void *address, std::size_t length) override { return v4l2_munmap(address, length); }
    int waitReadable(int fd, int milliseconds) override
    {
        pollfd entry{fd, POLLIN, 0};
        // Positive when the descriptor has something to report, 0 on timeout and -1 on failure;
        // the stream loop treats the last two alike.
        return ::poll(&entry, 1, milliseconds);
    }
};

// Repeats a request that a signal interrupted. Any other failure returns -1 with errno untouched,
// which systemError relies on.
int xioctl(DeviceIO &io, int fd, unsigned long request, void *arg)
{
    int result;
    do {
        result = io.ioctl(fd, request, arg);
    } while (result == -1 && errno == EINTR);
    return result;
}

CaptureError systemError(const std::string &what)
{
    // errno is read before anything else here, since formatting and strerror may change it. For
    // the same reason callers build the error before they clean up.
    const int error = errno;
    return CaptureError(CaptureError::Code::systemError, fmt::format("{}: {}", what, std::strerror(error)), {}, error);
}

std::optional<ControlRange> queryControl(DeviceIO &io, int fd, std::uint32_t id)
{
    v4l2_queryctrl query{};
    query.id = id;
    // A control the driver does not know and one it marks as disabled both count as absent.
    if (xioctl(io, fd, VIDIOC_QUERYCTRL, &query) != 0 || (query.flags & V4L2_CTRL_FLAG_DISABLED))
        return std::nullopt;
    // A reported step of 0 is raised to 1, so the range always has a usable step.
    return ControlRange{query.minimum, query.maximum, std::max(1, query.step), query.default_value};
}

// One running stream: its descriptor, buffers and thread. The thread counts as busy
// for a quitting app (dispatch::waitUntilIdle) from before it starts until it has
// closed the device and let go of its frame handler, also when it ends detached.
struct Stream {
    int fd = -1;
    std::vector<std::pair<void *, std::size_t>> buffers;
    // Shared with the thread, which holds its own reference. The flag therefore outlives this
    // object when the thread ends detached.
    std::shared_ptr<std::atomic<bool>> running;
    std::thread thread;
};

// Connects one Device to its node. The control descriptor opens on first need and stays open until
// destruction, while each stream has a descriptor of its own that its thread closes.
class V4L2Driver final : public DeviceDriver {
public:
    V4L2Driver(std::shared_ptr<DeviceIO> io, std::string path, Controls controls,
               std::map<const Format *, std::uint32_t> sourceFormats)
        : io_(std::move(io)), path_(std::move(path)), controls_(controls), sourceFormats_(std::move(sourceFormats))
    {
    }
    ~V4L2Driver() override
    {
        // The stream ends before the mutex is taken. Its thread may be inside a frame handler that
        // calls stopStreaming, which needs the mutex, so joining while holding it could deadlock.
        end(takeStream());
        std::lock_guard lock(mutex_);
        if (controlFd_ >= 0)
            io_->close(controlFd_);
    }

    // Writes the changed controls to the device, automatic modes first; a refused
    // control refuses the change.
    std::expected<void, CaptureError> willChange(const Device &, const DeviceState &before,
                                                 const DeviceState &after) override
    {
        const auto plan = controlPlan(controls_, before, after);
        // A change that touches no control, such as a new format, does not open the node.
        if (plan.empty())
            return {};
        const int fd = controlFd();
        if (fd < 0)
            return std::unexpected(systemError("open " + path_));
        for (const auto &write : plan) {
            v4l2_control control{};
            control.id = write.id;
            control.value = write.value;
            // The first refusal ends the loop, so later writes of the plan are not attempted.
            if (xioctl(*io_, fd, VIDIOC_S_CTRL, &control) != 0)
                return std::unexpected(systemError(fmt::format("VIDIOC_S_CTRL {:#x}", write.id)));
        }
        return {};
    }

    // A running stream follows the device: a new format or frame duration
    // restarts it (S_FMT and S_PARM act only before streaming).
    void didChange(Device &device, const DeviceState &before, const DeviceState &after) override
    {
        if (after.activeFormat == before.activeFormat &&
            after.activeVideoMinFrameDuration == before.activeVideoMinFrameDuration)
            return;
        FrameHandler handler;
        FailureHandler failed;
        {
            // The handlers are copied under the lock and the lock is released before the stream
            // ends, because ending it can wait for a thread that wants the same mutex.
            std::lock_guard lock(mutex_);
            if (!stream_)
                return;
            handler = handler_;
            failed = failed_;
        }
        // The old stream goes first because begin opens the node anew and sets its format, which a
        // node that is still streaming refuses.
        end(takeStream());
        // This method returns nothing, so a failed restart is reported through the failure
        // handler, if there is one.
        if (auto restarted = begin(device, handler, failed); !restarted && failed)
            failed(restarted.error());
    }

    void rampZoom(Device &device, double factor, float rate) override
    {
        // The driver has no ramp: jump to the target.
        if (rate > 0)
            device.updateFromDriver([&](DeviceState &s) {
                s.videoZoomFactor = factor;
                s.rampingVideoZoom = false;
            });
    }

    std::expected<void, CaptureError> startStreaming(Device &device, FourCharCode, FrameHandler handler,
                                                     FailureHandler failed) override
    {
        // Starting while a stream runs replaces it. With no stream, takeStream returns null and
        // `end` does nothing.
        end(takeStream());
        return begin(device, std::move(handler), std::move(failed));
    }

    // Ends the stream and waits for its thread (unless called from that thread,
    // which then ends by itself), so that the device is free for the next start.
    void stopStreaming(Device &) override { end(takeStream()); }

private:
    // Moves the stream out under the lock, so of several callers only one receives it and the
    // others get null. That keeps two stops from joining the same thread.
    std::unique_ptr<Stream> takeStream()
    {
        std::lock_guard lock(mutex_);
        return std::move(stream_);
    }

    void end(std::unique_ptr<Stream> stream)
    {
        if (!stream)
            return;
        *stream->running = false;
        // A thread cannot join itself; std::thread::join would throw here.
        if (stream->thread.get_id() == std::this_thread::get_id()) {
            // A frame handler stopped its own stream: the thread closes the device
            // when the handler returns.
            stream->thread.detach();
            return;
        }
        // The wait is usually short: the loop looks at the flag after each poll of at most 200 ms,
        // though a frame handler that is running must return first.
        if (stream->thread.joinable())
            stream->thread.join();
    }

    // Opens the node and streams the device's active format at its frame duration.
    std::expected<void, CaptureError> begin(Device &device, FrameHandler handler, FailureHandler failed)
    {
        // One copy of the state serves the whole start, so the format and the frame duration
        // belong together.
        const auto state = device.state();
        const auto format = state.activeFormat;
        if (!format)
            return std::unexpected(CaptureError(CaptureError::Code::notSupported, "The camera has no format"));
        // The lookup is by address: only the Format objects that openDevice created for this node
        // are found, not equal copies.
        const auto source = sourceFormats_.find(format.get());
        if (source == sourceFormats_.end())
            return std::unexpected(CaptureError(CaptureError::Code::notSupported, "The format is not the driver's"));
        auto &io = *io_;
        const int fd = io.open(path_);
        if (fd < 0)
            return std::unexpected(systemError("open " + path_));
        // Undoes a partly finished start. The error is built first, since munmap and close may
        // overwrite errno; the mappings go before the descriptor. Once the thread exists, cleaning
        // up is the thread's job instead.
        auto fail = [&](const std::string &what, const std::vector<std::pair<void *, std::size_t>> &mapped) {
            auto error = systemError(what);
            for (const auto &[start, length] : mapped)
                io.munmap(start, length);
            io.close(fd);
            return std::unexpected(error);
        };
        v4l2_format fmt{};
        fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        fmt.fmt.pix.width = std::uint32_t(format->dimensions.width);
        fmt.fmt.pix.height = std::uint32_t(format->dimensions.height);
        fmt.fmt.pix.pixelformat = source->second;
        fmt.fmt.pix.field = V4L2_FIELD_NONE;
        // The driver may adjust the request and writes what it settled on back into `fmt`. The
        // size, stride and pixel format used for streaming are read from there, not from the
        // Format.
        if (xioctl(io, fd, VIDIOC_S_FMT, &fmt) != 0)
            return fail("VIDIOC_S_FMT", {});
        const Time duration = state.activeVideoMinFrameDuration;
        // V4L2 takes the time per frame as a fraction, so a duration of value 1 and timescale 30
        // asks for 30 frames per second. An invalid duration leaves the driver's rate alone.
        if (duration.isValid()) {
            v4l2_streamparm parm{};
            parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            parm.parm.capture.timeperframe.numerator = std::uint32_t(duration.value);
            parm.parm.capture.timeperframe.denominator = std::uint32_t(duration.timescale);
            xioctl(io, fd, VIDIOC_S_PARM, &parm);  // best effort: some drivers fix the rate
        }
        v4l2_requestbuffers request{};
        // Four is a request; the driver writes back how many it granted, and the loop below uses
        // that number.
        request.count = 4;
        request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        request.memory = V4L2_MEMORY_MMAP;
        if (xioctl(io, fd, VIDIOC_REQBUFS, &request) != 0)
            return fail("VIDIOC_REQBUFS", {});
        if (request.count < 2) {
            // The request itself succeeded, so errno is set by hand to give `fail` something to
            // report. With a single buffer the driver would have none to fill while that one is
            // being copied.
            errno = ENOMEM;
            return fail("VIDIOC_REQBUFS", {});
        }
        std::vector<std::pair<void *, std::size_t>> buffers;
        for (std::uint32_t i = 0; i < request.count; ++i) {
            v4l2_buffer buffer{};
            buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            buffer.memory = V4L2_MEMORY_MMAP;
            buffer.index = i;
            if (xioctl(io, fd, VIDIOC_QUERYBUF, &buffer) != 0)
                return fail("VIDIOC_QUERYBUF", buffers);
            // The length and offset come from VIDIOC_QUERYBUF above, so the query has to precede
            // the mapping.
            void *start = io.mmap(buffer.length, fd, off_t(buffer.m.offset));
            if (start == MAP_FAILED)
                return fail("mmap", buffers);
            // Recorded before it is queued, so that a failure of the next call unmaps this buffer
            // too.
            buffers.emplace_back(start, buffer.length);
            if (xioctl(io, fd, VIDIOC_QBUF, &buffer) != 0)
                return fail("VIDIOC_QBUF", buffers);
        }
        v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        // Streaming starts once the buffers are queued, so the driver has room for the first
        // frames.
        if (xioctl(io, fd, VIDIOC_STREAMON, &type) != 0)
            return fail("VIDIOC_STREAMON", buffers);

        auto stream = std::make_unique<Stream>();
        stream->fd = fd;
        stream->buffers = buffers;
        stream->running = std::make_shared<std::atomic<bool>>(true);
        const std::uint32_t sourceFormat = fmt.fmt.pix.pixelformat;
        // Some drivers report 0 bytes per line. The row is then taken as tightly packed: 640
        // pixels are 1280 bytes in YUYV and 640 in the luma plane of NV12.
        const std::size_t stride = fmt.fmt.pix.bytesperline ? fmt.fmt.pix.bytesperline
                                                            : std::size_t(fmt.fmt.pix.width) *
                                                                  (sourceFormat == V4L2_PIX_FMT_YUYV ? 2 : 1);
        const int width = int(fmt.fmt.pix.width), height = int(fmt.fmt.pix.height);
        // The thread captures its own copies of what it needs and not `this`, so a detached thread
        // can finish after the driver is gone.
        stream->thread = dispatch::startCountedThread([io = io_, running = stream->running, fd, buffers,
                                                       sourceFormat, stride, width, height, handler] {
            while (*running) {
                // The timeout bounds how long a stop goes unnoticed when no frames arrive.
                // Timeouts and poll errors both lead back to the check of the flag.
                if (io->waitReadable(fd, 200) <= 0)
                    continue;
                v4l2_buffer buffer{};
                buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
                buffer.memory = V4L2_MEMORY_MMAP;
                // A failed dequeue, for example EAGAIN, yields no buffer, so there is nothing to
                // requeue.
                if (xioctl(*io, fd, VIDIOC_DQBUF, &buffer) != 0)
                    continue;
                // A buffer index the driver should not have given carries no frame.
                auto frame = buffer.index < buffers.size()
                                 ? media::PixelBuffer::makeForOverwrite(width, height,
                                                                        media::pixel_format::yuv420BiPlanarVideoRange)
                                 : nullptr;
                if (frame) {
                    // The pixels are copied out of the mapping here because the driver may
                    // overwrite them as soon as the buffer is queued again.
                    const auto *data = static_cast<const std::uint8_t *>(buffers[buffer.index].first);
                    if (sourceFormat == V4L2_PIX_FMT_YUYV)
                        convertYUYVToNV12(data, stride, *frame);
                    else
                        copyNV12(data, stride, *frame);
                }
                // The driver's timestamp in microseconds: 12 s and 345678 µs become 12345678 /
                // 1000000.
                const Time time = Time::make(
                    std::int64_t(buffer.timestamp.tv_sec) * 1000000 + buffer.timestamp.tv_usec, 1000000);
                // Requeued after the copy but before the handler runs, so a slow handler does not
                // keep a buffer from the driver. It also happens without a frame, or the driver
                // would gradually run out of buffers.
                xioctl(*io, fd, VIDIOC_QBUF, &buffer);
                // The flag is read again so that a stop requested during the conversion suppresses
                // this frame.
                if (frame && *running)
                    handler(std::move(frame), time);
            }
            // The thread alone releases the stream's resources, in this order: streaming off,
            // mappings, descriptor. `end` must not close or unmap any of them.
            v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            xioctl(*io, fd, VIDIOC_STREAMOFF, &type);
            for (const auto &[start, length] : buffers)
                io->munmap(start, length);
            io->close(fd);
        });
        std::lock_guard lock(mutex_);
        stream_ = std::move(stream);
        handler_ = std::move(handler);
        failed_ = std::move(failed);
        return {};
    }

    // Opens the node on the first control change and keeps the descriptor. After a failed open it
    // stays negative, so the next change tries again.
    int controlFd()
    {
        std::lock_guard lock(mutex_);
        if (controlFd_ < 0)
            controlFd_ = io_->open(path_);
        return controlFd_;
    }

    // The const members are set once at construction and are read without the mutex.
    const std::shared_ptr<DeviceIO> io_;
    const std::string path_;
    const Controls controls_;
    // The V4L2 pixel format behind each Format. The keys serve only as addresses to look up and
    // are not dereferenced.
    const std::map<const Format *, std::uint32_t> sourceFormats_;
    std::mutex mutex_;
    int controlFd_ = -1;              // guarded by mutex_
    std::unique_ptr<Stream> stream_;  // guarded by mutex_
    FrameHandler handler_;            // guarded by mutex_; of the current stream
    FailureHandler failed_;           // guarded by mutex_
};

// The sizes a format offers: its discrete sizes, or the common sizes of a range.
std::vector<VideoDimensions> frameSizes(DeviceIO &io, int fd, std::uint32_t pixelFormat)
{
    std::vector<VideoDimensions> sizes;
    v4l2_frmsizeenum size{};
    size.pixel_format = pixelFormat;
    // V4L2 lists entries by rising index; the first index it refuses ends the list, so a node that
    // offers nothing gives an empty result.
    for (size.index = 0; xioctl(io, fd, VIDIOC_ENUM_FRAMESIZES, &size) == 0; ++size.index) {
        if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
            sizes.push_back({std::int32_t(size.discrete.width), std::int32_t(size.discrete.height)});
            continue;
        }
        const auto &range = size.stepwise;  // continuous: a step of 1
        const bool continuous = size.type == V4L2_FRMSIZE_TYPE_CONTINUOUS;
        // V4L2 describes a range in a single entry, so there is nothing more to enumerate after
        // it.
        return commonSizes(range.min_width, range.max_width, continuous ? 1 : range.step_width, range.min_height,
                           range.max_height, continuous ? 1 : range.step_height);
    }
    return sizes;
}

// The frame intervals of a size: discrete ones, or the ends of a range.
std::vector<std::pair<std::uint32_t, std::uint32_t>> frameIntervals(DeviceIO &io, int fd, std::uint32_t pixelFormat,
                                                                     VideoDimensions size)
{
    std::vector<std::pair<std::uint32_t, std::uint32_t>> intervals;
    v4l2_frmivalenum interval{};
    interval.pixel_format = pixelFormat;
    interval.width = std::uint32_t(size.width);
    interval.height = std::uint32_t(size.height);
    for (interval.index = 0; xioctl(io, fd, VIDIOC_ENUM_FRAMEINTERVALS, &interval) == 0; ++interval.index) {
        if (interval.type == V4L2_FRMIVAL_TYPE_DISCRETE) {
            intervals.emplace_back(interval.discrete.numerator, interval.discrete.denominator);
            continue;
        }
        // The two ends are enough, because frameRateRange looks only for the shortest and the
        // longest interval.
        intervals.emplace_back(interval.stepwise.min.numerator, interval.stepwise.min.denominator);
        intervals.emplace_back(interval.stepwise.max.numerator, interval.stepwise.max.denominator);
        break;
    }
    return intervals;
}

// The device of a capture node; `index` counts the capture nodes before it.
std::shared_ptr<Device> openDevice(const std::shared_ptr<DeviceIO> &io, const std::string &path, std::size_t index)
{
    // This descriptor serves the probing only and is closed on each path that goes on from here.
    const int fd = io->open(path);
    if (fd < 0)
        return nullptr;
    v4l2_capability capability{};
    // device_caps describes this node and capabilities the whole device, so a camera's metadata
    // node is turned away even though its sibling captures. Drivers that leave device_caps at 0
    // are judged by capabilities.
    const bool capture = xioctl(*io, fd, VIDIOC_QUERYCAP, &capability) == 0 &&
                         ((capability.device_caps ? capability.device_caps : capability.capabilities) &
                          V4L2_CAP_VIDEO_CAPTURE);
    if (!capture) {
        io->close(fd);
        return nullptr;
    }
    // Which controls exist decides the modes, limits and starting values below, and the driver
    // receives the same set for its writes.
    Controls controls;
    controls.exposureAuto = queryControl(*io, fd, V4L2_CID_EXPOSURE_AUTO);
    controls.exposureAbsolute = queryControl(*io, fd, V4L2_CID_EXPOSURE_ABSOLUTE);
    controls.gain = queryControl(*io, fd, V4L2_CID_GAIN);
    controls.whiteBalanceAuto = queryControl(*io, fd, V4L2_CID_AUTO_WHITE_BALANCE);
    controls.temperature = queryControl(*io, fd, V4L2_CID_WHITE_BALANCE_TEMPERATURE);
    controls.focusAuto = queryControl(*io, fd, V4L2_CID_FOCUS_AUTO);
    controls.focusAbsolute = queryControl(*io, fd, V4L2_CID_FOCUS_ABSOLUTE);
    controls.zoom = queryControl(*io, fd, V4L2_CID_ZOOM_ABSOLUTE);

    DeviceSpec descriptor;
    descriptor.uniqueID = path;
    // The name is a fixed-size array, so strnlen keeps the read inside it even without a
    // terminator.
    descriptor.localizedName = std::string(reinterpret_cast<const char *>(capability.card),
                                           strnlen(reinterpret_cast<const char *>(capability.card),
                                                   sizeof(capability.card)));
    // The first two capture nodes stand in for a phone's back and front cameras.
    descriptor.deviceType = index < 2 ? DeviceType::builtInWideAngleCamera : DeviceType::external;
    descriptor.position = index == 0 ? DevicePosition::back
                          : index == 1 ? DevicePosition::front
                                       : DevicePosition::unspecified;
    std::map<const Format *, std::uint32_t> sources;
    v4l2_fmtdesc description{};
    description.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    for (description.index = 0; xioctl(*io, fd, VIDIOC_ENUM_FMT, &description) == 0; ++description.index) {
        const auto code = pixelFormatFor(description.pixelformat);
        if (!code)
            continue;
        for (const auto dims : frameSizes(*io, fd, description.pixelformat)) {
            const auto intervals = frameIntervals(*io, fd, description.pixelformat, dims);
            const auto range = frameRateRange(intervals);
            // NV12 and YUYV of one size are one format to the layer: keep the first.
            const bool known = std::any_of(descriptor.formats.begin(), descriptor.formats.end(),
                                           [&](const FormatPtr &f) { return f->dimensions == dims; });
            // A size for which the driver lists no usable frame interval is left out as well.
            if (!range || known)
                continue;
            auto format = std::make_shared<Format>();
            format->dimensions = dims;
            format->pixelFormat = *code;
            format->videoSupportedFrameRateRanges = {*range};
            format->supportedColorSpaces = {ColorSpace::sRGB};
            format->autoFocusSystem = controls.focusAuto ? AutoFocusSystem::contrastDetection : AutoFocusSystem::none;
            format->videoMaxZoomFactor = controls.zoom ? kMaxZoomFactor : 1;
            format->minISO = kBaseISO;
            // Without a gain control both ISO limits are the base ISO.
            format->maxISO = controls.gain ? maxISO(*controls.gain) : kBaseISO;
            // With an exposure control its range sets the limits, from one unit of 100
            // microseconds upwards. Without one, the frame durations stand in for them.
            format->minExposureDuration = controls.exposureAbsolute
                                              ? durationFromExposureAbsolute(std::max(1, controls.exposureAbsolute->minimum))
                                              : range->minFrameDuration;
            format->maxExposureDuration = controls.exposureAbsolute
                                              ? durationFromExposureAbsolute(controls.exposureAbsolute->maximum)
                                              : range->maxFrameDuration;
            format->supportedMaxPhotoDimensions = {dims};
            // The address must be taken before the move on the next line, which leaves `format`
            // empty.
            sources[format.get()] = description.pixelformat;
            descriptor.formats.push_back(std::move(format));
        }
    }
    io->close(fd);
    if (descriptor.formats.empty())
        return nullptr;
    descriptor.exposureModes = {ExposureMode::continuousAutoExposure};
    // Either control alone is enough to offer custom exposure; controlPlan leaves out the write
    // for the one that is absent.
    if (controls.exposureAbsolute || controls.gain)
        descriptor.exposureModes.push_back(ExposureMode::custom);
    descriptor.whiteBalanceModes = {WhiteBalanceMode::continuousAutoWhiteBalance};
    descriptor.lockingWhiteBalanceWithCustomDeviceGainsSupported = controls.temperature.has_value();
    if (controls.temperature)
        descriptor.whiteBalanceModes.push_back(WhiteBalanceMode::locked);
    // Locked focus is offered even without any focus control, so the list is never empty.
    descriptor.focusModes = {FocusMode::locked};
    if (controls.focusAuto)
        descriptor.focusModes.push_back(FocusMode::continuousAutoFocus);
    descriptor.lockingFocusWithCustomLensPositionSupported = controls.focusAbsolute.has_value();

    DeviceState state;
    // The first format the driver enumerated becomes the starting one; the check above ensures
    // that it exists.
    state.activeFormat = descriptor.formats.front();
    state.exposureMode = ExposureMode::continuousAutoExposure;
    state.whiteBalanceMode = WhiteBalanceMode::continuousAutoWhiteBalance;
    state.focusMode = controls.focusAuto ? FocusMode::continuousAutoFocus : FocusMode::locked;
    // The starting values are the controls' reported defaults, converted to the layer's units; the
    // current values are not read from the device.
    if (controls.gain)
        state.iso = isoFromGain(controls.gain->defaultValue, *controls.gain);
    if (controls.exposureAbsolute)
        state.exposureDuration = durationFromExposureAbsolute(controls.exposureAbsolute->defaultValue);
    if (controls.focusAbsolute)
        state.lensPosition = lensPositionFromFocus(controls.focusAbsolute->defaultValue, *controls.focusAbsolute);
    // The control carries no tint, so the gains are derived with a tint of 0.
    if (controls.temperature)
        state.whiteBalanceGains = detail::gainsFor({float(controls.temperature->defaultValue), 0});
    return Device::make(std::move(descriptor), std::move(state),
                        std::make_shared<V4L2Driver>(io, path, controls, std::move(sources)));
}

}  // namespace

std::shared_ptr<DeviceIO> systemIO()
{
    return std::make_shared<SystemIO>();
}

AuthorizationStatus authorizationStatus(input::CameraPermissionState state)
{
    switch (state) {
    case input::CameraPermissionState::undetermined: return AuthorizationStatus::notDetermined;
    case input::CameraPermissionState::granted: return AuthorizationStatus::authorized;
    case input::CameraPermissionState::denied: return AuthorizationStatus::denied;
    }
    // Reached only by a value outside the named states, which counts as denied.
    return AuthorizationStatus::denied;
}

std::shared_ptr<V4L2Backend> V4L2Backend::make(const std::string &directory, std::shared_ptr<DeviceIO> io,
                                               std::shared_ptr<input::CameraPermission> cameraPermission)
{
    std::shared_ptr<V4L2Backend> backend(new V4L2Backend);
    // A caller can supply the permission object; otherwise the backend makes its own. It is set
    // before the early return below, so a backend without devices can still answer permission
    // questions.
    backend->cameraPermission_ = cameraPermission ? std::move(cameraPermission) : input::makeCameraPermission();
    if (!io)
        return backend;
    auto paths = io->nodes(directory);
    // video2 before video10.
    std::sort(paths.begin(), paths.end(), [](const std::string &a, const std::string &b) {
        // Within one directory a shorter path has fewer digits, so comparing length first sorts by
        // number. The order has consequences: the first accepted node becomes the back camera and
        // the second the front one.
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    // The index is the number of devices accepted so far, so a node that is turned away does not
    // use up the back or front position.
    for (const auto &path : paths)
        if (auto device = openDevice(io, path, backend->devices_.size()))
            backend->devices_.push_back(std::move(device));
    return backend;
}

AuthorizationStatus V4L2Backend::authorizationStatus(MediaType mediaType)
{
    // The camera permission covers video only; other media types count as authorized.
    if (mediaType != MediaType::video)
        return AuthorizationStatus::authorized;
    return v4l2::authorizationStatus(cameraPermission_->state());
}

void V4L2Backend::requestAccess(MediaType mediaType, std::function<void(bool)> completion)
{
    if (mediaType == MediaType::video) {
        cameraPermission_->request(std::move(completion));
        return;
    }
    // The answer is known already but is delivered on a separate thread, so the completion does
    // not run inside this call. An empty completion starts no thread.
    if (completion)
        dispatch::startCountedThread([completion = std::move(completion)] { completion(true); }).detach();
}

}  // namespace platform::capture::v4l2
