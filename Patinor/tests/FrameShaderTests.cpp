// The frame-path shader functions through the GPU layer: the conversions against
// the reference, the end points of the ranges, the LUT against ffmpeg, and the
// vectorised variant against the portable one.

#include <Patinor/ColorConversion.h>
#include <Patinor/ColorProfileFilter.h>
#include <Patinor/Converters.h>
#include <Patinor/LUTFilter.h>
#include <Patinor/MetalEngine.h>
#include <Patinor/TexturePool.h>
#include <Patinor/VideoRenderContext.h>

#include <Lutrix/FastLutrix.h>
#include <Platform/GPU/FrameShaders.h>
#include <Platform/GPU/Half.h>
#include <Platform/GPU/VectorVariants.h>

#include "support/Frames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <cstring>
#include <functional>
#include <limits>
#include <fstream>

using namespace patinor;
namespace gpu = platform::gpu;
namespace media = platform::media;

namespace {

// The RGB picture is the one part a caller gets back by value. A write-back lands in the pixel
// buffer passed to convert, so a test reads it from there with frames::codesOf.
struct Conversion {
    std::vector<gpu::Float4> rgb;  // the working texture after YCbCr -> RGB
};

// YCbCr -> RGB into an rgba32Float working texture, then (optionally) the luma and
// chroma write-back into the buffer, as the frame engine's in-place road does.
Conversion convert(const std::shared_ptr<media::PixelBuffer> &buffer, const ColorConversionRecords &records,
                   bool writeBack)
{
    // The buffer's pixel format decides the format of both planes, and the same pair goes to the
    // texture views and to the pipeline states. A pipeline built for another format would not
    // match the attachment it draws into.
    const auto [lumaFormat, chromaFormat] = getMTLPixelFormats(buffer->pixelFormat());
    MetalTextureCache cache;
    auto y = cache.createTexture(buffer, 0, lumaFormat);
    auto c = cache.createTexture(buffer, 1, chromaFormat);
    auto working = frames::sharedTexture(gpu::PixelFormat::rgba32Float, std::size_t(buffer->width()),
                                         std::size_t(buffer->height()));
    // toRGB and toY draw into the same two attachments, luma at 0 and the working RGB at 1, so
    // both are built for that pair of formats. toCbCr draws into the chroma plane alone, in a pass
    // of its own, and takes just the chroma format.
    YCbCrConverter toRGB(PointFilterRenderPrecision::float_);
    toRGB.updatePipelineState(lumaFormat, gpu::PixelFormat::rgba32Float);
    RGBToYConverter toY;
    toY.updatePipelineState(lumaFormat, gpu::PixelFormat::rgba32Float);
    RGBToCbCrSubsamplingConverter toCbCr;
    toCbCr.updatePipelineState(chromaFormat);
    // EXPECT and not ASSERT, because ASSERT returns without a value and this function has a result
    // to return.
    EXPECT_TRUE(toRGB.dualPipelineState() && toY.dualPipelineState() && toCbCr.pipelineState());
    VideoRenderContext context{y, c, working, records.yCbCr, records.rgbY, records.rgbCbCr};

    auto cb = frames::queue()->makeCommandBuffer();
    gpu::RenderPassDescriptor d;
    // Luma is loaded because the dual-target conversion reads it from the attachment; the one
    // texture it samples is chroma. It is stored only for a write-back. Without one the plane's
    // contents are undefined after the pass, so a caller that passes false may use the returned
    // RGB but not the buffer's luma.
    d.colorAttachments[0] = {y, 0, gpu::LoadAction::load, writeBack ? gpu::StoreAction::store : gpu::StoreAction::dontCare, {}};
    // The old contents of the working texture are of no use, since toRGB covers the whole target.
    // The store is needed: the chroma pass samples this texture and the caller reads it
    // afterwards.
    d.colorAttachments[1] = {working, 0, gpu::LoadAction::dontCare, gpu::StoreAction::store, {}};
    auto e = cb->makeRenderCommandEncoder(d);
    toRGB.encodeYRGB(**e, context);
    // This has to follow toRGB within the same encoder. It takes the RGB which that draw just left
    // in attachment 1 and replaces the luma in attachment 0; the other way round it would encode
    // undefined colour and toRGB would then read the wrong luma.
    if (writeBack)
        toY.encodeYRGB(**e, context);
    (*e)->endEncoding();
    // Chroma needs a second pass because the first one samples the chroma plane while converting
    // to RGB; drawing into it there would change what is still being read. The separate target
    // also has its own size, about half the picture's. toCbCr samples the finished working texture
    // to average it down.
    if (writeBack) {
        gpu::RenderPassDescriptor cd;
        cd.colorAttachments[0] = {c, 0, gpu::LoadAction::dontCare, gpu::StoreAction::store, {}};
        auto ce = cb->makeRenderCommandEncoder(cd);
        toCbCr.encode(**ce, context);
        (*ce)->endEncoding();
    }
    EXPECT_TRUE(frames::run(cb));
    // Read after the command buffer has run. The encoding above records work and does not yet
    // change a texture.
    return {frames::readFloats(*working)};
}

// One conversion to test, described twice: the matrix names go to makeColorConversionRecords, the
// reference matrices to the independent calculation. The two descriptions in a row have to name
// the same matrices, or the test would compare two different conversions. The range holds the bit
// depth and whether the codes are video range.
struct FormatRow {
    const char *name;
    media::FourCharCode format;
    const char *inMatrix, *outMatrix;
    reference::Matrix refIn, refOut;
    reference::Range range;
};

// The last row is the one whose input and output matrices differ. In the others a mix-up of the
// two directions would go unnoticed, as both use the same matrix.
const FormatRow kFormats[] = {
    {"420f", media::pixel_format::yuv420BiPlanarFullRange, "ITU_R_709_2", "ITU_R_709_2", reference::Matrix::bt709,
     reference::Matrix::bt709, {8, false}},
    {"420v", media::pixel_format::yuv420BiPlanarVideoRange, "ITU_R_709_2", "ITU_R_709_2", reference::Matrix::bt709,
     reference::Matrix::bt709, {8, true}},
    {"422v 601", media::pixel_format::yuv422BiPlanarVideoRange, "ITU_R_601_4", "ITU_R_601_4",
     reference::Matrix::bt601, reference::Matrix::bt601, {8, true}},
    {"x420", media::pixel_format::yuv420BiPlanar10VideoRange, "ITU_R_709_2", "ITU_R_709_2", reference::Matrix::bt709,
     reference::Matrix::bt709, {10, true}},
    {"xf22 2020", media::pixel_format::yuv422BiPlanar10FullRange, "ITU_R_2020", "ITU_R_2020",
     reference::Matrix::bt2020, reference::Matrix::bt2020, {10, false}},
    {"x420 BT.2020 in, BT.709 out", media::pixel_format::yuv420BiPlanar10VideoRange, "ITU_R_2020", "ITU_R_709_2",
     reference::Matrix::bt2020, reference::Matrix::bt709, {10, true}},
};

}  // namespace

