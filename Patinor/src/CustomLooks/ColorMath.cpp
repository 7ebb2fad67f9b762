/*
 * Converts colours between HSB, HSL, RGB, XYZ and Lab, measures how far apart two colours are, and
 * turns colour values into JSON and hashes. UIColor is the hub: fromHSL() goes through fromHSB(),
 * while XYZ() feeds Lab(), which feeds deltaE(). deltaE2000() starts from finished Lab values
 * instead. The JSON readers stop at the first bad field and return a ValueDecodingError naming it.
 * The functions keep no state, so they can be called in any order.
 */
#include <Patinor/CustomLooks/ColorMath.h>

#include <nlohmann/json.hpp>

#include "JsonFields.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace patinor {

std::string ValueDecodingError::description() const
{
    // Both named failures return from inside the switch; the text after it answers for any other
    // value of the enum.
    switch (failure) {
    case Failure::missingKey: return "No value for key \"" + key + "\".";
    case Failure::wrongType: return "Value for key \"" + key + "\" has the wrong type.";
    }
    return "Unreadable value.";
}

// Only the fraction of the hue counts, so whole turns drop out: 1.25 and -0.75 both act as 0.25.
// That gives h = 1.5, sector 1 and f = 0.5, so at full saturation and brightness the result is
// (0.5, 1, 0).
UIColor UIColor::fromHSB(double hue, double saturation, double brightness, double alpha)
{
    // The hexcone model: six sectors of 60°.
    const double h = (hue - std::floor(hue)) * 6.0;
    // A tiny negative hue such as -1e-20 rounds to exactly 1 after the floor is taken off, which
    // makes h 6. The cap puts it in sector 5 with f = 1, where q equals p and the colour is the
    // red of hue 0.
    const int sector = std::min(int(h), 5);
    const double f = h - sector;
    const double v = brightness;
    const double p = v * (1 - saturation), q = v * (1 - saturation * f), t = v * (1 - saturation * (1 - f));
    switch (sector) {
    case 0: return {v, t, p, alpha};
    case 1: return {q, v, p, alpha};
    case 2: return {p, v, t, alpha};
    case 3: return {p, q, v, alpha};
    case 4: return {t, p, v, alpha};
    default: return {v, p, q, alpha};
    }
}

// Rewrites HSL as HSB, then converts that. Saturation 0.5 at luminance 0.25 gives v = 0.125,
// brightness 0.375 and an HSB saturation of 0.25 / 0.375, about 0.67.
UIColor UIColor::fromHSL(double hue, double saturation, double luminance)
{
    const double v = saturation * std::min(luminance, 1 - luminance);
    const double brightness = luminance + v;
    // Black has brightness 0, and the small floor turns 0 / 0 into 0.
    const double hsbSaturation = 2 * v / (brightness <= 1e-9 ? 1e-9 : brightness);
    const UIColor hsb = fromHSB(hue, hsbSaturation, brightness);
    return {hsb.red, hsb.green, hsb.blue, 1};
}

// Hue comes back as a fraction of a turn, not in degrees. Greys have no hue, so both hue and
// saturation stay 0 for them; the mx != mn tests also keep d, and 2 - mx - mn for white, from
// being a zero divisor. Magenta (1, 0, 1) takes the red branch: -60 + 360 = 300 degrees, returned
// as about 0.833.
HSL UIColor::hsl() const
{
    const double r = red, g = green, b = blue;
    const double mx = std::max({r, g, b}), mn = std::min({r, g, b}), d = mx - mn;
    const double l = (mx + mn) * 0.5;
    double s = 0;
    if (mx != mn && l > 0)
        s = l <= 0.5 ? d / (mx + mn) : d / (2 - mx - mn);
    double h = 0;
    if (mx != mn) {
        if (r == mx)
            h = (g - b) * 60 / d + (g < b ? 360 : 0);
        else if (g == mx)
            h = (b - r) * 60 / d + 120;
        else
            h = (r - g) * 60 / d + 240;
    }
    return {h / 360, s, l};
}

