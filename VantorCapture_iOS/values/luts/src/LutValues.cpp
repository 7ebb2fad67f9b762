#include <App/LutValues/LutValues.h>

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include <App/Coding/JSONCoding.h>

namespace app {

using Base = RelativeLUTFile::LUTBaseDirectory;

nlohmann::json toJson(Base base)
{
    return nlohmann::json{{base == Base::user ? "user" : "builtIn", nlohmann::json::object()}};
}

Decoded<Base> lutBaseDirectoryFromJson(const nlohmann::json &json, const std::string &path)
{
    auto reader = JsonObjectReader::of(json, path);
    if (!reader)
        return std::unexpected(reader.error());
    const bool user = json.contains("user");
    const bool builtIn = json.contains("builtIn");
    if (user == builtIn)
        return std::unexpected(
            DecodingError{DecodingError::Kind::typeMismatch, path, "Invalid number of keys found, expected one."});
    const char *key = user ? "user" : "builtIn";
    if (!json.at(key).is_object())
        return std::unexpected(reader->error(DecodingError::Kind::typeMismatch, key, "expected an object"));
    return user ? Base::user : Base::builtIn;
}

nlohmann::json toJson(const RelativeLUTFile &file)
{
    return nlohmann::json{{"base", toJson(file.base)}, {"path", file.path}};
}

Decoded<RelativeLUTFile> relativeLUTFileFromJson(const nlohmann::json &json, const std::string &path)
{
    auto reader = JsonObjectReader::of(json, path);
    if (!reader)
        return std::unexpected(reader.error());
    auto baseJson = reader->member("base");
    if (!baseJson)
        return std::unexpected(baseJson.error());
    auto base = lutBaseDirectoryFromJson(**baseJson, reader->pathOf("base"));
    if (!base)
        return std::unexpected(base.error());
    auto filePath = reader->string("path");
    if (!filePath)
        return std::unexpected(filePath.error());
    return RelativeLUTFile{*base, std::move(*filePath)};
}

nlohmann::json toJson(const StorableLUTSettings &settings)
{
    return nlohmann::json{{"lutFile", toJson(settings.lutFile)},
                          {"intensity", jsonNumber(settings.intensity)},
                          {"applyToRecording", settings.applyToRecording}};
}

Decoded<StorableLUTSettings> storableLUTSettingsFromJson(const nlohmann::json &json)
{
    auto reader = JsonObjectReader::of(json);
    if (!reader)
        return std::unexpected(reader.error());
    auto fileJson = reader->member("lutFile");
    if (!fileJson)
        return std::unexpected(fileJson.error());
    auto file = relativeLUTFileFromJson(**fileJson, "lutFile");
    if (!file)
        return std::unexpected(file.error());
    auto intensity = reader->number("intensity");
    if (!intensity)
        return std::unexpected(intensity.error());
    if (std::isfinite(*intensity) && std::abs(*intensity) > std::numeric_limits<float>::max())
        return std::unexpected(reader->error(DecodingError::Kind::dataCorrupted, "intensity", "does not fit a Float"));
    auto apply = reader->boolean("applyToRecording");
    if (!apply)
        return std::unexpected(apply.error());
    return StorableLUTSettings{std::move(*file), static_cast<float>(*intensity), *apply};
}

}  // namespace app
