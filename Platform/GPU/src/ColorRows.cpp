// The colour stages' row loops: the scalar references and the choice of variant.
#include <Platform/GPU/ColorRows.h>

#include "ColorRowsAVX2.h"
#include "CpuFeatures.h"

#include <algorithm>
#include <atomic>

namespace platform::gpu {

namespace {

// Relaxed order is enough, since the flag publishes no other data and both variants are written to
// give the same floats.
std::atomic<bool> scalarForced{false};

bool vectorised()
{
#if defined(__x86_64__)
    return detail::cpuRunsAVX2Variants() && !scalarForced.load(std::memory_order_relaxed);
#else
    return false;
#endif
}

}  // namespace

// Each dispatcher asks vectorised() anew, so a change applies from the next call; a call that has
// already chosen its loop finishes with it.
void setColorRowLoops(ColorRowLoops loops) { scalarForced.store(loops == ColorRowLoops::scalar, std::memory_order_relaxed); }

// Trilinear lookup in place, alpha untouched. The cube needs at least two entries a side, or
// `last` would be negative.
void cubeRowsScalar(const ColorCube &cube, float *px, std::size_t count)
{
    // Each cell's corner (lo) and its neighbours at +4 (red), +4n (green), +4n² (blue)
    // floats; the last cell is taken with a weight of 1 at its far side, so every
    // corner lies inside the table.
    const float *t = cube.entries;
    const std::size_t n = std::size_t(cube.size), dg = n * 4, db = dg * n;
    const float scale = float(cube.size - 1);
    const int last = cube.size - 2;
    for (std::size_t i = 0; i < count * 4; i += 4) {
        int lo[3];
        float f[3];
        for (int c = 0; c < 3; ++c) {
            const float v = px[i + std::size_t(c)];
            const float pos = (v > 0.0f ? std::min(v, 1.0f) : 0.0f) * scale;  // NaN: 0
            // With size 33, an input of 0.5 gives pos 16, cell 16, weight 0. An input of 1 gives
            // pos 32, which is held to cell 31 with weight 1, so the read at +4 stays inside the
            // table.
            lo[c] = std::min(int(pos), last);
            f[c] = pos - float(lo[c]);
        }
        const float *p000 = t + std::size_t(lo[0]) * 4 + std::size_t(lo[1]) * dg + std::size_t(lo[2]) * db;
        const float *p010 = p000 + dg, *p001 = p000 + db, *p011 = p000 + dg + db;
        for (int c = 0; c < 3; ++c) {
            // Red is interpolated first, on four edges, then green, then blue. The AVX2 loop
            // follows the same order of operations, so changing it here alone would make their
            // floats differ.
            const float c00 = p000[c] * (1 - f[0]) + p000[c + 4] * f[0];
            const float c10 = p010[c] * (1 - f[0]) + p010[c + 4] * f[0];
            const float c01 = p001[c] * (1 - f[0]) + p001[c + 4] * f[0];
            const float c11 = p011[c] * (1 - f[0]) + p011[c + 4] * f[0];
            const float c0 = c00 * (1 - f[1]) + c10 * f[1], c1 = c01 * (1 - f[1]) + c11 * f[1];
            px[i + std::size_t(c)] = c0 * (1 - f[2]) + c1 * f[2];
        }
    }
}

void cubeRows(const ColorCube &cube, float *rgba, std::size_t count)
{
    if (vectorised())
        return avx2::cubeRows(cube, rgba, count);
    cubeRowsScalar(cube, rgba, count);
}

// Lays the cube's colour over the original pixel, weighted by the pixel's alpha times `share`, and
// keeps the alpha.
void mixedCubeRowsScalar(const ColorCube &cube, float share, float *px, std::size_t count)
{
    // The cube works in place, so the originals must be saved first. Blocks of 512 pixels hold
    // that copy to 8 KiB of stack, whatever the count.
    constexpr std::size_t kBlock = 512;
    float under[kBlock * 4];
    for (std::size_t first = 0; first < count; first += kBlock) {
        const std::size_t n = std::min(kBlock, count - first);
        float *block = px + first * 4;
        std::copy_n(block, n * 4, under);
        cubeRowsScalar(cube, block, n);
        for (std::size_t i = 0; i < n * 4; i += 4) {
            const float in[4] = {block[i], block[i + 1], block[i + 2], block[i + 3]};
            // An identity matrix but for alpha. The products with 0 are not idle: 0 times an
            // infinity or NaN is NaN, so leaving them out would change the result for such pixels.
            // The added 0 turns a negative zero into a positive one.
            const float rows[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, share}};
            float top[4];
            for (std::size_t c = 0; c < 4; ++c)
                top[c] = rows[c][0] * in[0] + rows[c][1] * in[1] + rows[c][2] * in[2] + rows[c][3] * in[3] + 0.0f;
            // With alpha 0.8 and share 0.5 the weight is 0.4: four tenths cube colour, six tenths
            // original. A NaN weight counts as 0 here.
            const float a = top[3] > 0 ? std::min(top[3], 1.0f) : 0.0f;
            for (std::size_t c = 0; c < 3; ++c)
                block[i + c] = top[c] * a + under[i + c] * (1 - a);
            block[i + 3] = under[i + 3];
        }
    }
}

void mixedCubeRows(const ColorCube &cube, float share, float *rgba, std::size_t count)
{
    if (vectorised())
        return avx2::mixedCubeRows(cube, share, rgba, count);
    mixedCubeRowsScalar(cube, share, rgba, count);
}

