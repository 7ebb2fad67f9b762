#pragma once
// The release notes of one app version: who signs them, when the version was
// released, the card's headline, the opening paragraph and the notes by category.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace app {

// The categories of the notes, in their display order.
enum class AppFeatureType : std::uint8_t { general, photo, video, slowShutter, timelapse, gallery, bugfix };

inline constexpr std::array<AppFeatureType, 7> kAppFeatureTypes = {
    AppFeatureType::general,   AppFeatureType::photo,   AppFeatureType::video, AppFeatureType::slowShutter,
    AppFeatureType::timelapse, AppFeatureType::gallery, AppFeatureType::bugfix,
};

// The stored form ("slow shutter"), the section's title ("Slow Shutter") and icon.
std::string_view rawValue(AppFeatureType type);
std::string_view sectionTitle(AppFeatureType type);
std::string_view sectionIcon(AppFeatureType type);
// Exact match of a stored form ("Video" is none).
std::optional<AppFeatureType> appFeatureType(std::string_view raw);

// The people who sign the notes. The raw value is the display name and the name of
// the avatar image.
enum class ReleaseAnnouncer : std::uint8_t { mara, jonas, priya };
inline constexpr std::array<ReleaseAnnouncer, 3> kReleaseAnnouncers = {ReleaseAnnouncer::mara, ReleaseAnnouncer::jonas,
                                                                      ReleaseAnnouncer::priya};
std::string_view rawValue(ReleaseAnnouncer announcer);
std::optional<ReleaseAnnouncer> releaseAnnouncer(std::string_view raw);

struct AppReleaseInfo {
    std::string version;
    double releaseTimestamp = 0;  // seconds since 1970-01-01 00:00:00 UTC
    ReleaseAnnouncer announcer = ReleaseAnnouncer::mara;
    std::string notificationText;
    std::string blurb;
    std::map<AppFeatureType, std::vector<std::string>> notes;

    friend bool operator==(const AppReleaseInfo &, const AppReleaseInfo &) = default;
};

}  // namespace app
