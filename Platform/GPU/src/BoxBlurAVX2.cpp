// The box blur's loops for AVX2 (see CMakeLists: the target pragma after the headers).
#include "BoxBlurLines.h"
#include "VectorTarget.h"

#include <Platform/GPU/SrgbBytes.h>

#include <algorithm>
#include <cstring>

#include <immintrin.h>

VANTOR_VECTOR_TARGET_PUSH("avx2,fma")
#define VANTOR_BOX_BLUR_AVX2 1
#define BOX_BLUR_NS avx2
#include "BoxBlurImpl.inc"
VANTOR_VECTOR_TARGET_POP
