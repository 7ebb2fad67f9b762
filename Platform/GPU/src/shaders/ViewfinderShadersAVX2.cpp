// The viewfinder's shader functions compiled for AVX2, FMA and F16C (see CMakeLists).
#define VANTOR_AVX2_VARIANT 1
#define VIEWFINDER_SHADERS_NS avx2_viewfinder
#include "ViewfinderShadersImpl.inc"