CIEXYZ UIColor::XYZ() const
{
    // Undoes the sRGB transfer curve, since the matrix below holds for linear light only. Negative
    // components take the straight part, so pow never gets a negative base.
    auto linear = [](double c) { return c > 0.03928 ? std::pow((c + 0.055) / 1.055, 2.4) : c / 12.92; };
    const double r = linear(red), g = linear(green), b = linear(blue);
    return {(0.4124564 * r + 0.3575761 * g + 0.1804375 * b) * 100,
            (0.2126729 * r + 0.7151522 * g + 0.0721750 * b) * 100,
            (0.0193339 * r + 0.1191920 * g + 0.9503041 * b) * 100};
}

// The divisors are the XYZ of white on the 0 to 100 scale that XYZ() returns, so white lands on L
// = 100 with a and b close to 0. Changing the scale in one method means changing it in the other.
// The cube root gives way to a straight line near black, where its slope would grow without limit.
CIELAB UIColor::Lab() const
{
    const CIEXYZ xyz = XYZ();
    auto f = [](double t) { return t > 216.0 / 24389.0 ? std::cbrt(t) : t / (108.0 / 841.0) + 4.0 / 29.0; };
    const double fx = f(xyz.X / 95.047), fy = f(xyz.Y / 100.0), fz = f(xyz.Z / 108.883);
    return {116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)};
}

// Plain straight-line distance in Lab; alpha plays no part in it.
double UIColor::deltaE(const UIColor &other) const
{
    const CIELAB a = Lab(), b = other.Lab();
    return std::sqrt((a.L - b.L) * (a.L - b.L) + (a.a - b.a) * (a.a - b.a) + (a.b - b.b) * (a.b - b.b));
}

// Packs the colour as 0xRRGGBB and drops alpha. Fractions are cut off, not rounded: 0.5 becomes
// 127.
std::uint32_t UIColor::asUInt() const
{
    // NaN counts as 0; components outside 0…1 are held at the ends.
    auto channel = [](double v) { return std::uint32_t(std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 1.0) * 255.0); };
    return channel(red) << 16 | channel(green) << 8 | channel(blue);
}

// The CIEDE2000 difference with all three weighting factors at 1. Lightness, chroma and hue
// differences are each scaled by where the pair lies in Lab, then joined with a rotation term that
// couples chroma and hue.
double deltaE2000(const CIELAB &first, const CIELAB &second)
{
    using std::atan2, std::cos, std::exp, std::pow, std::sin, std::sqrt;
    constexpr double pi = std::numbers::pi;
    auto degrees = [](double radians) { return radians * 180 / pi; };
    auto radians = [](double degrees) { return degrees * pi / 180; };

    const double c1 = sqrt(first.a * first.a + first.b * first.b), c2 = sqrt(second.a * second.a + second.b * second.b);
    const double cMean7 = pow((c1 + c2) / 2, 7);
    // Stretches the a axis for colours of low chroma: g is 0.5 for two greys and nears 0 for vivid
    // colours.
    const double g = 0.5 * (1 - sqrt(cMean7 / (cMean7 + pow(25.0, 7))));
    const double a1 = (1 + g) * first.a, a2 = (1 + g) * second.a;
    const double cp1 = sqrt(a1 * a1 + first.b * first.b), cp2 = sqrt(a2 * a2 + second.b * second.b);
    auto hue = [&](double b, double a) {
        if (a == 0 && b == 0)
            return 0.0;
        const double h = degrees(atan2(b, a));
        return h < 0 ? h + 360 : h;
    };
    const double h1 = hue(first.b, a1), h2 = hue(second.b, a2);

    const double dL = second.L - first.L, dC = cp2 - cp1;
    // Takes the short way round the circle. From 350 to 10 degrees the raw difference is -340,
    // which becomes 20. Without chroma on one side the hue means nothing, and dh stays 0.
    double dh = 0;
    if (cp1 * cp2 != 0) {
        dh = h2 - h1;
        if (dh > 180)
            dh -= 360;
        else if (dh < -180)
            dh += 360;
    }
    const double dH = 2 * sqrt(cp1 * cp2) * sin(radians(dh / 2));

    const double lMean = (first.L + second.L) / 2, cpMean = (cp1 + cp2) / 2;
    // If either colour is a grey, its hue is 0 and the sum is simply the other's hue. Otherwise
    // this is the middle of the shorter arc: 350 and 10 give (360 - 360) / 2 = 0, not 180.
    double hMean = h1 + h2;
    if (cp1 * cp2 != 0) {
        if (std::fabs(h1 - h2) <= 180)
            hMean = (h1 + h2) / 2;
        else
            hMean = h1 + h2 < 360 ? (h1 + h2 + 360) / 2 : (h1 + h2 - 360) / 2;
    }
    const double t = 1 - 0.17 * cos(radians(hMean - 30)) + 0.24 * cos(radians(2 * hMean)) +
                     0.32 * cos(radians(3 * hMean + 6)) - 0.20 * cos(radians(4 * hMean - 63));
    const double dTheta = 30 * exp(-pow((hMean - 275) / 25, 2));
    const double cpMean7 = pow(cpMean, 7);
    const double rc = 2 * sqrt(cpMean7 / (cpMean7 + pow(25.0, 7)));
    const double l50 = (lMean - 50) * (lMean - 50);
    const double sl = 1 + 0.015 * l50 / sqrt(20 + l50), sc = 1 + 0.045 * cpMean, sh = 1 + 0.015 * cpMean * t;
    const double rt = -sin(radians(2 * dTheta)) * rc;
    const double l = dL / sl, c = dC / sc, h = dH / sh;
    return sqrt(l * l + c * c + h * h + rt * c * h);
}

