// A look's effect entries: the stored record read and written back against literal
// JSON, typed failures, attribute reads and writes through the node, the display face,
// equality, copies and the icon names.
#include <Patinor/CustomLooks/CustomEffect.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <limits>
#include <set>
#include <string>

namespace patinor {
namespace {

using json = nlohmann::json;
using Failure = EffectDecodingError::Failure;

// Both forms in this record matter for the whole-record comparisons: 0.25 is exact in binary, so
// the float read from it goes back to JSON as the same number, and the id is in upper case, as it
// is written.
constexpr const char *kFisheye =
    R"({"effect":{"name":"fisheye","attributes":{"fisheye_intensity":{"type":"float","value":0.25}}},)"
    R"("id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F"})";

// For text that must decode. Texts expected to fail go to fromJsonText directly, so that their
// error can be inspected.
CustomEffect read(const std::string &text)
{
    auto effect = CustomEffect::fromJsonText(text);
    if (!effect)
        ADD_FAILURE() << text << ": " << effect.error().description;
    // Dereferencing the result does not name a local object, so without std::move the return would
    // copy the effect.
    return std::move(*effect);
}

// Each call draws a new id, and the id takes part in equality, so two fresh effects of one type do
// not compare equal.
CustomEffect fresh(EffectNodeType type) { return CustomEffect(*EffectNode::make(type), platform::UUID::random()); }

// An absent key gives nullopt. The tests compare this optional with a plain float, so a missing
// value fails the expectation and nothing empty is dereferenced.
std::optional<float> floatOf(const CustomEffect &effect, const std::string &key)
{
    const auto value = effect.attribute(key);
    return value ? value->as<float>() : std::nullopt;
}

TEST(CustomEffectRecord, ReadsAndWritesTheLiteralRecord)
{
    const auto effect = read(kFisheye);
    EXPECT_EQ(effect.effect()->type(), EffectNodeType::fisheye);
    EXPECT_EQ(effect.id().uuidString(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_EQ(floatOf(effect, "fisheye_intensity"), 0.25f);
    // toJson returns either JSON or an error. The comparison holds only when there is JSON and it
    // matches, so a failed write fails here too.
    EXPECT_EQ(effect.toJson(), json::parse(kFisheye));

    // An id read in lower case is written in upper case.
    auto lower = json::parse(kFisheye);
    lower["id"] = "e621e1f8-c36c-495a-93fc-0c247a3e6e5f";
    const auto fromLower = CustomEffect::fromJson(lower);
    ASSERT_TRUE(fromLower.has_value());
    EXPECT_EQ(fromLower->toJson(), json::parse(kFisheye));
    EXPECT_EQ(*fromLower, effect);

    // A record written from a fresh node reads back equal, with the same JSON.
    const auto grain = fresh(EffectNodeType::grain);
    const auto written = grain.toJson();
    ASSERT_TRUE(written.has_value());
    const auto back = CustomEffect::fromJson(*written);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, grain);
    // Equality of effects looks at title and id only, so it is this comparison of the JSON that
    // shows the attributes survived.
    EXPECT_EQ(back->toJson(), written);
}

TEST(CustomEffectRecord, BadRecordsFailWithTheirReasonAndPath)
{
    // Builds a bad record from the good one by changing a single top-level key, so that each case
    // has one reason to fail. A discarded value means "erase the key".
    const auto with = [](const char *key, json value) {
        auto j = json::parse(kFisheye);
        if (value.is_discarded())
            j.erase(key);
        else
            j[key] = std::move(value);
        return j.dump();
    };
    // The discarded state is no JSON value that a record could hold, so it can stand for erasure
    // while null, numbers and texts remain usable as replacements.
    const json drop(json::value_t::discarded);
    // The path is the dotted way to the offending key. It is empty when the document as a whole is
    // at fault, either cut-off JSON or a root that is not an object.
    struct Case {
        std::string text;
        Failure failure;
        const char *path;
    };
    // The two bad ids fail differently: the first has 35 characters instead of 36, the second has
    // the right length but the wrong characters. "Blur" is unknown although "blur" is accepted, so
    // names match by case. An attribute without its value is reported under its own key.
    const Case cases[] = {
        {with("id", drop), Failure::missingKey, "id"},
        {with("id", 7), Failure::wrongType, "id"},
        {with("id", "E621E1F8-C36C-495A-93FC-0C247A3E6E5"), Failure::invalidIdentifier, "id"},
        {with("id", "not a uuid at all, but 36 chars long"), Failure::invalidIdentifier, "id"},
        {with("effect", drop), Failure::missingKey, "effect"},
        {with("effect", json::parse(R"({"name":"Blur","attributes":{}})")), Failure::unknownEffect, "effect.name"},
        {with("effect", json::parse(R"({"name":"vignette"})")), Failure::missingKey, "effect.attributes"},
        {with("effect", json::parse(R"({"name":"blur","attributes":{"blur_value":{"type":"float"}}})")),
         Failure::invalidAttribute, "effect.attributes.blur_value"},
        {with("effect", "blur"), Failure::wrongType, "effect"},
        {"[]", Failure::wrongType, ""},
        {R"({"effect":)", Failure::malformedJson, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const auto effect = CustomEffect::fromJsonText(c.text);
        // This must stop the test, since error() may only be called on a result that holds no
        // value.
        ASSERT_FALSE(effect.has_value());
        EXPECT_EQ(effect.error().failure, c.failure);
        EXPECT_EQ(effect.error().codingPath, c.path);
        EXPECT_FALSE(effect.error().description.empty());
    }
    const auto unknown = CustomEffect::fromJsonText(with("effect", json::parse(R"({"name":"Blur","attributes":{}})")));
    EXPECT_EQ(unknown.error().description, "Decoded effect name does not match a valid EffectType");
}

TEST(CustomEffectRecord, AttributesGoThroughTheNode)
{
    // The effect is const, yet its attributes can be set: the record refers to a node and the edit
    // happens there.
    const auto effect = read(kFisheye);
    const auto sharing = effect;  // copies of the record share the node

    effect.setAttribute("fisheye_intensity", AttributeValue::makeFloat(0.5f, 0, 1));
    EXPECT_EQ(floatOf(sharing, "fisheye_intensity"), 0.5f);
    // Setting nullopt is ignored. It does not remove the attribute, and the 0.5 set before stays.
    effect.setAttribute("fisheye_intensity", std::nullopt);
    EXPECT_EQ(floatOf(effect, "fisheye_intensity"), 0.5f);
    EXPECT_FALSE(effect.attribute("vignette_intensity").has_value());

    // In place: read, change, write back.
    effect.modifyAttribute("fisheye_intensity", [](std::optional<AttributeValue> &value) {
        // 0.5 × 1.5 = 0.75, and these numbers are exact in binary, so the result can be compared
        // without a tolerance.
        value = AttributeValue::makeFloat(*value->as<float>() * 1.5f, 0, 1);
    });
    EXPECT_EQ(floatOf(effect, "fisheye_intensity"), 0.75f);
    // A change that ends with nothing writes nothing, also for an absent key.
    effect.modifyAttribute("fisheye_intensity", [](std::optional<AttributeValue> &value) { value.reset(); });
    EXPECT_EQ(floatOf(effect, "fisheye_intensity"), 0.75f);
    // The callback runs even for an absent key and is handed an empty optional, so a callback must
    // check before it dereferences.
    effect.modifyAttribute("no_such_key", [](std::optional<AttributeValue> &value) { EXPECT_FALSE(value); });
    EXPECT_FALSE(effect.attribute("no_such_key").has_value());

    // A value JSON cannot hold fails the write of the record.
    effect.setAttribute("fisheye_intensity",
                        AttributeValue::makeFloat(std::numeric_limits<float>::infinity(), 0, 1));
    // Setting infinity is accepted by the node. The failure comes only when the record is written,
    // as JSON has no number for it.
    EXPECT_EQ(effect.toJson().error(), AttributeEncodingError::notFinite);
}

TEST(CustomEffectRecord, ShowsTheNodesTitleKeysAndNames)
{
    const auto fisheye = read(kFisheye);
    EXPECT_EQ(fisheye.title(), "Fisheye");
    EXPECT_EQ(fisheye.attributeKeys(), std::vector<std::string>{"fisheye_intensity"});
    EXPECT_EQ(fisheye.attributeName("fisheye_intensity"), "Intensity");
    // A key the node does not know gets a general name, not an error or an empty text.
    EXPECT_EQ(fisheye.attributeName("no_such_key"), "Attribute");

    const auto blur = fresh(EffectNodeType::blur);
    EXPECT_EQ(blur.title(), "Blur");
    EXPECT_EQ(blur.attributeName("blur_value"), "Blur Value");
}

TEST(CustomEffectRecord, EqualityIsTheNodesTitleAndTheId)
{
    const auto id = *platform::UUID::fromString("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    const auto node = *EffectNode::make(EffectNodeType::vignette);
    const auto other = *EffectNode::make(EffectNodeType::vignette);
    // Makes the two vignettes differ in a value, so that their equality below shows attributes are
    // not compared.
    other->setAttribute("vignette_intensity", AttributeValue::makeFloat(0.1f, 0, 1));

    // One shared node under two ids is unequal, while two separate nodes under one id are equal.
    // Code that needs to know whether the values match has to compare them itself.
    EXPECT_FALSE(CustomEffect(node, id) == CustomEffect(node, platform::UUID::random()));
    EXPECT_EQ(CustomEffect(node, id), CustomEffect(other, id));
    EXPECT_FALSE(CustomEffect(node, id) == CustomEffect(*EffectNode::make(EffectNodeType::sharpen), id));
}

TEST(CustomEffectRecord, CopiesAreIndependent)
{
    const auto source = fresh(EffectNodeType::vignette);
    source.setAttribute("vignette_intensity", AttributeValue::makeFloat(0.1f, 0, 1));
    const auto copy = source.copy();
    EXPECT_NE(copy.id(), source.id());
    // Compares the node pointers: the copy must have a node of its own, unlike a plain C++ copy of
    // the record, which shares it.
    EXPECT_NE(copy.effect(), source.effect());
    EXPECT_EQ(copy.effect()->type(), EffectNodeType::vignette);
    EXPECT_EQ(floatOf(copy, "vignette_intensity"), 0.1f);
    // Edits the source after copying. If the node were still shared, the copy would now read 0.9.
    source.setAttribute("vignette_intensity", AttributeValue::makeFloat(0.9f, 0, 1));
    EXPECT_EQ(floatOf(copy, "vignette_intensity"), 0.1f);

    // A type made without the caller's attributes keeps its edits in the copy too.
    const auto sprocket = fresh(EffectNodeType::sprocket);
    const auto defaultRadius = floatOf(sprocket, "sprocket_cornerRadius");
    // If 0.05 were the default radius, a copy that lost the edit would pass unnoticed, so the test
    // first makes sure that the two differ.
    ASSERT_NE(defaultRadius, 0.05f);
    sprocket.setAttribute("sprocket_cornerRadius", AttributeValue::makeFloat(0.05f, 0, 1));
    EXPECT_EQ(floatOf(sprocket.copy(), "sprocket_cornerRadius"), 0.05f);
}

TEST(CustomEffectRecord, IconNamesAreTheThreeDrawnAtRandom)
{
    const auto effect = read(kFisheye);
    std::set<std::string> seen;
    // The set must match exactly, so a name outside the three fails the test as surely as one that
    // never turns up.
    for (int i = 0; i < 300; ++i)
        seen.insert(effect.iconName());
    // Missing one of three in 300 fair draws has a chance of about 3 × (2/3)^300.
    EXPECT_EQ(seen, (std::set<std::string>{"DustIcon", "GlowIcon", "ScratchesIcon"}));
}

}  // namespace
}  // namespace patinor
