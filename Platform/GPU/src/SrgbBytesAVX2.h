#pragma once
// The AVX2 loop of the linear-to-sRGB bytes (SrgbBytesAVX2.cpp).
#include <cstddef>
#include <cstdint>

namespace platform::gpu::detail {

inline constexpr int kSrgbSteps = 16384;
const std::uint8_t *srgbByteTable();

namespace avx2 {
// The whole groups of eight pixels it converted (the caller does the rest).
std::size_t linearToSrgbBytes(const float *rgba, std::uint8_t *out, std::size_t pixels, float gain,
                              const std::uint8_t *table);
}  // namespace avx2

}  // namespace platform::gpu::detail
