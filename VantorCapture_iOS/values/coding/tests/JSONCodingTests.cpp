#include <App/Coding/JSONCoding.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using app::base64Decoded;
using app::base64Encoded;

namespace {
std::vector<std::uint8_t> bytes(std::string_view s)
{
    return std::vector<std::uint8_t>(s.begin(), s.end());
}
}  // namespace

TEST(Base64, KnownVectors)
{
    // RFC 4648, section 10.
    const std::pair<const char *, const char *> vectors[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
    };
    for (auto [plain, encoded] : vectors) {
        EXPECT_EQ(base64Encoded(bytes(plain)), encoded);
        EXPECT_EQ(base64Decoded(encoded), bytes(plain)) << encoded;
    }
    const std::vector<std::uint8_t> high = {0xfb, 0xff, 0x00};
    EXPECT_EQ(base64Encoded(high), "+/8A");
    EXPECT_EQ(base64Decoded("+/8A"), high);
}

TEST(Base64, MalformedTextIsRefused)
{
    for (const char *bad : {"Zg=", "Zg", "Z===", "Zm9v=Zg=", "Zg==Zg==", "Zm 9v", "Zm9v\n", "Zm-_", "=Zg="})
        EXPECT_FALSE(base64Decoded(bad).has_value()) << bad;
}

TEST(JSONNumbers, WholeNumbersLoseTheirFraction)
{
    EXPECT_EQ(app::jsonNumber(15.0).dump(), "15");
    EXPECT_EQ(app::jsonNumber(0.0).dump(), "0");
    EXPECT_EQ(app::jsonNumber(-2.0).dump(), "-2");
    EXPECT_EQ(app::jsonNumber(0.2).dump(), "0.2");
    EXPECT_EQ(app::jsonNumber(1e300).dump(), "1e+300");
    EXPECT_EQ(app::jsonNumber(0.8f).dump(), "0.8");
    EXPECT_EQ(app::jsonNumber(1.0f).dump(), "1");
    EXPECT_EQ(app::jsonNumber(0.1f).dump(), "0.1");
}
