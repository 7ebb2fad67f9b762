#pragma once
// Reading the pixels of camera buffers for the still encoders: the YCbCr layout
// of a buffer, its planes as separate Y, Cb, Cr planes (for JPEG in JFIF's
// full-range BT.601, for HEIF as they are), and interleaved RGB.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace platform::media {
class PixelBuffer;
}

namespace platform::media::detail {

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

// Separate planes of one component each. `y` points at the buffer's own luma
// plane when it could be used as it is, else at `ownY`.
struct Planes {
    int width = 0, height = 0, chromaWidth = 0, chromaHeight = 0;
    const std::uint8_t *y = nullptr;
    std::size_t yStride = 0;
    std::vector<std::uint8_t> ownY, cb, cr;  // chroma rows are chromaWidth long
};
// 8-bit planes in full-range BT.601 (JFIF). A full-range BT.601 8-bit buffer
// lends its luma plane; only the chroma is split.
Planes jfifPlanes(const PixelBuffer &buffer, const YCbCrLayout &layout);

// 16-bit planes of `bits` bits (8 or 10) with the buffer's own range and matrix.
struct WidePlanes {
    int width = 0, height = 0, chromaWidth = 0, chromaHeight = 0;
    std::vector<std::uint16_t> y, cb, cr;
};
WidePlanes nativePlanes(const PixelBuffer &buffer, const YCbCrLayout &layout, int bits);

// Interleaved R, G, B samples scaled to [0, maxValue], rows of width * 3.
std::vector<std::uint16_t> rgbSamples(const PixelBuffer &buffer, int maxValue);

}  // namespace platform::media::detail
