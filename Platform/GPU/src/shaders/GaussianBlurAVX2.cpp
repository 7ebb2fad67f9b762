// The 8-bit blur loops compiled for AVX2 and FMA (see CMakeLists).
#define GAUSSIAN_BLUR_NS avx2
#include "GaussianBlurImpl.inc"
