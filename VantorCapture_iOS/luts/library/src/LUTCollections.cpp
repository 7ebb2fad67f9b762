/*
 * Turns raw numbers into enum values, maps color spaces between the LUT library and Patinor, and
 * builds the filtered and sorted list of a collection. makeCollectionState drives the list: it
 * filters first, then hands what is left to one of the sort functions, which compute one key per
 * element and sort stably. Order by name rests on textOrderKey, so that canonically equal
 * spellings compare the same.
 */
#include <App/LutLibrary/LUTCollections.h>

#include <App/Files/FileHelpers.h>
#include <Patinor/PixelBufferColorSpace.h>

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <utility>

namespace app {

namespace fs = std::filesystem;

// The cast relies on the enum's values running from 0 without gaps, in step with the array of all
// cases. If that array holds five cases, 4 is accepted, while 5 and -1 give none.
std::optional<LUTIOColorSpace> lutIOColorSpaceFromRawValue(std::int64_t raw)
{
    if (raw < 0 || raw >= static_cast<std::int64_t>(kLUTIOColorSpaceAllCases.size()))
        return std::nullopt;
    return static_cast<LUTIOColorSpace>(raw);
}

std::optional<LUTSort> lutSortFromRawValue(std::int64_t raw)
{
    if (raw < 0 || raw >= static_cast<std::int64_t>(kLUTSortAllCases.size()))
        return std::nullopt;
    return static_cast<LUTSort>(raw);
}

std::optional<LUTFilterMode> lutFilterModeFromRawValue(std::int64_t raw)
{
    if (raw < 0 || raw >= static_cast<std::int64_t>(kLUTFilterModeAllCases.size()))
        return std::nullopt;
    return static_cast<LUTFilterMode>(raw);
}

std::optional<patinor::PixelBufferColorSpace> pixelBufferColorSpace(LUTIOColorSpace space)
{
    using patinor::PixelBufferColorSpace;
    switch (space) {
    case LUTIOColorSpace::unspecified: return std::nullopt;
    case LUTIOColorSpace::rec709: return PixelBufferColorSpace::REC_709();
    case LUTIOColorSpace::rec2020: return PixelBufferColorSpace::REC_2020();
    case LUTIOColorSpace::p3: return PixelBufferColorSpace::DISPLAY_P3();
    case LUTIOColorSpace::appleLog: return PixelBufferColorSpace::APPLE_LOG();
    }
    // Reached only when space holds a value that matches no case above.
    return std::nullopt;
}

// The reverse of pixelBufferColorSpace, but not for all inputs: a color space without a match here
// becomes unspecified, so a round trip can lose it.
LUTIOColorSpace lutIOColorSpace(const std::optional<patinor::PixelBufferColorSpace> &space)
{
    using patinor::PixelBufferColorSpace;
    if (!space)
        return LUTIOColorSpace::unspecified;
    if (*space == PixelBufferColorSpace::REC_709())
        return LUTIOColorSpace::rec709;
    if (*space == PixelBufferColorSpace::REC_2020())
        return LUTIOColorSpace::rec2020;
    if (*space == PixelBufferColorSpace::DISPLAY_P3())
        return LUTIOColorSpace::p3;
    if (*space == PixelBufferColorSpace::APPLE_LOG())
        return LUTIOColorSpace::appleLog;
    return LUTIOColorSpace::unspecified;
}

std::string_view name(LUTSort sort)
{
    return sort == LUTSort::alphabetical ? "Alphabetical" : "Recently Used";
}

std::string_view id(LUTSort sort)
{
    return name(sort);
}

std::string_view id(LUTFilterMode mode)
{
    return mode == LUTFilterMode::all ? "all" : "Matching Video Input";
}

// A folder is identified by its path, so its id changes when it is renamed or moved. folder_ must
// be set whenever kind_ is folder; it is read without a check.
std::string LUTCollection::id() const
{
    switch (kind_) {
    case Kind::folder: return folder_->standardizedPath();
    case Kind::favs: return "_FAVORITES";
    case Kind::builtIn: return "_VANTOR";
    case Kind::user: return "_USER";
    }
    return {};
}

std::string LUTCollection::title() const
{
    switch (kind_) {
    case Kind::folder: return folder_->displayName();
    case Kind::favs: return "Favorites";
    case Kind::builtIn: return "Vantor";
    case Kind::user: return "User";
    }
    return {};
}

namespace {

bool isValidUtf8(std::string_view text)
{
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t i = 0;
    while (i < length) {
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        if (c < 0)
            return false;
    }
    return true;
}

const icu::Normalizer2 *nfc()
{
    // Looked up once. The instance belongs to ICU and must not be deleted; if the lookup fails,
    // the null is kept and textOrderKey falls back to the raw text.
    static const icu::Normalizer2 *normalizer = [] {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Normalizer2 *n = icu::Normalizer2::getNFCInstance(status);
        return U_SUCCESS(status) ? n : nullptr;
    }();
    return normalizer;
}

}  // namespace

// Keys are meant to be compared byte by byte. "é" as one code point (C3 A9) and as "e" with a
// combining accent (65 CC 81) both give C3 A9. Case is not folded, so "Zoo" sorts before "apple".
// Text that cannot be normalized is its own key.
std::string textOrderKey(std::string_view text)
{
    // fromUTF8 would turn malformed bytes into replacement characters and could make different
    // names equal, so such text is caught first.
    if (text.size() > static_cast<std::size_t>(INT32_MAX) || !isValidUtf8(text))
        return std::string(text);
    const icu::Normalizer2 *normalizer = nfc();
    if (!normalizer)
        return std::string(text);
    const icu::UnicodeString source = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    UErrorCode status = U_ZERO_ERROR;
    if (normalizer->isNormalized(source, status) && U_SUCCESS(status))
        return std::string(text);
    // ICU functions do nothing when entered with a failure status, and isNormalized may have left
    // one.
    status = U_ZERO_ERROR;
    const icu::UnicodeString normal = normalizer->normalize(source, status);
    if (U_FAILURE(status))
        return std::string(text);
    std::string key;
    normal.toUTF8String(key);
    return key;
}

bool textOrderLess(std::string_view a, std::string_view b)
{
    // Builds both keys on each call; the sorts below build each key only once.
    return textOrderKey(a) < textOrderKey(b);
}

std::string lutSortName(const LUTFile &file)
{
    return file.url().stem().string();
}

namespace {

// Stable sort of `items` by a key computed once per element.
template<typename T, typename Key, typename MakeKey, typename Less>
void stableSortByKey(std::vector<T> &items, MakeKey makeKey, Less less)
{
    // Pairing keys with indexes means elements are moved only after the order is known. Keys b, a,
    // a give (b,0), (a,1), (a,2), which sort to (a,1), (a,2), (b,0).
    std::vector<std::pair<Key, std::size_t>> keyed;
    keyed.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i)
        keyed.emplace_back(makeKey(items[i]), i);
    std::stable_sort(keyed.begin(), keyed.end(), [&](const auto &a, const auto &b) { return less(a.first, b.first); });
    std::vector<T> sorted;
    sorted.reserve(items.size());
    // Each index occurs once, so no element is moved from twice.
    for (const auto &[key, index] : keyed)
        sorted.push_back(std::move(items[index]));
    items = std::move(sorted);
}

}  // namespace

