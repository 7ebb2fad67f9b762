// The viewfinder's kernels and the image kernels against plain references written
// here: orientation tables, a grid seen through a barrel-distorting lens, histograms and the
// waveform counted pixel by pixel, zebras and peaking by their thresholds; and the
// AVX2 variant against the portable one on odd sizes.

#include <Platform/GPU/FrameShaders.h>
#include <Platform/GPU/Half.h>
#include <Platform/GPU/ViewfinderShaders.h>
#include <Platform/GPU/VectorVariants.h>

#include "Support.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <cmath>
#include <cstring>
#include <iostream>
#include <optional>
#include <random>

#include <sys/wait.h>

using namespace gputest;

namespace {

constexpr const char *kFast = "viewfinder-tests-fast";
constexpr const char *kPortable = "viewfinder-tests-portable";

class ViewfinderShaders : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        auto fast = viewfinderShaderFunctions(), portable = viewfinderShaderFunctionsPortable();
        fast.push_back(FunctionDescriptor::makeVertex("quad", quad));
        portable.push_back(FunctionDescriptor::makeVertex("quad", quad));
        registerLibrary(kFast, std::move(fast));
        registerLibrary(kPortable, std::move(portable));
    }
    // A quad over the whole target from a 4-vertex strip; varying 0 the texture
    // coordinate, (0, 0) at the top left.
    static void quad(const VertexContext &, std::uint32_t id, std::uint32_t, VertexOut &out)
    {
        const float x = (id & 1u) ? 1.0f : -1.0f, y = (id & 2u) ? 1.0f : -1.0f;
        out.position = {x, y, 0.0f, 1.0f};
        out.varyings[0] = {(x + 1.0f) * 0.5f, (1.0f - y) * 0.5f, 0.0f, 0.0f};
    }
    static void TearDownTestSuite()
    {
        unregisterLibrary(kFast);
        unregisterLibrary(kPortable);
    }
};

struct Bytes {
    std::vector<std::byte> data;
    template<typename T>
    static Bytes of(const T &v)
    {
        Bytes b;
        b.data.resize(sizeof v);
        std::memcpy(b.data.data(), &v, sizeof v);
        return b;
    }
};

// One dispatch of `kernel` over `grid`; textures bound at 0…, then buffers and bytes
// by index.
void dispatch(const char *library, const char *kernel, Size grid, std::vector<std::shared_ptr<Texture>> textures,
              std::vector<std::pair<std::size_t, Bytes>> bytes = {},
              std::vector<std::pair<std::size_t, std::shared_ptr<Buffer>>> buffers = {})
{
    auto queue = device()->makeCommandQueue();
    auto cb = queue->makeCommandBuffer();
    auto e = cb->makeComputeCommandEncoder();
    ASSERT_TRUE(e.has_value());
    (*e)->setComputePipelineState(computeState(library, kernel));
    for (std::size_t i = 0; i < textures.size(); ++i)
        (*e)->setTexture(textures[i], i);
    for (auto &[index, b] : bytes)
        (*e)->setBytes(b.data.data(), b.data.size(), index);
    for (auto &[index, buffer] : buffers)
        (*e)->setBuffer(buffer, 0, index);
    (*e)->dispatchThreads(grid, Size{16, 16, 1});
    (*e)->endEncoding();
    EXPECT_EQ(run(cb), CommandBufferStatus::completed) << cb->errorDetail();
}

std::shared_ptr<Texture> texture(PixelFormat format, std::size_t w, std::size_t h)
{
    return makeTexture(TextureDescriptor::texture2D(format, w, h, TextureUsage::shaderRead | TextureUsage::shaderWrite));
}

// BGRA bytes, row after row.
std::shared_ptr<Texture> bgra(std::size_t w, std::size_t h, const std::vector<std::array<std::uint8_t, 4>> &rgba)
{
    auto t = texture(PixelFormat::bgra8Unorm, w, h);
    std::vector<std::uint8_t> bytes;
    for (const auto &p : rgba)
        bytes.insert(bytes.end(), {p[2], p[1], p[0], p[3]});
    EXPECT_TRUE(t->replaceRegion(makeRegion(w, h), 0, bytes.data(), w * 4).has_value());
    return t;
}

std::vector<std::array<std::uint8_t, 4>> randomPixels(std::size_t count, unsigned seed)
{
    std::mt19937 rng(seed);
    std::vector<std::array<std::uint8_t, 4>> v(count);
    for (auto &p : v)
        p = {std::uint8_t(rng()), std::uint8_t(rng()), std::uint8_t(rng()), 255};
    return v;
}

// (r, g, b, a) of a BGRA texel.
std::array<int, 4> at(const std::vector<std::byte> &bytes, std::size_t w, std::size_t x, std::size_t y)
{
    const std::size_t i = (y * w + x) * 4;
    return {int(bytes[i + 2]), int(bytes[i + 1]), int(bytes[i]), int(bytes[i + 3])};
}

std::shared_ptr<Buffer> buffer(std::size_t length)
{
    auto b = device()->makeBuffer(length);
    EXPECT_TRUE(b.has_value());
    return b ? *b : nullptr;
}

std::vector<std::uint32_t> words(const Buffer &b)
{
    std::vector<std::uint32_t> v(b.length() / 4);
    std::memcpy(v.data(), b.contents(), v.size() * 4);
    return v;
}

struct WaveformBlock {
    std::uint32_t columns = 256, levels = 128;
    std::uint16_t weights[3];
    std::uint16_t pad = 0;
    std::int64_t transfer = 1;
};
static_assert(sizeof(WaveformBlock) == 24);

WaveformBlock waveformBlock()
{
    WaveformBlock b;
    b.weights[0] = floatToHalf(0.2126f);
    b.weights[1] = floatToHalf(0.7152f);
    b.weights[2] = floatToHalf(0.0722f);
    return b;
}

// Counters of the three waveform kernels over `input`.
std::vector<std::uint32_t> waveform(const char *library, const std::shared_ptr<Texture> &input,
                                    const std::shared_ptr<Texture> &picture = nullptr)
{
    const WaveformBlock block = waveformBlock();
    auto counters = buffer(256 * 128 * 4);
    std::memset(counters->contents(), 0xAB, counters->length());  // the clear kernel must zero it
    dispatch(library, "clearWaveformBufferKernel", {256, 128, 1}, {}, {{0, Bytes::of(block)}}, {{1, counters}});
    dispatch(library, "waveformCalculateKernel", {256, input->height(), 1}, {input}, {{0, Bytes::of(block)}},
             {{1, counters}});
    if (picture)
        dispatch(library, "waveformCopyToTexture", {256, 128, 1}, {picture},
                 {{0, Bytes::of(block)}, {2, Bytes::of(std::uint32_t(input->height()))}}, {{1, counters}});
    return words(*counters);
}

}  // namespace

// Where the input's top-left and top-right corners land for each orientation code,
// and the output size of a 5 x 3 input.
TEST_F(ViewfinderShaders, RotationPutsTheCornersWhereEachOrientationCodeSays)
{
    struct Row {
        std::uint32_t code;
        std::size_t w, h;
        std::array<std::size_t, 2> topLeft, topRight;
    };
    const Row rows[] = {
        {0, 5, 3, {0, 0}, {4, 0}}, {1, 5, 3, {4, 2}, {0, 2}}, {2, 3, 5, {0, 4}, {0, 0}},
        {3, 3, 5, {2, 0}, {2, 4}}, {4, 5, 3, {4, 0}, {0, 0}}, {5, 5, 3, {0, 2}, {4, 2}},
        {6, 3, 5, {0, 0}, {0, 4}}, {7, 3, 5, {2, 4}, {2, 0}},
    };
    std::vector<std::array<std::uint8_t, 4>> pixels(15);
    for (std::size_t i = 0; i < 15; ++i)
        pixels[i] = {std::uint8_t(10 * i + 5), 0, 0, 255};
    auto in = bgra(5, 3, pixels);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.code);
        auto out = texture(PixelFormat::bgra8Unorm, row.w, row.h);
        dispatch(kFast, "rotateKernel", {5, 3, 1}, {in, out}, {{0, Bytes::of(row.code)}});
        const auto bytes = contents(*out);
        EXPECT_EQ(at(bytes, row.w, row.topLeft[0], row.topLeft[1])[0], 5);
        EXPECT_EQ(at(bytes, row.w, row.topRight[0], row.topRight[1])[0], 45);
        // Every input value arrives exactly once.
        std::vector<int> seen;
        for (std::size_t y = 0; y < row.h; ++y)
            for (std::size_t x = 0; x < row.w; ++x)
                seen.push_back(at(bytes, row.w, x, y)[0]);
        std::sort(seen.begin(), seen.end());
        for (std::size_t i = 0; i < 15; ++i)
            EXPECT_EQ(seen[i], int(10 * i + 5));
    }
}

// The lens block of the "any other model" coefficient row at a strength.
struct LensBlock {
    float k[6];
    std::uint8_t lens, pad[3];
};
static_assert(sizeof(LensBlock) == 28);

LensBlock lensBlock(float strength)
{
    return {{0.168f * 2.25f * strength, -0.224f * 2.25f * strength, -0.204f * 2.25f * strength, 0.168f, -0.224f,
             -0.204f},
            0,
            {}};
}

// A grey picture with dark vertical lines at true positions `lines` (fractions of the
// width), seen through a lens with barrel distortion `lambda` (division model: a
// point seen at distance rd from the centre, in units of the diagonal, truly lies at
// rd / (1 - lambda rd^2); 0 is a distortion-free lens). Each pixel is the mean of 4 x 4
// samples, so that the lines' centres can be found to a fraction of a pixel.
std::vector<std::array<std::uint8_t, 4>> verticalLinesThroughALens(std::size_t w, std::size_t h, double lambda,
                                                                   std::initializer_list<double> lines)
{
    const double cx = w / 2.0, cy = h / 2.0, diagonal = std::hypot(double(w), double(h));
    std::vector<std::array<std::uint8_t, 4>> pixels(w * h);
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x) {
            double sum = 0;
            for (int sy = 0; sy < 4; ++sy)
                for (int sx = 0; sx < 4; ++sx) {
                    const double dx = x + (sx + 0.5) / 4 - cx, dy = y + (sy + 0.5) / 4 - cy;
                    const double rd2 = (dx * dx + dy * dy) / (diagonal * diagonal);
                    const double trueX = cx + dx / (1 - lambda * rd2);
                    bool dark = false;
                    for (double line : lines)
                        dark = dark || std::fabs(trueX - line * w) < 1.5;
                    sum += dark ? 40 : 200;
                }
            const auto v = std::uint8_t(std::lround(sum / 16));
            pixels[y * w + x] = {v, v, v, 255};
        }
    return pixels;
}

