// The 8-bit recording kernel compiled for AVX without AVX2 (see CMakeLists): the SSE4.1
// variant with its sums in doubles four lanes at a time.
#define VANTOR_SSE41_VARIANT 1
#define VANTOR_AVX_VARIANT 1
#define LUT_RECORDING_NS avx
#include "LUTRecordingImpl.inc"
