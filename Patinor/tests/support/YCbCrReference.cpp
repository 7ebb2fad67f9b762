/*
 * Converts bi-planar YCbCr frames to RGB and back in double precision, with an optional table
 * lookup between. writeBack drives the whole path: toRGBImage samples chroma for each pixel,
 * applies the matrix and rounds to the stored precision, lutTrilinear supplies the table's colour,
 * and fromRGBImage averages blocks and rounds to codes. Both directions take their numbers from
 * coefficients and scale, which keeps toRGB and toCodes inverse to each other apart from
 * floating-point error. Results depend on the arguments alone.
 */
#include "YCbCrReference.h"

#include <algorithm>
#include <cmath>

namespace reference {

namespace {

struct K {
    double r, b;
};

// Green's weight is not stored: it is derived as 1 - r - b, 0.7152 for BT.709, so the three sum to
// one.
K coefficients(Matrix m)
{
    switch (m) {
    case Matrix::bt601: return {0.299, 0.114};
    case Matrix::bt2020: return {0.2627, 0.0593};
    case Matrix::bt709: break;
    }
    return {0.2126, 0.0722};
}

struct Scale {
    double lumaMin, lumaSpan, chromaMid, chromaSpan;
};

// Chroma reaches half of chromaSpan to each side of chromaMid. Ten-bit video range gives unit = 4,
// so luma runs from 64 over 876 codes and chroma lies within 448 of 512; eight-bit full range
// centres chroma on 127.5.
Scale scale(Range r)
{
    const double L = std::ldexp(1.0, r.bits) - 1.0;
    if (!r.video)
        return {0, L, 0.5 * L, L};
    const double unit = std::ldexp(1.0, r.bits - 8);
    return {16 * unit, 219 * unit, 128 * unit, 224 * unit};
}

double quantise(double v, int bits)
{
    // Without quantisation the clamp is skipped too, so values outside 0..1 survive.
    if (bits <= 0)
        return v;
    const double L = std::ldexp(1.0, bits) - 1.0;
    return std::round(std::clamp(v, 0.0, 1.0) * L) / L;
}

// Clamps to the full code scale, not the video range, so a luma above white can come out as 240
// rather than 235.
std::uint16_t toCode(double v, int bits)
{
    const double L = std::ldexp(1.0, bits) - 1.0;
    return static_cast<std::uint16_t>(std::lround(std::clamp(v, 0.0, L)));
}

}  // namespace

RGB toRGB(const YCbCr &c, Matrix m, Range r)
{
    const K k = coefficients(m);
    const Scale s = scale(r);
    const double y = (c[0] - s.lumaMin) / s.lumaSpan;
    const double cb = (c[1] - s.chromaMid) / s.chromaSpan;
    const double cr = (c[2] - s.chromaMid) / s.chromaSpan;
    // Red and blue undo the colour differences; green then follows from the luma equation and
    // needs both. Codes (235, 128, 128) in 8-bit video range give y = 1 and no chroma, hence
    // white.
    const double R = y + 2 * (1 - k.r) * cr;
    const double B = y + 2 * (1 - k.b) * cb;
    const double G = (y - k.r * R - k.b * B) / (1 - k.r - k.b);
    return {R, G, B};
}

YCbCr toCodes(const RGB &rgb, Matrix m, Range r)
{
    const K k = coefficients(m);
    const Scale s = scale(r);
    const double y = k.r * rgb[0] + (1 - k.r - k.b) * rgb[1] + k.b * rgb[2];
    // The divisors bring each difference into -0.5..0.5 for RGB in 0..1. Pure blue in BT.709 has y
    // = 0.0722, so cb = 0.9278 / 1.8556 = 0.5, code 240 in 8-bit video range.
    const double cb = (rgb[2] - y) / (2 * (1 - k.b));
    const double cr = (rgb[0] - y) / (2 * (1 - k.r));
    return {s.lumaMin + y * s.lumaSpan, s.chromaMid + cb * s.chromaSpan, s.chromaMid + cr * s.chromaSpan};
}

RGB lutTrilinear(const std::vector<float> &t, int n, const RGB &in)
{
    double pos[3];
    int i0[3], i1[3];
    double f[3];
    // Input 0.7 in a 33-point table lands at 22.4: neighbours 22 and 23, fraction 0.4. Input 1
    // lands on 32, where both indices stay at 32, so nothing past the table is read.
    for (int a = 0; a < 3; ++a) {
        pos[a] = std::clamp(in[static_cast<std::size_t>(a)], 0.0, 1.0) * (n - 1);
        i0[a] = std::min(static_cast<int>(pos[a]), n - 1);
        i1[a] = std::min(i0[a] + 1, n - 1);
        f[a] = pos[a] - i0[a];
    }
    auto at = [&](int r, int g, int b, int ch) {
        return double(t[static_cast<std::size_t>(((b * n + g) * n + r) * 3 + ch)]);
    };
    RGB out{};
    for (int ch = 0; ch < 3; ++ch) {
        double acc = 0;
        // Bits 0, 1 and 2 of corner pick the upper neighbour in red, green and blue; the eight
        // weights sum to one.
        for (int corner = 0; corner < 8; ++corner) {
            const int r = corner & 1 ? i1[0] : i0[0];
            const int g = corner & 2 ? i1[1] : i0[1];
            const int b = corner & 4 ? i1[2] : i0[2];
            const double w = (corner & 1 ? f[0] : 1 - f[0]) * (corner & 2 ? f[1] : 1 - f[1]) *
                             (corner & 4 ? f[2] : 1 - f[2]);
            acc += w * at(r, g, b, ch);
        }
        out[static_cast<std::size_t>(ch)] = acc;
    }
    return out;
}

std::array<double, 2> sampleChroma(const Frame &f, int x, int y)
{
    const int cw = (f.width + 1) / 2, ch = (f.height + f.chromaRows - 1) / f.chromaRows;
    // Texel i's centre lies at i + 0.5; a pixel's centre maps to the same fraction of
    // the chroma plane. Clamp-to-edge: an index outside the plane reads the edge texel.
    const double u = (x + 0.5) * cw / f.width - 0.5, v = (y + 0.5) * ch / f.height - 0.5;
    // Floor, not truncation, because u and v go below zero at the near edges. At x = 0 with width
    // 8, u = -0.25 gives i = -1 and fu = 0.75, and both neighbours clamp to texel 0; truncation
    // would extrapolate with fu = -0.25.
    const int i = int(std::floor(u)), j = int(std::floor(v));
    const double fu = u - i, fv = v - j;
    const auto code = [&](int cx, int cy, int c) {
        cx = std::clamp(cx, 0, cw - 1);
        cy = std::clamp(cy, 0, ch - 1);
        return double(f.cbcr[(static_cast<std::size_t>(cy) * static_cast<std::size_t>(cw) + static_cast<std::size_t>(cx)) * 2 +
                             static_cast<std::size_t>(c)]);
    };
    std::array<double, 2> out{};
    for (int c = 0; c < 2; ++c) {
        // With 4:2:2 there is a chroma row for each pixel row, so fv is 0 and rows do not mix.
        const double top = code(i, j, c) * (1 - fu) + code(i + 1, j, c) * fu;
        const double bottom = code(i, j + 1, c) * (1 - fu) + code(i + 1, j + 1, c) * fu;
        out[static_cast<std::size_t>(c)] = top * (1 - fv) + bottom * fv;
    }
    return out;
}

std::vector<RGB> toRGBImage(const Frame &in, Matrix matrix, Range range, int rgbBits)
{
    const int w = in.width, h = in.height;
    std::vector<RGB> rgb(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const auto [cb, cr] = sampleChroma(in, x, y);
            RGB c = toRGB({double(in.y[static_cast<std::size_t>(y * w + x)]), cb, cr}, matrix, range);
            for (auto &v : c)
                v = quantise(v, rgbBits);
            rgb[static_cast<std::size_t>(y * w + x)] = c;
        }
    return rgb;
}

RGB quantised(RGB rgb, int rgbBits)
{
    for (auto &v : rgb)
        v = quantise(v, rgbBits);
    return rgb;
}

Frame fromRGBImage(const std::vector<RGB> &rgb, const Frame &shape, Matrix matrix, Range range)
{
    const int w = shape.width, h = shape.height, sy = shape.chromaRows;
    const int cw = (w + 1) / 2, ch = (h + sy - 1) / sy;
    // Copying the shape gives both planes their sizes; the loops below overwrite the samples.
    Frame out = shape;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            out.y[static_cast<std::size_t>(y * w + x)] =
                toCode(toCodes(rgb[static_cast<std::size_t>(y * w + x)], matrix, range)[0], range.bits);
    for (int cy = 0; cy < ch; ++cy)
        for (int cx = 0; cx < cw; ++cx) {
            RGB avg{};
            int count = 0;
            // Blocks at an odd right or bottom edge hold fewer pixels: at width 5, the third
            // covers column 4 alone. Dividing by count keeps their average right.
            for (int y = cy * sy; y < std::min(h, cy * sy + sy); ++y)
                for (int x = cx * 2; x < std::min(w, cx * 2 + 2); ++x, ++count)
                    for (std::size_t c = 0; c < 3; ++c)
                        avg[c] += rgb[static_cast<std::size_t>(y * w + x)][c];
            for (auto &v : avg)
                v /= count;
            const YCbCr codes = toCodes(avg, matrix, range);
            const std::size_t ci = (static_cast<std::size_t>(cy) * cw + static_cast<std::size_t>(cx)) * 2;
            out.cbcr[ci] = toCode(codes[1], range.bits);
            out.cbcr[ci + 1] = toCode(codes[2], range.bits);
        }
    return out;
}

Frame writeBack(const Frame &in, Matrix inMatrix, Matrix outMatrix, Range range, const std::vector<float> *lut,
                int lutSize, double intensity, int rgbBits)
{
    // Colours are rounded here and again after the mix, so the table is read at stored precision.
    std::vector<RGB> rgb = toRGBImage(in, inMatrix, range, rgbBits);
    if (lut && intensity != 0)
        for (auto &c : rgb) {
            const RGB l = lutTrilinear(*lut, lutSize, c);
            // Intensity 0.5 mixes 0.2 and a table value of 0.6 to 0.4 before rounding.
            for (std::size_t ch = 0; ch < 3; ++ch)
                c[ch] = quantise(c[ch] + (l[ch] - c[ch]) * intensity, rgbBits);
        }
    return fromRGBImage(rgb, in, outMatrix, range);
}

}  // namespace reference
