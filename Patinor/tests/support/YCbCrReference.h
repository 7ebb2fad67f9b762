#pragma once
// A scalar reference of the YCbCr <-> RGB conversions, written from the BT.601 /
// BT.709 / BT.2020 luma coefficients and the code ranges, independently of the
// frame engine's conversion records and kernels. Doubles throughout.

#include <array>
#include <cstdint>
#include <vector>

namespace reference {

enum class Matrix { bt601, bt709, bt2020 };

struct Range {
    int bits = 8;
    bool video = true;  // video range (16-235 / 16-240 at 8 bit) or full range
};

using RGB = std::array<double, 3>;
using YCbCr = std::array<double, 3>;  // code values

// Codes to RGB (0..1, not clamped). Full range normalises a code as code / (2^bits - 1)
// and centres chroma on 0.5 of that scale.
RGB toRGB(const YCbCr &codes, Matrix m, Range r);
// RGB to codes, unrounded.
YCbCr toCodes(const RGB &rgb, Matrix m, Range r);

// Trilinear lookup in an N^3 table (red fastest, then green, then blue), as a 3-D
// texture sampled at texel centres gives it.
RGB lutTrilinear(const std::vector<float> &rgbTable, int n, const RGB &in);

// A bi-planar frame: luma plane of width x height, interleaved CbCr plane of
// ceil(width / 2) x ceil(height / sy) pairs, sy = 2 for 4:2:0 and 1 for 4:2:2.
struct Frame {
    int width = 0, height = 0, chromaRows = 2;
    std::vector<std::uint16_t> y;
    std::vector<std::uint16_t> cbcr;
};

// (Cb, Cr) codes at pixel (x, y) as a linear sampler with clamp-to-edge addressing
// reads them from the subsampled plane at the pixel's centre (texel centres at +0.5):
// with 4:2:0 each pixel mixes four chroma texels by 9/16, 3/16, 3/16 and 1/16.
std::array<double, 2> sampleChroma(const Frame &frame, int x, int y);

// The two halves of the write-back road. Each pixel to RGB, chroma linearly sampled
// as above, stored at `rgbBits` precision (8 for BGRA8; 0 for no quantisation):
std::vector<RGB> toRGBImage(const Frame &in, Matrix matrix, Range range, int rgbBits);
// ...and RGB pixels back to codes in `shape`'s layout: luma per pixel, chroma from the
// average RGB of the pixels of each block.
Frame fromRGBImage(const std::vector<RGB> &rgb, const Frame &shape, Matrix matrix, Range range);
// RGB stored at `rgbBits` precision.
RGB quantised(RGB rgb, int rgbBits);

// The frame engine's write-back road on the CPU: each pixel to RGB (chroma linearly
// sampled, as above), the optional LUT mixed by intensity, RGB stored at `rgbBits`
// precision (8 for BGRA8; 0 for no quantisation), luma per pixel, chroma from the
// average RGB of the pixels of each block; input and output matrices may differ.
Frame writeBack(const Frame &in, Matrix inMatrix, Matrix outMatrix, Range range,
                const std::vector<float> *lut, int lutSize, double intensity, int rgbBits);

}  // namespace reference
