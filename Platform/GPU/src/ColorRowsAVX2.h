#pragma once
// The AVX2 variants of the colour stages' row loops (ColorRows.h); call them only where
// the CPU runs the vectorised variants.
#include <Platform/GPU/ColorRows.h>

namespace platform::gpu::avx2 {

void cubeRows(const ColorCube &cube, float *rgba, std::size_t count);
void mixedCubeRows(const ColorCube &cube, float share, float *rgba, std::size_t count);
void tableRows(const ChannelTables &tables, float *rgba, std::size_t count);
void vibranceRows(float amount, float *rgba, std::size_t count);
void brightnessRows(float amount, float *rgba, std::size_t count);
void contrastRows(float factor, float *rgba, std::size_t count);
void liftGainRows(const std::array<float, 3> &offset, const std::array<float, 3> &scale, float *rgba, std::size_t count);
void colorControlRows(const ColorControls &controls, float *rgba, std::size_t count);

}  // namespace platform::gpu::avx2
