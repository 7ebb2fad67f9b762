// The frame-path shader functions compiled for AVX2, FMA and F16C (see CMakeLists).
#define FRAME_SHADERS_NS avx2
#include "FrameShadersImpl.inc"
