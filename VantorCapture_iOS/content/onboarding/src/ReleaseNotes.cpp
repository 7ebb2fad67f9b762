/*
 * Turns a release-notes property list into an AppReleaseInfo, and a version into the name such a
 * list is stored under. loadReleaseInfo reads the resource's bytes and passes them to
 * readReleaseInfo, which takes the keys one after another and stops at the first bad one with a
 * ContentReadError. The timestamp goes through parseInternetDateTime, which gives seconds since
 * 1970 in UTC.
 */
#include <App/OnboardingContent/ReleaseNotes.h>

#include "ContentFiles.h"

#include <charconv>
#include <chrono>

namespace app {

namespace {

// `count` digits at `at` as a number; nothing when one is not a digit.
std::optional<int> digits(std::string_view text, std::size_t at, std::size_t count)
{
    // Callers may ask past the end: a text that is too short gives nothing instead of a read out
    // of bounds.
    if (at + count > text.size())
        return std::nullopt;
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

}  // namespace

// Strict: the whole text must fit the pattern, and the calendar day must exist. The size check
// comes first because the fixed positions up to 18, and the zone or dot at 19, are read without
// further checks.
std::optional<double> parseInternetDateTime(std::string_view text)
{
    // yyyy-MM-ddTHH:mm:ss[.fff](Z|±HH:mm)
    if (text.size() < 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' || text[16] != ':')
        return std::nullopt;
    const auto year = digits(text, 0, 4), month = digits(text, 5, 2), day = digits(text, 8, 2);
    const auto hour = digits(text, 11, 2), minute = digits(text, 14, 2), second = digits(text, 17, 2);
    if (!year || !month || !day || !hour || !minute || !second)
        return std::nullopt;
    const std::chrono::year_month_day date{std::chrono::year(*year), std::chrono::month(unsigned(*month)),
                                           std::chrono::day(unsigned(*day))};
    // ok() refuses days such as 2026-02-30 and month 00. A leap second, written as 60, is refused
    // too.
    if (!date.ok() || *hour > 23 || *minute > 59 || *second > 59)
        return std::nullopt;
    std::size_t at = 19;
    double fraction = 0;
    if (at < text.size() && text[at] == '.') {
        std::size_t end = at + 1;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9')
            ++end;
        // A dot needs at least one digit after it, so "00.Z" is refused.
        if (end == at + 1)
            return std::nullopt;
        // The cut-out piece starts with the dot: ".25" becomes "0.25" before it is converted.
        const std::string digitsText = "0" + std::string(text.substr(at, end - at));
        if (std::from_chars(digitsText.data(), digitsText.data() + digitsText.size(), fraction).ec != std::errc())
            return std::nullopt;
        at = end;
    }
    int offsetSeconds = 0;
    // The zone must end the text, so "Zjunk" matches neither branch. The length is tested first,
    // which keeps text[at] from being read when nothing is left.
    if (at + 1 == text.size() && text[at] == 'Z') {
        // UTC
    } else if (at + 6 == text.size() && (text[at] == '+' || text[at] == '-') && text[at + 3] == ':') {
        const auto oh = digits(text, at + 1, 2), om = digits(text, at + 4, 2);
        if (!oh || !om || *oh > 23 || *om > 59)
            return std::nullopt;
        // Local time is ahead of UTC for "+", so the offset is subtracted below: 11:30 at +02:00
        // less 7200 seconds is 09:30 UTC.
        offsetSeconds = (*oh * 3600 + *om * 60) * (text[at] == '-' ? -1 : 1);
    } else {
        return std::nullopt;
    }
    const auto days = std::chrono::sys_days(date).time_since_epoch().count();
    return double(days) * 86400.0 + *hour * 3600.0 + *minute * 60.0 + *second + fraction - offsetSeconds;
}

// "5.7.1" becomes "5_7_1".
std::string releaseNotesName(std::string_view version)
{
    std::string name(version);
    for (char &c : name)
        if (c == '.')
            c = '_';
    return name;
}

std::expected<AppReleaseInfo, ContentReadError> readReleaseInfo(std::span<const std::uint8_t> bytes)
{
    using namespace content_files;
    auto root = rootDictionary(bytes);
    if (!root)
        return std::unexpected(root.error());
    AppReleaseInfo info;
    // Each key is paired with the member it fills. An error returns at once, so a half-filled info
    // never leaves the function.
    for (auto [key, field] : {std::pair<const char *, std::string *>{"Version", &info.version},
                              {"Notification", &info.notificationText},
                              {"Blurb", &info.blurb}}) {
        auto value = text(*root, key);
        if (!value)
            return std::unexpected(value.error());
        *field = std::move(*value);
    }
    auto timestamp = text(*root, "Timestamp");
    if (!timestamp)
        return std::unexpected(timestamp.error());
    const auto seconds = parseInternetDateTime(*timestamp);
    if (!seconds)
        return std::unexpected(ContentReadError{ContentReadError::Kind::badValue, "Timestamp: " + timestamp->substr(0, 80)});
    info.releaseTimestamp = *seconds;
    auto announcer = text(*root, "Announcer");
    if (!announcer)
        return std::unexpected(announcer.error());
    const auto who = releaseAnnouncer(*announcer);
    if (!who)
        return std::unexpected(ContentReadError{ContentReadError::Kind::badValue, "Announcer: " + announcer->substr(0, 80)});
    info.announcer = *who;
    const auto notes = root->find("Notes");
    if (notes == root->end())
        return std::unexpected(ContentReadError{ContentReadError::Kind::missingKey, "Notes"});
    const auto *categories = notes->second.dictionary();
    if (!categories)
        return std::unexpected(ContentReadError{ContentReadError::Kind::wrongType, "Notes: dictionary expected"});
    for (const auto &[key, value] : *categories) {
        // Every entry must be a list of texts, also under a key no category names.
        auto items = texts(*categories, key);
        if (!items)
            return std::unexpected(ContentReadError{items.error().kind, "Notes." + items.error().detail});
        // A key that names no category has been checked by now and is dropped without an error.
        if (const auto type = appFeatureType(key))
            info.notes[*type] = std::move(*items);
    }
    return info;
}

// An unreadable resource and a broken list both give nothing; callers that need the reason use
// readReleaseInfo.
std::optional<AppReleaseInfo> loadReleaseInfo(std::string_view plist)
{
    auto bytes = content_files::readResource(plist);
    if (!bytes)
        return std::nullopt;
    auto info = readReleaseInfo(*bytes);
    if (!info)
        return std::nullopt;
    return std::move(*info);
}

}  // namespace app
