#include <App/CaptureModeValues/CaptureModeValues.h>

#include <limits>

#include <nlohmann/json.hpp>

namespace app {

std::string_view captureModeIconName(CaptureModeType mode)
{
    switch (mode) {
    case CaptureModeType::photo: return "ico_camera";
    case CaptureModeType::video: return "ico_video";
    case CaptureModeType::slowShutter: return "ico_slow_shutter";
    case CaptureModeType::timelapse: return "ico_timelapse";
    }
    return "";
}

using platform::capture::DeviceType;

std::optional<DeviceType> CameraDevice::deviceType() const
{
    return platform::capture::deviceTypeFromRawValue(type);
}

std::string_view CameraDevice::deviceTypeName(DeviceType type)
{
    switch (type) {
    case DeviceType::builtInUltraWideCamera: return "ultraWide";
    case DeviceType::builtInWideAngleCamera: return "wide";
    case DeviceType::builtInTelephotoCamera: return "tele";
    default: return "";
    }
}

std::string CameraDevice::description() const
{
    const auto known = deviceType();
    std::string text(known ? deviceTypeName(*known) : std::string_view{});
    switch (static_cast<int>(position)) {
    case 0: return text + " (unspecified)";
    case 1: return text + " (back)";
    case 2: return text + " (front)";
    default: return text + " (unknown)";
    }
}

std::optional<CameraSensor> cameraSensor(DeviceType type, platform::capture::DevicePosition position)
{
    if (position == platform::capture::DevicePosition::front)
        return CameraSensor::front;
    switch (type) {
    case DeviceType::builtInWideAngleCamera: return CameraSensor::wide;
    case DeviceType::builtInTelephotoCamera: return CameraSensor::tele;
    case DeviceType::builtInUltraWideCamera: return CameraSensor::ultraWide;
    default: return std::nullopt;
    }
}

nlohmann::json toJson(const CameraDevice &device)
{
    return nlohmann::json{{"rawType", device.type}, {"rawPosition", static_cast<std::int64_t>(device.position)}};
}

Decoded<CameraDevice> cameraDeviceFromJson(const nlohmann::json &json)
{
    auto reader = JsonObjectReader::of(json);
    if (!reader)
        return std::unexpected(reader.error());
    auto type = reader->string("rawType");
    if (!type)
        return std::unexpected(type.error());
    auto position = reader->integer("rawPosition");
    if (!position)
        return std::unexpected(position.error());
    if (*position < std::numeric_limits<std::int32_t>::min() || *position > std::numeric_limits<std::int32_t>::max())
        return std::unexpected(reader->error(DecodingError::Kind::typeMismatch, "rawPosition", "integer out of range"));
    return CameraDevice(std::move(*type), static_cast<platform::capture::DevicePosition>(*position));
}

}  // namespace app