// How far the dark vertical line near column `near` bows away from the picture's centre:
// its centre at the middle row less the straight line through its centres at the top
// and bottom rows, in pixels, positive outward (barrel), negative inward.
double outwardBow(const std::vector<std::byte> &bgraBytes, std::size_t w, std::size_t h, double near)
{
    const auto centreAt = [&](std::size_t y) {
        double weight = 0, moment = 0;
        const long from = std::max(0L, std::lround(near) - 12), to = std::min(long(w) - 1, std::lround(near) + 12);
        for (long x = from; x <= to; ++x) {
            const double darkness = std::max(0, 200 - int(bgraBytes[(y * w + std::size_t(x)) * 4 + 1]));
            weight += darkness;
            moment += darkness * (x + 0.5);
        }
        return weight > 0 ? moment / weight : std::nan("");
    };
    const double top = centreAt(2), bottom = centreAt(h - 3), middle = centreAt(h / 2);
    const double chord = (top + bottom) / 2;
    return near < w / 2.0 ? chord - middle : middle - chord;
}

// Lines a barrel-distorting lens bowed outward come out straighter at strength 1, and
// straight lines are not bowed outward; every output pixel reads inside the input, so
// the corners keep the picture. The distortion is the division model written above, not
// the kernel's polynomial.
TEST_F(ViewfinderShaders, LensCorrectionStraightensABarrelDistortedGrid)
{
    constexpr std::size_t w = 960, h = 540;
    struct Row {
        const char *name;
        double lambda;
    };
    for (const Row row : {Row{"barrel", 0.3}, Row{"straight", 0.0}}) {
        SCOPED_TRACE(row.name);
        const auto pixels = verticalLinesThroughALens(w, h, row.lambda, {0.12, 0.88});
        auto in = bgra(w, h, pixels), out = texture(PixelFormat::bgra8Unorm, w, h);
        dispatch(kFast, "distortionCorrectionKernel", {w, h, 1}, {in, out}, {{0, Bytes::of(lensBlock(1.0f))}});
        const auto before = contents(*in), after = contents(*out);
        for (const double line : {0.12, 0.88}) {
            SCOPED_TRACE(line);
            // Where the line crosses the middle row, before and after.
            const auto crossing = [&](const std::vector<std::byte> &bytes) {
                std::size_t best = 0;
                for (std::size_t x = 0; x < w; ++x)
                    if (int(bytes[(h / 2 * w + x) * 4 + 1]) < int(bytes[(h / 2 * w + best) * 4 + 1]) &&
                        std::fabs(double(x) - line * w) < w / 8.0)
                        best = x;
                return double(best) + 0.5;
            };
            const double bowBefore = outwardBow(before, w, h, crossing(before));
            const double bowAfter = outwardBow(after, w, h, crossing(after));
            ASSERT_FALSE(std::isnan(bowBefore) || std::isnan(bowAfter));
            if (row.lambda > 0) {
                EXPECT_GT(bowBefore, 3.0);
                EXPECT_LT(std::fabs(bowAfter), 0.5 * bowBefore) << "before " << bowBefore << ", after " << bowAfter;
            } else {
                EXPECT_NEAR(bowBefore, 0.0, 0.05);
                EXPECT_LT(bowAfter, 0.05) << "a straight line bowed outward by " << bowAfter;
            }
        }
        // The corners show the grey picture, not black.
        for (const auto &[x, y] : {std::pair<std::size_t, std::size_t>{0, 0}, {w - 1, 0}, {0, h - 1}, {w - 1, h - 1}})
            EXPECT_GT(at(after, w, x, y)[1], 150) << x << "," << y;
    }
}

// The 8-bit road gives the float road's picture to one code; the centre stays; a block
// of zero strength is the identity.
TEST_F(ViewfinderShaders, LensCorrectionOfBytesMatchesFloatsAndZeroStrengthIsTheIdentity)
{
    constexpr std::size_t w = 160, h = 96;
    auto in = texture(PixelFormat::rgba32Float, w, h);
    std::vector<float> coords;
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x)
            coords.insert(coords.end(), {float(x) + 0.5f, float(y) + 0.5f, 0.0f, 1.0f});
    ASSERT_TRUE(in->replaceRegion(makeRegion(w, h), 0, coords.data(), w * 16).has_value());
    auto out = texture(PixelFormat::rgba32Float, w, h);
    std::vector<float> result(w * h * 4);
    dispatch(kFast, "distortionCorrectionKernel", {w, h, 1}, {in, out}, {{0, Bytes::of(lensBlock(1.0f))}});
    ASSERT_TRUE(out->getBytes(result.data(), w * 16, makeRegion(w, h)).has_value());
    EXPECT_NEAR(result[((h / 2) * w + w / 2) * 4], w / 2 + 0.5, 1e-3);
    {
        const auto pixels = randomPixels(w * h, 9);
        auto in8 = bgra(w, h, pixels), out8 = texture(PixelFormat::bgra8Unorm, w, h);
        auto inF = texture(PixelFormat::rgba32Float, w, h), outF = texture(PixelFormat::rgba32Float, w, h);
        std::vector<float> asFloats;
        for (const auto &p : pixels)
            asFloats.insert(asFloats.end(), {p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, 1.0f});
        ASSERT_TRUE(inF->replaceRegion(makeRegion(w, h), 0, asFloats.data(), w * 16).has_value());
        dispatch(kFast, "distortionCorrectionKernel", {w, h, 1}, {in8, out8}, {{0, Bytes::of(lensBlock(1.0f))}});
        dispatch(kFast, "distortionCorrectionKernel", {w, h, 1}, {inF, outF}, {{0, Bytes::of(lensBlock(1.0f))}});
        const auto bytes = contents(*out8);
        std::vector<float> floats(w * h * 4);
        ASSERT_TRUE(outF->getBytes(floats.data(), w * 16, makeRegion(w, h)).has_value());
        for (std::size_t i = 0; i < w * h; ++i)
            for (std::size_t ch = 0; ch < 3; ++ch)
                ASSERT_NEAR(at(bytes, w, i % w, i / w)[ch], floats[4 * i + ch] * 255.0f, 1.0) << i;
    }
    dispatch(kFast, "distortionCorrectionKernel", {w, h, 1}, {in, out}, {{0, Bytes::of(lensBlock(0.0f))}});
    ASSERT_TRUE(out->getBytes(result.data(), w * 16, makeRegion(w, h)).has_value());
    EXPECT_EQ(result, coords);
}

// The statistics copy of a 4 x 2 picture into a 2 x 2 square, per device orientation:
// which input pixel each output pixel shows (nearest sampling, scale 2 x 1).
TEST_F(ViewfinderShaders, StatisticsCopyTurnsToTheDeviceOrientation)
{
    struct Row {
        std::uint32_t orientation;
        std::array<int, 4> shows;  // input indices at out (0,0) (1,0) (0,1) (1,1)
    };
    // Input 4 x 2, index = y * 4 + x; output centres fall on input x 1 and 3, y 0 and 1.
    const Row rows[] = {
        {0, {1, 3, 5, 7}}, {3, {1, 3, 5, 7}},  // landscape left: as it is
        {1, {5, 1, 7, 3}},                      // portrait: a quarter turn clockwise
        {2, {3, 7, 1, 5}},                      // upside down: counter-clockwise
        {4, {7, 5, 3, 1}},                      // landscape right: half a turn
    };
    std::vector<std::array<std::uint8_t, 4>> pixels(8);
    for (std::size_t i = 0; i < 8; ++i)
        pixels[i] = {std::uint8_t(i * 20), 0, 0, 255};
    auto in = bgra(4, 2, pixels);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.orientation);
        auto out = texture(PixelFormat::bgra8Unorm, 2, 2);
        struct {
            std::uint32_t orientation, pad;
            float scale[2];
        } block{row.orientation, 0, {2.0f, 1.0f}};
        dispatch(kFast, "rotateAndScaleKernel", {2, 2, 1}, {in, out}, {{0, Bytes::of(block)}});
        const auto bytes = contents(*out);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(at(bytes, 2, i % 2, i / 2)[0], row.shows[i] * 20) << i;
    }
}