// Video-range black and white must come out as RGB 0 and 1 and go back to the very same codes.
// Neutral chroma adds nothing to any channel, so the result does not depend on the matrix, and the
// row that goes from BT.2020 to BT.709 has to satisfy the same numbers. Full-range rows are
// skipped because 16 and 235 are not their end points.
TEST(FrameShaders, RangeEndPointsConvertExactlyBothWays)
{
    for (const auto &row : kFormats) {
        if (!row.range.video)
            continue;
        SCOPED_TRACE(row.name);
        // Ten-bit codes are the eight-bit ones times four: black 64, white 940 and neutral chroma
        // 512, against 16, 235 and 128.
        const int unit = row.range.bits == 10 ? 4 : 1;
        // Left half black, right half white, neutral chroma.
        auto buffer = frames::makeFrame(8, 4, row.format, [&](int x, int) { return (x < 4 ? 16 : 235) * unit; },
                                        [&](int, int) { return std::array<int, 2>{128 * unit, 128 * unit}; });
        const auto records = makeColorConversionRecords(row.format, row.inMatrix, row.outMatrix);
        const auto result = convert(buffer, records, true);
        for (std::size_t i = 0; i < result.rgb.size(); ++i) {
            // The picture is 8 pixels wide, so i % 8 is the column: 0 to 3 are black, 4 to 7
            // white.
            const float want = (i % 8) < 4 ? 0.0f : 1.0f;
            ASSERT_NEAR(result.rgb[i].x, want, 1e-5) << i;
            ASSERT_NEAR(result.rgb[i].y, want, 1e-5) << i;
            ASSERT_NEAR(result.rgb[i].z, want, 1e-5) << i;
        }
        // And back: the same codes.
        const auto codes = frames::codesOf(*buffer);
        // The codes are compared exactly, without a tolerance. The RGB error allowed above, 1e-5,
        // is far below half a ten-bit step (about 5e-4), so rounding has to land on the original
        // code.
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 8; ++x)
                EXPECT_EQ(codes.y[std::size_t(y * 8 + x)], (x < 4 ? 16 : 235) * unit) << x << ',' << y;
        // Grey has no colour difference, so chroma returns to neutral even though the picture
        // steps from black to white.
        for (auto c : codes.cbcr)
            EXPECT_EQ(c, 128 * unit);
    }
}

// Runs a whole scene through convert and compares both halves with the reference written for these
// tests: first the RGB of each pixel, then the luma and chroma codes written back. The end-point
// test above cannot see a wrong matrix or a wrong chroma position; this one can.
TEST(FrameShaders, ConversionAndWriteBackFollowTheReference)
{
    for (const auto &row : kFormats) {
        SCOPED_TRACE(row.name);
        auto buffer = frames::makeScene(37, 10, row.format);  // odd width: a half chroma texel at the edge
        // Taken before convert, which overwrites the planes. Both the expected RGB and the
        // expected write-back start from these original codes.
        const auto before = frames::codesOf(*buffer);
        const auto records = makeColorConversionRecords(row.format, row.inMatrix, row.outMatrix);
        const auto result = convert(buffer, records, true);
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 37; ++x) {
                // The reference samples chroma at the pixel's own position, so its values are
                // fractional codes and not those of one chroma texel. Luma is read directly, 37
                // codes to the row.
                const auto [cb, cr] = reference::sampleChroma(before, x, y);
                const auto want =
                    reference::toRGB({double(before.y[std::size_t(y * 37 + x)]), cb, cr}, row.refIn, row.range);
                const auto &got = result.rgb[std::size_t(y * 37 + x)];
                // 2e-3 is about half an eight-bit step (1/255 is 0.0039), so a result that is off
                // by a whole eight-bit code fails.
                ASSERT_NEAR(got.x, want[0], 2e-3) << x << ',' << y;
                ASSERT_NEAR(got.y, want[1], 2e-3) << x << ',' << y;
                ASSERT_NEAR(got.z, want[2], 2e-3) << x << ',' << y;
            }
        // The write-back of the unquantised RGB, per the reference road (block means).
        const auto want = reference::writeBack(before, row.refIn, row.refOut, row.range, nullptr, 0, 0, 0);
        const auto got = frames::codesOf(*buffer);
        // One code of difference is allowed here because the reference and the shader each round
        // at the end: two nearly equal values on either side of a half round to neighbouring
        // codes.
        for (std::size_t i = 0; i < want.y.size(); ++i)
            ASSERT_NEAR(got.y[i], want.y[i], 1) << "luma " << i;
        for (std::size_t i = 0; i < want.cbcr.size(); ++i)
            ASSERT_NEAR(got.cbcr[i], want.cbcr[i], 1) << "chroma " << i;
    }
}

