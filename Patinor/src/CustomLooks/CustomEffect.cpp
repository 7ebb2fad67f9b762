/*
 * Pairs an effect node with an identity and passes attribute calls on to the node, filling in
 * plain defaults where the node has no answer. Reading goes from text through fromJsonText() to
 * fromJson(), which checks the wrapper before it hands the inner part to EffectNode. Errors come
 * back with a path that starts at the wrapper.
 */
#include <Patinor/CustomLooks/CustomEffect.h>

#include <nlohmann/json.hpp>

#include <array>
#include <random>
#include <utility>

namespace patinor {

using json = nlohmann::json;

CustomEffect::CustomEffect(EffectNode::Ptr effect, platform::UUID id) : effect_(std::move(effect)), id_(id) {}

std::optional<AttributeValue> CustomEffect::attribute(const std::string &key) const { return effect_->attribute(key); }

// Can be const because the change is made in the node that effect_ points to, while the wrapper
// itself stays as it is.
void CustomEffect::setAttribute(const std::string &key, const std::optional<AttributeValue> &value) const
{
    effect_->setAttribute(key, value);
}

std::string CustomEffect::title() const { return effect_->title().value_or(""); }

std::vector<std::string> CustomEffect::attributeKeys() const
{
    return effect_->orderedAttributeKeys().value_or(std::vector<std::string>{});
}

std::string CustomEffect::attributeName(const std::string &key) const
{
    return effect_->getAttributeName(key).value_or("Attribute");
}

// Draws one of the icons at random on each call, so a caller that needs a steady icon has to keep
// the result. The engine is per thread, which lets calls from several threads run without a lock.
std::string CustomEffect::iconName() const
{
    static constexpr std::array<const char *, 3> kIcons = {"DustIcon", "GlowIcon", "ScratchesIcon"};
    static thread_local std::mt19937 engine{std::random_device{}()};
    // Both bounds of the distribution are inclusive, hence the - 1.
    return kIcons[std::uniform_int_distribution<std::size_t>(0, kIcons.size() - 1)(engine)];
}

// The copy gets a fresh random id, so it does not compare equal to its source even though the node
// was copied.
CustomEffect CustomEffect::copy() const { return {effect_->copy(), platform::UUID::random()}; }

bool CustomEffect::operator==(const CustomEffect &other) const { return *effect_ == *other.effect_ && id_ == other.id_; }

std::expected<json, AttributeEncodingError> CustomEffect::toJson() const
{
    auto node = effect_->toJson();
    if (!node)
        return std::unexpected(node.error());
    return json{{"effect", std::move(*node)}, {"id", id_.uuidString()}};
}

std::expected<CustomEffect, EffectDecodingError> CustomEffect::fromJson(const json &j)
{
    using Failure = EffectDecodingError::Failure;
    const auto fail = [](Failure failure, std::string path, std::string description) {
        return std::unexpected(EffectDecodingError{failure, std::move(path), std::move(description)});
    };
    if (!j.is_object())
        return fail(Failure::wrongType, "", "An effect entry is not a JSON object.");
    const auto effect = j.find("effect");
    if (effect == j.end())
        return fail(Failure::missingKey, "effect", "No value for key \"effect\".");
    const auto id = j.find("id");
    if (id == j.end())
        return fail(Failure::missingKey, "id", "No value for key \"id\".");
    // Must come before get_ref, which throws when the value is not a string.
    if (!id->is_string())
        return fail(Failure::wrongType, "id", "Value for key \"id\" has the wrong type.");
    const auto uuid = platform::UUID::fromString(id->get_ref<const std::string &>());
    if (!uuid)
        return fail(Failure::invalidIdentifier, "id", "Value for key \"id\" is not a UUID.");
    auto node = EffectNode::fromJson(*effect);
    if (!node) {
        auto error = node.error();
        // Puts the outer key in front of the node's own path: "a.b" becomes "effect.a.b", and an
        // empty path becomes "effect".
        error.codingPath = error.codingPath.empty() ? "effect" : "effect." + error.codingPath;
        return std::unexpected(std::move(error));
    }
    return CustomEffect(std::move(*node), *uuid);
}

std::expected<CustomEffect, EffectDecodingError> CustomEffect::fromJsonText(std::string_view text)
{
    const auto j = parseJsonText(text);
    if (!j)
        return std::unexpected(
            EffectDecodingError{EffectDecodingError::Failure::malformedJson, "", "The data is not valid JSON."});
    return fromJson(*j);
}

}  // namespace patinor