TEST_F(ViewfinderShaders, HistogramOfUniformGreyIsOneBinAndOfNoiseMatchesACount)
{
    auto counts = buffer(ImageHistogram::histogramSize(PixelFormat::bgra8Unorm) + 16);
    std::memset(counts->contents(), 0x5A, counts->length());
    auto grey = bgra(33, 17, std::vector<std::array<std::uint8_t, 4>>(33 * 17, {77, 77, 77, 255}));
    auto queue = device()->makeCommandQueue();
    auto cb = queue->makeCommandBuffer();
    ASSERT_TRUE(ImageHistogram().encode(*cb, grey, counts, 16));
    ASSERT_EQ(run(cb), CommandBufferStatus::completed);
    auto v = words(*counts);
    for (std::size_t ch = 0; ch < 3; ++ch)
        for (std::size_t bin = 0; bin < 256; ++bin)
            EXPECT_EQ(v[4 + ch * 256 + bin], bin == 77 ? 33u * 17u : 0u) << ch << " " << bin;
    EXPECT_EQ(v[0], 0x5A5A5A5Au);  // before the offset: untouched

    const auto pixels = randomPixels(301 * 203, 7);
    auto noise = bgra(301, 203, pixels);
    cb = queue->makeCommandBuffer();
    ASSERT_TRUE(ImageHistogram().encode(*cb, noise, counts, 0));
    ASSERT_EQ(run(cb), CommandBufferStatus::completed);
    std::vector<std::uint32_t> expected(768, 0);
    for (const auto &p : pixels)
        for (std::size_t ch = 0; ch < 3; ++ch)
            ++expected[ch * 256 + p[ch]];
    v = words(*counts);
    EXPECT_EQ(std::vector<std::uint32_t>(v.begin(), v.begin() + 768), expected);

    // Every third row only: the counts of rows 0, 3, 6 ..., the luma's too.
    for (const bool luminance : {false, true}) {
        ImageHistogram sampled;
        sampled.rowStep = 3;
        sampled.luminance = luminance;
        cb = queue->makeCommandBuffer();
        ASSERT_TRUE(sampled.encode(*cb, noise, counts, 0));
        ASSERT_EQ(run(cb), CommandBufferStatus::completed);
        std::vector<std::uint32_t> rows(768, 0);
        for (std::size_t y = 0; y < 203; y += 3)
            for (std::size_t x = 0; x < 301; ++x) {
                const auto &p = pixels[y * 301 + x];
                if (luminance) {
                    const float l = 0.2126f * (float(p[0]) / 255.0f) + 0.7152f * (float(p[1]) / 255.0f) +
                                    0.0722f * (float(p[2]) / 255.0f);
                    ++rows[std::size_t(std::lround(std::clamp(l, 0.0f, 1.0f) * 255.0f))];
                } else {
                    for (std::size_t ch = 0; ch < 3; ++ch)
                        ++rows[ch * 256 + p[ch]];
                }
            }
        v = words(*counts);
        std::uint32_t total = 0;
        for (std::size_t i = 0; i < 768; ++i) {
            total += v[i];
            // The luma is a float sum: one code either way at a rounding edge.
            if (!luminance) {
                EXPECT_EQ(v[i], rows[i]) << i;
            }
        }
        EXPECT_EQ(total, (luminance ? 1u : 3u) * 68u * 301u);
        if (luminance) {
            std::uint32_t near = 0;
            for (std::size_t i = 0; i < 256; ++i)
                near += std::min(v[i], rows[i]);
            EXPECT_GE(near * 100, 68u * 301u * 99) << "luma counts off";
        }
    }

    // Too small a buffer or a misaligned offset: nothing is encoded.
    EXPECT_FALSE(ImageHistogram().encode(*queue->makeCommandBuffer(), noise, buffer(3071), 0));
    EXPECT_FALSE(ImageHistogram().encode(*queue->makeCommandBuffer(), noise, counts, 2));
}

// The 8-bit counting roads (four texels a step, eight for the luma) over widths around
// their steps, flat and noisy pictures, BGRA and RGBA, in both variants: the colour
// counts equal a plain count of the channels, the luma counts what the luminance pass
// and the colour count give.
TEST_F(ViewfinderShaders, EightBitHistogramsEqualAPlainCountAtEveryWidth)
{
    registerLibrary("viewfinder-tests-frame-fast", frameShaderFunctions());
    registerLibrary("viewfinder-tests-frame-portable", frameShaderFunctionsPortable());
    const struct {
        const char *viewfinder, *frame;
    } variants[] = {{kFast, "viewfinder-tests-frame-fast"}, {kPortable, "viewfinder-tests-frame-portable"}};
    const struct {
        std::size_t w, h;
        bool flat;
    } cases[] = {{1, 1, false}, {3, 2, false}, {4, 3, false}, {5, 5, true}, {7, 4, false}, {8, 3, false},
                 {9, 17, true}, {15, 9, false}, {33, 19, false}, {250, 21, true}, {257, 23, false}};
    for (const auto &variant : variants)
        for (const PixelFormat format : {PixelFormat::bgra8Unorm, PixelFormat::rgba8Unorm})
            for (const auto &k : cases) {
                SCOPED_TRACE(std::string(variant.viewfinder) + (format == PixelFormat::bgra8Unorm ? " BGRA " : " RGBA ") +
                             std::to_string(k.w) + "x" + std::to_string(k.h));
                auto pixels = randomPixels(k.w * k.h, unsigned(k.w * 31 + k.h));
                if (k.flat)
                    std::fill(pixels.begin(), pixels.end(), std::array<std::uint8_t, 4>{200, 13, 200, 255});
                const auto picture = [&] {
                    if (format == PixelFormat::bgra8Unorm)
                        return bgra(k.w, k.h, pixels);
                    auto t = texture(format, k.w, k.h);
                    EXPECT_TRUE(t->replaceRegion(makeRegion(k.w, k.h), 0, pixels.data(), k.w * 4).has_value());
                    return t;
                };
                std::vector<std::uint32_t> plain(768, 0);
                for (const auto &p : pixels)
                    for (std::size_t ch = 0; ch < 3; ++ch)
                        ++plain[ch * 256 + p[ch]];
                // The colour counts are written whatever the buffer held.
                auto colour = buffer(768 * 4), luma = buffer(768 * 4), lumaExpected = buffer(768 * 4);
                std::memset(colour->contents(), 0x5A, colour->length());
                for (auto *b : {&luma, &lumaExpected})
                    std::memset((*b)->contents(), 0, (*b)->length());
                const auto source = picture();
                dispatch(variant.viewfinder, "imageHistogram", {k.w, k.h, 1}, {source}, {}, {{0, colour}});
                EXPECT_EQ(words(*colour), plain);
                dispatch(variant.viewfinder, "luminanceHistogram", {k.w, k.h, 1}, {source}, {}, {{0, luma}});
                auto lumaPicture = picture();
                dispatch(variant.frame, "luminanceKernel", {k.w, k.h, 1}, {lumaPicture, lumaPicture});
                dispatch(variant.viewfinder, "imageHistogram", {k.w, k.h, 1}, {lumaPicture}, {}, {{0, lumaExpected}});
                const auto got = words(*luma), want = words(*lumaExpected);
                EXPECT_EQ(std::vector<std::uint32_t>(got.begin(), got.begin() + 256),
                          std::vector<std::uint32_t>(want.begin(), want.begin() + 256));
            }
    unregisterLibrary("viewfinder-tests-frame-fast");
    unregisterLibrary("viewfinder-tests-frame-portable");
}

// The luma histogram in one pass counts, in each variant, what the luminance pass
// written in place and then the colour histogram count in the red counts (8-bit and
// half-float pictures), leaves the other counts and the picture as they were.
TEST_F(ViewfinderShaders, LumaHistogramCountsWhatTheLuminancePassAndTheHistogramCount)
{
    constexpr std::size_t w = 301, h = 67;
    const auto pixels = randomPixels(w * h, 41);
    std::vector<std::uint16_t> halves;
    for (const auto &p : pixels) {
        const float rgba[4] = {p[0] / 255.0f, p[1] / 251.0f, p[2] / 257.0f, 1.0f};
        std::uint16_t half[4];
        convertFloatToHalf(rgba, half, 4);
        halves.insert(halves.end(), half, half + 4);
    }
    const auto picture = [&](PixelFormat format) {
        if (format == PixelFormat::bgra8Unorm)
            return bgra(w, h, pixels);
        auto t = texture(format, w, h);
        EXPECT_TRUE(t->replaceRegion(makeRegion(w, h), 0, halves.data(), w * 8).has_value());
        return t;
    };
    registerLibrary("viewfinder-tests-frame-fast", frameShaderFunctions());
    registerLibrary("viewfinder-tests-frame-portable", frameShaderFunctionsPortable());
    const struct {
        const char *viewfinder, *frame;
    } variants[] = {{kFast, "viewfinder-tests-frame-fast"}, {kPortable, "viewfinder-tests-frame-portable"}};
    for (const PixelFormat format : {PixelFormat::bgra8Unorm, PixelFormat::rgba16Float})
        for (const auto &variant : variants) {
            SCOPED_TRACE(std::string(variant.viewfinder) + (format == PixelFormat::bgra8Unorm ? " 8-bit" : " half"));
            auto counts = buffer(768 * 4), expected = buffer(768 * 4);
            std::memset(counts->contents(), 0, counts->length());
            std::memset(expected->contents(), 0, expected->length());
            std::fill_n(static_cast<std::uint32_t *>(counts->contents()) + 256, 512, 7u);
            auto source = picture(format), luma = picture(format);
            const auto before = contents(*source);
            dispatch(variant.viewfinder, "luminanceHistogram", {w, h, 1}, {source}, {}, {{0, counts}});
            dispatch(variant.frame, "luminanceKernel", {w, h, 1}, {luma, luma});
            dispatch(variant.viewfinder, "imageHistogram", {w, h, 1}, {luma}, {}, {{0, expected}});
            const auto got = words(*counts), want = words(*expected);
            EXPECT_EQ(std::vector<std::uint32_t>(got.begin(), got.begin() + 256),
                      std::vector<std::uint32_t>(want.begin(), want.begin() + 256));
            EXPECT_EQ(std::vector<std::uint32_t>(got.begin() + 256, got.end()), std::vector<std::uint32_t>(512, 7u));
            EXPECT_EQ(contents(*source), before);
        }
    unregisterLibrary("viewfinder-tests-frame-fast");
    unregisterLibrary("viewfinder-tests-frame-portable");

    // Through the encoder: the counts cleared first, the luma in the red counts.
    auto counts = buffer(ImageHistogram::histogramSize(PixelFormat::bgra8Unorm));
    std::memset(counts->contents(), 0x5A, counts->length());
    ImageHistogram histogram;
    histogram.luminance = true;
    auto cb = device()->makeCommandQueue()->makeCommandBuffer();
    ASSERT_TRUE(histogram.encode(*cb, bgra(33, 17, std::vector<std::array<std::uint8_t, 4>>(33 * 17, {200, 40, 90, 255})),
                                 counts, 0));
    ASSERT_EQ(run(cb), CommandBufferStatus::completed);
    const auto v = words(*counts);
    const std::size_t bin = std::size_t(std::lround((0.2126 * 200 + 0.7152 * 40 + 0.0722 * 90)));
    for (std::size_t i = 0; i < 768; ++i)
        EXPECT_EQ(v[i], i == bin ? 33u * 17u : 0u) << i;
}

