// Compiles the functions between VANTOR_VECTOR_TARGET_PUSH("<features>") and
// VANTOR_VECTOR_TARGET_POP for the given instruction set extensions ("avx2,fma,f16c"),
// and nothing else: the inline functions and templates of headers included before the
// push stay baseline code, so that the copy the linker keeps of one is safe on any CPU.
// Only the run-time CPU checks (CpuFeatures.h) may call what the region defines.
//
// GCC takes its target pragma; clang ignores that one and gives every function
// declared in the region (lambdas' call operators and member functions included) the
// target attribute instead. Neither defines __AVX2__ and the like for the region.
#pragma once

#define VANTOR_VECTOR_TARGET_PRAGMA(text) _Pragma(#text)
#if defined(__clang__)
#define VANTOR_VECTOR_TARGET_PUSH(features)                                                                     \
    VANTOR_VECTOR_TARGET_PRAGMA(clang attribute push(__attribute__((target(features))), apply_to = function))
#define VANTOR_VECTOR_TARGET_POP VANTOR_VECTOR_TARGET_PRAGMA(clang attribute pop)
#elif defined(__GNUC__)
#define VANTOR_VECTOR_TARGET_PUSH(features)                                                                     \
    VANTOR_VECTOR_TARGET_PRAGMA(GCC push_options) VANTOR_VECTOR_TARGET_PRAGMA(GCC target(features))
#define VANTOR_VECTOR_TARGET_POP VANTOR_VECTOR_TARGET_PRAGMA(GCC pop_options)
#endif
