/*
 * Pairs a camera sensor with its zoom factor for a phone model and carries the pair to and from
 * JSON. optionsForCurrentDevice hands the running model's name to optionsForDevice, which asks
 * options for the telephoto camera and uses fixed values for the other sensors. Writing and
 * reading both go through kSensorZoomRawValues, so the two directions agree on the text of each
 * factor.
 */
#include <App/PresetValues/CameraSensorWithZoom.h>

#include <App/PresetValues/DeviceModelVariant.h>
#include <Platform/Device/Device.h>

#include <nlohmann/json.hpp>

namespace app {

std::string_view rawValue(SensorZoom zoom)
{
    for (const auto &[z, raw] : kSensorZoomRawValues)
        if (z == zoom)
            return raw;
    // Reached by a value without a table row. A new SensorZoom case needs its row, or toJson would
    // store empty text that the reader then refuses.
    return {};
}

std::optional<SensorZoom> sensorZoomFromRawValue(std::string_view raw)
{
    for (const auto &[z, text] : kSensorZoomRawValues)
        if (text == raw)
            return z;
    return std::nullopt;
}

SensorZoom CameraSensorWithZoom::options(std::string_view model)
{
    const auto has = [model](std::string_view word) { return containsIgnoringCase(model, word); };
    if (has("iPhone 12") && has("Pro Max"))
        return SensorZoom::x2_5;
    if ((has("iPhone 13") || has("iPhone 14")) && has("Pro"))
        return SensorZoom::x3;
    // "iPhone 15 Pro Max" contains "Pro" as well, but proOnly turns it away for its "Max", so it
    // reaches the next test and gets 5.
    if (has("iPhone 15") && deviceModelVariant(DeviceModelVariant::proOnly, model))
        return SensorZoom::x3;
    if (has("iPhone 15") && has("Pro Max"))
        return SensorZoom::x5;
    if (has("iPhone 16") && has("Pro"))
        return SensorZoom::x5;
    return SensorZoom::x2;
}

CameraSensorWithZoom CameraSensorWithZoom::optionsForDevice(CameraSensor sensor, std::string_view deviceModel)
{
    switch (sensor) {
    case CameraSensor::wide: return {sensor, SensorZoom::x1};
    case CameraSensor::tele: return {sensor, options(deviceModel)};
    case CameraSensor::ultraWide: return {sensor, SensorZoom::x0_5};
    case CameraSensor::front: return {sensor, std::nullopt};
    }
    return {sensor, std::nullopt};
}

CameraSensorWithZoom CameraSensorWithZoom::optionsForCurrentDevice(CameraSensor sensor)
{
    return optionsForDevice(sensor, platform::device::modelName());
}

nlohmann::json toJson(const CameraSensorWithZoom &value)
{
    nlohmann::json j{{"sensor", static_cast<std::int64_t>(value.sensor)}};
    if (value.zoom)
        j["zoom"] = std::string(rawValue(*value.zoom));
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
    // out.sensor starts as wide, so without the flag an unknown integer would pass for the wide
    // camera.
    for (CameraSensor s : kCameraSensorAllCases) {
        if (static_cast<std::int64_t>(s) == *raw) {
            out.sensor = s;
            known = true;
        }
    }
    if (!known)
        return std::unexpected(reader->error(DecodingError::Kind::dataCorrupted, "sensor", "no such sensor"));
    // A missing zoom leaves the factor empty, as toJson writes a front camera. Text that matches
    // no table row, such as "4", fails the whole decode.
    if (reader->has("zoom")) {
        auto text = reader->string("zoom");
        if (!text)
            return std::unexpected(text.error());
        out.zoom = sensorZoomFromRawValue(*text);
        if (!out.zoom)
            return std::unexpected(reader->error(DecodingError::Kind::dataCorrupted, "zoom", "no such zoom"));
    }
    return out;
}

}  // namespace app