// The app's render threads keep encoding histograms until the process is gone: a
// process that exits while one is counting a frame (its window system gone, say)
// must not reach state its exit already destroyed. The test re-runs its own binary,
// which counts frames on a thread of its own and exits from the main thread.
TEST_F(ViewfinderShaders, HistogramsCountedWhileTheProcessExitsTouchNothingDestroyed)
{
    constexpr const char *kChild = "VANTOR_HISTOGRAM_EXIT_CHILD";
    if (std::getenv(kChild)) {
        auto queue = device()->makeCommandQueue();
        auto noise = bgra(301, 203, randomPixels(301 * 203, 3));
        std::atomic<int> counted{0};
        std::thread counting([&] {
            auto counts = buffer(ImageHistogram::histogramSize(PixelFormat::bgra8Unorm));
            for (;;) {
                auto cb = queue->makeCommandBuffer();
                if (ImageHistogram().encode(*cb, noise, counts, 0))
                    run(cb);
                counted.fetch_add(1);
            }
        });
        counting.detach();
        while (counted.load() < 3)
            std::this_thread::yield();
        std::exit(0);
    }
    for (int attempt = 0; attempt < 5; ++attempt) {
        // A process whose exit met freed state can hang in the sanitizer's report: bounded.
        // The child exits in the middle of a count on purpose: the counting threads it
        // leaves unjoined are not what this looks for (the thread sanitizer would call
        // them leaked); what the exit touches is.
        const auto [status, output] =
            runThisCaseInAChild(std::string(kChild) + "=1 TSAN_OPTIONS=\"$TSAN_OPTIONS report_thread_leaks=0\"");
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "attempt " << attempt << " crashed or hung (status " << status << "):\n" << output;
        EXPECT_EQ(output.find("Sanitizer"), std::string::npos) << output;
    }
}

// A horizontal ramp whose 2-pixel columns each hold one grey: one level per column,
// holding all of the column's samples; the picture lights exactly those levels.
TEST_F(ViewfinderShaders, WaveformOfARampHasOneLevelPerColumn)
{
    constexpr std::size_t w = 512, h = 40;
    std::vector<std::array<std::uint8_t, 4>> pixels(w * h);
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x) {
            const auto g = std::uint8_t(x / 2);
            pixels[y * w + x] = {g, g, g, 255};
        }
    auto picture = texture(PixelFormat::bgra8Unorm, 256, 128);
    const auto counts = waveform(kFast, bgra(w, h, pixels), picture);
    const auto bytes = contents(*picture);
    for (std::size_t column = 0; column < 256; ++column) {
        // A grey of code v at level floor(v / 255 levels), whatever the weights' rounding.
        const auto level = std::min<std::size_t>(127, column * 128 / 255);
        for (std::size_t l = 0; l < 128; ++l) {
            EXPECT_EQ(counts[l * 256 + column], l == level ? 2 * h : 0u) << column << " " << l;
            // White traces, as opaque as the level is lit, on a transparent picture.
            EXPECT_EQ(at(bytes, 256, column, 127 - l)[3], l == level ? 255 : 0) << column << " " << l;
            EXPECT_EQ(at(bytes, 256, column, 127 - l)[1], 255) << column << " " << l;
        }
    }
}

// Every grey code at several level counts, in both variants: code v at level
// floor(v / 255 levels), also where that quotient is whole (255 levels: level v).
TEST_F(ViewfinderShaders, WaveformPutsEveryGreyAtItsLevel)
{
    constexpr std::size_t w = 256, h = 3;
    std::vector<std::array<std::uint8_t, 4>> pixels(w * h);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        const auto g = std::uint8_t(i % w);
        pixels[i] = {g, g, g, 255};
    }
    auto input = bgra(w, h, pixels);
    for (const char *library : {kFast, kPortable})
        for (const std::uint32_t levels : {128u, 255u, 256u, 100u}) {
            SCOPED_TRACE(std::string(library) + ", " + std::to_string(levels) + " levels");
            WaveformBlock block = waveformBlock();
            block.levels = levels;
            auto counters = buffer(256 * levels * 4);
            dispatch(library, "clearWaveformBufferKernel", {256, levels, 1}, {}, {{0, Bytes::of(block)}}, {{1, counters}});
            dispatch(library, "waveformCalculateKernel", {256, h, 1}, {input}, {{0, Bytes::of(block)}}, {{1, counters}});
            const auto counts = words(*counters);
            for (std::size_t v = 0; v < 256; ++v) {
                const std::size_t level = std::min<std::size_t>(levels - 1, v * levels / 255);
                EXPECT_EQ(counts[level * 256 + v], h) << "grey " << v << " expected at level " << level;
            }
        }
}

TEST_F(ViewfinderShaders, WaveformOfNoiseMatchesAPixelByPixelCount)
{
    constexpr std::size_t w = 333, h = 77;  // columns of 1 or 2 pixels
    const auto pixels = randomPixels(w * h, 11);
    const auto counts = waveform(kFast, bgra(w, h, pixels));
    // The weights as shares of their sum (the half-float Rec. 709 weights sum to 1.00018).
    const WaveformBlock block = waveformBlock();
    const double sum = double(halfToFloat(block.weights[0])) + halfToFloat(block.weights[1]) + halfToFloat(block.weights[2]);
    const double wr = halfToFloat(block.weights[0]) / sum, wg = halfToFloat(block.weights[1]) / sum,
                 wb = halfToFloat(block.weights[2]) / sum;
    std::vector<std::uint32_t> expected(256 * 128, 0);
    std::size_t borderline = 0;
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t column = 0; column < 256; ++column)
            for (std::size_t x = column * w / 256; x < (column + 1) * w / 256; ++x) {
                const auto &p = pixels[y * w + x];
                const double luma = (wr * p[0] + wg * p[1] + wb * p[2]) / 255.0 * 128.0;
                borderline += std::fabs(luma - std::round(luma)) < 2e-5;
                ++expected[std::size_t(std::min(127.0, std::floor(luma))) * 256 + column];
            }
    ASSERT_LT(borderline, 5u);  // the rare pixel on a level's edge may fall either side
    std::size_t differing = 0;
    for (std::size_t i = 0; i < expected.size(); ++i)
        differing += counts[i] != expected[i];
    EXPECT_LE(differing, 2 * borderline);
}

// Zebras mark exactly the pixels whose luma is over the high or under the low
// threshold; every other pixel keeps the picture so far.
TEST_F(ViewfinderShaders, ZebrasMarkExactlyThePixelsBeyondTheThresholds)
{
    constexpr std::size_t w = 67, h = 29;
    auto pixels = randomPixels(w * h, 3);
    for (std::size_t i = 0; i < pixels.size(); i += 3)  // plenty of clipped pixels
        pixels[i] = i % 2 ? std::array<std::uint8_t, 4>{250, 245, 252, 255} : std::array<std::uint8_t, 4>{5, 9, 3, 255};
    auto original = bgra(w, h, pixels);
    const auto previousPixels = randomPixels(w * h, 4);
    auto previous = bgra(w, h, previousPixels);
    struct Row {
        float low, high;
    };
    for (const Row row : {Row{0.1f, 0.9f}, Row{-1.0f, 0.9f}, Row{0.1f, 3.4028235e38f}}) {
        SCOPED_TRACE(row.low);
        auto out = texture(PixelFormat::bgra8Unorm, w, h);
        dispatch(kFast, "zebraStripeKernel", {w, h, 1}, {original, previous, out},
                 {{0, Bytes::of(0.0f)}, {1, Bytes::of(row.low)}, {2, Bytes::of(row.high)}});
        const auto bytes = contents(*out);
        for (std::size_t y = 0; y < h; ++y)
            for (std::size_t x = 0; x < w; ++x) {
                const auto &p = pixels[y * w + x];
                const double luma = (0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2]) / 255.0;
                const bool over = luma > row.high, under = luma < row.low;
                const auto got = at(bytes, w, x, y);
                const auto &prev = previousPixels[y * w + x];
                if (!over && !under) {
                    EXPECT_EQ(got, (std::array<int, 4>{prev[0], prev[1], prev[2], 255})) << x << "," << y;
                    continue;
                }
                const bool band = ((x + y) >> 2) & 1u;
                const int v = band ? 128 : (over ? 0 : 255);
                EXPECT_EQ(got, (std::array<int, 4>{v, v, v, 255})) << x << "," << y;
            }
    }
}

// A fine checkerboard, blurred on its right half: the high-pass and threshold mark
// the sharp half and leave the blurred half as it was.
TEST_F(ViewfinderShaders, FocusPeakingMarksTheSharpHalfOnly)
{
    constexpr std::size_t w = 96, h = 48;
    const auto plain = [](long x, long y) { return ((x / 3 + y / 3) % 2) ? 0.8 : 0.2; };
    std::vector<std::array<std::uint8_t, 4>> pixels(w * h);
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x) {
            double v = plain(long(x), long(y));
            if (x >= w / 2) {  // 7 x 7 box blur of the endless pattern
                double sum = 0;
                for (long dy = -3; dy <= 3; ++dy)
                    for (long dx = -3; dx <= 3; ++dx)
                        sum += plain(long(x) + dx + 60, long(y) + dy + 60);
                v = sum / 49;
            }
            const auto g = std::uint8_t(std::lround(v * 255));
            pixels[y * w + x] = {g, g, g, 255};
        }
    auto frame = bgra(w, h, pixels);
    auto sharpened = texture(PixelFormat::bgra8Unorm, w, h), out = texture(PixelFormat::bgra8Unorm, w, h);
    auto queue = device()->makeCommandQueue();
    auto cb = queue->makeCommandBuffer();
    const float highPass[9] = {-1, -1, -1, -1, 8, -1, -1, -1, -1};
    ASSERT_TRUE(ImageConvolution(highPass).encode(*cb, frame, sharpened));
    ASSERT_EQ(run(cb), CommandBufferStatus::completed);
    dispatch(kFast, "focusPeakingThreshold", {w, h, 1}, {frame, sharpened, out}, {{0, Bytes::of(0xFF0000u)}});
    const auto bytes = contents(*out);
    std::size_t sharpMarks = 0, blurredMarks = 0;
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x) {
            // The two columns at the seam see both halves.
            if (x == w / 2 - 1 || x == w / 2)
                continue;
            const bool marked = at(bytes, w, x, y) == std::array<int, 4>{255, 0, 0, 255};
            (x < w / 2 ? sharpMarks : blurredMarks) += marked;
        }
    EXPECT_GT(sharpMarks, (w / 2 - 1) * h / 4);
    EXPECT_EQ(blurredMarks, 0u);
}

