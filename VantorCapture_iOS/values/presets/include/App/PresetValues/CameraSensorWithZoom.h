#pragma once
// A camera sensor with its fixed zoom factor, as presets and the settings keep it.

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

struct CameraSensorWithZoom {
    CameraSensor sensor = CameraSensor::wide;
    std::optional<SensorZoom> zoom;

    friend bool operator==(const CameraSensorWithZoom &, const CameraSensorWithZoom &) = default;
};

// {"sensor": <raw integer>, "zoom": <raw text, only when present>}
nlohmann::json toJson(const CameraSensorWithZoom &value);
Decoded<CameraSensorWithZoom> cameraSensorWithZoomFromJson(const nlohmann::json &json);

}  // namespace app
