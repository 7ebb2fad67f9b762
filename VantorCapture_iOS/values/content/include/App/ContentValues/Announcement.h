#pragma once
// A remote announcement as the app keeps it: its contents, whether it was seen, and
// an optional replacement offer window. Saved and loaded whole as JSON.

#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include <App/Coding/DecodingError.h>

namespace app {

struct Announcement {
    struct Contents {
        std::string id;
        std::string campaignName;
        // The banner and modal texts, dates and coupon fields of the announcement
        // feed, kept as they came (a JSON object; members other than the two above).
        std::string otherFieldsJson = "{}";

        friend bool operator==(const Contents &, const Contents &) = default;
    };

    Contents contents;
    bool seen = false;
    std::optional<double> altStartDate;  // seconds since 2001-01-01 00:00:00 UTC
    std::optional<double> altEndDate;

    friend bool operator==(const Announcement &, const Announcement &) = default;
};

// {"contents": {"id", "campaignName", …}, "seen", "altStartDate"?, "altEndDate"?}
nlohmann::json toJson(const Announcement &announcement);
Decoded<Announcement> announcementFromJson(const nlohmann::json &json);

}  // namespace app