// Flat sensor noise (standard deviation 12 codes, the same in the three channels or
// apart) marks under 1 % of the picture at the default threshold, while a sharp edge
// of 128 codes' contrast through the same noise marks in most rows; a lower threshold
// given to the kernel marks more.
TEST_F(ViewfinderShaders, FocusPeakingIgnoresFlatNoiseAndMarksAnEdge)
{
    constexpr std::size_t w = 256, h = 256, edgeColumn = 200;
    struct Row {
        const char *name;
        bool greyNoise;
    };
    for (const Row row : {Row{"grey noise", true}, Row{"noise per channel", false}}) {
        SCOPED_TRACE(row.name);
        std::mt19937 rng(77);
        std::normal_distribution<double> noise(0.0, 12.0);
        std::vector<std::array<std::uint8_t, 4>> pixels(w * h);
        for (std::size_t y = 0; y < h; ++y)
            for (std::size_t x = 0; x < w; ++x) {
                const double base = x < edgeColumn ? 96.0 : 224.0;
                const double shared = noise(rng);
                std::array<std::uint8_t, 4> p{0, 0, 0, 255};
                for (std::size_t ch = 0; ch < 3; ++ch)
                    p[ch] = std::uint8_t(std::clamp(std::lround(base + (row.greyNoise ? shared : noise(rng))), 0L, 255L));
                pixels[y * w + x] = p;
            }
        auto frame = bgra(w, h, pixels);
        auto sharpened = texture(PixelFormat::bgra8Unorm, w, h);
        auto cb = device()->makeCommandQueue()->makeCommandBuffer();
        const float highPass[9] = {-1, -1, -1, -1, 8, -1, -1, -1, -1};
        ASSERT_TRUE(ImageConvolution(highPass).encode(*cb, frame, sharpened));
        ASSERT_EQ(run(cb), CommandBufferStatus::completed);
        // Marked pixels of the flat part (away from the edge and the picture's border)
        // and rows with a mark beside the edge.
        const auto marks = [&](const char *library, std::optional<float> threshold) {
            auto out = texture(PixelFormat::bgra8Unorm, w, h);
            std::vector<std::pair<std::size_t, Bytes>> bytes{{0, Bytes::of(0xFF00FFu)}};
            if (threshold)
                bytes.push_back({1, Bytes::of(*threshold)});
            dispatch(library, "focusPeakingThreshold", {w, h, 1}, {frame, sharpened, out}, bytes);
            const auto result = contents(*out);
            const auto marked = [&](std::size_t x, std::size_t y) { return at(result, w, x, y) == std::array<int, 4>{255, 0, 255, 255}; };
            std::size_t flat = 0, flatMarked = 0, edgeRows = 0;
            for (std::size_t y = 1; y + 1 < h; ++y) {
                for (std::size_t x = 1; x + 3 < edgeColumn; ++x, ++flat)
                    flatMarked += marked(x, y);
                edgeRows += marked(edgeColumn - 1, y) || marked(edgeColumn, y);
            }
            return std::pair{double(flatMarked) / double(flat), double(edgeRows) / double(h - 2)};
        };
        for (const char *library : {kFast, kPortable}) {
            SCOPED_TRACE(library);
            const auto [flat, edge] = marks(library, std::nullopt);
            EXPECT_LT(flat, 0.01) << "flat noise marked";
            EXPECT_GT(edge, 0.8) << "edge rows marked";
            EXPECT_EQ(marks(library, kPeakingThreshold), marks(library, std::nullopt));
            EXPECT_GT(marks(library, 0.25f).first, 0.05) << "a low threshold marks noise too";
        }
    }
}

TEST_F(ViewfinderShaders, ConvolutionMatchesAPlainSumWithClampedEdges)
{
    constexpr std::size_t w = 23, h = 11;
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> d(0.0f, 1.0f);
    std::vector<float> in(w * h * 4);
    for (auto &v : in)
        v = d(rng);
    auto src = texture(PixelFormat::rgba32Float, w, h), dst = texture(PixelFormat::rgba32Float, w, h);
    ASSERT_TRUE(src->replaceRegion(makeRegion(w, h), 0, in.data(), w * 16).has_value());
    const float k[9] = {0.5f, -1, 2, 0.25f, 3, -0.75f, 1, 0, -2};
    auto queue = device()->makeCommandQueue();
    auto cb = queue->makeCommandBuffer();
    ASSERT_TRUE(ImageConvolution(k).encode(*cb, src, dst));
    ASSERT_EQ(run(cb), CommandBufferStatus::completed);
    std::vector<float> out(w * h * 4);
    ASSERT_TRUE(dst->getBytes(out.data(), w * 16, makeRegion(w, h)).has_value());
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x)
            for (std::size_t ch = 0; ch < 4; ++ch) {
                double expected = 0;
                for (long dy = -1; dy <= 1; ++dy)
                    for (long dx = -1; dx <= 1; ++dx) {
                        const long sx = std::clamp<long>(long(x) + dx, 0, w - 1), sy = std::clamp<long>(long(y) + dy, 0, h - 1);
                        expected += k[(dy + 1) * 3 + dx + 1] * in[(std::size_t(sy) * w + std::size_t(sx)) * 4 + ch];
                    }
                if (ch == 3)
                    expected = in[(y * w + x) * 4 + 3];
                EXPECT_NEAR(out[(y * w + x) * 4 + ch], expected, 1e-5) << x << "," << y << " ch " << ch;
            }
}

// The 8-bit road: the sum clamped to [0, 255] and rounded, alpha kept; odd tile edges.
// The high-pass and the box blur (one weight on the ring, another in the centre), other
// whole weights and fractional ones, on pictures one and a few texels wide too.
TEST_F(ViewfinderShaders, ConvolutionOfBytesMatchesAPlainSum)
{
    using Weights = std::array<float, 9>;
    const Weights kernels[] = {
        {-1, -1, -1, -1, 8, -1, -1, -1, -1},  // high-pass
        {1, 1, 1, 1, 1, 1, 1, 1, 1},          // box
        {2, 2, 2, 2, -20, 2, 2, 2, 2},        // ring weights with a negative centre
        {1, -2, 3, 0, 16, -5, 2, 1, -1},
        {0.5f, -1, 2, 0.25f, 3, -0.75f, 1, 0, -2},
        {0, -2.5f, 0, -2.5f, 11, -2.5f, 0, -2.5f, 0},       // halves: a sharpen; sums of odd halves round to even
        {0.125f, -0.375f, 0, 1.5f, 0.625f, 0, -0.5f, 0, 0},  // eighths, negative sums
        // Sixteenths (past the scales the 16-bit road takes): the float road.
        {0.0625f, 0.125f, 0.0625f, 0.125f, 0.25f, 0.125f, 0.0625f, 0.125f, -0.0625f},
    };
    const std::array<std::size_t, 2> sizes[] = {{301, 37}, {1, 5}, {3, 2}, {9, 1}};
    for (const auto &[w, h] : sizes)
        for (const Weights &weights : kernels) {
            SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h) + ", centre " + std::to_string(weights[4]));
            auto pixels = randomPixels(w * h, 17);
            for (std::size_t i = 0; i < pixels.size(); ++i)
                pixels[i][3] = std::uint8_t(i * 7);
            auto src = bgra(w, h, pixels), dst = texture(PixelFormat::bgra8Unorm, w, h);
            float k[9];
            std::copy(weights.begin(), weights.end(), k);
            auto queue = device()->makeCommandQueue();
            auto cb = queue->makeCommandBuffer();
            ASSERT_TRUE(ImageConvolution(k).encode(*cb, src, dst));
            ASSERT_EQ(run(cb), CommandBufferStatus::completed);
            const auto bytes = contents(*dst);
            for (std::size_t y = 0; y < h; ++y)
                for (std::size_t x = 0; x < w; ++x) {
                    for (std::size_t ch = 0; ch < 3; ++ch) {
                        double sum = 0;
                        for (long dy = -1; dy <= 1; ++dy)
                            for (long dx = -1; dx <= 1; ++dx) {
                                const long sx = std::clamp<long>(long(x) + dx, 0, long(w) - 1),
                                           sy = std::clamp<long>(long(y) + dy, 0, long(h) - 1);
                                sum += k[(dy + 1) * 3 + dx + 1] * pixels[std::size_t(sy) * w + std::size_t(sx)][ch];
                            }
                        ASSERT_EQ(at(bytes, w, x, y)[ch], int(std::nearbyint(std::clamp(sum, 0.0, 255.0))))
                            << x << "," << y;
                    }
                    ASSERT_EQ(at(bytes, w, x, y)[3], pixels[y * w + x][3]) << x << "," << y;
                }
        }
}

// Bars scaled between (min, max): a bin at max fills its column, one at min is empty,
// one half-way lights the lower half; unlit pixels are transparent.
TEST_F(ViewfinderShaders, RGBHistogramPictureScalesBarsBetweenMinAndMax)
{
    auto counts = buffer(768 * 4);
    auto *v = static_cast<std::uint32_t *>(counts->contents());
    v[0] = 100;        // red bin 0: full
    v[256 + 1] = 60;   // green bin 1: half
    v[512 + 2] = 20;   // blue bin 2: min, empty
    auto picture = texture(PixelFormat::bgra8Unorm, 256, 10);
    dispatch(kFast, "drawRGBHistogram", {256, 10, 1}, {picture}, {{1, Bytes::of(std::array<std::int32_t, 2>{20, 100})}},
             {{0, counts}});
    const auto bytes = contents(*picture);
    for (std::size_t y = 0; y < 10; ++y) {
        EXPECT_EQ(at(bytes, 256, 0, y), (std::array<int, 4>{255, 0, 0, 255})) << y;
        const std::array<int, 4> halfBar = y >= 5 ? std::array<int, 4>{0, 255, 0, 255} : std::array<int, 4>{0, 0, 0, 0};
        EXPECT_EQ(at(bytes, 256, 1, y), halfBar) << y;
        EXPECT_EQ(at(bytes, 256, 2, y), (std::array<int, 4>{0, 0, 0, 0}));
    }
}

