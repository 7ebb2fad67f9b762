// Colour-tool values: slider mappings at their ends and centre, keys that match by
// name, and the JSON forms the look package stores.

#include <Patinor/CustomLooks/ColorToolValues.h>
#include <Patinor/SafeContainers.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unordered_map>

using namespace patinor;

// A position maps linearly from min at 0 to max at 1, and no position means the default value.
TEST(SliderValue, PositionsMapToValuesAtTheEndsAndCentre)
{
    struct Row {
        const SliderValue &slider;
        std::optional<float> position;
        float value;
    };
    // Temperature runs backwards, with min 11000 above max 2000: 0.5 gives 11000 + 0.5 × (2000 −
    // 11000) = 6500. Brightness spans −2 to 2, so 1.25 gives −2 + 1.25 × 4 = 3.
    const Row rows[] = {
        {SliderValue::temperature(), 0.0f, 11000}, {SliderValue::temperature(), 0.5f, 6500},
        {SliderValue::temperature(), 1.0f, 2000},  {SliderValue::tint(), 0.0f, -100},
        {SliderValue::tint(), 1.0f, 100},          {SliderValue::brightness(), 1.25f, 3},  // not clamped
        {SliderValue::brightness(), -0.25f, -3},   {SliderValue::contrast(), std::nullopt, 1},
        {SliderValue::contrast(), 0.0f, 0.5f},     {SliderValue::saturation(), 1.0f, 2},
        {SliderValue::vibrance(), 0.25f, -0.5f},   {SliderValue::highlights(), 0.75f, 0.5f},
        {SliderValue::shadows(), 0.0f, -1},
    };
    for (const auto &row : rows)
        EXPECT_FLOAT_EQ(row.slider.value(row.position), row.value)
            << row.slider.name() << " at " << row.position.value_or(-99);

    // The loop below indexes eight entries, so a wrong count has to stop the test before it reads
    // past the end.
    ASSERT_EQ(SliderValue::all().size(), 8u);
    const char *names[] = {"Temperature", "Tint", "Brightness", "Contrast", "Vibrance", "Saturation", "Highlights", "Shadows"};
    for (std::size_t i = 0; i < 8; ++i) {
        const auto &slider = SliderValue::all()[i];
        EXPECT_EQ(slider.name(), names[i]);
        // Every built-in default sits at the centre, both ways round.
        EXPECT_FLOAT_EQ(slider.percentage(std::nullopt), 0.5f) << slider.name();
        EXPECT_FLOAT_EQ(slider.value(0.5f), slider.defaultValue()) << slider.name();
        // percentage must undo value, also for the reversed range: temperature at 0.2 is 9200, and
        // (9200 − 11000) / (2000 − 11000) is 0.2 again.
        EXPECT_FLOAT_EQ(slider.percentage(slider.value(0.2f)), 0.2f) << slider.name();
    }
    EXPECT_FLOAT_EQ(SliderValue::temperature().percentage(2000.0f), 1.0f);
    EXPECT_FLOAT_EQ(SliderValue::brightness().percentage(4.0f), 1.5f);  // not clamped either
}

TEST(SliderValue, KeysMatchByNameWhateverTheirRange)
{
    // The stored numbers are whole, and the reader must accept JSON integers for its float fields.
    const auto decoded = sliderValueFromJson(nlohmann::json::parse(
        R"({"name":"Contrast","max":4,"min":0,"defaultValue":2,"colors":[]})"));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, SliderValue::contrast());
    EXPECT_FLOAT_EQ(decoded->value(0.5f), 2.0f);  // its own range
    // This one has a different name only by its small first letter, which is enough to make it
    // another key.
    EXPECT_NE(SliderValue("contrast", 1.5f, 0.5f, 1, {}), SliderValue::contrast());

    std::unordered_map<SliderValue, float> positions{{SliderValue::contrast(), 0.25f}};
    // Finding the entry needs the hash to agree with equality. If the hash took in the range, at()
    // would throw for this decoded slider.
    EXPECT_EQ(positions.at(*decoded), 0.25f);
}

TEST(SliderValue, StoredFormReadsBack)
{
    // Temperature is the telling case to store: its max is below its min, and a reader that sorted
    // the two would reverse the slider.
    const nlohmann::json json = toJson(SliderValue::temperature());
    EXPECT_EQ(json, nlohmann::json::parse(R"({"name":"Temperature","max":2000.0,"min":11000.0,"defaultValue":6500.0,
        "colors":[{"red":0.0,"green":0.0,"blue":1.0,"alpha":1.0},{"red":1.0,"green":1.0,"blue":0.0,"alpha":1.0}]})"));
    const auto read = sliderValueFromJson(json);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->max(), 2000);
    EXPECT_EQ(read->min(), 11000);
    EXPECT_EQ(read->defaultValue(), 6500);
    EXPECT_EQ(read->colors(), SliderValue::temperature().colors());

    using F = ValueDecodingError::Failure;
    struct Bad {
        const char *json;
        ValueDecodingError error;
    };
    // An error inside a colour surfaces with the inner key: {"red":1} reports "green", the first
    // component missing after red, not "colors".
    const Bad bad[] = {
        {R"({"max":1,"min":0,"defaultValue":0,"colors":[]})", {F::missingKey, "name"}},
        {R"({"name":"Tint","max":1,"min":0,"defaultValue":0})", {F::missingKey, "colors"}},
        {R"({"name":"Tint","max":"1","min":0,"defaultValue":0,"colors":[]})", {F::wrongType, "max"}},
        {R"({"name":"Tint","max":1,"min":0,"defaultValue":0,"colors":[{"red":1}]})", {F::missingKey, "green"}},
        {R"({"name":"Tint","max":1,"min":0,"defaultValue":0,"colors":{}})", {F::wrongType, "colors"}},
    };
    for (const auto &row : bad) {
        const auto result = sliderValueFromJson(nlohmann::json::parse(row.json));
        ASSERT_FALSE(result) << row.json;
        EXPECT_EQ(result.error(), row.error) << row.json << ": " << result.error().description();
    }
}

