#include <Camera/CameraError.h>

#include <fmt/format.h>

namespace camera {

using namespace platform::capture;

std::string description(const VideoCodecType &codec)
{
    if (codec == VideoCodecType::h264())
        return "H.264";
    if (codec == VideoCodecType::hevc())
        return "HEVC";
    if (codec == VideoCodecType::proRes422())
        return "ProRes 422";
    if (codec == VideoCodecType::proRes422HQ())
        return "ProRes 422 HQ";
    if (codec == VideoCodecType::proRes422LT())
        return "ProRes 422 LT";
    if (codec == VideoCodecType::proRes422Proxy())
        return "ProRes 422 Proxy";
    return "unknown codec";
}

bool isProRes(const VideoCodecType &codec)
{
    return codec == VideoCodecType::proRes422() || codec == VideoCodecType::proRes422HQ() ||
           codec == VideoCodecType::proRes422LT() || codec == VideoCodecType::proRes422Proxy() ||
           codec == VideoCodecType::proRes4444();
}

std::string CameraError::description() const
{
    switch (kind_) {
    case Kind::updateFailed: return "AVCaptureDevice failed while performing configuration: " + message_;
    case Kind::saveFailed: return "Saving asset failed: " + message_;
    case Kind::videoRecordingFailed: return "Video Recording Failed: " + message_;
    case Kind::updateDeviceFormatFailed: return "Update device format failed: " + message_;
    case Kind::authorization: return "Camera permissions are not authorized";
    case Kind::alreadyStarted: return "Camera has already been started";
    }
    return {};
}

CameraSettingsError CameraSettingsError::unableToLockDeviceForConfiguration(CaptureError underlying)
{
    CameraSettingsError e(Kind::unableToLockDeviceForConfiguration);
    e.underlying_ = std::move(underlying);
    return e;
}

CameraSettingsError CameraSettingsError::addDeviceInputFailed(CaptureError underlying)
{
    CameraSettingsError e(Kind::addDeviceInputFailed);
    e.underlying_ = std::move(underlying);
    return e;
}

CameraSettingsError CameraSettingsError::addDeviceOutputFailed(std::string output)
{
    CameraSettingsError e(Kind::addDeviceOutputFailed);
    e.text_ = std::move(output);
    return e;
}

CameraSettingsError CameraSettingsError::unsupportedVideoCodec(VideoCodecType codec)
{
    CameraSettingsError e(Kind::unsupportedVideoCodec);
    e.codec_ = std::move(codec);
    return e;
}

CameraSettingsError CameraSettingsError::videoFormatUnsupportedByDevice(VideoFormatDescription description,
                                                                        DeviceType type, DevicePosition position)
{
    CameraSettingsError e(Kind::videoFormatUnsupportedByDevice);
    e.formatDescription_ = description;
    e.deviceType_ = type;
    e.position_ = position;
    return e;
}

CameraSettingsError CameraSettingsError::noDeviceFormatsForDescription(VideoFormatDescription description)
{
    CameraSettingsError e(Kind::noDeviceFormatsForDescription);
    e.formatDescription_ = description;
    return e;
}

CameraSettingsError CameraSettingsError::resolutionNotSupported(Resolution resolution)
{
    CameraSettingsError e(Kind::resolutionNotSupported);
    e.resolution_ = resolution;
    return e;
}

CameraSettingsError CameraSettingsError::frameRateNotSupported(std::int32_t frameRate)
{
    CameraSettingsError e(Kind::frameRateNotSupported);
    e.frameRate_ = frameRate;
    return e;
}

CameraSettingsError CameraSettingsError::videoStabilizationNotSupportedWithActiveFormat(StabilizationMode mode,
                                                                                        std::string formatText)
{
    CameraSettingsError e(Kind::videoStabilizationNotSupportedWithActiveFormat);
    e.mode_ = mode;
    e.text_ = std::move(formatText);
    return e;
}

CameraSettingsError CameraSettingsError::videoStabilizationNotSupportedWithFormat(StabilizationMode mode,
                                                                                  VideoFormatDescription description)
{
    CameraSettingsError e(Kind::videoStabilizationNotSupportedWithFormat);
    e.mode_ = mode;
    e.formatDescription_ = description;
    return e;
}

CameraSettingsError CameraSettingsError::videoStabilizationNotSupportedWithConnection(StabilizationMode mode,
                                                                                      std::string connectionText)
{
    CameraSettingsError e(Kind::videoStabilizationNotSupportedWithConnection);
    e.mode_ = mode;
    e.text_ = std::move(connectionText);
    return e;
}

CameraSettingsError CameraSettingsError::videoStabilizationNotSupportedWithiPhone8Plus(StabilizationMode mode,
                                                                                       DeviceType type,
                                                                                       DevicePosition position)
{
    CameraSettingsError e(Kind::videoStabilizationNotSupportedWithiPhone8Plus);
    e.mode_ = mode;
    e.deviceType_ = type;
    e.position_ = position;
    return e;
}

CameraSettingsError CameraSettingsError::photoCodecNotSupported(PhotoCodecType type)
{
    CameraSettingsError e(Kind::photoCodecNotSupported);
    e.photoCodec_ = type;
    return e;
}

CameraSettingsError CameraSettingsError::unableToSetSessionPreset(SessionPreset preset)
{
    CameraSettingsError e(Kind::unableToSetSessionPreset);
    e.preset_ = std::move(preset);
    return e;
}

std::string CameraSettingsError::description() const
{
    const auto mode = [this] { return std::to_string(std::int32_t(*mode_)); };
    const auto formatText = [this] { return formatDescription_->description(); };
    switch (kind_) {
    case Kind::unableToLockDeviceForConfiguration:
        return "Unable to lock the capture device for configuration: " + underlying_->localizedDescription;
    case Kind::unableToSetSessionPreset:
        return "The capture session cannot use the session preset \"" + preset_->name + "\"";
    case Kind::unsupportedFrameDuration: return "The frame duration is not supported by the active format";
    case Kind::unsupportedCaptureDevice: return "No capture device of the requested type and position is available";
    case Kind::addDeviceInputFailed: return "addDeviceInputFailed: " + underlying_->localizedDescription;
    case Kind::addDeviceOutputFailed: return "addDeviceOutputFailed: " + text_;
    case Kind::unsupportedVideoCodec:
        return "Video codec " + camera::description(*codec_) +
               " is not supported by the current video format. Please use "
               "Camera.isVideoCodecSupportedByCurrentFormat before setting this property.";
    case Kind::videoFormatUnsupportedByDevice:
        return "Video format description: " + formatText() + " is not supported by the current device: " +
               std::string(platform::capture::text(*deviceType_)) + ", " +
               std::string(platform::capture::text(*position_)) +
               ". Please use Camera.isVideoDescriptionSupported(description:) before setting these properties.";
    case Kind::noDeviceFormatsForDescription:
        return "No device formats found for description: " + formatText() +
               ". Please use Camera.isVideoDescriptionSupported(description:) before updating the format.";
    case Kind::resolutionNotSupported:
        return std::string("Resolution not supported: ") + presetText(resolution_->preset()) +
               ". Please check Camera.isVideoResolutionSupported(videoResolution:) or "
               "Camera.formatsSupportedByCurrentDevice before setting resolution.";
    case Kind::frameRateNotSupported:
        return "Frame rate not supported: " + std::to_string(*frameRate_) +
               ". Please check Camera.isVideoFrameRateSupported(min: Int32, max: Int32) or "
               "Camera.formatsSupportedByCurrentDevice before setting frame rate.";
    case Kind::videoStabilizationNotSupportedWithActiveFormat:
        return "Video stabilization mode " + mode() + " not supported with active format: " + text_;
    case Kind::videoStabilizationNotSupportedWithFormat:
        return "Video stabilization mode: " + mode() + " is not supported with format: " + formatText() +
               ". Please use Camera.isVideoStabilizationModeSupported(mode:description:)";
    case Kind::videoStabilizationNotSupportedWithConnection:
        return "Video stabilization mode " + mode() + " cannot be set with connection: " + text_ +
               ". Something is wrong with the camera output connection.";
    case Kind::videoStabilizationNotSupportedWithiPhone8Plus:
        return "Video stabilization mode: " + mode() + " cannot be set with iPhone 8 Plus with specific settings: " +
               std::string(platform::capture::text(*deviceType_)) +
               ", position: " + std::string(platform::capture::text(*position_)) + ".";
    case Kind::photoCodecNotSupported:
        return std::string("Photo codec: ") + camera::description(*photoCodec_) +
               " not supported. Please check Camera.photoCodecTypeSupported(codec:) or "
               "Camera.supportedPhotoCodecs before setting photo format.";
    case Kind::captureSessionIsNil: return "captureSessionIsNil";
    case Kind::captureDeviceIsNil: return "captureDeviceIsNil";
    case Kind::videoStabilizationCannotBeSetWithNilConnection:
        return "Video stabilization mode cannot be set with nil connection";
    case Kind::rawPhotoCodecRequiresPhotoSessionPreset: return "RAW photo codecs require AVCaptureSessionPreset.Photo";
    case Kind::sessionPresetPhotoIsNotSupportedWithLivePhotos: return "sessionPresetPhotoIsNotSupportedWithLivePhotos";
    }
    return "Unknown camera settings error";
}

std::string description(const Error &error)
{
    struct Visitor {
        std::string operator()(const CameraError &e) const { return e.description(); }
        std::string operator()(const CameraSettingsError &e) const { return e.description(); }
        std::string operator()(const CaptureError &e) const { return e.localizedDescription; }
    };
    return std::visit(Visitor{}, error);
}

}  // namespace camera