void sortAlphabetically(std::vector<DisplayableLUT> &luts)
{
    stableSortByKey<DisplayableLUT, std::string>(
        luts, [](const DisplayableLUT &lut) { return textOrderKey(lutSortName(lut.file)); }, std::less<>());
}

// Latest access first; LUTs with equal dates keep their order.
void sortByRecentUse(std::vector<DisplayableLUT> &luts)
{
    stableSortByKey<DisplayableLUT, FileDate>(
        luts, [](const DisplayableLUT &lut) { return contentAccessDate(lut.file.url()); }, std::greater<>());
}

void sortFolders(std::vector<LUTFolder> &folders)
{
    stableSortByKey<LUTFolder, std::string>(
        folders, [](const LUTFolder &folder) { return textOrderKey(folder.displayName()); }, std::less<>());
}

LUTCollectionState makeCollectionState(LUTCollection collection, LUTSort sort, LUTFilterMode filter,
                                       std::vector<DisplayableLUT> unfiltered, LUTIOColorSpace videoColorSpace)
{
    LUTCollectionState state{std::move(collection), sort, filter, {}, false};
    // Must be read before unfiltered is moved from.
    const bool hadAny = !unfiltered.empty();
    if (filter == LUTFilterMode::matchingInputColorSpace) {
        for (auto &lut : unfiltered) {
            // A LUT that states no input space suits any video; a rec709 LUT is dropped when the
            // video is appleLog.
            if (lut.inputColorSpace == LUTIOColorSpace::unspecified || lut.inputColorSpace == videoColorSpace)
                state.luts.push_back(std::move(lut));
        }
    } else {
        state.luts = std::move(unfiltered);
    }
    if (sort == LUTSort::alphabetical)
        sortAlphabetically(state.luts);
    else
        sortByRecentUse(state.luts);
    // Three LUTs of which none match give true; a collection that was empty from the start gives
    // false.
    state.filterReturnedNoResults = hadAny && state.luts.empty();
    return state;
}

}  // namespace app
