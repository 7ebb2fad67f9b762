#pragma once
// The stored active LUT and the LUT browser's sort and filter choices.

#include <array>
#include <cstdint>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include <App/Coding/DecodingError.h>

namespace app {

// Stored as their raw integers.
enum class LUTSort : std::int32_t { alphabetical = 0, recentlyUsed = 1 };
inline constexpr std::array<LUTSort, 2> kLUTSortAllCases = {LUTSort::alphabetical, LUTSort::recentlyUsed};
enum class LUTFilterMode : std::int32_t { all = 0, matchingInputColorSpace = 1 };
inline constexpr std::array<LUTFilterMode, 2> kLUTFilterModeAllCases = {LUTFilterMode::all,
                                                                        LUTFilterMode::matchingInputColorSpace};

// A LUT file as a path below one of the two library roots.
struct RelativeLUTFile {
    enum class LUTBaseDirectory : std::uint8_t { user, builtIn };
    LUTBaseDirectory base = LUTBaseDirectory::user;
    std::string path;  // folder names and file name joined by "/", no leading "/"

    friend bool operator==(const RelativeLUTFile &, const RelativeLUTFile &) = default;
};

// The active LUT as stored.
struct StorableLUTSettings {
    RelativeLUTFile lutFile;
    float intensity = 1.0f;
    bool applyToRecording = false;

    friend bool operator==(const StorableLUTSettings &, const StorableLUTSettings &) = default;
};

// {"user":{}} or {"builtIn":{}}; reading counts only those two keys and needs
// exactly one of them, holding an object.
nlohmann::json toJson(RelativeLUTFile::LUTBaseDirectory base);
Decoded<RelativeLUTFile::LUTBaseDirectory> lutBaseDirectoryFromJson(const nlohmann::json &json,
                                                                    const std::string &path = {});
// {"base": <base>, "path": <text>}
nlohmann::json toJson(const RelativeLUTFile &file);
Decoded<RelativeLUTFile> relativeLUTFileFromJson(const nlohmann::json &json, const std::string &path = {});
// {"lutFile": <file>, "intensity": <number>, "applyToRecording": <bool>}, all required.
nlohmann::json toJson(const StorableLUTSettings &settings);
Decoded<StorableLUTSettings> storableLUTSettingsFromJson(const nlohmann::json &json);

}  // namespace app
