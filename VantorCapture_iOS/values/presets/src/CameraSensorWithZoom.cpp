#include <App/PresetValues/CameraSensorWithZoom.h>

#include <nlohmann/json.hpp>

namespace app {

nlohmann::json toJson(const CameraSensorWithZoom &value)
{
    nlohmann::json j{{"sensor", static_cast<std::int64_t>(value.sensor)}};
    if (value.zoom) {
        for (const auto &[zoom, raw] : kSensorZoomRawValues) {
            if (zoom == *value.zoom)
                j["zoom"] = std::string(raw);
        }
    }
    return j;
}

Decoded<CameraSensorWithZoom> cameraSensorWithZoomFromJson(const nlohmann::json &json)
{
    auto reader = JsonObjectReader::of(json);
    if (!reader)
        return std::unexpected(reader.error());
    auto raw = reader->integer("sensor");
    if (!raw)
        return std::unexpected(raw.error());
    CameraSensorWithZoom out;
    bool known = false;
    for (CameraSensor s : kCameraSensorAllCases) {
        if (static_cast<std::int64_t>(s) == *raw) {
            out.sensor = s;
            known = true;
        }
    }
    if (!known)
        return std::unexpected(reader->error(DecodingError::Kind::dataCorrupted, "sensor", "no such sensor"));
    if (reader->has("zoom")) {
        auto text = reader->string("zoom");
        if (!text)
            return std::unexpected(text.error());
        for (const auto &[zoom, rawZoom] : kSensorZoomRawValues) {
            if (rawZoom == *text)
                out.zoom = zoom;
        }
        if (!out.zoom)
            return std::unexpected(reader->error(DecodingError::Kind::dataCorrupted, "zoom", "no such zoom"));
    }
    return out;
}

}  // namespace app