// Chroma is read as a linear sampler reads the half-size plane: between texel
// centres it mixes the neighbours, at the plane's edges it holds the edge texel.
TEST(FrameShaders, ChromaIsSampledLinearlyBetweenTexelCentres)
{
    // chromaRows is the number of picture rows that share one chroma row: 2 in 4:2:0, 1 in 4:2:2.
    // It selects whether the expected Cr is also mixed vertically.
    struct Case {
        const char *name;
        media::FourCharCode format;
        int chromaRows;
    };
    const Case cases[] = {
        {"4:2:0", media::pixel_format::yuv420BiPlanarFullRange, 2},
        {"4:2:2", media::pixel_format::yuv422BiPlanarFullRange, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // 8 x 4 pixels, chroma 4 x (4 / rows): Cb steps by column, Cr by row and by column.
        auto buffer = frames::makeFrame(8, 4, c.format, [](int, int) { return 128; }, [](int cx, int cy) {
            // Luma stays constant, so each change in the output comes from chroma. Cb is 40, 88,
            // 136, 184 along a row. Cr goes up by 12 per column and 40 per row, so a swap of the
            // two channels or of the two directions gives different numbers. The largest value, 60
            // + 120 + 36 = 216 in 4:2:2, still fits eight bits.
            return std::array<int, 2>{40 + 48 * cx, 60 + 40 * cy + 12 * cx};
        });
        const auto records = makeColorConversionRecords(c.format, "ITU_R_709_2", "ITU_R_709_2");
        // No write-back: the test looks at the RGB only and leaves the chroma plane as it was
        // made.
        const auto result = convert(buffer, records, false);
        // Full range, BT.709: B - Y = 2(1 - Kb) Cb' and R - Y = 2(1 - Kr) Cr', chroma
        // centred on half of 255.
        const double y = 128.0 / 255.0;
        // Pixel centres at (x + 0.5) / 2 - 0.5 chroma texels: -0.25, 0.25, 0.75, ...
        const auto column = [](int x) { return std::clamp((x + 0.5) / 2.0 - 0.5, 0.0, 3.0); };
        // For the 8 pixels the column runs from -0.25, held at 0, to 3.25, held at 3. The first
        // pixel therefore has plain texel 0, Cb 40, and the last plain texel 3, Cb 184.
        const auto cbAt = [&](int x) { return 40.0 + 48.0 * column(x); };
        const auto crAt = [&](int x, int row) {
            // In 4:2:2 each picture row has its own chroma row and their centres coincide, so
            // there is nothing to mix vertically.
            if (c.chromaRows == 1)
                return 60.0 + 40.0 * row + 12.0 * column(x);
            // The same half-texel rule as for columns, with two chroma rows: picture rows 0 to 3
            // lie at 0, 0.25, 0.75 and 1 after clamping. Row 1 at column 0 thus expects Cr 60 + 40
            // * 0.25 = 70.
            const double v = std::clamp((row + 0.5) / 2.0 - 0.5, 0.0, 1.0);
            return 60.0 + 40.0 * v + 12.0 * column(x);
        };
        for (int row = 0; row < 4; ++row)
            for (int x = 0; x < 8; ++x) {
                const auto &got = result.rgb[std::size_t(row * 8 + x)];
                // Not clamped, because the float working texture keeps values outside 0 to 1. At x
                // = 0 Cb is 40 and blue is 0.502 + 1.8556 * (40 - 127.5) / 255, about -0.135.
                // Clamping in the shader would fail here.
                const double blue = y + 2 * (1 - 0.0722) * (cbAt(x) - 127.5) / 255.0;
                const double red = y + 2 * (1 - 0.2126) * (crAt(x, row) - 127.5) / 255.0;
                EXPECT_NEAR(got.z, blue, 2e-3) << x << ',' << row;
                EXPECT_NEAR(got.x, red, 2e-3) << x << ',' << row;
            }
        // Pixel 1 lies a quarter texel right of texel 0's centre: 3/4 of it, 1/4 of texel 1.
        EXPECT_NEAR(cbAt(1), 0.75 * 40 + 0.25 * 88, 1e-9);
    }
}

namespace {

// Applies a LUT filter to a BGRA8 image in place (single-target form).
void applyLUT(const std::shared_ptr<gpu::Texture> &image, const std::shared_ptr<gpu::Texture> &lut, float intensity)
{
    // The table's texture may hold floats or half floats; the filter is made from the texture
    // alone, so the callers can use one helper for both kinds.
    MetalLUTFilter filter(LUTSpecification(lut), intensity, PointFilterRenderPrecision::float_);
    filter.updatePipelineState(image->pixelFormat());
    // In a helper an ASSERT ends the helper, not the test that called it. The caller then goes on
    // with an image that no LUT has touched and fails at its own comparison, if the table changes
    // anything.
    ASSERT_TRUE(filter.pipelineState());
    auto cb = frames::queue()->makeCommandBuffer();
    gpu::RenderPassDescriptor d;
    // Load and store on the same texture make the filter work in place: the draw reads the picture
    // from the attachment and leaves the graded one there.
    d.colorAttachments[0] = {image, 0, gpu::LoadAction::load, gpu::StoreAction::store, {}};
    auto e = cb->makeRenderCommandEncoder(d);
    filter.encode(**e);
    (*e)->endEncoding();
    EXPECT_TRUE(frames::run(cb));
}

// A file that cannot be opened gives an empty vector and no error, so a caller learns of it only
// from the size.
std::vector<std::uint8_t> readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Expects at least 3 * w * h bytes, tightly packed. Red and blue change places and alpha becomes
// opaque: 128, 64, 191 is stored as 191, 64, 128, 255.
std::shared_ptr<gpu::Texture> bgraFromRGB(const std::vector<std::uint8_t> &rgb, std::size_t w, std::size_t h)
{
    auto t = frames::sharedTexture(gpu::PixelFormat::bgra8Unorm, w, h);
    std::vector<std::uint8_t> bgra;
    for (std::size_t i = 0; i < w * h; ++i)
        bgra.insert(bgra.end(), {rgb[3 * i + 2], rgb[3 * i + 1], rgb[3 * i], 255});
    EXPECT_TRUE(t->replaceRegion(gpu::makeRegion(w, h), 0, bgra.data(), w * 4).has_value());
    return t;
}

// Fills the second texture argument of the render filters. Nothing is written into it; since it is
// a different object from the input, a filter that returned it instead of working in place would
// be noticed.
std::shared_ptr<gpu::Texture> texture2x2() { return frames::sharedTexture(gpu::PixelFormat::bgra8Unorm, 2, 2); }

// For formats of four bytes per pixel only, since both the size and the row stride are computed
// from that. Float textures are read with frames::readFloats.
std::vector<std::uint8_t> bytesOf(const gpu::Texture &t)
{
    std::vector<std::uint8_t> v(t.width() * t.height() * 4);
    EXPECT_TRUE(t.getBytes(v.data(), t.width() * 4, gpu::makeRegion(t.width(), t.height())).has_value());
    return v;
}

}  // namespace

TEST(FrameShaders, IdentityLUTLeavesTheImageUnchanged)
{
    const std::string data = std::string(VANTOR_SOURCE_DIR) + "/Patinor/tests/data";
    const auto rgb = readFile(data + "/lut_input_64x48.rgb");
    // The file must hold exactly the picture's size, 9216 bytes; bgraFromRGB indexes it without a
    // check of its own.
    ASSERT_EQ(rgb.size(), 64u * 48u * 3u);
    // The identity holds for both kinds of table, and exactly: whatever small error the
    // interpolation or the half floats bring must stay under half a code and vanish when the
    // target rounds to eight bits.
    for (bool half : {false, true}) {
        auto image = bgraFromRGB(rgb, 64, 48);
        const auto before = bytesOf(*image);
        applyLUT(image, frames::lutTexture(frames::identityTable(33), 33, half), 1.0f);
        EXPECT_EQ(bytesOf(*image), before) << (half ? "half" : "float");
    }
}

// The fixture was made with `ffmpeg -vf lut3d=file=grade33.cube:interp=trilinear`
// (tests/data/make_lut_fixture.py).
TEST(FrameShaders, RealLUTMatchesFfmpegWithinOneCode)
{
    const std::string data = std::string(VANTOR_SOURCE_DIR) + "/Patinor/tests/data";
    const auto rgb = readFile(data + "/lut_input_64x48.rgb");
    const auto ffmpeg = readFile(data + "/lut_ffmpeg_64x48.rgb");
    // Set by readCube to the number of points along one axis of the cube; the checks below tie it
    // to the table's length, 33 * 33 * 33 entries of three floats.
    int n = 0;
    const auto table = frames::readCube(data + "/grade33.cube", n);
    ASSERT_EQ(n, 33);
    ASSERT_EQ(table.size(), 33u * 33u * 33u * 3u);
    ASSERT_EQ(ffmpeg.size(), rgb.size());
    for (bool half : {false, true}) {
        SCOPED_TRACE(half ? "half-float table" : "float table");
        // A fresh picture in each round, because applyLUT overwrites it. Grading an already graded
        // picture would no longer match the fixture.
        auto image = bgraFromRGB(rgb, 64, 48);
        applyLUT(image, frames::lutTexture(table, n, half), 1.0f);
        const auto out = bytesOf(*image);
        int worst = 0;
        for (std::size_t i = 0; i < 64u * 48u; ++i)
            for (int ch = 0; ch < 3; ++ch) {
                // The texture is in BGRA order and the fixture in RGB, so channel 0, red, is byte
                // 2 of the pixel and channel 2, blue, is byte 0.
                const int ours = out[4 * i + std::size_t(2 - ch)];
                const int theirs = ffmpeg[3 * i + std::size_t(ch)];
                worst = std::max(worst, std::abs(ours - theirs));
                ASSERT_LE(std::abs(ours - theirs), 1)
                    << "pixel " << i << " channel " << ch << ": ours " << ours << ", ffmpeg " << theirs;
            }
        // Goes into the test report to show whether the match was exact. A larger difference has
        // already stopped the test, so this records 0 or 1.
        RecordProperty(half ? "worstHalf" : "worstFloat", worst);
    }
}

TEST(FrameShaders, IntensityMixesTowardsTheTable)
{
    // A table that maps everything to mid grey: intensity t gives in + (0.5 - in) t.
    std::vector<float> grey(2 * 2 * 2 * 3, 0.5f);
    // A float target, so that the mix can be checked to 1e-6 and is not hidden by eight-bit
    // rounding.
    auto image = frames::sharedTexture(gpu::PixelFormat::rgba32Float, 3, 1);
    const float px[12] = {0, 0, 0, 1, 1, 1, 1, 1, 0.2f, 0.4f, 0.8f, 1};
    ASSERT_TRUE(image->replaceRegion(gpu::makeRegion(3, 1), 0, px, 48).has_value());
    applyLUT(image, frames::lutTexture(grey, 2, false), 0.25f);
    const auto v = frames::readFloats(*image);
    EXPECT_NEAR(v[0].x, 0.125f, 1e-6);
    EXPECT_NEAR(v[1].y, 0.875f, 1e-6);
    // 0.8 moves a quarter of the way to 0.5 and gives 0.725. The two checks before it do the same
    // from the ends: 0 gives 0.125 and 1 gives 0.875. Alpha is not part of the mix and must stay
    // exactly 1.
    EXPECT_NEAR(v[2].z, 0.8f + (0.5f - 0.8f) * 0.25f, 1e-6);
    EXPECT_EQ(v[2].w, 1.0f);
}

// The AVX2 variant gives what the portable code gives, on an odd width and on
// NaN and infinite inputs.
TEST(FrameShaders, VectorisedVariantAgreesWithPortable)
{
    if (!gpu::frameShadersAreVectorised())
        GTEST_SKIP() << "no vector variant to compare: " << gpu::vectorVariantsAbsence();
    std::cout << "comparing the " << gpu::frameShaderVariantName() << " frame shaders with the portable ones\n";
    // Four vertices of a triangle strip over the whole target: bit 0 of the id selects left or
    // right, bit 1 bottom or top. So ids 0 to 3 give (-1, -1), (1, -1), (-1, 1) and (1, 1).
    auto quad = [](const gpu::VertexContext &, std::uint32_t id, std::uint32_t, gpu::VertexOut &out) {
        out.position = {(id & 1) ? 1.0f : -1.0f, (id & 2) ? 1.0f : -1.0f, 0.0f, 1.0f};
    };
    auto withQuad = [&](std::vector<gpu::FunctionDescriptor> f) {
        // The plus turns the lambda into a plain function pointer. That works only while the
        // lambda captures nothing.
        f.push_back(gpu::FunctionDescriptor::makeVertex("quad", +quad));
        return f;
    };
    // Both variants are registered under names of their own, so one process can build pipelines
    // from either and draw the same picture with each. The shared vertex function leaves the
    // fragment code as the only difference.
    gpu::registerLibrary("tests.frame.portable", withQuad(gpu::frameShaderFunctionsPortable()));
    gpu::registerLibrary("tests.frame.fast", withQuad(gpu::frameShaderFunctions()));
    const auto lut = frames::lutTexture(frames::gradeTable(17), 17, true);
    const float inf = INFINITY, nan = NAN;

    // Draws one picture through the named fragment function of one library and returns the result.
    // Each call makes its own image, so the second variant does not start from the first one's
    // output.
    auto run = [&](const char *library, const char *fragment, float intensity) {
        auto device = gpu::Device::systemDefault();
        auto lib = *device->makeDefaultLibrary(library);
        gpu::RenderPipelineDescriptor pd;
        pd.vertexFunction = *lib->makeFunction("quad");
        pd.fragmentFunction = *lib->makeFunction(fragment);
        pd.colorAttachmentPixelFormats[0] = gpu::PixelFormat::rgba32Float;
        auto state = *device->makeRenderPipelineState(pd);
        // 29 is not a multiple of 4 or 8, so code that takes pixels in blocks has a remainder to
        // handle at the end of each row.
        auto image = frames::sharedTexture(gpu::PixelFormat::rgba32Float, 29, 3);
        std::vector<gpu::Float4> px;
        // The factors 7 and 13 share no divisor with 29, so within a row each channel passes
        // through all 29 levels, each in a different order.
        for (int i = 0; i < 29 * 3; ++i)
            px.push_back({float(i % 29) / 28.0f, float((i * 7) % 29) / 28.0f, float((i * 13) % 29) / 28.0f, 1.0f});
        // Two neighbouring pixels of the first row get the special values, with ordinary pixels on
        // both sides. A variant that let them spill over within a block would change those
        // neighbours too.
        px[3] = {nan, 0.5f, 0.5f, 1.0f};
        px[4] = {inf, -inf, 2.0f, 1.0f};
        EXPECT_TRUE(image->replaceRegion(gpu::makeRegion(29, 3), 0, px.data(), 29 * 16).has_value());
        auto cb = frames::queue()->makeCommandBuffer();
        gpu::RenderPassDescriptor d;
        d.colorAttachments[0] = {image, 0, gpu::LoadAction::load, gpu::StoreAction::store, {}};
        auto e = cb->makeRenderCommandEncoder(d);
        (*e)->setRenderPipelineState(state);
        (*e)->setFragmentTexture(lut, 0);
        // Scale and offset bring a colour of 0 to 1 onto the texel centres of a 17-point table: 0
        // goes to 0.5 / 17, the centre of the first texel, and 1 to 16.5 / 17, the centre of the
        // last.
        const LUTSamplingUniforms u{16.0f / 17.0f, 0.5f / 17.0f, intensity};
        (*e)->setFragmentBytes(&u, sizeof u, 0);
        (*e)->drawPrimitives(gpu::PrimitiveType::triangleStrip, 0, 4);
        (*e)->endEncoding();
        EXPECT_TRUE(frames::run(cb));
        return frames::readFloats(*image);
    };
    // A partial intensity mixes towards the input; a whole one takes the table's colour.
    for (const float intensity : {0.8f, 1.0f}) {
        SCOPED_TRACE(intensity);
        const auto a = run("tests.frame.portable", "lutFragment_half", intensity);
        const auto b = run("tests.frame.fast", "lutFragment_half", intensity);
        ASSERT_EQ(a.size(), b.size());
        for (std::size_t i = 0; i < a.size(); ++i) {
            const float av[4] = {a[i].x, a[i].y, a[i].z, a[i].w}, bv[4] = {b[i].x, b[i].y, b[i].z, b[i].w};
            for (int c = 0; c < 4; ++c) {
                // A NaN compares unequal to everything, itself included, so it cannot go through
                // EXPECT_NEAR. Here the variants agree if both give NaN in the same channel.
                if (std::isnan(av[c]) || std::isnan(bv[c])) {
                    EXPECT_EQ(std::isnan(av[c]), std::isnan(bv[c])) << i;
                    continue;
                }
                EXPECT_NEAR(av[c], bv[c], 1e-6) << "pixel " << i << " channel " << c;
            }
        }
    }
}

namespace {

// The write-back functions called directly on rows of tile memory, as a render pass
// calls them: spans that start on odd and even pixels and end anywhere, on 8-bit and
// 10-bit formats, at widths of exactly twice the chroma width and not.
struct Planes {
    // The chroma size is rounded up, so an odd edge still has a chroma texel: width 45 gives 23,
    // height 5 gives 3.
    std::size_t w = 0, h = 0, cw = 0, ch = 0;
    bool tenBit = false;
    // After construction these hold the values as stored in the planes. For ten-bit frames that
    // means codes shifted into the high bits, not the codes themselves.
    std::vector<std::uint16_t> luma, chroma;  // codes
    std::vector<std::uint8_t> bgra;           // the RGB texture (8-bit)
    std::vector<std::uint16_t> rgbaHalf;      // the RGB texture (10-bit frames: half floats)
    // One entry per picture pixel, row after row, w to the row. The test cuts its spans out of
    // these and copies them, so they stay the same for each function under test.
    std::vector<gpu::Float4> lumaTile, rgbTile;

    Planes(std::size_t width, std::size_t height, bool ten)
        : w(width), h(height), cw((width + 1) / 2), ch((height + 1) / 2), tenBit(ten)
    {
        const unsigned top = ten ? 1023 : 255;
        // The row number times 11 is added so that rows start at different codes even where the
        // widths would make them repeat.
        for (std::size_t i = 0; i < w * h; ++i)
            luma.push_back(std::uint16_t((i * 37 + i / w * 11) % (top + 1)));
        // Cb and Cr alternate, so there are two values for each chroma texel and a row is 2 * cw
        // values long.
        for (std::size_t i = 0; i < 2 * cw * ch; ++i)
            chroma.push_back(std::uint16_t((i * 53 + 7) % (top + 1)));
        for (std::size_t i = 0; i < 4 * w * h; ++i)
            bgra.push_back(std::uint8_t((i * 29 + i / 7) % 256));
        for (std::size_t i = 0; i < w * h; ++i) {
            const float rgba[4] = {float(bgra[4 * i + 2]) / 255.0f, float(bgra[4 * i + 1]) / 255.0f,
                                   float(bgra[4 * i]) / 255.0f, 1.0f};
            std::uint16_t half[4];
            gpu::convertFloatToHalf(rgba, half, 4);
            rgbaHalf.insert(rgbaHalf.end(), half, half + 4);
            // Tile memory as the pass holds it: luma in the high bits of a 16-bit value
            // for 10-bit frames, RGB rounded to the working format.
            const float y = ten ? float(luma[i] << 6) / 65535.0f : float(luma[i]) / 255.0f;
            // A single-channel target reads as its value in red, zero in green and blue, and one
            // in alpha.
            lumaTile.push_back({y, 0.0f, 0.0f, 1.0f});
            rgbTile.push_back({rgba[0], rgba[1], rgba[2], 1.0f});
        }
        // This has to come after the tile loop, which shifts the plain codes itself. Shifted
        // before, the codes would be shifted twice. The largest ten-bit code, 1023, becomes 65472
        // and still fits 16 bits.
        for (auto &code : luma)
            code = std::uint16_t(ten ? code << 6 : code);
        for (auto &code : chroma)
            code = std::uint16_t(ten ? code << 6 : code);
    }
    std::vector<std::uint8_t> bytes(const std::vector<std::uint16_t> &codes) const
    {
        // Two-byte values go out low byte first, the way the 16-bit texture formats are read on a
        // little-endian machine: 65472, or 0xffc0, becomes c0, ff. Eight-bit codes take one byte
        // each.
        std::vector<std::uint8_t> b;
        for (auto code : codes)
            if (tenBit)
                b.insert(b.end(), {std::uint8_t(code & 0xff), std::uint8_t(code >> 8)});
            else
                b.push_back(std::uint8_t(code));
        return b;
    }
};

// Returns a pointer into the given vector, or null when no function has that name. The vector must
// outlive the pointer and stay unchanged, so a temporary must not be passed.
const gpu::FunctionDescriptor *descriptorNamed(const std::vector<gpu::FunctionDescriptor> &functions,
                                               const std::string &name)
{
    for (const auto &f : functions)
        if (f.name == name)
            return &f;
    return nullptr;
}

}  // namespace

// Calls the fragment functions directly on spans, without a render pass. For each span it makes
// three comparisons: portable against vectorised, the vectorised one with and without NaN in the
// attachments it claims not to read, and its own rounding against the layer's.
TEST(FrameShaders, VectorisedConversionAndWriteBackAgreeWithPortable)
{
    if (!gpu::frameShadersAreVectorised())
        GTEST_SKIP() << "no vector variant to compare: " << gpu::vectorVariantsAbsence();
    std::cout << "comparing the " << gpu::frameShaderVariantName() << " conversion and write-back with the portable ones\n";
    // Kept as locals for the whole test because descriptorNamed returns pointers into them.
    const auto portable = gpu::frameShaderFunctionsPortable(), fast = gpu::frameShaderFunctions();
    struct Case {
        std::size_t w, h;
        bool tenBit;
    };
    // An even width is exactly twice its chroma width (46 and 23); an odd one is not (45 and 23,
    // 37 and 19). Each bit depth gets one of either kind, and the odd widths come with an odd
    // height.
    for (const Case &k : {Case{46, 6, false}, Case{45, 5, false}, Case{46, 6, true}, Case{37, 5, true}}) {
        SCOPED_TRACE(std::to_string(k.w) + "x" + std::to_string(k.h) + (k.tenBit ? " 10-bit" : " 8-bit"));
        Planes planes(k.w, k.h, k.tenBit);
        auto lumaBytes = planes.bytes(planes.luma), chromaBytes = planes.bytes(planes.chroma);
        const std::size_t unit = k.tenBit ? 2 : 1;
        const auto lumaFormat = k.tenBit ? gpu::PixelFormat::r16Unorm : gpu::PixelFormat::r8Unorm;
        const auto chromaFormat = k.tenBit ? gpu::PixelFormat::rg16Unorm : gpu::PixelFormat::rg8Unorm;
        const auto rgbFormat = k.tenBit ? gpu::PixelFormat::rgba16Float : gpu::PixelFormat::bgra8Unorm;
        // A view over bytes owned by the vectors above, which must outlive it. The last two
        // numbers are the bytes per row and per slice.
        const gpu::TextureAccess luma(reinterpret_cast<std::byte *>(lumaBytes.data()), lumaFormat, k.w, k.h, 1,
                                      k.w * unit, k.w * k.h * unit);
        const gpu::TextureAccess chroma(reinterpret_cast<std::byte *>(chromaBytes.data()), chromaFormat, planes.cw,
                                        planes.ch, 1, planes.cw * 2 * unit, planes.cw * planes.ch * 2 * unit);
        // The RGB picture comes from one of two arrays with different texel sizes: half floats
        // take 8 bytes a pixel, BGRA takes 4. Format, row size and pointer have to switch
        // together.
        const gpu::TextureAccess rgb(k.tenBit ? reinterpret_cast<std::byte *>(planes.rgbaHalf.data())
                                              : reinterpret_cast<std::byte *>(planes.bgra.data()),
                                     rgbFormat, k.w, k.h, 1, k.w * (k.tenBit ? 8 : 4), k.w * k.h * (k.tenBit ? 8 : 4));
        // The same records serve the eight-bit and the ten-bit cases. The variants are compared
        // with each other and not with a reference, so the records need to be the same for both,
        // not to suit the frame. Input and output matrices differ, which keeps the two directions
        // from being interchangeable.
        const auto records = makeColorConversionRecords(media::pixel_format::yuv420BiPlanarVideoRange, "ITU_R_2020",
                                                        "ITU_R_709_2");
        auto yCbCr = records.yCbCr.toBytes();
        auto rgbY = records.rgbY.toBytes();
        auto rgbCbCr = records.rgbCbCr.toBytes();

        // A 17-point grade as a half-float table, its sampling uniforms.
        const auto grade = frames::gradeTable(17);
        std::vector<std::uint16_t> table = frames::halfTexels(grade);
        // The same mapping onto texel centres as in the test before. The table is run with a
        // partial intensity, 0.9, and with a whole one, 1.0, which needs nothing of the input
        // colour in the mix.
        const LUTSamplingUniforms lutUniforms{16.0f / 17.0f, 0.5f / 17.0f, 0.9f};
        std::array<std::byte, sizeof lutUniforms> lutBytes;
        std::memcpy(lutBytes.data(), &lutUniforms, sizeof lutUniforms);
        const LUTSamplingUniforms wholeUniforms{16.0f / 17.0f, 0.5f / 17.0f, 1.0f};
        std::array<std::byte, sizeof wholeUniforms> wholeBytes;
        std::memcpy(wholeBytes.data(), &wholeUniforms, sizeof wholeUniforms);

        // One fragment function with its bound inputs. The two flags select the size and format of
        // attachment 0: the chroma plane, the RGB picture or, with neither set, the luma plane.
        struct Function {
            const char *name;
            bool chromaTarget;  // the target is the chroma plane (the re-subsampling)
            gpu::BoundArguments arguments;
            bool rgbTarget = false;  // attachment 0 takes the RGB picture (the single-target conversion)
        };
        std::vector<Function> functions(6);
        functions[0] = {"yCbCrToRGBDualFragment_half", false, {}};
        // The dual form binds chroma alone, because it finds luma in attachment 0.
        functions[0].arguments.textures[0] = chroma;
        functions[0].arguments.buffers[0] = yCbCr;
        functions[1] = {"yCbCrToRGBFragment_half", false, {}};
        // The single form has the RGB picture as its target, so luma cannot come from the
        // attachment and is bound as texture 0, which moves chroma to slot 1.
        functions[1].arguments.textures[0] = luma;
        functions[1].arguments.textures[1] = chroma;
        functions[1].arguments.buffers[0] = yCbCr;
        functions[1].rgbTarget = true;
        functions[2] = {"rgbToYDualFragment_half", false, {}};
        // No texture is bound: the RGB to encode comes from attachment 1.
        functions[2].arguments.buffers[0] = rgbY;
        functions[3] = {"rgbToCbCrFragment_half", true, {}};
        functions[3].arguments.textures[0] = rgb;
        functions[3].arguments.buffers[0] = rgbCbCr;
        functions[4] = {"dualLUTFragment_half", false, {}};
        // The table as a 17 x 17 x 17 texture of 8-byte texels, 136 bytes to the row and 2312 to
        // the slice.
        functions[4].arguments.textures[0] = gpu::TextureAccess(reinterpret_cast<std::byte *>(table.data()),
                                                                gpu::PixelFormat::rgba16Float, 17, 17, 17, 17 * 8,
                                                                17 * 17 * 8);
        functions[4].arguments.buffers[0] = lutBytes;
        functions[5] = functions[4];
        functions[5].arguments.buffers[0] = wholeBytes;

        for (const auto &f : functions) {
            SCOPED_TRACE(f.name);
            // Both libraries must know the function by the same name. The ASSERT below stops on a
            // null before either pointer is used.
            const auto *da = descriptorNamed(portable, f.name), *db = descriptorNamed(fast, f.name);
            ASSERT_TRUE(da && db);
            const auto a = da->fragment, b = db->fragment;
            // The mask has one bit for each attachment a function sets without reading. The NaN
            // run below relies on the vectorised function's mask, so the two variants have to make
            // the same promise.
            ASSERT_EQ(da->colorOverwriteMask, db->colorOverwriteMask);
            const std::size_t tw = f.chromaTarget ? planes.cw : k.w, th = f.chromaTarget ? planes.ch : k.h;
            const auto targetFormat = f.chromaTarget ? chromaFormat : (f.rgbTarget ? rgbFormat : lumaFormat);
            // One span through a function as the layer runs it: the attachments' rows in,
            // what it wrote out, rounded by the layer where the function left that to it.
            struct Result {
                std::vector<gpu::Float4> rows[2];
                std::uint32_t rounded = 0;
            };
            // `garbage`: what the function says it sets without reading starts as NaN.
            const auto run = [&](gpu::FragmentFunction function, gpu::PixelFormat rgbAttachment, std::size_t y,
                                 std::size_t x0, std::size_t count, bool garbage = false) {
                Result r;
                // Copies, because the function writes its result over the rows it reads. Offsets
                // step by the picture's width even for a chroma target; its rows and columns are
                // no more than the picture's, so they stay inside the tile.
                r.rows[0].assign(planes.lumaTile.begin() + std::ptrdiff_t(y * k.w + x0),
                                 planes.lumaTile.begin() + std::ptrdiff_t(y * k.w + x0 + count));
                r.rows[1].assign(planes.rgbTile.begin() + std::ptrdiff_t(y * k.w + x0),
                                 planes.rgbTile.begin() + std::ptrdiff_t(y * k.w + x0 + count));
                for (std::size_t t = 0; t < 2 && garbage; ++t)
                    if (db->colorOverwriteMask >> t & 1u)
                        std::fill(r.rows[t].begin(), r.rows[t].end(), gpu::Float4{NAN, NAN, NAN, NAN});
                // The function sees the attachment formats and may round to them itself. That is
                // how a caller of run selects the float or the real working format.
                const gpu::FragmentContext context{f.arguments, {tw, th, 1}, {targetFormat, rgbAttachment}};
                gpu::FragmentSpan span;
                span.y = y;
                span.x0 = x0;
                span.count = count;
                span.colors[0] = r.rows[0].data();
                span.colors[1] = r.rows[1].data();
                function(context, span);
                r.rounded = span.roundedAttachments;
                // Does the layer's part: an attachment whose bit is not set has been left
                // unrounded by the function and is rounded here. Skipping this would compare
                // unrounded values with rounded ones.
                for (std::size_t t = 0; t < 2; ++t)
                    if (!(r.rounded >> t & 1u))
                        gpu::roundToPixelFormat(context.attachmentFormats[t], r.rows[t].data(), count);
                return r;
            };
            // Spans: the whole row, from an odd pixel, a piece inside, the last pixels.
            const std::pair<std::size_t, std::size_t> spans[] = {{0, tw}, {1, tw - 1}, {4, tw - 13}, {tw - 9, 9}};
            // The narrowest target is the chroma plane of the 37-pixel case, 19 wide. Its spans
            // are 19, 18, 6 and 9 pixels long, so the subtractions do not go below zero; a case
            // narrower than 14 target pixels would break them.
            for (std::size_t y = 0; y < th; ++y)
                for (const auto &[x0, count] : spans) {
                    // Both variants unrounded (a float working format) agree closely: the AVX2
                    // variant fuses multiply-adds that the portable code rounds twice, which
                    // moves a result by some units in the last place of the chained sums (up
                    // to about 2, 2.4e-7 each; an optimised build measured 1.01e-6). 8e-6 is
                    // over 30 of them and still 60 times finer than the finest stored step
                    // (half float at 1: 4.9e-4), so a wrong weight or offset still fails.
                    constexpr double kFusedTolerance = 8e-6;
                    // Only attachment 1 is float here. Attachment 0 keeps its real format and
                    // arrives rounded, so there the variants have to agree on the code: one
                    // eight-bit step is 0.0039, far above the tolerance.
                    const Result p = run(a, gpu::PixelFormat::rgba32Float, y, x0, count);
                    const Result q = run(b, gpu::PixelFormat::rgba32Float, y, x0, count);
                    for (std::size_t t = 0; t < 2; ++t)
                        for (std::size_t i = 0; i < count; ++i) {
                            const auto &u = p.rows[t][i], &v = q.rows[t][i];
                            ASSERT_NEAR(u.x, v.x, kFusedTolerance) << "attachment " << t << " row " << y << " pixel " << x0 + i;
                            ASSERT_NEAR(u.y, v.y, kFusedTolerance) << "attachment " << t << " row " << y << " pixel " << x0 + i;
                            ASSERT_NEAR(u.z, v.z, kFusedTolerance) << "attachment " << t << " row " << y << " pixel " << x0 + i;
                            ASSERT_EQ(u.w, v.w) << "attachment " << t << " row " << y << " pixel " << x0 + i;
                        }
                    // What a function says it sets without reading does not depend on what
                    // was there (the layer no longer fills it for such a function).
                    if (db->colorOverwriteMask) {
                        // NaN survives ordinary arithmetic, so a function that reads such an
                        // attachment after all would most likely show it. The comparison is exact,
                        // and a NaN left in place fails too, as it does not equal itself.
                        const Result g = run(b, gpu::PixelFormat::rgba32Float, y, x0, count, true);
                        for (std::size_t t = 0; t < 2; ++t)
                            for (std::size_t i = 0; i < count; ++i)
                                ASSERT_EQ(g.rows[t][i], q.rows[t][i]) << "attachment " << t << " pixel " << x0 + i;
                    }
                    // On the real working format, a function that rounds what it writes
                    // itself leaves exactly what the layer's rounding would have left.
                    const Result r = run(b, rgbFormat, y, x0, count);
                    for (std::size_t t = 0; t < 2; ++t) {
                        // Starts from the vectorised function's own float result, not the portable
                        // one, so a small fused difference cannot tip a value over a rounding
                        // edge. Attachment 0 is already rounded, and rounding it again changes
                        // nothing.
                        auto want = q.rows[t];
                        gpu::roundToPixelFormat(t == 0 ? targetFormat : rgbFormat, want.data(), count);
                        for (std::size_t i = 0; i < count; ++i)
                            ASSERT_EQ(r.rows[t][i], want[i]) << "attachment " << t << " row " << y << " pixel " << x0 + i;
                    }
                }
        }
    }
}

// The render-filter form reads the same cube with Lutrix and gives the same result.
TEST(FrameShaders, RenderFilterFormAppliesTheCubeInPlace)
{
    const std::string data = std::string(VANTOR_SOURCE_DIR) + "/Patinor/tests/data";
    const auto cube = lutrix::FastLutrix(data + "/grade33.cube").parse(false);
    ASSERT_TRUE(cube);
    LUTFilter filter(*cube, gpu::Device::systemDefault());
    EXPECT_EQ(filter.identifier(), MetalFilterType::lut);
    EXPECT_EQ(filter.title(), "Frame engine test grade");
    ASSERT_TRUE(filter.table());
    ASSERT_TRUE(filter.filter());
    EXPECT_EQ(filter.filter()->name(), "CIColorCubeWithColorSpace");
    const auto rgb = readFile(data + "/lut_input_64x48.rgb");
    const auto ffmpeg = readFile(data + "/lut_ffmpeg_64x48.rgb");
    auto image = bgraFromRGB(rgb, 64, 48);
    auto other = texture2x2();
    auto cb = frames::queue()->makeCommandBuffer();
    // The last argument is a second texture the filter could write to. The test expects it to be
    // ignored and the input to come back as the result.
    auto result = filter.encode({}, *cb, image, other);
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, image);  // in place, on the chain's input
    EXPECT_TRUE(frames::run(cb));
    const auto out = bytesOf(*image);
    for (std::size_t i = 0; i < 64u * 48u; ++i)
        for (int ch = 0; ch < 3; ++ch)
            ASSERT_LE(std::abs(int(out[4 * i + std::size_t(2 - ch)]) - int(ffmpeg[3 * i + std::size_t(ch)])), 1) << i;

    // A cube without enough entries, or with one that is not finite, gives no table and
    // leaves the input alone.
    const auto before = bytesOf(*image);
    // The eight corners of the colour cube with red running fastest, then green, then blue. The
    // index is r + 2g + 4b, so entry 0 is black and entry 7 is white.
    std::vector<lutrix::RGB> identity;
    for (int b = 0; b < 2; ++b)
        for (int g = 0; g < 2; ++g)
            for (int r = 0; r < 2; ++r)
                identity.emplace_back(float(r), float(g), float(b));
    // Takes a copy of the identity and replaces one entry, so each cube differs from a valid one
    // in that single place.
    const auto withEntry = [&](std::size_t at, lutrix::RGB entry) {
        auto values = identity;
        values[at] = entry;
        return lutrix::Cube(std::nullopt, std::nullopt, std::nullopt, 2, {}, std::move(values));
    };
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    // A cube of size 2 needs eight entries and the first row has one. The bad values sit in the
    // last entry's green and the first entry's blue, so a check that looked at red alone, or left
    // out either end, would let one through.
    const struct {
        const char *name;
        lutrix::Cube cube;
    } refused[] = {
        {"too few entries", lutrix::Cube(std::nullopt, std::nullopt, std::nullopt, 2, {}, {lutrix::RGB(1, 0, 0)})},
        {"a NaN", withEntry(7, lutrix::RGB(1, nan, 1))},
        {"an infinity", withEntry(0, lutrix::RGB(0, 0, -inf))},
    };
    for (const auto &row : refused) {
        SCOPED_TRACE(row.name);
        LUTFilter empty(row.cube, gpu::Device::systemDefault());
        EXPECT_FALSE(empty.table());
        EXPECT_FALSE(empty.filter());
        auto cb2 = frames::queue()->makeCommandBuffer();
        EXPECT_EQ(empty.encode(*cb2, image), image);
        EXPECT_TRUE(frames::run(cb2));
        // Compared with the picture as the first filter graded it, not with the file's.
        EXPECT_EQ(bytesOf(*image), before);
    }
    // The counterpart to the NaN row: the same entry with a finite value gives a table. So the
    // refusal comes from the value and not from the way withEntry builds its cubes.
    EXPECT_TRUE(LUTFilter(withEntry(7, lutrix::RGB(1, 1, 1)), gpu::Device::systemDefault()).table());
}

