#pragma once
// The app's version number as a value. The text is kept unchanged and interpreted
// only when compared: up to three dot-separated numbers, missing ones counting as 0.

#include <array>
#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <App/Settings/Serializable.h>

namespace app {

enum class VersionUpdateKind : std::uint8_t {
    sameVersion,
    firstLaunch,
    otherChange,
    patchUpdate,
    minorUpdate,
    majorUpdate,
};

struct FotaroVersion {
    std::string string;

    FotaroVersion() = default;
    FotaroVersion(std::string text) : string(std::move(text)) {}
    FotaroVersion(const char *text) : string(text) {}

    // The normalised text: the first three non-empty dot-separated pieces, each
    // taken unchanged, missing ones "0" (5.5 gives 5.5.0, the empty text 0.0.0).
    std::string description() const;
    // Major, minor, patch: each piece of the normalised text read as a decimal
    // integer (optional sign, digits only, fits 64 bits), 0 otherwise.
    std::array<std::int64_t, 3> components() const;

    // True when every piece of the normalised text is a decimal number ("5.5",
    // "10.0.1"); false for texts such as "abc" or "5.x", which no comparison can
    // place among real versions.
    bool isNumeric() const;

    // Equal when the normalised texts are equal.
    friend bool operator==(const FotaroVersion &a, const FotaroVersion &b);
    // The normalised texts compared numerically (digit runs by value, no locale).
    friend std::weak_ordering operator<=>(const FotaroVersion &a, const FotaroVersion &b);

    // How the step from a stored version to the running one is classified.
    static VersionUpdateKind updateKind(const std::optional<FotaroVersion> &from, const FotaroVersion &to);
};

// Numeric string comparison: digit runs compared by their value, other characters
// by code unit.
std::weak_ordering compareNumerically(std::string_view a, std::string_view b);

template<>
struct Serializable<FotaroVersion> {
    using SerializedType = std::string;
    static std::string serialized(const FotaroVersion &v) { return v.string; }
    static std::optional<FotaroVersion> deserialize(const std::string &s) { return FotaroVersion(s); }
};

}  // namespace app

template<>
struct std::hash<app::FotaroVersion> {
    std::size_t operator()(const app::FotaroVersion &v) const noexcept
    {
        return std::hash<std::string>{}(v.description());
    }
};
