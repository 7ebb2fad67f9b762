#pragma once
// Fast paths of the row conversions between tile memory (Float4 per pixel) and 8-bit
// unorm texels. Each returns how many leading pixels it handled (a multiple of its
// step, 0 for a format it does not handle); the caller converts the rest itself.

#include <Platform/GPU/Types.h>
#include <Platform/GPU/Vector.h>

#include <cstddef>

namespace platform::gpu::detail {

// True when this CPU runs the AVX2 row conversions; the SSE4.1 ones, where it does not.
bool rowsAreVectorised();
bool rowsRunSSE41();

#if defined(__x86_64__)
namespace avx2 {
std::size_t writeUnorm8Row(PixelFormat format, const Float4 *values, std::byte *row, std::size_t count);
std::size_t readUnorm8Row(PixelFormat format, const std::byte *row, Float4 *out, std::size_t count);
// rint(saturate(v) × scale) / scale in place; channels past `channels` read 0 (alpha 1).
std::size_t roundUnormRow(Float4 *values, std::size_t count, float scale, std::size_t channels);
}  // namespace avx2
namespace sse41 {
std::size_t writeUnorm8Row(PixelFormat format, const Float4 *values, std::byte *row, std::size_t count);
std::size_t readUnorm8Row(PixelFormat format, const std::byte *row, Float4 *out, std::size_t count);
std::size_t roundUnormRow(Float4 *values, std::size_t count, float scale, std::size_t channels);
}  // namespace sse41
#endif

}  // namespace platform::gpu::detail
