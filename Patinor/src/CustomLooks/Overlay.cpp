/*
 * Builds overlays, signals changes to their look, and turns them and their placement constraints
 * into JSON and back. Writing asks the content for its own record and nests it under the
 * overlay's; reading goes the other way, offering the nested record to a list of decoders until
 * one accepts it. Failures travel as std::expected values, and the first one found ends the work.
 * The hash and equality at the end go by id, so an overlay keeps its identity while its look
 * changes and copies count as the same overlay.
 */
#include <Patinor/CustomLooks/Overlay.h>
#include <Patinor/CustomLooks/TextOverlay.h>

#include "OverlayCoding.h"

#include <nlohmann/json.hpp>

namespace patinor {
namespace {

// Bounds of what a record may ask for (a look file is outside input).
constexpr double kMaxBlurRadius = 200, kMinScale = 0.01, kMaxScale = 100, kMaxJitter = 100;
// Radians, since the drawing code passes the rotation to cos and sin. Both signs are accepted, and
// 1e6 leaves room for about 159,000 whole turns.
constexpr double kMaxRotation = 1e6;

}  // namespace

namespace detail {

// The order matters: fromJson takes the first decoder that accepts a record. The vector is built
// on first use and not destroyed, so the reference stays valid even during program exit.
const std::vector<OverlayContentDecoder> &overlayContentDecoders()
{
    static const auto *decoders = new std::vector<OverlayContentDecoder>{
        sprocketDecoder(),
        Timecode::decode,
        TextOverlay::decode,
        DateOverlay::decode,
    };
    return *decoders;
}

// Overlay::toJson writes a content record only if its type is named here, and fromJson needs that
// record. A new kind of content therefore needs both its name here and its decoder in the list
// above.
bool isKnownOverlayType(const std::string &type)
{
    return type == "sprocket" || type == "timecode" || type == "text" || type == "dateoverlay";
}

}  // namespace detail

Overlay::Overlay(Builder builder)
    : builder_(std::move(builder)), id_(platform::UUID::random()),
      willChange_(platform::reactive::pipe<platform::reactive::Unit>()),
      blurChanges_(platform::reactive::pipe<float>()), scaleChanges_(platform::reactive::pipe<float>()),
      jitterChanges_(platform::reactive::pipe<float>())
{
}

Overlay::Ptr Overlay::make(Builder builder)
{
    return Ptr(new Overlay(std::move(builder)));
}

void Overlay::setBlurRadius(float value)
{
    // The field is stored last, so a listener that reads the overlay during either send still gets
    // the old radius, while the new one arrives as the value sent on blurChanges_.
    willChange_.second.send({});
    blurChanges_.second.send(value);
    blurRadius_ = value;
}

void Overlay::setScale(float value)
{
    willChange_.second.send({});
    scaleChanges_.second.send(value);
    scale_ = value;
}

void Overlay::setJitter(float value)
{
    willChange_.second.send({});
    jitterChanges_.second.send(value);
    jitter_ = value;
}

// The copy has the same id, so OverlayIdEqual treats it as equal to its source. Its pipes are new
// ones from the constructor, so listeners of the source hear nothing from the copy.
Overlay::Ptr Overlay::copy() const
{
    auto copy = make(builder_);
    copy->id_ = id_;
    // Fields are set directly, not through the setters, so no change signals go out.
    copy->blurRadius_ = blurRadius_;
    copy->scale_ = scale_;
    copy->jitter_ = jitter_;
    copy->rotation_ = rotation_;
    return copy;
}

std::expected<nlohmann::json, OverlayEncodingError> Overlay::toJson() const
{
    nlohmann::json json = nlohmann::json::object();
    for (auto [key, value] : {std::pair{"blurRadius", blurRadius_}, std::pair{"scale", scale_},
                              std::pair{"jitter", jitter_}, std::pair{"rotation", rotation_}}) {
        // floatJson keeps the text short: 0.1f is written as 0.1, not as the 0.10000000149 that
        // plain widening to double gives. A NaN or infinite field fails the whole record.
        auto number = detail::floatJson(value, key);
        if (!number)
            return std::unexpected(number.error());
        json[key] = *number;
    }
    if (auto content = this->content()) {
        auto record = content->toJson();
        if (!record)
            return std::unexpected(record.error());
        // Checked in this order because at() throws on a missing key and get() on a wrong type. A
        // record that fails the test is left out without an error.
        if (record->is_object() && record->contains("type") && record->at("type").is_string() &&
            detail::isKnownOverlayType(record->at("type").get<std::string>()))
            json["overlayType"] = std::move(*record);
    }
    return json;
}

// The four numbers are required and read in a fixed order, so a record with several bad fields
// reports the first. Blur 200 passes, for example, and 200.5 is refused as out of bounds.
std::expected<Overlay::Ptr, OverlayDecodingError> Overlay::fromJson(const nlohmann::json &json)
{
    auto blur = detail::boundedNumber(json, "blurRadius", 0, kMaxBlurRadius);
    if (!blur)
        return std::unexpected(blur.error());
    auto scale = detail::boundedNumber(json, "scale", kMinScale, kMaxScale);
    if (!scale)
        return std::unexpected(scale.error());
    auto jitter = detail::boundedNumber(json, "jitter", 0, kMaxJitter);
    if (!jitter)
        return std::unexpected(jitter.error());
    auto rotation = detail::boundedNumber(json, "rotation", -kMaxRotation, kMaxRotation);
    if (!rotation)
        return std::unexpected(rotation.error());

    std::shared_ptr<Overlayable> content;
    if (json.contains("overlayType")) {
        // A decoder's own error is dropped, because a refusal here may just mean that the record
        // is of another kind.
        for (const auto &decode : detail::overlayContentDecoders()) {
            auto decoded = decode(json.at("overlayType"));
            if (decoded) {
                content = *decoded;
                break;
            }
        }
    }
    // Reached when overlayType is absent, when no decoder accepts it, or when the accepting
    // decoder gave a null content.
    if (!content)
        return std::unexpected(OverlayDecodingError{OverlayDecodingError::Failure::typeMismatch, "overlayType",
                                                    "Invalid overlay type"});
    // The builder hands out the one decoded object on each call, so copies of this overlay share
    // its content. The id is fresh, as the record holds none.
    auto overlay = make([content] { return content; });
    overlay->blurRadius_ = float(*blur);
    overlay->scale_ = float(*scale);
    overlay->jitter_ = float(*jitter);
    overlay->rotation_ = float(*rotation);
    return overlay;
}

namespace {

template<typename Case>
nlohmann::json placement(const char *name, const Case &value)
{
    // The inner braces make an object from one name and value, and array() wraps it, giving
    // [{"left": 0.05}].
    return nlohmann::json::array({nlohmann::json{{name, value}}});
}

// One placement list: [{name: number}]; the first entry of the map is taken.
std::expected<std::pair<std::string, double>, OverlayDecodingError> placementEntry(const nlohmann::json &json,
                                                                                    const char *key)
{
    if (!json.is_object() || !json.contains(key))
        return std::unexpected(detail::missingKey("", key));
    const auto &list = json.at(key);
    if (!list.is_array() || list.empty() || !list.front().is_object())
        return std::unexpected(detail::wrongType("", key, "a list of one placement"));
    const auto &map = list.front();
    if (map.empty())
        return std::unexpected(OverlayDecodingError{OverlayDecodingError::Failure::valueNotFound, "", "Invalid Dictionary"});
    // The default nlohmann object sorts its keys, so "first" means first by name: {"right": 0.1,
    // "left": 0.2} yields left.
    auto first = map.begin();
    if (!first->is_number() || !std::isfinite(first->get<double>()))
        return std::unexpected(detail::wrongType(key, first.key().c_str(), "a number"));
    return std::pair{first.key(), first->get<double>()};
}

OverlayDecodingError invalidConstraint()
{
    return {OverlayDecodingError::Failure::dataCorrupted, "", "Invalid Constraint Type"};
}

}  // namespace

// Centre has no value of its own but is written with 0, because placementEntry refuses an entry
// without a number.
nlohmann::json toJson(const Overlay::Constraint &constraint)
{
    using C = Overlay::Constraint;
    nlohmann::json json = nlohmann::json::object();
    json["horizontal"] = std::visit(
        [](const auto &c) -> nlohmann::json {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, C::Left>)
                return placement("left", c.value);
            else if constexpr (std::is_same_v<T, C::Right>)
                return placement("right", c.value);
            else
                return placement("center", 0);
        },
        constraint.horizontal);
    json["vertical"] = std::visit(
        [](const auto &c) -> nlohmann::json {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, C::Top>)
                return placement("top", c.value);
            else if constexpr (std::is_same_v<T, C::Bottom>)
                return placement("bottom", c.value);
            else
                return placement("center", 0);
        },
        constraint.vertical);
    return json;
}

