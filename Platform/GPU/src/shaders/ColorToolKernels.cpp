/*
 * Applies colour adjustments to rows of interleaved RGBA floats, with counts given in pixels.
 * Brightness, contrast and the linear part of lift/gamma/gain go to the row functions of
 * ColorRows.h; the rest are plain loops here. The functions keep no state between calls, so
 * separate rows can be processed in any order.
 */
#include <Platform/GPU/ColorToolKernels.h>
#include <Platform/GPU/ColorRows.h>

#include <algorithm>
#include <cmath>

namespace platform::gpu::color_kernels {

namespace {
// The Rec. 709 luma weights. They add up to 1, so white has luma 1.
constexpr float kLumaR = 0.2126f, kLumaG = 0.7152f, kLumaB = 0.0722f;
}

void brightness(float *rgba, std::size_t count, float amount) { brightnessRows(amount, rgba, count); }

void contrast(float *rgba, std::size_t count, float factor) { contrastRows(factor, rgba, count); }

void highlightShadow(float *rgba, std::size_t count, float highlights, float shadows)
{
    for (std::size_t i = 0; i < count * 4; i += 4) {
        // The clamp keeps both weights below within 0 to 1. Unclamped, a luma of 3 would give (1 −
        // y)² = 4 and let the shadow setting act on highlights.
        const float y = std::clamp(kLumaR * rgba[i] + kLumaG * rgba[i + 1] + kLumaB * rgba[i + 2], 0.0f, 1.0f);
        // Black gets the shadow gain and white the highlight gain; at y = 0.5 each counts a
        // quarter, so shadows 1.4 with highlights 1 give 1.1. One gain for all three channels
        // keeps their ratios.
        const float gain = 1 + (shadows - 1) * (1 - y) * (1 - y) + (highlights - 1) * y * y;
        for (std::size_t c = 0; c < 3; ++c)
            rgba[i + c] *= gain;
    }
}

void liftGammaGain(float *rgba, std::size_t count, const std::array<float, 3> &lift, const std::array<float, 3> &gamma,
                   const std::array<float, 3> &gain)
{
    std::array<float, 3> offset, scale, exponent;
    // A control at 0.5 is neutral: offset 0, scale 1, exponent 1. The floor of 1e-3 avoids
    // dividing by zero and limits the exponent to about 1000.
    for (std::size_t c = 0; c < 3; ++c) {
        offset[c] = lift[c] - 0.5f;
        scale[c] = 2 * gain[c];
        exponent[c] = 1 / std::max(2 * gamma[c], 1e-3f);
    }
    liftGainRows(offset, scale, rgba, count);
    if (exponent == std::array<float, 3>{1, 1, 1})
        return;
    // Zero and negative values skip the power, since a negative base with a fractional exponent
    // gives NaN.
    for (std::size_t i = 0; i < count * 4; i += 4)
        for (std::size_t c = 0; c < 3; ++c)
            if (exponent[c] != 1 && rgba[i + c] > 0)
                rgba[i + c] = std::pow(rgba[i + c], exponent[c]);
}

void rgbaChannels(float *rgba, std::size_t count, const std::array<float, 4> &mask)
{
    for (std::size_t i = 0; i < count * 4; i += 4)
        for (std::size_t c = 0; c < 4; ++c)
            rgba[i + c] *= mask[c];
}

void rgbaComposite(const std::array<CompositeSource, 4> &sources, float *out, std::size_t count)
{
    // Output channel c comes from the same channel of source c, or from that source's constant
    // when it has no pixels.
    for (std::size_t i = 0; i < count * 4; i += 4)
        for (std::size_t c = 0; c < 4; ++c)
            out[i + c] = sources[c].pixels ? sources[c].pixels[i + c] : sources[c].constant[c];
}

namespace {

// The hue is in turns, not degrees: 1/3 is green.
struct Hsl {
    float h, s, l;
};

Hsl toHsl(float r, float g, float b)
{
    const float mx = std::max({r, g, b}), mn = std::min({r, g, b}), d = mx - mn;
    const float l = (mx + mn) * 0.5f;
    // Greys have no hue, and dividing by d would fail.
    if (d <= 0)
        return {0, 0, l};
    const float s = l <= 0.5f ? d / (mx + mn) : d / (2 - mx - mn);
    float h;
    // Adding 6 keeps hues between magenta and red positive: (1, 0, 0.5) gives 5.5, or 0.917 turns.
    if (r == mx)
        h = (g - b) / d + (g < b ? 6.0f : 0.0f);
    else if (g == mx)
        h = (b - r) / d + 2;
    else
        h = (r - g) / d + 4;
    return {h / 6, s, l};
}

float hueToChannel(float p, float q, float t)
{
    // Wrapping lets callers pass a shifted hue ± 1/3 as it is.
    t -= std::floor(t);
    if (t < 1.0f / 6)
        return p + (q - p) * 6 * t;
    if (t < 0.5f)
        return q;
    if (t < 2.0f / 3)
        return p + (q - p) * (2.0f / 3 - t) * 6;
    return p;
}

// The circular distance from a to b going up (0 ≤ result < 1).
float upFrom(float a, float b)
{
    const float d = b - a;
    return d - std::floor(d);
}

}  // namespace

void hslAdjust(float *rgba, std::size_t count, std::span<const HSLBand> bands)
{
    if (bands.empty())
        return;
    for (std::size_t i = 0; i < count * 4; i += 4) {
        const float r = rgba[i], g = rgba[i + 1], b = rgba[i + 2];
        Hsl hsl = toHsl(r, g, b);
        // Fades the effect in over saturations 0 to 0.1, because the hue of a near-grey is
        // unstable.
        const float strength = std::clamp(hsl.s / 0.1f, 0.0f, 1.0f);
        if (strength <= 0 || !std::isfinite(hsl.h))
            continue;
        // The nearest band at or below the hue and the nearest above it.
        std::size_t below = 0, above = 0;
        // Circular distances stay below 1, so 2 means no band found yet.
        float downDistance = 2, upDistance = 2;
        for (std::size_t k = 0; k < bands.size(); ++k) {
            const float down = upFrom(bands[k].hue, hsl.h), up = upFrom(hsl.h, bands[k].hue);
            if (down < downDistance)
                downDistance = down, below = k;
            if (up > 0 && up < upDistance)
                upDistance = up, above = k;
        }
        float t = 0;  // share of the band above
        // Bands at 0.9 and 0.1 around hue 0.95: 0.05 down, 0.15 up, so t = 0.25.
        if (downDistance > 0 && upDistance < 2 && above != below)
            t = downDistance / (downDistance + upDistance);
        const HSLBand &lo = bands[below], &hi = bands[above];
        const float shift = (lo.hueShift + (hi.hueShift - lo.hueShift) * t) * strength;
        const float sScale = 1 + (lo.saturationScale + (hi.saturationScale - lo.saturationScale) * t - 1) * strength;
        const float lScale = 1 + (lo.luminanceScale + (hi.luminanceScale - lo.luminanceScale) * t - 1) * strength;
        if (shift == 0 && sScale == 1 && lScale == 1)
            continue;  // neutral: the pixel as it was, to the bit
        hsl.h += shift;
        hsl.s = std::clamp(hsl.s * sScale, 0.0f, 1.0f);
        hsl.l = std::clamp(hsl.l * lScale, 0.0f, 1.0f);
        // q is the highest channel and p the lowest: l = 0.6 and s = 0.5 give 0.8 and 0.4.
        const float q = hsl.l < 0.5f ? hsl.l * (1 + hsl.s) : hsl.l + hsl.s - hsl.l * hsl.s;
        const float p = 2 * hsl.l - q;
        rgba[i] = hueToChannel(p, q, hsl.h + 1.0f / 3);
        rgba[i + 1] = hueToChannel(p, q, hsl.h);
        rgba[i + 2] = hueToChannel(p, q, hsl.h - 1.0f / 3);
    }
}

}  // namespace platform::gpu::color_kernels
