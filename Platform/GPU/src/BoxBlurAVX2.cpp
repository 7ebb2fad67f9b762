// The box blur's loops for AVX2 (see CMakeLists: the target pragma after the headers).
#include "BoxBlurLines.h"

#include <Platform/GPU/SrgbBytes.h>

#include <algorithm>
#include <cstring>

#include <immintrin.h>

#pragma GCC target("avx2,fma")
#define VANTOR_BOX_BLUR_AVX2 1
#define BOX_BLUR_NS avx2
#include "BoxBlurImpl.inc"
