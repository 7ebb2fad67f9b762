/*
 * Checks that identifier text parses strictly, prints in upper case and survives a round trip, and
 * that random identifiers carry the right version and variant digits.
 */
#include <Platform/Dispatch/UUID.h>

#include <gtest/gtest.h>

#include <set>
#include <string>

using platform::UUID;

namespace {

TEST(UUIDText, ReadsTheCanonicalFormInEitherCaseAndNothingElse)
{
    // RFC 4122's example identifier of the DNS namespace, bytes in text order.
    const auto dns = UUID::fromString("6ba7b810-9dad-11d1-80b4-00c04fd430c8");
    ASSERT_TRUE(dns.has_value());
    EXPECT_EQ(dns->bytes[0], 0x6b);
    EXPECT_EQ(dns->bytes[15], 0xc8);
    EXPECT_EQ(dns->uuidString(), "6BA7B810-9DAD-11D1-80B4-00C04FD430C8");
    // Lower and upper case input must give equal values, since parsing keeps only the bytes.
    EXPECT_EQ(UUID::fromString("6BA7B810-9DAD-11D1-80B4-00C04FD430C8"), dns);

    // The moved hyphen, sign and prefix cases keep all 36 characters, so a length check alone
    // would not reject them.
    for (const char *bad : {"", "6ba7b810-9dad-11d1-80b4-00c04fd430c",    // 35 characters
                            "6ba7b810-9dad-11d1-80b4-00c04fd430c80",      // 37
                            "6ba7b8109dad-11d1-80b4-00c04fd430c8-",       // hyphen moved
                            "6ba7b810-9dad-11d1-80b4-00c04fd430g8",       // not hexadecimal
                            "+ba7b810-9dad-11d1-80b4-00c04fd430c8",       // a sign
                            "0xa7b810-9dad-11d1-80b4-00c04fd430c8",       // a prefix
                            "{6ba7b810-9dad-11d1-80b4-00c04fd430c}"})
        EXPECT_FALSE(UUID::fromString(bad).has_value()) << bad;
}

TEST(UUIDText, RandomIdentifiersAreVersionFourAndDiffer)
{
    std::set<std::string> seen;
    for (int i = 0; i < 64; ++i) {
        const auto id = UUID::random();
        const auto text = id.uuidString();
        // Index 14 follows 8 + 1 + 4 + 1 characters and opens the third group; index 19 opens the
        // fourth.
        EXPECT_EQ(text[14], '4') << text;                                 // version
        EXPECT_NE(std::string("89AB").find(text[19]), std::string::npos) << text;  // variant
        EXPECT_EQ(UUID::fromString(text), id);
        seen.insert(text);
    }
    // The set drops duplicates, so a size of 64 means no text repeated.
    EXPECT_EQ(seen.size(), 64u);
}

}  // namespace
