// The box blur's loops in portable C++ (the compiler vectorises them for the baseline).
#include "BoxBlurLines.h"

#include <Platform/GPU/SrgbBytes.h>

#include <algorithm>
#include <cstring>

#define BOX_BLUR_NS portable
#include "BoxBlurImpl.inc"
