#pragma once
// The capture-mode enumeration, the camera sensor choice and the camera device
// description, with their stored forms.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include <App/Coding/DecodingError.h>
#include <Platform/Capture/Types.h>

namespace app {

// Stored as its raw integer.
enum class CaptureModeType : std::int32_t { photo = 0, video = 1, slowShutter = 2, timelapse = 3 };
inline constexpr std::array<CaptureModeType, 4> kCaptureModeTypeAllCases = {
    CaptureModeType::photo, CaptureModeType::video, CaptureModeType::slowShutter, CaptureModeType::timelapse};
// The mode's icon: "ico_camera", "ico_video", "ico_slow_shutter", "ico_timelapse".
std::string_view captureModeIconName(CaptureModeType mode);

// Stored as its raw integer.
enum class CameraSensor : std::int32_t { wide = 0, tele = 1, ultraWide = 2, front = 3 };
inline constexpr std::array<CameraSensor, 4> kCameraSensorAllCases = {CameraSensor::wide, CameraSensor::tele,
                                                                      CameraSensor::ultraWide, CameraSensor::front};

// The camera of a device type and position: front for any front camera, else wide,
// tele or ultraWide for the three built-in back cameras; none for other types.
std::optional<CameraSensor> cameraSensor(platform::capture::DeviceType type, platform::capture::DevicePosition position);

// A mode's capture progress.
enum class CapturingState : std::uint8_t { idle = 0, preparingToBeginCapture = 1, capturing = 2, preparingToEndCapture = 3 };

// A camera: its device type (the capture layer's identifier text, kept as stored
// even when no device of this machine has it) and its position.
struct CameraDevice {
    std::string type;
    platform::capture::DevicePosition position = platform::capture::DevicePosition::unspecified;

    CameraDevice() = default;
    CameraDevice(std::string type, platform::capture::DevicePosition position)
        : type(std::move(type)), position(position)
    {
    }
    CameraDevice(platform::capture::DeviceType type, platform::capture::DevicePosition position)
        : type(platform::capture::rawValue(type)), position(position)
    {
    }

    // The device type, when the text names one the capture layer knows.
    std::optional<platform::capture::DeviceType> deviceType() const;

    // "ultraWide", "wide", "tele" for the three built-in back cameras, "" otherwise.
    static std::string_view deviceTypeName(platform::capture::DeviceType type);

    // "wide (back)": the short type name (empty for other or unknown types) and the
    // lower-cased position ("unspecified", "back", "front", "unknown").
    std::string description() const;

    friend bool operator==(const CameraDevice &, const CameraDevice &) = default;
};

// The coded form of a CameraDevice: {"rawType": <type text>, "rawPosition": <integer>}.
// Decoding takes any text and any 32-bit integer as they stand.
nlohmann::json toJson(const CameraDevice &device);
Decoded<CameraDevice> cameraDeviceFromJson(const nlohmann::json &json);

}  // namespace app
