#pragma once
// Compute kernels of the effect graph: level, threshold, the blends and mixes, the
// solid colour and the displacement, for 2-D textures (a fast path for 8-bit BGRA,
// any format otherwise). Each kernel writes the destination texture at every grid
// position inside it and skips the rest.
//
// Bindings (buffer 0 the global arguments: time, intensity; buffer 1 the UV map: a
// long and a bool, declared by every kernel that has them):
//   "levelKernel"        tex 0 → tex 1; buffer 0: brightness, contrast, opacity
//   "thresholdKernel"    tex 0 → tex 1; buffer 2 (or 0): threshold
//   blends               tex 0 (first), tex 1 (second) → tex 2: "addRGBAKernel", "subtractKernel", "multiplyKernel",
//                        "softLightRGBAKernel", "screenKernel", "atopKernel", "overKernel",
//                        "softLightRKernel", "hardLightRKernel"
//   "noiseMixKernel", "lumaMixKernel"  tex 0, tex 1 → tex 2; buffer 0: the mix value. A
//                        single-channel tex 0 is grain centred on ½, added to tex 1:
//                        + (n − ½) × fade / 2, or × (1 − value × luma(tex 1)) / 2
//   "addRKernel"         tex 1 (the picture) with tex 0's red added to its colour
//   "solidColorKernel"   → tex 0; buffer 2: colour (r, g, b, a)
//   "displaceKernel"     tex 0 (picture), tex 1 (offsets) → tex 2; buffer 0: weights (x, y)
//
// Every kernel has a scalar reference (runEffectKernelReference): one pixel at a time
// through TextureAccess, no fast path, no tiles; tests hold the kernels against it.

#include <Platform/GPU/ArgumentEncoder.h>
#include <Platform/GPU/Shader.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::gpu {

std::vector<FunctionDescriptor> effectKernelFunctions();
// The argument structures of each kernel, to register under the library's bundle.
std::vector<std::pair<std::string, std::vector<ArgumentStructure>>> effectArgumentStructures();

// Runs the scalar reference of a kernel over `grid`; false for a name without one.
bool runEffectKernelReference(std::string_view kernelName, const BoundArguments &arguments, Size grid);

// The row loops of the 8-bit fast paths (these kernels' and the effect nodes' vignette,
// lens distortion and grain): the best the CPU runs (AVX2 where it has it, the
// default), or the portable ones everywhere, so that tests can compare the two.
enum class EffectRowLoops { best, portable };
void setEffectRowLoops(EffectRowLoops loops);

}  // namespace platform::gpu
