// The one-kernel 8-bit recording path ("lutRecording8Kernel"): against the float
// passes it stands in for (the portable conversion, LUT and write-back functions
// over an 8-bit working texture, span by span as the layer runs them), within one
// code; its portable and vectorised variants byte for byte; tiles of any shape give
// the same bytes as one region.

#include <Patinor/ColorConversion.h>
#include <Patinor/LUTFilter.h>
#include <Patinor/MetalEngine.h>

#include <Lutrix/FastLutrix.h>
#include <Platform/GPU/Device.h>

#include <Platform/GPU/FrameShaders.h>
#include <Platform/GPU/Half.h>
#include <Platform/GPU/VectorVariants.h>
#include <Platform/Media/PixelBuffer.h>

#include "support/Frames.h"
#include "support/YCbCrReference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iostream>
#include <random>

using namespace patinor;
namespace gpu = platform::gpu;
namespace media = platform::media;

namespace {

enum class RecordingGrade { identity, grade, clipping };

struct RecordingLUTRow {
    const char *name;
    int n;
    RecordingGrade grade;
    float intensity;
    // The sampling's scale and offset (0: the table's own, (n - 1) / n and 0.5 / n).
    float scale = 0.0f, offset = 0.0f;
};

struct RecordingFrameRow {
    const char *name;
    std::size_t w, h;
    bool is422;
    std::size_t pad;  // bytes past the end of each plane row
    enum Kind { scene, noise, extremes, patches } kind;  // a smooth scene with texture, random codes,
                                                          // codes at and next to both ends of the range
                                                          // and the middle, or 4 x 4 patches of luma 0 or
                                                          // 255 and chroma 0, 128 or 255 (colours past the
                                                          // table's corners and edges, where its last
                                                          // nodes are read)
};

std::vector<float> recordingTable(RecordingGrade grade, int n)
{
    if (grade == RecordingGrade::identity)
        return frames::identityTable(n);
    auto t = frames::gradeTable(n);
    if (grade == RecordingGrade::clipping)
        for (float &v : t)
            v = v * 1.6f - 0.3f;  // well past both ends: the write-back clips
    return t;
}


// 8-bit planes with padded rows.
struct RecordingPlanes {
    std::size_t w, h, cw, ch, lumaStride, chromaStride;
    std::vector<std::uint8_t> luma, chroma;

