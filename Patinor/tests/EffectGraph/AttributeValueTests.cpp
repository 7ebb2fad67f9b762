#include <Patinor/EffectGraph/AttributeValue.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

namespace patinor {
namespace {

using json = nlohmann::json;

// Goes through the dumped text and not just the json object, so the printing and parsing of
// numbers are covered as well.
AttributeValue roundTrip(const AttributeValue &v)
{
    const auto j = toJson(v);
    EXPECT_TRUE(j.has_value());
    auto back = attributeValueFromJsonText(j->dump());
    EXPECT_TRUE(back.has_value());
    return *back;
}

TEST(AttributeValueJson, WritesTypeAndBarePayload)
{
    // The range 0.2 to 0.9 is left out of the JSON, which is why reading cannot restore it.
    EXPECT_EQ(*toJson(AttributeValue::makeFloat(0.5f, 0.2f, 0.9f)), json::parse(R"({"type":"float","value":0.5})"));
    EXPECT_EQ(*toJson(AttributeValue::makeFloat2({0.25f, 1}, {0, 0}, {1, 1})),
              json::parse(R"({"type":"float2","value":{"x":0.25,"y":1}})"));
    EXPECT_EQ(*toJson(AttributeValue::makeColorSelector(1, 0, 0, 1)),
              json::parse(R"({"type":"colorSelector","value":{"r":1,"g":0,"b":0,"a":1}})"));
    EXPECT_EQ(*toJson(AttributeValue::makeInt3({1, 2, 3}, {0, 0, 0}, {9, 9, 9})),
              json::parse(R"({"type":"int3","value":{"x":1,"y":2,"z":3}})"));
    // Rows of different lengths are written as they are, without padding.
    EXPECT_EQ(*toJson(AttributeValue::makeGrid({{1, 2}, {3}})), json::parse(R"({"type":"grid","value":[[1,2],[3]]})"));
    EXPECT_EQ(*toJson(AttributeValue::makeBool(true)), json::parse(R"({"type":"bool","value":true})"));
}

TEST(AttributeValueJson, ReadBackGetsPlaceholderRanges)
{
    // The range 0.2 to 0.9 comes back as 0 to 1, the fixed range for a float that was read. An int
    // gets 1 to 5 and an int3 gets 0 to 10 in each component, whatever the written value had.
    const auto f = roundTrip(AttributeValue::makeFloat(0.7f, 0.2f, 0.9f));
    EXPECT_EQ(f.as<float>(), 0.7f);
    EXPECT_EQ(std::get<float>(f.valueRange()->first), 0.0f);
    EXPECT_EQ(std::get<float>(f.valueRange()->second), 1.0f);

    const auto i = roundTrip(AttributeValue::makeInt(3, 0, 8));
    EXPECT_EQ(i.as<std::int64_t>(), 3);
    EXPECT_EQ(std::get<std::int64_t>(i.valueRange()->first), 1);
    EXPECT_EQ(std::get<std::int64_t>(i.valueRange()->second), 5);

    const auto i3 = roundTrip(AttributeValue::makeInt3({1, 2, 3}, {1, 1, 1}, {3, 3, 3}));
    EXPECT_EQ(i3.as<Int3>(), (Int3{1, 2, 3}));
    EXPECT_EQ(std::get<Int3>(i3.valueRange()->first), (Int3{0, 0, 0}));
    EXPECT_EQ(std::get<Int3>(i3.valueRange()->second), (Int3{10, 10, 10}));

    EXPECT_EQ(roundTrip(AttributeValue::makeGrid({{1, 2}, {3, 4}})).grid(), (Grid{{1, 2}, {3, 4}}));
    EXPECT_EQ(roundTrip(AttributeValue::makeColorSelector(0.1, 0.2, 0.3, 1)).as<RGBAColor>(),
              (RGBAColor{0.1, 0.2, 0.3, 1}));
}

// One text that must be refused, with the expected failure and its exact description. The
// description is empty for an unknown type.
struct BadCase {
    const char *name;
    const char *text;
    AttributeDecodingFailure failure;
    const char *description;
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the
// struct's raw bytes.
void PrintTo(const BadCase &c, std::ostream *os) { *os << c.name; }

class AttributeValueBadJson : public testing::TestWithParam<BadCase> {};

TEST_P(AttributeValueBadJson, FailsWithItsError)
{
    const auto r = attributeValueFromJsonText(GetParam().text);
    // Has to stop the test here, since the lines below read an error that exists only when
    // decoding failed.
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().failure, GetParam().failure);
    EXPECT_EQ(r.error().description, GetParam().description);
}

// Two cases sit just past a number type: 18446744073709551615 fits an unsigned 64-bit integer but
// not the signed payload, and 1e300 fits a double but not a float. Both must be refused, not
// wrapped or turned into infinity.
INSTANTIATE_TEST_SUITE_P(
    Cases, AttributeValueBadJson,
    testing::Values(
        BadCase{"missingValue", R"({"type":"float"})", AttributeDecodingFailure::invalidValue,
                "Invalid AttributeValue float value"},
        BadCase{"unknownType", R"({"type":"double","value":1})", AttributeDecodingFailure::unknownType, ""},
        BadCase{"missingType", R"({"value":1})", AttributeDecodingFailure::unknownType, ""},
        BadCase{"recordKeyMissing", R"({"type":"float2","value":{"x":1}})", AttributeDecodingFailure::invalidValue,
                "Invalid AttributeValue float2 value"},
        BadCase{"fractionForInt", R"({"type":"int","value":2.5})", AttributeDecodingFailure::invalidValue,
                "Invalid AttributeValue int value"},
        BadCase{"intBeyond64Bits", R"({"type":"int","value":18446744073709551615})",
                AttributeDecodingFailure::invalidValue, "Invalid AttributeValue int value"},
        BadCase{"floatBeyondSingle", R"({"type":"float","value":1e300})", AttributeDecodingFailure::invalidValue,
                "Invalid AttributeValue float value"},
        BadCase{"stringForBool", R"({"type":"bool","value":"true"})", AttributeDecodingFailure::invalidValue,
                "Invalid AttributeValue bool value"},
        BadCase{"ragged grid of texts", R"({"type":"grid","value":[[1],["a"]]})",
                AttributeDecodingFailure::invalidValue, "Invalid AttributeValue grid value"},
        BadCase{"childNodesWithoutCoding", R"({"type":"childNodes","value":[]})",
                AttributeDecodingFailure::invalidValue, "Invalid AttributeValue childNodes value"},
        BadCase{"notJson", R"({"type":)", AttributeDecodingFailure::malformedJson, "The data is not valid JSON."}),
    [](const auto &info) {
        // GoogleTest does not accept spaces in the names of parameterized tests, so they are
        // removed here. Names must still differ afterwards.
        std::string n = info.param.name;
        std::erase(n, ' ');
        return n;
    });

TEST(AttributeValueJson, DeepNestingIsRefusedBeforeParsing)
{
    // The brackets balance, so the text is grammatical JSON and only its depth can be the reason
    // for the refusal. The failure is the same one that broken JSON gets.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    const auto r = attributeValueFromJsonText(deep);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().failure, AttributeDecodingFailure::malformedJson);
}

TEST(AttributeValueJson, NonFiniteFloatsDoNotEncode)
{
    // JSON has no notation for infinity or NaN, so encoding has to report an error. One such
    // component out of four is enough.
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(toJson(AttributeValue::makeFloat(inf, 0, 1)).error(), AttributeEncodingError::notFinite);
    EXPECT_EQ(toJson(AttributeValue::makeFloat4({0, std::nanf(""), 0, 0}, {}, {})).error(),
              AttributeEncodingError::notFinite);
}

TEST(AttributeValue, AccessorsPerCase)
{
    EXPECT_FALSE(AttributeValue::makeBool(true).valueRange());
    EXPECT_FALSE(AttributeValue::makeGrid({}).valueRange());
    const auto color = AttributeValue::makeColorSelector(0.3, 0.4, 0.5, 0.6);
    // A colour's range is a single pair of doubles that holds for its channels, not a pair of
    // colours.
    EXPECT_EQ(std::get<double>(color.valueRange()->first), 0.0);
    EXPECT_EQ(std::get<double>(color.valueRange()->second), 1.0);
    EXPECT_EQ(color.as<RGBAColor>(), (RGBAColor{0.3, 0.4, 0.5, 0.6}));
    EXPECT_FALSE(AttributeValue::makeFloat(0.5f, 0, 1).point());
    EXPECT_EQ(AttributeValue::makeFloat2({0.5f, 0.25f}, {}, {}).point(), (std::pair<double, double>{0.5, 0.25}));
    EXPECT_FALSE(AttributeValue::makeFloat(1, 0, 1).grid());
    // Asking for another type gives an empty result and does not convert the value.
    EXPECT_FALSE(AttributeValue::makeBool(true).as<float>());
}

TEST(AttributeValueCheck, TakesTheClassRangeClampsIntegersKeepsFloats)
{
    const auto decodedInt = *attributeValueFromJsonText(R"({"type":"int","value":1000000000})");
    const auto checkedInt = decodedInt.checkedAgainst(AttributeValue::makeInt(4, 1, 16));
    ASSERT_TRUE(checkedInt.has_value());
    EXPECT_EQ(checkedInt->as<std::int64_t>(), 16);
    EXPECT_EQ(std::get<std::int64_t>(checkedInt->valueRange()->second), 16);

    // Each component is clamped by itself: -5 rises to 0, 2 stays and 99 drops to 4.
    const auto decodedInt3 = *attributeValueFromJsonText(R"({"type":"int3","value":{"x":-5,"y":2,"z":99}})");
    EXPECT_EQ(decodedInt3.checkedAgainst(AttributeValue::makeInt3({1, 1, 1}, {0, 0, 0}, {4, 4, 4}))->as<Int3>(),
              (Int3{0, 2, 4}));

    // Float ranges describe, they do not limit (a contrast of 4 on a 0…1 slider).
    const auto decodedFloat = *attributeValueFromJsonText(R"({"type":"float","value":4})");
    const auto checkedFloat = decodedFloat.checkedAgainst(AttributeValue::makeFloat(1, 0, 2));
    EXPECT_EQ(checkedFloat->as<float>(), 4.0f);
    EXPECT_EQ(std::get<float>(checkedFloat->valueRange()->second), 2.0f);
}

TEST(AttributeValueCheck, RefusesOtherKindsAndNonFiniteFloats)
{
    EXPECT_EQ(AttributeValue::makeBool(true).checkedAgainst(AttributeValue::makeFloat(0, 0, 1)).error(),
              AttributeCheckError::kindMismatch);
    // The kinds agree here, so the refusal comes from the NaN alone.
    EXPECT_EQ(AttributeValue::makeFloat(std::nanf(""), 0, 1).checkedAgainst(AttributeValue::makeFloat(0, 0, 1)).error(),
              AttributeCheckError::notFinite);

    const AttributeMap defaults{{"blur_value", AttributeValue::makeFloat(0.5f, 0, 1)},
                                {"grain_size", AttributeValue::makeInt(2, 1, 8)}};
    const AttributeMap decoded{{"blur_value", AttributeValue::makeBool(true)},
                               {"grain_size", AttributeValue::makeInt(-7, 1, 5)},
                               {"extra", AttributeValue::makeBool(false)}};
    // The three entries take different paths. The bool under blur_value has the wrong kind, so the
    // default 0.5 stays. The -7 is clamped to the default's lower bound, 1. The entry without a
    // default is kept as it was decoded.
    const auto merged = checkedAttributes(decoded, defaults);
    EXPECT_EQ(merged.at("blur_value").as<float>(), 0.5f);
    EXPECT_EQ(merged.at("grain_size").as<std::int64_t>(), 1);
    EXPECT_EQ(merged.at("extra").as<bool>(), false);
}

}  // namespace
}  // namespace patinor
