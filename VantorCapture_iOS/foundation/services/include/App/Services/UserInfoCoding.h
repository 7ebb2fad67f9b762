#pragma once
// The JSON form of a user activity's user info, shared by the local sinks and the
// hand-over between launches: a text as a JSON string, an integer as a JSON
// integer, bytes as {"base64": "<Base64>"}.

#include <App/Services/OutsideServices.h>

#include <nlohmann/json_fwd.hpp>

namespace app {

nlohmann::json userInfoToJson(const std::map<std::string, UserInfoValue> &info);
// Entries of any other form (a fraction, an integer past 64 bits, bad Base64, a
// Boolean, an array…) are left out; anything but an object gives no entries.
std::map<std::string, UserInfoValue> userInfoFromJson(const nlohmann::json &json);

}  // namespace app
