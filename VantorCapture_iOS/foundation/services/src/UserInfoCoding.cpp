/*
 * Converts a typed user-info map to a JSON object and back. Bytes travel as {"base64": text}
 * because JSON has no byte type, and entries that fit no supported type are skipped on reading
 * rather than failing the whole map.
 */
#include <App/Services/UserInfoCoding.h>

#include <App/Coding/JSONCoding.h>

#include <nlohmann/json.hpp>

namespace app {

nlohmann::json userInfoToJson(const std::map<std::string, UserInfoValue> &info)
{
    nlohmann::json object = nlohmann::json::object();
    for (const auto &[key, value] : info) {
        if (const auto *bytes = std::get_if<std::vector<std::uint8_t>>(&value))
            object[key] = {{"base64", base64Encoded(*bytes)}};
        else
            std::visit([&](const auto &v) { object[key] = v; }, value);
    }
    return object;
}

std::map<std::string, UserInfoValue> userInfoFromJson(const nlohmann::json &json)
{
    std::map<std::string, UserInfoValue> info;
    if (!json.is_object())
        return info;
    for (const auto &[key, value] : json.items()) {
        if (value.is_string()) {
            info[key] = value.get<std::string>();
        } else if (value.is_number_integer()) {
            // Values above INT64_MAX would not fit the signed result, so 9223372036854775808 is
            // skipped while 9223372036854775807 is kept.
            if (value.is_number_unsigned() && value.get<std::uint64_t>() > std::uint64_t(INT64_MAX))
                continue;
            info[key] = value.get<std::int64_t>();
        } else if (value.is_object() && value.size() == 1 && value.contains("base64") && value["base64"].is_string()) {
            // Text that does not decode leaves the key out.
            if (auto bytes = base64Decoded(value["base64"].get<std::string>()))
                info[key] = std::move(*bytes);
        }
    }
    return info;
}

}  // namespace app
