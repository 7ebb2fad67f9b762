/*
 * Turns pixel buffers into the sample forms still encoders take: 8-bit rows in JFIF's colours,
 * planes at a chosen bit depth, interleaved RGB, and reduced pictures. layoutOf comes first in
 * each path that has to tell 'BGRA' from two-plane YCbCr; its result gives the bit depth, range,
 * matrix and chroma height that the rest works from. JfifRows prepares its conversion once in the
 * constructor and then serves rows by one of three routes: the buffer's own bytes, integer tables
 * or floating point. RgbDecoder handles single pixels for rgbSamples and for those reduced
 * pictures that cannot stay in their own format.
 */
#include "StillPixels.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <Platform/Media/PixelBuffer.h>
#include <Platform/Media/StillImage.h>

namespace platform::media::detail {

namespace {

// The weights of red and blue in luma. Green's is what remains to 1, so it is derived where
// needed.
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
    // A code is normalised as (code - offset) / scale, with one pair for luma and one for both
    // chroma components.
    double yOffset, yScale, cOffset, cScale;
};
// The 10-bit constants are the 8-bit ones times 4, except for the full-range scale, which is the
// largest code, 1023. In 8-bit video range code 235 gives (235 - 16) / 219 = 1; in 10 bits the
// same white is 940, from (940 - 64) / 876.
Range rangeOf(const YCbCrLayout &l)
{
    const double maxCode = l.bits == 10 ? 1023.0 : 255.0;
    const double unit = l.bits == 10 ? 4.0 : 1.0;
    if (l.fullRange)
        return {0.0, maxCode, 128.0 * unit, maxCode};
    return {16.0 * unit, 219.0 * unit, 128.0 * unit, 224.0 * unit};
}

// Reads one component of an interleaved plane; x counts that plane's own samples, so chroma
// callers pass halved coordinates. A 10-bit sample fills the upper ten bits of a little-endian
// 16-bit word, hence the shift: 0xFFC0 gives 1023.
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

// Rounds up, so an odd last column or row still has its chroma: a width of 5 has 3 pairs.
void chromaSize(const PixelBuffer &b, const YCbCrLayout &l, int &w, int &h)
{
    w = (b.width() + 1) / 2;
    h = l.chromaFullHeight ? b.height() : (b.height() + 1) / 2;
}

}  // namespace

// No value means 'BGRA'. Every other format is taken as two-plane YCbCr, and one not named in the
// comparisons below counts as 8-bit, video range, with halved chroma height. Without a recognised
// matrix name the layout keeps its default matrix.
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

// JFIF wants 8-bit, full-range BT.601. A buffer that already has all three is lent as it is and
// needs no factors; any other gets factors that convert between matrices directly, without a stop
// at RGB.
JfifRows::JfifRows(const PixelBuffer &b, const YCbCrLayout &l)
    : buffer_(b), layout_(l), width_(b.width()), height_(b.height()),
      lends_(l.bits == 8 && l.fullRange && l.matrix == Matrix::bt601)
{
    chromaSize(b, l, chromaWidth_, chromaHeight_);
    if (lends_)
        return;
    const auto from = coefficientsOf(l.matrix);
    const auto to = coefficientsOf(Matrix::bt601);
    const double kgTo = 1.0 - to.kr - to.kb;
    const double crToR = 2 * (1 - from.kr), cbToB = 2 * (1 - from.kb);
    const double kgFrom = 1.0 - from.kr - from.kb;
    // Follows from Y = kr·R + kg·G + kb·B: the weighted differences from Y add up to 0, so G - Y
    // comes from the other two.
    const double cbToG = -from.kb * cbToB / kgFrom, crToG = -from.kr * crToR / kgFrom;
    // R - Y = crToR·Cr, G - Y = cbToG·Cb + crToG·Cr, B - Y = cbToB·Cb.
    lumaCb_ = kgTo * cbToG + to.kb * cbToB;
    // The new luma is Y + lumaCb_·Cb + lumaCr_·Cr. From BT.709 the factors are about 0.102 and
    // 0.196; from BT.601 both are 0 but for rounding, and only range or depth changes.
    lumaCr_ = to.kr * crToR + kgTo * crToG;
    // New Cb is (B - new luma) / (2·(1 - kb)), and Cr likewise with R. The old Y cancels out, so
    // chroma can be converted without reading the luma plane.
    cbFromCb_ = (cbToB - lumaCb_) / (2 * (1 - to.kb));
    cbFromCr_ = -lumaCr_ / (2 * (1 - to.kb));
    crFromCb_ = -lumaCb_ / (2 * (1 - to.kr));
    crFromCr_ = (crToR - lumaCr_) / (2 * (1 - to.kr));
    // Deeper samples leave tables_ empty, which luma() and chroma() take as the sign to compute in
    // floating point.
    if (l.bits != 8)
        return;
    // 8-bit codes: each term of the conversion per code, in 1/65536 of an output
    // code (the constant and the rounding half in the luma and Cb tables).
    const Range r = rangeOf(l);
    auto fixed = [](double v) { return std::int32_t(std::lround(v * 65536.0)); };
    // Seven tables of 256 entries: luma, then what Cb and Cr add to luma, to the new Cb and to the
    // new Cr. luma() and chroma() find them by these positions, so the order must stay the same in
    // all three places.
    tables_.resize(7 * 256);
    for (int code = 0; code < 256; ++code) {
        const double luma = (code - r.yOffset) / r.yScale, chroma = (code - r.cOffset) / r.cScale;
        // In video range code 235 gives 255.5 in fixed point, and the shift in fixedToByte makes
        // it 255; code 16 gives 0.5 and becomes 0.
        tables_[0 * 256 + code] = fixed(255.0 * luma + 0.5);
        tables_[1 * 256 + code] = fixed(255.0 * lumaCb_ * chroma);
        tables_[2 * 256 + code] = fixed(255.0 * lumaCr_ * chroma);
        tables_[3 * 256 + code] = fixed(128.5 + 255.0 * cbFromCb_ * chroma);
        tables_[4 * 256 + code] = fixed(255.0 * cbFromCr_ * chroma);
        tables_[5 * 256 + code] = fixed(128.5 + 255.0 * crFromCb_ * chroma);
        tables_[6 * 256 + code] = fixed(255.0 * crFromCr_ * chroma);
    }
}