// The AVX2 variant against the portable one on odd sizes and random pictures.
TEST_F(ViewfinderShaders, VectorisedVariantMatchesPortable)
{
    if (!frameShadersAreVectorised())
        GTEST_SKIP() << "no vector variant to compare: " << vectorVariantsAbsence();
    std::cout << "comparing the " << frameShaderVariantName() << " viewfinder kernels with the portable ones\n";
    constexpr std::size_t w = 131, h = 37;
    auto a = bgra(w, h, randomPixels(w * h, 21)), b = bgra(w, h, randomPixels(w * h, 22));
    struct Case {
        const char *kernel;
        std::size_t ow, oh;
        std::vector<std::pair<std::size_t, Bytes>> bytes;
        bool twoInputs;
    };
    const LensBlock lens{{0.3f, -0.5f, -0.45f, 0, 0, 0}, 1, {}};
    struct {
        std::uint32_t orientation, pad;
        float scale[2];
    } warp{1, 0, {float(w) / 64, float(h) / 64}};
    const Case cases[] = {
        {"rotateKernel", h, w, {{0, Bytes::of(std::uint32_t(7))}}, false},
        {"distortionCorrectionKernel", w, h, {{0, Bytes::of(lens)}}, false},
        {"rotateAndScaleKernel", 64, 64, {{0, Bytes::of(warp)}}, false},
        {"zebraStripeKernel", w, h, {{0, Bytes::of(1.3f)}, {1, Bytes::of(0.3f)}, {2, Bytes::of(0.6f)}}, true},
        {"focusPeakingThreshold", w, h, {{0, Bytes::of(0x00FF00u)}}, true},
        // Whole weights (16-bit integers in the AVX2 variant) and fractional ones.
        {"imageConvolution3x3", w, h, {{0, Bytes::of(std::array<float, 9>{-1, -1, -1, -1, 8, -1, -1, -1, -1})}}, false},
        {"imageConvolution3x3", w, h, {{0, Bytes::of(std::array<float, 9>{1, -2, 3, 0, 16, -5, 2, 1, -1})}}, false},
        {"imageConvolution3x3", w, h, {{0, Bytes::of(std::array<float, 9>{0.5f, -1, 2, 0.25f, 3, -0.75f, 1, 0, -2})}}, false},
        {"imageConvolution3x3", w, h, {{0, Bytes::of(std::array<float, 9>{0, -2.5f, 0, -2.5f, 11, -2.5f, 0, -2.5f, 0})}}, false},
        {"imageConvolution3x3", w, h, {{0, Bytes::of(std::array<float, 9>{0.1f, 0.2f, 0.1f, 0.2f, 0.2f, 0.2f, 0, 0, 0})}}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kernel);
        auto fast = texture(PixelFormat::bgra8Unorm, c.ow, c.oh), portable = texture(PixelFormat::bgra8Unorm, c.ow, c.oh);
        const Size grid = std::string_view(c.kernel) == "rotateAndScaleKernel" ? Size{64, 64, 1} : Size{w, h, 1};
        std::vector<std::shared_ptr<Texture>> in = c.twoInputs ? std::vector{a, b} : std::vector{a};
        auto withOut = [&](std::shared_ptr<Texture> out) {
            auto t = in;
            t.push_back(out);
            return t;
        };
        dispatch(kFast, c.kernel, grid, withOut(fast), c.bytes);
        dispatch(kPortable, c.kernel, grid, withOut(portable), c.bytes);
        const auto x = contents(*fast), y = contents(*portable);
        ASSERT_EQ(x.size(), y.size());
        for (std::size_t i = 0; i < x.size(); ++i)
            ASSERT_LE(std::abs(int(x[i]) - int(y[i])), 1) << "byte " << i;
    }
    EXPECT_EQ(waveform(kFast, a), waveform(kPortable, a));
}

// The overlay kernels called tile by tile over a grid cut at odd columns and rows (a
// picture wider than the runner's tiles is cut so) give the bytes of one call over the
// whole grid, in both variants; and the variants agree exactly (whole weights, the
// zebras' stripes and the peaking marks have no rounding to differ in). The zebra
// picture is mostly lumas within a few codes of the thresholds.
TEST_F(ViewfinderShaders, OverlayKernelsGiveTheSameBytesOverAnyTiling)
{
    constexpr std::size_t w = 203, h = 23;
    const auto lumaCode = [](const std::array<std::uint8_t, 4> &p) {
        return 0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2];
    };
    std::vector<std::array<std::uint8_t, 4>> nearThresholds;
    std::mt19937 rng(31);
    while (nearThresholds.size() < w * h) {
        const std::array<std::uint8_t, 4> p{std::uint8_t(rng()), std::uint8_t(rng()), std::uint8_t(rng()),
                                            std::uint8_t(rng())};
        const double l = lumaCode(p);
        if (std::fabs(l - 0.1 * 255) < 4 || std::fabs(l - 0.9 * 255) < 4 || std::fabs(l - 0.3 * 255) < 4 ||
            std::fabs(l - 0.6 * 255) < 4 || nearThresholds.size() % 5 == 0)
            nearThresholds.push_back(p);
    }
    auto noise = randomPixels(w * h, 32);
    for (std::size_t i = 0; i < noise.size(); ++i)
        noise[i][3] = std::uint8_t(i * 5);
    // BGRA bytes of the pictures, and the textures' views of them.
    const auto bytesOf = [](const std::vector<std::array<std::uint8_t, 4>> &pixels) {
        std::vector<std::byte> bytes;
        for (const auto &p : pixels)
            for (int i : {2, 1, 0, 3})
                bytes.push_back(std::byte(p[std::size_t(i)]));
        return bytes;
    };
    auto picture = bytesOf(nearThresholds), previous = bytesOf(noise);
    const auto view = [](std::vector<std::byte> &bytes) {
        return TextureAccess(bytes.data(), PixelFormat::bgra8Unorm, w, h, 1, w * 4, bytes.size());
    };
    const auto kernelOf = [](const std::vector<FunctionDescriptor> &functions, std::string_view name) {
        for (const auto &f : functions)
            if (f.name == name)
                return f.kernel;
        return KernelFunction{};
    };
    struct Case {
        const char *kernel;
        std::vector<std::pair<std::size_t, Bytes>> bytes;
    };
    const Case cases[] = {
        {"imageConvolution3x3", {{0, Bytes::of(std::array<float, 9>{-1, -1, -1, -1, 8, -1, -1, -1, -1})}}},
        {"imageConvolution3x3", {{0, Bytes::of(std::array<float, 9>{1, 1, 1, 1, 1, 1, 1, 1, 1})}}},
        {"imageConvolution3x3", {{0, Bytes::of(std::array<float, 9>{1, -2, 3, 0, 16, -5, 2, 1, -1})}}},
        // Highlights and shadows, each alone, the stripes moved on by the time, the
        // thresholds crossed over (a pixel both over and under is marked as over), and
        // a threshold that is not a number.
        {"zebraStripeKernel", {{0, Bytes::of(0.0f)}, {1, Bytes::of(0.1f)}, {2, Bytes::of(0.9f)}}},
        {"zebraStripeKernel", {{0, Bytes::of(1.3f)}, {1, Bytes::of(-1.0f)}, {2, Bytes::of(0.9f)}}},
        {"zebraStripeKernel", {{0, Bytes::of(0.2f)}, {1, Bytes::of(0.1f)}, {2, Bytes::of(3.4028235e38f)}}},
        {"zebraStripeKernel", {{0, Bytes::of(7.7f)}, {1, Bytes::of(0.6f)}, {2, Bytes::of(0.3f)}}},
        {"zebraStripeKernel", {{0, Bytes::of(0.4f)}, {1, Bytes::of(std::nanf(""))}, {2, Bytes::of(0.9f)}}},
        {"focusPeakingThreshold", {{0, Bytes::of(0xFF8000u)}}},
    };
    const std::vector<std::size_t> columns = {0, 1, 37, 64, 101, 202, w}, rows = {0, 5, 6, 17, h};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kernel);
        std::vector<std::byte> results[2][2];  // [variant][tiled]
        const std::vector<FunctionDescriptor> variants[2] = {viewfinderShaderFunctions(),
                                                             viewfinderShaderFunctionsPortable()};
        for (int variant = 0; variant < 2; ++variant)
            for (int tiled = 0; tiled < 2; ++tiled) {
                const KernelFunction kernel = kernelOf(variants[variant], c.kernel);
                ASSERT_TRUE(kernel);
                std::vector<std::byte> out(w * h * 4, std::byte{0x5A});
                BoundArguments arguments;
                const bool convolution = std::string_view(c.kernel) == "imageConvolution3x3";
                arguments.textures[0] = view(picture);
                arguments.textures[1] = convolution ? view(out) : view(previous);
                if (!convolution)
                    arguments.textures[2] = view(out);
                std::vector<Bytes> bound;
                for (const auto &[index, b] : c.bytes) {
                    bound.push_back(b);
                    arguments.buffers[index] = std::span<std::byte>(bound.back().data);
                }
                const KernelContext context{arguments, Size{w, h, 1}, Size{16, 16, 1}};
                const std::vector<std::size_t> whole[2] = {{0, w}, {0, h}};
                const auto &xs = tiled ? columns : whole[0], &ys = tiled ? rows : whole[1];
                for (std::size_t j = 0; j + 1 < ys.size(); ++j)
                    for (std::size_t i = 0; i + 1 < xs.size(); ++i) {
                        GridRegion region;
                        region.x0 = xs[i];
                        region.x1 = xs[i + 1];
                        region.y0 = ys[j];
                        region.y1 = ys[j + 1];
                        region.z1 = 1;
                        kernel(context, region);
                    }
                results[variant][tiled] = std::move(out);
            }
        EXPECT_TRUE(results[0][0] == results[0][1]) << "fast, tiled";
        EXPECT_TRUE(results[1][0] == results[1][1]) << "portable, tiled";
        if (frameShadersAreVectorised()) {
            EXPECT_TRUE(results[0][0] == results[1][0]) << frameShaderVariantName() << " against portable";
        }
    }
    if (frameShadersAreVectorised())
        std::cout << "compared the " << frameShaderVariantName() << " overlay kernels with the portable ones\n";
    else
        std::cout << "tiling checked on the portable kernels alone: " << vectorVariantsAbsence() << "\n";
}