    RecordingPlanes(const RecordingFrameRow &f)
        : w(f.w), h(f.h), cw((f.w + 1) / 2), ch(f.is422 ? f.h : (f.h + 1) / 2), lumaStride(f.w + f.pad),
          chromaStride(2 * cw + f.pad), luma(lumaStride * h, 0xee), chroma(chromaStride * ch, 0xee)
    {
        std::mt19937 random(7);
        const std::uint8_t ends[] = {0, 1, 2, 15, 16, 17, 127, 128, 235, 239, 240, 241, 253, 254, 255};
        const auto code = [&](int smooth) {
            if (f.kind == RecordingFrameRow::noise)
                return std::uint8_t(random() % 256);
            if (f.kind == RecordingFrameRow::extremes)
                return ends[random() % std::size(ends)];
            return std::uint8_t(std::clamp(smooth, 0, 255));
        };
        // Patch i: luma (i / 9) % 2, Cb i % 3, Cr (i / 3) % 3 of the codes below.
        const auto patch = [&](std::size_t px, std::size_t py) { return px / 4 + (py / 4) * ((w + 3) / 4); };
        const std::uint8_t lumaEnds[] = {0, 255}, chromaEnds[] = {0, 128, 255};
        for (std::size_t y = 0; y < h; ++y)
            for (std::size_t x = 0; x < w; ++x) {
                // A ramp with patches and a little texture.
                luma[y * lumaStride + x] =
                    f.kind == RecordingFrameRow::patches
                        ? lumaEnds[patch(x, y) / 9 % 2]
                        : code(int(16 + (x * 200) / w + (y * 19) / h + ((x / 5 + y / 3) % 2) * 6));
            }
        const std::size_t sx = w / cw, sy = h / ch;  // pixels a chroma texel covers
        for (std::size_t y = 0; y < ch; ++y)
            for (std::size_t x = 0; x < cw; ++x) {
                const std::size_t i = patch(x * sx, y * sy);
                chroma[y * chromaStride + 2 * x] =
                    f.kind == RecordingFrameRow::patches ? chromaEnds[i % 3] : code(int(60 + (x * 130) / cw + (y % 3)));
                chroma[y * chromaStride + 2 * x + 1] = f.kind == RecordingFrameRow::patches
                                                           ? chromaEnds[i / 3 % 3]
                                                           : code(int(200 - (y * 120) / ch + (x % 2) * 3));
            }
    }
    gpu::TextureAccess lumaAccess(std::vector<std::uint8_t> &bytes) const
    {
        return {reinterpret_cast<std::byte *>(bytes.data()), gpu::PixelFormat::r8Unorm, w, h, 1, lumaStride,
                lumaStride * h};
    }
    gpu::TextureAccess chromaAccess(std::vector<std::uint8_t> &bytes) const
    {
        return {reinterpret_cast<std::byte *>(bytes.data()), gpu::PixelFormat::rg8Unorm, cw, ch, 1, chromaStride,
                chromaStride * ch};
    }
};

struct RecordingResult {
    std::vector<std::uint8_t> luma, chroma, bgra;  // planes as laid out in RecordingPlanes; bgra w x h
};

const gpu::FunctionDescriptor &recordingFunction(const std::vector<gpu::FunctionDescriptor> &functions,
                                                 const std::string &name)
{
    const auto it = std::find_if(functions.begin(), functions.end(), [&](const auto &f) { return f.name == name; });
    if (it == functions.end())
        throw std::runtime_error("no function " + name);
    return *it;
}

// The float road: conversion, LUT and luma in one pass over the luma plane and a
// bgra8 working texture, then the chroma pass over that texture, with the portable
// functions; each attachment rounded after each draw unless the function did.
RecordingResult floatRecording(RecordingPlanes &planes, const ColorConversionRecords &records,
                               const gpu::TextureAccess &lut, std::span<std::byte> sampling)
{
    const auto functions = gpu::frameShaderFunctionsPortable();
    auto yCbCr = records.yCbCr.toBytes();
    auto rgbY = records.rgbY.toBytes();
    auto rgbCbCr = records.rgbCbCr.toBytes();
    RecordingResult out{planes.luma, planes.chroma, std::vector<std::uint8_t>(4 * planes.w * planes.h)};
    struct Draw {
        const char *name;
        gpu::BoundArguments arguments;
    };
    std::vector<Draw> draws(3);
    draws[0].name = "yCbCrToRGBDualFragment_half";
    draws[0].arguments.textures[0] = planes.chromaAccess(planes.chroma);
    draws[0].arguments.buffers[0] = yCbCr;
    draws[1].name = "dualLUTFragment_half";
    draws[1].arguments.textures[0] = lut;
    draws[1].arguments.buffers[0] = sampling;
    draws[2].name = "rgbToYDualFragment_half";
    draws[2].arguments.buffers[0] = rgbY;
    const std::size_t w = planes.w, h = planes.h;
    for (std::size_t y = 0; y < h; ++y) {
        std::vector<gpu::Float4> rows[2];
        for (std::size_t x = 0; x < w; ++x)
            rows[0].push_back({float(planes.luma[y * planes.lumaStride + x]) * (1.0f / 255.0f), 0.0f, 0.0f, 1.0f});
        rows[1].assign(w, gpu::Float4{});
        for (const auto &d : draws) {
            const auto &f = recordingFunction(functions, d.name);
            const gpu::FragmentContext context{d.arguments, {w, h, 1}, {gpu::PixelFormat::r8Unorm, gpu::PixelFormat::bgra8Unorm}};
            gpu::FragmentSpan span;
            span.y = y;
            span.count = w;
            span.colors[0] = rows[0].data();
            span.colors[1] = rows[1].data();
            f.fragment(context, span);
            for (std::size_t t = 0; t < 2; ++t)
                if ((f.colorOutputMask >> t & 1u) && !(span.roundedAttachments >> t & 1u))
                    gpu::roundToPixelFormat(context.attachmentFormats[t], rows[t].data(), w);
        }
        for (std::size_t x = 0; x < w; ++x) {
            out.luma[y * planes.lumaStride + x] = gpu::toUnorm8(rows[0][x].x);
            const gpu::Float4 &c = rows[1][x];
            std::uint8_t *p = out.bgra.data() + 4 * (y * w + x);
            p[0] = gpu::toUnorm8(c.z);
            p[1] = gpu::toUnorm8(c.y);
            p[2] = gpu::toUnorm8(c.x);
            p[3] = gpu::toUnorm8(c.w);
        }
    }
    gpu::BoundArguments chromaArguments;
    chromaArguments.textures[0] = gpu::TextureAccess(reinterpret_cast<std::byte *>(out.bgra.data()),
                                                     gpu::PixelFormat::bgra8Unorm, w, h, 1, 4 * w, 4 * w * h);
    chromaArguments.buffers[0] = rgbCbCr;
    const auto &f = recordingFunction(functions, "rgbToCbCrFragment_half");
    for (std::size_t y = 0; y < planes.ch; ++y) {
        std::vector<gpu::Float4> row(planes.cw);
        const gpu::FragmentContext context{chromaArguments, {planes.cw, planes.ch, 1}, {gpu::PixelFormat::rg8Unorm}};
        gpu::FragmentSpan span;
        span.y = y;
        span.count = planes.cw;
        span.colors[0] = row.data();
        f.fragment(context, span);
        for (std::size_t x = 0; x < planes.cw; ++x) {
            out.chroma[y * planes.chromaStride + 2 * x] = gpu::toUnorm8(row[x].x);
            out.chroma[y * planes.chromaStride + 2 * x + 1] = gpu::toUnorm8(row[x].y);
        }
    }
    return out;
}

// The kernel over `regions` (all of them cover the chroma grid once).
RecordingResult kernelRecording(const gpu::FunctionDescriptor &kernel, RecordingPlanes &planes,
                                std::span<std::byte> plan, const std::vector<gpu::GridRegion> &regions)
{
    RecordingResult out{planes.luma, planes.chroma, std::vector<std::uint8_t>(4 * planes.w * planes.h, 0x11)};
    std::vector<std::uint8_t> chroma = planes.chroma;
    gpu::BoundArguments arguments;
    arguments.textures[0] = planes.lumaAccess(out.luma);
    arguments.textures[1] = planes.chromaAccess(chroma);
    arguments.textures[2] = planes.chromaAccess(out.chroma);
    arguments.textures[3] = gpu::TextureAccess(reinterpret_cast<std::byte *>(out.bgra.data()),
                                               gpu::PixelFormat::bgra8Unorm, planes.w, planes.h, 1, 4 * planes.w,
                                               4 * planes.w * planes.h);
    arguments.buffers[0] = plan;
    const gpu::KernelContext context{arguments, {planes.cw, planes.ch, 1}, {32, 32, 1}};
    for (const auto &r : regions)
        kernel.kernel(context, r);
    EXPECT_EQ(chroma, planes.chroma) << "the kernel wrote into its input chroma";
    return out;
}

// The largest difference between two planes' bytes (rows' padding included: it must
// stay as it was), with where it is.
struct RecordingDifference {
    int most = 0;
    std::size_t at = 0, count = 0;
};
RecordingDifference recordingDifference(const std::vector<std::uint8_t> &a, const std::vector<std::uint8_t> &b)
{
    RecordingDifference d;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const int diff = std::abs(int(a[i]) - int(b[i]));
        d.count += diff != 0;
        if (diff > d.most)
            d = {diff, i, d.count};
    }
    return d;
}

