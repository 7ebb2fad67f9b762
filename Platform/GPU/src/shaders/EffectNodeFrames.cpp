// Frame cells of the frame system beside the rectangular one: the circular window.
#include "EffectNodeSupport.h"

namespace platform::gpu::effectnodes {

namespace {

using T = ArgumentType;

// size, centre, softness, camera offset, frame offset, camera scale, mirror x, mirror y,
// orientation lock
const std::vector<ArgumentType> kCircleMembers = {T::float2, T::float2, T::float1, T::float2, T::float2,
                                                  T::float1, T::boolean, T::boolean, T::boolean};

// A circular cell: texture 1 gets the window's mask (white inside a circle of the
// shorter half side of the cell, at the centre moved by the frame offset, its edge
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
    const float radius = 0.5f * std::min(size.x * w, size.y * h);
    const float inner = radius * (1.0f - softness);
    const float sw = static_cast<float>(src.width()), sh = static_cast<float>(src.height());
    forEachPixel(maskBefore, mask, r, [&](std::size_t x, std::size_t y, Float4 before) {
        const float px = static_cast<float>(x) + 0.5f - centre.x * w, py = static_cast<float>(y) + 0.5f - centre.y * h;
        const float d = std::sqrt(px * px + py * py);
        if (!(radius > 0) || d > radius)
            return before;
        const float alpha = d <= inner ? 1.0f : 1.0f - smoothstep(inner, radius, d);
        if (picture.valid() && x < picture.width() && y < picture.height()) {
            float u = px / (2.0f * radius) / scale, v = py / (2.0f * radius) / scale;
            if (mirrorX)
                u = -u;
            if (mirrorY)
                v = -v;
            const Float4 pic = readBilinear(src, (u + 0.5f + camera.x) * sw, (v + 0.5f + camera.y) * sh);
            const Float4 was = picture.read(x, y);
            picture.write(was + (pic - was) * alpha, x, y);
        }
        return before + (Float4{1, 1, 1, 1} - before) * alpha;
    });
}

}  // namespace

void addFrameKernels(std::vector<NodeKernel> &out)
{
    out.push_back({"circularFrameKernel", circularFrame,
                   {{0, kCircleMembers}, uvMapArguments(), {2, kCircleMembers}}, textureBits({1, 2, 3, 4})});
}

}  // namespace platform::gpu::effectnodes
