#pragma once
// A camera sensor with its fixed zoom factor, as presets and the settings keep it,
// and the per-model rules that give the telephoto camera's factor.

#include <array>
#include <optional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include <App/CaptureModeValues/CaptureModeValues.h>
#include <App/Coding/DecodingError.h>

namespace app {

// Stored as its raw text.
enum class SensorZoom : std::uint8_t { x0_5, x1, x2, x2_5, x3, x5 };
inline constexpr std::array<std::pair<SensorZoom, std::string_view>, 6> kSensorZoomRawValues = {{
    {SensorZoom::x0_5, "0.5"}, {SensorZoom::x1, "1"}, {SensorZoom::x2, "2"},
    {SensorZoom::x2_5, "2.5"}, {SensorZoom::x3, "3"}, {SensorZoom::x5, "5"},
}};

// The raw text ("0.5", "2.5"…), and the case of exactly that text.
std::string_view rawValue(SensorZoom zoom);
std::optional<SensorZoom> sensorZoomFromRawValue(std::string_view raw);

struct CameraSensorWithZoom {
    CameraSensor sensor = CameraSensor::wide;
    std::optional<SensorZoom> zoom;

    // The telephoto camera's factor of a phone by its marketing name: 2.5 for a 12
    // Pro Max, 3 for a 13 or 14 Pro (Max) and a 15 Pro, 5 for a 15 Pro Max and a 16
    // Pro (Max), 2 for every other name.
    static SensorZoom options(std::string_view forDeviceModel);
    // A sensor with its factor on the running device (platform::device::modelName()):
    // wide 1, ultra wide 0.5, tele by options(), front none.
    static CameraSensorWithZoom optionsForCurrentDevice(CameraSensor sensor);
    static CameraSensorWithZoom optionsForDevice(CameraSensor sensor, std::string_view deviceModel);

    friend bool operator==(const CameraSensorWithZoom &, const CameraSensorWithZoom &) = default;
};

// {"sensor": <raw integer>, "zoom": <raw text, only when present>}
nlohmann::json toJson(const CameraSensorWithZoom &value);
Decoded<CameraSensorWithZoom> cameraSensorWithZoomFromJson(const nlohmann::json &json);

}  // namespace app
