/*
 * Makes, copies, measures and stores effect nodes, each a ComputeNode wrapped together with its
 * type. kCatalogue holds a type's stored name, attribute rule and memory bounds, while buildNode()
 * picks the class to construct. make(), copy() and fromJson() all go through buildNode() and
 * differ in which attributes they pass and whether they call the node stored. toJson() and
 * fromJson() share one form, an object with a name and an attributes object. Both of them, and
 * make(), first install the process-wide callbacks through which nested nodes are encoded and
 * decoded.
 */
#include <Patinor/EffectGraph/EffectNode.h>

#include <Patinor/EffectGraph/BlurNode.h>
#include <Patinor/EffectGraph/FilmEffectNodes.h>
#include <Patinor/EffectGraph/FrameSystemNode.h>
#include <Patinor/EffectGraph/GeneratorNodes.h>
#include <Patinor/EffectGraph/InstantFilmLooks.h>
#include <Patinor/EffectGraph/LookEffectNodes.h>

#include <nlohmann/json.hpp>

#include <mutex>
#include <utility>

namespace patinor {
namespace {

using json = nlohmann::json;

// One row of the catalogue. Rows that leave out the trailing members get no fixed bytes and count
// as available, so only the looks with a paper image spell out a fifth value.
struct Entry {
    EffectNodeType type;
    std::string_view raw;
    // When false, make() drops the caller's attributes and builds the node with its defaults.
    // copy() and fromJson() do not look at it.
    bool takesAttributes;
    // The bytes a pixel of the node's working textures (its children's included, a frame
    // system's sprockets apart) and those of fixed size (a look's paper image): upper
    // bounds the effect tests hold each type to.
    std::size_t workingBytesPerPixel = 0;
    std::size_t fixedWorkingBytes = 0;
    bool available = true;  // this build has its node class
};
// A look's paper image, 384 × 384 BGRA, held at its own size.
constexpr std::size_t kPaperBytes = 384 * 384 * 4;
// The rows must stand in the order of the enum's values, counting from 0, because entry() uses the
// value as the index. A row out of place would give a type another type's name and bounds, and
// stored nodes are found by that name. A new type needs its row here and its case in buildNode().
constexpr std::array<Entry, kEffectNodeTypeCount> kCatalogue = {{
    {EffectNodeType::bloom, "bloom", true, 4},
    {EffectNodeType::colorShift, "colorShift", true, 0},
    {EffectNodeType::dust, "dust", true, 24},
    {EffectNodeType::filmRoll, "filmRoll", false, 0},
    {EffectNodeType::timeZero, "timeZero", false, 36, kPaperBytes},
    {EffectNodeType::packfilm, "packfilm", false, 36, kPaperBytes},
    {EffectNodeType::overtone, "overtone", false, 32, kPaperBytes},
    {EffectNodeType::chromax, "chromax", false, 32, kPaperBytes},
    {EffectNodeType::lomofilm, "lomofilm", false, 32, kPaperBytes},
    {EffectNodeType::oculus, "oculus", false, 32, kPaperBytes},
    {EffectNodeType::panzero, "panzero", false, 32, kPaperBytes},
    {EffectNodeType::frameSystem, "frameSystem", true, 20},
    {EffectNodeType::sprocket, "sprocket", false, 4},
    {EffectNodeType::glow, "glow", true, 0},
    {EffectNodeType::grain, "grain", true, 16},
    {EffectNodeType::grain2, "grain2", true, 10},
    {EffectNodeType::lensDistortion, "lensDistortion", true, 0},
    {EffectNodeType::lightLeak, "lightLeak", true, 4},
    {EffectNodeType::lightLeak2, "lightLeak2", true, 0},
    {EffectNodeType::roundedOverlay, "roundedOverlay", false, 0},
    {EffectNodeType::scanlines, "scanlines", true, 0},
    {EffectNodeType::scratches, "scratches", true, 0},
    {EffectNodeType::vhsColorNoise, "vhsColorNoise", true, 0},
    {EffectNodeType::vhsDistortion, "vhsDistortion", true, 0},
    {EffectNodeType::vhsTapeNoise, "vhsTapeNoise", true, 1},
    {EffectNodeType::vhsTapeWrinkles, "vhsTapeWrinkles", true, 0},
    {EffectNodeType::blur, "blur", true, 0},
    {EffectNodeType::directionalBlur, "directionalBlur", true, 0},
    {EffectNodeType::sharpen, "sharpen", true, 0},
    {EffectNodeType::fisheye, "fisheye", true, 0},
    {EffectNodeType::vignette, "vignette", true, 0},
    {EffectNodeType::chromaDamage, "chromaDamage", true, 8},
}};

const Entry &entry(EffectNodeType type) { return kCatalogue[static_cast<std::size_t>(type)]; }

// The node class of a type made with `given` over its defaults (`given` empty: the
// defaults); null for a type without a class.
template<typename Look>
std::shared_ptr<ComputeNode> look(const AttributeMap &given, bool stored)
{
    // Without `stored` the map is ignored and the look's default constructor places the frame. A
    // stored look goes to the dictionary constructor even when its map is empty.
    return stored ? std::make_shared<Look>(given) : std::make_shared<Look>();
}

// `stored` changes the result for the looks alone; the other classes get `given` either way, so
// make() has to pass an empty map for a type that takes no attributes. A value without a case
// gives null, which make() and fromJson() turn into an unavailable error.
std::shared_ptr<ComputeNode> buildNode(EffectNodeType type, const AttributeMap &given, bool stored = false)
{
    switch (type) {
    case EffectNodeType::bloom: return std::make_shared<BloomEffectNode>(given);
    case EffectNodeType::colorShift: return std::make_shared<ColorShiftEffectNode>(given);
    case EffectNodeType::dust: return std::make_shared<DustEffectNode>(given);
    case EffectNodeType::filmRoll: return std::make_shared<FilmRollEffectNode>(given);
    case EffectNodeType::sprocket:
        // The sprocket's own dictionary constructor takes the entries as they are; a
        // stored sprocket gets its missing keys and wrongly typed values from the defaults.
        return std::make_shared<SprocketNode>(checkedAttributes(given, SprocketNode::nodeLayout().defaults()));
    case EffectNodeType::glow: return std::make_shared<GlowEffectNode>(given);
    case EffectNodeType::grain: return std::make_shared<GrainEffectNode>(given);
    case EffectNodeType::grain2: return std::make_shared<Grain2EffectNode>(given);
    case EffectNodeType::lensDistortion: return std::make_shared<LensDistortionEffectNode>(given);
    case EffectNodeType::lightLeak: return std::make_shared<LightLeakEffectNode>(given);
    case EffectNodeType::lightLeak2: return std::make_shared<LightLeak2EffectNode>(given);
    case EffectNodeType::roundedOverlay: return std::make_shared<RoundedOverlayEffectNode>(given);
    case EffectNodeType::scanlines: return std::make_shared<ScanlinesEffectNode>(given);
    case EffectNodeType::scratches: return std::make_shared<ScratchesEffectNode>(given);
    case EffectNodeType::vhsColorNoise: return std::make_shared<VHSColorNoiseEffectNode>(given);
    case EffectNodeType::vhsDistortion: return std::make_shared<VHSDistortionEffectNode>(given);
    case EffectNodeType::vhsTapeNoise: return std::make_shared<VHSTapeNoiseEffectNode>(given);
    case EffectNodeType::vhsTapeWrinkles: return std::make_shared<VHSTapeWrinklesEffectNode>(given);
    case EffectNodeType::blur: return std::make_shared<BlurNode>(given);
    case EffectNodeType::directionalBlur: return std::make_shared<DirectionalBlurEffectNode>(given);
    case EffectNodeType::sharpen: return std::make_shared<SharpenEffectNode>(given);
    case EffectNodeType::fisheye: return std::make_shared<FisheyeEffectNode>(given);
    case EffectNodeType::vignette: return std::make_shared<VignetteEffectNode>(given);
    case EffectNodeType::chromaDamage: return std::make_shared<ChromaDamageEffectNode>(given);
    // The looks: made by the catalogue with their defaults (the frame's own placement),
    // read back with their stored geometry (`given` is the stored dictionary then).
    case EffectNodeType::timeZero: return look<TimeZeroEffectNode>(given, stored);
    case EffectNodeType::packfilm: return look<PackfilmEffectNode>(given, stored);
    case EffectNodeType::overtone: return look<OvertoneEffectNode>(given, stored);
    case EffectNodeType::chromax: return look<ChromaXEffectNode>(given, stored);
    case EffectNodeType::lomofilm: return look<LomofilmEffectNode>(given, stored);
    case EffectNodeType::oculus: return look<OculusEffectNode>(given, stored);
    case EffectNodeType::panzero: return look<PanzeroEffectNode>(given, stored);
    case EffectNodeType::frameSystem: return std::make_shared<FrameSystemNode>(given);
    }
    return nullptr;
}

// `path` names the place in the stored JSON with a dot between levels, such as
// attributes.grain_size. It is empty when the document as a whole is at fault.
EffectDecodingError decodingError(EffectDecodingError::Failure failure, std::string path, std::string description)
{
    return {failure, std::move(path), std::move(description)};
}
EffectDecodingError missingKey(const std::string &key)
{
    return decodingError(EffectDecodingError::Failure::missingKey, key, "No value for key \"" + key + "\".");
}
EffectDecodingError wrongType(const std::string &key)
{
    return decodingError(EffectDecodingError::Failure::wrongType, key,
                         "Value for key \"" + key + "\" has the wrong type.");
}

}  // namespace

const std::array<EffectNodeType, kEffectNodeTypeCount> &allEffectNodeTypes()
{
    static const auto types = [] {
        std::array<EffectNodeType, kEffectNodeTypeCount> out{};
        for (std::size_t i = 0; i < kCatalogue.size(); ++i)
            out[i] = kCatalogue[i].type;
        return out;
    }();
    return types;
}

std::string_view rawValue(EffectNodeType type) { return entry(type).raw; }

// The comparison is exact, so case counts: "grain2" is found and "Grain2" is not.
std::optional<EffectNodeType> effectNodeTypeFromRawValue(std::string_view raw)
{
    for (const auto &e : kCatalogue)
        if (e.raw == raw)
            return e.type;
    return std::nullopt;
}

bool takesAttributes(EffectNodeType type) { return entry(type).takesAttributes; }

bool isAvailable(EffectNodeType type) { return entry(type).available; }

const char *text(EffectNodeError error)
{
    switch (error) {
    case EffectNodeError::unavailable: return "This effect is not available.";
    }
    return "";
}

// displayable_ is a plain pointer into the node that effect_ keeps alive, or null when that class
// is not displayable. It is read from effect_ because the parameter has been moved from by then,
// which requires effect_ to be declared before displayable_ in the class.
EffectNode::EffectNode(EffectNodeType type, std::shared_ptr<ComputeNode> effect)
    : type_(type), effect_(std::move(effect)), displayable_(dynamic_cast<const DisplayableNode *>(effect_.get()))
{
}

// Attributes for a type that does not take them are dropped without an error: lomofilm made with a
// map is the same as lomofilm made without one. The looks come from their default constructors
// here, since `stored` stays false.
std::expected<EffectNode::Ptr, EffectNodeError> EffectNode::make(EffectNodeType type,
                                                                 const std::optional<AttributeMap> &attributes)
{
    installEffectNodeCoding();
    auto node = buildNode(type, attributes && takesAttributes(type) ? *attributes : AttributeMap{});
    if (!node)
        return std::unexpected(EffectNodeError::unavailable);
    return Ptr(new EffectNode(type, std::move(node)));
}

// Empty when the wrapped class is not displayable; the key list and the attribute names below
// follow the same rule.
std::optional<std::string> EffectNode::title() const
{
    return displayable_ ? std::optional(displayable_->title()) : std::nullopt;
}

std::optional<std::vector<std::string>> EffectNode::orderedAttributeKeys() const
{
    return displayable_ ? std::optional(displayable_->orderedAttributeKeys()) : std::nullopt;
}

std::optional<std::string> EffectNode::getAttributeName(const std::string &key) const
{
    return displayable_ ? displayable_->getAttributeName(key) : std::nullopt;
}

std::optional<AttributeValue> EffectNode::attribute(const std::string &key) const { return effect_->attribute(key); }

// An empty value is ignored and does not remove anything: the attribute keeps what it had.
void EffectNode::setAttribute(const std::string &key, const std::optional<AttributeValue> &value)
{
    if (value)
        effect_->updateAttribute(key, *value);
}

// Rebuilds the node from a snapshot of its attributes, on the same path as fromJson(), so the copy
// has a ComputeNode of its own. What a node holds outside its attributes, such as grain's frame
// counter, is not carried over.
EffectNode::Ptr EffectNode::copy() const
{
    // Every type keeps its edited values, as a stored node does when it is read back
    // (a copy that started from the defaults would lose a look's edits without a word).
    AttributeMap snapshot;
    if (const auto &dict = attributes())
        snapshot = dict->snapshot();
    // The type has a class: this node was made from it.
    return Ptr(new EffectNode(type_, buildNode(type_, snapshot, true)));
}

// Titles alone are compared: nodes with different attribute values are equal when their titles
// match, and so are two nodes without a title.
bool EffectNode::operator==(const EffectNode &other) const { return title() == other.title(); }

// Computed from the catalogue's bounds; nothing is allocated or measured. At 1000 × 1000 a
// timeZero gives 36 × 1,000,000 + 589,824 = 36,589,824 bytes, and a frame system with three
// sprockets counts 20 + 4 × 3 = 32 bytes a pixel.
std::size_t EffectNode::workingBytes(std::size_t width, std::size_t height) const
{
    std::size_t perPixel = entry(type_).workingBytesPerPixel;
    // Each sprocket of a frame system draws its layer into a texture of its own.
    if (const auto *frames = dynamic_cast<const FrameSystemNode *>(effect_.get()))
        perPixel += 4 * frames->sprockets().size();
    return perPixel * width * height + entry(type_).fixedWorkingBytes;
}

// Stops at the first attribute that cannot be encoded and returns its error, so no partly filled
// object gets out.
std::expected<json, AttributeEncodingError> EffectNode::toJson() const
{
    installEffectNodeCoding();
    // Starts as an object and not as null, so a node without attributes still writes an empty
    // object, which fromJson() insists on.
    json attributesJson = json::object();
    if (const auto &dict = attributes())
        for (const auto &[key, value] : dict->snapshot()) {
            auto encoded = patinor::toJson(value);
            if (!encoded)
                return std::unexpected(encoded.error());
            attributesJson[key] = std::move(*encoded);
        }
    return json{{"name", std::string(rawValue(type_))}, {"attributes", std::move(attributesJson)}};
}

// Checks from the outside in and reports the first failure: the object, the name, the attributes,
// each value, then a frame system's grid. Other keys at the top level are ignored, and no node is
// built until these checks have passed.
std::expected<EffectNode::Ptr, EffectDecodingError> EffectNode::fromJson(const json &j)
{
    using Failure = EffectDecodingError::Failure;
    installEffectNodeCoding();
    if (!j.is_object())
        return std::unexpected(decodingError(Failure::wrongType, "", "An effect is not a JSON object."));
    const auto name = j.find("name");
    if (name == j.end())
        return std::unexpected(missingKey("name"));
    if (!name->is_string())
        return std::unexpected(wrongType("name"));
    // get_ref throws on a value of another type, so the string check above must come first.
    const auto type = effectNodeTypeFromRawValue(name->get_ref<const std::string &>());
    if (!type)
        return std::unexpected(
            decodingError(Failure::unknownEffect, "name", "Decoded effect name does not match a valid EffectType"));
    const auto attributesJson = j.find("attributes");
    if (attributesJson == j.end())
        return std::unexpected(missingKey("attributes"));
    if (!attributesJson->is_object())
        return std::unexpected(wrongType("attributes"));
    AttributeMap decoded;
    for (const auto &[key, value] : attributesJson->items()) {
        auto attribute = attributeValueFromJson(value);
        if (!attribute) {
            auto description = attribute.error().description.empty() ? "Unknown AttributeValue type"
                                                                     : attribute.error().description;
            return std::unexpected(decodingError(Failure::invalidAttribute, "attributes." + key, std::move(description)));
        }
        decoded.insert_or_assign(key, std::move(*attribute));
    }
    // A stored frame layout the frame system refuses is an error of the stored node: made
    // anyway, the node would draw its default layout instead without a word.
    if (*type == EffectNodeType::frameSystem)
        if (const auto grid = decoded.find(FrameSystemNode::layoutGridKey); grid != decoded.end()) {
            // A value that is no grid at all becomes notAGrid, and checkGrid() judges the rest. A
            // missing grid key is not an error.
            const auto rows = grid->second.grid();
            const auto checked = rows ? FrameSystemNode::checkGrid(*rows)
                                      : std::expected<void, FrameGridError>(std::unexpect, FrameGridError::notAGrid);
            if (!checked)
                return std::unexpected(decodingError(Failure::invalidAttribute,
                                                     std::string("attributes.") + FrameSystemNode::layoutGridKey,
                                                     text(checked.error())));
        }
    // A stored node takes its stored values whatever its type takes at make().
    auto node = buildNode(*type, decoded, true);
    if (!node)
        return std::unexpected(decodingError(Failure::unavailableEffect, "name",
                                             "The effect \"" + std::string(rawValue(*type)) +
                                                 "\" is not available."));
    return Ptr(new EffectNode(*type, std::move(node)));
}

std::expected<EffectNode::Ptr, EffectDecodingError> EffectNode::fromJsonText(std::string_view text)
{
    const auto j = parseJsonText(text);
    if (!j)
        return std::unexpected(decodingError(EffectDecodingError::Failure::malformedJson, "",
                                             "The data is not valid JSON."));
    return fromJson(*j);
}

// Hands over the two callbacks for nodes held inside other nodes. They report failure as an empty
// optional or a null pointer, so the reason a nested node failed does not reach the outer error.
void installEffectNodeCoding()
{
    static std::once_flag once;
    // Several threads may make their first node at once, and the registration still runs a single
    // time. The callbacks come back to this function through toJson() and fromJson(), so they must
    // not be run from inside the registration: entering the same flag again there would deadlock.
    std::call_once(once, [] {
        setChildNodeCoding({
            [](const EffectNode &node) -> std::optional<json> {
                auto j = node.toJson();
                return j ? std::optional(std::move(*j)) : std::nullopt;
            },
            [](const json &j) -> std::shared_ptr<EffectNode> {
                auto node = EffectNode::fromJson(j);
                return node ? *node : nullptr;
            },
        });
    });
}

}  // namespace patinor
