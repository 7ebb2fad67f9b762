#pragma once
// Row loops of the image layer's colour stages over straight RGBA float pixels, in
// place: the trilinear lookup in a colour cube and per-channel tables read linearly
// (tone curve, temperature and tint). Each has a scalar reference (`…Scalar`); the
// plain names run the AVX2 variant where the CPU has it (vectorVariantsRun()) and the
// reference otherwise, with the reference's bytes: the same expressions in the same
// order, no fused multiply-adds. Alpha is never changed.

#include <array>
#include <cstddef>

namespace platform::gpu {

// A cube of `size`³ entries of four floats (red, green, blue, unused), red fastest,
// then green, then blue; 2 ≤ size. Each colour channel, held to 0…1 (NaN as 0), is
// scaled to the cube's index range; the last cell takes a weight of 1 at its far side.
struct ColorCube {
    const float *entries = nullptr;
    int size = 0;
};
void cubeRowsScalar(const ColorCube &cube, float *rgba, std::size_t count);
void cubeRows(const ColorCube &cube, float *rgba, std::size_t count);
// The cube's colour weakened to `share` and laid over the pixel as it was: the colour
// matrix with rows (1 0 0 0) (0 1 0 0) (0 0 1 0) (0 0 0 share) over the cube's result
// (a = its alpha, held to 0…1, NaN as 0), then source-atop onto the pixel:
// c = top·a + under·(1 − a), the pixel's alpha kept.
void mixedCubeRowsScalar(const ColorCube &cube, float share, float *rgba, std::size_t count);
void mixedCubeRows(const ColorCube &cube, float share, float *rgba, std::size_t count);

// Rec. 709 luma of red, green and blue: kLumaR·r + kLumaG·g + kLumaB·b, in that order.
inline constexpr float kLumaR = 0.2126f, kLumaG = 0.7152f, kLumaB = 0.0722f;
// Vibrance: each colour channel moved from the luma l by s = 1 + amount × (1 − chroma),
// chroma = max − min of red, green and blue held to 0…1: l + (c − l) × s.
void vibranceRowsScalar(float amount, float *rgba, std::size_t count);
void vibranceRows(float amount, float *rgba, std::size_t count);
// Colour controls: ((l + (c − l) × saturation + brightness) − ½) × contrast + ½.
struct ColorControls {
    float saturation = 1, brightness = 0, contrast = 1;
};
void colorControlRowsScalar(const ColorControls &controls, float *rgba, std::size_t count);
void colorControlRows(const ColorControls &controls, float *rgba, std::size_t count);

// The colour channels moved, alpha kept: brightness c + amount; contrast
// (c − ½) × factor + ½; lift and gain of lift-gamma-gain (c + offset_c × (1 − c)) × scale_c
// (its gamma's powers are taken afterwards).
void brightnessRowsScalar(float amount, float *rgba, std::size_t count);
void brightnessRows(float amount, float *rgba, std::size_t count);
void contrastRowsScalar(float factor, float *rgba, std::size_t count);
void contrastRows(float factor, float *rgba, std::size_t count);
void liftGainRowsScalar(const std::array<float, 3> &offset, const std::array<float, 3> &scale, float *rgba,
                        std::size_t count);
void liftGainRows(const std::array<float, 3> &offset, const std::array<float, 3> &scale, float *rgba, std::size_t count);

// Per-channel tables of steps + 1 entries over low … low + span: channel c of red,
// green and blue reads values + c × channelStride (a stride of 0 shares one table).
// A value v at t = (v − low) / span in [0, 1) reads entries k = min(⌊t × steps⌋,
// steps − 1) and k + 1, mixed by the fraction t × steps − k; any other value (NaN
// included) is handed to `outside(context, channel, v)`, or, without that function,
// takes the channel's last entry from t ≥ 1 and its first entry below 0 (and for NaN).
struct ChannelTables {
    const float *values = nullptr;
    std::size_t channelStride = 0;
    int steps = 0;
    float low = 0, span = 1;
    float (*outside)(const void *context, int channel, float v) = nullptr;
    const void *context = nullptr;
};
void tableRowsScalar(const ChannelTables &tables, float *rgba, std::size_t count);
void tableRows(const ChannelTables &tables, float *rgba, std::size_t count);

// Which loops the plain names run: the best the CPU has (the default) or the scalar
// references, so that tests and benchmarks can set the two side by side.
enum class ColorRowLoops { best, scalar };
void setColorRowLoops(ColorRowLoops loops);

}  // namespace platform::gpu
