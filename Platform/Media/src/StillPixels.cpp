#include "StillPixels.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <variant>

#include <Platform/Media/PixelBuffer.h>
#include <Platform/Media/StillImage.h>

namespace platform::media::detail {

namespace {

struct Coefficients {
    double kr, kb;
};
Coefficients coefficientsOf(Matrix m)
{
    switch (m) {
    case Matrix::bt601: return {0.299, 0.114};
    case Matrix::bt2020: return {0.2627, 0.0593};
    case Matrix::bt709: break;
    }
    return {0.2126, 0.0722};
}

// Normalisation of stored codes: luma to [0, 1], chroma to [-0.5, 0.5].
struct Range {
    double yOffset, yScale, cOffset, cScale;
};
Range rangeOf(const YCbCrLayout &l)
{
    const double maxCode = l.bits == 10 ? 1023.0 : 255.0;
    const double unit = l.bits == 10 ? 4.0 : 1.0;
    if (l.fullRange)
        return {0.0, maxCode, 128.0 * unit, maxCode};
    return {16.0 * unit, 219.0 * unit, 128.0 * unit, 224.0 * unit};
}

unsigned sampleAt(const PixelBuffer &b, std::size_t plane, int x, int y, int channels, int channel, int bits)
{
    const std::uint8_t *row = b.row(plane, y);
    if (bits == 8)
        return row[std::size_t(x) * std::size_t(channels) + std::size_t(channel)];
    std::uint16_t v;
    const std::size_t at = (std::size_t(x) * std::size_t(channels) + std::size_t(channel)) * 2;
    v = std::uint16_t(row[at] | (row[at + 1] << 8));
    return v >> 6;
}

std::uint8_t clampByte(double v)
{
    return std::uint8_t(std::clamp(std::lround(v), 0L, 255L));
}

void chromaSize(const PixelBuffer &b, const YCbCrLayout &l, int &w, int &h)
{
    w = (b.width() + 1) / 2;
    h = l.chromaFullHeight ? b.height() : (b.height() + 1) / 2;
}

}  // namespace

std::optional<YCbCrLayout> layoutOf(const PixelBuffer &buffer)
{
    using namespace pixel_format;
    const auto f = buffer.pixelFormat();
    if (f == bgra32)
        return std::nullopt;
    YCbCrLayout l;
    l.bits = (f == yuv420BiPlanar10VideoRange || f == yuv420BiPlanar10FullRange || f == yuv422BiPlanar10VideoRange ||
              f == yuv422BiPlanar10FullRange)
                 ? 10
                 : 8;
    l.fullRange = f == yuv420BiPlanarFullRange || f == yuv420BiPlanar10FullRange || f == yuv422BiPlanarFullRange ||
                  f == yuv422BiPlanar10FullRange;
    l.chromaFullHeight = f == yuv422BiPlanarVideoRange || f == yuv422BiPlanarFullRange ||
                         f == yuv422BiPlanar10VideoRange || f == yuv422BiPlanar10FullRange;
    if (auto m = buffer.attachment(attachment_key::yCbCrMatrix); m && std::holds_alternative<std::string>(*m)) {
        const auto &name = std::get<std::string>(*m);
        if (name == ycbcr_matrix::itu_r_601_4)
            l.matrix = Matrix::bt601;
        else if (name == ycbcr_matrix::itu_r_2020)
            l.matrix = Matrix::bt2020;
    }
    return l;
}

Planes jfifPlanes(const PixelBuffer &b, const YCbCrLayout &l)
{
    Planes p;
    p.width = b.width();
    p.height = b.height();
    chromaSize(b, l, p.chromaWidth, p.chromaHeight);
    p.cb.resize(std::size_t(p.chromaWidth) * std::size_t(p.chromaHeight));
    p.cr.resize(p.cb.size());

    if (l.bits == 8 && l.fullRange && l.matrix == Matrix::bt601) {
        p.y = b.baseAddress(0);
        p.yStride = b.bytesPerRow(0);
        for (int y = 0; y < p.chromaHeight; ++y) {
            const std::uint8_t *src = b.row(1, y);
            std::uint8_t *cb = p.cb.data() + std::size_t(y) * std::size_t(p.chromaWidth);
            std::uint8_t *cr = p.cr.data() + std::size_t(y) * std::size_t(p.chromaWidth);
            for (int x = 0; x < p.chromaWidth; ++x) {
                cb[x] = src[2 * x];
                cr[x] = src[2 * x + 1];
            }
        }
        return p;
    }

    // The change of matrix is linear: luma' = luma + a·Cb + b·Cr and the chroma
    // pair goes through a 2 x 2 matrix, independent of luma.
    const auto from = coefficientsOf(l.matrix);
    const auto to = coefficientsOf(Matrix::bt601);
    const double kgTo = 1.0 - to.kr - to.kb;
    const double crToR = 2 * (1 - from.kr), cbToB = 2 * (1 - from.kb);
    const double kgFrom = 1.0 - from.kr - from.kb;
    const double cbToG = -from.kb * cbToB / kgFrom, crToG = -from.kr * crToR / kgFrom;
    // R - Y = crToR·Cr, G - Y = cbToG·Cb + crToG·Cr, B - Y = cbToB·Cb.
    const double lumaCb = kgTo * cbToG + to.kb * cbToB;
    const double lumaCr = to.kr * crToR + kgTo * crToG;
    const double cbFromCb = (cbToB - lumaCb) / (2 * (1 - to.kb)), cbFromCr = -lumaCr / (2 * (1 - to.kb));
    const double crFromCb = -lumaCb / (2 * (1 - to.kr)), crFromCr = (crToR - lumaCr) / (2 * (1 - to.kr));

    const Range r = rangeOf(l);
    auto chroma = [&](int cx, int cy, double &cb, double &cr) {
        cb = (double(sampleAt(b, 1, cx, cy, 2, 0, l.bits)) - r.cOffset) / r.cScale;
        cr = (double(sampleAt(b, 1, cx, cy, 2, 1, l.bits)) - r.cOffset) / r.cScale;
    };
    for (int y = 0; y < p.chromaHeight; ++y) {
        for (int x = 0; x < p.chromaWidth; ++x) {
            double cb, cr;
            chroma(x, y, cb, cr);
            const std::size_t at = std::size_t(y) * std::size_t(p.chromaWidth) + std::size_t(x);
            p.cb[at] = clampByte(128.0 + 255.0 * (cbFromCb * cb + cbFromCr * cr));
            p.cr[at] = clampByte(128.0 + 255.0 * (crFromCb * cb + crFromCr * cr));
        }
    }
    p.ownY.resize(std::size_t(p.width) * std::size_t(p.height));
    for (int y = 0; y < p.height; ++y) {
        const int cy = l.chromaFullHeight ? y : y / 2;
        std::uint8_t *dst = p.ownY.data() + std::size_t(y) * std::size_t(p.width);
        for (int x = 0; x < p.width; ++x) {
            double cb, cr;
            chroma(x / 2, cy, cb, cr);
            const double luma = (double(sampleAt(b, 0, x, y, 1, 0, l.bits)) - r.yOffset) / r.yScale;
            dst[x] = clampByte(255.0 * (luma + lumaCb * cb + lumaCr * cr));
        }
    }
    p.y = p.ownY.data();
    p.yStride = std::size_t(p.width);
    return p;
}

WidePlanes nativePlanes(const PixelBuffer &b, const YCbCrLayout &l, int bits)
{
    WidePlanes p;
    p.width = b.width();
    p.height = b.height();
    chromaSize(b, l, p.chromaWidth, p.chromaHeight);
    const int shiftUp = bits > l.bits ? bits - l.bits : 0;
    const int shiftDown = l.bits > bits ? l.bits - bits : 0;
    auto scale = [&](unsigned v) {
        return std::uint16_t(shiftDown ? (v + (1u << (shiftDown - 1))) >> shiftDown : v << shiftUp);
    };
    const unsigned maxCode = (1u << bits) - 1;
    p.y.resize(std::size_t(p.width) * std::size_t(p.height));
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            p.y[std::size_t(y) * std::size_t(p.width) + std::size_t(x)] =
                std::min<std::uint16_t>(scale(sampleAt(b, 0, x, y, 1, 0, l.bits)), std::uint16_t(maxCode));
    p.cb.resize(std::size_t(p.chromaWidth) * std::size_t(p.chromaHeight));
    p.cr.resize(p.cb.size());
    for (int y = 0; y < p.chromaHeight; ++y)
        for (int x = 0; x < p.chromaWidth; ++x) {
            const std::size_t at = std::size_t(y) * std::size_t(p.chromaWidth) + std::size_t(x);
            p.cb[at] = std::min<std::uint16_t>(scale(sampleAt(b, 1, x, y, 2, 0, l.bits)), std::uint16_t(maxCode));
            p.cr[at] = std::min<std::uint16_t>(scale(sampleAt(b, 1, x, y, 2, 1, l.bits)), std::uint16_t(maxCode));
        }
    return p;
}

std::vector<std::uint16_t> rgbSamples(const PixelBuffer &b, int maxValue)
{
    std::vector<std::uint16_t> out(std::size_t(b.width()) * std::size_t(b.height()) * 3);
    const double scale = double(maxValue);
    auto put = [&](int x, int y, double r, double g, double bl) {
        std::uint16_t *dst = out.data() + (std::size_t(y) * std::size_t(b.width()) + std::size_t(x)) * 3;
        dst[0] = std::uint16_t(std::clamp(std::lround(r * scale), 0L, long(maxValue)));
        dst[1] = std::uint16_t(std::clamp(std::lround(g * scale), 0L, long(maxValue)));
        dst[2] = std::uint16_t(std::clamp(std::lround(bl * scale), 0L, long(maxValue)));
    };
    const auto layout = layoutOf(b);
    if (!layout) {
        for (int y = 0; y < b.height(); ++y) {
            const std::uint8_t *row = b.row(0, y);
            for (int x = 0; x < b.width(); ++x)
                put(x, y, row[4 * x + 2] / 255.0, row[4 * x + 1] / 255.0, row[4 * x] / 255.0);
        }
        return out;
    }
    const auto k = coefficientsOf(layout->matrix);
    const double kg = 1.0 - k.kr - k.kb;
    const Range r = rangeOf(*layout);
    for (int y = 0; y < b.height(); ++y) {
        const int cy = layout->chromaFullHeight ? y : y / 2;
        for (int x = 0; x < b.width(); ++x) {
            const double luma = (double(sampleAt(b, 0, x, y, 1, 0, layout->bits)) - r.yOffset) / r.yScale;
            const double cb = (double(sampleAt(b, 1, x / 2, cy, 2, 0, layout->bits)) - r.cOffset) / r.cScale;
            const double cr = (double(sampleAt(b, 1, x / 2, cy, 2, 1, layout->bits)) - r.cOffset) / r.cScale;
            const double red = luma + 2 * (1 - k.kr) * cr;
            const double blue = luma + 2 * (1 - k.kb) * cb;
            const double green = (luma - k.kr * red - k.kb * blue) / kg;
            put(x, y, red, green, blue);
        }
    }
    return out;
}

}  // namespace platform::media::detail

namespace platform::media {
std::vector<std::uint16_t> rgbSamples(const PixelBuffer &buffer, int maxValue)
{
    return detail::rgbSamples(buffer, maxValue);
}
}  // namespace platform::media
