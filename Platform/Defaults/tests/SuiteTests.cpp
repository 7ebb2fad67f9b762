/*
 * Holds the in-memory and the file-backed suite to the same behaviour by passing both through
 * shared helpers that know only the Suite interface, then checks the path functions on their own.
 * Each suite test builds its own suite, so no stored values pass between tests. File suites live
 * in a TempDir declared before them, which therefore outlives them.
 */
#include <Platform/Defaults/Suite.h>

#include <gtest/gtest.h>

#include "TempDir.h"

using namespace platform::defaults;

namespace {

// Which typed readers see a value: exactly the one of its own type.
struct Seen {
    // Order matters: seen() and the rows of the case table fill these by position.
    bool string, boolean, integer, real, data, date, array;
};

Seen seen(const Suite &s, std::string_view key)
{
    return Seen{s.string(key).has_value(), s.boolean(key).has_value(), s.integer(key).has_value(),
                s.real(key).has_value(),   s.data(key).has_value(),    s.date(key).has_value(),
                s.array(key).has_value()};
}

// A failed ASSERT leaves only this helper; the calling test goes on.
void expectTypedReads(Suite &suite)
{
    struct Case {
        const char *key;
        Value value;
        Seen expected;
    };
    // Near misses are deliberate: the text "1", true, 1 and 1.0 must not pass for one another, and
    // 0 must still read as an integer. A dictionary has no typed reader here, so its row is all
    // false.
    const Case cases[] = {
        {"string", Value("1"), {true, false, false, false, false, false, false}},
        {"boolean", Value(true), {false, true, false, false, false, false, false}},
        {"integer", Value(1), {false, false, true, false, false, false, false}},
        {"zero", Value(0), {false, false, true, false, false, false, false}},
        {"real", Value(1.0), {false, false, false, true, false, false, false}},
        {"data", Value(Data{1}), {false, false, false, false, true, false, false}},
        {"date", Value(Date{1.0}), {false, false, false, false, false, true, false}},
        {"array", Value(Value::Array{Value(1)}), {false, false, false, false, false, false, true}},
        {"dictionary", Value(Value::Dictionary{{"a", Value(1)}}), {false, false, false, false, false, false, false}},
    };
    // Everything is stored before anything is read, so a set that disturbs another key shows up.
    for (const Case &c : cases)
        ASSERT_TRUE(suite.set(c.key, c.value).has_value()) << c.key;
    for (const Case &c : cases) {
        const Seen s = seen(suite, c.key);
        EXPECT_EQ(s.string, c.expected.string) << c.key;
        EXPECT_EQ(s.boolean, c.expected.boolean) << c.key;
        EXPECT_EQ(s.integer, c.expected.integer) << c.key;
        EXPECT_EQ(s.real, c.expected.real) << c.key;
        EXPECT_EQ(s.data, c.expected.data) << c.key;
        EXPECT_EQ(s.date, c.expected.date) << c.key;
        EXPECT_EQ(s.array, c.expected.array) << c.key;
        // The untyped read must return every value whole, and is the only one that sees the
        // dictionary.
        EXPECT_EQ(suite.object(c.key), c.value) << c.key;
    }
    const Seen none = seen(suite, "missing");
    EXPECT_FALSE(none.string || none.boolean || none.integer || none.real || none.data || none.date || none.array);
}

// Needs an empty suite, because the count below includes every key.
void expectEditing(Suite &suite)
{
    ASSERT_TRUE(suite.set("a", Value(1)).has_value());
    // Replaces "a" (1 becomes 2) and adds "b" in one call.
    ASSERT_TRUE(suite.setValues({{"a", Value(2)}, {"b", Value("x")}}).has_value());
    EXPECT_EQ(suite.integer("a"), 2);
    EXPECT_EQ(suite.string("b"), "x");
    // Setting nullopt removes the key.
    ASSERT_TRUE(suite.set("a", std::nullopt).has_value());
    EXPECT_FALSE(suite.object("a").has_value());
    // Removing a key that was never stored counts as success.
    ASSERT_TRUE(suite.remove("absent").has_value());
    // Only "b" is left.
    EXPECT_EQ(suite.dictionaryRepresentation().size(), 1u);

    // The byte 0xff never occurs in UTF-8, so this string is not valid text.
    auto refused = suite.set("bad", Value(std::string("\xff")));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, SuiteError::Kind::invalidValue);
    EXPECT_FALSE(suite.object("bad").has_value());
    EXPECT_EQ(suite.string("b"), "x") << "a refused change keeps what was stored";
}

}  // namespace

