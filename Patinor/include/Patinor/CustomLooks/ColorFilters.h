#pragma once
// The looks' three composite colour filters. Each serialises its renders and its
// parameter changes on a serial queue of its own: a change is queued and returns at
// once, a render (outputImage) waits on the queue and so sees every change queued
// before it, never half of one.
//
//   ColorSlidersFilter       the eight sliders: brightness, contrast, vibrance,
//                            saturation, the tone curve's points 1 and 3 (shadows,
//                            highlights) and temperature/tint, in that chain order.
//   ColorChannelCurveFilter  a master tone curve, then a curve per channel on the
//                            channel alone, the three joined again.
//   HSLAdjustFilter          the HSL colour map: six hue bands, each a hue shift and
//                            saturation and luminance factors.
//
// Thread rules: every member may be called from any thread but the filter's own
// queue (outputImage waits on it). Make them with make(): queued changes hold the
// filter weakly and are dropped when it is gone.

#include <Patinor/CustomLooks/ColorToolValues.h>
#include <Patinor/CustomLooks/ToneFilters.h>
#include <Patinor/SafeContainers.h>

#include <Platform/Dispatch/Dispatch.h>

#include <array>
#include <memory>
#include <optional>
#include <vector>

namespace patinor {

inline constexpr const char *kColorSlidersFilterQueueLabel = "com.vantor.patinor.ColorSlidersFilterQueue";
inline constexpr const char *kColorChannelCurveFilterQueueLabel = "com.vantor.patinor.colorChannelCurveFilterQueue";
inline constexpr const char *kHSLAdjustFilterQueueLabel = "com.vantor.patinor.HSLAdjustFilterQueue";

using SliderPositions = SafeDictionary<SliderValue, float>;

class ColorSlidersFilter final : public platform::image::Filter,
                                 public std::enable_shared_from_this<ColorSlidersFilter> {
public:
    static std::shared_ptr<ColorSlidersFilter> make();

    // The positions last handed over (read without the queue: a position handed over
    // just now may not show yet).
    std::shared_ptr<SliderPositions> sliderValues() const;
    // Queues the new positions: sliders gone from the last ones are reset to their
    // built-in defaults, then every slider present is applied by name.
    void setSliderValues(std::shared_ptr<SliderPositions> positions);
    // The input through the chain; none without an input.
    std::optional<Image> outputImage() const override;
    // The base reset, then the tone curve and the colour controls back to their defaults
    // (queued like a slider change).
    void setDefaults() override;

    // The sub-filters, read on the queue (for inspection).
    struct State {
        float brightness, contrast;
        platform::image::FilterInputs vibrance, colorControls, toneCurve, temperature;
    };
    State state() const;

    // The tone-curve point of a slider value: point 3 for "Highlights", point 1 for "Shadows".
    static std::array<double, 2> highlightPoint(float value);
    static std::array<double, 2> shadowPoint(float value);

private:
    ColorSlidersFilter();
    void apply(const std::shared_ptr<SliderPositions> &positions);

    std::shared_ptr<platform::dispatch::Queue> queue_;
    // The chain; its inputs change on the queue only.
    mutable BrightnessFilter brightness_;
    mutable ContrastFilter contrast_;
    std::shared_ptr<Filter> temperature_, vibrance_, toneCurve_, colorControls_;
    std::shared_ptr<SliderPositions> sliderValues_;  // replaced on the queue
    mutable std::mutex sliderValuesMutex_;           // guards the pointer, for readers off the queue
};

struct CurvePoint {
    double x = 0, y = 0;
    bool operator==(const CurvePoint &) const = default;
};

class ColorChannelCurveFilter final : public platform::image::Filter,
                                      public std::enable_shared_from_this<ColorChannelCurveFilter> {
public:
    enum class Curve { all, red, green, blue };
    static std::shared_ptr<ColorChannelCurveFilter> make();

    // The list last set for a curve.
    std::vector<CurvePoint> points(Curve curve) const;
    // Stores the list and queues the curve's change: 2 to 5 points set the curve's
    // points 0… in order (the others keep theirs); an empty list resets that curve to
    // the identity; 1 or more than 5 points change nothing.
    void setPoints(Curve curve, std::vector<CurvePoint> points);
    std::optional<Image> outputImage() const override;
    // Queues the reset of all four curves (and empties the lists).
    void setDefaults() override;

    // A curve's five points, read on the queue.
    std::array<CurvePoint, 5> curvePoints(Curve curve) const;
    // Whether the composite had an alpha image at the last render (it never should).
    bool compositeHadAlphaImage() const;

private:
    ColorChannelCurveFilter();
    std::shared_ptr<Filter> &curveFilter(Curve curve) { return curves_[std::size_t(curve)]; }

    std::shared_ptr<platform::dispatch::Queue> queue_;
    mutable std::mutex pointsMutex_;
    std::array<std::vector<CurvePoint>, 4> points_;  // guarded by pointsMutex_
    // Used on the queue only.
    mutable RGBAChannelFilter channelFilter_;
    mutable RGBACompositeFilter compositeFilter_;
    std::array<std::shared_ptr<Filter>, 4> curves_;
    // The three channel curves in one pass, then alpha 1: what the isolated channels,
    // each curved and composed again, give (while the composite has no alpha image).
    std::shared_ptr<Filter> channelCurves_;
    mutable bool compositeHadAlpha_ = false;
};

class HSLAdjustFilter final : public platform::image::Filter {
public:
    using ColorMap = SafeDictionary<ColorChoice, HSLAdjustment>;
    HSLAdjustFilter();

    std::shared_ptr<ColorMap> colorMap() const;
    // The map the filter reads at each render (the look renderer shares its own).
    void setColorMap(std::shared_ptr<ColorMap> map);

    // The block handed to the kernel: six records (hue of the band, hue shift,
    // saturation factor, luminance factor), binary16 little-endian, in band order
    // red, orange, yellow, green, blue, violet; 48 bytes.
    std::array<std::uint8_t, 48> parameterBlock() const;
    std::optional<Image> outputImage() const override;
    std::optional<platform::image::ColorKernelError> kernelError() const { return kernelError_; }

private:
    std::shared_ptr<platform::dispatch::Queue> queue_;
    mutable std::mutex mapMutex_;
    std::shared_ptr<ColorMap> colorMap_;  // guarded by mapMutex_
    std::shared_ptr<const platform::image::ColorKernel> kernel_;
    std::optional<platform::image::ColorKernelError> kernelError_;
};

}  // namespace patinor
