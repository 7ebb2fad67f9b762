#pragma once
// The camera pixel formats the frame engine accepts, as 32-bit FourCC codes, and
// the predicates over them.

#include <cstdint>

namespace patinor {

namespace fourcc {
inline constexpr std::uint32_t code(char a, char b, char c, char d)
{
    return (std::uint32_t(std::uint8_t(a)) << 24) | (std::uint32_t(std::uint8_t(b)) << 16) |
           (std::uint32_t(std::uint8_t(c)) << 8) | std::uint32_t(std::uint8_t(d));
}
// Bi-planar YCbCr: 'v' video range, 'f' full range; 420 is 4:2:0, 422 is 4:2:2.
inline constexpr std::uint32_t k420v = code('4', '2', '0', 'v');  // 0x34323076
inline constexpr std::uint32_t k422v = code('4', '2', '2', 'v');
inline constexpr std::uint32_t k420f = code('4', '2', '0', 'f');
inline constexpr std::uint32_t k422f = code('4', '2', '2', 'f');
// Bi-planar 10-bit YCbCr in 16-bit words.
inline constexpr std::uint32_t kx420 = code('x', '4', '2', '0');  // 0x78343230
inline constexpr std::uint32_t kx422 = code('x', '4', '2', '2');
inline constexpr std::uint32_t kxf20 = code('x', 'f', '2', '0');
inline constexpr std::uint32_t kxf22 = code('x', 'f', '2', '2');
// One plane of 8-bit blue, green, red, alpha.
inline constexpr std::uint32_t kBGRA = code('B', 'G', 'R', 'A');  // 0x42475241
}  // namespace fourcc

bool isSupportedVideoFormat(std::uint32_t pixelFormat);
bool isSupportedYCbCrFormat(std::uint32_t pixelFormat);
bool isSupported10bitYCbCrFormat(std::uint32_t pixelFormat);
bool isSupported8BitYCbCrFormat(std::uint32_t pixelFormat);

}  // namespace patinor
