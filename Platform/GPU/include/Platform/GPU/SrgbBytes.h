#pragma once
// Straight RGBA floats in linear light to the 8-bit sRGB bytes a view paints: red,
// green and blue through the sRGB curve, read from a table of 16384 steps over 0…1
// (index ⌊v × 16384 + 0.5⌋ of the value held to 0…1, NaN as 0; within one level of
// the exact curve), alpha scaled to 0…255 and rounded. `gain` scales red, green and
// blue first (an exposure fused into the conversion: the bytes of the scaled floats).
// `linearToSrgbBytesScalar` is the reference; `linearToSrgbBytes` runs the AVX2 loop
// where the CPU has it (the same bytes) and the reference otherwise. The AVX2 loop
// works out the table's indices eight pixels at a time and reads the table with
// plain loads: vector gathers cost several times more on CPUs with the gather
// mitigation (most of this machine's frame time went to them).
//
// Thread rules: any thread.

#include <cstddef>
#include <cstdint>

namespace platform::gpu {

void linearToSrgbBytesScalar(const float *rgba, std::uint8_t *out, std::size_t pixels, float gain = 1.0f);
void linearToSrgbBytes(const float *rgba, std::uint8_t *out, std::size_t pixels, float gain = 1.0f);
// The exact curve's byte of a linear value (held to 0…1, NaN as 0): the table's entries.
std::uint8_t srgbByteOfLinearExact(float v);

}  // namespace platform::gpu
