/*
 * Checks the numbers handed to the colour shaders, and the lookups that choose range and matrix
 * from a pixel format and a matrix name. Two helpers replay the shader arithmetic on the CPU in
 * double precision, so the records can be compared with a separate reference conversion. The order
 * of operations differs by direction: towards RGB the offset is added to the codes before the
 * matrix, while back to YCbCr it is added after. Other tests pin the byte layout, the video-range
 * scaling, the logged fallback and the format predicates.
 */
#include <Patinor/ColorConversion.h>
#include <Patinor/PixelBufferColorSpace.h>
#include <Patinor/VideoPixelFormat.h>

#include "support/YCbCrReference.h"

#include <Platform/Log/Log.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace patinor;

namespace {

// Copies the four bytes because a byte pointer need not be aligned for a float; the position
// counts bytes, not floats.
float floatAt(const std::byte *bytes, std::size_t at)
{
    float v;
    std::memcpy(&v, bytes + at, 4);
    return v;
}

const std::string &matrixOf(const PixelBufferColorSpace &s) { return s.yCbCrMatrix; }

// RGB = matrix x (codes / L + offset), as the shaders compute it.
std::array<double, 3> shaderToRGB(const ColorConversionInfo &info, std::array<double, 3> codes, int bits)
{
    const double L = std::ldexp(1.0, bits) - 1.0;
    // An 8-bit video black has luma 16 / 255 = 0.062745, which an offset of -0.062745 brings to 0
    // before the matrix is applied.
    const double v[3] = {codes[0] / L + info.offset.x, codes[1] / L + info.offset.y, codes[2] / L + info.offset.z};
    std::array<double, 3> out{};
    for (std::size_t c = 0; c < 3; ++c) {
        // matrix[c] is the column for input c (Y, Cb or Cr), and its x, y and z feed red, green
        // and blue. Reading it as a row would transpose the conversion.
        out[0] += info.matrix[c].x * v[c];
        out[1] += info.matrix[c].y * v[c];
        out[2] += info.matrix[c].z * v[c];
    }
    return out;
}

// Normalised (Y, Cb, Cr) from RGB through the two write-back records.
std::array<double, 3> shaderToYCbCr(const ColorConversionRecords &r, std::array<double, 3> rgb)
{
    const double y = r.rgbY.matrix.x * rgb[0] + r.rgbY.matrix.y * rgb[1] + r.rgbY.matrix.z * rgb[2] + r.rgbY.offset;
    double cb = r.rgbCbCr.offset[0], cr = r.rgbCbCr.offset[1];
    for (std::size_t c = 0; c < 3; ++c) {
        // Here matrix[c] belongs to an RGB channel, with its Cb weight in slot 0 and its Cr weight
        // in slot 1.
        cb += r.rgbCbCr.matrix[c][0] * rgb[c];
        cr += r.rgbCbCr.matrix[c][1] * rgb[c];
    }
    return {y, cb, cr};
}

}  // namespace

TEST(ColorConversion, RecordsSerialiseToTheirByteLayout)
{
    // Every value distinct, so a swapped slot or a missing pad fails at once.
    ColorConversionInfo info = ColorConversionInfo::make({{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}}, {10, 11, 12});
    info.matrix[1].unused = 99;  // pads are written as zero whatever the struct holds
    const auto b = info.toBytes();
    // A three-value column takes 16 bytes with its pad, so the offset begins at byte 48 and the
    // record is 64 bytes long.
    const float expected[16] = {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 10, 11, 12, 0};
    for (std::size_t i = 0; i < 16; ++i)
        EXPECT_EQ(floatAt(b.data(), 4 * i), expected[i]) << "byte " << 4 * i;

    YConversionInfo y;
    y.matrix = {0.25f, 0.5f, 0.125f, 0};
    y.offset = 0.0625f;
    const auto yb = y.toBytes();
    const float yExpected[8] = {0.25f, 0.5f, 0.125f, 0, 0.0625f, 0, 0, 0};
    for (std::size_t i = 0; i < 8; ++i)
        EXPECT_EQ(floatAt(yb.data(), 4 * i), yExpected[i]) << "byte " << 4 * i;

    CbCrConversionInfo c;
    // The pairs are packed without pads: six floats fill 24 bytes and the offset follows at byte
    // 24.
    c.matrix = {{{1, 2}, {3, 4}, {5, 6}}};
    c.offset = {7, 8};
    const auto cb = c.toBytes();
    for (std::size_t i = 0; i < 8; ++i)
        EXPECT_EQ(floatAt(cb.data(), 4 * i), float(i + 1)) << "byte " << 4 * i;

    // The in-memory layout is the byte layout, so the records can go to a shader as they are.
    const auto d = defaultColorConversionRecords();
    // memcmp covers the pads too, so the default records must hold zero there for this to match.
    EXPECT_EQ(std::memcmp(d.yCbCr.toBytes().data(), &d.yCbCr, 64), 0);
    EXPECT_EQ(std::memcmp(d.rgbY.toBytes().data(), &d.rgbY, 32), 0);
    EXPECT_EQ(std::memcmp(d.rgbCbCr.toBytes().data(), &d.rgbCbCr, 32), 0);
}

