/*
 * Checks the values that name LUT files and folders, and the JSON form of stored LUT settings. The
 * record tests build one place from several spellings and compare equality, id, hash and
 * standardised text. The settings tests decode hand-written JSON, then encode a value and decode
 * it again. The tests create no files; the paths are plain text.
 */
#include <App/LutLibrary/LUTRecords.h>
#include <App/LutValues/LutValues.h>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <unordered_set>

namespace {

using app::LUTFile;
using app::LUTFolder;

TEST(LUTRecords, DifferentSpellingsOfOneFileAreOneLUT)
{
    const LUTFile plain("/data/LUTs/Teal.cube");
    const LUTFile viaParent("/data/LUTs/Examples/../Teal.cube");
    const LUTFile viaDot("/data/./LUTs/./Teal.cube");
    EXPECT_EQ(plain, viaParent);
    EXPECT_EQ(plain, viaDot);
    EXPECT_EQ(plain.id(), viaParent.id());
    // url() keeps the spelling it was given, so equality and hash cannot rest on it.
    EXPECT_NE(plain.url(), viaParent.url());
    EXPECT_EQ(std::hash<LUTFile>{}(plain), std::hash<LUTFile>{}(viaParent));
    const std::unordered_set<LUTFile> set{plain, viaParent, viaDot};
    EXPECT_EQ(set.size(), 1u);
}

TEST(LUTRecords, StandardisedPathIsAFileURLText)
{
    struct Case {
        const char *path;
        const char *expected;
    };
    // Escapes work byte by byte: the two UTF-8 bytes C3 A9 become %C3%A9, and "%" itself becomes
    // %25. A trailing slash survives, while "b/.." and "." drop out.
    const Case cases[] = {
        {"/a/b.cube", "file:///a/b.cube"},
        {"/a/Teal 1.cube", "file:///a/Teal%201.cube"},
        {"/a/Caf\xC3\xA9.cube", "file:///a/Caf%C3%A9.cube"},
        {"/a/50%.cube", "file:///a/50%25.cube"},
        {"/a/x#y?.cube", "file:///a/x%23y%3F.cube"},
        {"/a/folder/", "file:///a/folder/"},
        {"/a/folder", "file:///a/folder"},
        {"/a/b/../c/./d.cube", "file:///a/c/d.cube"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(app::standardizedPath(c.path), c.expected) << c.path;
}

TEST(LUTRecords, FolderWithAndWithoutTrailingSlashDiffer)
{
    EXPECT_NE(LUTFolder("/a/Looks/"), LUTFolder("/a/Looks"));
    EXPECT_EQ(LUTFolder("/a/Looks/"), LUTFolder("/a/x/../Looks/"));
    EXPECT_EQ(LUTFolder("/a/Looks.v2/").displayName(), "Looks");
    EXPECT_EQ(LUTFolder("/a/Looks").displayName(), "Looks");
}

TEST(StoredLUTSettings, BaseDirectoryReadsExactlyOneKnownKey)
{
    using Base = app::RelativeLUTFile::LUTBaseDirectory;
    struct Case {
        const char *json;
        std::optional<Base> expected;
    };
    // An unknown key beside a known one is tolerated; no known key, two known keys, or a value
    // that is not an object is refused.
    const Case cases[] = {
        {R"({"user":{}})", Base::user},
        {R"({"builtIn":{}})", Base::builtIn},
        {R"({"user":{},"other":1})", Base::user},
        {R"({})", std::nullopt},
        {R"({"user":{},"builtIn":{}})", std::nullopt},
        {R"({"user":1})", std::nullopt},
        {R"(["user"])", std::nullopt},
    };
    for (const auto &c : cases) {
        const auto decoded = app::lutBaseDirectoryFromJson(nlohmann::json::parse(c.json));
        // ASSERT ends the test on a mismatch, so c.expected holds a value whenever it is
        // dereferenced below.
        ASSERT_EQ(decoded.has_value(), c.expected.has_value()) << c.json;
        if (decoded) {
            EXPECT_EQ(*decoded, *c.expected) << c.json;
        }
    }
    const auto both = app::lutBaseDirectoryFromJson(nlohmann::json::parse(R"({"user":{},"builtIn":{}})"));
    EXPECT_EQ(both.error().message, "Invalid number of keys found, expected one.");
    EXPECT_EQ(app::toJson(Base::user).dump(), R"({"user":{}})");
}

TEST(StoredLUTSettings, AllThreeKeysAreRequiredAndRoundTrip)
{
    // 0.75 has an exact binary form, so the exact comparison after the round trip holds.
    const app::StorableLUTSettings settings{{app::RelativeLUTFile::LUTBaseDirectory::user, "Examples/Teal.cube"},
                                            0.75f, false};
    const auto json = app::toJson(settings);
    EXPECT_EQ(app::storableLUTSettingsFromJson(json), settings);
    for (const char *key : {"lutFile", "intensity", "applyToRecording"}) {
        // A fresh copy each time, so exactly one key is missing.
        auto missing = json;
        missing.erase(key);
        EXPECT_FALSE(app::storableLUTSettingsFromJson(missing)) << key;
    }
}

}  // namespace