namespace {

// The shift rounds down, which together with the half in the tables rounds to nearest. It comes
// before the clamp, so a slightly negative sum ends as 0 and does not wrap to a bright value.
std::uint8_t fixedToByte(std::int32_t v)
{
    return std::uint8_t(std::clamp(v >> 16, 0, 255));
}

}  // namespace

// Null tells the caller that this buffer needs converting and that the row has to come from
// luma(). A lent row points into the buffer and lives no longer than its pixels.
const std::uint8_t *JfifRows::lentLuma(int y) const
{
    return lends_ ? buffer_.row(0, y) : nullptr;
}

// Normalised Cb and Cr around 0; cx and cy count chroma samples, not pixels.
void JfifRows::chromaPair(int cx, int cy, double &cb, double &cr) const
{
    const Range r = rangeOf(layout_);
    cb = (double(sampleAt(buffer_, 1, cx, cy, 2, 0, layout_.bits)) - r.cOffset) / r.cScale;
    cr = (double(sampleAt(buffer_, 1, cx, cy, 2, 1, layout_.bits)) - r.cOffset) / r.cScale;
}

// Writes one byte per pixel, so `out` needs room for the picture's width.
void JfifRows::luma(int y, std::uint8_t *out) const
{
    if (lends_) {
        std::memcpy(out, buffer_.row(0, y), std::size_t(width_));
        return;
    }
    // With halved chroma height two picture rows share a chroma row: rows 6 and 7 both read row 3.
    const int cy = layout_.chromaFullHeight ? y : y / 2;
    if (!tables_.empty()) {
        const std::int32_t *ofLuma = tables_.data(), *ofCb = ofLuma + 256, *ofCr = ofCb + 256;
        const std::uint8_t *src = buffer_.row(0, y), *pairs = buffer_.row(1, cy);
        for (int x = 0; x < width_; ++x) {
            // Two neighbouring pixels share a pair: x = 5 uses pair 2, at bytes 4 and 5.
            const std::uint8_t *pair = pairs + 2 * (x / 2);
            out[x] = fixedToByte(ofLuma[src[x]] + ofCb[pair[0]] + ofCr[pair[1]]);
        }
        return;
    }
    const Range r = rangeOf(layout_);
    for (int x = 0; x < width_; ++x) {
        double cb, cr;
        chromaPair(x / 2, cy, cb, cr);
        const double luma = (double(sampleAt(buffer_, 0, x, y, 1, 0, layout_.bits)) - r.yOffset) / r.yScale;
        out[x] = clampByte(255.0 * (luma + lumaCb_ * cb + lumaCr_ * cr));
    }
}

