/*
 * Holds the fixed lists of colour choices, tones and sliders, and converts these values to JSON
 * and back. Each named value is a static inside its function, built on the first call, so the
 * lists can use the single values without depending on initialisation order between source files.
 * The lists hold copies of those values. The readers build new objects from whatever the JSON says
 * and do not look them up in the lists; they return the first error they meet.
 */
#include <Patinor/CustomLooks/ColorToolValues.h>

#include <nlohmann/json.hpp>

#include "JsonFields.h"

namespace patinor {

namespace {

// The platform's standard colours.
constexpr UIColor kWhite{1, 1, 1, 1};
constexpr UIColor kOrange{1, 0.5, 0, 1};
constexpr UIColor kYellow{1, 1, 0, 1};
constexpr UIColor kGreen{0, 1, 0, 1};
constexpr UIColor kBlue{0, 0, 1, 1};
constexpr UIColor kPurple{0.5, 0, 0.5, 1};

using Failure = ValueDecodingError::Failure;

using detail::numberAt;
using detail::stringAt;
constexpr auto field = detail::fieldAt;

}  // namespace

// Depends on the name alone, so two choices with the same name and different colours share an id.
// std::hash promises equal results only within one run of the program, which makes the id unfit
// for storing.
std::size_t ColorChoice::id() const { return std::hash<std::string>{}(name_); }

const ColorChoice &ColorChoice::rgb()
{
    static const ColorChoice c("RGB", kWhite);
    return c;
}
const ColorChoice &ColorChoice::red()
{
    // Hue 0 at full saturation and luminance 0.5 works out as brightness 1 and HSB saturation 1,
    // which is pure red (1, 0, 0).
    static const ColorChoice c("Red", UIColor::fromHSL(0, 1, 0.5));
    return c;
}
const ColorChoice &ColorChoice::orange()
{
    static const ColorChoice c("Orange", kOrange);
    return c;
}
const ColorChoice &ColorChoice::yellow()
{
    static const ColorChoice c("Yellow", kYellow);
    return c;
}
const ColorChoice &ColorChoice::green()
{
    static const ColorChoice c("Green", kGreen);
    return c;
}
const ColorChoice &ColorChoice::blue()
{
    static const ColorChoice c("Blue", kBlue);
    return c;
}
const ColorChoice &ColorChoice::violet()
{
    static const ColorChoice c("Violet", kPurple);
    return c;
}
const std::vector<ColorChoice> &ColorChoice::all()
{
    static const std::vector<ColorChoice> list{rgb(), red(), orange(), yellow(), green(), blue(), violet()};
    return list;
}
// The same choices as all() in the same order, without rgb(), which stands for no single hue.
const std::vector<ColorChoice> &ColorChoice::hueBands()
{
    static const std::vector<ColorChoice> list{red(), orange(), yellow(), green(), blue(), violet()};
    return list;
}

const Tones &Tones::shadows()
{
    // This short title is the whole JSON form of a tone, so changing it changes how new files name
    // the tone and no longer matches those already written.
    static const Tones t("S");
    return t;
}
const Tones &Tones::midTones()
{
    static const Tones t("M");
    return t;
}
const Tones &Tones::highlights()
{
    static const Tones t("H");
    return t;
}
const std::vector<Tones> &Tones::all()
{
    static const std::vector<Tones> list{shadows(), midTones(), highlights()};
    return list;
}

const HSLAdjustment &HSLAdjustment::empty()
{
    static const HSLAdjustment e{0, 0, 0};
    return e;
}

float SliderValue::value(std::optional<float> position) const
{
    if (!position)
        return defaultValue_;
    return min_ + (max_ - min_) * *position;
}

// The inverse of value(): brightness 1 gives (1 + 2) / 4 = 0.75. Without a value it tells where
// the default sits. The two ends of the range must differ, as their distance is the divisor.
float SliderValue::percentage(std::optional<float> value) const
{
    return (value.value_or(defaultValue_) - min_) / (max_ - min_);
}

// The numbers are max, min and default, in that order. Here max is the smaller one, so the slider
// runs downwards: position 0 is 11000 and position 1 is 2000. The default 6500 lies exactly in the
// middle, (6500 - 11000) / (2000 - 11000) = 0.5. Code that uses the ends must not assume min <
// max.
const SliderValue &SliderValue::temperature()
{
    static const SliderValue s("Temperature", 2000, 11000, 6500, {kBlue, kYellow});
    return s;
}
const SliderValue &SliderValue::tint()
{
    static const SliderValue s("Tint", 100, -100, 0, {kPurple, kGreen});
    return s;
}
const SliderValue &SliderValue::brightness()
{
    static const SliderValue s("Brightness", 2, -2, 0, {});
    return s;
}
const SliderValue &SliderValue::contrast()
{
    static const SliderValue s("Contrast", 1.5f, 0.5f, 1, {});
    return s;
}
const SliderValue &SliderValue::vibrance()
{
    static const SliderValue s("Vibrance", 1, -1, 0, {});
    return s;
}
const SliderValue &SliderValue::saturation()
{
    static const SliderValue s("Saturation", 2, 0, 1, {});
    return s;
}
const SliderValue &SliderValue::highlights()
{
    static const SliderValue s("Highlights", 1, -1, 0, {});
    return s;
}
const SliderValue &SliderValue::shadows()
{
    static const SliderValue s("Shadows", 1, -1, 0, {});
    return s;
}
const std::vector<SliderValue> &SliderValue::all()
{
    static const std::vector<SliderValue> list{temperature(), tint(),       brightness(), contrast(),
                                               vibrance(),    saturation(), highlights(), shadows()};
    return list;
}

nlohmann::json toJson(const ColorChoice &choice)
{
    return {{"name", choice.name()}, {"color", toJson(ColorWrapper(choice.color()))}};
}

nlohmann::json toJson(const Tones &tones) { return {{"title", tones.title()}}; }

nlohmann::json toJson(const HSLAdjustment &adjustment)
{
    return {{"deltaH", adjustment.deltaH}, {"deltaS", adjustment.deltaS}, {"deltaL", adjustment.deltaL}};
}

// Writes the ends as they stand, without sorting them, so a slider that runs downwards still does
// so after reading.
nlohmann::json toJson(const SliderValue &slider)
{
    auto colors = nlohmann::json::array();
    for (const auto &color : slider.colors())
        colors.push_back(toJson(ColorWrapper(color)));
    return {{"name", slider.name()},           {"max", slider.max()},    {"min", slider.min()},
            {"defaultValue", slider.defaultValue()}, {"colors", colors}};
}

std::expected<ColorChoice, ValueDecodingError> colorChoiceFromJson(const nlohmann::json &json)
{
    auto name = stringAt(json, "name");
    if (!name)
        return std::unexpected(name.error());
    auto color = field(json, "color");
    if (!color)
        return std::unexpected(color.error());
    // The first star unwraps the expected, the second follows the pointer to the element. An error
    // from here names the inner key, such as "red", without "color" in front.
    auto wrapper = colorWrapperFromJson(**color);
    if (!wrapper)
        return std::unexpected(wrapper.error());
    return ColorChoice(*name, wrapper->color());
}

// Any text is accepted as a title, not just those of the three built-in tones.
std::expected<Tones, ValueDecodingError> tonesFromJson(const nlohmann::json &json)
{
    auto title = stringAt(json, "title");
    if (!title)
        return std::unexpected(title.error());
    return Tones(*title);
}

std::expected<HSLAdjustment, ValueDecodingError> hslAdjustmentFromJson(const nlohmann::json &json)
{
    HSLAdjustment adjustment;
    for (auto [key, target] : {std::pair{"deltaH", &adjustment.deltaH}, std::pair{"deltaS", &adjustment.deltaS},
                               std::pair{"deltaL", &adjustment.deltaL}}) {
        auto value = numberAt(json, key);
        if (!value)
            return std::unexpected(value.error());
        *target = *value;
    }
    return adjustment;
}

std::expected<SliderValue, ValueDecodingError> sliderValueFromJson(const nlohmann::json &json)
{
    auto name = stringAt(json, "name");
    if (!name)
        return std::unexpected(name.error());
    float numbers[3];
    // The order of the keys fixes the meaning of numbers[0] to numbers[2], which go to the
    // constructor in the same order. Change both together.
    const char *keys[3] = {"max", "min", "defaultValue"};
    for (int i = 0; i < 3; ++i) {
        auto value = numberAt(json, keys[i]);
        if (!value)
            return std::unexpected(value.error());
        numbers[i] = float(*value);
    }
    auto colorsField = field(json, "colors");
    if (!colorsField)
        return std::unexpected(colorsField.error());
    if (!(*colorsField)->is_array())
        return std::unexpected(ValueDecodingError{Failure::wrongType, "colors"});
    std::vector<UIColor> colors;
    // One unreadable colour fails the whole slider; an empty list is fine and gives a slider
    // without colours.
    for (const auto &element : **colorsField) {
        auto wrapper = colorWrapperFromJson(element);
        if (!wrapper)
            return std::unexpected(wrapper.error());
        colors.push_back(wrapper->color());
    }
    return SliderValue(*name, numbers[0], numbers[1], numbers[2], std::move(colors));
}

}  // namespace patinor
