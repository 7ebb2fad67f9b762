/*
 * Pins the colour profile's raw strings, case order, index lookups, options list and the float
 * block built for each profile. The expected values are written out by hand, so renaming or
 * reordering a case fails here.
 */
#include <Patinor/ColorProfile.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using patinor::ColorProfile;

TEST(ColorProfile, RawValuesRoundTripInCaseOrder)
{
    const char *expected[] = {"none", "flat", "vantorLog"};
    ASSERT_EQ(patinor::kColorProfileAllCases.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        const ColorProfile p = patinor::kColorProfileAllCases[static_cast<std::size_t>(i)];
        EXPECT_EQ(patinor::rawValue(p), expected[i]);
        EXPECT_EQ(patinor::index(p), i);
        EXPECT_EQ(patinor::colorProfileFromIndex(i), p);
        EXPECT_EQ(patinor::colorProfileFromRawValue(expected[i]), p);
    }
    // One step past either end, -1 and 3, gives no profile; the lookup does not clamp or wrap.
    EXPECT_EQ(patinor::colorProfileFromIndex(-1), std::nullopt);
    EXPECT_EQ(patinor::colorProfileFromIndex(3), std::nullopt);
}

TEST(ColorProfile, RawValueIsExact)
{
    for (const char *text : {"Flat", " flat", "flat ", "log", "", "VANTORLOG", "vantorlog"})
        EXPECT_EQ(patinor::colorProfileFromRawValue(text), std::nullopt) << '"' << text << '"';
}

TEST(ColorProfile, OptionsLeaveOutNone)
{
    ASSERT_EQ(patinor::kColorProfileAllOptions.size(), 2u);
    EXPECT_EQ(patinor::kColorProfileAllOptions[0], ColorProfile::flat);
    EXPECT_EQ(patinor::kColorProfileAllOptions[1], ColorProfile::vantorLog);
}

TEST(ColorProfile, BufferBytesAreFourFloatsInOrder)
{
    struct Row {
        ColorProfile profile;
        float values[4];
    } rows[] = {
        {ColorProfile::none, {0.0f, 1.0f, 1.0f, 1.0f}},
        {ColorProfile::flat, {0.1f, 0.9f, 0.9f, 0.9f}},
        {ColorProfile::vantorLog, {0.25f, 0.75f, 0.75f, 0.75f}},
    };
    for (const auto &r : rows) {
        const auto buffer = patinor::colorProfileBuffer(r.profile);
        float bytes[4];
        // Copying the raw bytes tests the field order in memory, which comparing named members
        // would not show.
        std::memcpy(bytes, &buffer, sizeof bytes);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(bytes[i], r.values[i]) << patinor::rawValue(r.profile) << " field " << i;
    }
}
