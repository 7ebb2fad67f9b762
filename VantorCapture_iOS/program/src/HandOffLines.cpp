/*
 * Turns an InstanceMessages into lines of JSON, one object each, and adds such lines back one at a
 * time to a value the caller keeps. The order of URLs and of activities survives the trip.
 */
#include <App/Program/HandOffLines.h>

#include <App/Services/UserInfoCoding.h>

#include <nlohmann/json.hpp>

namespace app {

using nlohmann::json;

namespace {

// Compact output escapes line breaks inside strings, so one object is always one line. Invalid
// UTF-8 is replaced instead of throwing.
std::string line(const json &object) { return object.dump(-1, ' ', false, json::error_handler_t::replace) + "\n"; }

}  // namespace

std::string encodeHandOff(const InstanceMessages &messages)
{
    std::string out = line({{"handoff", messages.handoffID}});
    for (const auto &url : messages.urls)
        out += line({{"url", url}});
    for (const auto &a : messages.activities)
        out += line({{"activity", {{"type", a.activityType}, {"userInfo", userInfoToJson(a.userInfo)}}}});
    // The extra line break leaves an empty line as the end mark; the decoder ignores it, since
    // empty text is not JSON.
    return out + "\n";
}

void decodeHandOffLine(std::string_view text, InstanceMessages &messages)
{
    const json object = json::parse(text, nullptr, false);
    if (object.is_discarded() || !object.is_object())
        return;
    // The first key with a fitting type wins: {"handoff":"7"} sets the ID, while {"handoff":7} is
    // ignored.
    if (const auto id = object.find("handoff"); id != object.end() && id->is_string()) {
        messages.handoffID = id->get<std::string>();
    } else if (const auto url = object.find("url"); url != object.end() && url->is_string()) {
        messages.urls.push_back(url->get<std::string>());
    } else if (const auto activity = object.find("activity"); activity != object.end() && activity->is_object()) {
        const auto type = activity->find("type");
        if (type == activity->end() || !type->is_string())
            return;
        UserActivity decoded{type->get<std::string>(), {}};
        if (const auto info = activity->find("userInfo"); info != activity->end())
            decoded.userInfo = userInfoFromJson(*info);
        messages.activities.push_back(std::move(decoded));
    }
}

}  // namespace app
