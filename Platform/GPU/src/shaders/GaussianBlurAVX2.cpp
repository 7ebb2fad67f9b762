// The 8-bit blur loops compiled for AVX2 and FMA (see CMakeLists).
#define VANTOR_AVX2_VARIANT 1
#define GAUSSIAN_BLUR_NS avx2
#include "GaussianBlurImpl.inc"
