#pragma once
// One entry of a look's effect list: an effect node paired with the id of the entry.
// Copies of the record share the node; copy() makes an independent one. Stored as
//
//   {"effect": <the node's JSON, EffectNode.h>, "id": "E621E1F8-C36C-495A-93FC-0C247A3E6E5F"}
//
// (the id written in upper case, read in either case). Both keys are required; a node
// that cannot be read or an id that is not a UUID makes the record unreadable, with an
// EffectDecodingError whose path starts at the record ("effect.name", "id").
//
// Thread rules: the record holds no lock; attribute reads and writes go to the node's
// guarded dictionary (a read after a write on the same thread sees it), so the record
// may be used from any thread that may touch its node.

#include <Patinor/EffectGraph/EffectNode.h>

#include <Platform/Dispatch/UUID.h>

#include <nlohmann/json_fwd.hpp>

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace patinor {

class CustomEffect {
public:
    // `effect` must not be null.
    CustomEffect(EffectNode::Ptr effect, platform::UUID id);

    const EffectNode::Ptr &effect() const { return effect_; }
    const platform::UUID &id() const { return id_; }

    // The node's value for the key, or none when the node has no such attribute.
    std::optional<AttributeValue> attribute(const std::string &key) const;
    // Hands the value to the node's attribute update; none is ignored (the attribute
    // keeps its value).
    void setAttribute(const std::string &key, const std::optional<AttributeValue> &value) const;
    // Reads the value, lets `change` edit it and writes it back the same way; nothing
    // is written when the value is none at the end.
    template<typename F>
    void modifyAttribute(const std::string &key, F &&change) const
    {
        auto value = attribute(key);
        change(value);
        setAttribute(key, value);
    }

    // The node's display face: its title ("" without one), its shown keys (none without
    // one) and a key's name ("Attribute" without one or for a key it does not name).
    std::string title() const;
    std::vector<std::string> attributeKeys() const;
    std::string attributeName(const std::string &key) const;
    // "DustIcon", "GlowIcon" or "ScratchesIcon", drawn anew at every call.
    std::string iconName() const;

    // A new node of the same type from a snapshot of the attributes (a type that takes no
    // attributes starts from its defaults) under a new random id.
    CustomEffect copy() const;

    // Equal when the nodes are equal (EffectNode::operator==) and the ids are.
    bool operator==(const CustomEffect &other) const;

    // Fails when the node cannot be written (a value JSON cannot hold).
    std::expected<nlohmann::json, AttributeEncodingError> toJson() const;
    static std::expected<CustomEffect, EffectDecodingError> fromJson(const nlohmann::json &json);
    static std::expected<CustomEffect, EffectDecodingError> fromJsonText(std::string_view text);

private:
    EffectNode::Ptr effect_;
    platform::UUID id_;
};

}  // namespace patinor
