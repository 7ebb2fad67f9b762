/*
 * Converts a FilterInfo to and from JSON, passing on the first field's error instead of a partial
 * result.
 */
#include <VantorAppKit/Filter.h>

#include "Coding.h"

namespace appkit {

std::expected<nlohmann::ordered_json, EncodingError> toJson(const FilterInfo &info)
{
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["name"] = info.name;
    // The key is left out, not written as null, when there is no identifier.
    if (info.identifier)
        json["identifier"] = info.identifier->uuidString();
    auto intensity = coding::numberJson(info.intensity, "intensity");
    if (!intensity)
        return std::unexpected(intensity.error());
    json["intensity"] = std::move(*intensity);
    json["isPreapplied"] = info.isPreapplied;
    return json;
}

std::expected<FilterInfo, DecodingError> filterInfoFromJson(const nlohmann::json &json)
{
    if (auto object = coding::requireObject(json, "", "a look reference"); !object)
        return std::unexpected(object.error());
    FilterInfo info;
    const auto identifier = json.find("identifier");
    const bool identifierIsText = identifier != json.end() && identifier->is_string();
    if (identifierIsText)
        info.identifier = UUID::fromString(identifier->get_ref<const std::string &>());
    // Three cases: a UUID identifier is kept and name is required; a missing or non-text
    // identifier is ignored and name is required; other text becomes the name itself. So an
    // identifier of "Warm" gives the name "Warm" and no identifier, even if a name key is present.
    if (info.identifier || !identifierIsText) {
        auto name = coding::string(json, "", "name");
        if (!name)
            return std::unexpected(name.error());
        info.name = std::move(*name);
    } else {
        info.name = identifier->get<std::string>();
    }
    auto intensity = coding::number(json, "", "intensity");
    if (!intensity)
        return std::unexpected(intensity.error());
    auto preapplied = coding::boolean(json, "", "isPreapplied");
    if (!preapplied)
        return std::unexpected(preapplied.error());
    info.intensity = *intensity;
    info.isPreapplied = *preapplied;
    return info;
}

}  // namespace appkit