// The chroma grid in up to four tiles, cut after `column` and after row 1.
std::vector<gpu::GridRegion> oddTiles(const RecordingPlanes &planes, std::size_t column)
{
    std::vector<gpu::GridRegion> tiles;
    const std::size_t xs[] = {0, std::min(column, planes.cw), planes.cw};
    const std::size_t ys[] = {0, std::min<std::size_t>(1, planes.ch), planes.ch};
    for (std::size_t j = 0; j < 2; ++j)
        for (std::size_t i = 0; i < 2; ++i)
            if (xs[i] < xs[i + 1] && ys[j] < ys[j + 1])
                tiles.push_back({xs[i], ys[j], 0, xs[i + 1], ys[j + 1], 1});
    return tiles;
}

const RecordingLUTRow kRecordingLUTs[] = {
    {"identity 2", 2, RecordingGrade::identity, 1.0f},   {"identity 33", 33, RecordingGrade::identity, 1.0f},
    {"grade 17", 17, RecordingGrade::grade, 1.0f},        {"grade 33 at 0.6", 33, RecordingGrade::grade, 0.6f},
    {"grade 65", 65, RecordingGrade::grade, 1.0f},        {"clipping 2", 2, RecordingGrade::clipping, 1.0f},
    {"clipping 17", 17, RecordingGrade::clipping, 1.0f},  {"clipping 65 at 0.8", 65, RecordingGrade::clipping, 0.8f},
    // Codes below about 20 and above about 230 fall outside the nodes: the sampler's
    // clamp to the edge.
    {"grade 17 sampled past both ends", 17, RecordingGrade::grade, 1.0f, 1.2f, -0.1f},
};

