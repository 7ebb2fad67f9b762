/*
 * Pins down how parseURL splits a link into scheme, host and query items, and how percentDecoded
 * treats escapes. Three outcomes are kept apart: text that is no URL, an item without a value, and
 * an item whose value is empty.
 */
#include <App/Intents/URLComponents.h>

#include <gtest/gtest.h>

namespace {

using Items = std::vector<std::pair<std::string, std::optional<std::string>>>;

TEST(URLComponents, PartsOfTheLinksTheWidgetsWrite)
{
    struct Case {
        std::string_view url;
        std::optional<std::string> host;
        Items items;
    };
    // A well-formed escape that is not valid UTF-8, as in name=%FF, keeps the item and drops its
    // value, while sensor= keeps an empty string. Only the first = separates name from value, so
    // a=1=2 gives a the value 1=2, and + stays a plus sign.
    const Case cases[] = {
        {"vantorcapture://", std::string(""), {}},
        {"vantorcapture://photo?source=widget", std::string("photo"), {{"source", "widget"}}},
        {"vantorcapture://camera?sensor=2&source=widget", std::string("camera"), {{"sensor", "2"}, {"source", "widget"}}},
        {"vantorcapture://preset?name=Slow%20Mo&source=widget", std::string("preset"),
         {{"name", "Slow Mo"}, {"source", "widget"}}},
        {"vantorcapture://preset?name=Z%C3%BCrich+4K", std::string("preset"), {{"name", "Zürich+4K"}}},
        {"vantorcapture://Photo", std::string("Photo"), {}},
        {"vantorcapture://user@camera:80/path?sensor", std::string("camera"), {{"sensor", std::nullopt}}},
        {"vantorcapture://event?id=hdmi_ssd#fragment", std::string("event"), {{"id", "hdmi_ssd"}}},
        {"vantorcapture:photo", std::nullopt, {}},
        {"vantorcapture://preset?name=%FF", std::string("preset"), {{"name", std::nullopt}}},
        {"vantorcapture://camera?sensor=&a=1=2", std::string("camera"), {{"sensor", ""}, {"a", "1=2"}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.url);
        const auto parts = app::parseURL(c.url);
        ASSERT_TRUE(parts);
        EXPECT_EQ(parts->scheme, "vantorcapture");
        EXPECT_EQ(parts->host, c.host);
        EXPECT_EQ(parts->queryItems, c.items);
    }
}

TEST(URLComponents, TextThatIsNoURLHasNoParts)
{
    // One fault each: a cut-off escape, non-hex digits, a raw newline, a scheme starting with a
    // digit, an unclosed bracket and an empty scheme.
    for (std::string_view bad : {"vantorcapture://photo?x=%4", "vantorcapture://ph%zzoto", "vantorcapture://pho\nto",
                                 "1abc://photo", "vantorcapture://[::1", "://photo"})
        EXPECT_FALSE(app::parseURL(bad)) << bad;
}

TEST(URLComponents, TheFirstItemOfANameCounts)
{
    const auto parts = app::parseURL("x://preset?name=First&name=Second&Name=Other");
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts->queryValue("name"), "First");
    EXPECT_EQ(parts->queryValue("Name"), "Other");
    EXPECT_FALSE(parts->queryValue("nam"));
    // Escapes are joined as bytes and then read as UTF-8: E2 80 A2 is U+2022. C0 AF would spell 2F
    // in two bytes and ED A0 80 would be D800, so both are refused.
    EXPECT_EQ(app::percentDecoded("%E2%80%A2"), "\u2022");
    EXPECT_FALSE(app::percentDecoded("%C0%AF")) << "an overlong form";
    EXPECT_FALSE(app::percentDecoded("%ED%A0%80")) << "a surrogate";
}

}  // namespace