TEST(MemorySuite, TypedReadsSeeOnlyTheirOwnType)
{
    MemorySuite suite;
    expectTypedReads(suite);
}

TEST(MemorySuite, SetRemoveAndSetValues)
{
    MemorySuite suite;
    expectEditing(suite);
}

TEST(FileSuite, TypedReadsSeeOnlyTheirOwnTypeAfterAReload)
{
    TempDir dir;
    // Nothing here creates the Preferences folder; the reload succeeds only if the suite does.
    const auto file = dir.path() / "Preferences" / "suite.plist";
    {
        FileSuite suite(file);
        expectTypedReads(suite);
    }
    FileSuite reopened(file);  // a new handle reads the file itself
    // The integer 1 and the real 1.0 must stay distinct in the file too.
    EXPECT_EQ(reopened.integer("integer"), 1);
    EXPECT_FALSE(reopened.boolean("integer").has_value());
    EXPECT_EQ(reopened.real("real"), 1.0);
    EXPECT_FALSE(reopened.integer("real").has_value());
}

TEST(FileSuite, SetRemoveAndSetValues)
{
    TempDir dir;
    FileSuite suite(dir.path() / "s.plist");
    expectEditing(suite);
}

TEST(Paths, AppGroupContainerFollowsXdgDataHome)
{
    // Copied into strings, as setenv may invalidate what getenv returned. The checks below are
    // EXPECTs, so a failure still reaches the restoring code.
    const char *oldXdg = std::getenv("XDG_DATA_HOME");
    const std::string savedXdg = oldXdg ? oldXdg : "";
    const char *oldHome = std::getenv("HOME");
    const std::string savedHome = oldHome ? oldHome : "";

    ::setenv("HOME", "/home/someone", 1);
    ::setenv("XDG_DATA_HOME", "/data/xdg", 1);
    EXPECT_EQ(appGroupContainer("group.x"), std::filesystem::path("/data/xdg/group.x"));
    ::setenv("XDG_DATA_HOME", "relative/path", 1);
    // A relative, empty or unset XDG_DATA_HOME falls back to .local/share under HOME.
    EXPECT_EQ(appGroupContainer("group.x"), std::filesystem::path("/home/someone/.local/share/group.x"));
    ::setenv("XDG_DATA_HOME", "", 1);
    EXPECT_EQ(appGroupContainer("group.x"), std::filesystem::path("/home/someone/.local/share/group.x"));
    ::unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(appGroupContainer("group.x"), std::filesystem::path("/home/someone/.local/share/group.x"));
    EXPECT_EQ(suiteFile("/c", "group.x"), std::filesystem::path("/c/Preferences/group.x.plist"));

    // The old pointers serve only as "was set" flags. XDG_DATA_HOME is already unset by now, so it
    // needs no else branch.
    if (oldXdg)
        ::setenv("XDG_DATA_HOME", savedXdg.c_str(), 1);
    if (oldHome)
        ::setenv("HOME", savedHome.c_str(), 1);
    else
        ::unsetenv("HOME");
}

TEST(Paths, SetAsideNameCarriesTheUtcTime)
{
    // 2024-02-29 13:14:15.678 UTC
    const auto when = std::chrono::system_clock::time_point(std::chrono::milliseconds(1709212455678));
    // The stamp goes before the last extension only, so the dot in "group.x" stays.
    EXPECT_EQ(setAsideName("/p/Preferences/group.x.plist", when),
              std::filesystem::path("/p/Preferences/group.x.corrupt-20240229T131415.678Z.plist"));
    EXPECT_EQ(setAsideName("/p/Preferences/group.x.plist", when, 3),
              std::filesystem::path("/p/Preferences/group.x.corrupt-20240229T131415.678Z-3.plist"));
    // Without an extension the stamp ends the name.
    EXPECT_EQ(setAsideName("/p/settings", when), std::filesystem::path("/p/settings.corrupt-20240229T131415.678Z"));
}