// Sizes below and above the kernel's blocks of eight columns (which start at pixel 2
// and need six chroma texels past their own), odd sizes, padded rows.
const RecordingFrameRow kRecordingFrames[] = {
    {"40x24 4:2:0 scene", 40, 24, false, 0, RecordingFrameRow::scene},
    {"45x7 4:2:0 scene, padded rows", 45, 7, false, 13, RecordingFrameRow::scene},
    {"38x6 4:2:0 noise", 38, 6, false, 0, RecordingFrameRow::noise},
    {"12x4 4:2:0 noise, too narrow for a whole block", 12, 4, false, 0, RecordingFrameRow::noise},
    {"134x10 4:2:0 noise", 134, 10, false, 0, RecordingFrameRow::noise},
    {"70x9 4:2:0 extremes, padded rows", 70, 9, false, 5, RecordingFrameRow::extremes},
    {"13x3 4:2:0 extremes", 13, 3, false, 0, RecordingFrameRow::extremes},
    {"72x12 4:2:0 patches at the range's ends", 72, 12, false, 0, RecordingFrameRow::patches},
    {"37x5 4:2:2 scene, padded rows", 37, 5, true, 3, RecordingFrameRow::scene},
    {"30x4 4:2:2 noise", 30, 4, true, 0, RecordingFrameRow::noise},
};

}  // namespace

TEST(LUTRecording, KernelIsWithinOneCodeOfTheFloatPassesAndItsVariantsAgree)
{
    const bool vectorised = gpu::frameShadersAreVectorised();
    std::cout << (vectorised ? std::string("comparing the ") + gpu::frameShaderVariantName() + " kernel with the portable one"
                             : "no vector variant to compare: " + std::string(gpu::vectorVariantsAbsence()))
              << "\n";
    const auto portableFunctions = gpu::frameShaderFunctionsPortable();
    const auto &portable = recordingFunction(portableFunctions, "lutRecording8Kernel");
    const auto fastFunctions = gpu::frameShaderFunctions();
    const auto &fast = recordingFunction(fastFunctions, "lutRecording8Kernel");
    const auto records =
        makeColorConversionRecords(media::pixel_format::yuv420BiPlanarVideoRange, "ITU_R_709_2", "ITU_R_709_2");
    const auto fullRange =
        makeColorConversionRecords(media::pixel_format::yuv420BiPlanarFullRange, "ITU_R_2020", "ITU_R_601_4");
    // A conversion whose red takes some Cb and whose blue some Cr, where the usual
    // matrices have none (the kernel leaves those terms out when they are zero).
    const auto tinted = [&] {
        auto r = records;
        r.yCbCr.matrix[1].x = 0.0625f;
        r.yCbCr.matrix[2].z = -0.046875f;
        return r;
    }();
    std::size_t channels = 0, differing = 0;
    for (const auto &l : kRecordingLUTs)
        for (const auto &f : kRecordingFrames)
            for (const ColorConversionRecords *r : {&records, &fullRange, &tinted}) {
                // The second matrix and range on the odd sizes, the extremes and the patches
                // only, the third on the extremes and the patches of 4:2:0 frames of even width
                // (the test's time).
                const bool rangeEnds = f.kind == RecordingFrameRow::extremes || f.kind == RecordingFrameRow::patches;
                if (r == &fullRange && f.w % 2 == 0 && !rangeEnds)
                    continue;
                if (r == &tinted && (f.is422 || f.w % 2 != 0 || !rangeEnds))
                    continue;
                SCOPED_TRACE(std::string(l.name) + ", " + f.name +
                             (r == &records     ? ", 709 video"
                              : r == &fullRange ? ", 2020 to 601 full"
                                                : ", 709 video with Cb in red and Cr in blue"));
                const auto table = recordingTable(l.grade, l.n);
                const auto texture = frames::lutTexture(table, l.n, true);
                auto halves = frames::halfTexels(table);
                const std::size_t n = std::size_t(l.n);
                const gpu::TextureAccess lut(reinterpret_cast<std::byte *>(halves.data()), gpu::PixelFormat::rgba16Float,
                                             n, n, n, n * 8, n * n * 8);
                const LUTSamplingUniforms uniforms{l.scale != 0.0f ? l.scale : float(n - 1) / float(n),
                                                   l.scale != 0.0f ? l.offset : 0.5f / float(n), l.intensity};
                std::array<std::byte, sizeof uniforms> sampling;
                std::memcpy(sampling.data(), &uniforms, sizeof uniforms);
                auto plan = gpu::lutRecording8Parameters(*texture, r->yCbCr.toBytes(), r->rgbY.toBytes(),
                                                         r->rgbCbCr.toBytes(), sampling);
                ASSERT_TRUE(plan);

                RecordingPlanes planes(f);
                const RecordingResult want = floatRecording(planes, *r, lut, sampling);
                const std::vector<gpu::GridRegion> whole{{0, 0, 0, planes.cw, planes.ch, 1}};
                const RecordingResult got = kernelRecording(portable, planes, *plan, whole);
                for (const auto &[name, a, b] : {std::tuple{"luma", &want.luma, &got.luma},
                                                 std::tuple{"chroma", &want.chroma, &got.chroma},
                                                 std::tuple{"RGB", &want.bgra, &got.bgra}}) {
                    const auto d = recordingDifference(*a, *b);
                    EXPECT_LE(d.most, 1) << name << " byte " << d.at << ": " << int((*a)[d.at]) << " against "
                                         << int((*b)[d.at]);
                    channels += a->size();
                    differing += d.count;
                }

                // Tiles split at odd columns and rows give the same bytes as one region.
                const auto tiles = oddTiles(planes, 3);
                const RecordingResult tiled = kernelRecording(portable, planes, *plan, tiles);
                EXPECT_EQ(tiled.luma, got.luma);
                EXPECT_EQ(tiled.chroma, got.chroma);
                EXPECT_EQ(tiled.bgra, got.bgra);
                if (vectorised) {
                    const RecordingResult vector = kernelRecording(fast, planes, *plan, tiles);
                    EXPECT_EQ(vector.luma, got.luma);
                    EXPECT_EQ(vector.chroma, got.chroma);
                    EXPECT_EQ(vector.bgra, got.bgra);
                }
            }
    // One code either way at a rounding edge, where the float passes' own variants part
    // too; more often would be a bias.
    std::cout << differing << " of " << channels << " bytes one code from the float passes\n";
    EXPECT_LT(differing * 200, channels) << "more than 0.5 % of the bytes differ";
}

