#include "EffectGraphSupport.h"

#include <Patinor/EffectGraph/BlurNode.h>

#include <Platform/GPU/GaussianBlur.h>
#include <Platform/GPU/Half.h>
#include <Platform/GPU/VectorVariants.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <tuple>
#include <utility>

namespace patinor {
namespace {

using namespace testing_support;
namespace gpu = platform::gpu;

int largestDifference(const std::vector<std::uint8_t> &a, const std::vector<std::uint8_t> &b)
{
    int worst = a.size() == b.size() ? 0 : 256;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
    return worst;
}

TEST(BlurNodeSigma, HundredInPlaceTenFromSourceToDestination)
{
    BlurNode node;
    EXPECT_EQ(node.getAttributeName("blur_value"), "Blur Value");
    const auto config = makeConfig(1, 1, 1.0f);
    EXPECT_EQ(node.sigma(config, true), 50.0f);
    EXPECT_EQ(node.sigma(config, false), 5.0f);
    node.updateAttribute(BlurNode::intensityKey, AttributeValue::makeBool(true));
    EXPECT_FALSE(node.sigma(config, true));
    BlurNode decoded({{"blur_value", AttributeValue::makeInt(3, 1, 5)}});  // another kind: the default holds
    EXPECT_EQ(decoded.sigma(config, false), 5.0f);
}

// A value of 0 (the grain's default size) passes the source through unchanged, in
// both channel orders and in a single-channel texture.
TEST(BlurNodeSigma, ZeroPassesTheSourceThrough)
{
    const std::size_t w = 37, h = 11;
    std::vector<std::uint8_t> bytes(w * h * 4);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 97 + (i >> 5));
    for (const auto format : {gpu::PixelFormat::bgra8Unorm, gpu::PixelFormat::rgba8Unorm, gpu::PixelFormat::r8Unorm}) {
        SCOPED_TRACE(gpu::pixelFormatInfo(format).name);
        const std::size_t bpp = format == gpu::PixelFormat::r8Unorm ? 1 : 4;
        const std::vector<std::uint8_t> in(bytes.begin(), bytes.begin() + std::ptrdiff_t(w * h * bpp));
        const auto src = makeBGRA(w, h, {}, format), dst = makeBGRA(w, h, {}, format);
        ASSERT_TRUE(src->replaceRegion(gpu::Region{{0, 0, 0}, {w, h, 1}}, 0, in.data(), w * bpp).has_value());
        BlurNode node(0.0f);
        auto config = makeConfig(w, h);
        node.render(src, dst, config);
        run(config);
        std::vector<std::uint8_t> out(in.size());
        ASSERT_TRUE(dst->getBytes(out.data(), w * bpp, gpu::Region{{0, 0, 0}, {w, h, 1}}).has_value());
        EXPECT_EQ(out, in);
    }
}

class BlurAgainstReference : public testing::TestWithParam<float> {};

// Edges and noise: blocks of bright and dark with some grain.
std::vector<std::uint8_t> blocksAndGrain(std::size_t w, std::size_t h)
{
    std::vector<std::uint8_t> pixels(w * h * 4);
    std::uint32_t seed = 7;
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        const std::size_t x = (i / 4) % w, y = (i / 4) / w;
        const int base = ((x / 13 + y / 9) % 2) ? 230 : 20;
        seed = seed * 1664525u + 1013904223u;
        pixels[i] = static_cast<std::uint8_t>(std::clamp(base + static_cast<int>(seed >> 28) - 8, 0, 255));
    }
    return pixels;
}

