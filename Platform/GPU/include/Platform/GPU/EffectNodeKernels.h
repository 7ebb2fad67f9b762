#pragma once
// Compute kernels of the effect nodes (the film, optics, light, VHS and generator
// effects of the effect graph), one file per family under src/shaders/:
//   EffectNodeOptics.cpp      "vignetteKernel", "lensDistortionKernel", "colorShiftKernel",
//                             "directionalBlurKernel", "fisheyeKernel", "glowKernel"
//   EffectNodeFilm.cpp        "filmRollKernel", "bloomKernel", "rgbToChromaLumaKernel",
//                             "chromaDamageKernel", "chromaLumaToRGBKernel", "grainKernel",
//                             "grain2Kernel", "dustKernel", "scratchesKernel", "scanlinesKernel",
//                             "lightLeakKernel", "lightLeak2Kernel"
//   EffectNodeVHS.cpp         "vhsColorNoiseKernel", "vhsDistortionKernel", "vhsTapeNoiseKernel",
//                             "vhsTapeWrinklesKernel"
//   EffectNodeGenerators.cpp  "noiseKernel", "rampKernel", "rectangleShapeKernel",
//                             "rectangularFrameKernel", "imageCopyKernel", "overlayNoiseKernel",
//                             "sprocketKernel", "roundedOverlayKernel"
//   EffectNodeFrames.cpp      "circularFrameKernel", "lanczosScaleKernel"
//
// Bindings: buffer 0 the global arguments (frame time, global intensity; 1 when
// absent), buffer 1 the UV map, buffer 2 the node's parameters (every member a float
// unless effectNodeArgumentStructures() says otherwise). A single-input kernel reads
// texture 0 and writes texture 1; a generator writes texture 0 (its single-channel
// ones an R8 texture). Every effect scales its strength by the global intensity.
// Randomness inside a kernel is hashed from its position, parameters and the frame
// time: the same inputs give the same bytes.
//
// The kernels are plain scalar loops over rows (they are their own reference); tests
// hold them against references written apart and against ffmpeg's filters.

#include <Platform/GPU/ArgumentEncoder.h>
#include <Platform/GPU/Shader.h>

#include <string>
#include <utility>
#include <vector>

namespace platform::gpu {

std::vector<FunctionDescriptor> effectNodeKernelFunctions();
std::vector<std::pair<std::string, std::vector<ArgumentStructure>>> effectNodeArgumentStructures();

}  // namespace platform::gpu
