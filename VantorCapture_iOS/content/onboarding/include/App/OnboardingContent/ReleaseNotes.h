#pragma once
// Release notes of a version: a property list of the content folder named after the
// version with every "." replaced by "_" ("5_7_1.plist"), its root a dictionary of
// "Version", "Timestamp" (an ISO 8601 internet date-time: "2026-05-01T09:30:00Z",
// "…+02:00"), "Announcer" (one announcer's name), "Notification", "Blurb" (texts)
// and "Notes" (category → array of texts; unknown categories are dropped).
//
// Thread rules: the main thread (the folder setting); readReleaseInfo() is pure.

#include <App/ContentValues/AppReleaseInfo.h>
#include <App/OnboardingContent/ContentReadError.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace app {

// The resource name of a version's notes ("5.7.1" → "5_7_1").
std::string releaseNotesName(std::string_view version);

// The notes `plist` (without ".plist") of the content folder; nothing when missing
// or unusable (not logged).
std::optional<AppReleaseInfo> loadReleaseInfo(std::string_view plist);
std::expected<AppReleaseInfo, ContentReadError> readReleaseInfo(std::span<const std::uint8_t> bytes);

// Seconds since 1970 of an ISO 8601 internet date-time (date, "T", time with
// optional fraction, "Z" or a ±hh:mm offset); nothing for any other text.
std::optional<double> parseInternetDateTime(std::string_view text);

}  // namespace app
