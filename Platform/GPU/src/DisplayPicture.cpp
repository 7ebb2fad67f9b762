#include <Platform/GPU/DisplayPicture.h>

#include "Internal.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <tuple>
#include <utility>
#include <vector>

namespace platform::gpu {

namespace {

struct Colour {
    float r, g, b, a;
};

// The two texels a coordinate (texel space) falls between along one axis, edges
// clamped, and the second one's weight.
struct Tap {
    std::uint32_t i0, i1;
    float weight;
};

// Taps for display pixels [first, first + count): pixel k's centre lies at source
// coordinate origin + slope * (k + 0.5).
std::vector<Tap> tapsFor(long first, long count, double origin, double slope, std::size_t texels)
{
    std::vector<Tap> taps(std::size_t(std::max(0L, count)));
    const long last = long(texels) - 1;
    for (long k = 0; k < count; ++k) {
        const double s = origin + slope * (double(first + k) + 0.5) - 0.5;
        const double f = std::floor(s);
        const long i = long(f);
        taps[std::size_t(k)] = {std::uint32_t(std::clamp(i, 0L, last)), std::uint32_t(std::clamp(i + 1, 0L, last)),
                                float(s - f)};
    }
    return taps;
}

inline float clamp01(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }

// One texel, premultiplied, of a picture of 8-bit channels at byte offsets r, g, b, a.
template <int R, int G, int B, int A, bool ignoreAlpha>
struct ByteTexels {
    const std::byte *base;
    std::size_t bytesPerRow;
    Colour operator()(std::uint32_t x, std::uint32_t y) const
    {
        const auto *p = reinterpret_cast<const std::uint8_t *>(base + std::size_t(y) * bytesPerRow + std::size_t(x) * 4);
        constexpr float k = 1.0f / 255.0f;
        if constexpr (ignoreAlpha)
            return {float(p[R]) * k, float(p[G]) * k, float(p[B]) * k, 1.0f};
        const float a = float(p[A]) * k;
        return {float(p[R]) * k * a, float(p[G]) * k * a, float(p[B]) * k * a, a};
    }
};

// One texel, clamped and premultiplied, of a float picture.
struct DecodedTexels {
    TextureAccess access;
    Colour operator()(std::uint32_t x, std::uint32_t y) const
    {
        const Float4 t = access.read(x, y);
        const float a = clamp01(t.w);
        return {clamp01(t.x) * a, clamp01(t.y) * a, clamp01(t.z) * a, a};
    }
};

inline std::uint8_t code(float v) { return std::uint8_t(clamp01(v) * 255.0f + 0.5f); }

struct Geometry {
    long x0, x1, y0, y1;             // the covered pixels: columns [x0, x1), rows [y0, y1)
    std::vector<Tap> columns, rows;  // their taps
    bool turned;                     // columns step along the picture's height
};

// Pixels whose centres lie in [start, start + length): [first, end).
std::pair<long, long> covered(double start, double length, std::size_t limit)
{
    const long first = std::clamp(long(std::ceil(start - 0.5)), 0L, long(limit));
    const long end = std::clamp(long(std::ceil(start + length - 0.5)), first, long(limit));
    return {first, end};
}

Geometry geometryOf(std::size_t w, std::size_t h, DisplayPlacement placement, const DisplayArea &area)
{
    const double aw = double(area.width), ah = double(area.height);
    const bool turned = placement.turnToArea && (w > h) != (area.width > area.height);
    // The picture as it lies in the area: its width along the area's columns unless turned.
    const double pw = double(turned ? h : w), ph = double(turned ? w : h);
    double fw = aw, fh = ah;
    if (placement.scaling == DisplayPlacement::Scaling::aspectFit) {
        const double k = std::min(aw / pw, ah / ph);
        fw = pw * k;
        fh = ph * k;
    }
    const double left = (aw - fw) / 2, top = (ah - fh) / 2;
    Geometry g;
    g.turned = turned;
    std::tie(g.x0, g.x1) = covered(left, fw, area.width);
    std::tie(g.y0, g.y1) = covered(top, fh, area.height);
    if (!turned) {
        g.columns = tapsFor(g.x0, g.x1 - g.x0, -left * double(w) / fw, double(w) / fw, w);
        g.rows = tapsFor(g.y0, g.y1 - g.y0, -top * double(h) / fh, double(h) / fh, h);
    } else {
        // The picture's top edge at the area's right: its rows run right to left along
        // the area's columns, its columns down the area's rows.
        g.columns = tapsFor(g.x0, g.x1 - g.x0, (left + fw) * double(h) / fw, -double(h) / fw, h);
        g.rows = tapsFor(g.y0, g.y1 - g.y0, -top * double(w) / fh, double(w) / fh, w);
    }
    return g;
}

template <class Texels>
void drawRows(const Texels &texel, const Geometry &g, bool opaque, const DisplayArea &area, long rowBegin, long rowEnd)
{
    const std::uint8_t margin[4] = {0, 0, 0, std::uint8_t(opaque ? 255 : 0)};
    for (long y = rowBegin; y < rowEnd; ++y) {
        auto *out = reinterpret_cast<std::uint8_t *>(area.pixels + std::size_t(y) * area.bytesPerRow);
        const auto fillMargin = [&](long from, long to) {
            for (long x = from; x < to; ++x)
                std::copy(margin, margin + 4, out + 4 * x);
        };
        if (y < g.y0 || y >= g.y1) {
            fillMargin(0, long(area.width));
            continue;
        }
        fillMargin(0, g.x0);
        fillMargin(g.x1, long(area.width));
        const Tap &r = g.rows[std::size_t(y - g.y0)];
        for (long x = g.x0; x < g.x1; ++x) {
            const Tap &c = g.columns[std::size_t(x - g.x0)];
            // (sx, sy) of the four texels: along the column tap first, then the row tap.
            Colour p00, p10, p01, p11;
            if (!g.turned) {
                p00 = texel(c.i0, r.i0), p10 = texel(c.i1, r.i0), p01 = texel(c.i0, r.i1), p11 = texel(c.i1, r.i1);
            } else {
                p00 = texel(r.i0, c.i0), p10 = texel(r.i0, c.i1), p01 = texel(r.i1, c.i0), p11 = texel(r.i1, c.i1);
            }
            const float u = c.weight, v = r.weight;
            const auto mix = [&](float a00, float a10, float a01, float a11) {
                const float top = a00 + (a10 - a00) * u, bottom = a01 + (a11 - a01) * u;
                return top + (bottom - top) * v;
            };
            std::uint8_t *o = out + 4 * x;
            o[0] = code(mix(p00.b, p10.b, p01.b, p11.b));
            o[1] = code(mix(p00.g, p10.g, p01.g, p11.g));
            o[2] = code(mix(p00.r, p10.r, p01.r, p11.r));
            o[3] = opaque ? 255 : code(mix(p00.a, p10.a, p01.a, p11.a));
        }
    }
}

template <class Texels>
void drawBands(const Texels &texel, const Geometry &g, bool opaque, const DisplayArea &area)
{
    constexpr long kRowsPerBand = 32;
    const long height = long(area.height);
    detail::parallelFor(std::size_t((height + kRowsPerBand - 1) / kRowsPerBand), [&](std::size_t band) {
        const long begin = long(band) * kRowsPerBand;
        drawRows(texel, g, opaque, area, begin, std::min(height, begin + kRowsPerBand));
    });
}

}  // namespace

bool drawForDisplay(const Texture &texture, bool opaque, DisplayPlacement placement, const DisplayArea &area)
{
    const std::size_t w = texture.width(), h = texture.height();
    if (!area.pixels || area.width == 0 || area.height == 0 || area.bytesPerRow < area.width * 4 || w == 0 || h == 0)
        return false;
    const TextureAccess access = detail::ResourceAccess::access(texture);
    const auto format = texture.pixelFormat();
    if (format != PixelFormat::bgra8Unorm && format != PixelFormat::rgba8Unorm &&
        format != PixelFormat::rgba16Float && format != PixelFormat::rgba32Float)
        return false;
    const Geometry g = geometryOf(w, h, placement, area);
    const std::byte *base = access.texelAddress(0, 0);
    const std::size_t stride = access.bytesPerRow();
    switch (format) {
    case PixelFormat::bgra8Unorm:
        if (opaque)
            drawBands(ByteTexels<2, 1, 0, 3, true>{base, stride}, g, opaque, area);
        else
            drawBands(ByteTexels<2, 1, 0, 3, false>{base, stride}, g, opaque, area);
        break;
    case PixelFormat::rgba8Unorm: drawBands(ByteTexels<0, 1, 2, 3, false>{base, stride}, g, opaque, area); break;
    default: drawBands(DecodedTexels{access}, g, opaque, area); break;
    }
    return true;
}

}  // namespace platform::gpu
