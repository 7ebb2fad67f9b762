// The 8-bit blur loops compiled for AVX2 with VNNI: the fixed-point sums multiply and
// add in one instruction (see CMakeLists).
#define GAUSSIAN_BLUR_NS vnni
#include "GaussianBlurImpl.inc"
