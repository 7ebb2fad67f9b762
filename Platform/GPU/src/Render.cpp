// Render passes, executed like a tile-based GPU: the target is cut into fixed tiles;
// for each tile the attachments are loaded into tile memory (floats), every draw of
// the pass runs over the tile in order, and the tile is stored back when the
// attachment's store action says so. Tiles run in parallel; a pixel's result depends
// only on the draws, never on the order of tiles or the number of threads.

#include "Internal.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace platform::gpu::detail {

namespace {

// Wide, short tiles: a tile's rows are long runs of its textures' memory (which the
// CPU's prefetchers follow), a 4K frame's row is one span per draw (each span has a
// cost of its own), and its tile memory stays within the nearer caches.
constexpr std::size_t kTileWidth = 4096;
constexpr std::size_t kTileHeight = 2;
constexpr std::size_t kLinePixels = 64 / sizeof(Float4);

struct Attachment {
    bool present = false;
    TextureAccess access;
    std::size_t plane = 0;
    LoadAction load = LoadAction::dontCare;
    StoreAction store = StoreAction::store;
    PixelFormat format = PixelFormat::invalid;
    Float4 start;  // value for clear and dontCare loads
};

struct Vec {
    double x, y;
};

// A triangle ready for scan conversion: vertices in window coordinates snapped to
// 1/256 pixel, oriented so that its doubled area is positive, and the varyings as
// planes over the window.
struct Triangle {
    Vec v[3];
    std::uint32_t instance = 0;
    double minY = 0, maxY = 0;
    std::array<std::array<double, 4>, kMaxVaryings> base{};  // at v[0]
    std::array<std::array<double, 4>, kMaxVaryings> ddx{};
    std::array<std::array<double, 4>, kMaxVaryings> ddy{};
};

struct PreparedDraw {
    FragmentFunction fragment = nullptr;
    std::uint32_t writtenAttachments = 0;      // the fragment function's colorOutputMask
    std::uint32_t overwrittenAttachments = 0;  // and its colorOverwriteMask
    BoundArguments fragmentArguments;
    std::size_t clipX0 = 0, clipX1 = 0, clipY0 = 0, clipY1 = 0;  // pixels [x0, x1) × [y0, y1)
    std::vector<Triangle> triangles;
    // The previous draw covers the same pixels (same clip, same triangle corners): the
    // spans found for it hold for this one too.
    bool sameCoverageAsPrevious = false;
};

bool sameCoverage(const PreparedDraw &a, const PreparedDraw &b)
{
    if (a.clipX0 != b.clipX0 || a.clipX1 != b.clipX1 || a.clipY0 != b.clipY0 || a.clipY1 != b.clipY1 ||
        a.triangles.size() != b.triangles.size())
        return false;
    for (std::size_t i = 0; i < a.triangles.size(); ++i)
        for (int k = 0; k < 3; ++k)
            if (a.triangles[i].v[k].x != b.triangles[i].v[k].x || a.triangles[i].v[k].y != b.triangles[i].v[k].y)
                return false;
    return true;
}

double snap(double v) { return std::nearbyint(v * 256.0) / 256.0; }

// Edge function of a → b at p: positive on the inside of a positively oriented triangle.
double edge(const Vec &a, const Vec &b, double px, double py)
{
    return (b.x - a.x) * (py - a.y) - (b.y - a.y) * (px - a.x);
}

// The top-left rule: a pixel whose centre lies exactly on an edge belongs to the
// triangle only when the edge is a top or a left edge. With the orientation used here
// (positive doubled area, y down) those are the edges running up or exactly rightwards;
// the neighbour sharing an edge sees it reversed, so such a pixel is drawn exactly once.
bool ownsEdge(const Vec &a, const Vec &b)
{
    const double dy = b.y - a.y;
    return dy < 0.0 || (dy == 0.0 && b.x - a.x > 0.0);
}

bool inside(const Triangle &t, double px, double py)
{
    for (int i = 0; i < 3; ++i) {
        const Vec &a = t.v[i];
        const Vec &b = t.v[(i + 1) % 3];
        const double e = edge(a, b, px, py);
        if (e < 0.0 || (e == 0.0 && !ownsEdge(a, b)))
            return false;
    }
    return true;
}

std::array<double, 4> toArray(const Float4 &f) { return {f.x, f.y, f.z, f.w}; }

bool setUp(const VertexOut (&out)[3], const Viewport &vp, std::uint32_t instance, Triangle &t)
{
    std::array<double, 4> values[3][kMaxVaryings];
    for (int i = 0; i < 3; ++i) {
        const Float4 &p = out[i].position;
        if (!(p.w > 0.0f))
            return false;
        const double x = vp.originX + (static_cast<double>(p.x) / p.w + 1.0) * 0.5 * vp.width;
        const double y = vp.originY + (1.0 - static_cast<double>(p.y) / p.w) * 0.5 * vp.height;
        if (!std::isfinite(x) || !std::isfinite(y))
            return false;
        t.v[i] = {snap(x), snap(y)};
        for (std::size_t k = 0; k < kMaxVaryings; ++k)
            values[i][k] = toArray(out[i].varyings[k]);
    }
    double area = (t.v[1].x - t.v[0].x) * (t.v[2].y - t.v[0].y) - (t.v[2].x - t.v[0].x) * (t.v[1].y - t.v[0].y);
    if (area == 0.0)
        return false;
    if (area < 0.0) {
        std::swap(t.v[1], t.v[2]);
        std::swap(values[1], values[2]);
        area = -area;
    }
    const Vec &a = t.v[0], &b = t.v[1], &c = t.v[2];
    const double w1dx = (c.y - a.y) / area, w1dy = (a.x - c.x) / area;
    const double w2dx = (a.y - b.y) / area, w2dy = (b.x - a.x) / area;
    for (std::size_t k = 0; k < kMaxVaryings; ++k)
        for (int j = 0; j < 4; ++j) {
            const double d1 = values[1][k][j] - values[0][k][j];
            const double d2 = values[2][k][j] - values[0][k][j];
            t.base[k][j] = values[0][k][j];
            t.ddx[k][j] = d1 * w1dx + d2 * w2dx;
            t.ddy[k][j] = d1 * w1dy + d2 * w2dy;
        }
    t.instance = instance;
    t.minY = std::min({a.y, b.y, c.y});
    t.maxY = std::max({a.y, b.y, c.y});
    return true;
}

PreparedDraw prepare(const Draw &draw, Size target)
{
    PreparedDraw p;
    p.fragment = draw.pipeline->fragmentFunction().descriptor().fragment;
    p.writtenAttachments = draw.pipeline->fragmentFunction().descriptor().colorOutputMask;
    p.overwrittenAttachments = draw.pipeline->fragmentFunction().descriptor().colorOverwriteMask;
    p.fragmentArguments = draw.fragmentArguments.resolve();

    // Pixels whose centres lie in the viewport, the scissor rectangle and the target.
    const Viewport &vp = draw.viewport;
    const auto first = [](double edge) { return std::max(0.0, std::ceil(edge - 0.5)); };
    double x0 = first(vp.originX), x1 = first(vp.originX + vp.width);
    double y0 = first(vp.originY), y1 = first(vp.originY + vp.height);
    x1 = std::min(x1, static_cast<double>(target.width));
    y1 = std::min(y1, static_cast<double>(target.height));
    if (!(x1 > x0) || !(y1 > y0))
        return p;  // nothing visible
    p.clipX0 = static_cast<std::size_t>(x0);
    p.clipX1 = static_cast<std::size_t>(x1);
    p.clipY0 = static_cast<std::size_t>(y0);
    p.clipY1 = static_cast<std::size_t>(y1);
    if (draw.scissor) {
        const ScissorRect &s = *draw.scissor;
        p.clipX0 = std::max(p.clipX0, s.x);
        p.clipX1 = std::min(p.clipX1, s.x + s.width);
        p.clipY0 = std::max(p.clipY0, s.y);
        p.clipY1 = std::min(p.clipY1, s.y + s.height);
        if (p.clipX1 <= p.clipX0 || p.clipY1 <= p.clipY0)
            return p;
    }

    const BoundArguments vertexArguments = draw.vertexArguments.resolve();
    const VertexContext context{vertexArguments, target};
    const VertexFunction vertex = draw.pipeline->vertexFunction().descriptor().vertex;
    std::vector<VertexOut> out(draw.vertexCount);
    for (std::size_t instance = 0; instance < draw.instanceCount; ++instance) {
        for (std::size_t i = 0; i < draw.vertexCount; ++i)
            vertex(context, static_cast<std::uint32_t>(draw.vertexStart + i), static_cast<std::uint32_t>(instance),
                   out[i]);
        const auto add = [&](std::size_t i0, std::size_t i1, std::size_t i2) {
            const VertexOut corners[3] = {out[i0], out[i1], out[i2]};
            Triangle t;
            if (setUp(corners, vp, static_cast<std::uint32_t>(instance), t))
                p.triangles.push_back(t);
        };
        if (draw.type == PrimitiveType::triangle) {
            for (std::size_t i = 0; i + 2 < draw.vertexCount; i += 3)
                add(i, i + 1, i + 2);
        } else {
            for (std::size_t i = 0; i + 2 < draw.vertexCount; ++i)
                add(i, i + 1, i + 2);
        }
    }
    return p;
}

// Covered pixels of row y within [x0, x1): sets [first, last).
bool span(const Triangle &t, std::size_t y, std::size_t x0, std::size_t x1, std::size_t &first, std::size_t &last)
{
    const double py = static_cast<double>(y) + 0.5;
    double lo = static_cast<double>(x0), hi = static_cast<double>(x1);
    for (int i = 0; i < 3; ++i) {
        const Vec &a = t.v[i];
        const Vec &b = t.v[(i + 1) % 3];
        // E(px) = c0 + c1 · px
        const double c1 = -(b.y - a.y);
        const double c0 = (b.x - a.x) * (py - a.y) + (b.y - a.y) * a.x;
        if (c1 == 0.0) {
            if (c0 < 0.0 || (c0 == 0.0 && !ownsEdge(a, b)))
                return false;
            continue;
        }
        const double root = -c0 / c1;  // where the edge crosses the row
        if (c1 > 0.0)
            lo = std::max(lo, std::floor(root - 0.5) - 1.0);
        else
            hi = std::min(hi, std::ceil(root - 0.5) + 2.0);
    }
    if (!(hi > lo))
        return false;
    // The estimate is within a pixel of the exact bounds; settle them exactly.
    std::size_t s = static_cast<std::size_t>(lo), e = static_cast<std::size_t>(hi);
    while (s < e && !inside(t, static_cast<double>(s) + 0.5, py))
        ++s;
    while (e > s && !inside(t, static_cast<double>(e) - 0.5, py))
        --e;
    first = s;
    last = e;
    return e > s;
}

}  // namespace

