#pragma once
// Movable overlays of a look: what every overlay content offers (Overlayable), the
// placed overlay (Overlay: blur, scale, jitter, rotation, identity) and its stored
// placement relative to the picture's edges (Overlay::Constraint).
//
// Units: contents measure themselves in reference units (a picture whose shorter side
// is 1080 pixels); positions are picture pixels, origin lower-left, y up; placement
// values are fractions of the picture's width or height; angles are radians.
//
// Stored forms (JSON):
//   overlay     {"blurRadius": n, "scale": n, "jitter": n, "rotation": n,
//                "overlayType": <the content's own record, with its "type">}
//   constraint  {"horizontal": [{"left"|"right": f} or {"center": 0}],
//                "vertical":   [{"top"|"bottom": f} or {"center": 0}]}
// An overlay read back gets a new id. Reading is bounded: a scale outside 0.01…100, a
// blur radius outside 0…200, a jitter outside 0…100 or a value that is not finite is
// refused (a look file is outside input and these sizes decide allocations).
//
// Thread rules: no lock; an overlay and its content are shared objects, edited from
// the user interface and read while rendering, one thread at a time.

#include <Platform/Dispatch/UUID.h>
#include <Platform/Image/Image.h>
#include <Platform/Reactive/Reactive.h>

#include <nlohmann/json_fwd.hpp>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace patinor {

struct OverlayDecodingError {
    enum class Failure {
        typeMismatch,   // a record of another kind ("This is not a Text overlay", "Invalid overlay type")
        keyNotFound,    // a required key is missing
        valueNotFound,  // an empty placement ("Invalid Dictionary")
        dataCorrupted,  // a value of the wrong form or out of bounds ("Invalid Constraint Type")
    };
    Failure failure;
    std::string codingPath;  // dotted keys from the record read ("overlayType.font")
    std::string description;
    bool operator==(const OverlayDecodingError &) const = default;
};

struct OverlayEncodingError {
    std::string description;  // the value that JSON cannot hold
};

struct OverlaySize {
    double width = 0, height = 0;
    bool operator==(const OverlaySize &) const = default;
};

// An overlay content: a line of text, a date, a timecode, a sprocket strip.
class Overlayable {
public:
    virtual ~Overlayable() = default;
    virtual std::string title() const = 0;
    // The content at its current size, rows top first; none when it cannot draw itself.
    virtual std::optional<platform::image::Image> overlayImage() const = 0;
    // The current size in reference units, at the scale last given to adjust().
    virtual OverlaySize overlaySize() const = 0;
    virtual void adjust(double scale) = 0;
    virtual OverlaySize originalSize() const = 0;
    // The kind's default style; takes over another content's style (each kind says what).
    virtual void reset() = 0;
    virtual void resetTo(const Overlayable &other) = 0;
    // The content's own record, with its "type".
    virtual std::expected<nlohmann::json, OverlayEncodingError> toJson() const = 0;
};

class Overlay {
public:
    using Ptr = std::shared_ptr<Overlay>;
    using Builder = std::function<std::shared_ptr<Overlayable>()>;

    struct Constraint {
        struct Left { double value; bool operator==(const Left &) const = default; };
        struct Right { double value; bool operator==(const Right &) const = default; };
        struct Top { double value; bool operator==(const Top &) const = default; };
        struct Bottom { double value; bool operator==(const Bottom &) const = default; };
        struct Center { bool operator==(const Center &) const = default; };
        using Horizontal = std::variant<Left, Right, Center>;
        using Vertical = std::variant<Top, Bottom, Center>;

        Horizontal horizontal = Center{};
        Vertical vertical = Center{};
        bool operator==(const Constraint &) const = default;
    };

    // Blur 0, scale 1, jitter 0, rotation 0, a new id; the builder is not called.
    static Ptr make(Builder builder);

    const Builder &builder() const { return builder_; }
    // The content (the builder called once).
    std::shared_ptr<Overlayable> content() const { return builder_ ? builder_() : nullptr; }

    float blurRadius() const { return blurRadius_; }
    float scale() const { return scale_; }
    float jitter() const { return jitter_; }
    float rotation() const { return rotation_; }
    const platform::UUID &id() const { return id_; }
    // The three observable values announce a change before it takes effect.
    void setBlurRadius(float value);
    void setScale(float value);
    void setJitter(float value);
    void setRotation(float value) { rotation_ = value; }
    void setId(const platform::UUID &id) { id_ = id; }

    platform::reactive::Stream<platform::reactive::Unit> objectWillChange() const { return willChange_.first; }
    platform::reactive::Stream<float> blurRadiusPublisher() const { return blurChanges_.first; }
    platform::reactive::Stream<float> scalePublisher() const { return scaleChanges_.first; }
    platform::reactive::Stream<float> jitterPublisher() const { return jitterChanges_.first; }

    // The same builder (so the same content), id, blur, scale, jitter and rotation.
    Ptr copy() const;
    // Blur back to 0; scale, jitter and rotation kept.
    void reset() { setBlurRadius(0); }
    void resetTo(const Overlay &other) { setBlurRadius(other.blurRadius_); }

    // Fails only when a number is not finite; a content of no known kind is left out.
    std::expected<nlohmann::json, OverlayEncodingError> toJson() const;
    static std::expected<Ptr, OverlayDecodingError> fromJson(const nlohmann::json &json);

    // Identity: the id alone.
    bool operator==(const Overlay &other) const { return id_ == other.id_; }

private:
    explicit Overlay(Builder builder);
    Builder builder_;
    float blurRadius_ = 0, scale_ = 1, jitter_ = 0, rotation_ = 0;
    platform::UUID id_;
    std::pair<platform::reactive::Stream<platform::reactive::Unit>, platform::reactive::Input<platform::reactive::Unit>> willChange_;
    std::pair<platform::reactive::Stream<float>, platform::reactive::Input<float>> blurChanges_, scaleChanges_, jitterChanges_;
};

nlohmann::json toJson(const Overlay::Constraint &constraint);
std::expected<Overlay::Constraint, OverlayDecodingError> constraintFromJson(const nlohmann::json &json);

// Overlays as map keys: by id (two pointers to overlays of the same id are one key).
struct OverlayIdHash {
    std::size_t operator()(const Overlay::Ptr &overlay) const noexcept;
};
struct OverlayIdEqual {
    bool operator()(const Overlay::Ptr &a, const Overlay::Ptr &b) const noexcept;
};

// A content decoder: the record read as that kind, or the kind's error.
using OverlayContentDecoder =
    std::function<std::expected<std::shared_ptr<Overlayable>, OverlayDecodingError>(const nlohmann::json &)>;

}  // namespace patinor
