#pragma once
// The 8-bit recording path with a LUT baked in, as one kernel ("lutRecording8Kernel"):
// the parameter block that lutRecording8Parameters() builds and the kernel reads, and
// the kernel's variants.

#include <Platform/GPU/Shader.h>

#include <cstddef>
#include <cstdint>

namespace platform::gpu {

namespace lut_recording {

constexpr std::uint32_t kMagic = 0x4c523832u;  // "LR82"
// Fixed point of the table and of the lookup's weights: 1.0 = 2^14. A pixel's lookup
// is then four multiply-adds of 16-bit pairs, exact in 32 bits (2^28 = 1.0).
constexpr int kShift = 14;
constexpr std::int32_t kOne = 1 << kShift;
// The largest table: a cell's position in Q14 stays below 2^22, where floats hold
// whole numbers and their halves exactly.
constexpr std::size_t kMostNodes = 256;

// Buffer 0 of the kernel: this header, then the table, one entry of eight int16 per
// node (x, y, z) at element ((z n + x) n + y) 8, green the fastest: the node's and its
// red neighbour's values channel by channel, [R(x) R(x+1) G(x) G(x+1) B(x) B(x+1) 0 0]
// in Q14 (the last node along red repeats itself). A pixel's lookup is two 32-byte
// loads, one per blue corner of its cell, each the entries of both green corners.
// n^2 + n zero entries follow: a cell at the last node along green or blue reads its
// far corners there (or in the next red or blue step), with weight 0.
struct Plan {
    std::uint32_t magic = kMagic;
    std::uint32_t n = 0;
    // YCbCr to RGB as the float conversion does it: rgb = c0 (y + o0) + c1 (cb + o1)
    // + c2 (cr + o2), columns red, green, blue (and a pad).
    float c[3][4] = {};
    float offset[4] = {};
    // RGB to luma (red, green, blue, offset) and to chroma (the chroma record's eight
    // floats: cb and cr weights of red, green, blue, then the two offsets).
    float toY[4] = {};
    float toCbCr[8] = {};
    // Where a colour falls in the table: texel position = (colour scale + offset) n - 0.5.
    float scale = 1.0f, lutOffset = 0.0f;
    // 1 when every node of the table lies in [0, 1] (0 to kOne): a lookup's mix, whose
    // weights add up to 1, then needs no clamp.
    std::uint32_t unitTable = 0;
    std::uint32_t pad[3] = {};
};
static_assert(sizeof(Plan) % 16 == 0);

inline const std::int16_t *table(const Plan &p)
{
    return reinterpret_cast<const std::int16_t *>(reinterpret_cast<const std::byte *>(&p) + sizeof(Plan));
}
inline std::size_t planBytes(std::size_t n)
{
    return sizeof(Plan) + (n * n * n + n * n + n) * 8 * sizeof(std::int16_t);
}

}  // namespace lut_recording

// Texture 0 the luma plane (r8Unorm, rewritten in place), texture 1 the chroma plane
// (rg8Unorm, read), texture 2 the new chroma (rg8Unorm, the chroma plane's size),
// texture 3 optionally the working RGB image (bgra8Unorm, the luma plane's size) that
// receives the looked-up colours; buffer 0 the plan. The grid is the chroma plane.
//
// "yCbCr8ToBGRAKernel", the conversion alone: texture 0 the r8Unorm luma plane and
// texture 1 the rg8Unorm chroma plane (both read), texture 2 a bgra8Unorm image of the
// luma plane's size (the RGB codes, as the recording kernel finds them before its
// lookup) or, for 4:2:0 frames of even sizes, of the chroma plane's (each pixel as the
// conversion pass draws a target of that size: its chroma texel and the luma pixel
// nearest its centre); buffer 0 the YCbCr record (64 bytes). The grid is the chroma
// plane.
namespace portable {
void lutRecording8Kernel(const KernelContext &c, const GridRegion &r);
void yCbCr8ToBGRAKernel(const KernelContext &c, const GridRegion &r);
}
#if defined(__x86_64__)
namespace avx2 {
void lutRecording8Kernel(const KernelContext &c, const GridRegion &r);
void yCbCr8ToBGRAKernel(const KernelContext &c, const GridRegion &r);
}
namespace sse41 {
void lutRecording8Kernel(const KernelContext &c, const GridRegion &r);
void yCbCr8ToBGRAKernel(const KernelContext &c, const GridRegion &r);
}
// The SSE4.1 variant with AVX's 256-bit doubles (a CPU with AVX but without AVX2).
namespace avx {
void lutRecording8Kernel(const KernelContext &c, const GridRegion &r);
void yCbCr8ToBGRAKernel(const KernelContext &c, const GridRegion &r);
}
#endif

}  // namespace platform::gpu
