// The effect kernels' row loops compiled for AVX2, without fused multiply-adds (see CMakeLists).
#define EFFECT_ROWS_NS avx2
#include "EffectRowsImpl.inc"
