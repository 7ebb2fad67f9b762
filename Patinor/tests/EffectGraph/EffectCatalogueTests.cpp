// The effect catalogue against the list of effects written out here (raw names,
// whether making a node takes the caller's attributes, whether this build has the
// class), and the node form: literal JSON read and written back, typed failures,
// defaults written whole, copies and equality.
#include <Patinor/EffectGraph/EffectNode.h>
#include <Patinor/EffectGraph/GeneratorNodes.h>
#include <Patinor/EffectGraph/FilmEffectNodes.h>
#include <Patinor/EffectGraph/LookEffectNodes.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

namespace patinor {
namespace {

using json = nlohmann::json;
using Failure = EffectDecodingError::Failure;

// One expected entry of the catalogue. `takesAttributes` concerns making a node; a node read from
// JSON keeps its stored values whatever this says.
struct CatalogueRow {
    const char *raw;
    bool takesAttributes;
    bool available;
};
// The catalogue in its order.
const std::vector<CatalogueRow> kCatalogue = {
    {"bloom", true, true},           {"colorShift", true, true},     {"dust", true, true},
    {"filmRoll", false, true},       {"timeZero", false, true},     {"packfilm", false, true},
    {"overtone", false, true},      {"chromax", false, true},      {"lomofilm", false, true},
    {"oculus", false, true},        {"panzero", false, true},      {"frameSystem", true, true},
    {"sprocket", false, true},       {"glow", true, true},           {"grain", true, true},
    {"grain2", true, true},          {"lensDistortion", true, true}, {"lightLeak", true, true},
    {"lightLeak2", true, true},      {"roundedOverlay", false, true}, {"scanlines", true, true},
    {"scratches", true, true},       {"vhsColorNoise", true, true},  {"vhsDistortion", true, true},
    {"vhsTapeNoise", true, true},    {"vhsTapeWrinkles", true, true}, {"blur", true, true},
    {"directionalBlur", true, true}, {"sharpen", true, true},        {"fisheye", true, true},
    {"vignette", true, true},        {"chromaDamage", true, true},
};

// A failure is recorded and null is returned, because GoogleTest's ASSERT macros cannot be used in
// a function that returns a value.
EffectNode::Ptr make(EffectNodeType type, const std::optional<AttributeMap> &attributes = std::nullopt)
{
    auto node = EffectNode::make(type, attributes);
    EXPECT_TRUE(node.has_value()) << rawValue(type);
    return node ? *node : nullptr;
}

// Works like `make`, but puts the JSON text and the decoder's reason into the message. The error
// is read only when there is no node, since otherwise it does not exist.
EffectNode::Ptr readNode(const std::string &text)
{
    auto node = EffectNode::fromJsonText(text);
    EXPECT_TRUE(node.has_value()) << text << ": " << (node ? "" : node.error().description);
    return node ? *node : nullptr;
}

// Empty when the key is absent and also when its value is of another kind, so two lookups can be
// compared directly as optionals.
std::optional<float> floatOf(const EffectNode &node, const std::string &key)
{
    const auto value = node.attribute(key);
    return value ? value->as<float>() : std::nullopt;
}

// A float attribute of a fresh node and a value inside its range other than its default.
std::optional<std::pair<std::string, float>> editableFloat(const EffectNode &node)
{
    // Takes the first float that qualifies. One whose range is empty is passed over, as no other
    // value would fit inside it, and a node with no suitable float gives an empty result.
    for (const auto &[key, value] : node.attributes()->snapshot())
        if (const auto *ranged = std::get_if<Ranged<float>>(&value.storage()); ranged && ranged->max > ranged->min) {
            // A quarter of the way up the range: for 0 to 1 that is 0.25. If the default already
            // sits there, the search goes on to the next key.
            const float edited = ranged->min + 0.25f * (ranged->max - ranged->min);
            if (edited != ranged->value)
                return std::pair{key, edited};
        }
    return std::nullopt;
}

TEST(EffectCatalogue, ListsEveryEffectInOrderUnderItsExactName)
{
    // Sizes are asserted first because the loop uses one index for both lists.
    ASSERT_EQ(allEffectNodeTypes().size(), kCatalogue.size());
    for (std::size_t i = 0; i < kCatalogue.size(); ++i) {
        const auto type = allEffectNodeTypes()[i];
        SCOPED_TRACE(kCatalogue[i].raw);
        EXPECT_EQ(rawValue(type), kCatalogue[i].raw);
        // The lookup must be the exact inverse of rawValue, since the raw name is what stored
        // nodes carry.
        EXPECT_EQ(effectNodeTypeFromRawValue(kCatalogue[i].raw), type);
        EXPECT_EQ(takesAttributes(type), kCatalogue[i].takesAttributes);
        EXPECT_EQ(isAvailable(type), kCatalogue[i].available);
        EXPECT_EQ(EffectNode::make(type).has_value(), kCatalogue[i].available);
    }
    // Names match to the letter: other capitals, a trailing space, an empty string and a bare
    // prefix such as "vhs" are all refused.
    for (const char *other : {"Blur", "BLUR", "blur ", "", "effect", "vhs"})
        EXPECT_FALSE(effectNodeTypeFromRawValue(other).has_value()) << other;
}

TEST(EffectCatalogue, EveryAvailableTypeHasItsOwnTitleAndWritesItsWholeDictionary)
{
    std::set<std::string> titles;
    for (const auto &row : kCatalogue) {
        if (!row.available)
            continue;
        SCOPED_TRACE(row.raw);
        const auto node = make(*effectNodeTypeFromRawValue(row.raw));
        ASSERT_TRUE(node);
        ASSERT_TRUE(node->title().has_value());
        // insert reports false for a title already in the set. Nodes compare by title, so two
        // types sharing one would count as equal.
        EXPECT_TRUE(titles.insert(*node->title()).second) << "title shared: " << *node->title();
        ASSERT_NE(node->displayable(), nullptr);
        EXPECT_EQ(node->orderedAttributeKeys(), node->displayable()->orderedAttributeKeys());

        const auto j = node->toJson();
        ASSERT_TRUE(j.has_value());
        EXPECT_EQ((*j)["name"], row.raw);
        // Keys are gathered into sets so that the order in which either side lists them plays no
        // part.
        std::set<std::string> written;
        for (const auto &[key, value] : (*j)["attributes"].items())
            written.insert(key);
        std::set<std::string> held;
        for (const auto &key : node->attributes()->keys())
            held.insert(key);
        EXPECT_EQ(written, held);

        // What is written reads back as the same type and writes the same JSON.
        const auto back = EffectNode::fromJson(*j);
        ASSERT_TRUE(back.has_value()) << back.error().description;
        EXPECT_EQ((*back)->type(), node->type());
        // Node equality looks at titles alone, so the JSON comparison after it is what shows that
        // the values survived.
        EXPECT_EQ(**back, *node);
        EXPECT_EQ((*back)->toJson(), j);
    }
}

TEST(EffectCatalogue, AFreshGrainWritesEveryDefaultOfItsTable)
{
    const auto node = make(EffectNodeType::grain);
    std::set<std::string> expected;
    // The expected keys come from the layout table and not from the node, so an attribute that is
    // declared but not written is noticed.
    for (const auto &row : GrainEffectNode::nodeLayout().attributes)
        expected.insert(row.key);
    const auto j = node->toJson();
    ASSERT_TRUE(j.has_value());
    std::set<std::string> written;
    for (const auto &[key, value] : (*j)["attributes"].items())
        written.insert(key);
    EXPECT_EQ(written, expected);
}

TEST(EffectCatalogue, MakingTakesTheCallersAttributesOnlyWhereTheTypeDoesButReadingAlwaysDoes)
{
    // Counts the types that were really compared, because those without an editable float are
    // skipped.
    int checked = 0;
    for (const auto &row : kCatalogue) {
        if (!row.available)
            continue;
        SCOPED_TRACE(row.raw);
        const auto type = *effectNodeTypeFromRawValue(row.raw);
        const auto fresh = make(type);
        const auto edit = editableFloat(*fresh);
        if (!edit)
            continue;
        const auto [key, value] = *edit;
        const auto given = AttributeMap{{key, AttributeValue::makeFloat(value, 0, 1)}};
        const auto made = make(type, given);
        // editableFloat picks a value that differs from the default, so the two outcomes cannot be
        // confused: a type that takes attributes shows the given value, any other shows the
        // default of a fresh node.
        EXPECT_EQ(floatOf(*made, key), row.takesAttributes ? std::optional(value) : floatOf(*fresh, key));

        // nlohmann::json reads a braced list of pairs as an object when each pair starts with a
        // string, so the nesting gives a name, then attributes, then one key with its type and
        // value.
        json stored = {{"name", row.raw}, {"attributes", {{key, {{"type", "float"}, {"value", value}}}}}};
        const auto decoded = EffectNode::fromJson(stored);
        ASSERT_TRUE(decoded.has_value()) << decoded.error().description;
        // A float widens to the double held by JSON and narrows back without loss, so the
        // comparison can be exact.
        EXPECT_EQ(floatOf(**decoded, key), value);
        ++checked;
    }
    // Sets a floor under the count, so that skipped types cannot leave the test with little or
    // nothing to check.
    EXPECT_GE(checked, 20);
}

TEST(EffectCatalogue, LiteralNodesReadAndWriteBackAsTheyStand)
{
    // The numbers are exact in binary, so a trip through float does not change them. Each text
    // also names every attribute of its class: gaps are filled with defaults on reading, and those
    // would be written back as extra keys.
    for (const char *text : {
             R"({"name":"blur","attributes":{"blur_value":{"type":"float","value":0.5}}})",
             R"({"name":"fisheye","attributes":{"fisheye_intensity":{"type":"float","value":0.25}}})",
             // A key the class does not know is kept and written again.
             R"({"name":"fisheye","attributes":{"fisheye_intensity":{"type":"float","value":0.75},)"
             R"("note":{"type":"bool","value":true}}})",
         }) {
        SCOPED_TRACE(text);
        const auto node = readNode(text);
        ASSERT_TRUE(node);
        // Parsed values are compared, so spacing and key order in the text do not matter.
        EXPECT_EQ(node->toJson(), json::parse(text));
    }
    // A read value takes the class's range, not the placeholder's.
    const auto blur = readNode(R"({"name":"blur","attributes":{"blur_value":{"type":"float","value":0.5}}})");
    EXPECT_EQ(blur->type(), EffectNodeType::blur);
    EXPECT_EQ(blur->title(), "Blur");
    EXPECT_EQ(blur->getAttributeName("blur_value"), "Blur Value");
}

TEST(EffectCatalogue, AnEmptyDictionaryReadsAsTheDefaultsAndStoredGapsAreFilled)
{
    const auto vignette = readNode(R"({"name":"vignette","attributes":{}})");
    ASSERT_TRUE(vignette);
    // Equal size together with a match for each default key means that nothing is missing and
    // nothing was added.
    EXPECT_EQ(vignette->attributes()->snapshot().size(), VignetteEffectNode::nodeLayout().defaults().size());
    for (const auto &[key, value] : VignetteEffectNode::nodeLayout().defaults())
        EXPECT_EQ(floatOf(*vignette, key), value.as<float>()) << key;

    // A stored sprocket missing keys, and with one of the wrong kind, gets the defaults there.
    const auto sprocket = readNode(R"({"name":"sprocket","attributes":{"sprocket_cornerRadius":{"type":"float","value":0.125},)"
                               R"("sprocket_jitter":{"type":"bool","value":true}}})");
    ASSERT_TRUE(sprocket);
    const auto defaults = SprocketNode::nodeLayout().defaults();
    EXPECT_EQ(floatOf(*sprocket, "sprocket_cornerRadius"), 0.125f);
    // The bool stored under this float key gives way to the default. A key the class does not know
    // is treated differently: it is kept.
    EXPECT_EQ(floatOf(*sprocket, "sprocket_jitter"), defaults.at("sprocket_jitter").as<float>());
    EXPECT_EQ(sprocket->attributes()->snapshot().size(), defaults.size());
}

TEST(EffectCatalogue, BadNodesFailWithTheirReasonAndPath)
{
    struct Case {
        const char *text;
        Failure failure;
        const char *path;
        const char *description;  // null: not checked
    };
    // The path is empty when the document as a whole is at fault, a single key for a top-level
    // member, and dotted down to the attribute for a value inside. An absent key and a key of the
    // wrong type are separate failures, and "Blur" fails on its capital letter alone.
    const Case cases[] = {
        {R"({"name":"vignette"})", Failure::missingKey, "attributes", "No value for key \"attributes\"."},
        {R"({"name":"Blur","attributes":{}})", Failure::unknownEffect, "name",
         "Decoded effect name does not match a valid EffectType"},
        {R"({"attributes":{}})", Failure::missingKey, "name", nullptr},
        {R"({"name":7,"attributes":{}})", Failure::wrongType, "name", nullptr},
        {R"({"name":"blur","attributes":[]})", Failure::wrongType, "attributes", nullptr},
        {R"({"name":"blur","attributes":{"blur_value":{"type":"float","value":"half"}}})", Failure::invalidAttribute,
         "attributes.blur_value", "Invalid AttributeValue float value"},
        {R"({"name":"blur","attributes":{"blur_value":{"type":"double","value":0.5}}})", Failure::invalidAttribute,
         "attributes.blur_value", nullptr},
        {R"(["blur"])", Failure::wrongType, "", nullptr},
        {R"({"name":"blur","attributes":{)", Failure::malformedJson, "", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const auto node = EffectNode::fromJsonText(c.text);
        // ASSERT and not EXPECT, because error() may be read only when there is no value.
        ASSERT_FALSE(node.has_value());
        EXPECT_EQ(node.error().failure, c.failure);
        EXPECT_EQ(node.error().codingPath, c.path);
        if (c.description)
            EXPECT_EQ(node.error().description, c.description);
        else
            EXPECT_FALSE(node.error().description.empty());
    }
    // Nesting far deeper than any node is refused before it is parsed.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    // The brackets are balanced, so depth is all that is wrong with this text. A recursive parser
    // could exhaust the stack on 100,000 levels, and the refusal is reported like any other
    // malformed text.
    EXPECT_EQ(EffectNode::fromJsonText(deep).error().failure, Failure::malformedJson);
}

TEST(EffectCatalogue, WritingNothingKeepsTheValueAndAValueIsReadBack)
{
    const auto node = make(EffectNodeType::fisheye);
    node->setAttribute("fisheye_intensity", AttributeValue::makeFloat(0.8f, 0, 1));
    EXPECT_EQ(floatOf(*node, "fisheye_intensity"), 0.8f);
    // An empty optional does not remove the attribute; the 0.8 set before is still there
    // afterwards.
    node->setAttribute("fisheye_intensity", std::nullopt);
    EXPECT_EQ(floatOf(*node, "fisheye_intensity"), 0.8f);
    EXPECT_FALSE(node->attribute("no_such_key").has_value());

    // A value JSON cannot hold fails the write instead of writing something else.
    node->setAttribute("fisheye_intensity", AttributeValue::makeFloat(std::numeric_limits<float>::quiet_NaN(), 0, 1));
    const auto j = node->toJson();
    // Setting NaN is accepted and the failure appears on writing. JSON has no NaN, and
    // nlohmann::json would print it as null, which is not a number when read back.
    ASSERT_FALSE(j.has_value());
    EXPECT_EQ(j.error(), AttributeEncodingError::notFinite);
}

TEST(EffectCatalogue, NodesCompareByTitleAndCopiesStandApart)
{
    const auto a = make(EffectNodeType::grain);
    const auto b = make(EffectNodeType::grain);
    const auto [key, value] = *editableFloat(*a);
    a->setAttribute(key, AttributeValue::makeFloat(value, 0, 1));
    EXPECT_EQ(*a, *b);  // values are not compared
    EXPECT_FALSE(*a == *make(EffectNodeType::grain2));

    // A type that takes attributes copies its current values; later writes stay apart.
    const auto copy = a->copy();
    // Pointers are compared here, since the nodes themselves would count as equal by title even if
    // they were distinct.
    EXPECT_NE(copy, a);
    EXPECT_EQ(copy->type(), EffectNodeType::grain);
    EXPECT_EQ(floatOf(*copy, key), value);
    // A copy that shared the attribute map of the original would follow this write.
    a->setAttribute(key, AttributeValue::makeFloat(0, 0, 1));
    EXPECT_EQ(floatOf(*copy, key), value);

    // A type whose make() takes none keeps its edits in the copy as well (as a stored
    // node read back does), and the copy stands apart.
    for (const auto type : {EffectNodeType::filmRoll, EffectNodeType::sprocket, EffectNodeType::roundedOverlay}) {
        SCOPED_TRACE(rawValue(type));
        const auto edited = make(type);
        const auto fresh = make(type);
        const auto edit = editableFloat(*edited);
        ASSERT_TRUE(edit.has_value());
        // The edit must differ from the default, or a copy that had lost it would still pass the
        // checks below.
        ASSERT_NE(floatOf(*fresh, edit->first), edit->second);
        edited->setAttribute(edit->first, AttributeValue::makeFloat(edit->second, 0, 1));
        const auto copied = edited->copy();
        EXPECT_EQ(copied->type(), type);
        EXPECT_EQ(floatOf(*copied, edit->first), edit->second);
        // Puts the default back into the original. The copy must keep the edit, so from here on
        // the two hold different values.
        edited->setAttribute(edit->first, *fresh->attribute(edit->first));
        EXPECT_EQ(floatOf(*copied, edit->first), edit->second);
    }
}

TEST(EffectCatalogue, ChildNodeAttributesAreWrittenAsNodes)
{
    // Installed before any child node is decoded, as the value below is read and written through
    // this coding.
    installEffectNodeCoding();
    const auto text = R"({"type":"childNodes","value":[{"name":"blur","attributes":{"blur_value":{"type":"float","value":0.5}}}]})";
    const auto value = attributeValueFromJsonText(text);
    ASSERT_TRUE(value.has_value()) << value.error().description;
    const auto children = value->as<ChildNodes>();
    // The kind and the size are both checked before the first child is used; a value of another
    // kind would give no list at all.
    ASSERT_TRUE(children && children->size() == 1);
    EXPECT_EQ((*children)[0]->type(), EffectNodeType::blur);
    EXPECT_EQ(toJson(*value), json::parse(text));
    // A child that is no node fails the value.
    EXPECT_FALSE(attributeValueFromJsonText(R"({"type":"childNodes","value":[{"name":"Blur","attributes":{}}]})"));
}

}  // namespace
}  // namespace patinor