TEST(ColorConversion, FullRange709RecordsAreTheBaseMatrices)
{
    const auto r = makeColorConversionRecords(fourcc::k420f, matrixOf(PixelBufferColorSpace::REC_709()),
                                              matrixOf(PixelBufferColorSpace::REC_709()));
    EXPECT_EQ(r.yCbCr.matrix3(), YCbCr2RGB_REC709);
    EXPECT_EQ(r.yCbCr.offset, (Float3Slot{0, -0.5f, -0.5f, 0}));
    EXPECT_EQ(r.rgbY.matrix, (Float3Slot{0.2126f, 0.7152f, 0.0722f, 0}));
    EXPECT_EQ(r.rgbY.offset, 0.0f);
    // The Cb weights -0.1146, -0.3854 and 0.5 cancel, as do the Cr weights 0.5, -0.4542 and
    // -0.0458, so a grey lands on the 0.5 offset.
    EXPECT_EQ(r.rgbCbCr.matrix, (std::array<std::array<float, 2>, 3>{{{-0.1146f, 0.5f}, {-0.3854f, -0.4542f}, {0.5f, -0.0458f}}}));
    EXPECT_EQ(r.rgbCbCr.offset, (std::array<float, 2>{0.5f, 0.5f}));
    EXPECT_EQ(r, defaultColorConversionRecords());
}

TEST(ColorConversion, DeswingScalesAndOffsets)
{
    // Eight-bit luma spans 219 of 255 steps and chroma 224, which gives the factors 255 / 219 =
    // 1.164384 and 255 / 224 = 1.138393. The offsets are -16 / 255 and -128 / 255.
    const auto y8 = kVideoRange8Bit.applyToYCbCrMatrix(YCbCr2RGB_REC709);
    EXPECT_NEAR(y8.matrix[0].x, 1.164384, 1e-6);
    EXPECT_NEAR(y8.matrix[1].z, 1.8556 * 1.138393, 1e-5);
    EXPECT_NEAR(y8.offset.x, -0.062745, 1e-6);
    EXPECT_NEAR(y8.offset.y, -0.501961, 1e-6);
    // In ten bits the spans are 876 and 896 of 1023 steps, and the offsets -64 / 1023 and -512 /
    // 1023. Reusing the 8-bit figures would be slightly off.
    const auto y10 = kVideoRange10Bit.applyToYCbCrMatrix(YCbCr2RGB_REC709);
    EXPECT_NEAR(y10.matrix[0].y, 1.167808, 1e-6);
    EXPECT_NEAR(y10.matrix[2].x, 1.5748 * 1.141741, 1e-5);
    EXPECT_NEAR(y10.offset.x, -0.062561, 1e-6);
    EXPECT_NEAR(y10.offset.z, -0.500489, 1e-6);
    // Going back, the factors invert to 219 / 255 = 0.858824 and 224 / 255 = 0.878431, and the
    // offsets turn positive.
    const auto back8 = kVideoRange8Bit.applyToRGBMatrix(RGB2YCbCr_REC709);
    EXPECT_NEAR(back8.matrix[0].x, 0.2126 * 0.858824, 1e-6);
    EXPECT_NEAR(back8.matrix[1].y, -0.3854 * 0.878431, 1e-6);
    EXPECT_NEAR(back8.offset.x, 0.062745, 1e-6);
    EXPECT_NEAR(back8.offset.z, 0.501961, 1e-6);
}

