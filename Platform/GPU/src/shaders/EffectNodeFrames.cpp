// Frame cells of the frame system beside the rectangular one (the circular window), and
// the Lanczos resampling of the looks' overlays.
#include "EffectNodeSupport.h"
#include "FrameCellRows.h"

namespace platform::gpu::effectnodes {

namespace {

using T = ArgumentType;

// size, centre, softness, camera offset, frame offset, camera scale, mirror x, mirror y,
// orientation lock
const std::vector<ArgumentType> kCircleMembers = {T::float2, T::float2, T::float1, T::float2, T::float2,
                                                  T::float1, T::boolean, T::boolean, T::boolean};

// A circular cell: texture 1 gets the window's mask (white inside a circle whose
// diameter is half the cell's smaller side times the picture's shorter side, at the centre moved by the frame offset, its edge
// feathered over softness × radius), texture 3 the picture (texture 0) fitted into the
// circle's square, scaled by the camera scale, moved by the camera offset and mirrored
// as asked, weighted by the mask. Outside the circle both are left as they were
// (textures 2 and 4, the same two, read back). With the orientation lock a landscape
// output swaps the cell's width and height.
void circularFrame(const KernelContext &c, const GridRegion &r)
{
    static const ArgumentEncoder layout(kCircleMembers);
    const Params p(c.arguments, 2, layout);
    const auto src = c.arguments.texture(0), mask = c.arguments.texture(1), maskBefore = c.arguments.texture(2);
    const auto picture = c.arguments.texture(3);
    if (!p.complete() || !src.valid() || !mask.valid())
        return;
    Float2 size = p.f2(0);
    const Float2 centre = p.f2(1) + p.f2(4), camera = p.f2(3);
    const float softness = clamp01(p.f(2));
    const float scale = p.f(5) > 0 ? p.f(5) : 1.0f;
    const bool mirrorX = p.flag(6), mirrorY = p.flag(7);
    const float w = static_cast<float>(mask.width()), h = static_cast<float>(mask.height());
    if (p.flag(8) && w > h)
        std::swap(size.x, size.y);
    // The circle's diameter is half the cell's smaller side in units of the picture's
    // shorter side: a cell of 1.3 (a frame size of 0.65) gives a circle of 0.65 of it.
    const float radius = 0.25f * std::min(size.x, size.y) * std::min(w, h);
    const float inner = radius * (1.0f - softness);
    const float sw = static_cast<float>(src.width()), sh = static_cast<float>(src.height());
    const auto columnOf = [&](std::size_t x) { return cellPosition(x, centre.x, w); };
    const auto rowOf = [&](std::size_t y) { return cellPosition(y, centre.y, h); };
    const auto inside = [&](float px, float py) { return radius > 0 && std::sqrt(px * px + py * py) <= radius; };
    const auto weight = [&](float px, float py) {
        const float d = std::sqrt(px * px + py * py);
        return d <= inner ? 1.0f : 1.0f - smoothstep(inner, radius, d);
    };
    const auto sourceX = [&](float px) { return cellSource(px, radius, scale, 1.0f, mirrorX, camera.x, sw); };
    const auto sourceY = [&](float py) { return cellSource(py, radius, scale, 1.0f, mirrorY, camera.y, sh); };
    const std::size_t x1 = std::min(r.x1, mask.width()), y1 = std::min(r.y1, mask.height());
    if (r.x0 >= x1 || r.y0 >= y1)
        return;
    if (frameCellRowsApply(src, mask, maskBefore, picture, x1, y1)) {
        const float key[] = {centre.x, w, radius, scale, sw, sh, camera.x, mirrorX ? 1.0f : 0.0f};
        frameCellRows(FrameCell{columnOf, rowOf, inside, sourceX, sourceY, weight}, key, src, mask, picture, r, x1, y1);
        return;
    }
    forEachPixel(maskBefore, mask, r, [&](std::size_t x, std::size_t y, Float4 before) {
        const float px = columnOf(x), py = rowOf(y);
        if (!inside(px, py))
            return before;
        const float alpha = weight(px, py);
        if (picture.valid() && x < picture.width() && y < picture.height()) {
            const Float4 pic = readBilinear(src, sourceX(px), sourceY(py));
            const Float4 was = picture.read(x, y);
            picture.write(was + (pic - was) * alpha, x, y);
        }
        return before + (Float4{1, 1, 1, 1} - before) * alpha;
    });
}

float lanczos3(float x)
{
    x = std::fabs(x);
    if (x < 1e-6f)
        return 1.0f;
    if (x >= 3.0f)
        return 0.0f;
    const float px = kPi * x;
    return 3.0f * std::sin(px) * std::sin(px / 3.0f) / (px * px);
}

// Texture 0 resampled over texture 1 with a Lanczos window of 3 lobes (widened by the
// reduction factor when shrinking), edges clamped; each output texel's weights are
// normalised. The look overlays use it when a frame's size differs from theirs.
void lanczosScale(const KernelContext &c, const GridRegion &r)
{
    const auto src = c.arguments.texture(0), dst = c.arguments.texture(1);
    if (!src.valid() || !dst.valid() || src.width() == 0 || src.height() == 0)
        return;
    const float sx = static_cast<float>(src.width()) / static_cast<float>(dst.width());
    const float sy = static_cast<float>(src.height()) / static_cast<float>(dst.height());
    const float fx = std::max(1.0f, sx), fy = std::max(1.0f, sy);
    const int rx = static_cast<int>(std::ceil(3.0f * fx)), ry = static_cast<int>(std::ceil(3.0f * fy));
    forEachPixel(TextureAccess{}, dst, r, [&](std::size_t x, std::size_t y, Float4) {
        const float cx = (static_cast<float>(x) + 0.5f) * sx - 0.5f, cy = (static_cast<float>(y) + 0.5f) * sy - 0.5f;
        const int x0 = static_cast<int>(std::floor(cx)), y0 = static_cast<int>(std::floor(cy));
        Float4 sum{};
        float total = 0;
        for (int j = y0 - ry + 1; j <= y0 + ry; ++j) {
            const float wy = lanczos3((static_cast<float>(j) - cy) / fy);
            if (wy == 0)
                continue;
            for (int i = x0 - rx + 1; i <= x0 + rx; ++i) {
                const float wgt = wy * lanczos3((static_cast<float>(i) - cx) / fx);
                if (wgt == 0)
                    continue;
                sum = sum + readClamped(src, i, j) * wgt;
                total += wgt;
            }
        }
        if (total == 0)
            return readClamped(src, x0, y0);
        const Float4 v = sum * (1.0f / total);
        return Float4{clamp01(v.x), clamp01(v.y), clamp01(v.z), clamp01(v.w)};
    });
}

}  // namespace

void addFrameKernels(std::vector<NodeKernel> &out)
{
    out.push_back({"circularFrameKernel", circularFrame,
                   {{0, kCircleMembers}, uvMapArguments(), {2, kCircleMembers}}, textureBits({1, 2, 3, 4})});
    out.push_back({"lanczosScaleKernel", lanczosScale, {globalArguments(), uvMapArguments()}, textureBits({1})});
}

}  // namespace platform::gpu::effectnodes
