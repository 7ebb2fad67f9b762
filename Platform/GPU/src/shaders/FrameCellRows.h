#pragma once
// The frame cells' 8-bit road (the rectangular cell in EffectNodeGenerators.cpp, the
// circular one in EffectNodeFrames.cpp): a cell's kernel binds the picture at texture 0,
// its mask at 1 (read back from itself at 2) and the picture in the cell at 3. On 8-bit
// textures whose picture and source share a channel order only the cell's pixels are
// touched, row by row: each row's run of the cell found by bisection (a cell is convex
// along a row: what decides "inside" grows with the distance from the cell's centre
// line), the reads through the row loops with each column's texels and fraction worked
// out once per pass. The same bytes as the kernels' texel road.
#include "EffectNodeSupport.h"
#include "EffectRows.h"

#include <cstring>
#include <iterator>
#include <vector>

namespace platform::gpu::effectnodes {

// What a cell's kernel works out per pixel, each the same expression as on its texel
// road: a column's and a row's position from the cell's centre, whether a pixel is
// inside, the source coordinates a column and a row read, and (blending cells) the
// pixel's weight in the cell.
template<typename Column, typename Row, typename Inside, typename SourceX, typename SourceY, typename Weight>
struct FrameCell {
    Column columnOf;
    Row rowOf;
    Inside inside;
    SourceX sourceX;
    SourceY sourceY;
    Weight weight;  // nullptr: the cell is opaque, its mask white and its picture the read
};
// Spelled out for compilers without deduction for aggregates (clang before 17: the fuzz build).
template<typename Column, typename Row, typename Inside, typename SourceX, typename SourceY, typename Weight>
FrameCell(Column, Row, Inside, SourceX, SourceY, Weight) -> FrameCell<Column, Row, Inside, SourceX, SourceY, Weight>;

// A pixel centre's position along one axis from a cell's centre (at `centre` × `size`).
inline float cellPosition(std::size_t i, float centre, float size) { return static_cast<float>(i) + 0.5f - centre * size; }
// Where a cell's pixel reads the picture along one axis: its position over the cell's
// width (2 × half), shrunk by the camera scale and by `fit` (the part of the picture
// the cell shows), mirrored as asked, moved by the camera offset, in pixels of a
// picture `size` long.
inline float cellSource(float position, float half, float scale, float fit, bool mirror, float offset, float size)
{
    float u = position / (2.0f * half) / scale * fit;
    if (mirror)
        u = -u;
    return (u + 0.5f + offset) * size;
}

inline bool frameCellRowsApply(const TextureAccess &src, const TextureAccess &mask, const TextureAccess &maskBefore,
                               const TextureAccess &picture, std::size_t x1, std::size_t y1)
{
    const auto fourBytes = [](PixelFormat f) { return f == PixelFormat::bgra8Unorm || f == PixelFormat::rgba8Unorm; };
    return fourBytes(src.pixelFormat()) && fourBytes(mask.pixelFormat()) && picture.valid() &&
           picture.pixelFormat() == src.pixelFormat() && picture.width() >= x1 && picture.height() >= y1 &&
           maskBefore.texelAddress(0, 0) == mask.texelAddress(0, 0) && maskBefore.bytesPerRow() == mask.bytesPerRow();
}

// `columnKey`: every value the columns' reads depend on beside the region.
template<typename Cell, std::size_t KeySize>
void frameCellRows(const Cell &cell, const float (&columnKey)[KeySize], const TextureAccess &src,
                   const TextureAccess &mask, const TextureAccess &picture, const GridRegion &r, std::size_t x1,
                   std::size_t y1)
{
    constexpr bool weighted = !std::is_same_v<decltype(cell.weight), std::nullptr_t>;
    // The columns' reads, kept per worker for the next tile of the same pass (a tile
    // is a few whole rows): remade when anything they depend on differs.
    const std::size_t n = x1 - r.x0;
    float key[KeySize + 3];
    std::memcpy(key, columnKey, sizeof columnKey);
    key[KeySize] = static_cast<float>(r.x0);
    key[KeySize + 1] = static_cast<float>(n);
    key[KeySize + 2] = static_cast<float>(src.width());
    thread_local std::vector<std::uint32_t> left, right;
    thread_local std::vector<float> fractions, weights, keptKey;
    if (left.size() != n || keptKey.size() != std::size(key) || std::memcmp(keptKey.data(), key, sizeof key) != 0) {
        left.resize(n);
        right.resize(n);
        fractions.resize(n);
        for (std::size_t i = 0; i < n; ++i) {
            const BilinearTap tap = bilinearTap(cell.sourceX(cell.columnOf(r.x0 + i)), src.width());
            left[i] = static_cast<std::uint32_t>(4 * tap.first);
            right[i] = static_cast<std::uint32_t>(4 * tap.second);
            fractions[i] = tap.t;
        }
        keptKey.assign(std::begin(key), std::end(key));
    }
    // The first x of [lo, hi) for which `holds` does (it holds from there on).
    const auto firstWhere = [](std::size_t lo, std::size_t hi, auto holds) {
        while (lo < hi) {
            const std::size_t mid = lo + (hi - lo) / 2;
            if (holds(mid))
                hi = mid;
            else
                lo = mid + 1;
        }
        return lo;
    };
    const auto bytesAt = [](const TextureAccess &t, std::size_t x, std::size_t y) {
        return reinterpret_cast<std::uint8_t *>(t.texelAddress(x, y));
    };
    // Left of `middle` the distance from the centre line falls, from it on it grows.
    const std::size_t middle = firstWhere(r.x0, x1, [&](std::size_t x) { return cell.columnOf(x) >= 0; });
    for (std::size_t y = r.y0; y < y1; ++y) {
        const float py = cell.rowOf(y);
        const auto in = [&](std::size_t x) { return cell.inside(cell.columnOf(x), py); };
        const std::size_t xa = firstWhere(r.x0, middle, in);
        const std::size_t xb = firstWhere(middle, x1, [&](std::size_t x) { return !in(x); });
        if (xa >= xb)
            continue;
        effects::BilinearRow row;
        if constexpr (weighted) {
            // The mask towards white by each pixel's weight: before + (1 − before) × w.
            weights.resize(xb - xa);
            std::uint8_t *m = bytesAt(mask, xa, y);
            for (std::size_t x = xa; x < xb; ++x) {
                const float wgt = cell.weight(cell.columnOf(x), py);
                weights[x - xa] = wgt;
                for (int c = 0; c < 4; ++c) {
                    const float before = static_cast<float>(m[4 * (x - xa) + c]) * (1.0f / 255.0f);
                    m[4 * (x - xa) + c] = toUnorm8(before + (1.0f - before) * wgt);
                }
            }
            row.weight = weights.data();
        } else {
            std::memset(bytesAt(mask, xa, y), 0xff, 4 * (xb - xa));
        }
        const BilinearTap tap = bilinearTap(cell.sourceY(py), src.height());
        const std::size_t i = xa - r.x0;
        row.above = bytesAt(src, 0, tap.first);
        row.below = bytesAt(src, 0, tap.second);
        row.ty = tap.t;
        row.left = left.data() + i;
        row.right = right.data() + i;
        row.tx = fractions.data() + i;
        effects::rowFunctions().bilinearRow(row, bytesAt(picture, xa, y), xb - xa);
    }
}

}  // namespace platform::gpu::effectnodes
