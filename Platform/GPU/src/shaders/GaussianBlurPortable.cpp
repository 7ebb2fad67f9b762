// The portable variant of the 8-bit blur loops.
#define GAUSSIAN_BLUR_NS portable
#include "GaussianBlurImpl.inc"
