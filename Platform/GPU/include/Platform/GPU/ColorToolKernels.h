#pragma once
// The per-pixel maths of the looks' colour kernels (the framework's colour-kernel
// libraries bind them to their names). Pixels are RGBA floats, rewritten in place
// over `count` pixels; alpha is kept unless a kernel says otherwise. Neutral
// parameters leave every pixel exactly as it was.
//
//   brightness      rgb + amount                                     neutral 0
//   contrast        (rgb − 0.5) × factor + 0.5                       neutral 1
//   highlightShadow rgb × (1 + (shadows − 1)(1 − Y)² + (highlights − 1)Y²),
//                   Y the Rec. 709 luma clamped to 0…1              neutral (1, 1)
//   liftGammaGain   per channel, from colours whose components are 0.5 when neutral:
//                   x + (lift − 0.5)(1 − x), × 2 gain, then raised to 1 / (2 gamma)
//                   (positive values only; 2 gamma at least 1e-3)
//   rgbaChannels    each channel × the mask's (r, g, b, a)
//   rgbaComposite   (red's r, green's g, blue's b, alpha's a): four sources, each a
//                   pixel row or a constant (r, g, b, a)
//   hslAdjust       HSL bands (centre hue, hue shift, saturation and luminance
//                   factors): a pixel's hue falls between the two bands around it and
//                   takes their values in linear proportion (a band alone takes all);
//                   the shift moves its hue (turns), the factors scale S and L
//                   (clamped to 0…1). Greys are left alone: the adjustment grows with
//                   saturation up to full strength at S = 0.1.
//
// Thread rules: plain functions; any thread.

#include <array>
#include <cstddef>
#include <span>

namespace platform::gpu::color_kernels {

void brightness(float *rgba, std::size_t count, float amount);
void contrast(float *rgba, std::size_t count, float factor);
void highlightShadow(float *rgba, std::size_t count, float highlights, float shadows);
void liftGammaGain(float *rgba, std::size_t count, const std::array<float, 3> &lift, const std::array<float, 3> &gamma,
                   const std::array<float, 3> &gain);
void rgbaChannels(float *rgba, std::size_t count, const std::array<float, 4> &mask);

// One source of the composite: a row of pixels, or (when `pixels` is null) `constant`.
struct CompositeSource {
    const float *pixels = nullptr;
    std::array<float, 4> constant{};
};
void rgbaComposite(const std::array<CompositeSource, 4> &sources, float *out, std::size_t count);

struct HSLBand {
    float hue = 0;  // centre, a fraction of a turn
    float hueShift = 0;
    float saturationScale = 1;
    float luminanceScale = 1;
};
void hslAdjust(float *rgba, std::size_t count, std::span<const HSLBand> bands);

}  // namespace platform::gpu::color_kernels
