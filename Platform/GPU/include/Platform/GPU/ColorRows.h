#pragma once
// Row loops of the image layer's colour stages over straight RGBA float pixels, in
// place: the trilinear lookup in a colour cube and per-channel tables read linearly
// (tone curve, temperature and tint). Each has a scalar reference (`…Scalar`); the
// plain names run the AVX2 variant where the CPU has it (vectorVariantsRun()) and the
// reference otherwise, with the reference's bytes: the same expressions in the same
// order, no fused multiply-adds. Alpha is never changed.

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