// One row per camera format and colour-space pair: the records, applied as the
// shaders apply them, agree with the reference written from the standards' luma
// coefficients; the end points of the range land exactly.
TEST(ColorConversion, RecordsAgreeWithTheReferenceConversion)
{
    struct Row {
        const char *name;
        std::uint32_t format;
        const PixelBufferColorSpace &in;
        const PixelBufferColorSpace &out;
        reference::Matrix refIn, refOut;
        reference::Range range;
    };
    // The Display P3 row is held to BT.601, the matrix expected of that space. The last row uses
    // different matrices for the two directions, so swapping the arguments would fail.
    const Row rows[] = {
        {"420f", fourcc::k420f, PixelBufferColorSpace::REC_709(), PixelBufferColorSpace::REC_709(),
         reference::Matrix::bt709, reference::Matrix::bt709, {8, false}},
        {"420v", fourcc::k420v, PixelBufferColorSpace::REC_709(), PixelBufferColorSpace::REC_709(),
         reference::Matrix::bt709, reference::Matrix::bt709, {8, true}},
        {"422v 601", fourcc::k422v, PixelBufferColorSpace::DISPLAY_P3(), PixelBufferColorSpace::DISPLAY_P3(),
         reference::Matrix::bt601, reference::Matrix::bt601, {8, true}},
        {"x420", fourcc::kx420, PixelBufferColorSpace::REC_709(), PixelBufferColorSpace::REC_709(),
         reference::Matrix::bt709, reference::Matrix::bt709, {10, true}},
        {"xf22 2020", fourcc::kxf22, PixelBufferColorSpace::REC_2020(), PixelBufferColorSpace::REC_2020(),
         reference::Matrix::bt2020, reference::Matrix::bt2020, {10, false}},
        {"x420 2020 in, 709 out", fourcc::kx420, PixelBufferColorSpace::REC_2020(), PixelBufferColorSpace::REC_709(),
         reference::Matrix::bt2020, reference::Matrix::bt709, {10, true}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const auto r = makeColorConversionRecords(row.format, row.in.yCbCrMatrix, row.out.yCbCrMatrix);
        const int bits = row.range.bits;
        const double L = std::ldexp(1.0, bits) - 1.0;
        // Ten-bit limits are the 8-bit ones times 4: 64, 940 and 512 for video range.
        const double unit = std::ldexp(1.0, bits - 8);
        const double lo = row.range.video ? 16 * unit : 0, hi = row.range.video ? 235 * unit : L;
        const double mid = row.range.video ? 128 * unit : 0.5 * L;

        // Black and white with neutral chroma (exact at video range; full range
        // centres chroma on 0.5 of the scale, half a code off the middle code).
        if (row.range.video) {
            for (double v : shaderToRGB(r.yCbCr, {lo, mid, mid}, bits))
                EXPECT_NEAR(v, 0.0, 1e-6);
            for (double v : shaderToRGB(r.yCbCr, {hi, mid, mid}, bits))
                EXPECT_NEAR(v, 1.0, 1e-6);
            const auto white = shaderToYCbCr(r, {1, 1, 1});
            EXPECT_NEAR(white[0] * L, hi, 1e-3);
            EXPECT_NEAR(white[1] * L, mid, 1e-3);
            EXPECT_NEAR(white[2] * L, mid, 1e-3);
        }
        // A grid of codes against the reference (the base matrices carry four decimals).
        const int step = bits == 8 ? 17 : 68;
        for (int y = int(lo); y <= int(hi); y += step)
            for (int cb = int(lo); cb <= int(L - lo); cb += step)
                for (int cr = int(lo); cr <= int(L - lo); cr += step) {
                    // Many of these codes lie outside the RGB cube. The replay does not clamp, so
                    // such values are compared as they are.
                    const auto got = shaderToRGB(r.yCbCr, {double(y), double(cb), double(cr)}, bits);
                    const auto want = reference::toRGB({double(y), double(cb), double(cr)}, row.refIn, row.range);
                    for (std::size_t c = 0; c < 3; ++c)
                        ASSERT_NEAR(got[c], want[c], 2e-3) << y << ' ' << cb << ' ' << cr << " channel " << c;
                    // The return leg starts from the reference colour and not from got, so an
                    // error on the way in cannot affect the check on the way out.
                    const auto codes = shaderToYCbCr(r, want);
                    const auto wantCodes = reference::toCodes(want, row.refOut, row.range);
                    for (std::size_t c = 0; c < 3; ++c)
                        ASSERT_NEAR(codes[c] * L, wantCodes[c], 0.15 * unit) << y << ' ' << cb << ' ' << cr;
                }
    }
}

TEST(ColorConversion, RangeOfEachFormat)
{
    // Addresses are compared: these formats map to one of two shared records, and a null result
    // means that no range scaling applies.
    EXPECT_EQ(deswingInfo(fourcc::k420v), &kVideoRange8Bit);
    EXPECT_EQ(deswingInfo(fourcc::k422v), &kVideoRange8Bit);
    EXPECT_EQ(deswingInfo(fourcc::kx420), &kVideoRange10Bit);
    EXPECT_EQ(deswingInfo(fourcc::kx422), &kVideoRange10Bit);
    for (auto f : {fourcc::k420f, fourcc::k422f, fourcc::kxf20, fourcc::kxf22, fourcc::kBGRA})
        EXPECT_EQ(deswingInfo(f), nullptr);
}

TEST(ColorConversion, UnknownMatrixFallsBackTo709AndSaysSo)
{
    using platform::log::LogStore;
    // Taken before the first lookup so that earlier log entries stay out of the list.
    const auto since = std::chrono::system_clock::now();
    EXPECT_EQ(ColorConversionInfo::yCbCrTransferMatrix("SMPTE_240M_1995"), YCbCr2RGB_REC709);
    EXPECT_EQ(ColorConversionInfo::rgbTransferMatrix(""), RGB2YCbCr_REC709);
    // Building the records looks up one matrix per direction, which adds the third and fourth
    // messages. The fallback is logged on each failed lookup, not just the first.
    const auto r = makeColorConversionRecords(fourcc::k420f, "SMPTE_240M_1995", "SMPTE_240M_1995");
    EXPECT_EQ(r, defaultColorConversionRecords());

    std::vector<std::string> errors;
    for (const auto &e : LogStore::currentProcess().entries(since).value_or(std::vector<platform::log::Entry>{}))
        if (e.level == platform::log::Level::error)
            errors.push_back(e.message);
    EXPECT_EQ(errors, (std::vector<std::string>{"Unrecognized YCbCr matrix", "Unrecognized RGB matrix",
                                                "Unrecognized YCbCr matrix", "Unrecognized RGB matrix"}));
}

TEST(VideoPixelFormat, Predicates)
{
    struct Row {
        std::uint32_t code;
        bool video, ycbcr, tenBit, eightBit;
    };
    // The raw numbers check the character packing apart from the named constants: the first
    // character sits in the top byte, so 0x34 is the 4 of 420v. BGRA counts as a video format but
    // belongs to none of the YCbCr groups.
    const Row rows[] = {
        {0x34323076, true, true, false, true},   // 420v
        {fourcc::k422v, true, true, false, true},
        {fourcc::k420f, true, true, false, true},
        {fourcc::k422f, true, true, false, true},
        {0x78343230, true, true, true, false},   // x420
        {fourcc::kx422, true, true, true, false},
        {fourcc::kxf20, true, true, true, false},
        {fourcc::kxf22, true, true, true, false},
        {0x42475241, true, false, false, false},  // BGRA
        {fourcc::code('y', 'u', 'v', 's'), false, false, false, false},
        {0, false, false, false, false},
    };
    for (const auto &r : rows) {
        EXPECT_EQ(isSupportedVideoFormat(r.code), r.video) << std::hex << r.code;
        EXPECT_EQ(isSupportedYCbCrFormat(r.code), r.ycbcr) << std::hex << r.code;
        EXPECT_EQ(isSupported10bitYCbCrFormat(r.code), r.tenBit) << std::hex << r.code;
        EXPECT_EQ(isSupported8BitYCbCrFormat(r.code), r.eightBit) << std::hex << r.code;
    }
}
