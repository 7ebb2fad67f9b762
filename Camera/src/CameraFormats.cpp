#include <Camera/Camera.h>
#include <Camera/CameraQueues.h>
#include <Camera/Descriptions.h>

#include <algorithm>
#include <cmath>

#include <Platform/Log/Log.h>

#include "CameraImpl.h"

namespace camera {

using namespace platform::capture;

// Device format selection.

std::optional<VideoFormatDescription> Camera::currentVideoFormatDescription() const
{
    auto device = currentDevice();
    return device ? std::optional(camera::currentVideoFormatDescription(*device)) : std::nullopt;
}

bool Camera::isVideoDescriptionSupported(const VideoFormatDescription &description) const
{
    auto device = currentDevice();
    return device && getFormat(*device, description);
}

std::expected<std::optional<VideoFormatDescription>, Error>
Camera::updateDeviceFormat(const VideoFormatDescription &description, const std::vector<VideoFormatFallback> &fallbacks)
{
    OSLogging::qcamera().notice("Updating video format: {}", description.description());
    auto device = currentDevice();
    if (!device)
        return std::optional<VideoFormatDescription>{};
    const auto previousDescription = camera::currentVideoFormatDescription(*device);
    const auto previousFormat = device->activeFormat();
    auto applied = updateFormat(*device, description, fallbacks);
    if (!applied)
        return std::unexpected(applied.error());
    OSLogging::qcamera().notice("Updated video format to: {}", applied->second.description());
    videoFormatUpdated(previousFormat, previousDescription);
    return std::optional(applied->second);
}

void Camera::updateDeviceFormat(const VideoFormatDescription &description, std::vector<VideoFormatFallback> fallbacks,
                                std::function<void(std::optional<VideoFormatDescription>)> completion)
{
    std::weak_ptr<Camera> weak = weak_from_this();
    dispatchOnSerialCameraQueue([weak, description, fallbacks = std::move(fallbacks), completion = std::move(completion)] {
        std::optional<VideoFormatDescription> applied;
        if (auto self = weak.lock())
            if (auto result = self->updateDeviceFormat(description, fallbacks))
                applied = *result;
        if (completion)
            completion(applied);
    });
}

void Camera::videoFormatUpdated(const FormatPtr &previousFormat,
                                const std::optional<VideoFormatDescription> &previousDescription)
{
    auto device = currentDevice();
    if (!device)
        return;
    videoDataOutput()->setVideoSettings(std::nullopt);
    const auto format = device->activeFormat();
    setZoomFactor(std::max(1.0, std::min(1.0, std::min(format ? format->videoMaxZoomFactor : 1.0, 10.0))), {});
    setCameraCaptureLimits();

    std::weak_ptr<Camera> weak = weak_from_this();
    if (!previousFormat || format != previousFormat)
        sendToDeviceDelegate(weak, [format](QCameraDeviceDelegate &delegate) { delegate.activeFormatChanged(format); });
    const auto rate = currentFrameRate(*device);
    if (!previousDescription || rate != previousDescription->frameRate)
        sendToDeviceDelegate(weak, [rate](QCameraDeviceDelegate &delegate) { delegate.frameRateChanged(rate); });
    const auto colorSpace = device->activeColorSpace();
    if (!previousDescription || !previousDescription->colorSpace || *previousDescription->colorSpace != colorSpace)
        sendToDeviceDelegate(weak, [colorSpace](QCameraDeviceDelegate &delegate) { delegate.colorSpaceChanged(colorSpace); });
}

// Video output settings.

std::optional<Resolution> Camera::videoResolution() const
{
    auto device = currentDevice();
    return device ? std::optional(currentResolution(*device)) : std::nullopt;
}

std::vector<FormatPtr> Camera::formatsThatSupportResolution(const Resolution &resolution, const Device &device) const
{
    if (resolution.preset() == ResolutionPreset::max) {
        auto tallest = formatWithMaxDimensions(device);
        return tallest ? std::vector<FormatPtr>{tallest} : std::vector<FormatPtr>{};
    }
    std::vector<FormatPtr> matching;
    for (const auto &format : device.formats())
        if (format->dimensions == resolution.dimensions)
            matching.push_back(format);
    return narrowByPreferences(std::move(matching));
}

bool Camera::isVideoResolutionSupported(const Resolution &resolution) const
{
    auto device = currentDevice();
    return device && !formatsThatSupportResolution(resolution, *device).empty();
}

bool Camera::isVideoResolutionAndFrameRateSupported(const Resolution &resolution, std::int32_t frameRate) const
{
    auto device = currentDevice();
    return device && getFormat(*device, VideoFormatDescription(resolution, frameRate, std::nullopt, std::nullopt));
}

std::optional<Size> Camera::customVideoOutputDimensions() const
{
    return d->with([&] { return d->videoConfiguration.customOutputDimensions; });
}

void Camera::setCustomVideoOutputDimensions(std::optional<Size> size)
{
    std::optional<Size> stored;
    if (size)
        stored = highestCompatibleVideoDimensions(*size);
    d->with([&] { d->videoConfiguration.customOutputDimensions = stored; });
}

namespace {
// A value that is not a multiple of 2 moves to the nearest one; an odd whole
// number, lying between two, goes to the neighbouring multiple of 4.
double roundToEven(double x)
{
    if (std::fmod(x, 2.0) == 0)
        return x;
    return x - std::remainder(x, 2.0);
}
}  // namespace

Size Camera::highestCompatibleVideoDimensions(Size size) const
{
    auto device = currentDevice();
    const auto tallest = device ? formatWithMaxDimensions(*device) : nullptr;
    if (!tallest || !std::isfinite(size.width) || !std::isfinite(size.height) || size.width <= 0 || size.height <= 0)
        return size;
    const bool portrait = size.width < size.height;
    const double shortSide = portrait ? size.width : size.height;
    const double longSide = portrait ? size.height : size.width;
    const double maxWidth = tallest->dimensions.width, maxHeight = tallest->dimensions.height;
    if (longSide < maxWidth || longSide / shortSide == maxWidth / maxHeight) {
        const double l = roundToEven(longSide);
        return portrait ? Size{shortSide, l} : Size{l, shortSide};
    }
    const double scaledShort = std::trunc(shortSide / (longSide / maxWidth));
    return portrait ? Size{scaledShort, maxWidth} : Size{roundToEven(maxWidth), scaledShort};
}

std::vector<VideoCodecType> Camera::availableVideoCodecs()
{
    return videoDataOutput()->availableVideoCodecTypesForAssetWriter("mov");
}

bool Camera::isVideoCodecSupportedByCurrentFormat(const VideoCodecType &codec)
{
    auto device = currentDevice();
    if (device && device->activeColorSpace() == ColorSpace::appleLog && codec == VideoCodecType::hevc())
        return true;
    const auto codecs = availableVideoCodecs();
    return std::find(codecs.begin(), codecs.end(), codec) != codecs.end();
}

VideoCodecType Camera::videoCodec() const
{
    return d->with([&] { return d->videoConfiguration.videoCodecFormat; });
}

void Camera::setVideoCodec(const VideoCodecType &codec,
                           const std::function<void(std::optional<CameraSettingsError>)> &completion)
{
    if (isVideoCodecSupportedByCurrentFormat(codec)) {
        d->with([&] { d->videoConfiguration.videoCodecFormat = codec; });
        OSLogging::qcamera().notice("Video codec set to {}", description(codec));
        if (completion)
            completion(std::nullopt);
        return;
    }
    OSLogging::qcamera().notice("Video codec {} could not be set", description(codec));
    if (completion)
        completion(CameraSettingsError::unsupportedVideoCodec(codec));
}

std::optional<std::int64_t> Camera::customVideoBitrate() const
{
    return d->with([&] { return d->videoConfiguration.customBitrate; });
}

void Camera::setCustomVideoBitrate(std::optional<std::int64_t> bitrate)
{
    d->with([&] { d->videoConfiguration.customBitrate = bitrate; });
}

bool Camera::setColorSpace(ColorSpace colorSpace)
{
    auto device = currentDevice();
    if (!device)
        return false;
    const auto format = device->activeFormat();
    if (!format || std::find(format->supportedColorSpaces.begin(), format->supportedColorSpaces.end(), colorSpace) ==
                       format->supportedColorSpaces.end())
        return false;
    if (!device->lockForConfiguration())
        return false;
    const bool set = bool(device->setActiveColorSpace(colorSpace));
    device->unlockForConfiguration();
    if (!set)
        return false;
    sendToDeviceDelegate(weak_from_this(),
                         [colorSpace](QCameraDeviceDelegate &delegate) { delegate.colorSpaceChanged(colorSpace); });
    return true;
}

std::vector<ColorSpace> Camera::currentlyAvailableColorSpaces() const
{
    auto device = currentDevice();
    if (!device || !device->activeFormat())
        return {};
    return device->activeFormat()->supportedColorSpaces;
}

}  // namespace camera