// A sum whose double lies halfway between two floats without being the sum, which the
// variants that add in doubles round the wrong way unless they do its row over: blue =
// 100.5 + Cb code 77 / 255 x w (w of the conversion below), just above 100.5 + 2^-17, the
// middle of two floats. Rounded once (a fused multiply-add) it is 100.500008, code 101;
// rounded to a double first, 100.5 + 2^-17, then to even, 100.5: code 100. Every variant
// gives the portable kernel's bytes, and blue comes out 101 through an identity table.
TEST(LUTRecording, ASumWhoseDoubleIsHalfwayBetweenTwoFloatsIsRoundedOnce)
{
    auto records =
        makeColorConversionRecords(media::pixel_format::yuv420BiPlanarVideoRange, "ITU_R_709_2", "ITU_R_709_2");
    records.yCbCr.matrix[0].z = 0.0f;                    // no luma in blue
    records.yCbCr.matrix[1].z = 4.954151933134199e-08f;  // Cb in blue: 255 x this is w
    records.yCbCr.offset.y = 7955300.0f;                 // blue's constant: 255 x w x this = 100.5
    RecordingPlanes planes({"32x4 flat", 32, 4, false, 0, RecordingFrameRow::scene});
    std::fill(planes.luma.begin(), planes.luma.end(), std::uint8_t(100));
    for (std::size_t i = 0; i < planes.chroma.size(); i += 2) {
        planes.chroma[i] = 77;
        planes.chroma[i + 1] = 128;
    }
    const auto table = frames::identityTable(2);
    const LUTSamplingUniforms uniforms{0.5f, 0.25f, 1.0f};
    std::array<std::byte, sizeof uniforms> sampling;
    std::memcpy(sampling.data(), &uniforms, sizeof uniforms);
    auto plan = gpu::lutRecording8Parameters(*frames::lutTexture(table, 2, true), records.yCbCr.toBytes(),
                                             records.rgbY.toBytes(), records.rgbCbCr.toBytes(), sampling);
    ASSERT_TRUE(plan);
    const std::vector<gpu::GridRegion> whole{{0, 0, 0, planes.cw, planes.ch, 1}};
    const auto portableFunctions = gpu::frameShaderFunctionsPortable();
    const RecordingResult want = kernelRecording(recordingFunction(portableFunctions, "lutRecording8Kernel"), planes,
                                                 *plan, whole);
    EXPECT_EQ(int(want.bgra[0]), 101) << "blue, BGRA byte 0";
    const auto fastFunctions = gpu::frameShaderFunctions();
    const RecordingResult got = kernelRecording(recordingFunction(fastFunctions, "lutRecording8Kernel"), planes, *plan,
                                                whole);
    EXPECT_EQ(got.bgra, want.bgra) << gpu::frameShaderVariantName();
    EXPECT_EQ(got.luma, want.luma);
    EXPECT_EQ(got.chroma, want.chroma);
}

