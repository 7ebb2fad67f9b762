/*
 * An overlay whose picture comes from an effect node run through a filter. The constructor creates
 * the node with its starting attributes, the setters tell subscribers and then update both field
 * and node, and overlayImage asks the filter for the picture. A change of size replaces the filter
 * but keeps the node. The JSON form takes its colours from the node's attributes.
 */
#include <Patinor/CustomLooks/Sprocket.h>

#include "OverlayCoding.h"

#include <nlohmann/json.hpp>

namespace patinor {
namespace {

// The fourth component is fixed at 1, so the colour's own alpha does not reach the effect.
AttributeValue colorValue(const UIColor &color)
{
    return AttributeValue::makeFloat4({float(color.red), float(color.green), float(color.blue), 1}, {0, 0, 0, 0},
                                      {1, 1, 1, 1});
}

}  // namespace

namespace detail {
OverlayContentDecoder sprocketDecoder()
{
    return Sprocket::decode;
}
}  // namespace detail

Sprocket::Sprocket()
{
    auto node = EffectNode::make(EffectNodeType::sprocket);
    // If the node cannot be made, effect_ stays null. The object still works as a store of
    // settings, but has no filter and gives no image.
    effect_ = node ? *node : nullptr;
    if (effect_) {
        effect_->setAttribute("sprocket_size", AttributeValue::makeFloat2({0.9f, 0.9f}, {0, 0}, {1, 1}));
        effect_->setAttribute("sprocket_cornerRadius", AttributeValue::makeFloat(0.3f, 0, 1));
        effect_->setAttribute("sprocket_bgColor", colorValue(backgroundColor_));
        effect_->setAttribute("sprocket_borderColor", colorValue(borderColor_));
    }
    rebuildFilter();
}

// The same node goes into the new filter, so attributes set earlier carry over; the effect around
// it gets a fresh random id.
void Sprocket::rebuildFilter()
{
    filter_ = effect_ ? std::make_shared<EffectFilter>(CustomEffect(effect_, platform::UUID::random()),
                                                       EffectFilterSize{size_.width, size_.height}, UVMapType::ImportVideo)
                      : nullptr;
}

std::shared_ptr<Sprocket> Sprocket::make()
{
    return std::shared_ptr<Sprocket>(new Sprocket);
}

void Sprocket::setSize(OverlaySize size)
{
    // The overlay system adjusts every content before every frame: a filter (queue,
    // textures) is made only when the size really changes.
    if (size == size_ && filter_)
        return;
    size_ = size;
    rebuildFilter();
}

// The order is the same in the three setters: the general notice, the new value, then the field. A
// subscriber that reads the field while being notified still finds the old value. Setting an equal
// value is announced too.
void Sprocket::setCornerRadius(float radius)
{
    willChange_.second.send({});
    cornerRadiusChanges_.second.send(radius);
    cornerRadius_ = radius;
    if (effect_)
        effect_->setAttribute("sprocket_cornerRadius", AttributeValue::makeFloat(radius, 0, 1));
}

void Sprocket::writeColor(const char *key, const UIColor &color)
{
    if (effect_)
        effect_->setAttribute(key, colorValue(color));
}

void Sprocket::setBorderColor(UIColor color)
{
    willChange_.second.send({});
    borderColorChanges_.second.send(color);
    borderColor_ = color;
    writeColor("sprocket_borderColor", color);
}

void Sprocket::setBackgroundColor(UIColor color)
{
    willChange_.second.send({});
    backgroundColorChanges_.second.send(color);
    backgroundColor_ = color;
    writeColor("sprocket_bgColor", color);
}

// Goes through the setters so that subscribers and the node hear of it. The size is left alone.
void Sprocket::reset()
{
    setCornerRadius(0.3f);
    setBorderColor({1, 1, 1, 1});
    setBackgroundColor({0, 0, 0, 1});
}

void Sprocket::resetTo(const Overlayable &other)
{
    // Another kind of overlay is ignored. From a sprocket the radius and colours are taken, but
    // not the size.
    if (auto *sprocket = dynamic_cast<const Sprocket *>(&other)) {
        setCornerRadius(sprocket->cornerRadius_);
        setBorderColor(sprocket->borderColor_);
        setBackgroundColor(sprocket->backgroundColor_);
    }
}

std::expected<nlohmann::json, OverlayEncodingError> Sprocket::toJson() const
{
    nlohmann::json json = nlohmann::json::object();
    json["type"] = "sprocket";
    auto radius = detail::floatJson(cornerRadius_, "cornerRadius");
    if (!radius)
        return std::unexpected(radius.error());
    json["cornerRadius"] = *radius;
    // Pairs the JSON key with the node's attribute. An attribute that is absent is written as
    // null, while one that cannot be encoded fails the whole call.
    for (auto [key, attribute] : {std::pair{"backgroundColor", "sprocket_bgColor"},
                                  std::pair{"borderColor", "sprocket_borderColor"}}) {
        auto value = effect_ ? effect_->attribute(attribute) : std::nullopt;
        if (!value) {
            json[key] = nullptr;
            continue;
        }
        auto encoded = patinor::toJson(*value);
        if (!encoded)
            return std::unexpected(OverlayEncodingError{std::string("\"") + key + "\" cannot be written"});
        json[key] = *encoded;
    }
    return json;
}

// Type, radius and both colours are checked before the sprocket is made, so a failure leaves
// nothing half built. The first problem found is the one reported.
std::expected<std::shared_ptr<Overlayable>, OverlayDecodingError> Sprocket::decode(const nlohmann::json &json)
{
    if (auto error = detail::expectType(json, "sprocket", "This is not a sprocket"))
        return std::unexpected(*error);
    auto radius = detail::boundedNumber(json, "cornerRadius", -1e6, 1e6);
    if (!radius)
        return std::unexpected(radius.error());
    std::optional<AttributeValue> colors[2];
    const char *keys[2] = {"backgroundColor", "borderColor"};
    for (int i = 0; i < 2; ++i) {
        if (!json.contains(keys[i]))
            return std::unexpected(detail::missingKey("", keys[i]));
        auto value = attributeValueFromJson(json.at(keys[i]));
        if (!value)
            return std::unexpected(detail::wrongType("", keys[i], "an attribute value"));
        colors[i] = *value;
    }
    auto sprocket = make();
    sprocket->setCornerRadius(float(*radius));
    if (sprocket->effect_) {
        // The decoded attribute values go into the node as they are, without passing through
        // UIColor.
        sprocket->effect_->setAttribute("sprocket_bgColor", colors[0]);
        sprocket->effect_->setAttribute("sprocket_borderColor", colors[1]);
    }
    return std::shared_ptr<Overlayable>(sprocket);
}

std::optional<platform::image::Image> Sprocket::overlayImage() const
{
    // Without a filter there is no picture, which callers must expect.
    return filter_ ? filter_->outputImage() : std::nullopt;
}

}  // namespace patinor
