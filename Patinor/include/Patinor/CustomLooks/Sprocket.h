#pragma once
// The sprocket overlay: a strip of film sprocket holes drawn by the sprocket effect node
// at the overlay's size, and the small size arithmetic (aspect fit) that goes with it.
//
// Stored form (the "overlayType" of an overlay record):
//   {"type": "sprocket", "cornerRadius": n, "backgroundColor": <attribute value>,
//    "borderColor": <attribute value>}
// The colours live in the node's "sprocket_bgColor" and "sprocket_borderColor"; a
// decoded sprocket keeps them there while borderColor()/backgroundColor() read their
// defaults. The size is not stored (100 × 100 after reading).
//
// Thread rules: no lock of its own (the node's attributes are guarded); one thread
// draws or edits a sprocket at a time.

#include <Patinor/CustomLooks/ColorMath.h>
#include <Patinor/CustomLooks/Overlay.h>
#include <Patinor/EffectGraph/EffectFilter.h>
#include <Patinor/EffectGraph/EffectNode.h>

#include <Platform/Reactive/Reactive.h>

#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <memory>

namespace patinor {

class Sprocket final : public Overlayable {
public:
    static std::shared_ptr<Sprocket> make();
    static std::expected<std::shared_ptr<Overlayable>, OverlayDecodingError> decode(const nlohmann::json &json);

    const EffectNode::Ptr &effect() const { return effect_; }
    OverlaySize size() const { return size_; }
    void setSize(OverlaySize size);
    float cornerRadius() const { return cornerRadius_; }
    const UIColor &borderColor() const { return borderColor_; }
    const UIColor &backgroundColor() const { return backgroundColor_; }
    // Mirrored into the node at once (colours with alpha 1). Each change is announced
    // (objectWillChange) before it takes effect and its new value published.
    void setCornerRadius(float radius);
    void setBorderColor(UIColor color);
    void setBackgroundColor(UIColor color);
    platform::reactive::Stream<platform::reactive::Unit> objectWillChange() const { return willChange_.first; }
    platform::reactive::Stream<float> cornerRadiusPublisher() const { return cornerRadiusChanges_.first; }
    platform::reactive::Stream<UIColor> borderColorPublisher() const { return borderColorChanges_.first; }
    platform::reactive::Stream<UIColor> backgroundColorPublisher() const { return backgroundColorChanges_.first; }

    std::string title() const override { return "Sprocket"; }
    // The node drawn as a generator at the size, through an effect filter made anew at
    // every size change.
    std::optional<platform::image::Image> overlayImage() const override;
    OverlaySize overlaySize() const override { return size_; }
    OverlaySize originalSize() const override { return {100, 100}; }
    void adjust(double scale) override { setSize({100 * scale, 100 * scale}); }
    void reset() override;
    void resetTo(const Overlayable &other) override;
    std::expected<nlohmann::json, OverlayEncodingError> toJson() const override;

private:
    Sprocket();
    void writeColor(const char *key, const UIColor &color);
    void rebuildFilter();

    OverlaySize size_{100, 100};
    EffectNode::Ptr effect_;
    std::shared_ptr<EffectFilter> filter_;  // renders effect_ at size_ (UV map ImportVideo)
    float cornerRadius_ = 0.3f;
    UIColor borderColor_{1, 1, 1, 1}, backgroundColor_{0, 0, 0, 1};
    std::pair<platform::reactive::Stream<platform::reactive::Unit>, platform::reactive::Input<platform::reactive::Unit>>
        willChange_ = platform::reactive::pipe<platform::reactive::Unit>();
    std::pair<platform::reactive::Stream<float>, platform::reactive::Input<float>> cornerRadiusChanges_ =
        platform::reactive::pipe<float>();
    std::pair<platform::reactive::Stream<UIColor>, platform::reactive::Input<UIColor>> borderColorChanges_ =
        platform::reactive::pipe<UIColor>(),
                                                                                     backgroundColorChanges_ =
                                                                                         platform::reactive::pipe<UIColor>();
};

// Sizes of two dimensions: swapped, portrait, and the aspect fit of one inside another.
template<typename S>
concept Size2D = requires(const S &s) {
    { s.width };
    { s.height };
};

template<Size2D S>
S swapped(const S &size)
{
    S out = size;
    out.width = size.height;
    out.height = size.width;
    return out;
}
template<Size2D S>
bool isPortrait(const S &size)
{
    return size.height > size.width;
}
// The ratio that fits `size` inside `other` keeping its proportions: the height's ratio
// when it is the smaller, else the width's (division by zero gives an infinity or NaN).
template<Size2D S>
double aspectFitRatio(const S &size, const S &other)
{
    double w = double(other.width) / double(size.width), h = double(other.height) / double(size.height);
    return h < w ? h : w;
}
// The fitted size; integer sizes are truncated toward zero, and a side that is not a
// finite number or does not fit the type is 0.
template<Size2D S>
S aspectFit(const S &size, const S &other)
{
    double ratio = aspectFitRatio(size, other);
    S out = size;
    using D = std::decay_t<decltype(size.width)>;
    auto side = [&](double value) -> D {
        double scaled = value * ratio;
        if constexpr (std::is_integral_v<D>) {
            if (!std::isfinite(scaled) || scaled >= double(std::numeric_limits<D>::max()) ||
                scaled <= double(std::numeric_limits<D>::min()))
                return 0;
            return D(std::trunc(scaled));
        } else {
            return D(scaled);
        }
    };
    out.width = side(double(size.width));
    out.height = side(double(size.height));
    return out;
}

}  // namespace patinor
