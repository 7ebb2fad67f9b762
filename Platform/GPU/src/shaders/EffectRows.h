#pragma once
// Row loops of the effect kernels for 8-bit four-channel textures (B G R A or R G B A,
// the same order in and out), one set per instruction set (EffectRowsImpl.inc);
// EffectKernels.cpp picks one at run time and keeps the scalar reference.
#include <cstddef>
#include <cstdint>

namespace platform::gpu::effects {

enum class RowOp {
    addR, addRGBA, subtract, multiply, screen, softLightRGBA, softLightR, hardLightR, atop, over, noiseMix, lumaMix,
    level, threshold
};
// The operation's floats: the mix value, the threshold, or brightness, contrast, opacity.
struct RowParams {
    float p0 = 0, p1 = 0, p2 = 0;
};

#define EFFECT_ROW_FUNCTIONS                                                                                       \
    /* out = op(first, second) for `count` pixels; `bgr` says where red is */                                    \
    void blendRow(RowOp op, RowParams params, bool bgr, const std::uint8_t *first, const std::uint8_t *second,      \
                  std::uint8_t *out, std::size_t count);                                                          \
    /* out = op(source) */                                                                                        \
    void mapRow(RowOp op, RowParams params, bool bgr, const std::uint8_t *source, std::uint8_t *out,                \
                std::size_t count);

namespace portable {
EFFECT_ROW_FUNCTIONS
}
namespace avx2 {
EFFECT_ROW_FUNCTIONS
}
#undef EFFECT_ROW_FUNCTIONS

}  // namespace platform::gpu::effects
