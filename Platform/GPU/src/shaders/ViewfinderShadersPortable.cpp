// The portable variant of the viewfinder's shader functions.
#define VIEWFINDER_SHADERS_NS portable_viewfinder
#include "ViewfinderShadersImpl.inc"
