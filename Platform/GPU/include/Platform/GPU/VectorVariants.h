#pragma once
// The vectorised variants of the layer's loops and shader functions (AVX2 with FMA and
// F16C, picked at run time): whether this process runs them, and if not, why (the CPU
// lacks them, VANTOR_PORTABLE_LOOPS takes the road of a CPU without them, or
// VANTOR_SCALAR_LOOPS forces the scalar loops). Tests that compare a variant with the
// portable code skip with that reason. The frame and viewfinder shaders and the tile
// rows also have an SSE4.1 variant, the road of a CPU without AVX2
// (frameShadersAreVectorised(), frameShaderVariantName() in FrameShaders.h).

namespace platform::gpu {

bool vectorVariantsRun();
const char *vectorVariantsAbsence();
// The name of the vectorised variant.
inline constexpr const char *kVectorVariantName = "AVX2/FMA/F16C";

}  // namespace platform::gpu
