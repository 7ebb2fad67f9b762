#include <Platform/Capture/V4L2.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <libv4l2.h>
#include <linux/videodev2.h>
#include <sys/mman.h>
#include <sys/select.h>

#include <fmt/format.h>

#include <Platform/Media/PixelBuffer.h>

#include "ColorScience.h"

namespace platform::capture::v4l2 {

// Pure mappings.

std::int32_t snap(double value, const ControlRange &range)
{
    if (!std::isfinite(value))
        value = range.defaultValue;
    const double clamped = std::clamp(value, double(range.minimum), double(range.maximum));
    const double step = std::max(1, range.step);
    const double snapped = range.minimum + std::round((clamped - range.minimum) / step) * step;
    return std::int32_t(std::min(snapped, double(range.maximum)));
}

namespace {
double span(const ControlRange &range)
{
    return std::max(1.0, double(range.maximum) - double(range.minimum));
}
}  // namespace

float isoFromGain(std::int32_t gain, const ControlRange &range)
{
    return float(kBaseISO * (1 + 15 * (double(gain) - range.minimum) / span(range)));
}

std::int32_t gainFromISO(float iso, const ControlRange &range)
{
    return snap(range.minimum + (double(iso) / kBaseISO - 1) / 15 * span(range), range);
}

float maxISO(const ControlRange &range)
{
    return isoFromGain(range.maximum, range);
}

Time durationFromExposureAbsolute(std::int32_t value)
{
    return Time::make(std::max<std::int64_t>(value, 1), 10000);
}

std::int32_t exposureAbsoluteFromDuration(Time duration, const ControlRange &range)
{
    return snap(duration.seconds() * 10000, range);
}

float lensPositionFromFocus(std::int32_t value, const ControlRange &range)
{
    return float(1 - (double(value) - range.minimum) / span(range));
}

std::int32_t focusFromLensPosition(float lensPosition, const ControlRange &range)
{
    return snap(range.minimum + (1 - double(lensPosition)) * span(range), range);
}

double zoomFactorFromZoom(std::int32_t value, const ControlRange &range)
{
    return 1 + (double(value) - range.minimum) / span(range) * (kMaxZoomFactor - 1);
}

std::int32_t zoomFromZoomFactor(double factor, const ControlRange &range)
{
    return snap(range.minimum + (factor - 1) / (kMaxZoomFactor - 1) * span(range), range);
}

std::int32_t temperatureControl(float kelvin, const ControlRange &range)
{
    return snap(kelvin, range);
}

std::optional<FourCharCode> pixelFormatFor(std::uint32_t v4l2PixelFormat)
{
    if (v4l2PixelFormat == V4L2_PIX_FMT_NV12 || v4l2PixelFormat == V4L2_PIX_FMT_YUYV)
        return media::pixel_format::yuv420BiPlanarVideoRange;
    return std::nullopt;
}

std::optional<FrameRateRange> frameRateRange(std::span<const std::pair<std::uint32_t, std::uint32_t>> intervals)
{
    std::optional<std::pair<std::uint32_t, std::uint32_t>> fastest, slowest;
    for (const auto &interval : intervals) {
        if (interval.first == 0 || interval.second == 0)
            continue;
        // a/b < c/d  <=>  a*d < c*b
        auto shorter = [](auto x, auto y) { return std::uint64_t(x.first) * y.second < std::uint64_t(y.first) * x.second; };
        if (!fastest || shorter(interval, *fastest))
            fastest = interval;
        if (!slowest || shorter(*slowest, interval))
            slowest = interval;
    }
    if (!fastest)
        return std::nullopt;
    FrameRateRange range;
    range.maxFrameRate = double(fastest->second) / fastest->first;
    range.minFrameRate = double(slowest->second) / slowest->first;
    range.minFrameDuration = Time::make(fastest->first, std::int32_t(fastest->second));
    range.maxFrameDuration = Time::make(slowest->first, std::int32_t(slowest->second));
    return range;
}

void convertYUYVToNV12(const std::uint8_t *yuyv, std::size_t stride, media::PixelBuffer &nv12)
{
    const int width = nv12.width(), height = nv12.height();
    for (int y = 0; y < height; ++y) {
        const std::uint8_t *src = yuyv + std::size_t(y) * stride;
        std::uint8_t *luma = nv12.row(0, y);
        for (int x = 0; x < width; ++x)
            luma[x] = src[2 * x];
    }
    for (int y = 0; y < (height + 1) / 2; ++y) {
        const std::uint8_t *top = yuyv + std::size_t(2 * y) * stride;
        const std::uint8_t *bottom = 2 * y + 1 < height ? top + stride : top;
        std::uint8_t *chroma = nv12.row(1, y);
        for (int x = 0; x < (width + 1) / 2; ++x) {
            const int i = 4 * x;
            if (2 * x + 1 >= width + 1)
                break;
            chroma[2 * x] = std::uint8_t((top[i + 1] + bottom[i + 1] + 1) / 2);
            chroma[2 * x + 1] = std::uint8_t((top[i + 3] + bottom[i + 3] + 1) / 2);
        }
    }
}

void copyNV12(const std::uint8_t *nv12, std::size_t stride, media::PixelBuffer &out)
{
    const int width = out.width(), height = out.height();
    for (int y = 0; y < height; ++y)
        std::memcpy(out.row(0, y), nv12 + std::size_t(y) * stride, std::size_t(width));
    const std::uint8_t *chroma = nv12 + std::size_t(height) * stride;
    for (int y = 0; y < (height + 1) / 2; ++y)
        std::memcpy(out.row(1, y), chroma + std::size_t(y) * stride, std::size_t(2 * ((width + 1) / 2)));
}

// Devices.

namespace {

int xioctl(int fd, unsigned long request, void *arg)
{
    int result;
    do {
        result = v4l2_ioctl(fd, request, arg);
    } while (result == -1 && errno == EINTR);
    return result;
}

CaptureError systemError(const std::string &what)
{
    const int error = errno;
    return CaptureError(CaptureError::Code::systemError, fmt::format("{}: {}", what, std::strerror(error)), {}, error);
}

std::optional<ControlRange> queryControl(int fd, std::uint32_t id)
{
    v4l2_queryctrl query{};
    query.id = id;
    if (xioctl(fd, VIDIOC_QUERYCTRL, &query) != 0 || (query.flags & V4L2_CTRL_FLAG_DISABLED))
        return std::nullopt;
    return ControlRange{query.minimum, query.maximum, std::max(1, query.step), query.default_value};
}

std::expected<void, CaptureError> setControl(int fd, std::uint32_t id, std::int32_t value)
{
    v4l2_control control{};
    control.id = id;
    control.value = value;
    if (xioctl(fd, VIDIOC_S_CTRL, &control) != 0)
        return std::unexpected(systemError(fmt::format("VIDIOC_S_CTRL {:#x}", id)));
    return {};
}

struct Controls {
    std::optional<ControlRange> exposureAuto, exposureAbsolute, gain, whiteBalanceAuto, temperature, focusAuto,
        focusAbsolute, zoom;
};

class V4L2Driver final : public DeviceDriver {
public:
    V4L2Driver(std::string path, Controls controls, std::map<const Format *, std::uint32_t> sourceFormats)
        : path_(std::move(path)), controls_(controls), sourceFormats_(std::move(sourceFormats))
    {
    }
    ~V4L2Driver() override
    {
        std::vector<std::thread> threads;
        {
            std::lock_guard lock(mutex_);
            if (running_)
                *running_ = false;
            threads.swap(threads_);
            if (controlFd_ >= 0)
                v4l2_close(controlFd_);
        }
        for (auto &thread : threads)
            thread.join();
    }

