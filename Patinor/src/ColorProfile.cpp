/*
 * Maps colour profiles to their raw text, position and parameter buffer, and back, through one
 * constant table. A lookup by profile falls back to the first row, while one by text or number
 * gives nothing when no row matches.
 */
#include <Patinor/ColorProfile.h>

namespace patinor {

namespace {

struct ProfileRow {
    ColorProfile profile;
    std::string_view rawValue;
    ColorProfileBuffer buffer;
};

// One table for the raw values and the parameters, indexed by the case's position.
constexpr std::array<ProfileRow, 3> kProfiles = {{
    {ColorProfile::none, "none", {0.0f, 1.0f, 1.0f, 1.0f}},
    {ColorProfile::flat, "flat", {0.1f, 0.9f, 0.9f, 0.9f}},
    {ColorProfile::vantorLog, "vantorLog", {0.25f, 0.75f, 0.75f, 0.75f}},
}};

// The enum value is the row number, so the rows must keep the enum's order; a value past the
// table, such as 3, reads as none.
const ProfileRow &row(ColorProfile profile)
{
    const auto i = static_cast<std::size_t>(profile);
    return i < kProfiles.size() ? kProfiles[i] : kProfiles[0];
}

}  // namespace

std::string_view rawValue(ColorProfile profile) { return row(profile).rawValue; }

std::optional<ColorProfile> colorProfileFromRawValue(std::string_view text)
{
    for (const auto &r : kProfiles)
        if (r.rawValue == text)
            return r.profile;
    return std::nullopt;
}

int index(ColorProfile profile) { return static_cast<int>(row(profile).profile); }

std::optional<ColorProfile> colorProfileFromIndex(int i)
{
    // Only 0 to 2 pass; a negative number must stop here, since the cast would make it a huge
    // index.
    if (i < 0 || i >= static_cast<int>(kProfiles.size()))
        return std::nullopt;
    return kProfiles[static_cast<std::size_t>(i)].profile;
}

ColorProfileBuffer colorProfileBuffer(ColorProfile profile) { return row(profile).buffer; }

}  // namespace patinor
