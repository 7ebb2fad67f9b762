#pragma once
// Records the app keeps in its standard defaults (not in the shared settings suite),
// each as JSON bytes under its own key: the pairing record of each gimbal and the
// state of each announcement. No operation reports an error: an encoding failure
// removes the record, a decoding failure reads as no record.
//
// Thread rules: any thread.

#include <optional>
#include <string>
#include <string_view>

#include <App/ContentValues/Announcement.h>
#include <App/Settings/GimbalSettingValues.h>

namespace platform::defaults {
class Suite;
}

namespace app {

inline constexpr std::string_view kPairingRecordKeyStem = ".userdefaults.HasPairedWithOsmo.";
inline constexpr std::string_view kAnnouncementKeyStem = "announcement.";

// The app identifier prefix, ".userdefaults.HasPairedWithOsmo." and the UUID in
// upper case: the one key of a gimbal's pairing record, whatever the case of the
// text given. The records sit under the app identifier prefix, not under the
// defaults-key prefix of the settings: the gimbal model has always written them there.
std::string pairingRecordKey(std::string_view osmoUUID);
// The defaults-key prefix, "announcement." and the name (nothing after the dot
// when there is no name).
std::string announcementKey(std::optional<std::string_view> campaignName);
// Whether a full key is one of these records' keys.
bool isStandardDefaultsRecordKey(std::string_view fullKey);

void savePairingRecord(platform::defaults::Suite &standard, const HasPairedWithOsmo &record);
// Whether anything is stored under the gimbal's record key (the record is never
// decoded: any value there counts as a pairing).
bool hasPairingRecord(const platform::defaults::Suite &standard, std::string_view osmoUUID);
void removePairingRecord(platform::defaults::Suite &standard, std::string_view osmoUUID);

void saveAnnouncement(platform::defaults::Suite &standard, const Announcement &announcement);
std::optional<Announcement> loadAnnouncement(const platform::defaults::Suite &standard,
                                             std::optional<std::string_view> campaignName);

}  // namespace app
