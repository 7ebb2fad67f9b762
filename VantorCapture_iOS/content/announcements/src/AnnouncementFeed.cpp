/*
 * Turns the bytes of feed files into announcement records and answers questions about those
 * records. The decoders check every member they keep and store all but the id and campaign name as
 * one JSON object text; the typed view, the setter and the date rules parse that text again on
 * each call. No state is kept between calls, and changes are returned as copies. The date rules
 * prefer the dates in the contents and fall back on the alternative ones, which the offer window
 * sets.
 */
#include <App/Announcements/AnnouncementFeed.h>

#include <App/Logging/OSLogging.h>

#include <nlohmann/json.hpp>

#include <array>
#include <charconv>
#include <chrono>
#include <ctime>
#include <fmt/format.h>

namespace app {
namespace {

using Json = nlohmann::json;

constexpr std::int64_t kReferenceUnixSeconds = 978307200;  // 2001-01-01T00:00:00Z

// The decoder copies only the keys in these two tables, plus "devicesCompatibility" and
// "displayOnLaunch". A new text member must be added here and in fields(), or it is lost on the
// way in.
constexpr std::array kRequiredTexts{
    "id", "campaignName", "bannerImageFileName2x", "bannerImageFileName3x", "bannerHeadlineText",
    "bannerTitle", "bannerSubtitle", "modalTitle", "modalDescription",
};
constexpr std::array kOptionalTexts{
    "startDate", "endDate", "couponCode", "bannerDescription", "modalImageFileName2x", "modalImageFileName3x",
    "modalSurtitle", "modalButtonTitle", "modalButtonUrl", "modalCopyCouponText", "modalExpirationText",
};

AnnouncementRetrievalError fileError(std::string detail)
{
    return {AnnouncementRetrievalError::Kind::ErrorCreatingAnnouncementFromJSON, std::move(detail)};
}

AnnouncementRetrievalError listError(std::string detail)
{
    return {AnnouncementRetrievalError::Kind::ErrorCreatingAnnouncementsListFromJSON, std::move(detail)};
}

// None for bytes that are too large, malformed or not an object. The last argument of parse turns
// exceptions off, so bad input comes back as a discarded value.
std::optional<Json> parseObject(std::string_view bytes)
{
    if (bytes.size() > kMaxAnnouncementFileBytes)
        return std::nullopt;
    Json json = Json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (json.is_discarded() || !json.is_object())
        return std::nullopt;
    return json;
}

// An empty array passes, which matters for "devicesCompatibility", where empty and absent mean
// different things.
bool isStringArray(const Json &value)
{
    if (!value.is_array())
        return false;
    for (const auto &e : value)
        if (!e.is_string())
            return false;
    return true;
}

// Text that does not parse, or is not an object, becomes an empty object, so the readers below see
// every member as absent instead of failing.
Json otherFields(const Announcement &announcement)
{
    Json j = Json::parse(announcement.contents.otherFieldsJson, nullptr, false);
    return j.is_object() ? j : Json::object();
}

std::optional<std::string> optionalText(const Json &j, const char *key)
{
    auto it = j.find(key);
    if (it == j.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

std::string text(const Json &j, const char *key)
{
    return optionalText(j, key).value_or(std::string());
}

// Reads exactly `digits` decimal digits at `at`. The digits are checked first because from_chars
// alone would take "-5" as a number and would stop without error after the 1 in "1x".
bool readNumber(std::string_view s, std::size_t at, std::size_t digits, int &out)
{
    if (at + digits > s.size())
        return false;
    for (std::size_t i = at; i < at + digits; ++i)
        if (s[i] < '0' || s[i] > '9')
            return false;
    return std::from_chars(s.data() + at, s.data() + at + digits, out).ec == std::errc();
}

struct Window {
    double start;
    double end;
};

// None both when the member is absent and when its text is not a date, so callers fall back in the
// same way for either.
std::optional<double> contentsDate(const Json &others, const char *key)
{
    auto t = optionalText(others, key);
    return t ? parseInternetDate(*t) : std::nullopt;
}

}  // namespace

std::string AnnouncementRetrievalError::text() const
{
    // Indexed by the kind's value, so the names must stay in the order of the Kind enumerators.
    static constexpr std::array names{
        "ErrorSerializingJSONObject", "ErrorCreatingAnnouncementsListFromJSON", "ErrorCreatingAnnouncementFromJSON",
        "ErrorWritingBannerImageToDisk", "MissingDataInJSONFile", "ErrorAccessingServer", "JSONDictionaryIsNil",
        "CouldNotRetrieveDocumentsDirectory",
    };
    std::string out = names[std::size_t(kind)];
    if (!detail.empty())
        out += ": " + detail;
    return out;
}

std::expected<std::vector<std::string>, AnnouncementRetrievalError> decodeAnnouncementsList(std::string_view bytes)
{
    // parseObject has the same limit but only answers none; testing here first gives an oversized
    // file its own message.
    if (bytes.size() > kMaxAnnouncementFileBytes)
        return std::unexpected(listError(fmt::format("the file has more than {} bytes", kMaxAnnouncementFileBytes)));
    auto json = parseObject(bytes);
    if (!json)
        return std::unexpected(listError("not a JSON object"));
    // Every member is checked, not just "list": {"list": ["a"], "x": 1} is refused because of "x".
    // The conversion at the end relies on this check.
    for (const auto &[key, value] : json->items())
        if (!isStringArray(value))
            return std::unexpected(listError(fmt::format("\"{}\" is not an array of strings", key)));
    auto list = json->find("list");
    if (list == json->end())
        return std::unexpected(listError({}));
    return list->get<std::vector<std::string>>();
}

std::expected<Announcement, AnnouncementRetrievalError> decodeAnnouncementFile(std::string_view bytes)
{
    if (bytes.size() > kMaxAnnouncementFileBytes)
        return std::unexpected(fileError(fmt::format("the file has more than {} bytes", kMaxAnnouncementFileBytes)));
    auto json = parseObject(bytes);
    if (!json)
        return std::unexpected(fileError("not a JSON object"));
    // Built up from known keys instead of trimming the parsed object, which is how unknown keys
    // drop out.
    Json others = Json::object();
    for (const char *key : kRequiredTexts) {
        auto it = json->find(key);
        if (it == json->end())
            return std::unexpected(fileError(fmt::format("\"{}\" is missing", key)));
        if (!it->is_string())
            return std::unexpected(fileError(fmt::format("\"{}\" is not a string", key)));
        others[key] = *it;
    }
    for (const char *key : kOptionalTexts) {
        auto it = json->find(key);
        // A null is skipped, not stored, so it leaves the same record as a missing key.
        if (it == json->end() || it->is_null())
            continue;
        if (!it->is_string())
            return std::unexpected(fileError(fmt::format("\"{}\" is not a string", key)));
        others[key] = *it;
    }
    if (auto it = json->find("devicesCompatibility"); it != json->end() && !it->is_null()) {
        if (!isStringArray(*it))
            return std::unexpected(fileError("\"devicesCompatibility\" is not an array of strings"));
        others["devicesCompatibility"] = *it;
    }
    if (auto it = json->find("displayOnLaunch"); it != json->end() && !it->is_null()) {
        if (!it->is_boolean())
            return std::unexpected(fileError("\"displayOnLaunch\" is not a boolean"));
        others["displayOnLaunch"] = *it;
    }
    Announcement out;
    out.contents.id = others["id"].get<std::string>();
    out.contents.campaignName = others["campaignName"].get<std::string>();
    // These two live in members of their own. They are taken out after being read, so the stored
    // text holds no second copy that could disagree.
    others.erase("id");
    others.erase("campaignName");
    out.contents.otherFieldsJson = others.dump();
    return out;
}

AnnouncementFields fields(const Announcement &announcement)
{
    const Json j = otherFields(announcement);
    AnnouncementFields f;
    f.id = announcement.contents.id;
    f.campaignName = announcement.contents.campaignName;
    if (auto it = j.find("devicesCompatibility"); it != j.end() && isStringArray(*it))
        f.devicesCompatibility = it->get<std::vector<std::string>>();
    if (auto it = j.find("displayOnLaunch"); it != j.end() && it->is_boolean())
        f.displayOnLaunch = it->get<bool>();
    f.startDate = optionalText(j, "startDate");
    f.endDate = optionalText(j, "endDate");
    f.couponCode = optionalText(j, "couponCode");
    f.bannerImageFileName2x = text(j, "bannerImageFileName2x");
    f.bannerImageFileName3x = text(j, "bannerImageFileName3x");
    f.bannerHeadlineText = text(j, "bannerHeadlineText");
    f.bannerTitle = text(j, "bannerTitle");
    f.bannerSubtitle = text(j, "bannerSubtitle");
    f.bannerDescription = optionalText(j, "bannerDescription");
    f.modalImageFileName2x = optionalText(j, "modalImageFileName2x");
    f.modalImageFileName3x = optionalText(j, "modalImageFileName3x");
    f.modalSurtitle = optionalText(j, "modalSurtitle");
    f.modalTitle = text(j, "modalTitle");
    f.modalDescription = text(j, "modalDescription");
    f.modalButtonTitle = optionalText(j, "modalButtonTitle");
    f.modalButtonUrl = optionalText(j, "modalButtonUrl");
    f.modalCopyCouponText = optionalText(j, "modalCopyCouponText");
    f.modalExpirationText = optionalText(j, "modalExpirationText");
    return f;
}

// Without a value, id and campaignName become empty text, while any other key is removed from the
// JSON. The key is not checked against the tables.
Announcement withField(Announcement announcement, std::string_view key, std::optional<std::string> value)
{
    if (key == "id") {
        announcement.contents.id = value.value_or(std::string());
        return announcement;
    }
    if (key == "campaignName") {
        announcement.contents.campaignName = value.value_or(std::string());
        return announcement;
    }
    Json j = otherFields(announcement);
    if (value)
        j[std::string(key)] = *value;
    else
        j.erase(std::string(key));
    announcement.contents.otherFieldsJson = j.dump();
    return announcement;
}

double referenceSeconds(std::int64_t unixSeconds)
{
    return double(unixSeconds - kReferenceUnixSeconds);
}

// Checks the fixed layout first, then the zone, then the ranges. "2024-11-25T08:00:00+01:00" has
// an offset of 60 minutes, so it is 07:00:00 UTC and gives 754210800.
std::optional<double> parseInternetDate(std::string_view s)
{
    // yyyy-MM-ddTHH:mm:ss then Z, ±HH:mm or ±HHmm.
    int year, month, day, hour, minute, second;
    // The shortest valid text is 19 characters of date and time plus "Z". Testing the size first
    // keeps the fixed positions below within the text.
    if (s.size() < 20 || !readNumber(s, 0, 4, year) || s[4] != '-' || !readNumber(s, 5, 2, month) || s[7] != '-' ||
        !readNumber(s, 8, 2, day) || s[10] != 'T' || !readNumber(s, 11, 2, hour) || s[13] != ':' ||
        !readNumber(s, 14, 2, minute) || s[16] != ':' || !readNumber(s, 17, 2, second))
        return std::nullopt;
    int offsetMinutes = 0;
    const std::string_view zone = s.substr(19);
    if (zone == "Z") {
    } else if ((zone.size() == 6 && zone[3] == ':') || zone.size() == 5) {
        if (zone[0] != '+' && zone[0] != '-')
            return std::nullopt;
        int oh, om;
        // The minutes are the last two characters in both forms: "+01:30" and "+0130" each give
        // 90.
        if (!readNumber(zone, 1, 2, oh) || !readNumber(zone, zone.size() - 2, 2, om) || oh > 23 || om > 59)
            return std::nullopt;
        offsetMinutes = (oh * 60 + om) * (zone[0] == '-' ? -1 : 1);
    } else {
        return std::nullopt;
    }
    using namespace std::chrono;
    const year_month_day date{std::chrono::year(year), std::chrono::month(unsigned(month)),
                              std::chrono::day(unsigned(day))};
    // Must come before the conversion to days, which needs a real calendar date. February 30, hour
    // 24 and second 60 all give none.
    if (!date.ok() || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    // A zone ahead of UTC has a positive offset, so it is subtracted to reach UTC.
    const auto unix = sys_days(date).time_since_epoch() + hours(hour) + minutes(minute) + seconds(second) -
                      minutes(offsetMinutes);
    return referenceSeconds(duration_cast<seconds>(unix).count());
}

bool isWithinDateWindow(const Announcement &announcement, double now)
{
    const Json others = otherFields(announcement);
    std::optional<Window> window;
    // The dates are taken as a pair: a start from the contents is not combined with an alternative
    // end. If either text fails to parse, both are passed over.
    if (auto start = contentsDate(others, "startDate"), end = contentsDate(others, "endDate"); start && end)
        window = Window{*start, *end};
    else if (announcement.altStartDate && announcement.altEndDate)
        window = Window{*announcement.altStartDate, *announcement.altEndDate};
    if (!window) {
        OSLogging::general().info("Announcement does not have a start and/or end date");
        return false;
    }
    return window->start < now && now < window->end;
}

// Looks at the end alone, so an end in the contents counts here even without a start, unlike in
// isWithinDateWindow. At exactly the end, both functions answer false.
bool hasEnded(const Announcement &announcement, double now)
{
    std::optional<double> end = contentsDate(otherFields(announcement), "endDate");
    if (!end)
        end = announcement.altEndDate;
    if (!end) {
        OSLogging::general().info("Announcement does not have an end date");
        return false;
    }
    return now > *end;
}

// The dates in the contents are left as they are and still win in isWithinDateWindow when both
// parse.
Announcement withOfferWindow(const Announcement &announcement, double start, double end)
{
    static constexpr std::array kMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    Announcement copy = announcement;
    copy.altStartDate = start;
    // Drops any fraction of a second and moves to the Unix epoch, which localtime_r expects.
    const std::time_t endUnix = std::time_t(end) + kReferenceUnixSeconds;
    std::tm day{};
    std::optional<std::string> expiration;
    // Clears the end copied from the source record, so a failed conversion below leaves no end
    // instead of an old one.
    copy.altEndDate.reset();
    if (localtime_r(&endUnix, &day)) {
        // tm_mon counts from 0 and tm_year from 1900: 10 and 124 give "Nov" and 2024.
        expiration = fmt::format("Offer expires 11:59pm PT {} {}, {}", kMonths[std::size_t(day.tm_mon)], day.tm_mday,
                                 day.tm_year + 1900);
        std::tm last = day;
        last.tm_hour = 23;
        last.tm_min = 59;
        last.tm_sec = 59;
        // Lets mktime work out daylight saving for the last second of the day, which can differ
        // from that at `end` when the clocks change that day.
        last.tm_isdst = -1;
        if (const std::time_t t = std::mktime(&last); t != std::time_t(-1))
            copy.altEndDate = referenceSeconds(std::int64_t(t));
    }
    // If the local day could not be found, `expiration` is none and this removes the old
    // expiration line.
    return withField(std::move(copy), "modalExpirationText", expiration);
}

bool fitsDevice(const Announcement &announcement, std::string_view modelName)
{
    const auto devices = fields(announcement).devicesCompatibility;
    if (!devices)
        return true;
    for (const auto &d : *devices)
        if (d == modelName)
            return true;
    return false;
}

const std::string &forScale(const std::string &name2x, const std::string &name3x, double scale)
{
    return scale == 2.0 ? name2x : name3x;
}

std::optional<std::string> forScale(const std::optional<std::string> &name2x,
                                    const std::optional<std::string> &name3x, double scale)
{
    return scale == 2.0 ? name2x : name3x;
}

bool isPlainImageName(std::string_view name)
{
    // The length 3 is given because the set ends in a NUL; without it the view would stop there
    // and NUL would not be searched for.
    return !name.empty() && name != "." && name != ".." && name.find_first_of(std::string_view("/\\\0", 3)) ==
                                                                  std::string_view::npos;
}

}  // namespace app
