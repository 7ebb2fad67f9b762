#pragma once
// Reading the pixels of camera buffers for the still encoders: the YCbCr layout
// of a buffer, its rows in JFIF's full-range BT.601 (for JPEG), its planes as
// separate Y, Cb, Cr planes as they are (for HEIF), and interleaved RGB.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace platform::media {
class PixelBuffer;
}

namespace platform::media::detail {

// The largest image any still writer takes.
inline constexpr int kMaxPixels = 16384 * 16384;

enum class Matrix : std::uint8_t { bt601, bt709, bt2020 };

struct YCbCrLayout {
    int bits = 8;              // 8, or 10 held in the high bits of 16-bit samples
    bool fullRange = false;
    bool chromaFullHeight = false;  // 4:2:2
    Matrix matrix = Matrix::bt709;
};
// The layout of a bi-planar buffer (matrix from its attachment, BT.709 when
// absent); none for 'BGRA'.
std::optional<YCbCrLayout> layoutOf(const PixelBuffer &buffer);

// The rows of a YCbCr buffer in JFIF's full-range BT.601, a row at a time (the
// JPEG encoder asks for a few rows at once and never holds whole planes). A
// full-range BT.601 8-bit buffer lends its luma rows as they are and only has its
// chroma split; other layouts are converted.
class JfifRows {
public:
    JfifRows(const PixelBuffer &buffer, const YCbCrLayout &layout);
    int width() const { return width_; }
    int height() const { return height_; }
    int chromaWidth() const { return chromaWidth_; }
    int chromaHeight() const { return chromaHeight_; }
    // The buffer's own luma row y (width samples), when the buffer is already in
    // JFIF's coding; else null.
    const std::uint8_t *lentLuma(int y) const;
    // Luma row y into `out` (width samples).
    void luma(int y, std::uint8_t *out) const;
    // Chroma row cy into `cb` and `cr` (chromaWidth samples each).
    void chroma(int cy, std::uint8_t *cb, std::uint8_t *cr) const;

private:
    void chromaPair(int cx, int cy, double &cb, double &cr) const;

    const PixelBuffer &buffer_;
    YCbCrLayout layout_;
    int width_, height_, chromaWidth_, chromaHeight_;
    bool lends_;
    // Conversion of another matrix or range: luma' = luma + lumaCb·Cb + lumaCr·Cr,
    // and the chroma pair through a 2 x 2 matrix (independent of luma).
    double lumaCb_ = 0, lumaCr_ = 0, cbFromCb_ = 1, cbFromCr_ = 0, crFromCb_ = 0, crFromCr_ = 1;
    // The same per 8-bit code in fixed point (empty for other depths): luma, its Cb
    // and Cr terms, then Cb from Cb and Cr, Cr from Cb and Cr; 256 entries each.
    std::vector<std::int32_t> tables_;
};

// 16-bit planes of `bits` bits (8 or 10) with the buffer's own range and matrix.
struct WidePlanes {
    int width = 0, height = 0, chromaWidth = 0, chromaHeight = 0;
    std::vector<std::uint16_t> y, cb, cr;
};
WidePlanes nativePlanes(const PixelBuffer &buffer, const YCbCrLayout &layout, int bits);

// Interleaved R, G, B samples scaled to [0, maxValue], rows of width * 3.
std::vector<std::uint16_t> rgbSamples(const PixelBuffer &buffer, int maxValue);

// The size of a picture of `width` x `height` fitted into `maxWidth` x `maxHeight`
// with its shape, never larger than the picture (at least 1 x 1).
std::pair<int, int> thumbnailSize(int width, int height, int maxWidth, int maxHeight);

// thumbnailOf (StillImage.h).
std::shared_ptr<PixelBuffer> reducedPicture(const PixelBuffer &buffer, int maxWidth, int maxHeight);

}  // namespace platform::media::detail