TEST(LUTRecording, TablesTheFixedPointCannotHoldAreLeftToTheFloatPasses)
{
    const auto records =
        makeColorConversionRecords(media::pixel_format::yuv420BiPlanarVideoRange, "ITU_R_709_2", "ITU_R_709_2");
    const LUTSamplingUniforms uniforms{16.0f / 17.0f, 0.5f / 17.0f, 1.0f};
    std::array<std::byte, sizeof uniforms> sampling;
    std::memcpy(sampling.data(), &uniforms, sizeof uniforms);
    auto table = frames::identityTable(17);
    EXPECT_TRUE(gpu::lutRecording8Parameters(*frames::lutTexture(table, 17, false), records.yCbCr.toBytes(),
                                             records.rgbY.toBytes(), records.rgbCbCr.toBytes(), sampling));
    table[5] = 2.5f;
    EXPECT_FALSE(gpu::lutRecording8Parameters(*frames::lutTexture(table, 17, false), records.yCbCr.toBytes(),
                                              records.rgbY.toBytes(), records.rgbCbCr.toBytes(), sampling));
    EXPECT_FALSE(gpu::lutRecording8Parameters(*frames::lutTexture(frames::identityTable(1), 1, true),
                                              records.yCbCr.toBytes(), records.rgbY.toBytes(),
                                              records.rgbCbCr.toBytes(), sampling));
}