// The display picture at other sizes: "displayTexture" in a render pass and
// "scaleTextureKernel" (the same picture straight between bytes) against the
// sampler's bilinear sample at each target texel centre, from 8-bit and half-float
// sources, smaller, larger and equal targets. The display fragment's two variants
// agree bit for bit, and so do the kernel's.
TEST_F(ViewfinderShaders, DisplayPictureAtOtherSizesIsTheBilinearSample)
{
    constexpr std::size_t w = 131, h = 37;
    const auto pixels = randomPixels(w * h, 5);
    auto bytesSource = bgra(w, h, pixels);
    auto halfSource = texture(PixelFormat::rgba16Float, w, h);
    {
        std::vector<std::uint16_t> halves;
        for (const auto &p : pixels)
            for (int c = 0; c < 4; ++c)
                halves.push_back(floatToHalf(float(p[std::size_t(c)]) / 255.0f));
        ASSERT_TRUE(halfSource->replaceRegion(makeRegion(w, h), 0, halves.data(), w * 8).has_value());
    }
    const auto draw = [](const char *library, const std::shared_ptr<Texture> &source, std::size_t tw, std::size_t th) {
        auto target = makeTexture(TextureDescriptor::texture2D(PixelFormat::bgra8Unorm, tw, th,
                                                               TextureUsage::shaderRead | TextureUsage::renderTarget));
        RenderPipelineDescriptor d;
        d.vertexFunction = function(library, "quad");
        d.fragmentFunction = function(library, "displayTexture");
        d.colorAttachmentPixelFormats[0] = PixelFormat::bgra8Unorm;
        auto state = device()->makeRenderPipelineState(d);
        EXPECT_TRUE(state.has_value());
        auto cb = device()->makeCommandQueue()->makeCommandBuffer();
        RenderPassDescriptor pass;
        pass.colorAttachments[0].texture = target;
        auto e = *cb->makeRenderCommandEncoder(pass);
        e->setRenderPipelineState(*state);
        e->setFragmentTexture(source, 0);
        e->drawPrimitives(PrimitiveType::triangleStrip, 0, 4);
        e->endEncoding();
        EXPECT_EQ(run(cb), CommandBufferStatus::completed) << cb->errorDetail();
        return contents(*target);
    };
    const auto scale = [](const char *library, const std::shared_ptr<Texture> &source, std::size_t tw, std::size_t th) {
        auto target = texture(PixelFormat::bgra8Unorm, tw, th);
        dispatch(library, "scaleTextureKernel", {tw, th, 1}, {source, target});
        return contents(*target);
    };
    // The sampler's picture, as 8-bit codes.
    const auto reference = [](const std::shared_ptr<Texture> &source, std::size_t tw, std::size_t th) {
        auto bytes = contents(*source);
        const TextureAccess access(bytes.data(), source->pixelFormat(), source->width(), source->height(), 1,
                                   source->width() * pixelFormatInfo(source->pixelFormat()).bytesPerPixel,
                                   bytes.size());
        SamplerDescriptor linear;
        linear.minFilter = linear.magFilter = SamplerFilter::linear;
        std::vector<std::byte> out(tw * th * 4);
        const TextureAccess target(out.data(), PixelFormat::bgra8Unorm, tw, th, 1, tw * 4, out.size());
        for (std::size_t y = 0; y < th; ++y)
            for (std::size_t x = 0; x < tw; ++x)
                target.write(access.sample(linear, Float2{(float(x) + 0.5f) / float(tw), (float(y) + 0.5f) / float(th)}),
                             x, y);
        return out;
    };
    const auto near = [](const std::vector<std::byte> &a, const std::vector<std::byte> &b) {
        ASSERT_EQ(a.size(), b.size());
        for (std::size_t i = 0; i < a.size(); ++i)
            ASSERT_LE(std::abs(int(a[i]) - int(b[i])), 1) << "byte " << i;
    };
    const std::array<std::size_t, 2> sizes[] = {{64, 20}, {87, 29}, {200, 50}, {w, h}};
    for (const auto &[tw, th] : sizes) {
        SCOPED_TRACE(std::to_string(tw) + " x " + std::to_string(th));
        const auto expected = reference(bytesSource, tw, th);
        const auto drawn = draw(kFast, bytesSource, tw, th);
        EXPECT_EQ(drawn, draw(kPortable, bytesSource, tw, th));
        near(drawn, expected);
        const auto scaled = scale(kFast, bytesSource, tw, th);
        EXPECT_EQ(scaled, scale(kPortable, bytesSource, tw, th));
        near(scaled, expected);
        near(draw(kFast, halfSource, tw, th), reference(halfSource, tw, th));
        near(scale(kFast, halfSource, tw, th), reference(halfSource, tw, th));
    }
}

// Focus peaking (with the count of its high-pass between) then zebras in one command
// buffer, where the passes run tile by tile together, give the bytes and counts of the
// same passes one command buffer each, on one thread and on all; so does a second
// convolution of the first one's output, which reads its neighbours' rows and so must
// wait for the whole first pass.
TEST_F(ViewfinderShaders, PassesInOneBufferGiveTheBytesOfPassesApart)
{
    constexpr std::size_t w = 131, h = 300;  // several tiles of rows
    auto a = bgra(w, h, randomPixels(w * h, 9));
    const auto peaking = std::array<float, 9>{-1, -1, -1, -1, 8, -1, -1, -1, -1};
    struct Pass {
        const char *kernel;
        std::vector<std::size_t> textures;  // indices into the run's textures
        std::vector<std::pair<std::size_t, Bytes>> bytes;
        bool counts = false;  // the counts buffer at 0
    };
    const std::vector<Pass> overlays = {
        {"imageConvolution3x3", {0, 1}, {{0, Bytes::of(peaking)}}},
        {"imageHistogram", {1}, {}, true},
        {"focusPeakingThreshold", {0, 1, 2}, {{0, Bytes::of(0x00FF00u)}}},
        {"zebraStripeKernel", {0, 2, 3}, {{0, Bytes::of(1.3f)}, {1, Bytes::of(0.2f)}, {2, Bytes::of(0.8f)}}},
    };
    const auto below = std::array<float, 9>{0, 0, 0, 0, 0, 0, 0, 1, 0};  // the texel below
    const std::vector<Pass> twice = {
        {"imageConvolution3x3", {0, 1}, {{0, Bytes::of(below)}}},
        {"imageConvolution3x3", {1, 2}, {{0, Bytes::of(below)}}},
    };
    // The last texture of a run of `passes` over fresh textures, in one buffer or apart,
    // and the counts.
    std::vector<std::uint32_t> counted;
    const auto runPasses = [&](const std::vector<Pass> &passes, bool together) {
        auto counts = buffer(768 * 4);
        std::memset(counts->contents(), 0x5A, counts->length());
        std::vector<std::shared_ptr<Texture>> t{a};
        for (int i = 0; i < 3; ++i)
            t.push_back(texture(PixelFormat::bgra8Unorm, w, h));
        auto queue = device()->makeCommandQueue();
        auto cb = queue->makeCommandBuffer();
        for (const Pass &p : passes) {
            auto e = *cb->makeComputeCommandEncoder();
            e->setComputePipelineState(computeState(kFast, p.kernel));
            for (std::size_t i = 0; i < p.textures.size(); ++i)
                e->setTexture(t[p.textures[i]], i);
            for (auto &[index, b] : p.bytes)
                e->setBytes(b.data.data(), b.data.size(), index);
            if (p.counts)
                e->setBuffer(counts, 0, 0);
            e->dispatchThreads({w, h, 1}, {16, 16, 1});
            e->endEncoding();
            if (!together) {
                EXPECT_EQ(run(cb), CommandBufferStatus::completed) << cb->errorDetail();
                cb = queue->makeCommandBuffer();
            }
        }
        EXPECT_EQ(run(cb), CommandBufferStatus::completed) << cb->errorDetail();
        counted = words(*counts);
        if (passes.size() > 2) {  // the high-pass counted: a plain count of its bytes
            const auto highPass = contents(*t[1]);
            std::vector<std::uint32_t> plain(768, 0);
            for (std::size_t i = 0; i < w * h; ++i)
                for (std::size_t ch = 0; ch < 3; ++ch)
                    ++plain[ch * 256 + std::to_integer<std::size_t>(highPass[4 * i + 2 - ch])];
            EXPECT_EQ(counted, plain) << (together ? "together" : "apart");
        }
        return contents(*t[passes.back().textures.back()]);
    };
    // On one thread the tiles run in order: a pass run tile by tile with one that writes
    // the rows it reads around would read them before they are written.
    for (std::size_t threads : {std::size_t(1), std::size_t(0)}) {
        setMaxThreads(threads);
        EXPECT_TRUE(runPasses(overlays, true) == runPasses(overlays, false)) << threads;
        EXPECT_TRUE(runPasses(twice, true) == runPasses(twice, false)) << threads;
    }
}

