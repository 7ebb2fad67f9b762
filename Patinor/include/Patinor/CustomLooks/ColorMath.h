#pragma once
// Colours as the looks store and compare them: the platform colour (`UIColor`,
// 64-bit extended-sRGB components, 0…1 for ordinary colours), its HSL, CIE XYZ and
// CIELAB forms, colour differences, and the wrappers that give colours and filter
// vectors a JSON form.
//
// Thread rules: plain values; every function may be called from any thread.

#include <Patinor/CustomLooks/Coding.h>

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <vector>

namespace patinor {

struct HSL {
    double hue = 0;         // a fraction of a turn, 0…1
    double saturation = 0;
    double luminance = 0;
};

struct CIEXYZ {
    double X = 0, Y = 0, Z = 0;  // D65, white has Y = 100
    bool operator==(const CIEXYZ &) const = default;
};

struct CIELAB {
    double L = 0, a = 0, b = 0;  // CIE 1976 L*a*b*, reference white D65
    bool operator==(const CIELAB &) const = default;
};

struct UIColor {
    double red = 0, green = 0, blue = 0, alpha = 1;

    // From HSL (hue a fraction of a turn) through the HSB model; alpha 1.
    static UIColor fromHSL(double hue, double saturation, double luminance);
    // From HSB (hue a fraction of a turn); components as the HSB model gives them.
    static UIColor fromHSB(double hue, double saturation, double brightness, double alpha = 1);

    double redComponent() const { return red; }
    double greenComponent() const { return green; }
    double blueComponent() const { return blue; }
    double alphaComponent() const { return alpha; }

    HSL hsl() const;
    CIEXYZ XYZ() const;
    CIELAB Lab() const;
    // CIE76: the distance of the two colours' Lab values.
    double deltaE(const UIColor &other) const;
    // 0xRRGGBB: each of red, green, blue clamped to 0…1, × 255, truncated; alpha ignored.
    std::uint32_t asUInt() const;

    bool operator==(const UIColor &) const = default;
};

// CIEDE2000 colour difference (kL = kC = kH = 1).
double deltaE2000(const CIELAB &first, const CIELAB &second);

// The stored form of a colour: {"red", "green", "blue", "alpha"}, all required.
struct ColorWrapper {
    double red = 0, green = 0, blue = 0, alpha = 0;

    ColorWrapper() = default;
    explicit ColorWrapper(const UIColor &color) : red(color.red), green(color.green), blue(color.blue), alpha(color.alpha) {}
    UIColor color() const { return {red, green, blue, alpha}; }

    bool operator==(const ColorWrapper &) const = default;
};
// The platform-colour wrapper: the same four fields and JSON form, no way back to a
// colour (readers build one from the fields).
struct UIColorWrapper : ColorWrapper {
    using ColorWrapper::ColorWrapper;
    bool operator==(const UIColorWrapper &) const = default;
};

nlohmann::json toJson(const ColorWrapper &wrapper);
std::expected<ColorWrapper, ValueDecodingError> colorWrapperFromJson(const nlohmann::json &json);

// A filter vector's stored form: a JSON array of its numbers.
struct CIVectorCodableWrapper {
    std::vector<double> vector;
    bool operator==(const CIVectorCodableWrapper &) const = default;
};
nlohmann::json toJson(const CIVectorCodableWrapper &wrapper);
std::expected<CIVectorCodableWrapper, ValueDecodingError> vectorWrapperFromJson(const nlohmann::json &json);

}  // namespace patinor

template<>
struct std::hash<patinor::ColorWrapper> {
    std::size_t operator()(const patinor::ColorWrapper &c) const noexcept;
};
template<>
struct std::hash<patinor::CIEXYZ> {
    std::size_t operator()(const patinor::CIEXYZ &c) const noexcept;
};
template<>
struct std::hash<patinor::CIELAB> {
    std::size_t operator()(const patinor::CIELAB &c) const noexcept;
};
