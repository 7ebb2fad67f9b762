// The portable variant of the frame-path shader functions.
#define FRAME_SHADERS_NS portable
#include "FrameShadersImpl.inc"
