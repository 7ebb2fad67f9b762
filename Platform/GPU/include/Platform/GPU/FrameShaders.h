#pragma once
// The shader functions of the camera frame path, by name: YCbCr to RGB (single and
// dual target), RGB back to luma and to subsampled chroma, LUT lookup with
// intensity, colour profiles, transfer functions, light-trail and motion-blur
// accumulation, and the camera compute kernels. The frame engine's shader library
// registers them.
//
// Conventions the functions share with their callers:
// - Parameter blocks arrive as bytes at buffer index 0 and are read with the byte
//   layouts of the frame engine's records (32-bit floats, float3 slots of 16 bytes).
// - 16-bit luma and chroma planes (r16Unorm, rg16Unorm) hold 10-bit codes in their
//   high bits: the conversion functions read code = value >> 6 and normalise by
//   1023, and write code << 6, so that 10-bit code values convert exactly.
// - "Dual" functions work on a pass with two colour attachments, 0 the luma plane
//   and 1 the RGB working texture; attachment 0 is left as it is unless the
//   function's purpose is to write luma.
// - Chroma is interpolated as a GPU's linear sampler reads the subsampled plane at
//   a pixel's centre (texel centres at +0.5, clamped to the edge): with 4:2:0 a pixel
//   mixes its four nearest chroma texels 9:3:3:1, with 4:2:2 its two nearest 3:1
//   along the row. The write-back re-subsamples chroma as the mean of the RGB pixels
//   a chroma texel covers.
//
// Thread rules: the functions keep no state; they may run on any thread.

#include <Platform/GPU/Shader.h>

#include <vector>

namespace platform::gpu {

// Every function of the frame path, with the number of colour attachments each
// fragment function writes. The code picks the CPU's AVX2/FMA/F16C instructions
// when it has them.
std::vector<FunctionDescriptor> frameShaderFunctions();
// The portable variant alone (tests compare the two).
std::vector<FunctionDescriptor> frameShaderFunctionsPortable();
bool frameShadersAreVectorised();

}  // namespace platform::gpu