void RenderPassCommand::execute()
{
    std::array<Attachment, kMaxColorAttachments> attachments{};
    std::array<PixelFormat, kMaxColorAttachments> formats{};
    for (std::size_t i = 0; i < attachmentCount; ++i) {
        const auto &a = pass.colorAttachments[i];
        if (!a.texture)
            continue;
        Attachment &at = attachments[i];
        at.present = true;
        at.access = ResourceAccess::access(*a.texture);
        at.plane = a.depthPlane;
        at.load = a.loadAction;
        at.store = a.storeAction;
        at.format = a.texture->pixelFormat();
        formats[i] = at.format;
        const Float4 clear{static_cast<float>(a.clearColor.red), static_cast<float>(a.clearColor.green),
                           static_cast<float>(a.clearColor.blue), static_cast<float>(a.clearColor.alpha)};
        at.start = roundToPixelFormat(at.format, a.loadAction == LoadAction::clear ? clear : Float4{});
    }

    std::vector<PreparedDraw> prepared;
    prepared.reserve(draws.size());
    for (const auto &draw : draws) {
        prepared.push_back(prepare(draw, target));
        if (prepared.size() > 1)
            prepared.back().sameCoverageAsPrevious = sameCoverage(prepared[prepared.size() - 2], prepared.back());
    }

    const std::size_t tilesX = (target.width + kTileWidth - 1) / kTileWidth;
    const std::size_t tilesY = (target.height + kTileHeight - 1) / kTileHeight;
    const std::size_t count = attachmentCount;

    parallelFor(tilesX * tilesY, [&](std::size_t tile) {
        const std::size_t tx0 = (tile % tilesX) * kTileWidth;
        const std::size_t ty0 = (tile / tilesX) * kTileHeight;
        const std::size_t tw = std::min(kTileWidth, target.width - tx0);
        const std::size_t th = std::min(kTileHeight, target.height - ty0);

        thread_local std::vector<Float4> memory;
        // Grown, never shrunk: a pass with fewer attachments after one with more must not
        // clear the tile memory again (every row is loaded or filled below anyway).
        if (memory.size() < count * kTileWidth * kTileHeight + kLinePixels)
            memory.resize(count * kTileWidth * kTileHeight + kLinePixels);
        // Rows start on a cache line, so that no pixel pair straddles two lines.
        Float4 *const base = memory.data() + ((kLinePixels - (reinterpret_cast<std::uintptr_t>(memory.data()) / sizeof(Float4)) % kLinePixels) % kLinePixels);
        const auto row = [&](std::size_t a, std::size_t y) { return base + (a * kTileHeight + (y - ty0)) * kTileWidth; };

        // The covered pixels of each row of the tile, per triangle, found once for draws
        // that cover the same pixels one after the other (a pass of full-frame quads).
        struct Covered {
            std::uint32_t first = 0, last = 0;
            bool known = false;
        };
        thread_local std::vector<Covered> spans;
        const auto coverageOf = [&](const PreparedDraw &p, std::size_t ti, std::size_t y) -> const Covered & {
            Covered &covered = spans[ti * th + (y - ty0)];
            if (!covered.known) {
                const std::size_t cx0 = std::max(p.clipX0, tx0), cx1 = std::min(p.clipX1, tx0 + tw);
                std::size_t first = 0, last = 0;
                if (cx1 <= cx0 || !span(p.triangles[ti], y, cx0, cx1, first, last))
                    first = last = 0;
                covered = {std::uint32_t(first), std::uint32_t(last), true};
            }
            return covered;
        };
        // Whether the triangles of a draw together cover every pixel of the tile.
        const auto coversTile = [&](const PreparedDraw &p) {
            if (p.clipX0 > tx0 || p.clipX1 < tx0 + tw || p.clipY0 > ty0 || p.clipY1 < ty0 + th)
                return false;
            for (std::size_t y = ty0; y < ty0 + th; ++y) {
                std::size_t reached = tx0;  // [tx0, reached) is covered
                for (bool grew = true; grew && reached < tx0 + tw;) {
                    grew = false;
                    for (std::size_t ti = 0; ti < p.triangles.size(); ++ti) {
                        const Covered &c = coverageOf(p, ti, y);
                        if (c.first < c.last && c.first <= reached && c.last > reached) {
                            reached = c.last;
                            grew = true;
                        }
                    }
                }
                if (reached < tx0 + tw)
                    return false;
            }
            return true;
        };

        // Don't-care attachments that the first draw sets at every pixel of the tile
        // before anything reads them: nothing would ever see their fill.
        std::uint32_t unseenFill = 0;
        if (!prepared.empty() && prepared.front().overwrittenAttachments) {
            spans.assign(prepared.front().triangles.size() * th, Covered{});
            if (coversTile(prepared.front()))
                unseenFill = prepared.front().overwrittenAttachments;
        }
        for (std::size_t a = 0; a < count; ++a) {
            const Attachment &at = attachments[a];
            if (!at.present || (at.load == LoadAction::dontCare && (unseenFill >> a & 1u)))
                continue;
            for (std::size_t y = ty0; y < ty0 + th; ++y) {
                if (at.load == LoadAction::load)
                    at.access.readRow(tx0, y, at.plane, tw, row(a, y));
                else
                    std::fill_n(row(a, y), tw, at.start);
            }
        }

        for (std::size_t d = 0; d < prepared.size(); ++d) {
            const PreparedDraw &p = prepared[d];
            if (!p.sameCoverageAsPrevious && !(d == 0 && p.overwrittenAttachments))
                spans.assign(p.triangles.size() * th, Covered{});
            const std::size_t cx0 = std::max(p.clipX0, tx0), cx1 = std::min(p.clipX1, tx0 + tw);
            const std::size_t cy0 = std::max(p.clipY0, ty0), cy1 = std::min(p.clipY1, ty0 + th);
            if (cx1 <= cx0 || cy1 <= cy0)
                continue;
            const FragmentContext context{p.fragmentArguments, target, formats};
            const auto coverage = [&](std::size_t ti, std::size_t y) -> const Covered & { return coverageOf(p, ti, y); };
            // What the pass's last draw writes to pixels no later triangle of it covers is
            // read by nothing but the store, which converts it anyway.
            const auto lastWrite = [&](std::size_t ti, std::size_t y, const Covered &mine) {
                if (d + 1 != prepared.size())
                    return false;
                for (std::size_t tj = ti + 1; tj < p.triangles.size(); ++tj) {
                    const Covered &later = coverage(tj, y);
                    if (later.first < later.last && later.first < mine.last && mine.first < later.last)
                        return false;
                }
                return true;
            };
            for (std::size_t ti = 0; ti < p.triangles.size(); ++ti) {
                const Triangle &t = p.triangles[ti];
                // Rows whose centres may lie inside, widened by one; span() settles them.
                const double r0 = std::max(static_cast<double>(cy0), std::floor(t.minY - 0.5));
                const double r1 = std::min(static_cast<double>(cy1), std::ceil(t.maxY - 0.5) + 1.0);
                if (!(r1 > r0))
                    continue;
                const auto y0 = static_cast<std::size_t>(r0), y1 = static_cast<std::size_t>(r1);
                for (std::size_t y = y0; y < y1; ++y) {
                    const Covered &covered = coverage(ti, y);
                    if (covered.last <= covered.first)
                        continue;
                    const std::size_t first = covered.first, last = covered.last;
                    FragmentSpan s;
                    s.y = y;
                    s.x0 = first;
                    s.count = last - first;
                    s.instanceId = t.instance;
                    const double dx = static_cast<double>(first) + 0.5 - t.v[0].x;
                    const double dy = static_cast<double>(y) + 0.5 - t.v[0].y;
                    for (std::size_t k = 0; k < kMaxVaryings; ++k) {
                        const auto value = [&](int j) {
                            return static_cast<float>(t.base[k][j] + t.ddx[k][j] * dx + t.ddy[k][j] * dy);
                        };
                        s.varyings[k] = {value(0), value(1), value(2), value(3)};
                        s.varyingSteps[k] = {static_cast<float>(t.ddx[k][0]), static_cast<float>(t.ddx[k][1]),
                                             static_cast<float>(t.ddx[k][2]), static_cast<float>(t.ddx[k][3])};
                    }
                    for (std::size_t a = 0; a < count; ++a)
                        s.colors[a] = attachments[a].present ? row(a, y) + (first - tx0) : nullptr;
                    p.fragment(context, s);
                    // Tile memory holds what the attachment's format can hold. Only the
                    // attachments the function writes can have changed; the others hold
                    // rounded values already, and so do those it says it rounded itself.
                    const bool unread = lastWrite(ti, y, covered);
                    for (std::size_t a = 0; a < count && !unread; ++a)
                        if (attachments[a].present && ((p.writtenAttachments & ~s.roundedAttachments) >> a & 1u))
                            roundToPixelFormat(attachments[a].format, s.colors[a], s.count);
                }
            }
        }

        for (std::size_t a = 0; a < count; ++a) {
            const Attachment &at = attachments[a];
            if (!at.present || at.store != StoreAction::store)
                continue;
            for (std::size_t y = ty0; y < ty0 + th; ++y)
                at.access.writeRow(tx0, y, at.plane, tw, row(a, y));
        }
    });
}

}  // namespace platform::gpu::detail
