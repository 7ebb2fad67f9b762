// The 8-bit recording kernel compiled for SSE4.1 (see CMakeLists).
#define VANTOR_SSE41_VARIANT 1
#define LUT_RECORDING_NS sse41
#include "LUTRecordingImpl.inc"
