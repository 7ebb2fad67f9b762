#pragma once
// The values that name and carry a look's colour-tool settings: colour bands
// (`ColorChoice`), tonal ranges (`Tones`), HSL offsets (`HSLAdjustment`) and slider
// descriptions (`SliderValue`), with their JSON forms. `ColorChoice`, `Tones` and
// `SliderValue` are keys: two of them are the same key when their names (titles)
// are equal, so a key read back from a file finds the built-in constant.
//
// Thread rules: immutable values; the built-in constants are made once, safely, on
// first use and may be read from any thread.

#include <Patinor/CustomLooks/ColorMath.h>

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace patinor {

class ColorChoice {
public:
    ColorChoice(std::string name, UIColor color) : name_(std::move(name)), color_(color) {}

    const std::string &name() const { return name_; }
    const UIColor &color() const { return color_; }
    // The hash of the name: equal for equal names within one run; never stored.
    std::size_t id() const;

    static const ColorChoice &rgb();
    static const ColorChoice &red();
    static const ColorChoice &orange();
    static const ColorChoice &yellow();
    static const ColorChoice &green();
    static const ColorChoice &blue();
    static const ColorChoice &violet();
    // rgb, red, orange, yellow, green, blue, violet.
    static const std::vector<ColorChoice> &all();
    // The six hue bands in the order the HSL colour map uses: red … violet.
    static const std::vector<ColorChoice> &hueBands();

    friend bool operator==(const ColorChoice &a, const ColorChoice &b) { return a.name_ == b.name_; }

private:
    std::string name_;
    UIColor color_;
};

class Tones {
public:
    const std::string &title() const { return title_; }
    static const Tones &shadows();     // "S"
    static const Tones &midTones();    // "M"
    static const Tones &highlights();  // "H"
    static const std::vector<Tones> &all();

    friend bool operator==(const Tones &a, const Tones &b) { return a.title_ == b.title_; }
    friend std::expected<Tones, ValueDecodingError> tonesFromJson(const nlohmann::json &json);

private:
    explicit Tones(std::string title) : title_(std::move(title)) {}
    std::string title_;
};

struct HSLAdjustment {
    double deltaH = 0;  // hue shift
    double deltaS = 0;  // relative saturation change (factor 1 + deltaS)
    double deltaL = 0;  // relative luminance change (factor 1 + deltaL)

    static const HSLAdjustment &empty();
    bool operator==(const HSLAdjustment &) const = default;
};

class SliderValue {
public:
    SliderValue(std::string name, float max, float min, float defaultValue, std::vector<UIColor> colors)
        : name_(std::move(name)), max_(max), min_(min), defaultValue_(defaultValue), colors_(std::move(colors))
    {
    }

    const std::string &name() const { return name_; }
    float max() const { return max_; }  // the value at position 1
    float min() const { return min_; }  // the value at position 0 (not necessarily the smaller)
    float defaultValue() const { return defaultValue_; }
    const std::vector<UIColor> &colors() const { return colors_; }

    // min + (max − min) × position in single precision, not clamped; the default
    // value without a position.
    float value(std::optional<float> position) const;
    // (value − min) / (max − min), not clamped; the default's position without a value.
    float percentage(std::optional<float> value) const;

    static const SliderValue &temperature();
    static const SliderValue &tint();
    static const SliderValue &brightness();
    static const SliderValue &contrast();
    static const SliderValue &vibrance();
    static const SliderValue &saturation();
    static const SliderValue &highlights();
    static const SliderValue &shadows();
    // The eight sliders above, in that order.
    static const std::vector<SliderValue> &all();

    friend bool operator==(const SliderValue &a, const SliderValue &b) { return a.name_ == b.name_; }

private:
    std::string name_;
    float max_, min_, defaultValue_;
    std::vector<UIColor> colors_;
};

nlohmann::json toJson(const ColorChoice &choice);
nlohmann::json toJson(const Tones &tones);
nlohmann::json toJson(const HSLAdjustment &adjustment);
nlohmann::json toJson(const SliderValue &slider);
std::expected<ColorChoice, ValueDecodingError> colorChoiceFromJson(const nlohmann::json &json);
std::expected<Tones, ValueDecodingError> tonesFromJson(const nlohmann::json &json);
std::expected<HSLAdjustment, ValueDecodingError> hslAdjustmentFromJson(const nlohmann::json &json);
std::expected<SliderValue, ValueDecodingError> sliderValueFromJson(const nlohmann::json &json);

}  // namespace patinor

template<>
struct std::hash<patinor::ColorChoice> {
    std::size_t operator()(const patinor::ColorChoice &c) const noexcept { return c.id(); }
};
template<>
struct std::hash<patinor::Tones> {
    std::size_t operator()(const patinor::Tones &t) const noexcept { return std::hash<std::string>{}(t.title()); }
};
template<>
struct std::hash<patinor::SliderValue> {
    std::size_t operator()(const patinor::SliderValue &s) const noexcept { return std::hash<std::string>{}(s.name()); }
};
