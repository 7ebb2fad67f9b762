/*
 * Checks the ordering, filtering and identity of LUT lists. The sort functions reorder a vector in
 * place, while makeCollectionState sorts and filters in one call and reports whether the filter
 * removed everything. Records are built from path strings alone, and files are created just for
 * the recent-use order, which needs real timestamps.
 */
#include <App/LutLibrary/LUTCollections.h>

#include <Patinor/PixelBufferColorSpace.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using app::DisplayableLUT;
using app::LUTFile;
using app::LUTIOColorSpace;

// Varies the path and input colour space and fixes the other fields, so a difference in a result
// comes from those two. The initialisers are positional and must follow the field order of
// DisplayableLUT.
DisplayableLUT lut(const std::string &path, LUTIOColorSpace input = LUTIOColorSpace::unspecified)
{
    return DisplayableLUT{LUTFile(path), false, true, input, LUTIOColorSpace::unspecified, false};
}

std::vector<std::string> paths(const std::vector<DisplayableLUT> &luts)
{
    std::vector<std::string> out;
    for (const auto &l : luts)
        out.push_back(l.file.url().string());
    return out;
}

TEST(LUTOrdering, AlphabeticalIsScalarOrderAfterCompositionAndStable)
{
    // "e" + combining acute is "é" once composed: it sorts after "f" and equals the
    // composed spelling, which keeps the listed order.
    const std::string composed = "/l/\xC3\xA9t\xC3\xA9.cube";
    const std::string decomposed = "/l/e\xCC\x81te\xCC\x81.cube";
    struct Case {
        std::vector<std::string> listed;
        std::vector<std::string> expected;
    };
    // The key is the file name without folder or extension, so "A.cube", "A.CUBE" and "x/A.cube"
    // tie and keep their listed order. Comparison is by code point: "B" (0x42) precedes "a"
    // (0x61), and "Look 10" precedes "Look 2" because "1" is below "2".
    const Case cases[] = {
        {{"/l/b.cube", "/l/B.cube", "/l/a.cube"}, {"/l/B.cube", "/l/a.cube", "/l/b.cube"}},
        {{"/l/apple.cube", "/l/Zebra.cube"}, {"/l/Zebra.cube", "/l/apple.cube"}},
        {{"/l/Look 2.cube", "/l/Look 10.cube"}, {"/l/Look 10.cube", "/l/Look 2.cube"}},
        {{"/l/A.cube", "/l/A.CUBE", "/l/x/A.cube"}, {"/l/A.cube", "/l/A.CUBE", "/l/x/A.cube"}},
        {{"/l/A.CUBE", "/l/A.cube"}, {"/l/A.CUBE", "/l/A.cube"}},
        {{decomposed, "/l/f.cube"}, {"/l/f.cube", decomposed}},
        {{decomposed, composed}, {decomposed, composed}},
        {{composed, decomposed}, {composed, decomposed}},
        {{"/l/\xC3\xA9.cube", "/l/z.cube", "/l/\xE2\x84\xAB.cube"},
         // U+212B (Angstrom sign) composes to U+00C5, which sorts before U+00E9.
         {"/l/z.cube", "/l/\xE2\x84\xAB.cube", "/l/\xC3\xA9.cube"}},
    };
    for (const auto &c : cases) {
        std::vector<DisplayableLUT> luts;
        for (const auto &p : c.listed)
            luts.push_back(lut(p));
        app::sortAlphabetically(luts);
        EXPECT_EQ(paths(luts), c.expected);
    }
}

TEST(LUTOrdering, FoldersByNameWithoutExtension)
{
    // "a.x" and "a" both reduce to "a" and keep their listed order, while "B" sorts ahead of them
    // by code point.
    std::vector<app::LUTFolder> folders{app::LUTFolder("/l/b/"), app::LUTFolder("/l/B/"), app::LUTFolder("/l/a.x/"),
                                        app::LUTFolder("/l/a/")};
    app::sortFolders(folders);
    std::vector<std::string> names;
    for (const auto &f : folders)
        names.push_back(f.url().string());
    EXPECT_EQ(names, (std::vector<std::string>{"/l/B/", "/l/a.x/", "/l/a/", "/l/b/"}));
}

TEST(LUTOrdering, RecentlyUsedLatestFirstUnreadableLast)
{
    // The process id keeps test processes running at the same time out of each other's directory.
    const fs::path dir = fs::temp_directory_path() / ("vantor-lut-order-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    auto touch = [&](const std::string &name, long seconds) {
        const fs::path p = dir / name;
        // The temporary stream closes at the end of this statement, before the times are set; a
        // later flush would replace the chosen modification time.
        std::ofstream(p) << "x";
        // Access and modification time get the same value, so the expected order holds whichever
        // of the two the sort reads.
        const timespec times[2] = {{seconds, 0}, {seconds, 0}};
        ::utimensat(AT_FDCWD, p.c_str(), times, 0);
        return p.string();
    };
    const auto old = touch("old.cube", 1000);
    const auto newest = touch("new.cube", 3000);
    const auto middle = touch("middle.cube", 2000);
    const auto tieA = touch("tieA.cube", 2000);
    const std::string missing = (dir / "missing.cube").string();
    // The missing file is listed first to show that it is moved to the end. "middle" and "tieA"
    // share second 2000, so their listed order decides.
    std::vector<DisplayableLUT> luts{lut(missing), lut(old), lut(middle), lut(newest), lut(tieA)};
    app::sortByRecentUse(luts);
    EXPECT_EQ(paths(luts), (std::vector<std::string>{newest, middle, tieA, old, missing}));
    fs::remove_all(dir);
}

