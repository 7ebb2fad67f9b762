/*
 * Converts a camera device to and from a two-member JSON object and gives its device type a short
 * name. Writer and reader share the keys "rawType" and "rawPosition", so a change to one must be
 * made in both. Reading stops at the first member that fails and returns that error.
 */
#include <App/CaptureModeValues/CaptureModeValues.h>

#include <limits>

#include <nlohmann/json.hpp>

namespace app {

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
    // Checked before the cast, which would otherwise narrow the number: 2147483648, one past the
    // top, is refused as typeMismatch.
    if (*position < std::numeric_limits<std::int32_t>::min() || *position > std::numeric_limits<std::int32_t>::max())
        return std::unexpected(reader->error(DecodingError::Kind::typeMismatch, "rawPosition", "integer out of range"));
    return CameraDevice(std::move(*type), static_cast<platform::capture::DevicePosition>(*position));
}

}  // namespace app
