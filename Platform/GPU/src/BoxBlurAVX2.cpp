// The box blur's loops for AVX2 (see CMakeLists: the target pragma after the headers).
#include "BoxBlurLines.h"

#include <Platform/GPU/SrgbBytes.h>

#include <algorithm>
#include <cstring>

#if defined(__clang__)
// clang ignores `#pragma GCC target`, so the intrinsics would not compile: there the
// AVX2 band is the portable one.
namespace platform::gpu::boxblur::avx2 {
void band(const float *in, float *out, std::uint8_t *bytes, int width, int height, int radius, int y0, int y1,
          float *sums, float *padded, float *rowFloats)
{
    portable::band(in, out, bytes, width, height, radius, y0, y1, sums, padded, rowFloats);
}
void band16(const std::uint16_t *in, std::uint8_t *bytes, int width, int height, int radius, int y0, int y1,
            std::uint32_t *padded, std::uint32_t *rowSums)
{
    portable::band16(in, bytes, width, height, radius, y0, y1, padded, rowSums);
}
void band16Rgb(const std::uint16_t *in, std::uint8_t *bytes, int width, int height, int radius, int y0, int y1,
               std::uint32_t *padded, std::uint32_t *rowSums)
{
    portable::band16Rgb(in, bytes, width, height, radius, y0, y1, padded, rowSums);
}
}  // namespace platform::gpu::boxblur::avx2
#else
#include <immintrin.h>

#pragma GCC target("avx2,fma")
#define VANTOR_BOX_BLUR_AVX2 1
#define BOX_BLUR_NS avx2
#include "BoxBlurImpl.inc"
#endif
