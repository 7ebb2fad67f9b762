// Every effect node against one table written from the node descriptions: title,
// keys in Keys order, display names, defaults, ranges, argument order and display
// order, and the bytes a fresh node's argument buffer holds.
#include "EffectGraphSupport.h"

#include <Patinor/EffectGraph/FilmEffectNodes.h>
#include <Patinor/EffectGraph/GeneratorNodes.h>
#include <Patinor/EffectGraph/LookEffectNodes.h>

#include <functional>
#include <memory>

namespace patinor {
namespace {

using namespace testing_support;

// One expected attribute. The argument position and the display position are independent:
// grain_size is shown third but has no place in the argument buffer, while grain_scale is encoded
// first and not shown.
struct Row {
    const char *key;
    const char *name;  // null: not shown, no name
    // The default, compared exactly, so it must be written as the same float the node uses. Ranges
    // have no column because every row is expected to run from 0 to 1.
    float value;
    // Counted in floats, not bytes: position 2 is read at byte 8.
    int enc;   // position in the argument buffer, -1 none
    int show;  // position in the display order, -1 none
};

// What one node type should look like, with the type itself hidden behind functions so that a
// single parameterised suite can take every node. The title and the strings in the rows are kept
// as bare pointers and must outlive the table, which string literals do.
struct NodeTable {
    const char *title;
    std::function<std::shared_ptr<ParametricEffectNode>()> make;
    std::function<std::shared_ptr<ParametricEffectNode>(const AttributeMap &)> makeWith;
    std::function<std::optional<int>(std::string_view)> keyCase;  // Keys case index for a raw value
    std::vector<Row> rows;                                          // in Keys order
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in NodeTable's namespace.
// It makes a failing parameter print as its title instead of a dump of the struct's bytes.
void PrintTo(const NodeTable &t, std::ostream *os) { *os << t.title; }

// The only place where the node type N is known. The lambdas capture nothing and build a new node
// on each call, so tests can change their nodes without affecting one another.
template<typename N>
NodeTable table(const char *title, std::vector<Row> rows)
{
    return NodeTable{title, [] { return std::make_shared<N>(); },
                     [](const AttributeMap &given) { return std::make_shared<N>(given); },
                     [](std::string_view raw) -> std::optional<int> {
                         // The enumerator is turned into its number so that nodes with different
                         // Keys types can be compared alike. The return type is spelled out
                         // because int and nullopt would not deduce to one type.
                         if (const auto k = keysFromRawValue<N>(raw))
                             return static_cast<int>(*k);
                         return std::nullopt;
                     },
                     std::move(rows)};
}

// Rows whose argument and display positions are both their table position.
std::vector<Row> inOrder(std::vector<std::pair<const char *, const char *>> keysAndNames, std::vector<float> values)
{
    std::vector<Row> rows;
    // The loop runs over the keys and indexes values by the same i, so values needs at least as
    // many entries. For the vignette, i = 2 pairs vignette_softness with 0.5 and gives it position
    // 2 in both orders.
    for (std::size_t i = 0; i < keysAndNames.size(); ++i)
        rows.push_back({keysAndNames[i].first, keysAndNames[i].second, values[i], int(i), int(i)});
    return rows;
}

// The expected contents of each node under test. Entries use inOrder where both orders follow the
// Keys order, and spell their rows out where an attribute is hidden, not encoded or moved. Titles
// must stay distinct once spaces and punctuation are dropped, since the test names are made from
// them.
const std::vector<NodeTable> &tables()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const std::vector<NodeTable> all = {
        table<BloomEffectNode>("Bloom", {{"bloom_intensity", "Bloom Intensity", 0.5f, 0, 0},
                                         {"bloom_glowIntensity", "Glow Intensity", 0.5f, 1, 1},
                                         {"bloom_threshold", nullptr, 0.0f, 2, -1},
                                         {"bloom_glowColor", "Glow Color", 0.5f, 3, 2}}),
        table<ChromaDamageEffectNode>("Chroma Damage", inOrder({{"chromaDamage_intensity", "Intensity"}}, {0.3f})),
        table<ColorShiftEffectNode>("Color Shift", inOrder({{"colorShift_redOffset", "Red Offset"},
                                                            {"colorShift_greenOffset", "Green Offset"},
                                                            {"colorShift_blueOffset", "Blue Offset"},
                                                            {"colorShift_offsetRadius", "Offset Radius"}},
                                                           {0.4f, 0.5f, 0.6f, 0.7f})),
        table<DirectionalBlurEffectNode>("Directional Blur", inOrder({{"dirBlur_intensity", "Intensity"},
                                                                      {"dirBlur_direction", "Direction"},
                                                                      {"dirBlur_redOffset", "Red Offset"},
                                                                      {"dirBlur_greenOffset", "Green Offset"},
                                                                      {"dirBlur_blueOffset", "Blue Offset"}},
                                                                     {0.5f, 0.0f, 0.7f, 0.7f, 0.7f})),
        table<DustEffectNode>("Dust", {{"dust_intensity", "Intensity", 0.25f, -1, 0},
                                       {"dust_shape", "Shape", 0.3f, -1, 1},
                                       {"dust_speed", "Speed", 0.7f, -1, 2},
                                       {"dust_color", "Color", 1.0f, -1, 4},
                                       {"dust_density", "Density", 0.35f, -1, 3}}),
        table<FisheyeEffectNode>("Fisheye", inOrder({{"fisheye_intensity", "Intensity"}}, {0.5f})),
        table<GlowEffectNode>("Glow", inOrder({{"glow_intensity", "Intensity"},
                                               {"glow_redOffset", "Red Offset"},
                                               {"glow_greenOffset", "Green Offset"},
                                               {"glow_blueOffset", "Blue Offset"},
                                               {"glow_offsetScale", "Offset Scale"}},
                                              std::vector<float>(5, 0.5f))),
        table<GrainEffectNode>("Grain", {{"grain_scale", nullptr, 0.5f, 0, -1},
                                         {"grain_roughness", "Intensity", 0.5f, 1, 0},
                                         {"grain_speed", "Speed", 0.5f, 2, 1},
                                         {"grain_size", "Size", 0.0f, -1, 2}}),
        table<Grain2EffectNode>("Grain 2", inOrder({{"grain2_intensity", "Intensity"},
                                                    {"grain2_color", "Color"},
                                                    {"grain2_size", "Size"},
                                                    {"grain2_roughness", "Roughness"}},
                                                   std::vector<float>(4, 0.5f))),
        table<FilmRollEffectNode>("Film Roll", inOrder({{"filmRoll_filmSize", "Film Size"},
                                                        {"filmRoll_borderSize", "Border Size"},
                                                        {"filmRoll_jitter", "Jitter"}},
                                                       std::vector<float>(3, 0.5f))),
        table<RoundedOverlayEffectNode>("Rounded Overlay", inOrder({{"roundedOverlay_cornerRadius", "Corner Radius"},
                                                                    {"roundedOverlay_overlaySize", "Frame Size"},
                                                                    {"roundedOverlay_frameBorderSize", "Border Size"},
                                                                    {"roundedOverlay_frameJitter", "Frame Jitter"},
                                                                    {"roundedOverlay_overlayJitter", "Overlay Jitter"}},
                                                                   std::vector<float>(5, 0.5f))),
        table<LightLeakEffectNode>("Light Leak", inOrder({{"lightleak_intensity", "Intensity"},
                                                          {"lightleak_flicker", "Flicker"},
                                                          {"lightleak_size", "Size"},
                                                          {"lightleak_rotation", "Rotation"},
                                                          {"lightleak_hue", "Color Hue"},
                                                          {"lightleak_colorSpread", "Color Spread"},
                                                          {"lightleak_colorSpeed", "Color Speed"}},
                                                         {0.5f, 0.5f, 0.5f, 0.5f, 1.0f, 0.5f, 0.5f})),
        table<LightLeak2EffectNode>("Light Leak 2", inOrder({{"lightleak2_intensity", "Intensity"},
                                                             {"lightleak2_flicker", "Flicker"},
                                                             {"lightleak2_size", "Size"},
                                                             {"lightleak2_rotation", "Rotation"},
                                                             {"lightleak2_red", "Red"},
                                                             {"lightleak2_green", "Green"},
                                                             {"lightleak2_blue", "Blue"},
                                                             {"lightleak2_colorSpeed", "Color Speed"},
                                                             {"lightleak2_colorSpread", "Color Spread"}},
                                                            std::vector<float>(9, 0.5f))),
        table<ScratchesEffectNode>("Scratches", inOrder({{"scratches_number", "Number of Scratches"},
                                                         {"scratches_spread", "Scratch Spread"},
                                                         {"scratches_speed", "Speed"},
                                                         {"scratches_size", "Size"},
                                                         {"scratches_pos", "Position"},
                                                         {"scratches_rotation", "Rotation"},
                                                         {"scratches_flicker", "Flicker"},
                                                         {"scratches_noise", "Noise"},
                                                         {"scratches_color", "Color"}},
                                                        std::vector<float>(9, 0.5f))),
        table<ScanlinesEffectNode>("Scanlines", {{"scanlines_fade", "Intensity", 0.5f, 2, 0},
                                                 {"scanlines_frequency", "Frequency", 0.5f, 0, 1},
                                                 {"scanlines_speed", "Speed", 0.5f, 1, 2}}),
        table<SharpenEffectNode>("Sharpen", {{"sharpen_intensity", "Intensity", 0.5f, -1, 0}}),
        table<VignetteEffectNode>("Vignette", inOrder({{"vignette_intensity", "Intensity"},
                                                       {"vignette_radius", "Radius"},
                                                       {"vignette_softness", "Softness"}},
                                                      {1.0f, 0.85f, 0.5f})),
        table<LensDistortionEffectNode>("Lens Distortion", inOrder({{"lensDistortion_intensity", "Intensity"}}, {0.5f})),
        table<VHSColorNoiseEffectNode>("Color Warp", inOrder({{"vhsColorNoise_intensity", "Intensity"},
                                                              {"vhsColorNoise_speed", "Speed"},
                                                              {"vhsColorNoise_tapeSize", "Size"},
                                                              {"vhsColorNoise_redOffset", "Red Offset"},
                                                              {"vhsColorNoise_greenOffset", "Green Offset"},
                                                              {"vhsColorNoise_blueOffset", "Blue Offset"}},
                                                             {0.25f, 0.5f, 0.5f, 0.5f, 0.4f, 0.6f})),
        table<VHSDistortionEffectNode>("Analog Distortion", inOrder({{"vhsDistortion_intensity", "Intensity"},
                                                                     {"vhsDistortion_size", "Size"},
                                                                     {"vhsDistortion_chaos", "Chaos"},
                                                                     {"vhsDistortion_speed", "Speed"},
                                                                     {"vhsDistortion_colorNoise", "Color Noise"}},
                                                                    std::vector<float>(5, 0.5f))),
        table<VHSTapeNoiseEffectNode>("Tape Noise", {{"vhsTapeNoise_intensity", "Intensity", 1.0f, 0, 0},
                                                     {"vhsTapeNoise_size", nullptr, 0.5f, 1, -1},
                                                     {"vhsTapeNoise_density", "Density", 0.7f, 2, 1},
                                                     {"vhsTapeNoise_noiseWidth", "Width", 0.5f, 3, 2},
                                                     {"vhsTapeNoise_chaos", "Chaos", 0.7f, 4, 3},
                                                     {"vhsTapeNoise_speed", "Speed", 0.5f, 5, 4}}),
        table<VHSTapeWrinklesEffectNode>("Tape Wrinkles", inOrder({{"vhsTapeWrinkles_intensity", "Intensity"},
                                                                   {"vhsTapeWrinkles_speed", "Speed"},
                                                                   {"vhsTapeWrinkles_tapeSize", "Size"}},
                                                                  std::vector<float>(3, 0.5f))),
    };
    return all;
}

// Holds no state; it ties the tests below to a NodeTable parameter, so each of them runs once per
// table entry.
class EffectNodeTable : public testing::TestWithParam<NodeTable> {};

// Checks a node made without arguments in both directions: each row must be found in the node, and
// the counts and ordered key lists leave no room for attributes the table lacks.
TEST_P(EffectNodeTable, FreshNodeHoldsTheTable)
{
    const auto &t = GetParam();
    const auto node = t.make();
    EXPECT_EQ(node->title(), t.title);
    // The message is evaluated only when the expectation fails, that is when there is an error to
    // dereference.
    EXPECT_FALSE(node->kernelLoadError()) << text(*node->kernelLoadError());

    // The expected key lists are rebuilt from the rows' positions, because rows stand in Keys
    // order and may reach their places out of turn.
    std::vector<std::string> encoding, display;
    for (const auto &row : t.rows) {
        if (row.enc >= 0) {
            // Grown on demand, since a later position can come first. A node with no encoded
            // attributes, such as Dust, leaves this list empty, and the node must then report no
            // encoding keys either.
            if (encoding.size() <= std::size_t(row.enc))
                encoding.resize(row.enc + 1);
            encoding[row.enc] = row.key;
        }
        if (row.show >= 0) {
            // In the Dust table the color row (position 4) comes before density (position 3): the
            // list grows from three entries to five, and density then fills the gap. Positions
            // must be unique and without holes, or the comparison below fails.
            if (display.size() <= std::size_t(row.show))
                display.resize(row.show + 1);
            display[row.show] = row.key;
        }
    }
    EXPECT_EQ(node->orderedEncodingKeys(), encoding);
    EXPECT_EQ(node->orderedAttributeKeys(), display);

    // Catches an attribute the node has but the table does not, which the loop over the rows could
    // not notice. Hidden attributes count too.
    EXPECT_EQ(node->attributes()->keys().size(), t.rows.size());
    const auto bytes = node->argumentBytes();
    for (std::size_t i = 0; i < t.rows.size(); ++i) {
        const auto &row = t.rows[i];
        SCOPED_TRACE(row.key);
        const auto value = node->attribute(row.key);
        // Fatal, because the next line dereferences the value.
        ASSERT_TRUE(value);
        // Requires a ranged float; an attribute of another kind makes std::get throw, so this
        // table can describe float attributes only.
        const auto &stored = std::get<Ranged<float>>(value->storage());
        EXPECT_EQ(stored.value, row.value);
        EXPECT_EQ(stored.min, 0.0f);
        EXPECT_EQ(stored.max, 1.0f);
        // A null name becomes an empty optional before any string is built from it, so a hidden
        // attribute has to report no name at all.
        EXPECT_EQ(node->getAttributeName(row.key), row.name ? std::optional<std::string>(row.name) : std::nullopt);
        // The row's index must equal the enumerator's number, which ties the order of the rows to
        // the order of Keys. Comparing optionals lets an unrecognised key fail here without being
        // dereferenced.
        EXPECT_EQ(t.keyCase(row.key), std::optional<int>(int(i)));
        if (row.enc >= 0) {
            // Each argument is a four-byte float packed without gaps: scanlines_fade has position
            // 2, so its 0.5 is expected at byte 8.
            EXPECT_EQ(read<float>(bytes, 4 * row.enc), row.value);
        }
        // Raw values match exactly: another case, a prefix or the key with a suffix is no key.
        std::string upper = row.key;
        // The cast to unsigned char matters because toupper is undefined for negative char values.
        for (auto &ch : upper)
            ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        EXPECT_FALSE(t.keyCase(upper));
        EXPECT_FALSE(t.keyCase(std::string(row.key) + "x"));
    }
    // Lookups that match nothing must come back empty, not fall back to some attribute.
    EXPECT_FALSE(node->getAttributeName("unknown_key"));
    EXPECT_FALSE(t.keyCase(""));
}

// Covers the constructor that takes a dictionary, then an update on the same node. The first row
// stands for any given attribute; where it is not encoded, as with Dust, only the stored value is
// checked.
TEST_P(EffectNodeTable, GivenEntriesReplaceTheirDefaultsAndUnknownKeysStayUnencoded)
{
    const auto &t = GetParam();
    // The first row given as 0.25, an unknown key beside it; the rest keep their defaults.
    const auto &first = t.rows.front();
    // A node without given values supplies the expected buffer size, so the table needs no size
    // column.
    const auto fresh = t.make();
    const auto node = t.makeWith({{first.key, AttributeValue::makeFloat(0.25f, 0, 1)},
                                  {"extra_key", AttributeValue::makeFloat(0.9f, 0, 1)}});
    EXPECT_EQ(node->attribute(first.key)->as<float>(), 0.25f);
    // The unknown key is kept as an attribute but gets no display name, and the size check below
    // shows that it takes no room in the argument buffer.
    EXPECT_TRUE(node->attribute("extra_key"));
    EXPECT_FALSE(node->getAttributeName("extra_key"));
    const auto bytes = node->argumentBytes();
    ASSERT_EQ(bytes.size(), fresh->argumentBytes().size());
    for (std::size_t i = 0; i < t.rows.size(); ++i) {
        // Row 0 holds the given value and was checked above; the others must still have their
        // defaults.
        if (i > 0) {
            EXPECT_EQ(node->attribute(t.rows[i].key)->as<float>(), t.rows[i].value) << t.rows[i].key;
        }
        if (t.rows[i].enc >= 0) {
            // The given value has to land at its argument position, not at the start. For
            // Scanlines the first row is scanlines_fade at position 2, so 0.25 is expected at byte
            // 8 while bytes 0 and 4 still read 0.5.
            EXPECT_EQ(read<float>(bytes, 4 * t.rows[i].enc), i == 0 ? 0.25f : t.rows[i].value) << t.rows[i].key;
        }
    }
    // An update replaces the value and re-encodes.
    node->updateAttribute(first.key, AttributeValue::makeFloat(0.75f, 0, 1));
    EXPECT_EQ(node->attribute(first.key)->as<float>(), 0.75f);
    if (first.enc >= 0) {
        // The bytes are fetched again, as the earlier copy was taken before the update.
        EXPECT_EQ(read<float>(node->argumentBytes(), 4 * first.enc), 0.75f);
    }
}

// GoogleTest accepts only letters, digits and underscores in a parameter's name, and each name
// must be unique. Dropping the rest turns "Light Leak 2" into LightLeak2, which stays apart from
// LightLeak.
INSTANTIATE_TEST_SUITE_P(Nodes, EffectNodeTable, testing::ValuesIn(tables()), [](const auto &info) {
    std::string name;
    // As with toupper, isalnum needs the cast to unsigned char to be defined for every char.
    for (char c : std::string(info.param.title))
        if (std::isalnum(static_cast<unsigned char>(c)))
            name += c;
    return name;
});

// Creation with a dictionary: the given values over the defaults, checked against them.
TEST(EffectNodeCreation, MergesGivenAttributesOverTheDefaults)
{
    // Mixes the three cases in one dictionary: a usable value, a known key with a value of the
    // wrong kind, and a key the node does not know.
    VHSDistortionEffectNode node({{"vhsDistortion_chaos", AttributeValue::makeFloat(0.9f, 0, 1)},
                                  {"vhsDistortion_size", AttributeValue::makeBool(true)},  // wrong kind: default
                                  {"other_key", AttributeValue::makeInt(3, 0, 9)}});
    const auto bytes = node.argumentBytes();
    EXPECT_EQ(read<float>(bytes, 0), 0.5f);
    // Size was given as a bool, so the float slot keeps its default and the members after it stay
    // where they were.
    EXPECT_EQ(read<float>(bytes, 4), 0.5f);
    // Chaos is the third argument, at byte 8, and the only one that takes a given value.
    EXPECT_EQ(read<float>(bytes, 8), 0.9f);
    EXPECT_EQ(read<float>(bytes, 12), 0.5f);
    EXPECT_EQ(read<float>(bytes, 16), 0.5f);
    EXPECT_TRUE(node.attribute("other_key"));
    // The node's five own keys plus other_key; the rejected size entry neither removes its key nor
    // adds one.
    EXPECT_EQ(node.attributes()->keys().size(), 6u);

    LightLeakEffectNode leak({{"lightleak_intensity", AttributeValue::makeFloat(0.8f, 0, 1)}});
    EXPECT_EQ(read<float>(leak.argumentBytes(), 0), 0.8f);
    // The hue has position 4, hence byte 16. Its default of 1 differs from the 0.5 of its
    // neighbours, so a shifted layout would show here.
    EXPECT_EQ(read<float>(leak.argumentBytes(), 16), 1.0f);
}

// Compares whole buffers around one update, to show that a member is written in place and its
// neighbours keep their values.
TEST(EffectNodeCreation, AnUpdateRewritesOnlyItsMember)
{
    LightLeak2EffectNode node;
    // A copy, so the update that follows cannot change it.
    const auto before = node.argumentBytes();
    node.updateAttribute("lightleak2_red", AttributeValue::makeFloat(0.2f, 0, 1));
    const auto after = node.argumentBytes();
    // lightleak2_red is the fifth of nine members, id 4 at byte 16. That one must read 0.2, and
    // the other eight must match the earlier copy.
    for (std::size_t id = 0; id < 9; ++id)
        EXPECT_EQ(read<float>(after, 4 * id), id == 4 ? 0.2f : read<float>(before, 4 * id)) << id;

    // Scanlines encodes in another order than it lists its keys: fade comes first in Keys but
    // third in the buffer. Writing by Keys order would put 0.9 at byte 0, where frequency's 0.5 is
    // expected.
    ScanlinesEffectNode lines;
    lines.updateAttribute("scanlines_fade", AttributeValue::makeFloat(0.9f, 0, 1));
    EXPECT_EQ(read<float>(lines.argumentBytes(), 8), 0.9f);
    EXPECT_EQ(read<float>(lines.argumentBytes(), 0), 0.5f);
    EXPECT_EQ(read<float>(lines.argumentBytes(), 4), 0.5f);
}

}  // namespace
}  // namespace patinor