// Moves each colour away from its luma, more so the less saturated the pixel is. With amount 0.5,
// (0.8, 0.4, 0.4) has chroma 0.4 and scale 1.3; at chroma 1 the scale is 1 and the colour stays,
// up to rounding.
void vibranceRowsScalar(float amount, float *px, std::size_t count)
{
    for (std::size_t i = 0; i < count * 4; i += 4) {
        const float r = px[i], g = px[i + 1], b = px[i + 2];
        const float chroma = std::clamp(std::max({r, g, b}) - std::min({r, g, b}), 0.0f, 1.0f);
        const float scale = 1 + amount * (1 - chroma);
        const float l = kLumaR * r + kLumaG * g + kLumaB * b;
        px[i] = l + (r - l) * scale;
        px[i + 1] = l + (g - l) * scale;
        px[i + 2] = l + (b - l) * scale;
    }
}

void vibranceRows(float amount, float *rgba, std::size_t count)
{
    if (vectorised())
        return avx2::vibranceRows(amount, rgba, count);
    vibranceRowsScalar(amount, rgba, count);
}

void colorControlRowsScalar(const ColorControls &controls, float *px, std::size_t count)
{
    const float saturation = controls.saturation, brightness = controls.brightness, contrast = controls.contrast;
    for (std::size_t i = 0; i < count * 4; i += 4) {
        // The luma is taken before the loop below overwrites the channels it is made from.
        const float l = kLumaR * px[i] + kLumaG * px[i + 1] + kLumaB * px[i + 2];
        // Saturation, then brightness, then contrast about 0.5, with no clamping. At saturation 1,
        // brightness 0.1 and contrast 2, 0.75 becomes 0.85 and then 1.2.
        for (std::size_t c = 0; c < 3; ++c)
            px[i + c] = ((l + (px[i + c] - l) * saturation + brightness) - 0.5f) * contrast + 0.5f;
    }
}

void colorControlRows(const ColorControls &controls, float *rgba, std::size_t count)
{
    if (vectorised())
        return avx2::colorControlRows(controls, rgba, count);
    colorControlRowsScalar(controls, rgba, count);
}

void brightnessRowsScalar(float amount, float *px, std::size_t count)
{
    for (std::size_t i = 0; i < count * 4; i += 4)
        for (std::size_t c = 0; c < 3; ++c)
            px[i + c] += amount;
}

void brightnessRows(float amount, float *rgba, std::size_t count)
{
    if (vectorised())
        return avx2::brightnessRows(amount, rgba, count);
    brightnessRowsScalar(amount, rgba, count);
}

// 0.5 is the fixed point: a factor of 2 sends 0.75 to 1, and a factor of 0 sends every finite
// colour to 0.5.
void contrastRowsScalar(float factor, float *px, std::size_t count)
{
    for (std::size_t i = 0; i < count * 4; i += 4)
        for (std::size_t c = 0; c < 3; ++c)
            px[i + c] = (px[i + c] - 0.5f) * factor + 0.5f;
}

void contrastRows(float factor, float *rgba, std::size_t count)
{
    if (vectorised())
        return avx2::contrastRows(factor, rgba, count);
    contrastRowsScalar(factor, rgba, count);
}

void liftGainRowsScalar(const std::array<float, 3> &offset, const std::array<float, 3> &scale, float *px,
                        std::size_t count)
{
    for (std::size_t i = 0; i < count * 4; i += 4)
        for (std::size_t c = 0; c < 3; ++c) {
            const float x = px[i + c];
            // The offset lifts dark values most: 0 becomes the offset, while 1 stays 1 until
            // scaled. With offset 0.2 and scale 0.5, 0.5 becomes 0.6 and then 0.3.
            px[i + c] = (x + offset[c] * (1 - x)) * scale[c];
        }
}

void liftGainRows(const std::array<float, 3> &offset, const std::array<float, 3> &scale, float *rgba, std::size_t count)
{
    if (vectorised())
        return avx2::liftGainRows(offset, scale, rgba, count);
    liftGainRowsScalar(offset, scale, rgba, count);
}

// Each channel's table has `steps` cells and so steps + 1 entries, evenly spaced from `low` to
// `low + span`.
void tableRowsScalar(const ChannelTables &tables, float *px, std::size_t count)
{
    const int steps = tables.steps;
    for (std::size_t i = 0; i < count * 4; i += 4)
        for (int c = 0; c < 3; ++c) {
            const float v = px[i + std::size_t(c)], at = (v - tables.low) / tables.span;
            const float *t = tables.values + std::size_t(c) * tables.channelStride;
            // NaN fails both tests and takes the outside path.
            if (at >= 0.0f && at < 1.0f) {
                const float pos = at * float(steps);
                // With 4 steps, `at` 0.625 gives pos 2.5: cell 2, halfway between entries 2 and 3.
                // The minimum keeps k + 1 from passing the last entry.
                const int k = std::min(int(pos), steps - 1);
                const float f = pos - float(k);
                px[i + std::size_t(c)] = t[k] + (t[k + 1] - t[k]) * f;
            } else if (tables.outside) {
                // The callback gets the channel and the raw value, not its position in the table.
                px[i + std::size_t(c)] = tables.outside(tables.context, c, v);
            } else {
                // Without a callback the ends are held; NaN takes the first entry.
                px[i + std::size_t(c)] = at >= 1.0f ? t[steps] : t[0];
            }
        }
}

void tableRows(const ChannelTables &tables, float *rgba, std::size_t count)
{
    if (vectorised())
        return avx2::tableRows(tables, rgba, count);
    tableRowsScalar(tables, rgba, count);
}

}  // namespace platform::gpu
