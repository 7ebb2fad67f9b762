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

// The vignette of an 8-bit picture (EffectNodeOptics.cpp): the shade of a pixel from its
// centre's distance to the picture's centre, in half diagonals.
struct VignetteParams {
    float strength = 0, inner = 0, radius = 0;
    float width = 1, height = 1;  // the destination's size
};
// The lens model's source points (EffectNodeOptics.cpp): k1 and the centre, the norm
// 4 / (w² + h²); the source's texels at `source`, rows `stride` bytes apart.
struct LensParams {
    float k1 = 0, cx = 0, cy = 0, norm = 0;
    const std::uint8_t *source = nullptr;
    std::size_t stride = 0;
    std::int64_t width = 0, height = 0;  // the source's size
};

#define EFFECT_ROW_FUNCTIONS                                                                                       \
    /* out = op(first, second) for `count` pixels; `bgr` says where red is */                                    \
    void blendRow(RowOp op, RowParams params, bool bgr, const std::uint8_t *first, const std::uint8_t *second,      \
                  std::uint8_t *out, std::size_t count);                                                          \
    /* out = op(source) */                                                                                        \
    void mapRow(RowOp op, RowParams params, bool bgr, const std::uint8_t *source, std::uint8_t *out,                \
                std::size_t count);                                                                               \
    /* Grain: single-channel 8-bit noise added to the picture's colour, + (n - 1/2) x the */                    \
    /* weight / 2: the mix value (noise mix) or 1 - value x luma (luma mix); alpha kept */                       \
    void grainRow(bool lumaWeighted, float value, bool bgr, const std::uint8_t *noise, const std::uint8_t *picture, \
                  std::uint8_t *out, std::size_t count);                                                          \
    /* The vignette over texels [x0, x0 + count) of row y; alpha kept */                                         \
    void vignetteRow(const VignetteParams &params, std::size_t x0, std::size_t y, const std::uint8_t *source,     \
                     std::uint8_t *out, std::size_t count);                                                       \
    /* Lens distortion of texels [x0, x0 + count) of row y, bilinear on bytes with 8-bit */                      \
    /* fractions; reads outside the source give transparent black */                                             \
    void lensRow(const LensParams &params, std::size_t x0, std::size_t y, std::uint8_t *out, std::size_t count);

namespace portable {
EFFECT_ROW_FUNCTIONS
}
namespace avx2 {
EFFECT_ROW_FUNCTIONS
}
#undef EFFECT_ROW_FUNCTIONS

// The set of row loops the kernels use: the best the CPU runs (the default), or the
// portable ones (setEffectRowLoops, EffectKernels.h).
struct RowFunctions {
    decltype(&portable::blendRow) blendRow;
    decltype(&portable::mapRow) mapRow;
    decltype(&portable::grainRow) grainRow;
    decltype(&portable::vignetteRow) vignetteRow;
    decltype(&portable::lensRow) lensRow;
};
const RowFunctions &rowFunctions();

}  // namespace platform::gpu::effects
