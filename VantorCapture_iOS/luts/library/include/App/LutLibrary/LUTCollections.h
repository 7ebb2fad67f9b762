#pragma once
// The browser's view of the library: displayable LUTs, collections, the collection
// state, the colour spaces a LUT expects and produces, and the orders and the filter
// that make a collection's list.
//
// Text order (LUT and folder names): Unicode scalar values compared one by one after
// canonical composition (NFC): case-sensitive, independent of the locale. Sorts are
// stable.
//
// Thread rules: plain values and pure functions, except that the recently-used order
// reads the files' access dates.

#include <App/LutLibrary/LUTRecords.h>
#include <App/LutValues/LutValues.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace patinor {
struct PixelBufferColorSpace;
}

namespace app {

enum class LUTIOColorSpace : std::int32_t { unspecified = 0, rec709 = 1, rec2020 = 2, p3 = 3, appleLog = 4 };
inline constexpr std::array<LUTIOColorSpace, 5> kLUTIOColorSpaceAllCases = {
    LUTIOColorSpace::unspecified, LUTIOColorSpace::rec709, LUTIOColorSpace::rec2020, LUTIOColorSpace::p3,
    LUTIOColorSpace::appleLog};

// Raw values 0...4; anything else is none.
std::optional<LUTIOColorSpace> lutIOColorSpaceFromRawValue(std::int64_t raw);
std::optional<LUTSort> lutSortFromRawValue(std::int64_t raw);
std::optional<LUTFilterMode> lutFilterModeFromRawValue(std::int64_t raw);

// The frame engine's colour space of a case; none for unspecified.
std::optional<patinor::PixelBufferColorSpace> pixelBufferColorSpace(LUTIOColorSpace space);
// Rec.709, Rec.2020, Display P3 and Apple Log map to their cases; none and any other
// colour space to unspecified.
LUTIOColorSpace lutIOColorSpace(const std::optional<patinor::PixelBufferColorSpace> &space);

// "Alphabetical", "Recently Used".
std::string_view name(LUTSort sort);
std::string_view id(LUTSort sort);
// "all", "Matching Video Input".
std::string_view id(LUTFilterMode mode);

struct DisplayableLUT {
    LUTFile file;
    bool isFavorite = false;
    bool isEditable = false;
    LUTIOColorSpace inputColorSpace = LUTIOColorSpace::unspecified;
    LUTIOColorSpace outputColorSpace = LUTIOColorSpace::unspecified;
    bool imageIsStale = false;

    const std::string &id() const { return file.standardizedPath(); }
    friend bool operator==(const DisplayableLUT &, const DisplayableLUT &) = default;
};

class LUTCollection {
public:
    enum class Kind : std::uint8_t { folder, favs, builtIn, user };

    static LUTCollection folder(LUTFolder folder) { return LUTCollection(Kind::folder, std::move(folder)); }
    static LUTCollection favs() { return LUTCollection(Kind::favs, std::nullopt); }
    static LUTCollection builtIn() { return LUTCollection(Kind::builtIn, std::nullopt); }
    static LUTCollection user() { return LUTCollection(Kind::user, std::nullopt); }

    Kind kind() const { return kind_; }
    // The folder of a folder collection.
    const std::optional<LUTFolder> &lutFolder() const { return folder_; }
    // The folder's standardised path, or "_FAVORITES", "_VANTOR", "_USER".
    std::string id() const;
    // The folder's name without extension, or "Favorites", "Vantor", "User".
    std::string title() const;

    friend bool operator==(const LUTCollection &, const LUTCollection &) = default;

private:
    LUTCollection(Kind kind, std::optional<LUTFolder> folder) : kind_(kind), folder_(std::move(folder)) {}
    Kind kind_;
    std::optional<LUTFolder> folder_;
};

struct LUTCollectionState {
    LUTCollection collection = LUTCollection::user();
    LUTSort sort = LUTSort::alphabetical;
    LUTFilterMode filter = LUTFilterMode::all;
    std::vector<DisplayableLUT> luts;
    bool filterReturnedNoResults = false;
};

// The key under which names compare: the NFC form of valid UTF-8 (whose byte order
// is the order of its scalar values), the bytes as they are otherwise.
std::string textOrderKey(std::string_view text);
// a < b in the library's text order.
bool textOrderLess(std::string_view a, std::string_view b);

// A LUT's name for ordering: its file name without the extension.
std::string lutSortName(const LUTFile &file);

// Stable sorts. Access dates are read once per LUT per sort (a file whose date
// cannot be read counts as the distant past and goes last).
void sortAlphabetically(std::vector<DisplayableLUT> &luts);
void sortByRecentUse(std::vector<DisplayableLUT> &luts);
void sortFolders(std::vector<LUTFolder> &folders);

// Filters and orders a collection's list into a state: with the matching filter only
// LUTs whose input is unspecified or equals `videoColorSpace` stay.
LUTCollectionState makeCollectionState(LUTCollection collection, LUTSort sort, LUTFilterMode filter,
                                       std::vector<DisplayableLUT> unfiltered, LUTIOColorSpace videoColorSpace);

}  // namespace app