// The image-filter form runs its filters in order through the image layer and
// renders the last output back into the chain's input.
TEST(FrameShaders, ImageFilterFormChainsItsFiltersInPlace)
{
    namespace image = platform::image;
    EXPECT_TRUE(MetalCore::shared().ciContext());
    EXPECT_EQ(MetalCore::shared().colorSpace(), image::ColorSpace::deviceRGB);
    // Red 0.5, green 0.25, blue 0.75 (sRGB codes 128, 64, 191).
    auto input = bgraFromRGB({128, 64, 191, 128, 64, 191}, 2, 1);
    auto exposure = image::Filter::make("CIExposureAdjust");
    // One stop of exposure doubles linear light, which is what the calculation below expects.
    exposure->setValue("inputEV", 1.0);
    auto swap = image::Filter::make("CIColorCubeWithColorSpace");
    std::vector<float> cube;
    // Entries are in the usual order, red fastest, with four floats each. The colour stored for
    // (r, g, b) is (b, g, r), so the table swaps red and blue and leaves green.
    for (int b = 0; b < 2; ++b)
        for (int g = 0; g < 2; ++g)
            for (int r = 0; r < 2; ++r)
                cube.insert(cube.end(), {float(b), float(g), float(r), 1.0f});
    swap->setValue("inputCubeDimension", std::int64_t(2));
    swap->setValue("inputCubeData", cube);
    // A filter that gives no image, placed between the two others. If the chain stopped there or
    // passed on nothing, the swap would be missing from the result.
    image::registerFilter("TestNoOutput", [](const image::FilterInputs &) { return std::nullopt; });
    CoreImageRenderFilter filter({exposure, image::Filter::make("TestNoOutput"), swap});
    EXPECT_EQ(filter.identifier(), MetalFilterType::colorProfile);
    auto cb = frames::queue()->makeCommandBuffer();
    auto result = filter.encode({}, *cb, input, texture2x2());
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, input);
    // Doubling linear light, then swapping red and blue: an independent sRGB calculation.
    auto twice = [](double code) {
        // Decodes sRGB, doubles, limits to 1 and encodes again. Code 64 is 0.0513 in linear light,
        // doubled 0.1025, and comes back as 90. Code 191 doubles to about 1.04 and is held at 255.
        const double v = code / 255.0;
        const double l = (v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4)) * 2;
        const double e = std::min(1.0, l <= 0.0031308 ? l * 12.92 : 1.055 * std::pow(l, 1 / 2.4) - 0.055);
        return int(std::lround(e * 255));
    };
    const auto out = bytesOf(*input);
    // The bytes are in BGRA order, so byte 2 is red. Both pixels have the same colour, and
    // checking the first is enough.
    EXPECT_NEAR(out[2], twice(191), 1);  // red holds what was blue
    EXPECT_NEAR(out[1], twice(64), 1);
    EXPECT_NEAR(out[0], twice(128), 1);
}

