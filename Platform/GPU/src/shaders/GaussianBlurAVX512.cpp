// The 8-bit blur loops compiled for AVX-512 (BW, VL and VNNI): the fixed-point loops
// run on 512-bit registers and multiply and add in one instruction (see CMakeLists).
#define GAUSSIAN_BLUR_NS avx512
#include "GaussianBlurImpl.inc"
