/*
 * Stores pairing records and announcements as JSON bytes in a defaults suite, each under a key
 * computed from a prefix, a stem and an identifier. Saving runs from the record through encode to
 * store, and removal is the same write with no value. Loading goes the other way and treats
 * unreadable bytes as an absent record. Reads and writes have to build their keys with the same
 * functions, because the upper-casing of pairing identifiers happens there.
 */
#include <App/Settings/StandardDefaultsRecords.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <App/Constants/Identifiers.h>
#include <App/Settings/KeyValueStore.h>
#include <Platform/Defaults/Suite.h>

#include "SettingsLog.h"

namespace app {

namespace {

// Changes only the ASCII letters a to z, whatever the locale, so "ab-1f" becomes "AB-1F" and other
// bytes stay as they are.
std::string upper(std::string_view text)
{
    std::string out(text);
    for (char &c : out) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

std::string pairingRecordKeyPrefix()
{
    return std::string(kAppIdentifierPrefix) + std::string(kPairingRecordKeyStem);
}

// JSON bytes of a record, or none when it cannot be encoded.
std::optional<platform::defaults::Data> encode(const nlohmann::json &json)
{
    // dump throws when a string in the record is not valid UTF-8, which is turned into none here.
    try {
        const std::string text = json.dump();
        return platform::defaults::Data(text.begin(), text.end());
    } catch (const nlohmann::json::exception &) {
        return std::nullopt;
    }
}

void store(platform::defaults::Suite &standard, const std::string &key, std::optional<platform::defaults::Data> bytes)
{
    std::optional<platform::defaults::Value> value;
    if (bytes)
        value = platform::defaults::Value(std::move(*bytes));
    // A failed write is only logged; callers get no result to check.
    if (auto result = standard.set(key, std::move(value)); !result)
        settings_log::fileIOError(fmt::format("Could not write {}: {}", key, result.error().text()));
}

}  // namespace

std::string pairingRecordKey(std::string_view osmoUUID)
{
    return pairingRecordKeyPrefix() + upper(osmoUUID);
}

// No campaign name and an empty one give the same key, which ends at the stem.
std::string announcementKey(std::optional<std::string_view> campaignName)
{
    return std::string(kDefaultsKeyPrefix) + std::string(kAnnouncementKeyStem) +
           std::string(campaignName.value_or(std::string_view()));
}

bool isStandardDefaultsRecordKey(std::string_view fullKey)
{
    // Pairing keys start with their own prefix, so they are tested before the general defaults
    // prefix can reject them.
    if (fullKey.starts_with(pairingRecordKeyPrefix()))
        return true;
    if (!fullKey.starts_with(kDefaultsKeyPrefix))
        return false;
    return fullKey.substr(kDefaultsKeyPrefix.size()).starts_with(kAnnouncementKeyStem);
}

void savePairingRecord(platform::defaults::Suite &standard, const HasPairedWithOsmo &record)
{
    // The identifier inside the record is upper-cased too, so that it agrees with the one in the
    // key.
    HasPairedWithOsmo normalised{upper(record.osmoUUID)};
    store(standard, pairingRecordKey(record.osmoUUID), encode(toJson(normalised)));
}

bool hasPairingRecord(const platform::defaults::Suite &standard, std::string_view osmoUUID)
{
    // Only presence counts; the stored value is not decoded.
    return standard.object(pairingRecordKey(osmoUUID)).has_value();
}

void removePairingRecord(platform::defaults::Suite &standard, std::string_view osmoUUID)
{
    store(standard, pairingRecordKey(osmoUUID), std::nullopt);
}

void saveAnnouncement(platform::defaults::Suite &standard, const Announcement &announcement)
{
    store(standard, announcementKey(announcement.contents.campaignName), encode(toJson(announcement)));
}

std::optional<Announcement> loadAnnouncement(const platform::defaults::Suite &standard,
                                             std::optional<std::string_view> campaignName)
{
    auto bytes = standard.data(announcementKey(campaignName));
    if (!bytes)
        return std::nullopt;
    // The false argument turns exceptions off, so malformed JSON comes back as a discarded value
    // to be tested.
    nlohmann::json json = nlohmann::json::parse(bytes->begin(), bytes->end(), nullptr, false);
    if (json.is_discarded())
        return std::nullopt;
    auto announcement = announcementFromJson(json);
    if (!announcement)
        return std::nullopt;
    return std::move(*announcement);
}

}  // namespace app