// Focus peaking in one pass against its three passes one after the other (the
// high-pass into a texture, its count, the marks) and, with the zebras' arguments, the
// zebra pass after them; both variants: the same bytes and the same counts, which are
// also a plain count of the high-pass's counted rows. Sizes of one tile and of several
// (rows, and columns past one tile's width), every road of the convolution (ring
// weights, other whole weights, fractions), every row counted or every second, the
// marked picture the high-pass's source or another.
TEST_F(ViewfinderShaders, FocusPeakingInOnePassGivesWhatItsThreePassesGive)
{
    const std::array<float, 9> ring{-1, -1, -1, -1, 8, -1, -1, -1, -1}, cross{0, -1, 0, -1, 5, -1, 0, -1, 0},
        fractions{-0.3f, -0.1f, -0.3f, -0.1f, 1.6f, -0.1f, -0.3f, -0.1f, -0.3f};
    struct Case {
        std::size_t w, h;
        std::array<float, 9> weights;
        std::uint32_t rowStep;
        float threshold;
        bool otherPicture, zebras;
    };
    const Case cases[] = {
        {131, 300, ring, 2, 0.3f, false, false}, {131, 300, ring, 1, 0.05f, true, false},
        {7, 3, ring, 2, 0.4f, false, false},     {4100, 6, ring, 2, 0.3f, true, false},
        {64, 40, cross, 1, 0.2f, false, false},  {65, 41, fractions, 2, 0.1f, true, false},
        {131, 300, ring, 2, 0.3f, false, true},  {4100, 6, ring, 2, 0.3f, true, true},
        {13, 9, cross, 1, 0.2f, true, true},     {65, 41, fractions, 2, 0.1f, false, true},
    };
    // Zebras of the picture's flat squares: under 0.2 at 40, over 0.8 at 215.
    const std::array<float, 3> zebraArguments{1.3f, 0.2f, 0.8f};
    for (const Case &k : cases) {
        // Noise over flat squares and a few sharp edges: both marked and calm texels.
        auto pixels = randomPixels(k.w * k.h, unsigned(k.w * 31 + k.h));
        for (std::size_t y = 0; y < k.h; ++y)
            for (std::size_t x = 0; x < k.w; ++x)
                if ((x / 16 + y / 16) % 2 == 1) {
                    const std::uint8_t v = (x / 16) % 3 == 0 ? 40 : 215;
                    pixels[y * k.w + x] = {v, v, v, 255};
                }
        auto source = bgra(k.w, k.h, pixels);
        auto picture = k.otherPicture ? bgra(k.w, k.h, randomPixels(k.w * k.h, 77)) : source;
        const Size grid{k.w, k.h, 1};
        const std::uint32_t colour = 0xFF10E0;
        for (const char *library : {kFast, kPortable}) {
            SCOPED_TRACE(std::string(library) + " " + std::to_string(k.w) + " x " + std::to_string(k.h) + " step " +
                         std::to_string(k.rowStep) + (k.zebras ? " zebras" : ""));
            // The three passes apart.
            auto highPass = texture(PixelFormat::bgra8Unorm, k.w, k.h), apart = texture(PixelFormat::bgra8Unorm, k.w, k.h);
            auto countsApart = buffer(768 * 4);
            dispatch(library, "imageConvolution3x3", grid, {source, highPass}, {{0, Bytes::of(k.weights)}});
            dispatch(library, "imageHistogram", grid, {highPass}, {{1, Bytes::of(k.rowStep)}}, {{0, countsApart}});
            dispatch(library, "focusPeakingThreshold", grid, {picture, highPass, apart},
                     {{0, Bytes::of(colour)}, {1, Bytes::of(k.threshold)}});
            if (k.zebras) {
                auto striped = texture(PixelFormat::bgra8Unorm, k.w, k.h);
                dispatch(library, "zebraStripeKernel", grid, {source, apart, striped},
                         {{0, Bytes::of(zebraArguments[0])},
                          {1, Bytes::of(zebraArguments[1])},
                          {2, Bytes::of(zebraArguments[2])}});
                apart = striped;
            }
            // In one.
            auto together = texture(PixelFormat::bgra8Unorm, k.w, k.h);
            auto counts = buffer(768 * 4);
            std::memset(counts->contents(), 0x5A, counts->length());
            std::vector<std::pair<std::size_t, Bytes>> arguments = {
                {1, Bytes::of(k.rowStep)}, {2, Bytes::of(k.weights)}, {3, Bytes::of(colour)}, {4, Bytes::of(k.threshold)}};
            if (k.zebras)
                arguments.push_back({5, Bytes::of(zebraArguments)});
            dispatch(library, "focusPeakingKernel", grid, {source, picture, together}, arguments, {{0, counts}});
            const auto marked = contents(*together);
            EXPECT_TRUE(marked == contents(*apart));
            EXPECT_EQ(words(*counts), words(*countsApart));
            const auto edges = contents(*highPass);
            std::vector<std::uint32_t> plain(768, 0);
            for (std::size_t y = 0; y < k.h; y += k.rowStep)
                for (std::size_t x = 0; x < k.w; ++x)
                    for (std::size_t ch = 0; ch < 3; ++ch)
                        ++plain[ch * 256 + std::to_integer<std::size_t>(edges[4 * (y * k.w + x) + 2 - ch])];
            EXPECT_EQ(words(*counts), plain);
            std::size_t marks = 0;
            for (std::size_t i = 0; i < k.w * k.h; ++i)
                marks += marked[4 * i] == std::byte{0xE0} && marked[4 * i + 1] == std::byte{0x10} &&
                         marked[4 * i + 2] == std::byte{0xFF};
            std::size_t stripes = 0;  // zebra texels: black, grey or white
            for (std::size_t i = 0; i < k.w * k.h; ++i) {
                const auto v = marked[4 * i];
                stripes += (v == std::byte{0} || v == std::byte{128} || v == std::byte{255}) && marked[4 * i + 1] == v &&
                           marked[4 * i + 2] == v;
            }
            RecordProperty(std::string(library) + " marks " + std::to_string(k.w) + "x" + std::to_string(k.h) +
                               (k.zebras ? " zebras" : ""),
                           std::to_string(marks) + " " + std::to_string(stripes));
            EXPECT_GT(marks, 0u);
            EXPECT_LT(marks, k.w * k.h);
            if (k.zebras && k.w > 16) {
                EXPECT_GT(stripes, k.w * k.h / 20);
            }
        }
    }
}

// The one-pass peaking's noise counts of high-passes whose channels are 0 in every
// share: none, some, about half, nearly all and all of their texels, each channel its
// own (a flat channel under ring weights is all 0, under the cross's weights 0 nowhere
// but where it is 0), against a plain count of the high-pass made apart; rows shorter
// than one step of eight texels, with a tail, and longer than the counting's chunks.
TEST_F(ViewfinderShaders, FocusPeakingCountsHighPassesOfEveryShareOfZeros)
{
    const std::array<float, 9> ring{-1, -1, -1, -1, 8, -1, -1, -1, -1}, cross{0, -1, 0, -1, 5, -1, 0, -1, 0};
    enum class Channel { zero, flat, noise, dots, stripes };
    struct Case {
        std::size_t w, h;
        std::array<float, 9> weights;
        std::array<Channel, 3> channels;  // red, green, blue
    };
    const Case cases[] = {
        {5, 4, cross, {Channel::flat, Channel::noise, Channel::zero}},
        {8, 3, ring, {Channel::noise, Channel::flat, Channel::dots}},
        {37, 9, cross, {Channel::dots, Channel::stripes, Channel::flat}},
        {300, 7, ring, {Channel::stripes, Channel::dots, Channel::noise}},
        {300, 7, cross, {Channel::noise, Channel::zero, Channel::stripes}},
        {1029, 5, cross, {Channel::flat, Channel::flat, Channel::flat}},
        {1029, 5, ring, {Channel::flat, Channel::noise, Channel::flat}},
    };
    std::mt19937 rng(12);
    for (const Case &k : cases) {
        std::vector<std::array<std::uint8_t, 4>> pixels(k.w * k.h);
        for (std::size_t y = 0; y < k.h; ++y)
            for (std::size_t x = 0; x < k.w; ++x)
                for (std::size_t ch = 0; ch < 3; ++ch) {
                    std::uint8_t v = 0;
                    switch (k.channels[ch]) {
                    case Channel::zero: v = 0; break;
                    case Channel::flat: v = 100; break;
                    case Channel::noise: v = std::uint8_t(rng()); break;
                    case Channel::dots: v = (x * 7 + y * 3) % 23 == 0 ? 250 : 20; break;
                    case Channel::stripes: v = (x / 3) % 2 ? 200 : 10; break;
                    }
                    pixels[y * k.w + x][ch] = v;
                    pixels[y * k.w + x][3] = 255;
                }
        auto source = bgra(k.w, k.h, pixels);
        const Size grid{k.w, k.h, 1};
        auto highPass = texture(PixelFormat::bgra8Unorm, k.w, k.h);
        dispatch(kPortable, "imageConvolution3x3", grid, {source, highPass}, {{0, Bytes::of(k.weights)}});
        const auto edges = contents(*highPass);
        std::vector<std::uint32_t> plain(768, 0);
        std::size_t zeros = 0;
        for (std::size_t i = 0; i < k.w * k.h; ++i)
            for (std::size_t ch = 0; ch < 3; ++ch) {
                const auto code = std::to_integer<std::size_t>(edges[4 * i + 2 - ch]);
                ++plain[ch * 256 + code];
                zeros += code == 0;
            }
        const std::uint32_t colour = 0xFF10E0, rowStep = 1;
        const float threshold = 0.3f;
        for (const char *library : {kFast, kPortable}) {
            SCOPED_TRACE(std::string(library) + " " + std::to_string(k.w) + " x " + std::to_string(k.h) + ", " +
                         std::to_string(zeros) + " codes 0 of " + std::to_string(3 * k.w * k.h));
            auto out = texture(PixelFormat::bgra8Unorm, k.w, k.h);
            auto counts = buffer(768 * 4);
            std::memset(counts->contents(), 0x5A, counts->length());
            dispatch(library, "focusPeakingKernel", grid, {source, source, out},
                     {{1, Bytes::of(rowStep)}, {2, Bytes::of(k.weights)}, {3, Bytes::of(colour)}, {4, Bytes::of(threshold)}},
                     {{0, counts}});
            EXPECT_EQ(words(*counts), plain);
        }
    }
}
