// Optics effects: vignette, lens distortion, colour shift, directional blur, fisheye
// and glow. Each reads the picture at texture 0 and writes texture 1.
#include "EffectNodeSupport.h"
#include "EffectRows.h"

#include <bit>
#include <cstdint>

namespace platform::gpu::effectnodes {

namespace {

// Darkens towards the corners: d is the distance from the centre in half diagonals
// (0 at the centre, 1 in the corners); the shade rises smoothly from radius ×
// (1 − softness) to the radius, and the picture is multiplied by 1 − strength × shade.
void vignette(const KernelContext &c, const GridRegion &r)
{
    static const ArgumentEncoder layout(floats(3));
    const Params p(c.arguments, 2, layout);
    if (!p.complete())
        return;
    const Globals g = globalsOf(c.arguments);
    const float strength = clamp01(p.f(0) * g.intensity);
    const float radius = p.f(1), inner = radius * (1.0f - clamp01(p.f(2)));
    const auto src = c.arguments.texture(0), dst = c.arguments.texture(1);
    // 8-bit textures of one channel order: the row loops (the same bytes as below).
    const PixelFormat format = dst.pixelFormat();
    if (src.valid() && dst.valid() && (format == PixelFormat::bgra8Unorm || format == PixelFormat::rgba8Unorm) &&
        src.pixelFormat() == format && src.width() >= std::min(r.x1, dst.width()) &&
        src.height() >= std::min(r.y1, dst.height())) {
        const effects::VignetteParams params{strength, inner, radius, static_cast<float>(dst.width()),
                                             static_cast<float>(dst.height())};
        const std::size_t x1 = std::min(r.x1, dst.width()), y1 = std::min(r.y1, dst.height());
        for (std::size_t y = r.y0; r.x0 < x1 && y < y1; ++y)
            effects::rowFunctions().vignetteRow(params, r.x0, y,
                                                reinterpret_cast<const std::uint8_t *>(src.texelAddress(r.x0, y)),
                                                reinterpret_cast<std::uint8_t *>(dst.texelAddress(r.x0, y)), x1 - r.x0);
        return;
    }
    forEachPixel(src, dst, r, [&](std::size_t x, std::size_t y, Float4 in) {
        const Float2 uv = uvOf(x, y, dst);
        const float dx = uv.x - 0.5f, dy = uv.y - 0.5f;
        const float d = std::sqrt((dx * dx + dy * dy) * 2.0f);
        const float k = 1.0f - strength * smoothstep(inner, radius, d);
        return Float4{in.x * k, in.y * k, in.z * k, in.w};
    });
}

// The radial lens model of ffmpeg's lenscorrection filter: an output pixel at offset o
// from the centre (pixel floor(w / 2), floor(h / 2)) reads the source at o × (1 + k1
// r² + k2 r⁴), r² = |o|² / ((w² + h²) / 4), bilinearly; reads outside the picture give
// transparent black. Here k1 = −0.5 × strength (barrel, the picture bulges) and k2 = 0.
void lensDistortion(const KernelContext &c, const GridRegion &r)
{
    static const ArgumentEncoder layout(floats(1));
    const Params p(c.arguments, 2, layout);
    const auto src = c.arguments.texture(0), dst = c.arguments.texture(1);
    if (!p.complete() || !src.valid() || src.width() == 0 || src.height() == 0)
        return;
    const Globals g = globalsOf(c.arguments);
    const float k1 = -0.5f * std::clamp(p.f(0) * g.intensity, -2.0f, 2.0f);
    const float w = static_cast<float>(dst.width()), h = static_cast<float>(dst.height());
    const float cx = std::floor(w * 0.5f), cy = std::floor(h * 0.5f);
    const float norm = 4.0f / (w * w + h * h);
    const auto sw = static_cast<std::int64_t>(src.width()), sh = static_cast<std::int64_t>(src.height());
    // The source point of an output pixel: its texel (ix, iy) and the fractions towards
    // the next ones.
    const auto sourceOf = [&](std::size_t x, std::size_t y, std::int64_t &ix, std::int64_t &iy, float &tx, float &ty) {
        const float ox = static_cast<float>(x) - cx, oy = static_cast<float>(y) - cy;
        const float m = 1.0f + k1 * (ox * ox + oy * oy) * norm;
        const float sx = std::clamp(cx + ox * m, -4.0e6f, 4.0e6f), sy = std::clamp(cy + oy * m, -4.0e6f, 4.0e6f);
        const float fx = floorOf(sx), fy = floorOf(sy);
        ix = static_cast<std::int64_t>(fx);
        iy = static_cast<std::int64_t>(fy);
        tx = sx - fx;
        ty = sy - fy;
    };
    const auto inside = [&](std::int64_t x, std::int64_t y) { return x >= 0 && y >= 0 && x < sw && y < sh; };
    const PixelFormat format = src.pixelFormat();
    if ((format == PixelFormat::bgra8Unorm || format == PixelFormat::rgba8Unorm) && dst.pixelFormat() == format) {
        // 8-bit textures of one channel order: bilinear on bytes with 8-bit fractions
        // (within a code of the float reading), through the row loops.
        const std::size_t x1 = std::min(r.x1, dst.width()), y1 = std::min(r.y1, dst.height());
        const effects::LensParams params{k1, cx, cy, norm, reinterpret_cast<const std::uint8_t *>(src.texelAddress(0, 0)),
                                         src.bytesPerRow(), sw, sh};
        for (std::size_t y = r.y0; r.x0 < x1 && y < y1; ++y)
            effects::rowFunctions().lensRow(params, r.x0, y, reinterpret_cast<std::uint8_t *>(dst.texelAddress(r.x0, y)),
                                            x1 - r.x0);
        return;
    }
    const auto texel = [&](std::int64_t x, std::int64_t y) {
        return inside(x, y) ? src.read(static_cast<std::size_t>(x), static_cast<std::size_t>(y)) : Float4{};
    };
    forEachPixel(TextureAccess{}, dst, r, [&](std::size_t x, std::size_t y, Float4) {
        std::int64_t ix, iy;
        float tx, ty;
        sourceOf(x, y, ix, iy, tx, ty);
        return lerp4(lerp4(texel(ix, iy), texel(ix + 1, iy), tx), lerp4(texel(ix, iy + 1), texel(ix + 1, iy + 1), tx),
                     ty);
    });
}

// Where one channel of colorShift reads along one axis: for each output position the
// two texels (clamped to the edge) and the fraction towards the second, worked out as
// readBilinear() does for the position + 0.5 + shift. Kept until asked for another
// range, shift or extent: a worker's next tile of a pass mostly has the same columns
// (working them out again was a fifth of the kernel at 1080p).
struct ShiftTaps {
    std::vector<std::size_t> first, second;
    std::vector<float> fraction;
    std::size_t keptFrom = 0, keptTo = 0, keptExtent = 0;
    std::uint32_t keptShift = 0;
    void compute(std::size_t from, std::size_t to, float shift, std::size_t extent)
    {
        const auto shiftBits = std::bit_cast<std::uint32_t>(shift);
        if (from == keptFrom && to == keptTo && extent == keptExtent && shiftBits == keptShift && to > from)
            return;
        keptFrom = from, keptTo = to, keptExtent = extent, keptShift = shiftBits;
        first.resize(to - from);
        second.resize(to - from);
        fraction.resize(to - from);
        const float limit = 4.0e6f;
        const auto last = static_cast<std::int64_t>(extent) - 1;
        for (std::size_t i = from; i < to; ++i) {
            float v = static_cast<float>(i) + 0.5f + shift;
            v = std::isfinite(v) ? std::clamp(v, -limit, limit) : 0.0f;
            const float pv = v - 0.5f;
            const float fv = floorOf(pv);
            const auto iv = static_cast<std::int64_t>(fv);
            first[i - from] = static_cast<std::size_t>(std::clamp<std::int64_t>(iv, 0, last));
            second[i - from] = static_cast<std::size_t>(std::clamp<std::int64_t>(iv + 1, 0, last));
            fraction[i - from] = pv - fv;
        }
    }
};

// colorShift between 8-bit textures of one channel order, the source covering the
// region: the same floats as the texel reading below (codes × 1 / 255, the same
// mixes in the same order), from bytes, with each channel's taps worked out once per
// column and once per row of the region instead of per pixel. False when it does not
// apply.
bool colorShiftBytes(const TextureAccess &src, const TextureAccess &dst, const GridRegion &r, const Float2 (&shift)[3])
{
    const PixelFormat format = dst.pixelFormat();
    if ((format != PixelFormat::bgra8Unorm && format != PixelFormat::rgba8Unorm) || src.pixelFormat() != format)
        return false;
    const std::size_t x1 = std::min(r.x1, dst.width()), y1 = std::min(r.y1, dst.height());
    if (src.width() < x1 || src.height() < y1)
        return false;
    if (r.x0 >= x1 || r.y0 >= y1)
        return true;
    constexpr float k8 = 1.0f / 255.0f;
    const std::size_t n = x1 - r.x0;
    // The byte of red, green and blue within a texel.
    const std::size_t channelByte[3] = {format == PixelFormat::bgra8Unorm ? 2u : 0u, 1u,
                                        format == PixelFormat::bgra8Unorm ? 0u : 2u};
    thread_local ShiftTaps columns[3];
    thread_local std::vector<Float4> out;
    out.resize(n);
    for (int ch = 0; ch < 3; ++ch)
        columns[ch].compute(r.x0, x1, shift[ch].x, src.width());
    thread_local ShiftTaps rows[3];
    for (int ch = 0; ch < 3; ++ch)
        rows[ch].compute(r.y0, y1, shift[ch].y, src.height());
    for (std::size_t y = r.y0; y < y1; ++y) {
        const auto *here = reinterpret_cast<const std::uint8_t *>(src.texelAddress(r.x0, y));
        for (std::size_t i = 0; i < n; ++i)
            out[i].w = static_cast<float>(here[4 * i + 3]) * k8;
        for (int ch = 0; ch < 3; ++ch) {
            const ShiftTaps &across = columns[ch];
            const std::size_t j = y - r.y0;
            const auto *top = reinterpret_cast<const std::uint8_t *>(src.texelAddress(0, rows[ch].first[j])) +
                              channelByte[ch];
            const auto *bottom = reinterpret_cast<const std::uint8_t *>(src.texelAddress(0, rows[ch].second[j])) +
                                 channelByte[ch];
            const float ty = rows[ch].fraction[j];
            float *values = &out[0].x + ch;
            for (std::size_t i = 0; i < n; ++i) {
                const std::size_t a = 4 * across.first[i], b = 4 * across.second[i];
                const float tx = across.fraction[i];
                const float tl = static_cast<float>(top[a]) * k8, tr = static_cast<float>(top[b]) * k8;
                const float bl = static_cast<float>(bottom[a]) * k8, br = static_cast<float>(bottom[b]) * k8;
                const float upper = tl + (tr - tl) * tx, lower = bl + (br - bl) * tx;
                values[4 * i] = upper + (lower - upper) * ty;
            }
        }
        dst.writeRow(r.x0, y, 0, n, out.data());
    }
    return true;
}

// Each channel read from a point on a circle around the pixel: radius offsetRadius ×
// 3 % of the width, angle offset × 2π.
void colorShift(const KernelContext &c, const GridRegion &r)
{
    static const ArgumentEncoder layout(floats(4));
    const auto pass = oneInput(c, layout);
    if (!pass)
        return;
    const auto &[p, src, dst] = *pass;
    const float radius = p.f(3) * 0.03f * static_cast<float>(dst.width()) * globalsOf(c.arguments).intensity;
    Float2 shift[3];
    for (int i = 0; i < 3; ++i)
        shift[i] = {radius * std::cos(p.f(i) * 2.0f * kPi), radius * std::sin(p.f(i) * 2.0f * kPi)};
    if (dst.valid() && colorShiftBytes(src, dst, r, shift))
        return;
    forEachPixel(src, dst, r, [&](std::size_t x, std::size_t y, Float4 in) {
        const float px = static_cast<float>(x) + 0.5f, py = static_cast<float>(y) + 0.5f;
        return Float4{readBilinear(src, px + shift[0].x, py + shift[0].y).x,
                      readBilinear(src, px + shift[1].x, py + shift[1].y).y,
                      readBilinear(src, px + shift[2].x, py + shift[2].y).z, in.w};
    });
}

// Nine samples along a line at angle direction × π, of length intensity × 4 % of the
// width × the channel's offset, centred on the pixel; each channel the mean of its own.
void directionalBlur(const KernelContext &c, const GridRegion &r)
{
    static const ArgumentEncoder layout(floats(5));
    const auto pass = oneInput(c, layout);
    if (!pass)
        return;
    const auto &[p, src, dst] = *pass;
    const float length = p.f(0) * globalsOf(c.arguments).intensity * 0.04f * static_cast<float>(dst.width());
    const float angle = p.f(1) * kPi;
    const Float2 dir{std::cos(angle), std::sin(angle)};
    const float lengths[3] = {length * p.f(2), length * p.f(3), length * p.f(4)};
    constexpr int kTaps = 9;
    forEachPixel(src, dst, r, [&](std::size_t x, std::size_t y, Float4 in) {
        const float px = static_cast<float>(x) + 0.5f, py = static_cast<float>(y) + 0.5f;
        float sum[3] = {0, 0, 0};
        for (int ch = 0; ch < 3; ++ch)
            for (int i = 0; i < kTaps; ++i) {
                const float t = (static_cast<float>(i) / (kTaps - 1) - 0.5f) * lengths[ch];
                const Float4 s = readBilinear(src, px + dir.x * t, py + dir.y * t);
                sum[ch] += ch == 0 ? s.x : ch == 1 ? s.y : s.z;
            }
        return Float4{sum[0] / kTaps, sum[1] / kTaps, sum[2] / kTaps, in.w};
    });
}

// Magnifies the centre: a point at q (−1…1 on each axis) reads q × (1 − k (1 − r²) / 2),
// r² = |q|² / 2, k the strength; the corners stay where they are.
void fisheye(const KernelContext &c, const GridRegion &r)
{
    static const ArgumentEncoder layout(floats(1));
    const auto pass = oneInput(c, layout);
    if (!pass)
        return;
    const auto &[p, src, dst] = *pass;
    const float k = std::clamp(p.f(0) * globalsOf(c.arguments).intensity, 0.0f, 1.0f);
    const float sw = static_cast<float>(src.width()), sh = static_cast<float>(src.height());
    forEachPixel(src, dst, r, [&](std::size_t x, std::size_t y, Float4) {
        const Float2 uv = uvOf(x, y, dst);
        const float qx = uv.x * 2.0f - 1.0f, qy = uv.y * 2.0f - 1.0f;
        const float m = 1.0f - k * (1.0f - (qx * qx + qy * qy) * 0.5f) * 0.5f;
        return readBilinear(src, (qx * m + 1.0f) * 0.5f * sw, (qy * m + 1.0f) * 0.5f * sh);
    });
}

// Adds a tinted halo of the bright parts: the brightness above 0.6 averaged over eight
// points on a ring (radius offsetScale × 2 % of the width, at least a pixel), times
// each channel's offset × 2, times the strength.
void glow(const KernelContext &c, const GridRegion &r)
{
    static const ArgumentEncoder layout(floats(5));
    const auto pass = oneInput(c, layout);
    if (!pass)
        return;
    const auto &[p, src, dst] = *pass;
    const float strength = p.f(0) * globalsOf(c.arguments).intensity;
    const float tint[3] = {p.f(1) * 2.0f, p.f(2) * 2.0f, p.f(3) * 2.0f};
    const float radius = std::max(1.0f, p.f(4) * 0.02f * static_cast<float>(dst.width()));
    std::int64_t ring[8][2];
    for (int i = 0; i < 8; ++i) {
        const float a = static_cast<float>(i) * kPi / 4.0f;
        ring[i][0] = std::lround(radius * std::cos(a));
        ring[i][1] = std::lround(radius * std::sin(a));
    }
    forEachPixel(src, dst, r, [&](std::size_t x, std::size_t y, Float4 in) {
        float bright = 0;
        for (const auto &o : ring)
            bright += std::max(0.0f, luma(readClamped(src, static_cast<std::int64_t>(x) + o[0],
                                                      static_cast<std::int64_t>(y) + o[1])) -
                                         0.6f);
        const float halo = bright / (8.0f * 0.4f) * strength;
        return Float4{in.x + halo * tint[0], in.y + halo * tint[1], in.z + halo * tint[2], in.w};
    });
}

}  // namespace

void addOpticsKernels(std::vector<NodeKernel> &out)
{
    const auto written = textureBits({1});
    out.push_back({"vignetteKernel", vignette, standardArguments(floats(3)), written});
    out.push_back({"lensDistortionKernel", lensDistortion, standardArguments(floats(1)), written});
    out.push_back({"colorShiftKernel", colorShift, standardArguments(floats(4)), written});
    out.push_back({"directionalBlurKernel", directionalBlur, standardArguments(floats(5)), written});
    out.push_back({"fisheyeKernel", fisheye, standardArguments(floats(1)), written});
    out.push_back({"glowKernel", glow, standardArguments(floats(5)), written});
}

}  // namespace platform::gpu::effectnodes
