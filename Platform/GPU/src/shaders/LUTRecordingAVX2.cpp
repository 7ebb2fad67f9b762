// The 8-bit recording kernel compiled for AVX2 (see CMakeLists).
#define VANTOR_AVX2_VARIANT 1
#define LUT_RECORDING_NS avx2
#include "LUTRecordingImpl.inc"