// `cy` is a row of the chroma plane, not of the picture. `cb` and `cr` each receive one byte per
// chroma column, half the width rounded up.
void JfifRows::chroma(int cy, std::uint8_t *cb, std::uint8_t *cr) const
{
    if (lends_) {
        const std::uint8_t *src = buffer_.row(1, cy);
        int x = 0;
#if defined(__SSE2__)
        // Sixteen Cb, Cr pairs at a time: the even bytes are Cb, the odd ones Cr.
        const __m128i low = _mm_set1_epi16(0x00ff);
        // Each round reads 32 bytes and runs only while 16 whole pairs are left, so it does not
        // read past the row's samples.
        for (; x + 16 <= chromaWidth_; x += 16) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + 2 * x));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + 2 * x + 16));
            // Each 16-bit lane holds one pair with Cb in its low byte. After the mask no lane
            // exceeds 255, so the saturating pack changes nothing.
            _mm_storeu_si128(reinterpret_cast<__m128i *>(cb + x),
                             _mm_packus_epi16(_mm_and_si128(a, low), _mm_and_si128(b, low)));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(cr + x),
                             _mm_packus_epi16(_mm_srli_epi16(a, 8), _mm_srli_epi16(b, 8)));
        }
#endif
        // Takes the up to 15 pairs left over, or the whole row where SSE2 is not available.
        for (; x < chromaWidth_; ++x) {
            cb[x] = src[2 * x];
            cr[x] = src[2 * x + 1];
        }
        return;
    }
    if (!tables_.empty()) {
        const std::int32_t *cbOfCb = tables_.data() + 3 * 256, *cbOfCr = cbOfCb + 256, *crOfCb = cbOfCr + 256,
                           *crOfCr = crOfCb + 256;
        const std::uint8_t *src = buffer_.row(1, cy);
        for (int x = 0; x < chromaWidth_; ++x) {
            const int u = src[2 * x], v = src[2 * x + 1];
            cb[x] = fixedToByte(cbOfCb[u] + cbOfCr[v]);
            cr[x] = fixedToByte(crOfCb[u] + crOfCr[v]);
        }
        return;
    }
    for (int x = 0; x < chromaWidth_; ++x) {
        double u, v;
        chromaPair(x, cy, u, v);
        // Chroma is centred on 128 and can leave the byte range at saturated colours, so it is
        // clamped.
        cb[x] = clampByte(128.0 + 255.0 * (cbFromCb_ * u + cbFromCr_ * v));
        cr[x] = clampByte(128.0 + 255.0 * (crFromCb_ * u + crFromCr_ * v));
    }
}

