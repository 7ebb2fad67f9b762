/*
 * Converts one pixel at a time by way of linear light with sRGB primaries: decode, change
 * primaries if Display P3 is involved, encode again. Nothing is clamped, so out-of-range values
 * survive.
 */
#pragma once
// Colour-space conversions of image pixels (RGBA floats, alpha untouched).

#include <Platform/Image/Image.h>

#include <algorithm>
#include <cmath>

namespace platform::image::detail {

inline float srgbToLinear(float v)
{
    // The curve is mirrored about zero, as pow of a negative base would give NaN: −0.5 becomes
    // about −0.214, and linearToSrgb takes it back.
    const float a = std::fabs(v);
    const float l = a <= 0.04045f ? a / 12.92f : std::pow((a + 0.055f) / 1.055f, 2.4f);
    return std::copysign(l, v);
}
inline float linearToSrgb(float v)
{
    const float a = std::fabs(v);
    const float e = a <= 0.0031308f ? a * 12.92f : 1.055f * std::pow(a, 1.0f / 2.4f) - 0.055f;
    return std::copysign(e, v);
}

// deviceRGB and sRGB share one encoding.
inline bool sameEncoding(ColorSpace a, ColorSpace b)
{
    auto family = [](ColorSpace c) { return c == ColorSpace::deviceRGB ? ColorSpace::sRGB : c; };
    return family(a) == family(b);
}

inline void convert(float *px, ColorSpace from, ColorSpace to)
{
    // To linear sRGB primaries.
    float r = px[0], g = px[1], b = px[2];
    if (from != ColorSpace::linearSRGB) {
        r = srgbToLinear(r), g = srgbToLinear(g), b = srgbToLinear(b);
        if (from == ColorSpace::displayP3) {
            // Each row needs the old r, g and b, hence the temporaries. Rows sum to 1, so greys
            // stay grey; pure P3 red gives about (1.225, −0.042, −0.020), outside sRGB.
            const float rr = 1.2249401f * r - 0.2249404f * g;
            const float gg = -0.0420569f * r + 1.0420571f * g;
            const float bb = -0.0196376f * r - 0.0786361f * g + 1.0982735f * b;
            r = rr, g = gg, b = bb;
        }
    }
    if (to != ColorSpace::linearSRGB) {
        if (to == ColorSpace::displayP3) {
            const float rr = 0.8224621f * r + 0.1775380f * g;
            const float gg = 0.0331941f * r + 0.9668058f * g;
            const float bb = 0.0170827f * r + 0.0723974f * g + 0.9105199f * b;
            r = rr, g = gg, b = bb;
        }
        r = linearToSrgb(r), g = linearToSrgb(g), b = linearToSrgb(b);
    }
    px[0] = r, px[1] = g, px[2] = b;
}

}  // namespace platform::image::detail
