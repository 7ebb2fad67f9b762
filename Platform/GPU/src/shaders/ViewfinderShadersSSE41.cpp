// The viewfinder's shader functions compiled for SSE4.1 (see CMakeLists).
#define VANTOR_SSE41_VARIANT 1
#define VIEWFINDER_SHADERS_NS sse41_viewfinder
#include "ViewfinderShadersImpl.inc"