// Copies the samples into separate planes at `bits` per sample, changing only the depth. Matrix
// and range stay those of the buffer, so the encoder has to be told them.
WidePlanes nativePlanes(const PixelBuffer &b, const YCbCrLayout &l, int bits)
{
    WidePlanes p;
    p.width = b.width();
    p.height = b.height();
    chromaSize(b, l, p.chromaWidth, p.chromaHeight);
    const int shiftUp = bits > l.bits ? bits - l.bits : 0;
    const int shiftDown = l.bits > bits ? l.bits - bits : 0;
    auto scale = [&](unsigned v) {
        // Going down adds half a step first, so 10-bit 514 becomes (514 + 2) >> 2 = 129 in 8 bits.
        // Going up only shifts: 255 becomes 1020.
        return std::uint16_t(shiftDown ? (v + (1u << (shiftDown - 1))) >> shiftDown : v << shiftUp);
    };
    // Needed because of that rounding: 1023 in 10 bits would become 256 in 8.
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

namespace {

// Display RGB in [0, 1] of single pixels: 'BGRA' as stored, YCbCr decoded by its
// matrix and range.
class RgbDecoder {
public:
    explicit RgbDecoder(const PixelBuffer &b) : b_(b), layout_(layoutOf(b))
    {
        if (!layout_)
            return;
        k_ = coefficientsOf(layout_->matrix);
        kg_ = 1.0 - k_.kr - k_.kb;
        range_ = rangeOf(*layout_);
    }
    // The stored components of a pixel: R, G, B codes of 'BGRA', else the Y, Cb
    // and Cr codes (the chroma of its block).
    void stored(int x, int y, double (&v)[3]) const
    {
        if (!layout_) {
            // The bytes lie in the order B, G, R, A; they are handed out as R, G, B, and alpha is
            // dropped.
            const std::uint8_t *px = b_.row(0, y) + 4 * x;
            v[0] = px[2], v[1] = px[1], v[2] = px[0];
            return;
        }
        const int cy = layout_->chromaFullHeight ? y : y / 2;
        const int bits = layout_->bits;
        v[0] = sampleAt(b_, 0, x, y, 1, 0, bits);
        v[1] = sampleAt(b_, 1, x / 2, cy, 2, 0, bits);
        v[2] = sampleAt(b_, 1, x / 2, cy, 2, 1, bits);
    }
    // RGB in [0, 1] of stored components (an affine map: the mean of stored
    // components gives the mean colour).
    void rgb(const double (&v)[3], double &r, double &g, double &bl) const
    {
        if (!layout_) {
            r = v[0] / 255.0, g = v[1] / 255.0, bl = v[2] / 255.0;
            return;
        }
        // The results are not clamped: YCbCr codes can describe colours outside RGB, so they may
        // lie below 0 or above 1 and the callers clamp when they store them.
        const double luma = (v[0] - range_.yOffset) / range_.yScale;
        const double cb = (v[1] - range_.cOffset) / range_.cScale;
        const double cr = (v[2] - range_.cOffset) / range_.cScale;
        r = luma + 2 * (1 - k_.kr) * cr;
        bl = luma + 2 * (1 - k_.kb) * cb;
        // Solves the luma equation for green, so red and blue must be computed before it.
        g = (luma - k_.kr * r - k_.kb * bl) / kg_;
    }
    void at(int x, int y, double &r, double &g, double &bl) const
    {
        double v[3];
        stored(x, y, v);
        rgb(v, r, g, bl);
    }

private:
    // Held by reference: the buffer must outlive the decoder.
    const PixelBuffer &b_;
    std::optional<YCbCrLayout> layout_;
    Coefficients k_{};
    double kg_ = 1;
    Range range_{};
};

}  // namespace

// Three values per pixel, R, G, B, row after row without padding. 1.0 maps to `maxValue`, which
// must fit 16 bits.
std::vector<std::uint16_t> rgbSamples(const PixelBuffer &b, int maxValue)
{
    std::vector<std::uint16_t> out(std::size_t(b.width()) * std::size_t(b.height()) * 3);
    const double scale = double(maxValue);
    const RgbDecoder decoder(b);
    auto code = [&](double v) { return std::uint16_t(std::clamp(std::lround(v * scale), 0L, long(maxValue))); };
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x) {
            double r, g, bl;
            decoder.at(x, y, r, g, bl);
            std::uint16_t *dst = out.data() + (std::size_t(y) * std::size_t(b.width()) + std::size_t(x)) * 3;
            dst[0] = code(r);
            dst[1] = code(g);
            dst[2] = code(bl);
        }
    return out;
}

// Scales by the tighter of the two limits and never enlarges: 4000 x 3000 into 320 x 320 gives a
// factor of 0.08 and 320 x 240. A very long picture keeps at least one pixel: 10000 x 20 into 160
// x 160 would be 0.32 high and becomes 160 x 1. Both source sides must be above 0.
std::pair<int, int> thumbnailSize(int width, int height, int maxWidth, int maxHeight)
{
    const double fit = std::min({double(maxWidth) / width, double(maxHeight) / height, 1.0});
    return {std::max(1, int(std::lround(width * fit))), std::max(1, int(std::lround(height * fit)))};
}

namespace {

// Where the samples of each reduced pixel lie along one side: `grid` positions
// spread over the source pixels it covers.
std::vector<int> samplePositions(int from, int to, int grid)
{
    // Positions of one reduced pixel lie side by side, at t * grid + g, and each is the middle of
    // its share. From 12 to 3 with a grid of 2 they are 1, 3, 5, 7, 9, 11. The minimum guards the
    // last index against rounding.
    std::vector<int> at(std::size_t(to) * std::size_t(grid));
    for (int t = 0; t < to; ++t)
        for (int g = 0; g < grid; ++g)
            at[std::size_t(t * grid + g)] =
                std::min(from - 1, int((t + (g + 0.5) / grid) * from / to));
    return at;
}

// One plane of 8-bit samples (`channels` interleaved) reduced into `out`'s plane.
void reducePlane(const PixelBuffer &b, PixelBuffer &out, std::size_t plane, int channels, int grid)
{
    // Sizes come from the planes themselves, so halved chroma needs no special case.
    const int w = out.planeWidth(plane), h = out.planeHeight(plane);
    const auto xs = samplePositions(b.planeWidth(plane), w, grid);
    const auto ys = samplePositions(b.planeHeight(plane), h, grid);
    const int count = grid * grid;
    for (int ty = 0; ty < h; ++ty) {
        std::uint8_t *row = out.row(plane, ty);
        for (int tx = 0; tx < w; ++tx)
            for (int c = 0; c < channels; ++c) {
                int sum = 0;
                for (int gy = 0; gy < grid; ++gy) {
                    const std::uint8_t *src = b.row(plane, ys[std::size_t(ty * grid + gy)]);
                    for (int gx = 0; gx < grid; ++gx)
                        sum += src[xs[std::size_t(tx * grid + gx)] * channels + c];
                }
                // Adds half the count so that the division rounds to nearest. The sum is at most
                // 16 * 255, far from overflowing.
                row[tx * channels + c] = std::uint8_t((sum + count / 2) / count);
            }
    }
}

}  // namespace

