// Film effects: film roll, bloom, chroma damage (and its two converters), the grain
// generators, dust, scratches, scan lines and the light leaks.
#include "EffectNodeSupport.h"
#include "EffectRows.h"

namespace platform::gpu::effectnodes {

namespace {

// The picture as a strip of frames rolling past: frames of the picture's height
// separated by black bars of borderSize × 30 % of it, moved by a vertical jitter
// (jitter × 5 % of the height, a new offset 24 times a second); black side margins of
// (1 − filmSize) × 15 % of the width.
void filmRoll(const KernelContext &c, const GridRegion &r)
{
    static const ArgumentEncoder layout(floats(3));
    const auto pass = oneInput(c, layout);
    if (!pass)
        return;
    const auto &[p, src, dst] = *pass;
    const Globals g = globalsOf(c.arguments);
    const float h = static_cast<float>(dst.height()), w = static_cast<float>(dst.width());
    const float period = h * (1.0f + clamp01(p.f(1)) * 0.3f);
    const float frame = std::floor(g.time * 24.0f);
    const float offset = (unit(hash3(seedOf(frame), 17u, 3u)) - 0.5f) * clamp01(p.f(2)) * 0.05f * h * g.intensity;
    const float margin = (1.0f - clamp01(p.f(0))) * 0.15f * w;
    forEachPixel(src, dst, r, [&](std::size_t x, std::size_t y, Float4) {
        const float fx = static_cast<float>(x) + 0.5f;
        float yy = std::fmod(static_cast<float>(y) + 0.5f + offset, period);
        if (yy < 0)
            yy += period;
        if (yy >= h || fx < margin || fx > w - margin)
            return Float4{0, 0, 0, 1};
        return readClamped(src, static_cast<std::int64_t>(x), static_cast<std::int64_t>(yy));
    });
}

// Source (0) + the blurred highlights (2) → 1: the picture plus the blur × intensity,
// plus what of the blur lies above the threshold, tinted by the glow colour (a hue),
// × glow intensity; all scaled by the global intensity.
void bloom(const KernelContext &c, const GridRegion &r)
{
    static const ArgumentEncoder layout(floats(4));
    const Params p(c.arguments, 2, layout);
    const auto blur = c.arguments.texture(2);
    if (!p.complete() || !blur.valid() || blur.width() == 0 || blur.height() == 0)
        return;
    const float gi = globalsOf(c.arguments).intensity;
    const float amount = p.f(0) * gi, glowAmount = p.f(1) * gi;
    const float threshold = std::clamp(p.f(2), 0.0f, 0.999f);
    const Float4 tint = hueColor(p.f(3), 0.6f);
    forEachPixelOfTwo(c.arguments.texture(0), blur, c.arguments.texture(1), r, [&](std::size_t, std::size_t, Float4 in, Float4 b) {
        const auto over = [&](float v) { return std::max(0.0f, v - threshold) / (1.0f - threshold); };
        return Float4{in.x + b.x * amount + over(b.x) * tint.x * glowAmount,
                      in.y + b.y * amount + over(b.y) * tint.y * glowAmount,
                      in.z + b.z * amount + over(b.z) * tint.z * glowAmount, in.w};
    });
}

// BT.709 luma and colour differences; chroma holds (Cb + ½, Cr + ½, ½, 1), luma (Y, Y, Y, 1).
constexpr float kKr = 0.2126f, kKb = 0.0722f, kKg = 1.0f - kKr - kKb;
void rgbToChromaLuma(const KernelContext &c, const GridRegion &r)
{
    const auto src = c.arguments.texture(0), chroma = c.arguments.texture(1), lumaOut = c.arguments.texture(2);
    if (!src.valid() || !chroma.valid() || !lumaOut.valid())
        return;
    forEachPixel(src, chroma, r, [&](std::size_t x, std::size_t y, Float4 in) {
        const float yv = kKr * in.x + kKg * in.y + kKb * in.z;
        if (x < lumaOut.width() && y < lumaOut.height())
            lumaOut.write(Float4{yv, yv, yv, 1.0f}, x, y);
        return Float4{(in.z - yv) / (2.0f * (1.0f - kKb)) + 0.5f, (in.x - yv) / (2.0f * (1.0f - kKr)) + 0.5f, 0.5f,
                      1.0f};
    });
}
void chromaLumaToRGB(const KernelContext &c, const GridRegion &r)
{
    const auto chroma = c.arguments.texture(0), lumaIn = c.arguments.texture(1);
    if (!chroma.valid() || !lumaIn.valid() || lumaIn.width() == 0 || lumaIn.height() == 0)
        return;
    forEachPixelOfTwo(chroma, lumaIn, c.arguments.texture(2), r, [&](std::size_t, std::size_t, Float4 ch, Float4 luma) {
        const float yv = luma.x;
        const float cb = ch.x - 0.5f, cr = ch.y - 0.5f;
        const float red = yv + 2.0f * (1.0f - kKr) * cr, blue = yv + 2.0f * (1.0f - kKb) * cb;
        return Float4{red, (yv - kKr * red - kKb * blue) / kKg, blue, 1.0f};
    });
}
// Chroma (0) → 1: each band of rows slides sideways by hashed noise (up to intensity ×
// 4 % of the width) and bleeds over five taps intensity × 1 % of the width apart.
void chromaDamage(const KernelContext &c, const GridRegion &r)
{
    static const ArgumentEncoder layout(floats(1));
    const auto pass = oneInput(c, layout);
    if (!pass)
        return;
    const auto &[p, src, dst] = *pass;
    const Globals g = globalsOf(c.arguments);
    const float amount = p.f(0) * g.intensity, w = static_cast<float>(dst.width());
    const std::uint32_t seed = seedOf(std::floor(g.time * 8.0f));
    forEachPixel(src, dst, r, [&](std::size_t x, std::size_t y, Float4) {
        const Float2 uv = uvOf(x, y, dst);
        const float shift = (valueNoise(uv.y * 30.0f, 0.5f, seed) - 0.5f) * 2.0f * amount * 0.04f * w;
        const float step = amount * 0.01f * w;
        Float4 sum{};
        for (int i = -2; i <= 2; ++i)
            sum += readBilinear(src, static_cast<float>(x) + 0.5f + shift + static_cast<float>(i) * step,
                                static_cast<float>(y) + 0.5f);
        return sum * 0.2f;
    });
}

// Single-channel grain (texture 0, R8): cells of 1 + scale × 3 pixels, each the mean
// of two hashed values (a softer distribution than one), spread around ½ by
// roughness; a new pattern for every frame time (× the speed).
void grain(const KernelContext &c, const GridRegion &r)
{
    static const ArgumentEncoder layout(floats(3));
    const Params p(c.arguments, 2, layout);
    if (!p.complete())
        return;
    const Globals g = globalsOf(c.arguments);
    const float cell = 1.0f + clamp01(p.f(0)) * 3.0f, spread = p.f(1) * 2.0f;
    const std::uint32_t seed = seedOf(g.time * (0.5f + clamp01(p.f(2))));
    forEachPixel(TextureAccess{}, c.arguments.texture(0), r, [&](std::size_t x, std::size_t y, Float4) {
        const auto cx = static_cast<std::int64_t>(static_cast<float>(x) / cell);
        const auto cy = static_cast<std::int64_t>(static_cast<float>(y) / cell);
        const float n = (hash01(cx, cy, seed) + hash01(cx, cy, seed ^ 0x5bd1e995u)) * 0.5f;
        const float v = 0.5f + (n - 0.5f) * spread;
        return Float4{v, v, v, 1.0f};
    });
}

// Single-channel grain, second kind: smooth value noise of cell size 1 + size × 2
// pixels mixed with per-pixel hash by roughness, spread around ½ by intensity and
// shifted by (colour − ½) × intensity / 10.
void grain2(const KernelContext &c, const GridRegion &r)
{
    static const ArgumentEncoder layout(floats(4));
    const Params p(c.arguments, 2, layout);
    if (!p.complete())
        return;
    const Globals g = globalsOf(c.arguments);
    const float intensity = p.f(0) * g.intensity, bias = (p.f(1) - 0.5f) * 0.1f * intensity;
    const float cell = 1.0f + clamp01(p.f(2)) * 2.0f, rough = clamp01(p.f(3));
    const std::uint32_t seed = seedOf(g.time);
    forEachPixel(TextureAccess{}, c.arguments.texture(0), r, [&](std::size_t x, std::size_t y, Float4) {
        const float smoothPart = valueNoise(static_cast<float>(x) / cell, static_cast<float>(y) / cell, seed);
        const float n = smoothPart + (hash01(static_cast<std::int64_t>(x), static_cast<std::int64_t>(y), ~seed) - smoothPart) * rough;
        const float v = 0.5f + (n - 0.5f) * 2.0f * intensity + bias;
        return Float4{v, v, v, 1.0f};
    });
}

// The dust node builds its specks from other nodes; its own kernel copies 0 → 1.
void dust(const KernelContext &c, const GridRegion &r)
{
    forEachPixel(c.arguments.texture(0), c.arguments.texture(1), r, [](std::size_t, std::size_t, Float4 in) { return in; });
}

// Up to ten vertical scratches (1 + number × 9), spread around the position, tilted by
// the rotation, a pixel plus up to 0.4 % of the width wide by size; they jump to new places
// 2 + speed × 22 times a second, each shown unless its flicker draw falls under
// flicker × 0.6, and their strength along the scratch varies by the noise amount.
// Colour: black (0) to white (1). Without a source (generator) the scratches are drawn
// over transparent black with their coverage as alpha.
void scratches(const KernelContext &c, const GridRegion &r)
{
    static const ArgumentEncoder layout(floats(9));
    const Params p(c.arguments, 2, layout);
    const auto src = c.arguments.texture(0), dst = c.arguments.texture(1);
    if (!p.complete() || !dst.valid())
        return;
    const Globals g = globalsOf(c.arguments);
    const int count = 1 + static_cast<int>(clamp01(p.f(0)) * 9.0f);
    const float frame = std::floor(g.time * (2.0f + clamp01(p.f(2)) * 22.0f));
    const std::uint32_t fs = seedOf(frame);
    // At least a pixel wide.
    const float width = (1.0f + clamp01(p.f(3)) * 0.004f * static_cast<float>(dst.width())) /
                        static_cast<float>(std::max<std::size_t>(1, dst.width()));
    const float tilt = (p.f(5) - 0.5f) * 0.3f, flicker = clamp01(p.f(6)) * 0.6f, noise = clamp01(p.f(7));
    const float shade = clamp01(p.f(8)), strength = clamp01(g.intensity);
    struct Scratch {
        float x;
        bool shown;
        std::uint32_t seed;
    };
    Scratch lines[10];
    for (int i = 0; i < count; ++i)
        lines[i] = {p.f(4) + (unit(hash3(fs, i, 1)) - 0.5f) * p.f(1), unit(hash3(fs, i, 2)) >= flicker, hash3(fs, i, 3)};
    const bool hasSource = src.valid();
    forEachPixel(src, dst, r, [&](std::size_t x, std::size_t y, Float4 in) {
        const Float2 uv = uvOf(x, y, dst);
        float cover = 0;
        for (int i = 0; i < count; ++i) {
            if (!lines[i].shown)
                continue;
            const float d = std::fabs(uv.x - (lines[i].x + (uv.y - 0.5f) * tilt));
            if (d >= width)
                continue;
            const float along = 1.0f - noise * valueNoise(uv.y * 40.0f, 0.0f, lines[i].seed);
            cover = std::max(cover, (1.0f - smoothstep(0.0f, width, d)) * along);
        }
        cover *= strength;
        if (!hasSource)
            return Float4{shade * cover, shade * cover, shade * cover, cover};
        return Float4{in.x + (shade - in.x) * cover, in.y + (shade - in.y) * cover, in.z + (shade - in.z) * cover,
                      in.w};
    });
}

// Horizontal lines, 40 + frequency × 460 per picture height, moving down at speed × 2
// lines a second; the picture is darkened by fade × (1 − line) (fade is shown as the
// intensity). Without a source the line pattern itself is drawn (white lines on black).
void scanlines(const KernelContext &c, const GridRegion &r)
{
    static const ArgumentEncoder layout(floats(3));
    const Params p(c.arguments, 2, layout);
    const auto src = c.arguments.texture(0), dst = c.arguments.texture(1);
    if (!p.complete() || !dst.valid())
        return;
    const Globals g = globalsOf(c.arguments);
    const float lines = 40.0f + clamp01(p.f(0)) * 460.0f, move = g.time * p.f(1) * 2.0f;
    const float fade = clamp01(p.f(2) * g.intensity);
    const bool hasSource = src.valid();
    forEachPixel(src, dst, r, [&](std::size_t x, std::size_t y, Float4 in) {
        const float v = uvOf(x, y, dst).y;
        const float line = 0.5f + 0.5f * std::sin(2.0f * kPi * (v * lines - move));
        if (!hasSource)
            return Float4{line, line, line, 1.0f};
        const float k = 1.0f - fade * (1.0f - line);
        return Float4{in.x * k, in.y * k, in.z * k, in.w};
    });
}

// A soft blob of light entering from the edge: its centre on a circle of radius 0.6
// around the middle at angle rotation × 2π (drifting slowly), radius 0.2 + size × 0.8,
// brightness flickering by the flicker amount.
struct Leak {
    float cx, cy, radius, flicker;
    float at(const Float2 &uv, float aspect, float &distance) const
    {
        const float dx = (uv.x - cx) * aspect, dy = uv.y - cy;
        distance = std::sqrt(dx * dx + dy * dy) / radius;
        return std::exp(-distance * distance * 3.0f) * flicker;
    }
};
Leak leakOf(float t, float size, float rotation, float flickerAmount)
{
    const float angle = rotation * 2.0f * kPi + 0.2f * std::sin(t * 0.3f);
    const float wave = 0.5f + 0.5f * std::sin(t * 13.0f + 2.0f * std::sin(t * 7.3f));
    return {0.5f + 0.6f * std::cos(angle), 0.5f + 0.6f * std::sin(angle), 0.2f + clamp01(size) * 0.8f,
            1.0f - clamp01(flickerAmount) * 0.5f * wave};
}

// The leak alone at texture 0: hue from the hue attribute, moving by colour speed ×
// 5 % a second and spread over the blob by the colour spread; premultiplied, opaque.
void lightLeak(const KernelContext &c, const GridRegion &r)
{
    static const ArgumentEncoder layout(floats(7));
    const Params p(c.arguments, 2, layout);
    const auto dst = c.arguments.texture(0);
    if (!p.complete() || !dst.valid())
        return;
    const Globals g = globalsOf(c.arguments);
    const Leak leak = leakOf(g.time, p.f(2), p.f(3), p.f(1));
    const float strength = p.f(0) * g.intensity;
    const float hue = p.f(4) + p.f(6) * 0.05f * g.time, spread = p.f(5) * 0.15f;
    const float aspect = static_cast<float>(dst.width()) / static_cast<float>(std::max<std::size_t>(1, dst.height()));
    const PixelFormat format = dst.pixelFormat();
    if (format == PixelFormat::bgra8Unorm || format == PixelFormat::rgba8Unorm) {
        // 8-bit destinations: the row loops, eight pixels at a time (the same bytes).
        const effects::LeakParams params{leak.cx, leak.cy, leak.radius, leak.flicker, strength, hue, spread, aspect,
                                         static_cast<float>(dst.width()), static_cast<float>(dst.height())};
        const std::size_t x1 = std::min(r.x1, dst.width()), y1 = std::min(r.y1, dst.height());
        for (std::size_t y = r.y0; r.x0 < x1 && y < y1; ++y)
            effects::rowFunctions().leakRow(params, format == PixelFormat::bgra8Unorm, r.x0, y,
                                            reinterpret_cast<std::uint8_t *>(dst.texelAddress(r.x0, y)), x1 - r.x0);
        return;
    }
    forEachPixel(TextureAccess{}, dst, r, [&](std::size_t x, std::size_t y, Float4) {
        float d = 0;
        const float a = clamp01(leak.at(uvOf(x, y, dst), aspect, d) * strength);
        const Float4 col = hueColor(hue + spread * (d - 0.5f), 0.8f);
        return Float4{col.x * a, col.y * a, col.z * a, 1.0f};
    });
}

// Source 0 → 1: the leak in the colour (red, green, blue), its brightness waving over
// the blob by colour speed and spread, screened over the picture. As a generator
// (texture 0 unbound) the leak over black.
void lightLeak2(const KernelContext &c, const GridRegion &r)
{
    static const ArgumentEncoder layout(floats(9));
    const Params p(c.arguments, 2, layout);
    const auto dst = c.arguments.texture(1);
    if (!p.complete() || !dst.valid())
        return;
    const Globals g = globalsOf(c.arguments);
    const Leak leak = leakOf(g.time, p.f(2), p.f(3), p.f(1));
    const float strength = p.f(0) * g.intensity;
    const Float4 base{p.f(4), p.f(5), p.f(6), 1.0f};
    const float speed = p.f(7) * 2.0f, spread = p.f(8) * 6.0f;
    const float aspect = static_cast<float>(dst.width()) / static_cast<float>(std::max<std::size_t>(1, dst.height()));
    const bool hasSource = c.arguments.texture(0).valid();
    forEachPixel(c.arguments.texture(0), dst, r, [&](std::size_t x, std::size_t y, Float4 in) {
        float d = 0;
        const float a = clamp01(leak.at(uvOf(x, y, dst), aspect, d) * strength);
        const float wave = 0.6f + 0.4f * (0.5f + 0.5f * std::sin(g.time * speed + d * spread));
        const Float4 l = base * (a * wave);
        if (!hasSource)
            in = Float4{0, 0, 0, 1};
        return Float4{1.0f - (1.0f - in.x) * (1.0f - l.x), 1.0f - (1.0f - in.y) * (1.0f - l.y),
                      1.0f - (1.0f - in.z) * (1.0f - l.z), in.w};
    });
}

}  // namespace

void addFilmKernels(std::vector<NodeKernel> &out)
{
    const auto to1 = textureBits({1});
    const auto to0 = textureBits({0});
    out.push_back({"filmRollKernel", filmRoll, standardArguments(floats(3)), to1});
    out.push_back({"bloomKernel", bloom, standardArguments(floats(4)), to1});
    out.push_back({"rgbToChromaLumaKernel", rgbToChromaLuma, {globalArguments(), uvMapArguments()}, textureBits({1, 2})});
    out.push_back({"chromaDamageKernel", chromaDamage, standardArguments(floats(1)), to1});
    out.push_back({"chromaLumaToRGBKernel", chromaLumaToRGB, {globalArguments(), uvMapArguments()}, textureBits({2})});
    out.push_back({"grainKernel", grain, standardArguments(floats(3)), to0});
    out.push_back({"grain2Kernel", grain2, standardArguments(floats(4)), to0});
    out.push_back({"dustKernel", dust, {globalArguments(), uvMapArguments()}, to1});
    out.push_back({"scratchesKernel", scratches, standardArguments(floats(9)), to1});
    out.push_back({"scanlinesKernel", scanlines, standardArguments(floats(3)), to1});
    out.push_back({"lightLeakKernel", lightLeak, standardArguments(floats(7)), to0});
    out.push_back({"lightLeak2Kernel", lightLeak2, standardArguments(floats(9)), to1});
}

}  // namespace platform::gpu::effectnodes