// The engine's one-pass recording road with the table in private storage (as the
// app's LUTs come) takes the same kernel through a copy it can read: the same bytes as with a
// shared table, within one code of the float passes over the frame's planes.
TEST(LUTRecording, EngineRecordsThroughTheKernelWithAPrivateTableToo)
{
    const auto cube = lutrix::FastLutrix(std::string(VANTOR_SOURCE_DIR) + "/Patinor/tests/data/grade33.cube").parse(false);
    ASSERT_TRUE(cube);
    const auto device = gpu::Device::systemDefault();
    const auto shared = cube->asMetalTexture(device, true, false), hidden = cube->asMetalTexture(device, true, true);
    ASSERT_TRUE(shared && hidden);
    ASSERT_EQ(hidden->storageMode(), gpu::StorageMode::privateStorage);
    const auto record = [](const std::shared_ptr<gpu::Texture> &table) {
        MetalEngine engine;
        EXPECT_TRUE(engine.onePassRecording());
        engine.setLUT(std::make_shared<MetalLUTFilter>(LUTSpecification(table), 1.0f, PointFilterRenderPrecision::half),
                      true);
        auto frame = frames::makeScene(64, 36, media::pixel_format::yuv420BiPlanarVideoRange, 5);
        const auto before = frames::planeBytes(*frame);
        const auto codes = frames::codesOf(*frame);
        engine.receivedVideoFrame(frame, frames::describe(*frame), media::Time::make(0, 30), true);
        // As the CPU reference road records it (exact coefficients: the tolerance of the
        // engine's own baked-in test).
        int n = 0;
        const auto cubeTable = frames::readCube(std::string(VANTOR_SOURCE_DIR) + "/Patinor/tests/data/grade33.cube", n);
        const auto want = reference::writeBack(codes, reference::Matrix::bt709, reference::Matrix::bt709, {8, true},
                                               &cubeTable, n, 1.0, 8);
        const auto got = frames::codesOf(*frame);
        for (std::size_t i = 0; i < want.y.size(); ++i)
            EXPECT_NEAR(got.y[i], want.y[i], 2) << "luma " << i;
        for (std::size_t i = 0; i < want.cbcr.size(); ++i)
            EXPECT_NEAR(got.cbcr[i], want.cbcr[i], 2) << "chroma " << i;
        return std::pair{before, frames::planeBytes(*frame)};
    };
    const auto [before, viaShared] = record(shared);
    const auto [beforeToo, viaPrivate] = record(hidden);
    ASSERT_EQ(before, beforeToo);
    EXPECT_NE(viaShared, before);
    EXPECT_EQ(viaPrivate, viaShared);

    // The planes the float passes make of the same frame (64 x 36, rows unpadded).
    RecordingPlanes planes({"64x36", 64, 36, false, 0, RecordingFrameRow::scene});
    std::copy(before.begin(), before.begin() + 64 * 36, planes.luma.begin());
    std::copy(before.begin() + 64 * 36, before.end(), planes.chroma.begin());
    int n = 0;
    const auto table = frames::readCube(std::string(VANTOR_SOURCE_DIR) + "/Patinor/tests/data/grade33.cube", n);
    auto halves = frames::halfTexels(table);
    const std::size_t side = std::size_t(n);
    const gpu::TextureAccess lut(reinterpret_cast<std::byte *>(halves.data()), gpu::PixelFormat::rgba16Float, side,
                                 side, side, side * 8, side * side * 8);
    const LUTSamplingUniforms uniforms{float(side - 1) / float(side), 0.5f / float(side), 1.0f};
    std::array<std::byte, sizeof uniforms> sampling;
    std::memcpy(sampling.data(), &uniforms, sizeof uniforms);
    const auto records =
        makeColorConversionRecords(media::pixel_format::yuv420BiPlanarVideoRange, "ITU_R_709_2", "ITU_R_709_2");
    const RecordingResult want = floatRecording(planes, records, lut, sampling);
    std::vector<std::uint8_t> wanted = want.luma;
    wanted.insert(wanted.end(), want.chroma.begin(), want.chroma.end());
    const auto d = recordingDifference(wanted, viaShared);
    EXPECT_LE(d.most, 1) << "byte " << d.at;
    // And it is the kernel's work, byte for byte.
    auto plan = gpu::lutRecording8Parameters(*shared, records.yCbCr.toBytes(), records.rgbY.toBytes(),
                                             records.rgbCbCr.toBytes(), sampling);
    ASSERT_TRUE(plan);
    const auto functions = gpu::frameShaderFunctions();
    const RecordingResult kernel = kernelRecording(recordingFunction(functions, "lutRecording8Kernel"), planes, *plan,
                                                   {{0, 0, 0, planes.cw, planes.ch, 1}});
    std::vector<std::uint8_t> kernelBytes = kernel.luma;
    kernelBytes.insert(kernelBytes.end(), kernel.chroma.begin(), kernel.chroma.end());
    EXPECT_EQ(kernelBytes, viaShared);
}

