#pragma once
// The vectorised variants of the layer's loops and shader functions (AVX2 with FMA and
// F16C, picked at run time): whether this process runs them, and if not, why (the CPU
// lacks them, or VANTOR_PORTABLE_LOOPS forces the portable loops). Tests that compare a
// variant with the portable code skip with that reason.

namespace platform::gpu {

bool vectorVariantsRun();
const char *vectorVariantsAbsence();
// The name of the vectorised variant.
inline constexpr const char *kVectorVariantName = "AVX2/FMA/F16C";

}  // namespace platform::gpu