// Both paths of the blur: 8-bit textures (whole rows and columns in one pass each; long
// kernels as cubic runs) and any other format (here half floats), in place and not,
// on a frame smaller than the kernel and on a long one.
TEST_P(BlurAgainstReference, WithinOneLevelOfTheDoublePrecisionGaussian)
{
    const float sigma = GetParam();
    for (const auto &[w, h] : {std::pair<std::size_t, std::size_t>{97, 61}, {403, 17}}) {
        SCOPED_TRACE(testing::Message() << w << " x " << h);
        const auto pixels = blocksAndGrain(w, h);
        const auto src = makeBGRA(w, h, pixels), dst = makeBGRA(w, h), inPlace = makeBGRA(w, h, pixels);
        std::vector<std::uint16_t> halves(pixels.size());
        for (std::size_t i = 0; i < pixels.size(); ++i)
            halves[i] = gpu::floatToHalf(pixels[i ^ 2] / 255.0f);  // B G R A → R G B A
        const auto halfDescriptor = gpu::TextureDescriptor::texture2D(
            gpu::PixelFormat::rgba16Float, w, h, gpu::TextureUsage::shaderRead | gpu::TextureUsage::shaderWrite);
        const auto halfSrc = *MetalCore::shared().device()->makeTexture(halfDescriptor);
        const auto halfDst = *MetalCore::shared().device()->makeTexture(halfDescriptor);
        ASSERT_TRUE(halfSrc->replaceRegion(gpu::Region{{0, 0, 0}, {w, h, 1}}, 0, halves.data(), w * 8).has_value());

        auto config = makeConfig(w, h);
        gpu::GaussianBlur blur(MetalCore::shared().device(), sigma);
        ASSERT_TRUE(blur.encode(*config.commandBuffer, src, dst));
        ASSERT_TRUE(blur.encodeInPlace(*config.commandBuffer, inPlace));
        ASSERT_TRUE(blur.encode(*config.commandBuffer, halfSrc, halfDst));
        run(config);
        const auto want = gpu::referenceGaussianBlurBGRA8(pixels, w, h, sigma);
        const auto got = bytesOf(dst);
        EXPECT_LE(largestDifference(got, want), 1);
        EXPECT_EQ(bytesOf(inPlace), got);
        ASSERT_TRUE(halfDst->getBytes(halves.data(), w * 8, gpu::Region{{0, 0, 0}, {w, h, 1}}).has_value());
        std::vector<std::uint8_t> fromHalves(pixels.size());
        for (std::size_t i = 0; i < pixels.size(); ++i)
            fromHalves[i ^ 2] = static_cast<std::uint8_t>(std::lround(gpu::halfToFloat(halves[i]) * 255.0f));
        EXPECT_LE(largestDifference(fromHalves, want), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Sigmas, BlurAgainstReference,
                         testing::Values(0.0f, 0.8f, 5.0f, 12.5f, 15.0f, 19.0f, 22.0f, 30.0f, 50.0f, 100.0f),
                         [](const auto &info) { return "sigma" + std::to_string(int(info.param * 10)); });

// A reference of this test's own (nothing shared with the blur): a Gaussian sampled at
// whole offsets, cut at ceil(3 sigma), normalised, applied along rows and then columns in
// double precision with clamp-to-edge addressing, rounded once.
std::vector<std::uint8_t> separateGaussian(const std::vector<std::uint8_t> &bgra, std::size_t w, std::size_t h,
                                           double sigma)
{
    const long radius = long(std::ceil(3 * sigma));
    std::vector<double> taps;
    double total = 0;
    for (long k = -radius; k <= radius; ++k) {
        taps.push_back(std::exp(-double(k * k) / (2 * sigma * sigma)));
        total += taps.back();
    }
    const auto along = [&](const std::vector<double> &in, bool rows) {
        std::vector<double> out(in.size());
        for (long y = 0; y < long(h); ++y)
            for (long x = 0; x < long(w); ++x)
                for (long ch = 0; ch < 4; ++ch) {
                    double sum = 0;
                    for (long k = -radius; k <= radius; ++k) {
                        const long sx = rows ? std::clamp(x + k, 0L, long(w) - 1) : x;
                        const long sy = rows ? y : std::clamp(y + k, 0L, long(h) - 1);
                        sum += taps[std::size_t(k + radius)] * in[std::size_t((sy * long(w) + sx) * 4 + ch)];
                    }
                    out[std::size_t((y * long(w) + x) * 4 + ch)] = sum / total;
                }
        return out;
    };
    const auto blurred = along(along(std::vector<double>(bgra.begin(), bgra.end()), true), false);
    std::vector<std::uint8_t> out(bgra.size());
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = std::uint8_t(std::lround(std::clamp(blurred[i], 0.0, 255.0)));
    return out;
}

// The 8-bit blur (short kernels in fixed point, long ones as cubic runs) against the
// reference above, on frames smaller and larger than the kernel, so that a wrong sigma,
// radius or edge rule shows.
TEST(GaussianBlurOutsideTruth, EightBitBlurMatchesAGaussianWrittenApart)
{
    for (const double sigma : {0.8, 3.0, 12.5, 17.0, 20.0, 50.0, 100.0}) {
        for (const auto &[w, h] : {std::pair<std::size_t, std::size_t>{61, 37}, {181, 9}}) {
            SCOPED_TRACE(testing::Message() << "sigma " << sigma << ", " << w << " x " << h);
            const auto pixels = blocksAndGrain(w, h);
            const auto dst = makeBGRA(w, h);
            auto config = makeConfig(w, h);
            gpu::GaussianBlur blur(MetalCore::shared().device(), float(sigma));
            ASSERT_TRUE(blur.encode(*config.commandBuffer, makeBGRA(w, h, pixels), dst));
            run(config);
            EXPECT_LE(largestDifference(bytesOf(dst), separateGaussian(pixels, w, h, sigma)), 1);
        }
    }
}

// Long kernels (cubic runs) on the patterns that move a blur furthest from the exact
// one: a step from black to white, a dark square as wide as the kernel (with grain in
// it) in a white field, stripes a few pixels wide along rows and down columns, a
// one-pixel line, a one-pixel checkerboard, and a frame tall enough that the running
// sums of the columns are renewed many times; each in the portable loops and the
// vectorised ones, against the reference written apart.
std::uint8_t grainAt(std::size_t x, std::size_t y, std::size_t ch)  // 0 … 31
{
    return std::uint8_t(std::uint32_t(x * 73 + y * 151 + ch * 29) * 2654435761u >> 27);
}
// Black and white stripes 3, 4 … 8 pixels wide, each width over 130 pixels: a kernel
// whose shape is off shows in them (the Gaussian itself leaves about their mean).
std::uint8_t stripes(std::size_t along)
{
    const std::size_t width = 3 + along / 130 % 6;
    return std::uint8_t(along / width % 2 ? 255 : 0);
}
// Grain inside a square 25 pixels from the frame's edges, white around it.
std::uint8_t darkSquare(std::size_t x, std::size_t y, std::size_t w, std::size_t h, std::size_t ch)
{
    const bool inside = x >= 25 && x + 25 < w && y >= 25 && y + 25 < h;
    return inside ? grainAt(x, y, ch) : std::uint8_t(255);
}

TEST(GaussianBlurOutsideTruth, LongKernelsStayWithinALevelOnHardPatterns)
{
    using Loops = gpu::GaussianBlur::Loops;
    using Pattern = std::uint8_t (*)(std::size_t x, std::size_t y, std::size_t w, std::size_t h, std::size_t ch);
    struct Case {
        const char *name;
        double sigma;
        std::size_t w, h;
        Pattern pattern;
    };
    const Case cases[] = {
        {"step", 15.0, 160, 40, [](std::size_t x, std::size_t, std::size_t w, std::size_t, std::size_t) {
             return std::uint8_t(x < w / 2 ? 0 : 255);
         }},
        {"step across rows", 50.0, 24, 420, [](std::size_t, std::size_t y, std::size_t, std::size_t h, std::size_t) {
             return std::uint8_t(y < h / 2 ? 255 : 0);
         }},
        // The square 2 × ceil(3 sigma) + 1 wide, 25 pixels from the frame's edges.
        {"dark square", 20.0, 171, 171, darkSquare},
        {"dark square", 50.0, 351, 351, darkSquare},
        {"dark square", 9.0, 105, 105, darkSquare},
        {"dark square", 12.0, 123, 123, darkSquare},
        {"stripes", 10.0, 400, 6, [](std::size_t x, std::size_t, std::size_t, std::size_t, std::size_t) {
             return stripes(x);
         }},
        {"checkerboard", 13.0, 120, 120, [](std::size_t x, std::size_t y, std::size_t, std::size_t, std::size_t) {
             return std::uint8_t((x + y) % 2 ? 255 : 0);
         }},
        {"stripes", 20.0, 780, 6, [](std::size_t x, std::size_t, std::size_t, std::size_t, std::size_t) {
             return stripes(x);
         }},
        {"stripes across rows", 20.0, 6, 780, [](std::size_t, std::size_t y, std::size_t, std::size_t, std::size_t) {
             return stripes(y);
         }},
        {"line", 30.0, 250, 30, [](std::size_t x, std::size_t, std::size_t w, std::size_t, std::size_t) {
             return std::uint8_t(x == w / 2 ? 255 : 0);
         }},
        {"checkerboard", 22.0, 150, 150, [](std::size_t x, std::size_t y, std::size_t, std::size_t, std::size_t) {
             return std::uint8_t((x + y) % 2 ? 255 : 0);
         }},
        {"tall grain", 20.0, 20, 3000, [](std::size_t x, std::size_t y, std::size_t, std::size_t, std::size_t ch) {
             return std::uint8_t((y / 40) % 2 ? 200 + grainAt(x, y, ch) : grainAt(x, y, ch));
         }},
        // Frames of 64 pixels and more each way run on smaller pictures from sigma 4.2 on
        // (the rows alone halved; the frame halved once, twice or three times): their cut
        // at 3 sigma, their edges (a one-pixel border unlike everything inside it) and
        // their phases.
        {"step", 8.0, 200, 64, [](std::size_t x, std::size_t, std::size_t w, std::size_t, std::size_t) {
             return std::uint8_t(x < w / 2 ? 0 : 255);
         }},
        {"step across rows", 40.0, 64, 301, [](std::size_t, std::size_t y, std::size_t, std::size_t h, std::size_t) {
             return std::uint8_t(y < h / 2 ? 255 : 0);
         }},
        {"stripes", 16.0, 780, 64, [](std::size_t x, std::size_t, std::size_t, std::size_t, std::size_t) {
             return stripes(x);
         }},
        {"line", 30.0, 251, 65, [](std::size_t x, std::size_t, std::size_t w, std::size_t, std::size_t) {
             return std::uint8_t(x == w / 2 ? 255 : 0);
         }},
        {"checkerboard", 7.5, 128, 129, [](std::size_t x, std::size_t y, std::size_t, std::size_t, std::size_t) {
             return std::uint8_t((x + y) % 2 ? 255 : 0);
         }},
        {"checkerboard", 5.0, 128, 129, [](std::size_t x, std::size_t y, std::size_t, std::size_t, std::size_t) {
             return std::uint8_t((x + y) % 2 ? 255 : 0);
         }},
        {"stripes", 5.5, 780, 64, [](std::size_t x, std::size_t, std::size_t, std::size_t, std::size_t) {
             return stripes(x);
         }},
        {"bright border", 4.5, 100, 81, [](std::size_t x, std::size_t y, std::size_t w, std::size_t h, std::size_t) {
             return std::uint8_t(x == 0 || y == 0 || x + 1 == w || y + 1 == h ? 255 : 0);
         }},
        {"dark square", 16.0, 147, 147, darkSquare},
        {"bright border", 10.0, 100, 81, [](std::size_t x, std::size_t y, std::size_t w, std::size_t h, std::size_t) {
             return std::uint8_t(x == 0 || y == 0 || x + 1 == w || y + 1 == h ? 255 : 0);
         }},
        {"bright border", 45.0, 200, 151, [](std::size_t x, std::size_t y, std::size_t w, std::size_t h, std::size_t) {
             return std::uint8_t(x == 0 || y == 0 || x + 1 == w || y + 1 == h ? 255 : 0);
         }},
        {"tall grain", 20.0, 64, 1500, [](std::size_t x, std::size_t y, std::size_t, std::size_t, std::size_t ch) {
             return std::uint8_t((y / 40) % 2 ? 200 + grainAt(x, y, ch) : grainAt(x, y, ch));
         }},
    };
    for (const auto &c : cases) {
        std::vector<std::uint8_t> pixels(c.w * c.h * 4);
        for (std::size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = c.pattern(i / 4 % c.w, i / 4 / c.w, c.w, c.h, i % 4);
        const auto want = separateGaussian(pixels, c.w, c.h, c.sigma);
        for (const Loops loops : {Loops::portable, Loops::best}) {
            SCOPED_TRACE(testing::Message() << c.name << ", sigma " << c.sigma << ", " << c.w << " x " << c.h
                                            << (loops == Loops::portable ? ", portable loops" : ", best loops"));
            gpu::GaussianBlur::setLoops(loops);
            const auto dst = makeBGRA(c.w, c.h);
            auto config = makeConfig(c.w, c.h);
            gpu::GaussianBlur blur(MetalCore::shared().device(), float(c.sigma));
            ASSERT_TRUE(blur.encode(*config.commandBuffer, makeBGRA(c.w, c.h, pixels), dst));
            run(config);
            EXPECT_LE(largestDifference(bytesOf(dst), want), 1);
        }
        gpu::GaussianBlur::setLoops(Loops::best);
    }
}

// The impulse response of the float path, a vertical line of 1 on 0 across a frame wider
// than the kernel: each row sums to 1, is symmetric about the line, and has the second
// moment of a Gaussian cut at 3 sigma (0.9733 sigma^2: the cut drops 1 - erf(3 / sqrt 2)
// of the weight and 6 phi(3) / erf(3 / sqrt 2) of the variance).
TEST(GaussianBlurOutsideTruth, ImpulseResponseHasTheGaussiansSumSymmetryAndSecondMoment)
{
    for (const double sigma : {2.0, 5.0, 12.5, 50.0}) {
        SCOPED_TRACE(sigma);
        const std::size_t w = std::size_t(8 * sigma) + 41, h = 3, line = w / 2;
        std::vector<std::uint16_t> halves(w * h * 4, gpu::floatToHalf(0.0f));
        for (std::size_t y = 0; y < h; ++y)
            for (std::size_t ch = 0; ch < 4; ++ch)
                halves[(y * w + line) * 4 + ch] = gpu::floatToHalf(1.0f);
        const auto descriptor = gpu::TextureDescriptor::texture2D(
            gpu::PixelFormat::rgba16Float, w, h, gpu::TextureUsage::shaderRead | gpu::TextureUsage::shaderWrite);
        const auto src = *MetalCore::shared().device()->makeTexture(descriptor);
        const auto dst = *MetalCore::shared().device()->makeTexture(descriptor);
        ASSERT_TRUE(src->replaceRegion(gpu::Region{{0, 0, 0}, {w, h, 1}}, 0, halves.data(), w * 8).has_value());
        auto config = makeConfig(w, h);
        gpu::GaussianBlur blur(MetalCore::shared().device(), float(sigma));
        ASSERT_TRUE(blur.encode(*config.commandBuffer, src, dst));
        run(config);
        ASSERT_TRUE(dst->getBytes(halves.data(), w * 8, gpu::Region{{0, 0, 0}, {w, h, 1}}).has_value());
        const auto at = [&](std::size_t x) { return double(gpu::halfToFloat(halves[(w + x) * 4])); };  // middle row, red
        double sum = 0, moment = 0, asymmetry = 0;
        for (std::size_t x = 0; x < w; ++x) {
            const double offset = double(x) - double(line);
            sum += at(x);
            moment += offset * offset * at(x);
            if (x < line)
                asymmetry = std::max(asymmetry, std::fabs(at(x) - at(2 * line - x)));
        }
        const double expectedMoment = sigma * sigma * (1 - 6 * std::exp(-4.5) / std::sqrt(2 * M_PI) / std::erf(3 / std::sqrt(2.0)));
        EXPECT_NEAR(sum, 1.0, 2e-3);
        EXPECT_LE(asymmetry, 1e-3);
        EXPECT_NEAR(moment / sum, expectedMoment, 0.02 * expectedMoment + 0.05);
        // Nothing beyond the cut.
        EXPECT_EQ(at(line - std::size_t(std::ceil(3 * sigma)) - 1), 0.0);
        EXPECT_GT(at(line - std::size_t(std::ceil(3 * sigma))), 0.0);
    }
}

// Blurs of different sizes on two queues at once: each keeps its own intermediate
// (the one kept between blurs is handed to one of them only).
TEST(GaussianBlurQueues, TwoAtOnceEachMatchTheReference)
{
    auto &core = MetalCore::shared();
    const std::pair<std::size_t, std::size_t> sizes[2] = {{120, 90}, {64, 150}};
    std::vector<std::uint8_t> pixels[2];
    TexturePtr dst[2];
    std::shared_ptr<gpu::CommandBuffer> buffers[2] = {core.preprocessQueue()->makeCommandBuffer(),
                                                      core.postprocessQueue()->makeCommandBuffer()};
    gpu::GaussianBlur blur(core.device(), 40.0f);
    for (int i = 0; i < 2; ++i) {
        const auto [w, h] = sizes[i];
        pixels[i] = blocksAndGrain(w, h);
        dst[i] = makeBGRA(w, h);
        for (int repeat = 0; repeat < 3; ++repeat)
            ASSERT_TRUE(blur.encode(*buffers[i], makeBGRA(w, h, pixels[i]), dst[i]));
    }
    for (auto &b : buffers)
        ASSERT_TRUE(b->commit().has_value());
    for (int i = 0; i < 2; ++i) {
        buffers[i]->waitUntilCompleted();
        const auto [w, h] = sizes[i];
        EXPECT_LE(largestDifference(bytesOf(dst[i]), gpu::referenceGaussianBlurBGRA8(pixels[i], w, h, 40.0)), 1);
    }
}

// Frames wide and tall enough to be cut into several tiles of columns and rows (the
// second with a width that is no multiple of 8): every seam within one level, and the
// blur in place the same bytes.
TEST(GaussianBlurTiles, SeamsMatchTheReference)
{
    for (const auto &[w, h, sigma] :
         {std::tuple<std::size_t, std::size_t, float>{1301, 180, 3.0f}, {1301, 180, 5.0f}, {1200, 180, 12.5f}}) {
        SCOPED_TRACE(testing::Message() << w << " x " << h << " sigma " << sigma);
        const auto pixels = blocksAndGrain(w, h);
        const auto src = makeBGRA(w, h, pixels), dst = makeBGRA(w, h), inPlace = makeBGRA(w, h, pixels);
        auto config = makeConfig(w, h);
        gpu::GaussianBlur blur(MetalCore::shared().device(), sigma);
        ASSERT_TRUE(blur.encode(*config.commandBuffer, src, dst));
        ASSERT_TRUE(blur.encodeInPlace(*config.commandBuffer, inPlace));
        run(config);
        const auto got = bytesOf(dst);
        EXPECT_LE(largestDifference(got, gpu::referenceGaussianBlurBGRA8(pixels, w, h, sigma)), 1);
        EXPECT_EQ(bytesOf(inPlace), got);
        // A smaller pool cuts the frame into fewer tiles (one thread: one strip): the same bytes.
        for (const std::size_t threads : {1, 2}) {
            SCOPED_TRACE(testing::Message() << threads << " threads");
            gpu::setMaxThreads(threads);
            const auto fewer = makeBGRA(w, h);
            auto again = makeConfig(w, h);
            ASSERT_TRUE(blur.encode(*again.commandBuffer, src, fewer));
            run(again);
            gpu::setMaxThreads(0);
            EXPECT_EQ(bytesOf(fewer), got);
        }
    }
}

// A long kernel on a frame so tall that its columns are blurred in two bands: in place,
// the second band must not read what the first has written (the same bytes as from a
// source into another texture).
TEST(GaussianBlurTiles, LongKernelInPlaceOverTwoBandsMatchesTheBlurIntoAnotherTexture)
{
    const std::size_t w = 296, h = gpu::kMaxTextureSize2D;
    const auto pixels = blocksAndGrain(w, h);
    const auto src = makeBGRA(w, h, pixels), dst = makeBGRA(w, h), inPlace = makeBGRA(w, h, pixels);
    auto config = makeConfig(w, h);
    gpu::GaussianBlur blur(MetalCore::shared().device(), 30.0f);
    ASSERT_TRUE(blur.encode(*config.commandBuffer, src, dst));
    ASSERT_TRUE(blur.encodeInPlace(*config.commandBuffer, inPlace));
    run(config);
    const auto got = bytesOf(dst);
    EXPECT_NE(got, pixels);
    EXPECT_EQ(bytesOf(inPlace), got);
}

// The portable loops against the vectorised ones to the byte, in place and not: short
// kernels (integer sums) and long ones (cubic runs in floats, the same operations in the
// same order, down the columns in strips with a partial last one).
// The blur of `pixels` into another texture and in place ([loops][in place]) by the
// portable loops (0) and, where they run, the vectorised ones (1).
std::array<std::array<std::vector<std::uint8_t>, 2>, 2> blurByBothLoops(const std::vector<std::uint8_t> &pixels,
                                                                        std::size_t w, std::size_t h, float sigma)
{
    using Loops = gpu::GaussianBlur::Loops;
    std::array<std::array<std::vector<std::uint8_t>, 2>, 2> out;
    for (const Loops loops : {Loops::portable, Loops::avx2}) {
        if (loops == Loops::avx2 && !gpu::vectorVariantsRun())
            continue;
        gpu::GaussianBlur::setLoops(loops);
        const auto dst = makeBGRA(w, h), inPlace = makeBGRA(w, h, pixels);
        auto config = makeConfig(w, h);
        gpu::GaussianBlur blur(MetalCore::shared().device(), sigma);
        EXPECT_TRUE(blur.encode(*config.commandBuffer, makeBGRA(w, h, pixels), dst));
        EXPECT_TRUE(blur.encodeInPlace(*config.commandBuffer, inPlace));
        run(config);
        out[int(loops)][0] = bytesOf(dst);
        out[int(loops)][1] = bytesOf(inPlace);
    }
    gpu::GaussianBlur::setLoops(Loops::best);
    return out;
}

TEST(GaussianBlurVariants, PortableLoopsMatchTheVectorisedOnes)
{
    if (!gpu::vectorVariantsRun())
        GTEST_SKIP() << "no " << gpu::kVectorVariantName << " loops to compare: " << gpu::vectorVariantsAbsence();
    std::cout << "comparing the blur's " << gpu::kVectorVariantName << " loops with the portable ones\n";
    const std::size_t w = 203, h = 77;
    const auto pixels = blocksAndGrain(w, h);
    for (const float sigma : {0.8f, 1.0f, 2.0f, 5.0f, 14.0f, 15.0f, 17.0f, 19.0f, 20.0f, 22.0f, 30.0f, 100.0f}) {
        SCOPED_TRACE(sigma);
        const auto out = blurByBothLoops(pixels, w, h, sigma);
        EXPECT_LE(largestDifference(out[0][0], gpu::referenceGaussianBlurBGRA8(pixels, w, h, sigma)), 1);
        for (int loops = 1; loops < 2; ++loops)
            for (int inPlace = 0; inPlace < 2; ++inPlace) {
                SCOPED_TRACE(testing::Message() << "in place " << inPlace);
                EXPECT_EQ(out[0][inPlace], out[loops][inPlace]);
            }
    }
}

// One frame of blocks and grain blurred by both loops, into another texture and in place:
// within a level of the reference, in place as not, and the vectorised loops (where they
// run) to the byte as the portable ones.
void expectLoopsMatchOverASize(std::size_t w, std::size_t h, float sigma)
{
    SCOPED_TRACE(testing::Message() << w << " x " << h << " sigma " << sigma);
    const auto pixels = blocksAndGrain(w, h);
    const auto out = blurByBothLoops(pixels, w, h, sigma);
    EXPECT_LE(largestDifference(out[0][0], gpu::referenceGaussianBlurBGRA8(pixels, w, h, sigma)), 1);
    EXPECT_EQ(out[0][1], out[0][0]);
    if (gpu::vectorVariantsRun())
        for (int inPlace = 0; inPlace < 2; ++inPlace) {
            SCOPED_TRACE(testing::Message() << "in place " << inPlace);
            EXPECT_EQ(out[1][inPlace], out[0][inPlace]);
        }
}

// The short kernels' loops (a loop of their own for each radius up to 8, one for any
// other) against the portable ones and the reference over sizes that end inside a
// vector, a pixel group and a tile: one or two pixels, odd widths and heights, rows
// narrower than the kernel, and a row wide enough for two tiles.
TEST(GaussianBlurVariants, ShortKernelsMatchOverOddSizesAndTails)
{
    const std::tuple<std::size_t, std::size_t> sizes[] = {{1, 1}, {2, 3}, {3, 2}, {5, 7}, {7, 13}, {9, 4},
                                                          {13, 17}, {17, 1}, {31, 11}, {67, 5}, {130, 9}, {2403, 4}};
    // Radii 1 … 9 and 12 (ceil(3 sigma)).
    for (const float sigma : {0.3f, 0.6f, 1.0f, 1.3f, 1.6f, 2.0f, 2.3f, 2.6f, 3.0f, 4.0f})
        for (const auto &[w, h] : sizes)
            expectLoopsMatchOverASize(w, h, sigma);
}

// The long kernels' loops (cubic runs: rows two at a time, the last of an odd count
// alone; eight pixels of a sixteen-pixel strip at a time; columns down strips, a partial
// last one) against the portable ones and the reference: one or two pixels, heights and
// widths shorter than the kernel, odd row counts in a block of sixteen and past it, rows
// ending inside a pixel group and inside a strip. Sigma 8 runs the direct kernel at the
// switch, 9 the first cubic runs (seven, one tap past the kernel), 10-14 seven runs with
// two to six taps past it, 15-20 six runs; 50 has no taps past its kernel.
TEST(GaussianBlurVariants, LongKernelsMatchOverOddSizesAndTails)
{
    const std::tuple<std::size_t, std::size_t> sizes[] = {{1, 1},  {2, 3},   {3, 2},   {7, 33},  {9, 17},
                                                          {17, 5}, {25, 31}, {40, 1},  {1, 49},  {203, 19},
                                                          {118, 130}};
    for (const float sigma : {8.0f, 9.0f, 10.0f, 12.0f, 13.0f, 14.0f, 15.0f, 17.0f, 20.0f, 30.0f, 50.0f})
        for (const auto &[w, h] : sizes)
            expectLoopsMatchOverASize(w, h, sigma);
}

// Long kernels on smaller pictures (frames of 64 pixels and more each way: from sigma
// 4.2 the rows alone halved, from 6.4 the whole frame once, from 14 twice, from 40
// more) against the portable loops and the reference: sizes that halve to odd ones and
// to ones that end inside a vector, rows and columns of 64 exactly, and sigmas either
// side of each switch.
TEST(GaussianBlurVariants, KernelsOnSmallerPicturesMatchOverOddSizes)
{
    const std::tuple<std::size_t, std::size_t> sizes[] = {{64, 64}, {65, 97}, {131, 64}, {203, 77}, {70, 250}};
    for (const float sigma : {4.2f, 5.0f, 6.3f, 7.0f, 8.0f, 14.0f, 16.0f, 29.0f, 40.0f, 120.0f})
        for (const auto &[w, h] : sizes)
            expectLoopsMatchOverASize(w, h, sigma);
}

// Restores the default memory limits of the blur when a test ends.
struct IntermediateLimits {
    IntermediateLimits(std::size_t total, std::size_t kept) { gpu::GaussianBlur::setIntermediateLimits(total, kept); }
    ~IntermediateLimits() { gpu::GaussianBlur::resetIntermediateLimits(); }
};

// An intermediate larger than the block kept between blurs is given back once its
// pass has run; a smaller one is kept.
TEST(GaussianBlurMemory, OnlyASmallIntermediateIsKept)
{
    constexpr std::size_t kKept = 100'000;
    const IntermediateLimits limits(std::size_t{1} << 30, kKept);
    for (const auto &[w, h, kept] : {std::tuple<std::size_t, std::size_t, bool>{200, 150, false}, {64, 64, true}}) {
        SCOPED_TRACE(testing::Message() << w << " x " << h);
        gpu::GaussianBlur::setIntermediateLimits(std::size_t{1} << 30, 0);  // drops what is kept
        gpu::GaussianBlur::setIntermediateLimits(std::size_t{1} << 30, kKept);
        const auto t = makeBGRA(w, h, blocksAndGrain(w, h));
        auto config = makeConfig(w, h);
        ASSERT_TRUE(gpu::GaussianBlur(MetalCore::shared().device(), 30.0f).encodeInPlace(*config.commandBuffer, t));
        run(config);
        EXPECT_EQ(gpu::GaussianBlur::keptIntermediateBytes() > 0, kept);
        EXPECT_LE(gpu::GaussianBlur::keptIntermediateBytes(), kKept);
    }
}

// Without memory for the intermediate the blur is refused with its reason and the
// destination stays as it was; the node passes its source through (in place: the
// texture stays as it was). So it does for a sigma that is no number.
TEST(GaussianBlurMemory, AShortageIsReportedAndTheNodePassesItsSourceThrough)
{
    const IntermediateLimits limits(1000, 0);
    const std::size_t w = 64, h = 48;
    const auto pixels = blocksAndGrain(w, h);
    const auto src = makeBGRA(w, h, pixels), dst = makeBGRA(w, h), inPlace = makeBGRA(w, h, pixels);
    auto config = makeConfig(w, h, 3.0f);  // the node's sigma 30 from source to destination: a long kernel
    const auto refused = gpu::GaussianBlur(MetalCore::shared().device(), 30.0f).encode(*config.commandBuffer, src, dst);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), gpu::GaussianBlurError::outOfMemory);
    EXPECT_STREQ(gpu::text(refused.error()), "There is not enough memory for the blur's intermediate");
    const auto shortKernelInPlace = gpu::GaussianBlur(MetalCore::shared().device(), 5.0f).encodeInPlace(*config.commandBuffer, inPlace);
    EXPECT_EQ(shortKernelInPlace.error(), gpu::GaussianBlurError::outOfMemory);
    {  // a frame large enough to be blurred on a smaller picture needs memory for that picture
        const auto larger = makeBGRA(96, 64, blocksAndGrain(96, 64));
        const auto copy = bytesOf(larger);
        const auto onSmaller = gpu::GaussianBlur(MetalCore::shared().device(), 30.0f).encodeInPlace(*config.commandBuffer, larger);
        EXPECT_EQ(onSmaller.error(), gpu::GaussianBlurError::outOfMemory);
        run(config);
        EXPECT_EQ(bytesOf(larger), copy);
        config = makeConfig(w, h, 3.0f);
    }
    run(config);
    EXPECT_EQ(bytesOf(dst), std::vector<std::uint8_t>(pixels.size(), 0));

    for (const float intensity : {3.0f, std::numeric_limits<float>::quiet_NaN()}) {
        SCOPED_TRACE(intensity);
        BlurNode node(1.0f);
        const auto out = makeBGRA(w, h), texture = makeBGRA(w, h, pixels);
        auto nodeConfig = makeConfig(w, h, intensity);
        node.render(src, out, nodeConfig);
        node.renderInline(texture, nodeConfig);
        run(nodeConfig);
        EXPECT_EQ(bytesOf(out), pixels);
        EXPECT_EQ(bytesOf(texture), pixels);
    }
}

// Sigmas that are no number or wider than any texture are refused, never used to size
// a kernel; the node clamps its value into the attribute's range.
TEST(GaussianBlurSigma, NonFiniteAndHugeSigmasAreRefused)
{
    const auto t = makeBGRA(8, 8), u = makeBGRA(8, 8);
    for (const float sigma : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(), 1e9f, gpu::GaussianBlur::kMaxSigma * 1.01f}) {
        SCOPED_TRACE(sigma);
        auto config = makeConfig(8, 8);
        gpu::GaussianBlur blur(MetalCore::shared().device(), sigma);
        EXPECT_TRUE(blur.weights().empty());
        const auto result = blur.encode(*config.commandBuffer, t, u);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), gpu::GaussianBlurError::invalidSigma);
    }
    BlurNode node;
    node.updateAttribute(BlurNode::intensityKey, AttributeValue::makeFloat(7.0f, 0, 1));
    EXPECT_EQ(node.sigma(makeConfig(1, 1), false), 10.0f);
    node.updateAttribute(BlurNode::intensityKey, AttributeValue::makeFloat(std::numeric_limits<float>::infinity(), 0, 1));
    EXPECT_FALSE(node.sigma(makeConfig(1, 1), false));
    node.updateAttribute(BlurNode::intensityKey, AttributeValue::makeFloat(0.5f, 0, 1));
    EXPECT_FALSE(node.sigma(makeConfig(1, 1, std::numeric_limits<float>::infinity()), true));
}

TEST(BlurNodeRender, BlursInPlaceAndRefusesMismatchedSizes)
{
    BlurNode node(0.05f);  // in place: sigma 5
    std::vector<std::uint8_t> pixels(16 * 16 * 4, 0);
    for (std::size_t i = 0; i < 4; ++i)
        pixels[(8 * 16 + 8) * 4 + i] = 255;
    const auto t = makeBGRA(16, 16, pixels);
    auto config = makeConfig(16, 16);
    node.renderInline(t, config);
    const auto small = makeBGRA(8, 8), other = makeBGRA(16, 16);
    const auto refused = gpu::GaussianBlur(MetalCore::shared().device(), 2).encode(*config.commandBuffer, small, other);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), gpu::GaussianBlurError::invalidTextures);
    run(config);
    const auto blurred = bytesOf(t);
    EXPECT_LE(largestDifference(blurred, gpu::referenceGaussianBlurBGRA8(pixels, 16, 16, 5.0)), 1);
    EXPECT_GT(blurred[(8 * 16 + 8) * 4], 0);
    EXPECT_LT(blurred[(8 * 16 + 8) * 4], 255);
}

}  // namespace
}  // namespace patinor
