#pragma once
// The running app's four-part version, the kind of this launch against the version
// stored at the last save, and that save. The stored version is the custom object
// "AppVersion" of the kit's standard settings suite (AppEnvironment.h).
//
// Launch kinds compare (major, minor, patch) as numbers in that order: a running
// version below the stored one is a downgrade, never an update; the build number is
// never compared.
//
// Thread rules: any thread (the suite is thread-safe).

#include <VantorAppKit/CustomObjects.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace appkit {

struct AppVersion {
    std::int64_t major = 0;
    std::int64_t minor = 0;
    std::int64_t patch = 0;
    std::int64_t build = 0;

    // From "CFBundleShortVersionString" and "CFBundleVersion" of the main bundle: all
    // zero when either is missing or not text; a piece that does not parse gives 0.
    static AppVersion current();
    // The same from the two texts (none: missing).
    static AppVersion from(const std::optional<std::string> &shortVersion, const std::optional<std::string> &build);

    // "major.minor.patch.build".
    std::string string() const;
    bool isTheSameMinorRelease(const AppVersion &other) const { return major == other.major && minor == other.minor; }
    bool isTheSamePatchRelease(const AppVersion &other) const
    {
        return isTheSameMinorRelease(other) && patch == other.patch;
    }
    bool operator==(const AppVersion &) const = default;
};

// Whole text: an optional sign and ASCII digits, fitting 64 bits.
std::optional<std::int64_t> parseInteger(std::string_view text);

template <>
struct CustomObjectCoding<AppVersion> {
    static std::expected<nlohmann::ordered_json, EncodingError> encode(const AppVersion &version);
    static std::expected<AppVersion, DecodingError> decode(const nlohmann::json &json);
};

enum class AppLaunchType {
    sameVersion,
    firstLaunch,
    maintenenceRelease,
    featureRelease,
    landmarkRelease,
    downgrade,  // the running (major, minor, patch) is below the stored one
};
std::string_view text(AppLaunchType type);

// The kind of launch from a stored version (none: never saved) to a running one.
AppLaunchType launchType(const std::optional<AppVersion> &stored, const AppVersion &running);

class AppLaunchInfo {
public:
    AppLaunchInfo() = delete;
    static constexpr std::string_view kAppVersionKey = "AppVersion";
    static std::optional<AppVersion> lastAppVersion();
    // Stores nothing.
    static AppLaunchType launchType();
    // Keeps the previous entry when the version cannot be stored.
    static void saveCurrentAppVersion();
};

}  // namespace appkit
