/*
 * Pins down how a version text is parsed, compared and classified as an update, using tables and
 * single assertions with no shared fixture. Two views of one text are checked: the normalised
 * text, which equality and hashing follow, and three integers, which the kind of update follows.
 * The two can disagree for texts such as "6.0.1 beta", so a change to the parsing touches the
 * expectations of all three tests.
 */
#include <App/Settings/FotaroVersion.h>

#include <unordered_set>

#include <gtest/gtest.h>

using app::FotaroVersion;
using app::VersionUpdateKind;

TEST(FotaroVersion, NormalisedTextAndComponents)
{
    struct Case {
        const char *text;
        const char *normalised;
        std::array<std::int64_t, 3> components;
    };
    // Empty parts are skipped, missing ones become 0 and a fourth is dropped. A part that is not a
    // whole number, or does not fit in 64 bits, counts as 0 while its text is kept: "1 beta" stays
    // in the description but gives the component 0.
    const Case cases[] = {
        {"5.5", "5.5.0", {5, 5, 0}},
        {"6", "6.0.0", {6, 0, 0}},
        {"1.2.3.4", "1.2.3", {1, 2, 3}},
        {"..7", "7.0.0", {7, 0, 0}},
        {"", "0.0.0", {0, 0, 0}},
        {"6.0.1 beta", "6.0.1 beta", {6, 0, 0}},
        {"abc", "abc.0.0", {0, 0, 0}},
        {"+3.-2.x", "+3.-2.x", {3, -2, 0}},
        {"1.99999999999999999999.2", "1.99999999999999999999.2", {1, 0, 2}},
        {"+-1.2", "+-1.2.0", {0, 2, 0}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(FotaroVersion(c.text).description(), c.normalised) << c.text;
        EXPECT_EQ(FotaroVersion(c.text).components(), c.components) << c.text;
        EXPECT_EQ(FotaroVersion(c.text).string, c.text) << "the text is kept unchanged";
    }
}

TEST(FotaroVersion, EqualityHashingAndOrder)
{
    const FotaroVersion a("5.5");
    const FotaroVersion b("5.5.0");
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<FotaroVersion>{}(a), std::hash<FotaroVersion>{}(b));
    EXPECT_FALSE(a < b);
    EXPECT_FALSE(b < a);
    EXPECT_TRUE(a <= b && a >= b);
    // Normalising keeps leading zeros, so these differ although 05 and 5 have the same numeric
    // value.
    EXPECT_NE(FotaroVersion("05.5"), FotaroVersion("5.5"));
    EXPECT_NE(FotaroVersion("6.0.1 beta"), FotaroVersion("6.0.1"));

    EXPECT_LT(FotaroVersion("5.9"), FotaroVersion("5.10"));
    EXPECT_LT(FotaroVersion("5.10"), FotaroVersion("6"));
    EXPECT_GT(FotaroVersion("10.0"), FotaroVersion("9.9.9"));
    EXPECT_LT(FotaroVersion("6.0.1"), FotaroVersion("6.0.1 beta")) << "a longer text after equal numbers comes later";
    // Both last parts overflow 64 bits and would count as 0, so the components cannot decide this
    // order: the 20-digit number must still sort before the 21-digit one.
    EXPECT_LT(FotaroVersion("1.2.99999999999999999999"), FotaroVersion("1.2.100000000000000000000"));

    std::unordered_set<FotaroVersion> set{FotaroVersion("5.5"), FotaroVersion("5.5.0")};
    EXPECT_EQ(set.size(), 1u);
}

TEST(FotaroVersion, UpdateKinds)
{
    struct Case {
        std::optional<FotaroVersion> from;
        const char *to;
        VersionUpdateKind kind;
    };
    // The kind rests on the three numbers. "6.0.1 beta" reads as 6, 0, 0 and so is the same
    // version as 6.0.0, although their normalised texts differ.
    const Case cases[] = {
        {std::nullopt, "1.0", VersionUpdateKind::firstLaunch},
        {FotaroVersion("6.0"), "6.0.0", VersionUpdateKind::sameVersion},
        {FotaroVersion("5.5.3"), "6.0.0", VersionUpdateKind::majorUpdate},
        {FotaroVersion("6.0.0"), "6.1.0", VersionUpdateKind::minorUpdate},
        {FotaroVersion("6.0.0"), "6.0.1", VersionUpdateKind::patchUpdate},
        {FotaroVersion("6.0.1"), "6.0.0", VersionUpdateKind::otherChange},
        // Downgrades: never an update, whatever the lower parts say.
        {FotaroVersion("6.0.0"), "5.9.9", VersionUpdateKind::otherChange},
        {FotaroVersion("6.1.0"), "6.0.5", VersionUpdateKind::otherChange},
        {FotaroVersion("5.0.0"), "4.2.0", VersionUpdateKind::otherChange},
        // The parts are numbers: 4.10 comes after 4.9, 10.0 after 9.9.
        {FotaroVersion("4.9.3"), "4.10.0", VersionUpdateKind::minorUpdate},
        {FotaroVersion("9.9.9"), "10.0.0", VersionUpdateKind::majorUpdate},
        {FotaroVersion("4.10.0"), "4.9.9", VersionUpdateKind::otherChange},
        {FotaroVersion("6.1.1"), "6.1.0", VersionUpdateKind::otherChange},
        {FotaroVersion("6.0.1 beta"), "6.0.0", VersionUpdateKind::sameVersion},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FotaroVersion::updateKind(c.from, c.to), c.kind)
            << (c.from ? c.from->string : "none") << " -> " << c.to;
}