// The horizontal part is settled before the vertical one is looked at. Names belong to their axis,
// so "top" under "horizontal" is an invalid constraint. The number read for "center" is dropped.
std::expected<Overlay::Constraint, OverlayDecodingError> constraintFromJson(const nlohmann::json &json)
{
    using C = Overlay::Constraint;
    auto across = placementEntry(json, "horizontal");
    if (!across)
        return std::unexpected(across.error());
    C constraint;
    if (across->first == "left")
        constraint.horizontal = C::Left{across->second};
    else if (across->first == "right")
        constraint.horizontal = C::Right{across->second};
    else if (across->first == "center")
        constraint.horizontal = C::Center{};
    else
        return std::unexpected(invalidConstraint());
    auto up = placementEntry(json, "vertical");
    if (!up)
        return std::unexpected(up.error());
    if (up->first == "top")
        constraint.vertical = C::Top{up->second};
    else if (up->first == "bottom")
        constraint.vertical = C::Bottom{up->second};
    else if (up->first == "center")
        constraint.vertical = C::Center{};
    else
        return std::unexpected(invalidConstraint());
    return constraint;
}

// Hashes the id bytes and nothing else, which keeps it in step with OverlayIdEqual: equal ids give
// equal hashes, and changing blur or scale leaves the hash alone. Null hashes to the start value.
std::size_t OverlayIdHash::operator()(const Overlay::Ptr &overlay) const noexcept
{
    std::size_t hash = 1469598103934665603ull;
    if (overlay)
        for (auto byte : overlay->id().bytes)
            hash = (hash ^ byte) * 1099511628211ull;
    return hash;
}

bool OverlayIdEqual::operator()(const Overlay::Ptr &a, const Overlay::Ptr &b) const noexcept
{
    // Handles null before the ids are read: two nulls are equal, and null differs from any
    // overlay.
    if (!a || !b)
        return a == b;
    return a->id() == b->id();
}

}  // namespace patinor
