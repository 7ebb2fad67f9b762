#include <App/CaptureModeValues/DistortionCorrectionAdjustment.h>

#include <Platform/Photos/Photos.h>

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>

namespace app {

const char *text(DistortionCorrectionAdjustmentError error)
{
    switch (error) {
    case DistortionCorrectionAdjustmentError::notAnObject: return "The adjustment data is not a JSON object.";
    case DistortionCorrectionAdjustmentError::missingValue: return "The adjustment data has no \"value\".";
    case DistortionCorrectionAdjustmentError::valueNotANumber: return "The adjustment's \"value\" is not a number.";
    case DistortionCorrectionAdjustmentError::valueOutOfRange:
        return "The adjustment's \"value\" is beyond the range of a 32-bit float.";
    case DistortionCorrectionAdjustmentError::valueNotFinite: return "The adjustment's value is not finite.";
    }
    return "The adjustment data cannot be read.";
}

DistortionCorrectionAdjustment DistortionCorrectionAdjustment::forStrength(float strength)
{
    DistortionCorrectionAdjustment record;
    record.value = strength;
    return record;
}

std::expected<std::string, DistortionCorrectionAdjustmentError> encodeDistortionCorrectionAdjustment(
    const DistortionCorrectionAdjustment &record)
{
    if (!std::isfinite(record.value))
        return std::unexpected(DistortionCorrectionAdjustmentError::valueNotFinite);
    // The float's shortest round-trip decimal, read as the double the JSON holds.
    char digits[32];
    const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, record.value);
    double number = record.value;
    if (ec == std::errc{})
        std::from_chars(digits, end, number);
    nlohmann::ordered_json json;
    json["formatID"] = record.formatID;
    json["formatVersion"] = record.formatVersion;
    json["value"] = number;
    return json.dump();
}

std::expected<DistortionCorrectionAdjustment, DistortionCorrectionAdjustmentError>
decodeDistortionCorrectionAdjustment(std::string_view text)
{
    const auto json = nlohmann::json::parse(text, nullptr, false);
    if (json.is_discarded() || !json.is_object())
        return std::unexpected(DistortionCorrectionAdjustmentError::notAnObject);
    const auto value = json.find("value");
    if (value == json.end())
        return std::unexpected(DistortionCorrectionAdjustmentError::missingValue);
    if (!value->is_number())
        return std::unexpected(DistortionCorrectionAdjustmentError::valueNotANumber);
    const double number = value->get<double>();
    // Below the midpoint between the largest float and 2^128 a number rounds to a
    // finite float (the largest float's shortest decimal, 3.4028235e+38, lies above
    // the largest float itself).
    constexpr double kFloatRoundsToInfinity = 0x1.ffffffp127;
    if (!std::isfinite(number) || std::fabs(number) >= kFloatRoundsToInfinity)
        return std::unexpected(DistortionCorrectionAdjustmentError::valueOutOfRange);
    return DistortionCorrectionAdjustment::forStrength(static_cast<float>(number));
}

std::expected<DistortionCorrectionAdjustment, DistortionCorrectionAdjustmentError>
decodeDistortionCorrectionAdjustment(std::span<const std::uint8_t> bytes)
{
    return decodeDistortionCorrectionAdjustment(
        std::string_view(reinterpret_cast<const char *>(bytes.data()), bytes.size()));
}

std::optional<platform::photos::AdjustmentData> makeAdjustmentData(const DistortionCorrectionAdjustment &record)
{
    const auto json = encodeDistortionCorrectionAdjustment(record);
    if (!json)
        return std::nullopt;
    return platform::photos::AdjustmentData{record.formatID, record.formatVersion,
                                            platform::photos::Bytes(json->begin(), json->end())};
}

bool canHandleDistortionCorrectionAdjustment(const platform::photos::AdjustmentData &data)
{
    return decodeDistortionCorrectionAdjustment(std::span<const std::uint8_t>(data.data)).has_value();
}

}  // namespace app