    // Applies each changed control to the device; a refused control refuses the change.
    std::expected<void, CaptureError> willChange(const Device &, const DeviceState &before,
                                                 const DeviceState &after) override
    {
        const int fd = controlFd();
        if (fd < 0)
            return std::unexpected(systemError("open " + path_));
        if (after.exposureMode != before.exposureMode && controls_.exposureAuto) {
            const bool manual = after.exposureMode == ExposureMode::custom || after.exposureMode == ExposureMode::locked;
            if (auto r = setControl(fd, V4L2_CID_EXPOSURE_AUTO, manual ? V4L2_EXPOSURE_MANUAL : V4L2_EXPOSURE_APERTURE_PRIORITY); !r)
                return r;
        }
        if (!(after.exposureDuration == before.exposureDuration) && controls_.exposureAbsolute)
            if (auto r = setControl(fd, V4L2_CID_EXPOSURE_ABSOLUTE,
                                    exposureAbsoluteFromDuration(after.exposureDuration, *controls_.exposureAbsolute)); !r)
                return r;
        if (after.iso != before.iso && controls_.gain)
            if (auto r = setControl(fd, V4L2_CID_GAIN, gainFromISO(after.iso, *controls_.gain)); !r)
                return r;
        if (after.whiteBalanceMode != before.whiteBalanceMode && controls_.whiteBalanceAuto)
            if (auto r = setControl(fd, V4L2_CID_AUTO_WHITE_BALANCE,
                                    after.whiteBalanceMode == WhiteBalanceMode::continuousAutoWhiteBalance); !r)
                return r;
        if (!(after.whiteBalanceGains == before.whiteBalanceGains) && controls_.temperature) {
            const auto kelvin = detail::temperatureAndTintFor(after.whiteBalanceGains).temperature;
            if (auto r = setControl(fd, V4L2_CID_WHITE_BALANCE_TEMPERATURE,
                                    temperatureControl(kelvin, *controls_.temperature)); !r)
                return r;
        }
        if (after.focusMode != before.focusMode && controls_.focusAuto)
            if (auto r = setControl(fd, V4L2_CID_FOCUS_AUTO, after.focusMode == FocusMode::continuousAutoFocus); !r)
                return r;
        if (after.lensPosition != before.lensPosition && controls_.focusAbsolute)
            if (auto r = setControl(fd, V4L2_CID_FOCUS_ABSOLUTE,
                                    focusFromLensPosition(after.lensPosition, *controls_.focusAbsolute)); !r)
                return r;
        if (after.videoZoomFactor != before.videoZoomFactor && controls_.zoom)
            if (auto r = setControl(fd, V4L2_CID_ZOOM_ABSOLUTE, zoomFromZoomFactor(after.videoZoomFactor, *controls_.zoom)); !r)
                return r;
        return {};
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
                                                     FailureHandler) override
    {
        stopStreaming(device);
        const auto format = device.activeFormat();
        if (!format)
            return std::unexpected(CaptureError(CaptureError::Code::notSupported, "The camera has no format"));
        const auto source = sourceFormats_.find(format.get());
        if (source == sourceFormats_.end())
            return std::unexpected(CaptureError(CaptureError::Code::notSupported, "The format is not the driver's"));
        const int fd = v4l2_open(path_.c_str(), O_RDWR | O_NONBLOCK);
        if (fd < 0)
            return std::unexpected(systemError("open " + path_));
        v4l2_format fmt{};
        fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        fmt.fmt.pix.width = std::uint32_t(format->dimensions.width);
        fmt.fmt.pix.height = std::uint32_t(format->dimensions.height);
        fmt.fmt.pix.pixelformat = source->second;
        fmt.fmt.pix.field = V4L2_FIELD_NONE;
        if (xioctl(fd, VIDIOC_S_FMT, &fmt) != 0) {
            auto error = systemError("VIDIOC_S_FMT");
            v4l2_close(fd);
            return std::unexpected(error);
        }
        const Time duration = device.activeVideoMinFrameDuration();
        if (duration.isValid()) {
            v4l2_streamparm parm{};
            parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            parm.parm.capture.timeperframe.numerator = std::uint32_t(duration.value);
            parm.parm.capture.timeperframe.denominator = std::uint32_t(duration.timescale);
            xioctl(fd, VIDIOC_S_PARM, &parm);  // best effort: some drivers fix the rate
        }
        v4l2_requestbuffers request{};
        request.count = 4;
        request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        request.memory = V4L2_MEMORY_MMAP;
        if (xioctl(fd, VIDIOC_REQBUFS, &request) != 0 || request.count < 2) {
            auto error = systemError("VIDIOC_REQBUFS");
            v4l2_close(fd);
            return std::unexpected(error);
        }
        std::vector<std::pair<void *, std::size_t>> buffers;
        for (std::uint32_t i = 0; i < request.count; ++i) {
            v4l2_buffer buffer{};
            buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            buffer.memory = V4L2_MEMORY_MMAP;
            buffer.index = i;
            if (xioctl(fd, VIDIOC_QUERYBUF, &buffer) != 0)
                break;
            void *start = v4l2_mmap(nullptr, buffer.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, buffer.m.offset);
            if (start == MAP_FAILED)
                break;
            buffers.emplace_back(start, buffer.length);
            xioctl(fd, VIDIOC_QBUF, &buffer);
        }
        v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (buffers.size() != request.count || xioctl(fd, VIDIOC_STREAMON, &type) != 0) {
            auto error = systemError("VIDIOC_STREAMON");
            for (auto &[start, length] : buffers)
                v4l2_munmap(start, length);
            v4l2_close(fd);
            return std::unexpected(error);
        }
        auto running = std::make_shared<std::atomic<bool>>(true);
        const std::uint32_t sourceFormat = fmt.fmt.pix.pixelformat;
        const std::size_t stride = fmt.fmt.pix.bytesperline;
        const int width = int(fmt.fmt.pix.width), height = int(fmt.fmt.pix.height);
        std::thread thread([running, fd, buffers, sourceFormat, stride, width, height, handler = std::move(handler)] {
            while (*running) {
                fd_set fds;
                FD_ZERO(&fds);
                FD_SET(fd, &fds);
                timeval timeout{0, 200000};
                if (select(fd + 1, &fds, nullptr, nullptr, &timeout) <= 0)
                    continue;
                v4l2_buffer buffer{};
                buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
                buffer.memory = V4L2_MEMORY_MMAP;
                if (xioctl(fd, VIDIOC_DQBUF, &buffer) != 0)
                    continue;
                auto frame = media::PixelBuffer::make(width, height, media::pixel_format::yuv420BiPlanarVideoRange);
                if (frame && buffer.index < buffers.size()) {
                    const auto *data = static_cast<const std::uint8_t *>(buffers[buffer.index].first);
                    if (sourceFormat == V4L2_PIX_FMT_YUYV)
                        convertYUYVToNV12(data, stride, *frame);
                    else
                        copyNV12(data, stride, *frame);
                }
                const Time time = Time::make(std::int64_t(buffer.timestamp.tv_sec) * 1000000 + buffer.timestamp.tv_usec,
                                             1000000);
                xioctl(fd, VIDIOC_QBUF, &buffer);
                if (frame)
                    handler(std::move(frame), time);
            }
            v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            xioctl(fd, VIDIOC_STREAMOFF, &type);
            for (auto &[start, length] : buffers)
                v4l2_munmap(start, length);
            v4l2_close(fd);
        });
        std::lock_guard lock(mutex_);
        running_ = running;
        threads_.push_back(std::move(thread));
        return {};
    }

