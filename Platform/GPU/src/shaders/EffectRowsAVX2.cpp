// The effect kernels' row loops compiled for AVX2, without fused multiply-adds (see CMakeLists).
#define VANTOR_AVX2_VARIANT 1
#define EFFECT_ROWS_NS avx2
#include "EffectRowsImpl.inc"
