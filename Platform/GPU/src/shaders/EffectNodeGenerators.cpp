// Generators and overlays: noise, ramp, rectangle, the rectangular frame cell, image
// copy, overlay noise, the sprocket hole and the rounded overlay.
#include "EffectNodeSupport.h"
#include "EffectRows.h"
#include "FrameCellRows.h"

namespace platform::gpu::effectnodes {

namespace {

using T = ArgumentType;

const std::vector<ArgumentType> kNoiseMembers = {T::float1, T::float2, T::float1, T::float1,
                                                 T::float1, T::long3,  T::boolean};
struct Long3 {
    std::int64_t x, y, z;
};
const std::vector<ArgumentType> kRampMembers = {T::float1, T::float1, T::float2};
const std::vector<ArgumentType> kRectangleMembers = {T::float2, T::float2, T::float4};
const std::vector<ArgumentType> kFrameMembers = {T::float1, T::float2, T::float2, T::float2, T::float2,
                                                 T::float1, T::boolean, T::boolean, T::boolean};
const std::vector<ArgumentType> kSprocketMembers = {T::float2, T::float2, T::float1, T::float4,
                                                    T::float4, T::float2, T::boolean};

// A noise field at texture 0: value noise at (u × scale.x, v × scale.y) with a third
// coordinate start; each dimension moves with the frame time by its entry of the
// animated dimensions; value offset + amplitude × 2 × (noise − ½), clamped to [0, 1]
// and raised to the exponent (one at 0 or below). Monochrome: one field for the three
// channels, else one each. Opaque.
void noise(const KernelContext &c, const GridRegion &r)
{
    static const ArgumentEncoder layout(kNoiseMembers);
    const Params p(c.arguments, 2, layout);
    const auto dst = c.arguments.texture(0);
    if (!p.complete() || !dst.valid())
        return;
    const float t = globalsOf(c.arguments).time;
    const float start = p.f(0);
    const Float2 scale = p.f2(1);
    const float amplitude = p.f(2), offset = p.f(3);
    const float exponent = p.f(4) > 0 ? p.f(4) : 1.0f;
    const auto dims = p.get<Long3>(5);
    const float move[3] = {static_cast<float>(std::clamp<std::int64_t>(dims.x, -1000, 1000)),
                           static_cast<float>(std::clamp<std::int64_t>(dims.y, -1000, 1000)),
                           static_cast<float>(std::clamp<std::int64_t>(dims.z, -1000, 1000))};
    const bool mono = p.flag(6);
    // The lattice is coarse (cells many pixels wide): each channel keeps its last cell.
    const float z = start + t * move[2];
    const bool plain = effects::plainRoads();
    const auto shaped = [&](float n) {
        const float v = clamp01(offset + amplitude * 2.0f * (n - 0.5f));
        return exponent == 1.0f ? v : std::pow(v, exponent);
    };
    if (plain) {
        forEachPixel(TextureAccess{}, dst, r, [&](std::size_t x, std::size_t y, Float4) {
            const Float2 uv = uvOf(x, y, dst);
            const auto field = [&](std::uint32_t seed) {
                return shaped(valueNoise3(uv.x * scale.x + t * move[0], uv.y * scale.y + t * move[1], z, seed));
            };
            const float red = field(101u);
            if (mono)
                return Float4{red, red, red, 1.0f};
            return Float4{red, field(211u), field(307u), 1.0f};
        });
        return;
    }
    // Every channel and both slices of the field take the same coordinates: each
    // column's place on the lattice is found once for the tile, each row's once.
    const std::size_t x1 = std::min(r.x1, dst.width()), y1 = std::min(r.y1, dst.height());
    if (r.x0 >= x1 || r.y0 >= y1)
        return;
    const std::size_t n = x1 - r.x0;
    using Place = ValueNoise3Cells::Place;
    thread_local std::vector<Place> columns;
    thread_local std::vector<Float4> out;
    columns.clear();
    for (std::size_t i = 0; i < n; ++i)
        columns.emplace_back(uvOf(r.x0 + i, r.y0, dst).x * scale.x + t * move[0]);
    out.resize(n);
    ValueNoise3Cells cells[3] = {{z, 101u}, {z, 211u}, {z, 307u}};
    for (std::size_t y = r.y0; y < y1; ++y) {
        const Place row(uvOf(r.x0, y, dst).y * scale.y + t * move[1]);
        for (std::size_t i = 0; i < n; ++i) {
            const float red = shaped(cells[0](columns[i], row));
            out[i] = mono ? Float4{red, red, red, 1.0f}
                          : Float4{red, shaped(cells[1](columns[i], row)), shaped(cells[2](columns[i], row)), 1.0f};
        }
        dst.writeRow(r.x0, y, 0, n, out.data());
    }
}

// A gradient at texture 0 through the stops of buffers 3 (positions) and 4 (premultiplied
// colours), as many as the number of colours and both buffers hold: along x (style 0),
// y (1) or the distance from the middle × 2 (2), shifted by the offset; before the
// first stop its colour, after the last the last's.
void ramp(const KernelContext &c, const GridRegion &r)
{
    static const ArgumentEncoder layout(kRampMembers);
    const Params p(c.arguments, 2, layout);
    const auto dst = c.arguments.texture(0);
    if (!p.complete() || !dst.valid())
        return;
    const auto positionBytes = c.arguments.buffer(3), colorBytes = c.arguments.buffer(4);
    const float wanted = p.f(1);
    std::size_t count = wanted > 0 ? static_cast<std::size_t>(std::min(wanted, 1.0e6f)) : 0;
    count = std::min({count, positionBytes.size() / 4, colorBytes.size() / 16});
    if (count == 0)
        return;
    std::vector<float> positions(count);
    std::vector<Float4> colors(count);
    std::memcpy(positions.data(), positionBytes.data(), count * 4);
    std::memcpy(colors.data(), colorBytes.data(), count * 16);
    const int style = static_cast<int>(std::lround(p.f(0)));
    const Float2 offset = p.f2(2);
    forEachPixel(TextureAccess{}, dst, r, [&](std::size_t x, std::size_t y, Float4) {
        const Float2 uv = uvOf(x, y, dst);
        float t = 0;
        if (style == 0)
            t = uv.x + offset.x;
        else if (style == 2)
            t = std::sqrt((uv.x - 0.5f - offset.x) * (uv.x - 0.5f - offset.x) +
                          (uv.y - 0.5f - offset.y) * (uv.y - 0.5f - offset.y)) * 2.0f;
        else
            t = uv.y + offset.y;
        if (!(t > positions[0]))
            return colors[0];
        for (std::size_t i = 1; i < count; ++i)
            if (t <= positions[i]) {
                const float span = positions[i] - positions[i - 1];
                return span > 0 ? lerp4(colors[i - 1], colors[i], (t - positions[i - 1]) / span) : colors[i];
            }
        return colors[count - 1];
    });
}

// A rectangle of the colour at texture 0 (centre and size as fractions of the
// destination, y from the top), transparent black around it.
void rectangleShape(const KernelContext &c, const GridRegion &r)
{
    static const ArgumentEncoder layout(kRectangleMembers);
    const Params p(c.arguments, 2, layout);
    const auto dst = c.arguments.texture(0);
    if (!p.complete() || !dst.valid())
        return;
    const Float2 centre = p.f2(0), size = p.f2(1);
    const Float4 color = p.f4(2);
    forEachPixel(TextureAccess{}, dst, r, [&](std::size_t x, std::size_t y, Float4) {
        const Float2 uv = uvOf(x, y, dst);
        const bool inside = std::fabs(uv.x - centre.x) <= size.x * 0.5f && std::fabs(uv.y - centre.y) <= size.y * 0.5f;
        return inside ? color : Float4{};
    });
}

// Signed distance from a rounded rectangle (negative inside), all in pixels.
float roundedBoxDistance(float px, float py, float halfW, float halfH, float radius)
{
    radius = std::clamp(radius, 0.0f, std::min(halfW, halfH));
    const float qx = std::fabs(px) - halfW + radius, qy = std::fabs(py) - halfH + radius;
    const float ox = std::max(qx, 0.0f), oy = std::max(qy, 0.0f);
    return std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0f) - radius;
}

// One cell of a frame layout: texture 1 gets the cell's mask (white inside a rounded
// rectangle of the size at the centre moved by the frame offset, corner radius ×
// the shorter half side), texture 3 the picture (texture 0) filling the cell (its
// proportions kept, the excess cut),
// scaled by the camera scale, moved by the camera offset and mirrored as asked,
// both left as they were outside the cell (textures 2 and 4 are the same two, read
// back), so the cells of a layout draw one after the other into one pair. With the
// orientation lock a landscape output swaps the cell's width and height.
void rectangularFrame(const KernelContext &c, const GridRegion &r)
{
    static const ArgumentEncoder layout(kFrameMembers);
    const Params p(c.arguments, 2, layout);
    const auto src = c.arguments.texture(0), mask = c.arguments.texture(1), picture = c.arguments.texture(3);
    const auto maskBefore = c.arguments.texture(2);
    if (!p.complete() || !src.valid() || !mask.valid())
        return;
    Float2 size = p.f2(1);
    const Float2 centre = p.f2(2) + p.f2(4), camera = p.f2(3);
    const float scale = p.f(5) > 0 ? p.f(5) : 1.0f;
    const bool mirrorX = p.flag(6), mirrorY = p.flag(7);
    const float w = static_cast<float>(mask.width()), h = static_cast<float>(mask.height());
    if (p.flag(8) && w > h)
        std::swap(size.x, size.y);
    const float halfW = size.x * 0.5f * w, halfH = size.y * 0.5f * h;
    const float radius = clamp01(p.f(0)) * std::min(halfW, halfH);
    const float sw = static_cast<float>(src.width()), sh = static_cast<float>(src.height());
    // A pixel's position from the cell's centre, whether it is inside the cell, and the
    // source coordinates it reads: the picture keeps its proportions, it fills the
    // cell, the excess cut. The column's coordinate depends on x alone, the row's on y.
    const float cellAspect = halfW / halfH, pictureAspect = sw / sh;
    const float fitX = std::min(1.0f, cellAspect / pictureAspect), fitY = std::min(1.0f, pictureAspect / cellAspect);
    const auto columnOf = [&](std::size_t x) { return cellPosition(x, centre.x, w); };
    const auto rowOf = [&](std::size_t y) { return cellPosition(y, centre.y, h); };
    const auto inside = [&](float px, float py) {
        return halfW > 0 && halfH > 0 && roundedBoxDistance(px, py, halfW, halfH, radius) <= 0;
    };
    const auto sourceX = [&](float px) { return cellSource(px, halfW, scale, fitX, mirrorX, camera.x, sw); };
    const auto sourceY = [&](float py) { return cellSource(py, halfH, scale, fitY, mirrorY, camera.y, sh); };

    const std::size_t x1 = std::min(r.x1, mask.width()), y1 = std::min(r.y1, mask.height());
    if (r.x0 >= x1 || r.y0 >= y1)
        return;
    if (frameCellRowsApply(src, mask, maskBefore, picture, x1, y1)) {
        const float key[] = {centre.x, w, halfW, halfH, scale, sw, sh, camera.x, mirrorX ? 1.0f : 0.0f};
        frameCellRows(FrameCell{columnOf, rowOf, inside, sourceX, sourceY, nullptr}, key, src, mask, picture, r, x1, y1);
        return;
    }
    forEachPixel(maskBefore, mask, r, [&](std::size_t x, std::size_t y, Float4 before) {
        const float px = columnOf(x), py = rowOf(y);
        const bool in = inside(px, py);
        if (in && picture.valid() && x < picture.width() && y < picture.height())
            picture.write(readBilinear(src, sourceX(px), sourceY(py)), x, y);
        return in ? Float4{1, 1, 1, 1} : before;
    });
}

// The image at texture 0 stretched over texture 1, bilinearly.
void imageCopy(const KernelContext &c, const GridRegion &r)
{
    const auto image = c.arguments.texture(0), dst = c.arguments.texture(1);
    if (!image.valid() || image.width() == 0 || image.height() == 0)
        return;
    const float sx = static_cast<float>(image.width()) / static_cast<float>(std::max<std::size_t>(1, dst.width()));
    const float sy = static_cast<float>(image.height()) / static_cast<float>(std::max<std::size_t>(1, dst.height()));
    forEachPixel(TextureAccess{}, dst, r, [&](std::size_t x, std::size_t y, Float4) {
        return readBilinear(image, (static_cast<float>(x) + 0.5f) * sx, (static_cast<float>(y) + 0.5f) * sy);
    });
}

// Roughens the picture's border (texture 0 → 1): within a band of 1 % + size × 5 % of
// the shorter side from the edge, as far in as noise reaches (new noise 1 + pulse × 10
// times a second), the picture darkens towards black by the roughness × intensity.
void overlayNoise(const KernelContext &c, const GridRegion &r)
{
    static const ArgumentEncoder layout(floats(3));
    const auto pass = oneInput(c, layout);
    if (!pass)
        return;
    const auto &[p, src, dst] = *pass;
    const Globals g = globalsOf(c.arguments);
    const float amount = clamp01(p.f(0) * g.intensity);
    const float w = static_cast<float>(dst.width()), h = static_cast<float>(dst.height());
    const float band = (0.01f + clamp01(p.f(1)) * 0.05f) * std::min(w, h);
    const float cell = 2.0f + clamp01(p.f(1)) * 20.0f;
    const std::uint32_t seed = seedOf(std::floor(g.time * (1.0f + clamp01(p.f(2)) * 10.0f)));
    forEachPixel(src, dst, r, [&](std::size_t x, std::size_t y, Float4 in) {
        const float fx = static_cast<float>(x) + 0.5f, fy = static_cast<float>(y) + 0.5f;
        const float edge = std::min({fx, w - fx, fy, h - fy});
        if (edge >= band)
            return in;
        const float reach = band * (0.5f + valueNoise(fx / cell, fy / cell, seed));
        if (edge >= reach)
            return in;
        const float k = 1.0f - amount;
        return Float4{in.x * k, in.y * k, in.z * k, in.w};
    });
}

// The sprocket layer at texture 0: a rounded hole (size and position as fractions,
// moved by the jitter offset, corner radius × the shorter half side) in the background
// colour, ringed by a border of the border colour a fifth of the shorter half side
// wide; transparent elsewhere. With the orientation lock a landscape layer swaps the
// hole's width and height.
void sprocket(const KernelContext &c, const GridRegion &r)
{
    static const ArgumentEncoder layout(kSprocketMembers);
    const Params p(c.arguments, 2, layout);
    const auto dst = c.arguments.texture(0);
    if (!p.complete() || !dst.valid())
        return;
    Float2 size = p.f2(0);
    const Float2 position = p.f2(1) + p.f2(5);
    const Float4 background = p.f4(3), border = p.f4(4);
    const float w = static_cast<float>(dst.width()), h = static_cast<float>(dst.height());
    if (p.flag(6) && w > h)
        std::swap(size.x, size.y);
    const float halfW = std::max(0.0f, size.x) * 0.5f * w, halfH = std::max(0.0f, size.y) * 0.5f * h;
    const float shorter = std::min(halfW, halfH);
    const float radius = clamp01(p.f(2)) * shorter, ring = shorter * 0.2f;
    forEachPixel(TextureAccess{}, dst, r, [&](std::size_t x, std::size_t y, Float4) {
        if (shorter <= 0)
            return Float4{};
        const float d = roundedBoxDistance(static_cast<float>(x) + 0.5f - position.x * w,
                                           static_cast<float>(y) + 0.5f - position.y * h, halfW, halfH, radius);
        return d <= 0 ? background : d <= ring ? border : Float4{};
    });
}

// The picture (0 → 1) inside a rounded window of 75 % + overlaySize × 25 % of each
// side (corner radius × the shorter half side), black outside, with a dark grey frame
// line of frameBorderSize × 2 % of the shorter side; the window jumps by up to
// frameJitter × 1 % and the picture inside it by up to overlayJitter × 0.5 % of the
// width, twelve times a second.
void roundedOverlay(const KernelContext &c, const GridRegion &r)
{
    static const ArgumentEncoder layout(floats(5));
    const auto pass = oneInput(c, layout);
    if (!pass)
        return;
    const auto &[p, src, dst] = *pass;
    const Globals g = globalsOf(c.arguments);
    const float w = static_cast<float>(dst.width()), h = static_cast<float>(dst.height());
    const std::uint32_t frame = seedOf(std::floor(g.time * 12.0f));
    const float jitter = clamp01(p.f(3)) * 0.01f * g.intensity, inner = clamp01(p.f(4)) * 0.005f * w * g.intensity;
    const float cx = (0.5f + (unit(hash3(frame, 1, 0)) - 0.5f) * jitter) * w;
    const float cy = (0.5f + (unit(hash3(frame, 2, 0)) - 0.5f) * jitter) * h;
    const float sx = (unit(hash3(frame, 3, 0)) - 0.5f) * inner, sy = (unit(hash3(frame, 4, 0)) - 0.5f) * inner;
    const float fraction = 0.75f + clamp01(p.f(1)) * 0.25f;
    const float halfW = fraction * 0.5f * w, halfH = fraction * 0.5f * h;
    const float radius = clamp01(p.f(0)) * std::min(halfW, halfH);
    const float line = clamp01(p.f(2)) * 0.02f * std::min(w, h);
    forEachPixel(src, dst, r, [&](std::size_t x, std::size_t y, Float4 in) {
        const float fx = static_cast<float>(x) + 0.5f, fy = static_cast<float>(y) + 0.5f;
        const float d = roundedBoxDistance(fx - cx, fy - cy, halfW, halfH, radius);
        if (d > 0)
            return d <= line ? Float4{0.1f, 0.1f, 0.1f, in.w} : Float4{0, 0, 0, in.w};
        return readBilinear(src, fx + sx, fy + sy);
    });
}

}  // namespace

void addGeneratorKernels(std::vector<NodeKernel> &out)
{
    out.push_back({"noiseKernel", noise, standardArguments(kNoiseMembers), textureBits({0})});
    out.push_back({"rampKernel", ramp, standardArguments(kRampMembers), textureBits({0})});
    out.push_back({"rectangleShapeKernel", rectangleShape, standardArguments(kRectangleMembers), textureBits({0})});
    out.push_back({"rectangularFrameKernel", rectangularFrame,
                   {{0, kFrameMembers}, uvMapArguments(), {2, kFrameMembers}}, textureBits({1, 2, 3, 4})});
    out.push_back({"imageCopyKernel", imageCopy, {globalArguments(), uvMapArguments()}, textureBits({1})});
    out.push_back({"overlayNoiseKernel", overlayNoise, standardArguments(floats(3)), textureBits({1})});
    out.push_back({"sprocketKernel", sprocket, standardArguments(kSprocketMembers), textureBits({0})});
    out.push_back({"roundedOverlayKernel", roundedOverlay, standardArguments(floats(5)), textureBits({1})});
}

}  // namespace platform::gpu::effectnodes
