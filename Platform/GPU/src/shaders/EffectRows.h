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

// Bilinear reads along one output row (the frame cells, EffectNodeGenerators.cpp): the
// source rows either side of the read (`above`, `below`) and the fraction between them;
// per output texel the byte offsets of the texels either side within those rows and
// the fraction between them; with weights, each read is mixed into what the output
// holds by its weight instead of replacing it.
struct BilinearRow {
    const std::uint8_t *above = nullptr, *below = nullptr;
    float ty = 0;
    const std::uint32_t *left = nullptr, *right = nullptr;
    const float *tx = nullptr;
    const float *weight = nullptr;
};

// The light leak alone (EffectNodeFilm.cpp): the blob's centre, radius and flicker, the
// strength, the hue and its spread, the destination's aspect and size.
struct LeakParams {
    float cx = 0, cy = 0, radius = 1, flicker = 0;
    float strength = 0, hue = 0, spread = 0, aspect = 1;
    float width = 1, height = 1;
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
    void lensRow(const LensParams &params, std::size_t x0, std::size_t y, std::uint8_t *out, std::size_t count);   \
    /* `count` texels read as readBilinear reads them (a + (b - a) tx along the rows, */                            \
    /* then the rows mixed by ty, over codes / 255; with weights was + (read - was) w, */                        \
    /* was the output's code / 255), stored as toUnorm8; channels */                                               \
    /* pass through in their order */                                                                             \
    void bilinearRow(const BilinearRow &row, std::uint8_t *out, std::size_t count);                               \
    /* The light leak over texels [x0, x0 + count) of row y, opaque; `bgr` says where red goes */                   \
    void leakRow(const LeakParams &params, bool bgr, std::size_t x0, std::size_t y, std::uint8_t *out,              \
                 std::size_t count);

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
    decltype(&portable::bilinearRow) bilinearRow;
    decltype(&portable::leakRow) leakRow;
};
const RowFunctions &rowFunctions();
// Whether the portable loops are forced (setEffectRowLoops): the node kernels then also
// take their plain roads (noise hashed afresh at every pixel), which tests hold the
// others to.
bool plainRoads();

}  // namespace platform::gpu::effects
