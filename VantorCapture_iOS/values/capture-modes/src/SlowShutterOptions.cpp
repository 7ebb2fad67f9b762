#include <App/CaptureModeValues/SlowShutterOptions.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <App/Coding/JSONCoding.h>

namespace app {

namespace {

constexpr std::array<std::pair<SlowShutterExposureLength, double>, 9> kExposureSeconds = {{
    {SlowShutterExposureLength::bulb, 0.0},
    {SlowShutterExposureLength::twentiethSecond, 0.2},
    {SlowShutterExposureLength::halfSecond, 0.5},
    {SlowShutterExposureLength::oneSecond, 1.0},
    {SlowShutterExposureLength::twoSeconds, 2.0},
    {SlowShutterExposureLength::fourSeconds, 4.0},
    {SlowShutterExposureLength::eightSeconds, 8.0},
    {SlowShutterExposureLength::fifteenSeconds, 15.0},
    {SlowShutterExposureLength::thirtySeconds, 30.0},
}};

}  // namespace

double rawValue(SlowShutterExposureLength length)
{
    return kExposureSeconds[static_cast<std::size_t>(length)].second;
}

std::optional<SlowShutterExposureLength> slowShutterExposureLength(double seconds)
{
    for (const auto &[length, s] : kExposureSeconds) {
        if (s == seconds)
            return length;
    }
    return std::nullopt;
}

std::string displayText(SlowShutterExposureLength length)
{
    if (length == SlowShutterExposureLength::bulb)
        return "Bulb";
    const double seconds = rawValue(length);
    std::string number = fmt::format("{}", seconds);  // shortest form that reads back
    if (number.find('.') == std::string::npos)
        number += ".0";
    return number + (seconds == 1.0 ? " second" : " seconds");
}

nlohmann::json toJson(const SlowShutterOptions &options)
{
    return nlohmann::json{{"type", static_cast<std::int64_t>(options.type)},
                          {"exposure", jsonNumber(rawValue(options.exposure))}};
}

Decoded<SlowShutterOptions> slowShutterOptionsFromJson(const nlohmann::json &json, const std::string &path)
{
    auto reader = JsonObjectReader::of(json, path);
    if (!reader)
        return std::unexpected(reader.error());
    auto type = reader->integer("type");
    if (!type)
        return std::unexpected(type.error());
    if (*type != 0 && *type != 1)
        return std::unexpected(reader->error(DecodingError::Kind::dataCorrupted, "type", "no such slow-shutter type"));
    auto seconds = reader->number("exposure");
    if (!seconds)
        return std::unexpected(seconds.error());
    auto exposure = slowShutterExposureLength(*seconds);
    if (!exposure)
        return std::unexpected(reader->error(DecodingError::Kind::dataCorrupted, "exposure", "no such exposure length"));
    return SlowShutterOptions{static_cast<SlowShutterType>(*type), *exposure};
}

}  // namespace app
