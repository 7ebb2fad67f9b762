// Worn-tape effects: colour warp, analog distortion, tape noise (a single-channel
// noise image the node adds to the picture) and tape wrinkles. Every one moves with
// the frame time at its speed and scales by its intensity × the global intensity.
#include "EffectNodeSupport.h"
#include "EffectRows.h"

namespace platform::gpu::effectnodes {

namespace {

// Each channel slides sideways by (its offset − ½) × 2 × an amount that wanders down
// the picture (noise over rows, 2 + tapeSize × 20 bands a height) and over time;
// the amount reaches intensity × 3 % of the width.
void vhsColorNoise(const KernelContext &c, const GridRegion &r)
{
    static const ArgumentEncoder layout(floats(6));
    const auto pass = oneInput(c, layout);
    if (!pass)
        return;
    const auto &[p, src, dst] = *pass;
    const Globals g = globalsOf(c.arguments);
    const float amount = p.f(0) * g.intensity * 0.03f * static_cast<float>(dst.width());
    const float bands = 2.0f + clamp01(p.f(2)) * 20.0f, t = g.time * p.f(1) * 4.0f;
    const float offsets[3] = {(p.f(3) - 0.5f) * 2.0f, (p.f(4) - 0.5f) * 2.0f, (p.f(5) - 0.5f) * 2.0f};
    PerRow amountOf([&](std::size_t y) {
        const float v = uvOf(0, y, dst).y;
        return amount * (0.5f + valueNoise3(v * bands, 0.5f, t, 11u));
    });
    forEachPixel(src, dst, r, [&](std::size_t x, std::size_t y, Float4 in) {
        const float a = amountOf(y);
        const float px = static_cast<float>(x) + 0.5f, py = static_cast<float>(y) + 0.5f;
        return Float4{readBilinear(src, px + offsets[0] * a, py).x, readBilinear(src, px + offsets[1] * a, py).y,
                      readBilinear(src, px + offsets[2] * a, py).z, in.w};
    });
}

// Rows slide sideways by smooth noise (4 + size × 40 bands a height) plus a per-row
// jitter by chaos, up to intensity × 5 % of the width; colour noise adds a hashed
// value per pixel and channel of up to ± colorNoise × intensity × 0.2.
void vhsDistortion(const KernelContext &c, const GridRegion &r)
{
    static const ArgumentEncoder layout(floats(5));
    const auto pass = oneInput(c, layout);
    if (!pass)
        return;
    const auto &[p, src, dst] = *pass;
    const Globals g = globalsOf(c.arguments);
    const float strength = p.f(0) * g.intensity, w = static_cast<float>(dst.width());
    const float bands = 4.0f + clamp01(p.f(1)) * 40.0f, chaos = clamp01(p.f(2));
    const float t = g.time * (0.5f + p.f(3) * 6.0f);
    const float colorNoise = clamp01(p.f(4)) * strength * 0.2f;
    const std::uint32_t frameSeed = seedOf(std::floor(g.time * 30.0f));
    // A row's shift and the hashes of its colour noise, one per channel, along it.
    struct Row {
        float shift;
        RowHash noise[3];
    };
    PerRow rowOf([&](std::size_t y) {
        const float v = uvOf(0, y, dst).y;
        const float smoothShift = valueNoise3(v * bands, 0.5f, t, 23u) - 0.5f;
        const float jitter = (hash01(static_cast<std::int64_t>(y), 0, frameSeed) - 0.5f) * chaos;
        const auto iy = static_cast<std::int64_t>(y);
        return Row{(smoothShift * (0.3f + chaos) + jitter * 0.3f) * 2.0f * strength * 0.05f * w,
                   {RowHash(iy, frameSeed ^ 1u), RowHash(iy, frameSeed ^ 2u), RowHash(iy, frameSeed ^ 3u)}};
    });
    const bool plain = effects::plainRoads();
    // The colour noise of one pixel added to what it read.
    const auto withNoise = [&](const Row &row, std::size_t x, std::size_t y, Float4 s) {
        const auto ix = static_cast<std::int64_t>(x), iy = static_cast<std::int64_t>(y);
        const auto noise = [&](int channel) {
            return plain ? hash01(ix, iy, frameSeed ^ static_cast<std::uint32_t>(channel + 1)) : row.noise[channel](ix);
        };
        s.x += (noise(0) - 0.5f) * 2.0f * colorNoise;
        s.y += (noise(1) - 0.5f) * 2.0f * colorNoise;
        s.z += (noise(2) - 0.5f) * 2.0f * colorNoise;
        return s;
    };
    // Rows are read at their texel centres, so the bilinear read's vertical fraction is 0
    // and its mix of two rows gives the upper row's value exactly where texels are
    // finite (unorm formats): only that row is read. A row's shift is the same along it,
    // so its reads lie in order in one span of the source row, read at once.
    const PixelFormat format = src.pixelFormat();
    const bool unorm = format == PixelFormat::bgra8Unorm || format == PixelFormat::rgba8Unorm;
    if (unorm && src.width() > 0 && src.height() > 0) {
        const std::size_t x1 = std::min(r.x1, dst.width()), y1 = std::min(r.y1, dst.height());
        if (r.x0 >= x1 || r.y0 >= y1)
            return;
        thread_local std::vector<Float4> span, out;
        out.resize(x1 - r.x0);
        for (std::size_t y = r.y0; y < y1; ++y) {
            const Row &row = rowOf(y);
            const auto tap = [&](std::size_t x) { return bilinearTap(static_cast<float>(x) + 0.5f + row.shift, src.width()); };
            const std::size_t first = tap(r.x0).first, last = tap(x1 - 1).second;
            span.resize(last - first + 1);
            src.readRow(first, std::min(y, src.height() - 1), 0, span.size(), span.data());
            for (std::size_t x = r.x0; x < x1; ++x) {
                const BilinearTap across = tap(x);
                out[x - r.x0] = withNoise(row, x, y, lerp4(span[across.first - first], span[across.second - first], across.t));
            }
            dst.writeRow(r.x0, y, 0, out.size(), out.data());
        }
        return;
    }
    forEachPixel(src, dst, r, [&](std::size_t x, std::size_t y, Float4) {
        const Row &row = rowOf(y);
        return withNoise(row, x, y, readBilinear(src, static_cast<float>(x) + 0.5f + row.shift, static_cast<float>(y) + 0.5f));
    });
}

// Single-channel noise (texture 0, R8), without the picture: bands of rows (20 + (1 −
// size) × 200 a height) light up where their noise passes 1 − density × 0.4; along a
// lit band, streaks (2 + (1 − width) × 30 a width) show where noise passes ½ − chaos ×
// 0.3, brightest at the band's peak, × intensity; fine per-pixel speckle on top.
void vhsTapeNoise(const KernelContext &c, const GridRegion &r)
{
    static const ArgumentEncoder layout(floats(6));
    const Params p(c.arguments, 2, layout);
    const auto dst = c.arguments.texture(0);
    if (!p.complete() || !dst.valid())
        return;
    const Globals g = globalsOf(c.arguments);
    const float strength = clamp01(p.f(0) * g.intensity);
    const float bands = 20.0f + (1.0f - clamp01(p.f(1))) * 200.0f;
    const float threshold = 1.0f - clamp01(p.f(2)) * 0.4f;
    const float streaks = 2.0f + (1.0f - clamp01(p.f(3))) * 30.0f;
    const float cut = 0.5f - clamp01(p.f(4)) * 0.3f;
    const float t = g.time * (1.0f + p.f(5) * 10.0f);
    const std::uint32_t frameSeed = seedOf(std::floor(g.time * 30.0f));
    // A row's band noise and the hash of its speckle along it; the streaks' noise keeps
    // its last cell (cells many pixels wide).
    struct Row {
        float noise;
        RowHash speckle;
    };
    PerRow rowOf([&](std::size_t y) {
        return Row{valueNoise3(uvOf(0, y, dst).y * bands, 0.5f, t, 31u), RowHash(static_cast<std::int64_t>(y), frameSeed)};
    });
    ValueNoise3Cells streakCells(t, 37u);
    const bool plain = effects::plainRoads();
    forEachPixel(TextureAccess{}, dst, r, [&](std::size_t x, std::size_t y, Float4) {
        const Float2 uv = uvOf(x, y, dst);
        const Row &rowValues = rowOf(y);
        const float row = rowValues.noise;
        float v = 0;
        if (row > threshold) {
            const float peak = (row - threshold) / std::max(1e-3f, 1.0f - threshold);
            const float along = plain ? valueNoise3(uv.x * streaks, uv.y * bands, t, 37u)
                                      : streakCells(uv.x * streaks, uv.y * bands);
            if (along > cut)
                v = peak * (along - cut) / (1.0f - cut) * 2.0f;
            const auto ix = static_cast<std::int64_t>(x), iy = static_cast<std::int64_t>(y);
            v += peak * (plain ? hash01(ix, iy, frameSeed) : rowValues.speckle(ix)) * 0.5f;
        }
        v = clamp01(v * strength);
        return Float4{v, v, v, 1.0f};
    });
}

// A band (2 % + tapeSize × 10 % of the height) travelling down the picture at 0.05 +
// speed × 0.3 heights a second; inside it rows ripple sideways (up to intensity × 1 %
// of the width) and brighten by up to intensity × 0.15 at its middle.
void vhsTapeWrinkles(const KernelContext &c, const GridRegion &r)
{
    static const ArgumentEncoder layout(floats(3));
    const auto pass = oneInput(c, layout);
    if (!pass)
        return;
    const auto &[p, src, dst] = *pass;
    const Globals g = globalsOf(c.arguments);
    const float strength = p.f(0) * g.intensity;
    const float travel = g.time * (0.05f + p.f(1) * 0.3f);
    const float centre = travel - std::floor(travel), half = (0.02f + clamp01(p.f(2)) * 0.1f) * 0.5f;
    const float w = static_cast<float>(dst.width());
    forEachPixel(src, dst, r, [&](std::size_t x, std::size_t y, Float4 in) {
        const float v = uvOf(x, y, dst).y;
        float d = std::fabs(v - centre);
        d = std::min(d, 1.0f - d);  // the band wraps from the bottom to the top
        if (d >= half)
            return in;
        const float k = 1.0f - d / half;
        const float dx = std::sin(v * 200.0f + g.time * 50.0f) * strength * 0.01f * w * k;
        Float4 s = readBilinear(src, static_cast<float>(x) + 0.5f + dx, static_cast<float>(y) + 0.5f);
        const float lift = strength * 0.15f * k;
        return Float4{s.x + lift, s.y + lift, s.z + lift, s.w};
    });
}

}  // namespace

void addVHSKernels(std::vector<NodeKernel> &out)
{
    const auto to1 = textureBits({1});
    out.push_back({"vhsColorNoiseKernel", vhsColorNoise, standardArguments(floats(6)), to1});
    out.push_back({"vhsDistortionKernel", vhsDistortion, standardArguments(floats(5)), to1});
    out.push_back({"vhsTapeNoiseKernel", vhsTapeNoise, standardArguments(floats(6)), textureBits({0})});
    out.push_back({"vhsTapeWrinklesKernel", vhsTapeWrinkles, standardArguments(floats(3)), to1});
}

}  // namespace platform::gpu::effectnodes
