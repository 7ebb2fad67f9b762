#pragma once
// The records that carry YCbCr <-> RGB conversions to the conversion shaders, the
// base matrices of BT.601, BT.709 and BT.2020, and the code ranges of video-range
// formats.
//
// The records are handed to the shaders byte for byte: 32-bit floats, a "float3
// slot" is three floats and four bytes the shaders ignore (16 bytes). Their byte
// layouts are pinned by static_asserts and by toBytes().
//
// Thread rules: plain values; the base matrices are constants.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace patinor {

struct Float3Slot {
    float x = 0, y = 0, z = 0;
    float unused = 0;

    friend bool operator==(const Float3Slot &, const Float3Slot &) = default;
};
static_assert(sizeof(Float3Slot) == 16);

// Column-major 3x3 matrix: columns[c][r]. In the YCbCr-to-RGB matrices column 0
// belongs to Y, 1 to Cb, 2 to Cr and each gives (R, G, B); in the RGB-to-YCbCr
// matrices column 0 belongs to R, 1 to G, 2 to B and each gives (Y, Cb, Cr).
using Matrix3 = std::array<std::array<float, 3>, 3>;

// YCbCr to RGB: RGB = matrix x ((Y, Cb, Cr) + offset), Y, Cb, Cr normalised as
// code / (2^bits - 1). 64 bytes: matrix columns at 0, 16, 32; offset at 48.
struct ColorConversionInfo {
    std::array<Float3Slot, 3> matrix{};
    Float3Slot offset{};

    static ColorConversionInfo make(const Matrix3 &m, std::array<float, 3> offset);
    Matrix3 matrix3() const;
    std::array<std::byte, 64> toBytes() const;

    // The YCbCr-to-RGB base matrix of a YCbCr-matrix attachment text; an
    // unknown text logs "Unrecognized YCbCr matrix" and gives BT.709.
    static Matrix3 yCbCrTransferMatrix(std::string_view name);
    // The RGB-to-YCbCr base matrix; an unknown text logs "Unrecognized RGB
    // matrix" and gives BT.709.
    static Matrix3 rgbTransferMatrix(std::string_view name);

    friend bool operator==(const ColorConversionInfo &, const ColorConversionInfo &) = default;
};
static_assert(sizeof(ColorConversionInfo) == 64);
static_assert(offsetof(ColorConversionInfo, offset) == 48);

// RGB to luma: Y = dot(matrix, RGB) + offset. 32 bytes: matrix at 0, offset at 16.
struct YConversionInfo {
    Float3Slot matrix{};
    float offset = 0;
    std::array<float, 3> unused{};

    std::array<std::byte, 32> toBytes() const;
    friend bool operator==(const YConversionInfo &, const YConversionInfo &) = default;
};
static_assert(sizeof(YConversionInfo) == 32);
static_assert(offsetof(YConversionInfo, offset) == 16);

// RGB to chroma: (Cb, Cr) = matrix x RGB + offset. 32 bytes: the (Cb, Cr) weights
// of R at 0, of G at 8, of B at 16; offset at 24.
struct CbCrConversionInfo {
    std::array<std::array<float, 2>, 3> matrix{};
    std::array<float, 2> offset{};

    std::array<std::byte, 32> toBytes() const;
    friend bool operator==(const CbCrConversionInfo &, const CbCrConversionInfo &) = default;
};
static_assert(sizeof(CbCrConversionInfo) == 32);
static_assert(offsetof(CbCrConversionInfo, offset) == 24);

inline constexpr Matrix3 YCbCr2RGB_REC601 = {{{1, 1, 1}, {0, -0.3441f, 1.772f}, {1.402f, -0.7141f, 0}}};
inline constexpr Matrix3 YCbCr2RGB_REC709 = {{{1, 1, 1}, {0, -0.1873f, 1.8556f}, {1.5748f, -0.4681f, 0}}};
inline constexpr Matrix3 YCbCr2RGB_REC2020 = {{{1, 1, 1}, {0, -0.1646f, 1.8814f}, {1.4746f, -0.5714f, 0}}};
inline constexpr Matrix3 RGB2YCbCr_REC601 = {
    {{0.299f, -0.1687f, 0.5f}, {0.587f, -0.3313f, -0.4187f}, {0.114f, 0.5f, -0.0813f}}};
inline constexpr Matrix3 RGB2YCbCr_REC709 = {
    {{0.2126f, -0.1146f, 0.5f}, {0.7152f, -0.3854f, -0.4542f}, {0.0722f, 0.5f, -0.0458f}}};
inline constexpr Matrix3 RGB2YCbCr_REC2020 = {
    {{0.2627f, -0.1396f, 0.5f}, {0.678f, -0.3604f, -0.4598f}, {0.0593f, 0.5f, -0.0402f}}};

// The code range of a video-range format.
struct DeswingInfo {
    std::uint16_t lumaMin = 0;
    std::uint16_t lumaMax = 0;
    std::uint16_t chromaMin = 0;
    std::uint16_t chromaMax = 0;
    std::uint16_t bitDepth = 0;

    // Scales a YCbCr-to-RGB matrix so that lumaMin maps to 0, lumaMax to 1 and
    // chroma is centred on the middle of its range.
    ColorConversionInfo applyToYCbCrMatrix(const Matrix3 &m) const;
    // The inverse for an RGB-to-YCbCr matrix; the result's matrix and offset are
    // in the RGB-to-YCbCr orientation.
    ColorConversionInfo applyToRGBMatrix(const Matrix3 &m) const;

    friend bool operator==(const DeswingInfo &, const DeswingInfo &) = default;
};

inline constexpr DeswingInfo kVideoRange8Bit{16, 235, 16, 240, 8};
inline constexpr DeswingInfo kVideoRange10Bit{64, 940, 64, 960, 10};

// The three records of one camera format and its input and output colour spaces.
struct ColorConversionRecords {
    ColorConversionInfo yCbCr;
    YConversionInfo rgbY;
    CbCrConversionInfo rgbCbCr;

    friend bool operator==(const ColorConversionRecords &, const ColorConversionRecords &) = default;
};

// The range handling of a pixel format: the video-range code range, or none for a
// full-range (or unknown) format.
const DeswingInfo *deswingInfo(std::uint32_t pixelFormat);

// Fills the records for a pixel format, the YCbCr matrix of the input colour space
// and the YCbCr matrix of the output colour space.
ColorConversionRecords makeColorConversionRecords(std::uint32_t pixelFormat,
                                                  std::string_view inputYCbCrMatrix,
                                                  std::string_view outputYCbCrMatrix);

// The records before any frame: full range, BT.709 both ways.
ColorConversionRecords defaultColorConversionRecords();

}  // namespace patinor