// Null for an empty picture or limits that are not positive. The result is 8-bit in every case: in
// the source's format for 8-bit YCbCr, else 'BGRA'.
std::shared_ptr<PixelBuffer> reducedPicture(const PixelBuffer &b, int maxWidth, int maxHeight)
{
    if (b.width() <= 0 || b.height() <= 0 || maxWidth <= 0 || maxHeight <= 0)
        return nullptr;
    const auto [w, h] = thumbnailSize(b.width(), b.height(), maxWidth, maxHeight);
    // Each reduced pixel averages a grid of samples spread over the source pixels
    // it covers: about one sample for every two pixels across, at most 4 x 4, so
    // a few reads per pixel whatever the photo's size.
    const double ratio = std::max(double(b.width()) / w, double(b.height()) / h);
    // A reduction of 12.5 gives 7, cut to 4, so 16 reads per reduced pixel; a reduction of 3 gives
    // 2, and no reduction gives 1.
    const int grid = std::clamp(int(std::ceil(ratio / 2)), 1, 4);
    // 8-bit YCbCr is reduced plane by plane in its own format and colours (the
    // encoders read it as they read the photo).
    if (const auto layout = layoutOf(b); layout && layout->bits == 8) {
        auto out = PixelBuffer::makeForOverwrite(w, h, b.pixelFormat());
        if (!out)
            return nullptr;
        // The attachments name the matrix and the primaries. Without them layoutOf and
        // colorProfileOf would read the reduced picture in default colours.
        for (const auto &[key, value] : b.attachments())
            out->setAttachment(key, value);
        reducePlane(b, *out, 0, 1, grid);
        reducePlane(b, *out, 1, 2, grid);
        return out;
    }
    auto out = PixelBuffer::makeForOverwrite(w, h, pixel_format::bgra32);
    const RgbDecoder decoder(b);
    for (int ty = 0; ty < h; ++ty) {
        // The source span of this row as fractions, so that neighbouring spans meet without a gap
        // when the sizes do not divide evenly.
        const double y0 = double(ty) * b.height() / h, y1 = double(ty + 1) * b.height() / h;
        std::uint8_t *row = out->row(0, ty);
        for (int tx = 0; tx < w; ++tx) {
            const double x0 = double(tx) * b.width() / w, x1 = double(tx + 1) * b.width() / w;
            double sum[3] = {0, 0, 0};
            for (int gy = 0; gy < grid; ++gy)
                for (int gx = 0; gx < grid; ++gx) {
                    const int sx = std::min(b.width() - 1, int(x0 + (gx + 0.5) * (x1 - x0) / grid));
                    const int sy = std::min(b.height() - 1, int(y0 + (gy + 0.5) * (y1 - y0) / grid));
                    double v[3];
                    decoder.stored(sx, sy, v);
                    // Stored codes are summed and converted once per reduced pixel, which saves a
                    // colour conversion for each sample.
                    sum[0] += v[0], sum[1] += v[1], sum[2] += v[2];
                }
            const double count = double(grid * grid);
            const double mean[3] = {sum[0] / count, sum[1] / count, sum[2] / count};
            double r, g, bl;
            decoder.rgb(mean, r, g, bl);
            row[4 * tx] = clampByte(bl * 255.0);
            row[4 * tx + 1] = clampByte(g * 255.0);
            row[4 * tx + 2] = clampByte(r * 255.0);
            // Opaque throughout; the source's alpha is not carried over.
            row[4 * tx + 3] = 255;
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

// Returns null under the same conditions as reducedPicture, so callers must check the result.
std::shared_ptr<PixelBuffer> thumbnailOf(const PixelBuffer &buffer, int maxWidth, int maxHeight)
{
    return detail::reducedPicture(buffer, maxWidth, maxHeight);
}
}  // namespace platform::media
