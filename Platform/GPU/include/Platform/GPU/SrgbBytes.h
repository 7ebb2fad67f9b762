#pragma once
// Straight RGBA floats in linear light to the 8-bit sRGB bytes a view paints: red,
// green and blue through the sRGB curve, read from a table of 16384 steps over 0…1
// (index ⌊v × 16384 + 0.5⌋ of the value held to 0…1, NaN as 0; within one level of
// the exact curve), alpha scaled to 0…255 and rounded. `linearToSrgbBytesScalar` is
// the reference; `linearToSrgbBytes` runs the AVX2 loop where the CPU has it (the
// same bytes) and the reference otherwise.
//
// Thread rules: any thread.

#include <cstddef>
#include <cstdint>

namespace platform::gpu {

void linearToSrgbBytesScalar(const float *rgba, std::uint8_t *out, std::size_t pixels);
void linearToSrgbBytes(const float *rgba, std::uint8_t *out, std::size_t pixels);
// The exact curve's byte of a linear value (held to 0…1, NaN as 0): the table's entries.
std::uint8_t srgbByteOfLinearExact(float v);

}  // namespace platform::gpu
