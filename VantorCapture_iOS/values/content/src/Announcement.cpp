#include <App/ContentValues/Announcement.h>

#include <nlohmann/json.hpp>

#include <App/Coding/JSONCoding.h>

namespace app {

nlohmann::json toJson(const Announcement &announcement)
{
    nlohmann::json contents = nlohmann::json::parse(announcement.contents.otherFieldsJson, nullptr, false);
    if (!contents.is_object())
        contents = nlohmann::json::object();
    contents["id"] = announcement.contents.id;
    contents["campaignName"] = announcement.contents.campaignName;
    nlohmann::json j{{"contents", std::move(contents)}, {"seen", announcement.seen}};
    if (announcement.altStartDate)
        j["altStartDate"] = jsonNumber(*announcement.altStartDate);
    if (announcement.altEndDate)
        j["altEndDate"] = jsonNumber(*announcement.altEndDate);
    return j;
}

Decoded<Announcement> announcementFromJson(const nlohmann::json &json)
{
    auto reader = JsonObjectReader::of(json);
    if (!reader)
        return std::unexpected(reader.error());
    auto contentsJson = reader->member("contents");
    if (!contentsJson)
        return std::unexpected(contentsJson.error());
    auto contents = JsonObjectReader::of(**contentsJson, "contents");
    if (!contents)
        return std::unexpected(contents.error());
    auto id = contents->string("id");
    if (!id)
        return std::unexpected(id.error());
    auto campaign = contents->string("campaignName");
    if (!campaign)
        return std::unexpected(campaign.error());
    auto seen = reader->boolean("seen");
    if (!seen)
        return std::unexpected(seen.error());
    Announcement out;
    nlohmann::json others = **contentsJson;
    others.erase("id");
    others.erase("campaignName");
    out.contents = {std::move(*id), std::move(*campaign), others.dump()};
    out.seen = *seen;
    for (auto [key, field] : {std::pair{"altStartDate", &out.altStartDate}, std::pair{"altEndDate", &out.altEndDate}}) {
        if (!reader->has(key))
            continue;
        auto date = reader->number(key);
        if (!date)
            return std::unexpected(date.error());
        *field = *date;
    }
    return out;
}

}  // namespace app
