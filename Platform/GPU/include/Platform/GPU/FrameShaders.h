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

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace platform::gpu {

class Texture;

// Every function of the frame path, with the number of colour attachments each
// fragment function writes. The code picks the CPU's AVX2/FMA/F16C instructions
// when it has them, else its SSE4.1 ones (the road VANTOR_PORTABLE_LOOPS takes), else
// the portable loops (VANTOR_SCALAR_LOOPS forces those).
std::vector<FunctionDescriptor> frameShaderFunctions();
// The portable variant alone, the reference each vector variant is tested against.
std::vector<FunctionDescriptor> frameShaderFunctionsPortable();
// Whether frameShaderFunctions() and viewfinderShaderFunctions() are a vector variant,
// and its name ("AVX2/FMA/F16C", "SSE4.1"; "portable" when they are not).
bool frameShadersAreVectorised();
const char *frameShaderVariantName();

// The 8-bit recording path with a LUT baked in as one kernel, "lutRecording8Kernel":
// texture 0 the r8Unorm luma plane (rewritten in place), texture 1 the rg8Unorm chroma
// plane (read), texture 2 an rg8Unorm texture of the chroma plane's size (the new
// chroma), texture 3 optionally a bgra8Unorm image of the luma plane's size (the
// looked-up colours, for the viewfinder); the grid is the chroma plane. What it writes
// is within one code of "yCbCrToRGBDualFragment", "dualLUTFragment" and
// "rgbToYDualFragment" over a bgra8Unorm working texture and "rgbToCbCrFragment" after
// them (the lookup mixes along red in fixed point). Chroma planes are half the luma
// width (rounded up), of its height or half of it.
//
// Its buffer 0, from the records those functions take (the YCbCr record's 64 bytes,
// the luma record's 20, the chroma record's 32, the LUT sampling's 12) and the LUT's
// 3-D texture (rgba16Float or rgba32Float, readable by the CPU): none when a record is
// short, the table cannot be read or is smaller than 2 a side, or holds a value the
// fixed point cannot (outside [-1.99, 1.99] after the intensity is mixed in).
std::optional<std::vector<std::byte>> lutRecording8Parameters(const Texture &lut, std::span<const std::byte> yCbCr,
                                                              std::span<const std::byte> rgbY,
                                                              std::span<const std::byte> rgbCbCr,
                                                              std::span<const std::byte> lutSampling);

}  // namespace platform::gpu
