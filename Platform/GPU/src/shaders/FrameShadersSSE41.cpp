// The frame-path shader functions compiled for SSE4.1 (see CMakeLists).
#define VANTOR_SSE41_VARIANT 1
#define FRAME_SHADERS_NS sse41
#include "FrameShadersImpl.inc"