// The transfer-function filter through its shader: each code encodes linear values as
// its curve says (computed here from the curves' published constants), an unknown
// code leaves them, and a filter without a state draws nothing.
TEST(FrameShaders, TransferFunctionFilterEncodesByItsCode)
{
    // Chosen to fall on both sides of where the curves change formula: 0.018 lies just below the
    // BT.709 limit of 0.01805, and 0.05 and 0.18 lie around the HLG limit of 1/12.
    const std::vector<float> linear = {0.0f, 0.01f, 0.018f, 0.05f, 0.18f, 0.5f, 0.9f, 1.0f};
    // Linear near black, a power above: 0.018 gives 0.081 and 0.5 gives about 0.705.
    const auto bt709 = [](double v) { return v < 0.018053968 ? 4.5 * v : 1.099296826 * std::pow(v, 0.45) - 0.099296826; };
    const auto hlg = [](double v) {
        // A square root up to 1/12 and a logarithm above it: 0.05 gives about 0.387, and 1 comes
        // out as 1.
        return v <= 1.0 / 12.0 ? std::sqrt(3.0 * v) : 0.17883277 * std::log(12.0 * v - 0.28466892) + 0.55991073;
    };
    const auto appleLog = [](double v) {
        if (v < -0.05641088)
            return 0.0;
        if (v < 0.01)
            return 47.28711236 * (v + 0.05641088) * (v + 0.05641088);
        // This curve does not start at zero: linear 0 falls in the quadratic part and gives about
        // 0.150, so black is lifted.
        return 0.08550479 * std::log2(v + 0.00964052) + 0.69336945;
    };
    struct Row {
        TransferFunctionType code;
        std::function<double(double)> curve;
    };
    // Codes 4 and 5 share one curve. Code 2 stands for the unknown ones, with the identity as its
    // expected curve.
    const Row rows[] = {{1, bt709}, {3, hlg}, {4, appleLog}, {5, appleLog}, {2, [](double v) { return v; }}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.code);
        auto image = frames::sharedTexture(gpu::PixelFormat::rgba32Float, linear.size(), 1);
        std::vector<float> texels;
        for (float v : linear)
            texels.insert(texels.end(), {v, v, v, 1.0f});
        ASSERT_TRUE(image->replaceRegion(gpu::makeRegion(linear.size(), 1), 0, texels.data(), linear.size() * 16).has_value());
        TransferFunctionFilter filter(row.code);
        // The filter has no pipeline until this call, and encode draws nothing without one, as the
        // end of this test shows.
        filter.updatePipelineState(gpu::PixelFormat::rgba32Float);
        auto cb = frames::queue()->makeCommandBuffer();
        gpu::RenderPassDescriptor d;
        d.colorAttachments[0] = {image, 0, gpu::LoadAction::load, gpu::StoreAction::store, {}};
        auto e = cb->makeRenderCommandEncoder(d);
        filter.encode(**e);
        (*e)->endEncoding();
        ASSERT_TRUE(frames::run(cb));
        std::vector<float> out(linear.size() * 4);
        ASSERT_TRUE(image->getBytes(out.data(), linear.size() * 16, gpu::makeRegion(linear.size(), 1)).has_value());
        for (std::size_t i = 0; i < linear.size(); ++i) {
            // The texels are grey, so red stands for the three colours. Alpha is not encoded and
            // has to stay exactly 1.
            EXPECT_NEAR(out[4 * i], row.curve(linear[i]), 1e-5) << linear[i];
            EXPECT_EQ(out[4 * i + 3], 1.0f);
        }
    }
    // Before any pipeline update: nothing is drawn.
    auto image = frames::sharedTexture(gpu::PixelFormat::rgba32Float, 1, 1);
    const float texel[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    ASSERT_TRUE(image->replaceRegion(gpu::makeRegion(1, 1), 0, texel, 16).has_value());
    // Code 1 is a known curve that would turn 0.5 into about 0.705. An unchanged 0.5 therefore
    // shows that nothing was drawn, and not that the code left the value alone.
    TransferFunctionFilter unprepared(1);
    auto cb = frames::queue()->makeCommandBuffer();
    gpu::RenderPassDescriptor d;
    // Load and store carry the texel through a pass without a draw; with another load action its
    // value afterwards would say nothing about the filter.
    d.colorAttachments[0] = {image, 0, gpu::LoadAction::load, gpu::StoreAction::store, {}};
    auto e = cb->makeRenderCommandEncoder(d);
    unprepared.encode(**e);
    (*e)->endEncoding();
    ASSERT_TRUE(frames::run(cb));
    float after[4];
    ASSERT_TRUE(image->getBytes(after, 16, gpu::makeRegion(1, 1)).has_value());
    EXPECT_EQ(after[0], 0.5f);
}
