// The portable variant of the 8-bit recording kernel.
#define LUT_RECORDING_NS portable
#include "LUTRecordingImpl.inc"
