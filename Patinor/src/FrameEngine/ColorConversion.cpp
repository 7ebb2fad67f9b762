/*
 * Builds the numbers that turn YCbCr into RGB and back and packs them into byte blocks for the
 * GPU. makeColorConversionRecords picks a base matrix for either direction by its attachment text,
 * folds the code range of the pixel format into it through DeswingInfo, and splits the way back
 * into a luma and a chroma record. Matrices are indexed [column][row], and both the packing and
 * the splitting depend on that.
 */
#include <Patinor/ColorConversion.h>

#include "FrameEngine/ColorAttachmentTexts.h"
#include "FrameEngine/FrameLog.h"
#include <Patinor/VideoPixelFormat.h>

#include <cstring>

namespace patinor {

namespace {

template<std::size_t N>
void put(std::array<std::byte, N> &out, std::size_t at, float v)
{
    std::memcpy(out.data() + at, &v, sizeof v);
}

// Fills 16 bytes, the fourth float as zero padding, so that consecutive slots start at multiples
// of 16. The caller keeps at + 16 within the array, since put does not check it.
void putSlot(auto &out, std::size_t at, const Float3Slot &s)
{
    put(out, at, s.x);
    put(out, at + 4, s.y);
    put(out, at + 8, s.z);
    put(out, at + 12, 0.0f);
}

}  // namespace

ColorConversionInfo ColorConversionInfo::make(const Matrix3 &m, std::array<float, 3> o)
{
    ColorConversionInfo info;
    for (std::size_t c = 0; c < 3; ++c)
        info.matrix[c] = {m[c][0], m[c][1], m[c][2], 0};
    info.offset = {o[0], o[1], o[2], 0};
    return info;
}

Matrix3 ColorConversionInfo::matrix3() const
{
    Matrix3 m{};
    for (std::size_t c = 0; c < 3; ++c)
        m[c] = {matrix[c].x, matrix[c].y, matrix[c].z};
    return m;
}

std::array<std::byte, 64> ColorConversionInfo::toBytes() const
{
    std::array<std::byte, 64> out{};
    for (std::size_t c = 0; c < 3; ++c)
        putSlot(out, 16 * c, matrix[c]);
    putSlot(out, 48, offset);
    return out;
}

std::array<std::byte, 32> YConversionInfo::toBytes() const
{
    std::array<std::byte, 32> out{};
    putSlot(out, 0, matrix);
    put(out, 16, offset);
    return out;
}

// Three columns of two floats lie 8 bytes apart without padding, so the offset pair lands at 24
// and fills the block to exactly 32 bytes.
std::array<std::byte, 32> CbCrConversionInfo::toBytes() const
{
    std::array<std::byte, 32> out{};
    for (std::size_t c = 0; c < 3; ++c) {
        put(out, 8 * c, matrix[c][0]);
        put(out, 8 * c + 4, matrix[c][1]);
    }
    put(out, 24, offset[0]);
    put(out, 28, offset[1]);
    return out;
}

namespace {

// The base matrix of a YCbCr-matrix text among (BT.601, BT.709, BT.2020); BT.709
// with `complaint` logged for any other text.
Matrix3 pickMatrix(std::string_view name, const Matrix3 &m601, const Matrix3 &m709, const Matrix3 &m2020,
                   const char *complaint)
{
    if (name == attachment::kMatrixITU_R_601_4)
        return m601;
    if (name == attachment::kMatrixITU_R_709_2)
        return m709;
    if (name == attachment::kMatrixITU_R_2020)
        return m2020;
    frameLog().error("{}", complaint);
    return m709;
}

}  // namespace

Matrix3 ColorConversionInfo::yCbCrTransferMatrix(std::string_view name)
{
    return pickMatrix(name, YCbCr2RGB_REC601, YCbCr2RGB_REC709, YCbCr2RGB_REC2020, "Unrecognized YCbCr matrix");
}

Matrix3 ColorConversionInfo::rgbTransferMatrix(std::string_view name)
{
    return pickMatrix(name, RGB2YCbCr_REC601, RGB2YCbCr_REC709, RGB2YCbCr_REC2020, "Unrecognized RGB matrix");
}

// Scales columns, because the range belongs to the input, and gives an offset to be added before
// the matrix. With 8 bits, luma 16 to 235 and chroma 16 to 240, L is 255, yScale is 255/219 =
// 1.164, cScale is 255/224 = 1.138 and the offsets are -0.063 and -0.502. The maxima have to
// differ from the minima, or the scales divide by zero.
ColorConversionInfo DeswingInfo::applyToYCbCrMatrix(const Matrix3 &m) const
{
    const double L = double((1u << bitDepth) - 1u);
    const double yScale = L / double(lumaMax - lumaMin);
    const double cScale = L / double(chromaMax - chromaMin);
    const double chromaMid = (double(chromaMin) + double(chromaMax)) / (2.0 * L);
    Matrix3 out{};
    for (std::size_t r = 0; r < 3; ++r) {
        out[0][r] = float(m[0][r] * yScale);
        out[1][r] = float(m[1][r] * cScale);
        out[2][r] = float(m[2][r] * cScale);
    }
    return ColorConversionInfo::make(out, {float(-double(lumaMin) / L), float(-chromaMid), float(-chromaMid)});
}

// Scales rows, because the range here belongs to the result, and the offset is added after the
// matrix. With luma 16 to 235 in 8 bits, full luma gives 219/255 + 16/255 = 235/255.
ColorConversionInfo DeswingInfo::applyToRGBMatrix(const Matrix3 &m) const
{
    const double L = double((1u << bitDepth) - 1u);
    const double yScale = double(lumaMax - lumaMin) / L;
    const double cScale = double(chromaMax - chromaMin) / L;
    const double chromaMid = (double(chromaMin) + double(chromaMax)) / (2.0 * L);
    Matrix3 out{};
    for (std::size_t c = 0; c < 3; ++c) {
        out[c][0] = float(m[c][0] * yScale);
        out[c][1] = float(m[c][1] * cScale);
        out[c][2] = float(m[c][2] * cScale);
    }
    return ColorConversionInfo::make(out, {float(double(lumaMin) / L), float(chromaMid), float(chromaMid)});
}

// Null means no range correction, which makeColorConversionRecords takes as full range; formats
// outside the four cases get it too.
const DeswingInfo *deswingInfo(std::uint32_t pixelFormat)
{
    switch (pixelFormat) {
    case fourcc::k420v:
    case fourcc::k422v:
        return &kVideoRange8Bit;
    case fourcc::kx420:
    case fourcc::kx422:
        return &kVideoRange10Bit;
    default:
        return nullptr;
    }
}

ColorConversionRecords makeColorConversionRecords(std::uint32_t pixelFormat, std::string_view inputMatrix,
                                                  std::string_view outputMatrix)
{
    ColorConversionRecords r;
    const DeswingInfo *range = deswingInfo(pixelFormat);

    const Matrix3 M = ColorConversionInfo::yCbCrTransferMatrix(inputMatrix);
    r.yCbCr = range ? range->applyToYCbCrMatrix(M) : ColorConversionInfo::make(M, {0.0f, -0.5f, -0.5f});

    const Matrix3 N = ColorConversionInfo::rgbTransferMatrix(outputMatrix);
    const ColorConversionInfo back = range ? range->applyToRGBMatrix(N) : ColorConversionInfo::make(N, {0.0f, 0.5f, 0.5f});
    const Matrix3 n = back.matrix3();

    // Row 0 of the RGB-to-YCbCr matrix makes luma, rows 1 and 2 make Cb and Cr, so the draw for
    // either plane gets just its own part.
    r.rgbY.matrix = {n[0][0], n[1][0], n[2][0], 0};
    r.rgbY.offset = back.offset.x;
    for (std::size_t c = 0; c < 3; ++c)
        r.rgbCbCr.matrix[c] = {n[c][1], n[c][2]};
    r.rgbCbCr.offset = {back.offset.y, back.offset.z};
    return r;
}

ColorConversionRecords defaultColorConversionRecords()
{
    // k420f is no case of deswingInfo, so these records are full range with chroma offsets of 0.5.
    return makeColorConversionRecords(fourcc::k420f, attachment::kMatrixITU_R_709_2, attachment::kMatrixITU_R_709_2);
}

}  // namespace patinor
