#pragma once
// The effect catalogue: the closed list of effects a user can put into a chain
// (`EffectNodeType`, raw value = case name) and `EffectNode`, one entry of a chain,
// which builds the concrete compute node of its type, exposes the node's attributes
// by key and is the unit of a chain's JSON:
//
//   {"name": "blur", "attributes": {"blur_value": {"type": "float", "value": 0.5}}}
//
// "attributes" holds every entry of the node's dictionary (defaults included), in
// the form of AttributeValue.h. Reading builds the node with the stored dictionary
// over the class defaults, held against them (checkedAttributes): a stored value of
// the wrong kind falls back to the default, unknown keys are kept.
//
// The instant-film looks and the frame system (timeZero, packfilm, overtone, chromax,
// lomofilm, oculus, panzero, frameSystem) are listed but have no node class yet:
// making one, or reading one from JSON, fails with `unavailable`.
//
// Thread rules: attribute reads and writes go through the node's own guarded
// dictionary and may come from any thread; copy() and toJson() take one snapshot of it.

#include <Patinor/EffectGraph/AttributeValue.h>
#include <Patinor/EffectGraph/ComputeNode.h>

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace patinor {

enum class EffectNodeType {
    bloom,
    colorShift,
    dust,
    filmRoll,
    timeZero,
    packfilm,
    overtone,
    chromax,
    lomofilm,
    oculus,
    panzero,
    frameSystem,
    sprocket,
    glow,
    grain,
    grain2,
    lensDistortion,
    lightLeak,
    lightLeak2,
    roundedOverlay,
    scanlines,
    scratches,
    vhsColorNoise,
    vhsDistortion,
    vhsTapeNoise,
    vhsTapeWrinkles,
    blur,
    directionalBlur,
    sharpen,
    fisheye,
    vignette,
    chromaDamage,
};
inline constexpr std::size_t kEffectNodeTypeCount = 32;
// Every type, in catalogue order.
const std::array<EffectNodeType, kEffectNodeTypeCount> &allEffectNodeTypes();
std::string_view rawValue(EffectNodeType type);
// The type of a raw value (exact, letter case included), or none.
std::optional<EffectNodeType> effectNodeTypeFromRawValue(std::string_view raw);
// Whether making a node of the type uses the caller's attributes (otherwise it starts
// from the class defaults).
bool takesAttributes(EffectNodeType type);
// Whether this build has a node class for the type.
bool isAvailable(EffectNodeType type);

enum class EffectNodeError {
    unavailable,  // no node class for the type in this build
};
const char *text(EffectNodeError error);

// Why a stored node (or a record holding one) could not be read. `codingPath` names
// the offending key, dotted from the outermost record ("effect.attributes.x").
struct EffectDecodingError {
    enum class Failure {
        malformedJson,      // the text is no JSON (or nests too deep)
        missingKey,         // a required key is absent
        wrongType,          // a value of the wrong JSON type
        unknownEffect,      // "name" is not a catalogue type
        unavailableEffect,  // a catalogue type without a node class here
        invalidAttribute,   // an attribute value AttributeValue.h cannot read
        invalidIdentifier,  // an identifier that is not a UUID
        tooManyEffects,     // a chain longer than a chain may be (EffectChainLimits)
    };
    Failure failure;
    std::string codingPath;
    std::string description;
    bool operator==(const EffectDecodingError &) const = default;
};

class EffectNode {
public:
    using Ptr = std::shared_ptr<EffectNode>;

    // A node of the type: with `attributes` over the class defaults when the type takes
    // attributes, with the class defaults otherwise (none: the defaults).
    static std::expected<Ptr, EffectNodeError> make(EffectNodeType type,
                                                     const std::optional<AttributeMap> &attributes = std::nullopt);

    EffectNodeType type() const { return type_; }
    const std::shared_ptr<ComputeNode> &effect() const { return effect_; }
    // The node's display face; every catalogue class has one.
    const DisplayableNode *displayable() const { return displayable_; }

    std::optional<std::string> title() const;
    std::optional<std::vector<std::string>> orderedAttributeKeys() const;
    std::optional<std::string> getAttributeName(const std::string &key) const;

    // The node's attribute dictionary (none when the node keeps none).
    const std::shared_ptr<AttributeDictionary> &attributes() const { return effect_->attributes(); }
    std::optional<AttributeValue> attribute(const std::string &key) const;
    // Hands a value to the node's updateAttribute() (store, then re-encode); none is
    // ignored: attributes are never removed.
    void setAttribute(const std::string &key, const std::optional<AttributeValue> &value);

    // A new node of the same type built from a snapshot of the attributes, for every
    // type (also those whose make() ignores the caller's attributes), as reading a
    // stored node builds it.
    Ptr copy() const;

    // Equal when the titles are equal (both absent counts as equal); attribute values
    // are not compared.
    bool operator==(const EffectNode &other) const;

    // The bytes of the working textures the node keeps for a frame of width × height
    // (its own and its children's, the frame itself not counted): an upper bound that
    // the effect tests hold each type to.
    std::size_t workingBytes(std::size_t width, std::size_t height) const;

    std::expected<nlohmann::json, AttributeEncodingError> toJson() const;
    static std::expected<Ptr, EffectDecodingError> fromJson(const nlohmann::json &json);
    static std::expected<Ptr, EffectDecodingError> fromJsonText(std::string_view text);

private:
    EffectNode(EffectNodeType type, std::shared_ptr<ComputeNode> effect);

    EffectNodeType type_;
    std::shared_ptr<ComputeNode> effect_;
    const DisplayableNode *displayable_ = nullptr;
};

// Installs the catalogue's coding of child-node attributes (AttributeValue.h); make(),
// fromJson() and toJson() install it on first use.
void installEffectNodeCoding();

}  // namespace patinor