TEST(LUTFiltering, MatchingInputKeepsUnspecifiedAndEqual)
{
    using CS = LUTIOColorSpace;
    struct Case {
        app::LUTFilterMode filter;
        CS video;
        std::vector<CS> inputs;
        std::size_t kept;
        bool noResults;
    };
    // An unspecified LUT input passes for any video, but an unspecified video doesn't match every
    // LUT: it keeps 1 of the 3. noResults is true when the filter empties a list that had entries;
    // a list that was empty to begin with leaves it false.
    const Case cases[] = {
        {app::LUTFilterMode::matchingInputColorSpace, CS::appleLog, {CS::unspecified, CS::appleLog, CS::rec709}, 2, false},
        {app::LUTFilterMode::matchingInputColorSpace, CS::unspecified, {CS::unspecified, CS::appleLog, CS::rec709}, 1, false},
        {app::LUTFilterMode::matchingInputColorSpace, CS::appleLog, {CS::rec709, CS::rec709, CS::rec709}, 0, true},
        {app::LUTFilterMode::all, CS::appleLog, {CS::rec709, CS::rec709, CS::rec709}, 3, false},
        {app::LUTFilterMode::matchingInputColorSpace, CS::appleLog, {}, 0, false},
        {app::LUTFilterMode::all, CS::appleLog, {}, 0, false},
    };
    for (const auto &c : cases) {
        std::vector<DisplayableLUT> luts;
        int n = 0;
        for (CS input : c.inputs)
            luts.push_back(lut("/l/" + std::to_string(n++) + ".cube", input));
        const auto state = app::makeCollectionState(app::LUTCollection::user(), app::LUTSort::alphabetical, c.filter,
                                                    luts, c.video);
        EXPECT_EQ(state.luts.size(), c.kept);
        EXPECT_EQ(state.filterReturnedNoResults, c.noResults);
    }
}

TEST(LUTCollectionValues, IdentifiersTitlesAndRawValues)
{
    EXPECT_EQ(app::LUTCollection::favs().id(), "_FAVORITES");
    EXPECT_EQ(app::LUTCollection::builtIn().id(), "_VANTOR");
    EXPECT_EQ(app::LUTCollection::user().title(), "User");
    // A folder's id is its file URL, so a folder on disk named like a built-in id, such as
    // "_USER", can't be confused with that collection.
    const auto folder = app::LUTCollection::folder(app::LUTFolder("/l/_USER/"));
    EXPECT_EQ(folder.id(), "file:///l/_USER/");
    EXPECT_EQ(folder.title(), "_USER");
    EXPECT_NE(folder, app::LUTCollection::user());
    // Both spellings normalise to "/l/F/", so they must be equal as collections.
    EXPECT_EQ(app::LUTCollection::folder(app::LUTFolder("/l/x/../F/")), app::LUTCollection::folder(app::LUTFolder("/l/F/")));
    // Raw values outside the known range give an empty optional instead of an enum value with no
    // meaning. For colour spaces 4 is accepted, while 5 and -1 are refused.
    EXPECT_FALSE(app::lutSortFromRawValue(2));
    EXPECT_FALSE(app::lutFilterModeFromRawValue(2));
    EXPECT_FALSE(app::lutIOColorSpaceFromRawValue(5));
    EXPECT_FALSE(app::lutIOColorSpaceFromRawValue(-1));
    EXPECT_EQ(app::lutIOColorSpaceFromRawValue(4), LUTIOColorSpace::appleLog);
    EXPECT_EQ(app::name(app::LUTSort::recentlyUsed), "Recently Used");
    EXPECT_EQ(app::id(app::LUTFilterMode::matchingInputColorSpace), "Matching Video Input");
}

TEST(LUTCollectionValues, ColourSpacesMapBothWays)
{
    // The unspecified case makes the round trip too: it maps to an empty optional, which maps back
    // to unspecified.
    for (const auto space : app::kLUTIOColorSpaceAllCases)
        EXPECT_EQ(app::lutIOColorSpace(app::pixelBufferColorSpace(space)), space);
    EXPECT_FALSE(app::pixelBufferColorSpace(LUTIOColorSpace::unspecified));
    patinor::PixelBufferColorSpace other = patinor::PixelBufferColorSpace::REC_709();
    // Differs from Rec. 709 in this flag alone, so the reverse mapping must take the flag into
    // account and not settle for the nearest match.
    other.isLog = true;
    EXPECT_EQ(app::lutIOColorSpace(other), LUTIOColorSpace::unspecified);
}

TEST(LUTCollectionValues, DisplayableLUTEqualityCoversEveryFlag)
{
    const auto base = lut("/l/a.cube");
    auto stale = base;
    stale.imageIsStale = true;
    auto other = base;
    other.outputColorSpace = LUTIOColorSpace::p3;
    EXPECT_NE(base, stale);
    EXPECT_NE(base, other);
    // The id stays the same when flags change, so a list can recognise the same LUT while
    // inequality tells it that the contents need refreshing.
    EXPECT_EQ(base.id(), stale.id());
    EXPECT_EQ(base, lut("/l/x/../a.cube"));
}

}  // namespace