TEST(ColorChoice, BandsMatchByNameNotColour)
{
    ASSERT_EQ(ColorChoice::all().size(), 7u);
    EXPECT_EQ(ColorChoice::all().front().name(), "RGB");
    EXPECT_EQ(ColorChoice::red().color(), (UIColor{1, 0, 0, 1}));
    // Same name, different colour: it must count as the built-in red for equality, id and
    // dictionary lookup alike.
    const ColorChoice blueRed("Red", UIColor{0, 0, 1, 1});
    EXPECT_EQ(blueRed, ColorChoice::red());
    EXPECT_EQ(blueRed.id(), ColorChoice::red().id());
    EXPECT_NE(ColorChoice("red", UIColor{1, 0, 0, 1}), ColorChoice::red());

    auto map = SafeDictionary<ColorChoice, HSLAdjustment>::make();
    map->set(ColorChoice::red(), HSLAdjustment{0.1, -1, 0});
    // The value was stored under the built-in red and is fetched with the blue one, so the colour
    // takes no part in the lookup. An absent key gives nullopt.
    EXPECT_EQ(map->get(blueRed), (HSLAdjustment{0.1, -1, 0}));
    EXPECT_EQ(map->get(ColorChoice("red", UIColor{})), std::nullopt);

    // The hue centres the HSL filter takes from the built-in bands.
    const double hues[] = {0, 30, 60, 120, 240, 300};
    // The centres are not evenly spaced: they lie 30 or 60 degrees apart, except for the gap of
    // 120 between 120 and 240. Changing a band's colour moves its centre.
    for (std::size_t i = 0; i < 6; ++i)
        EXPECT_NEAR(ColorChoice::hueBands()[i].color().hsl().hue * 360, hues[i], 1e-9) << ColorChoice::hueBands()[i].name();

    const auto read = colorChoiceFromJson(toJson(ColorChoice::violet()));
    ASSERT_TRUE(read);
    // Name and colour are checked apart, because comparing two choices would pass even if the
    // colour had been lost.
    EXPECT_EQ(read->name(), "Violet");
    EXPECT_EQ(read->color(), ColorChoice::violet().color());
    EXPECT_EQ(toJson(ColorChoice::rgb()),
              nlohmann::json::parse(R"({"name":"RGB","color":{"red":1.0,"green":1.0,"blue":1.0,"alpha":1.0}})"));
    EXPECT_FALSE(colorChoiceFromJson(nlohmann::json::parse(R"({"name":"Red"})")));
    // A colour without alpha is an error; the reader doesn't assume it opaque.
    EXPECT_FALSE(colorChoiceFromJson(nlohmann::json::parse(R"({"name":"Red","color":{"red":1,"green":0,"blue":0}})")));
}

TEST(Tones, ThreeRangesInOrderAndReadBack)
{
    // The order of all() is fixed by the titles, and the count is asserted first because the next
    // lines index into it.
    ASSERT_EQ(Tones::all().size(), 3u);
    EXPECT_EQ(Tones::all()[0].title(), "S");
    EXPECT_EQ(Tones::all()[1].title(), "M");
    EXPECT_EQ(Tones::all()[2].title(), "H");
    const auto read = tonesFromJson(toJson(Tones::midTones()));
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, Tones::midTones());
    // Equal tones must hash alike, or a value read back couldn't find its entry in a hashed
    // container.
    EXPECT_EQ(std::hash<Tones>{}(*read), std::hash<Tones>{}(Tones::midTones()));
    EXPECT_FALSE(tonesFromJson(nlohmann::json::parse(R"({"title":3})")));
}

TEST(HSLAdjustment, EmptyIsZeroAndStoredFormReadsBack)
{
    EXPECT_EQ(HSLAdjustment::empty(), (HSLAdjustment{0, 0, 0}));
    // These fractions are exact in binary, so the comparisons need no tolerance.
    const HSLAdjustment adjustment{0.25, -0.5, 0.125};
    EXPECT_EQ(toJson(adjustment), nlohmann::json::parse(R"({"deltaH":0.25,"deltaS":-0.5,"deltaL":0.125})"));
    EXPECT_EQ(hslAdjustmentFromJson(toJson(adjustment)), adjustment);
    // A missing delta is an error and doesn't fall back to 0, which would pass for a real
    // adjustment.
    const auto missing = hslAdjustmentFromJson(nlohmann::json::parse(R"({"deltaH":0.25,"deltaS":-0.5})"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().key, "deltaL");
}
