// The frame-path shader functions compiled for AVX2, FMA and F16C (see CMakeLists).
#define VANTOR_AVX2_VARIANT 1
#define FRAME_SHADERS_NS avx2
#include "FrameShadersImpl.inc"