// The conversion alone ("yCbCr8ToBGRAKernel", the viewfinder's road for 8-bit frames
// with nothing applied): within one code of the portable conversion pass over a
// bgra8 target of the frame's size (and, for 4:2:0 frames of even sizes, of half its
// size), its variants byte for byte, any tiling the same.
TEST(LUTRecording, ConversionKernelIsWithinOneCodeOfTheConversionPass)
{
    const bool vectorised = gpu::frameShadersAreVectorised();
    const auto portableFunctions = gpu::frameShaderFunctionsPortable();
    const auto &portable = recordingFunction(portableFunctions, "yCbCr8ToBGRAKernel");
    const auto &pass = recordingFunction(portableFunctions, "yCbCrToRGBFragment_half");
    const auto fastFunctions = gpu::frameShaderFunctions();
    const auto &fast = recordingFunction(fastFunctions, "yCbCr8ToBGRAKernel");
    const auto videoRange =
        makeColorConversionRecords(media::pixel_format::yuv420BiPlanarVideoRange, "ITU_R_709_2", "ITU_R_709_2");
    const auto fullRange =
        makeColorConversionRecords(media::pixel_format::yuv420BiPlanarFullRange, "ITU_R_2020", "ITU_R_601_4");
    // The standard matrices have no Cb in red and no Cr in blue; one with every weight
    // (the 709 matrix with those two set) takes the kernel's general sums.
    auto everyWeight = videoRange.yCbCr.toBytes();
    const float cbInRed = 0.0625f, crInBlue = -0.09375f;
    std::memcpy(everyWeight.data() + 16, &cbInRed, 4);
    std::memcpy(everyWeight.data() + 40, &crInBlue, 4);
    struct Matrix {
        const char *name;
        std::array<std::byte, 64> bytes;
    };
    const Matrix matrices[] = {{", 709 video", videoRange.yCbCr.toBytes()},
                               {", 2020 full", fullRange.yCbCr.toBytes()},
                               {", 709 video with every weight", everyWeight}};
    std::size_t channels = 0, differing = 0, halfSizes = 0;
    for (const auto &f : kRecordingFrames)
        for (const Matrix &matrix : matrices)
            for (const bool half : {false, true}) {
                if (half && (f.is422 || f.w % 2 != 0 || f.h % 2 != 0))
                    continue;
                halfSizes += half;
                SCOPED_TRACE(std::string(f.name) + matrix.name + (half ? ", half size" : ""));
                RecordingPlanes planes(f);
                auto yCbCr = matrix.bytes;
                const std::size_t w = half ? planes.cw : planes.w, h = half ? planes.ch : planes.h;

                // The pass, row by row, rounded to the target as the layer rounds it.
                std::vector<std::uint8_t> want(4 * w * h);
                gpu::BoundArguments passArguments;
                passArguments.textures[0] = planes.lumaAccess(planes.luma);
                passArguments.textures[1] = planes.chromaAccess(planes.chroma);
                passArguments.buffers[0] = yCbCr;
                const gpu::FragmentContext context{passArguments, {w, h, 1}, {gpu::PixelFormat::bgra8Unorm}};
                for (std::size_t y = 0; y < h; ++y) {
                    std::vector<gpu::Float4> row(w);
                    gpu::FragmentSpan span;
                    span.y = y;
                    span.count = w;
                    span.colors[0] = row.data();
                    pass.fragment(context, span);
                    if (!(span.roundedAttachments & 1u))
                        gpu::roundToPixelFormat(gpu::PixelFormat::bgra8Unorm, row.data(), w);
                    for (std::size_t x = 0; x < w; ++x) {
                        std::uint8_t *p = want.data() + 4 * (y * w + x);
                        p[0] = gpu::toUnorm8(row[x].z);
                        p[1] = gpu::toUnorm8(row[x].y);
                        p[2] = gpu::toUnorm8(row[x].x);
                        p[3] = gpu::toUnorm8(row[x].w);
                    }
                }

                const auto convert = [&](const gpu::FunctionDescriptor &kernel,
                                         const std::vector<gpu::GridRegion> &regions) {
                    std::vector<std::uint8_t> luma = planes.luma, chroma = planes.chroma, bgra(4 * w * h, 0x11);
                    gpu::BoundArguments arguments;
                    arguments.textures[0] = planes.lumaAccess(luma);
                    arguments.textures[1] = planes.chromaAccess(chroma);
                    arguments.textures[2] = gpu::TextureAccess(reinterpret_cast<std::byte *>(bgra.data()),
                                                               gpu::PixelFormat::bgra8Unorm, w, h, 1, 4 * w, 4 * w * h);
                    arguments.buffers[0] = yCbCr;
                    const gpu::KernelContext k{arguments, {planes.cw, planes.ch, 1}, {32, 32, 1}};
                    for (const auto &region : regions)
                        kernel.kernel(k, region);
                    EXPECT_EQ(luma, planes.luma) << "the kernel wrote into its luma";
                    EXPECT_EQ(chroma, planes.chroma) << "the kernel wrote into its chroma";
                    return bgra;
                };
                const std::vector<gpu::GridRegion> whole{{0, 0, 0, planes.cw, planes.ch, 1}};
                const auto got = convert(portable, whole);
                const auto d = recordingDifference(want, got);
                EXPECT_LE(d.most, 1) << "byte " << d.at << ": " << int(want[d.at]) << " against " << int(got[d.at]);
                channels += want.size();
                differing += d.count;

                const auto tiles = oddTiles(planes, 5);
                EXPECT_EQ(convert(portable, tiles), got);
                if (vectorised) {
                    EXPECT_EQ(convert(fast, tiles), got);
                }
            }
    EXPECT_GE(halfSizes, 4u);
    std::cout << differing << " of " << channels << " bytes one code from the conversion pass\n";
    EXPECT_LT(differing * 200, channels) << "more than 0.5 % of the bytes differ";
}