    void stopStreaming(Device &) override
    {
        // No waiting here: the streaming thread may be handing a frame to the
        // session that stops it. It ends within one select timeout and is joined
        // when the driver goes.
        std::lock_guard lock(mutex_);
        if (running_)
            *running_ = false;
        running_.reset();
    }

private:
    int controlFd()
    {
        std::lock_guard lock(mutex_);
        if (controlFd_ < 0)
            controlFd_ = v4l2_open(path_.c_str(), O_RDWR | O_NONBLOCK);
        return controlFd_;
    }

    const std::string path_;
    const Controls controls_;
    const std::map<const Format *, std::uint32_t> sourceFormats_;
    std::mutex mutex_;
    int controlFd_ = -1;                          // guarded by mutex_
    std::shared_ptr<std::atomic<bool>> running_;  // guarded by mutex_; the current stream's flag
    std::vector<std::thread> threads_;            // guarded by mutex_
};

std::shared_ptr<Device> openDevice(const std::string &path)
{
    const int fd = v4l2_open(path.c_str(), O_RDWR | O_NONBLOCK);
    if (fd < 0)
        return nullptr;
    v4l2_capability capability{};
    const bool capture = xioctl(fd, VIDIOC_QUERYCAP, &capability) == 0 &&
                         ((capability.device_caps ? capability.device_caps : capability.capabilities) &
                          V4L2_CAP_VIDEO_CAPTURE);
    if (!capture) {
        v4l2_close(fd);
        return nullptr;
    }
    Controls controls;
    controls.exposureAuto = queryControl(fd, V4L2_CID_EXPOSURE_AUTO);
    controls.exposureAbsolute = queryControl(fd, V4L2_CID_EXPOSURE_ABSOLUTE);
    controls.gain = queryControl(fd, V4L2_CID_GAIN);
    controls.whiteBalanceAuto = queryControl(fd, V4L2_CID_AUTO_WHITE_BALANCE);
    controls.temperature = queryControl(fd, V4L2_CID_WHITE_BALANCE_TEMPERATURE);
    controls.focusAuto = queryControl(fd, V4L2_CID_FOCUS_AUTO);
    controls.focusAbsolute = queryControl(fd, V4L2_CID_FOCUS_ABSOLUTE);
    controls.zoom = queryControl(fd, V4L2_CID_ZOOM_ABSOLUTE);

    DeviceSpec descriptor;
    descriptor.uniqueID = path;
    descriptor.localizedName = reinterpret_cast<const char *>(capability.card);
    descriptor.deviceType = DeviceType::external;
    descriptor.position = DevicePosition::unspecified;
    std::map<const Format *, std::uint32_t> sources;
    v4l2_fmtdesc description{};
    description.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    for (description.index = 0; xioctl(fd, VIDIOC_ENUM_FMT, &description) == 0; ++description.index) {
        const auto code = pixelFormatFor(description.pixelformat);
        if (!code)
            continue;
        v4l2_frmsizeenum size{};
        size.pixel_format = description.pixelformat;
        for (size.index = 0; xioctl(fd, VIDIOC_ENUM_FRAMESIZES, &size) == 0; ++size.index) {
            if (size.type != V4L2_FRMSIZE_TYPE_DISCRETE)
                break;
            std::vector<std::pair<std::uint32_t, std::uint32_t>> intervals;
            v4l2_frmivalenum interval{};
            interval.pixel_format = description.pixelformat;
            interval.width = size.discrete.width;
            interval.height = size.discrete.height;
            for (interval.index = 0; xioctl(fd, VIDIOC_ENUM_FRAMEINTERVALS, &interval) == 0; ++interval.index)
                if (interval.type == V4L2_FRMIVAL_TYPE_DISCRETE)
                    intervals.emplace_back(interval.discrete.numerator, interval.discrete.denominator);
            const auto range = frameRateRange(intervals);
            const VideoDimensions dims{std::int32_t(size.discrete.width), std::int32_t(size.discrete.height)};
            // NV12 and YUYV of one size are one format to the layer: keep the first.
            const bool known = std::any_of(descriptor.formats.begin(), descriptor.formats.end(),
                                           [&](const FormatPtr &f) { return f->dimensions == dims; });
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
            format->maxISO = controls.gain ? maxISO(*controls.gain) : kBaseISO;
            format->minExposureDuration = controls.exposureAbsolute
                                              ? durationFromExposureAbsolute(std::max(1, controls.exposureAbsolute->minimum))
                                              : range->minFrameDuration;
            format->maxExposureDuration = controls.exposureAbsolute
                                              ? durationFromExposureAbsolute(controls.exposureAbsolute->maximum)
                                              : range->maxFrameDuration;
            format->supportedMaxPhotoDimensions = {dims};
            sources[format.get()] = description.pixelformat;
            descriptor.formats.push_back(std::move(format));
        }
    }
    if (descriptor.formats.empty()) {
        v4l2_close(fd);
        return nullptr;
    }
    descriptor.exposureModes = {ExposureMode::continuousAutoExposure};
    if (controls.exposureAbsolute || controls.gain)
        descriptor.exposureModes.push_back(ExposureMode::custom);
    descriptor.whiteBalanceModes = {WhiteBalanceMode::continuousAutoWhiteBalance};
    descriptor.lockingWhiteBalanceWithCustomDeviceGainsSupported = controls.temperature.has_value();
    if (controls.temperature)
        descriptor.whiteBalanceModes.push_back(WhiteBalanceMode::locked);
    descriptor.focusModes = {FocusMode::locked};
    if (controls.focusAuto)
        descriptor.focusModes.push_back(FocusMode::continuousAutoFocus);
    descriptor.lockingFocusWithCustomLensPositionSupported = controls.focusAbsolute.has_value();

    DeviceState state;
    state.activeFormat = descriptor.formats.front();
    state.exposureMode = ExposureMode::continuousAutoExposure;
    state.whiteBalanceMode = WhiteBalanceMode::continuousAutoWhiteBalance;
    state.focusMode = controls.focusAuto ? FocusMode::continuousAutoFocus : FocusMode::locked;
    if (controls.gain)
        state.iso = isoFromGain(controls.gain->defaultValue, *controls.gain);
    if (controls.exposureAbsolute)
        state.exposureDuration = durationFromExposureAbsolute(controls.exposureAbsolute->defaultValue);
    if (controls.focusAbsolute)
        state.lensPosition = lensPositionFromFocus(controls.focusAbsolute->defaultValue, *controls.focusAbsolute);
    if (controls.temperature)
        state.whiteBalanceGains =
            detail::gainsFor({float(controls.temperature->defaultValue), 0});
    v4l2_close(fd);
    return Device::make(std::move(descriptor), std::move(state),
                        std::make_shared<V4L2Driver>(path, controls, std::move(sources)));
}

}  // namespace

std::shared_ptr<V4L2Backend> V4L2Backend::make(const std::string &directory)
{
    std::shared_ptr<V4L2Backend> backend(new V4L2Backend);
    std::vector<std::string> paths;
    std::error_code error;
    for (const auto &entry : std::filesystem::directory_iterator(directory, error))
        if (entry.path().filename().string().rfind("video", 0) == 0)
            paths.push_back(entry.path().string());
    std::sort(paths.begin(), paths.end());
    for (const auto &path : paths)
        if (auto device = openDevice(path))
            backend->devices_.push_back(std::move(device));
    return backend;
}

void V4L2Backend::requestAccess(MediaType, std::function<void(bool)> completion)
{
    if (completion)
        std::thread([completion = std::move(completion)] { completion(true); }).detach();
}

}  // namespace platform::capture::v4l2