using detail::numberAt;

nlohmann::json toJson(const ColorWrapper &wrapper)
{
    return {{"red", wrapper.red}, {"green", wrapper.green}, {"blue", wrapper.blue}, {"alpha", wrapper.alpha}};
}

std::expected<ColorWrapper, ValueDecodingError> colorWrapperFromJson(const nlohmann::json &json)
{
    ColorWrapper wrapper;
    // Walks the fields through pointers, so the error names the first bad one in this order.
    for (auto [key, field] : {std::pair{"red", &wrapper.red}, std::pair{"green", &wrapper.green},
                              std::pair{"blue", &wrapper.blue}, std::pair{"alpha", &wrapper.alpha}}) {
        auto value = numberAt(json, key);
        if (!value)
            return std::unexpected(value.error());
        *field = *value;
    }
    return wrapper;
}

nlohmann::json toJson(const CIVectorCodableWrapper &wrapper)
{
    return nlohmann::json(wrapper.vector);
}

// Accepts an array of any length, the empty one included. An error carries the index of the bad
// element as its key, or "vector" when the value is no array at all.
std::expected<CIVectorCodableWrapper, ValueDecodingError> vectorWrapperFromJson(const nlohmann::json &json)
{
    if (!json.is_array())
        return std::unexpected(ValueDecodingError{ValueDecodingError::Failure::wrongType, "vector"});
    CIVectorCodableWrapper wrapper;
    for (std::size_t i = 0; i < json.size(); ++i) {
        if (!json[i].is_number())
            return std::unexpected(ValueDecodingError{ValueDecodingError::Failure::wrongType, std::to_string(i)});
        wrapper.vector.push_back(json[i].get<double>());
    }
    return wrapper;
}

}  // namespace patinor

namespace {
std::size_t combine(std::initializer_list<double> values)
{
    std::size_t seed = 0;
    for (double v : values)
        seed ^= std::hash<double>{}(v) + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2);
    return seed;
}
}  // namespace

std::size_t std::hash<patinor::ColorWrapper>::operator()(const patinor::ColorWrapper &c) const noexcept
{
    return combine({c.red, c.green, c.blue, c.alpha});
}
std::size_t std::hash<patinor::CIEXYZ>::operator()(const patinor::CIEXYZ &c) const noexcept
{
    return combine({c.X, c.Y, c.Z});
}
std::size_t std::hash<patinor::CIELAB>::operator()(const patinor::CIELAB &c) const noexcept
{
    return combine({c.L, c.a, c.b});
}
