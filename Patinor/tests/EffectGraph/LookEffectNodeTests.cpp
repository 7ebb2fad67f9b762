// Renders of the light, damage, optics and VHS nodes: sharpen against a 3 × 3
// convolution written here, vignette against its formula written here, lens
// distortion against ffmpeg's lenscorrection, the two-pass nodes' bindings and kept
// textures, failures reported, and frames that repeat for the same time.
#include "EffectNodeTestSupport.h"

#include <Patinor/EffectGraph/FilmEffectNodes.h>
#include <Patinor/EffectGraph/GeneratorNodes.h>
#include <Patinor/EffectGraph/LookEffectNodes.h>

#include <Platform/GPU/PassLog.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

namespace patinor {
namespace {

using namespace testing_support;
namespace gpu = platform::gpu;
namespace fs = std::filesystem;



// ---- sharpen --------------------------------------------------------------------

// out = Σ w(i, j) × in(clamp(x + i), clamp(y + j)) per colour channel, alpha kept,
// rounded to the nearest code and clamped.
std::vector<std::uint8_t> convolve3x3(const std::vector<std::uint8_t> &in, int w, int h, const float (&k)[9])
{
    std::vector<std::uint8_t> out(in.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int ch = 0; ch < 4; ++ch) {
                // The cast widens y before the multiplication, so the whole index is computed in
                // std::size_t; four bytes a pixel, with ch picking the byte inside it.
                const std::size_t at = (std::size_t(y) * w + x) * 4 + ch;
                // Byte 3 is the alpha. It bypasses the kernel, so a sharpened colour never changes
                // the coverage.
                if (ch == 3) {
                    out[at] = in[at];
                    continue;
                }
                double sum = 0;
                for (int j = -1; j <= 1; ++j)
                    for (int i = -1; i <= 1; ++i) {
                        // Clamping the coordinates repeats the border pixels: at x = 0 the tap i =
                        // −1 reads column 0 again, and at x = w − 1 the tap i = 1 reads column w −
                        // 1.
                        const int sx = std::clamp(x + i, 0, w - 1), sy = std::clamp(y + j, 0, h - 1);
                        // The kernel is stored row by row, so the tap above the centre (j = −1, i
                        // = 0) is k[1] and the centre is k[4].
                        sum += k[(j + 1) * 3 + (i + 1)] * in[(std::size_t(sy) * w + sx) * 4 + ch] / 255.0;
                    }
                // The clamp has to come before the cast. Negative side weights can push the sum
                // below 0 or above 1, and a value such as −0.2 would otherwise wrap to a bright
                // code instead of becoming 0.
                out[at] = static_cast<std::uint8_t>(std::lround(std::clamp(sum, 0.0, 1.0) * 255.0));
            }
    return out;
}

// Renders the node at four intensities and compares each byte with convolve3x3 run on the CPU over
// the same random picture. Unequal, odd sides make a swap of width and height show up as wrong
// bytes.
TEST(SharpenEffect, EqualsTheThreeByThreeConvolutionWithReplicatedEdges)
{
    const int w = 37, h = 23;
    const auto bytes = randomBGRA(w, h, 7);
    for (const float intensity : {0.0f, 0.2f, 0.5f, 1.0f}) {
        SCOPED_TRACE(intensity);
        const float k = 5 * intensity;
        // A cross-shaped kernel whose weights add up to 1 (4k + 1 − 4k), so flat areas keep their
        // value. At intensity 0.2, k is 1: centre 5, four neighbours −1, corners 0.
        const float kernel[9] = {0, -k, 0, -k, 4 * k + 1, -k, 0, -k, 0};
        SharpenEffectNode node({{"sharpen_intensity", AttributeValue::makeFloat(intensity, 0, 1)}});
        const auto src = makeBGRA(w, h, bytes), dst = makeBGRA(w, h);
        auto config = makeConfig(w, h);
        ASSERT_TRUE(node.renderChecked(src, dst, config));
        run(config);
        const auto got = bytesOf(dst), want = convolve3x3(bytes, w, h, kernel);
        int worst = 0;
        for (std::size_t i = 0; i < got.size(); ++i)
            worst = std::max(worst, std::abs(int(got[i]) - int(want[i])));
        // One code of difference is allowed because the reference sums in double precision and may
        // round a near-half value the other way.
        EXPECT_LE(worst, 1);
        // With k = 0 the kernel is the identity, so here the tolerance is dropped and the bytes
        // must match exactly.
        if (intensity == 0.0f) {
            EXPECT_EQ(got, bytes);
        }
    }
    // The weights at 0.5: centre 11, the four neighbours −2.5.
    const auto half = SharpenEffectNode::weights(0.5f);
    // Exact comparison works for these floats: 11, −2.5 and 0 are all representable without
    // rounding.
    EXPECT_EQ(half[4], 11.0f);
    EXPECT_EQ(half[1], -2.5f);
    EXPECT_EQ(half[0], 0.0f);
}

// The attribute exists but holds an int where the node wants a float. The node has to report
// invalidAttribute and encode no pass, rather than convert the 1 to full intensity.
TEST(SharpenEffect, AnIntensityOfAnotherKindRendersNothing)
{
    SharpenEffectNode node;
    node.updateAttribute("sharpen_intensity", AttributeValue::makeInt(1, 0, 1));
    const auto src = makeBGRA(4, 4, randomBGRA(4, 4, 1)), dst = makeBGRA(4, 4, std::vector<std::uint8_t>(64, 9));
    auto config = makeConfig(4, 4);
    gpu::PassLog log;
    {
        gpu::PassLogScope scope(log);
        EXPECT_EQ(node.renderChecked(src, dst, config).error(), EffectRenderError::invalidAttribute);
    }
    EXPECT_EQ(log.count(), 0u);
    // The emptiness test comes first so that read is not called on an empty buffer; if arguments
    // do exist, their first float must still be 0 and not the rejected 1.
    EXPECT_TRUE(node.argumentBytes().empty() || read<float>(node.argumentBytes(), 0) == 0.0f);
}

// ---- vignette -------------------------------------------------------------------

TEST(VignetteEffect, DarkensByItsRadiusAndSoftness)
{
    const int w = 64, h = 40;
    const auto bytes = randomBGRA(w, h, 3);
    struct Case {
        float intensity, radius, softness, global;
    };
    // The first case fades from 0.425 to 0.85, the second from 0.5 × 0.8 = 0.4 to 0.5. The third
    // repeats the first at half the global intensity, so its strongest darkening is 0.5 instead of
    // 1.
    for (const Case c : {Case{1.0f, 0.85f, 0.5f, 1.0f}, Case{0.6f, 0.5f, 0.2f, 1.0f}, Case{1.0f, 0.85f, 0.5f, 0.5f}}) {
        VignetteEffectNode node({{"vignette_intensity", AttributeValue::makeFloat(c.intensity, 0, 1)},
                                 {"vignette_radius", AttributeValue::makeFloat(c.radius, 0, 1)},
                                 {"vignette_softness", AttributeValue::makeFloat(c.softness, 0, 1)}});
        const auto src = makeBGRA(w, h, bytes), dst = makeBGRA(w, h);
        auto config = configAt(w, h, 0, c.global);
        ASSERT_TRUE(node.renderChecked(src, dst, config));
        run(config);
        const auto got = bytesOf(dst);
        // The shade rises smoothly (3t² − 2t³) from radius × (1 − softness) to the radius,
        // distance in half diagonals.
        int worst = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Sampled at pixel centres, hence the half: in a 64-wide picture column 0 lies at
                // 0.5 / 64 − 0.5 ≈ −0.492. Each axis is divided by its own size, so the shade is
                // an ellipse on a picture that is not square.
                const double u = (x + 0.5) / w - 0.5, v = (y + 0.5) / h - 0.5;
                // The factor 2 scales the distance to 1 at the exact corner, where u and v are
                // both 0.5: √(2 × 0.5) = 1.
                const double d = std::sqrt(2 * (u * u + v * v));
                const double e0 = c.radius * (1 - c.softness), e1 = c.radius;
                // The divisor equals radius × softness, which is above 0 in each case of the
                // table. A case added with a zero radius or softness would divide by zero here.
                const double t = std::clamp((d - e0) / (e1 - e0), 0.0, 1.0);
                // The product of the two intensities is capped at 1, which keeps the factor k from
                // going negative.
                const double k = 1 - std::min(1.0, double(c.intensity) * c.global) * t * t * (3 - 2 * t);
                for (int ch = 0; ch < 3; ++ch) {
                    const std::size_t at = (std::size_t(y) * w + x) * 4 + ch;
                    worst = std::max(worst, std::abs(int(got[at]) - int(std::lround(bytes[at] * k))));
                }
                EXPECT_EQ(got[(std::size_t(y) * w + x) * 4 + 3], 255);
            }
        EXPECT_LE(worst, 1);
    }
    // Literal: intensity 1 blackens the corners (beyond the radius), keeps the middle.
    VignetteEffectNode node;
    // 8 × 8 pixels of four bytes make the 256 values. The node keeps its default attributes here.
    const auto grey = makeBGRA(8, 8, std::vector<std::uint8_t>(256, 200)), dst = makeBGRA(8, 8);
    auto config = makeConfig(8, 8);
    ASSERT_TRUE(node.renderChecked(grey, dst, config));
    run(config);
    const auto got = bytesOf(dst);
    // The centre of the corner pixel is at u = v = −0.4375, a distance of 0.875, so the default
    // radius has to lie about there or lower for this to be black.
    EXPECT_EQ(got[0], 0);
    // Pixel (3, 3) is 0.125 from the middle, inside the area that the shade has to leave alone.
    EXPECT_EQ(got[(3 * 8 + 3) * 4], 200);
}

// ---- lens distortion against ffmpeg ----------------------------------------------

bool haveFfmpeg() { return std::system("ffmpeg -hide_banner -version > /dev/null 2>&1") == 0; }

TEST(LensDistortionEffect, MatchesFfmpegLenscorrection)
{
    // The skip returns from the test at once, so a machine without the ffmpeg command reports it
    // as skipped and not as failed.
    if (!haveFfmpeg())
        GTEST_SKIP() << "ffmpeg is not installed";
    const int w = 96, h = 64;
    // A smooth grey ramp (2 codes a column, 1 a row): where a pixel is read from shows
    // in its value. ffmpeg's nearest-neighbour lenscorrection reads the texel nearest
    // to the point ours interpolates at, so the two agree within the ramp's change over
    // half a texel each way (1.5 codes).
    std::vector<std::uint8_t> grey(std::size_t(w) * h), bgra(std::size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::size_t i = std::size_t(y) * w + x;
            // The largest value is 2 × 95 + 63 = 253, so the ramp fits a byte. A larger picture
            // would wrap around and break the link between value and position.
            grey[i] = std::uint8_t(2 * x + y);
            bgra[i * 4] = bgra[i * 4 + 1] = bgra[i * 4 + 2] = grey[i];
            bgra[i * 4 + 3] = 255;
        }
    const fs::path dir = fs::temp_directory_path() / "lens";
    fs::create_directories(dir);
    // The stream is a temporary that is destroyed at the end of this statement, which flushes and
    // closes the file before ffmpeg opens it. The data has no header, so the command passes the
    // size and pixel format itself.
    std::ofstream(dir / "in.gray", std::ios::binary).write(reinterpret_cast<const char *>(grey.data()), grey.size());
    // Intensity 0.5 at global intensity 1: k1 = −0.25.
    const std::string command = "ffmpeg -hide_banner -loglevel error -y -f rawvideo -pix_fmt gray -s " +
                                std::to_string(w) + "x" + std::to_string(h) + " -i '" + (dir / "in.gray").string() +
                                "' -vf lenscorrection=k1=-0.25:k2=0:i=nearest -pix_fmt gray -f rawvideo '" +
                                (dir / "out.gray").string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::vector<std::uint8_t> want(grey.size());
    // want starts zeroed, so a short or absent output file leaves zeros behind and shows up as a
    // large difference below.
    std::ifstream(dir / "out.gray", std::ios::binary).read(reinterpret_cast<char *>(want.data()), want.size());

    LensDistortionEffectNode node;
    const auto src = makeBGRA(w, h, bgra), dst = makeBGRA(w, h);
    auto config = makeConfig(w, h);
    ASSERT_TRUE(node.renderChecked(src, dst, config));
    run(config);
    const auto got = bytesOf(dst);
    int worst = 0, moved = 0;
    for (std::size_t i = 0; i < grey.size(); ++i) {
        // The three colour bytes of the input are equal, so comparing the green one is enough.
        worst = std::max(worst, std::abs(int(got[i * 4 + 1]) - int(want[i])));
        moved = std::max(moved, std::abs(int(got[i * 4 + 1]) - int(grey[i])));
    }
    // The 1.5 codes explained above, rounded up to whole codes.
    EXPECT_LE(worst, 2);
    // The corners move by a quarter of their distance from the middle: many codes.
    EXPECT_GT(moved, 20);
}

// ---- two-pass nodes ---------------------------------------------------------------

TEST(LightLeakEffect, GeneratesIntoItsKeptTextureThenScreensOverTheSource)
{
    // The passes are logged while they are encoded, so their names and bindings can be checked
    // before run; the pixels are read after it.
    LightLeakEffectNode node;
    const auto src = makeBGRA(16, 8, randomBGRA(16, 8, 5)), dst = makeBGRA(16, 8);
    auto config = makeConfig(16, 8);
    gpu::PassLog log;
    {
        gpu::PassLogScope scope(log);
        ASSERT_TRUE(node.renderChecked(src, dst, config));
    }
    // An assertion that stops the test, because passes[0] and passes[1] are indexed below.
    ASSERT_EQ(log.count(), 2u);
    const auto passes = log.passes();
    const auto leak = node.lightLeakTexture();
    ASSERT_TRUE(leak);
    EXPECT_EQ(leak->pixelFormat(), gpu::PixelFormat::bgra8Unorm);
    EXPECT_EQ(passes[0].functionName, "lightLeakKernel");
    EXPECT_EQ(passes[0].textureIndices(), (std::vector<std::size_t>{0}));
    EXPECT_EQ(passes[0].textures[0], leak);
    EXPECT_EQ(passes[0].bufferIndices(), (std::vector<std::size_t>{0, 2}));
    EXPECT_EQ(passes[1].functionName, "screenKernel");
    EXPECT_EQ(passes[1].textures[0], src);
    EXPECT_EQ(passes[1].textures[1], leak);
    EXPECT_EQ(passes[1].textures[2], dst);
    run(config);
    // Screening never darkens.
    const auto in = bytesOf(src), out = bytesOf(dst);
    // Screening gives a + b − a × b / 255, which is at least a: 100 under a leak of 50 becomes
    // about 130. Where the leak is black the two are equal, hence GE.
    for (std::size_t i = 0; i < in.size(); ++i)
        ASSERT_GE(out[i], in[i]) << i;

    // The same size reuses the texture; another size replaces it.
    auto again = makeConfig(16, 8);
    // Both renders below are encoded into the one config and carried out by the single run at the
    // end. The texture checks in between need no pixels, since the node picks its texture while
    // encoding.
    ASSERT_TRUE(node.renderChecked(src, dst, again));
    EXPECT_EQ(node.lightLeakTexture(), leak);
    const auto big = makeBGRA(20, 10), bigDst = makeBGRA(20, 10);
    ASSERT_TRUE(node.renderChecked(big, bigDst, again));
    EXPECT_NE(node.lightLeakTexture(), leak);
    EXPECT_EQ(node.lightLeakTexture()->width(), 20u);
    run(again);
}

TEST(TapeNoiseEffect, AddsItsSingleChannelNoiseToThePicture)
{
    VHSTapeNoiseEffectNode node;
    const int w = 32, h = 32;
    const auto bytes = randomBGRA(w, h, 9);
    const auto src = makeBGRA(w, h, bytes), dst = makeBGRA(w, h);
    auto config = configAt(w, h, 1.3f);
    gpu::PassLog log;
    {
        gpu::PassLogScope scope(log);
        ASSERT_TRUE(node.renderChecked(src, dst, config));
    }
    run(config);
    const auto noise = node.tapeNoiseTexture();
    ASSERT_TRUE(noise);
    EXPECT_EQ(noise->pixelFormat(), gpu::PixelFormat::r8Unorm);
    const auto passes = log.passes();
    ASSERT_EQ(passes.size(), 2u);
    EXPECT_EQ(passes[0].functionName, "vhsTapeNoiseKernel");
    EXPECT_EQ(passes[0].textureIndices(), (std::vector<std::size_t>{0}));
    EXPECT_EQ(passes[1].functionName, "addRKernel");
    // The order is the reverse of the light leak's second pass: here the kept texture is at index
    // 0 and the source at index 1.
    EXPECT_EQ(passes[1].textures[0], noise);
    EXPECT_EQ(passes[1].textures[1], src);
    // The destination is the picture with the noise added to each colour channel.
    std::vector<std::uint8_t> n(std::size_t(w) * h);
    // The row stride is w because an r8Unorm texel takes one byte.
    ASSERT_TRUE(noise->getBytes(n.data(), w, gpu::Region{{0, 0, 0}, {std::size_t(w), std::size_t(h), 1}}));
    const auto out = bytesOf(dst);
    std::size_t lit = 0;
    for (std::size_t i = 0; i < n.size(); ++i) {
        // Counts the texels with noise. Were the noise all zero, the sum check below would pass
        // for a plain copy of the source.
        lit += n[i] > 0;
        // The addition is done in int and saturates: 250 + 10 gives 255, not 4. Adding two 8-bit
        // values needs no rounding, so the match is exact.
        for (int ch = 0; ch < 3; ++ch)
            ASSERT_EQ(out[i * 4 + ch], std::min(255, bytes[i * 4 + ch] + n[i])) << i;
        ASSERT_EQ(out[i * 4 + 3], bytes[i * 4 + 3]);
    }
    EXPECT_GT(lit, 0u) << "intensity 1 and density 0.7 light some rows";

    auto again = configAt(w, h, 1.3f);
    ASSERT_TRUE(node.renderChecked(src, dst, again));
    EXPECT_EQ(node.tapeNoiseTexture(), noise);
    run(again);
}

TEST(EffectNodeFailures, WorkingMemoryThatCannotBeMadeFailsTheRender)
{
    LightLeakEffectNode leak;
    VHSTapeNoiseEffectNode tape;
    for (ParametricEffectNode *node : {static_cast<ParametricEffectNode *>(&leak), static_cast<ParametricEffectNode *>(&tape)}) {
        // This factory refuses each request, so neither node gets its kept texture. Both must then
        // stop before their first pass, which the empty log confirms.
        node->setTextureFactory([](const std::string &, std::size_t, std::size_t, gpu::PixelFormat) { return nullptr; });
        const auto src = makeBGRA(4, 4), dst = makeBGRA(4, 4);
        auto config = makeConfig(4, 4);
        gpu::PassLog log;
        {
            gpu::PassLogScope scope(log);
            EXPECT_EQ(node->renderChecked(src, dst, config).error(), EffectRenderError::outOfMemory) << node->title();
        }
        EXPECT_EQ(log.count(), 0u);
    }
    // Sources and destinations of different sizes, or none, are refused before any pass.
    VignetteEffectNode vignette;
    auto config = makeConfig(4, 4);
    // A size mismatch is reported with the same error as a null texture.
    EXPECT_EQ(vignette.renderChecked(makeBGRA(4, 4), makeBGRA(5, 4), config).error(), EffectRenderError::missingTexture);
    EXPECT_EQ(vignette.renderChecked(nullptr, makeBGRA(4, 4), config).error(), EffectRenderError::missingTexture);
    // A default config carries no command buffer. The textures are valid and equal in size, so the
    // error can come only from the config.
    NodeRenderConfig empty;
    EXPECT_EQ(vignette.renderChecked(makeBGRA(4, 4), makeBGRA(4, 4), empty).error(), EffectRenderError::noCommandBuffer);
}

// ---- every single-pass node: repeatable, moving with time --------------------------

struct FrameCase {
    // Also becomes the suffix of the test's name, so it has to be unique in the list and made of
    // letters and digits.
    const char *name;
    // A factory rather than a node: each render gets a fresh one, so equal frames cannot come from
    // textures or arguments kept from an earlier render.
    std::function<std::shared_ptr<ParametricEffectNode>()> make;
    bool moves;  // differs between two frame times
};
// googletest finds this by argument-dependent lookup and prints the name in failures instead of
// the raw bytes of the struct.
void PrintTo(const FrameCase &c, std::ostream *os) { *os << c.name; }

class EffectFrames : public testing::TestWithParam<FrameCase> {};

// Renders one frame and returns its bytes. It uses EXPECT because the ASSERT macros return void
// and cannot be used in a function that returns a value.
std::vector<std::uint8_t> renderAt(ParametricEffectNode &node, const std::vector<std::uint8_t> &bytes, float time)
{
    // bytes must hold a picture of just this size, 48 × 32 × 4 = 6144 bytes, as the caller makes
    // it.
    const std::size_t w = 48, h = 32;
    const auto src = makeBGRA(w, h, bytes), dst = makeBGRA(w, h);
    auto config = configAt(w, h, time);
    EXPECT_TRUE(node.renderChecked(src, dst, config));
    run(config);
    return bytesOf(dst);
}

TEST_P(EffectFrames, RepeatForTheSameTimeAndChangeThePicture)
{
    const auto &c = GetParam();
    const auto bytes = randomBGRA(48, 32, 11);
    // The temporary pointer from make() lives until the full expression ends, so the node outlasts
    // the renderAt call that borrows it.
    const auto first = renderAt(*c.make(), bytes, 2.5f), second = renderAt(*c.make(), bytes, 2.5f);
    EXPECT_EQ(first, second);
    EXPECT_NE(first, bytes);
    // A false flag skips the comparison; it does not check that the frame stays the same over
    // time.
    if (c.moves) {
        EXPECT_NE(renderAt(*c.make(), bytes, 7.25f), first);
    }
}

// Returns the base pointer whatever N is, so each instance has the one signature that
// FrameCase::make accepts.
template<typename N>
std::shared_ptr<ParametricEffectNode> make() { return std::make_shared<N>(); }

INSTANTIATE_TEST_SUITE_P(
    Nodes, EffectFrames,
    testing::Values(FrameCase{"LightLeak", make<LightLeakEffectNode>, true},
                    FrameCase{"LightLeak2", make<LightLeak2EffectNode>, true},
                    FrameCase{"Scratches", make<ScratchesEffectNode>, true},
                    FrameCase{"Scanlines", make<ScanlinesEffectNode>, true},
                    FrameCase{"Sharpen", make<SharpenEffectNode>, false},
                    FrameCase{"Vignette", make<VignetteEffectNode>, false},
                    FrameCase{"LensDistortion", make<LensDistortionEffectNode>, false},
                    FrameCase{"ColorWarp", make<VHSColorNoiseEffectNode>, true},
                    FrameCase{"AnalogDistortion", make<VHSDistortionEffectNode>, true},
                    FrameCase{"TapeNoise", make<VHSTapeNoiseEffectNode>, true},
                    FrameCase{"TapeWrinkles", make<VHSTapeWrinklesEffectNode>, true},
                    FrameCase{"ColorShift", make<ColorShiftEffectNode>, false},
                    FrameCase{"DirectionalBlur", make<DirectionalBlurEffectNode>, false},
                    FrameCase{"Fisheye", make<FisheyeEffectNode>, false},
                    FrameCase{"Glow", make<GlowEffectNode>, false},
                    FrameCase{"FilmRoll", make<FilmRollEffectNode>, false},
                    FrameCase{"Bloom", make<BloomEffectNode>, false},
                    FrameCase{"ChromaDamage", make<ChromaDamageEffectNode>, true},
                    FrameCase{"RoundedOverlay", make<RoundedOverlayEffectNode>, true}),
    [](const auto &info) { return std::string(info.param.name); });

// The analog distortion reads an 8-bit picture along its rows alone (the rows' texel
// centres leave the bilinear read no vertical fraction): the bytes the four-tap read
// gives of the same values in a float picture.
TEST(EffectFramesOfEightBitPictures, AnalogDistortionGivesTheFourTapReadsBytes)
{
    const std::size_t w = 61, h = 37;
    const auto bytes = randomBGRA(w, h, 5);
    std::vector<float> values(w * h * 4);
    constexpr float k8 = 1.0f / 255.0f;
    for (std::size_t i = 0; i < w * h; ++i) {
        const std::uint8_t *b = &bytes[4 * i];
        // Reorders as well as scales: the bytes are blue, green, red, alpha, while the float
        // texture takes red first, so b[2] leads.
        const float rgba[4] = {float(b[2]) * k8, float(b[1]) * k8, float(b[0]) * k8, float(b[3]) * k8};
        std::copy(rgba, rgba + 4, &values[4 * i]);
    }
    auto made = MetalCore::shared().device()->makeTexture(gpu::TextureDescriptor::texture2D(
        gpu::PixelFormat::rgba32Float, w, h, gpu::TextureUsage::shaderRead | gpu::TextureUsage::shaderWrite));
    ASSERT_TRUE(made.has_value());
    const TexturePtr floats = *made;
    // A row is w × 16 bytes, four 4-byte floats a texel: 61 × 16 = 976.
    ASSERT_TRUE(floats->replaceRegion(gpu::Region{{0, 0, 0}, {w, h, 1}}, 0, values.data(), w * 16).has_value());
    for (const float time : {2.5f, 7.25f}) {
        SCOPED_TRACE(time);
        std::vector<std::uint8_t> out[2];
        // Pass 0 reads the 8-bit picture and pass 1 the float one, each with its own node and
        // destination, so the source format is what differs between them.
        for (int i = 0; i < 2; ++i) {
            VHSDistortionEffectNode node;
            const auto dst = makeBGRA(w, h);
            auto config = configAt(w, h, time);
            ASSERT_TRUE(node.renderChecked(i == 0 ? makeBGRA(w, h, bytes) : floats, dst, config));
            run(config);
            out[i] = bytesOf(dst);
        }
        EXPECT_EQ(out[0], out[1]);
        // Rules out the case where both outputs agree because the node merely copied its input.
        EXPECT_NE(out[0], bytes);
    }
}

TEST(EffectGenerators, ScratchesAndScanlinesDrawWithoutASourceAtTextureOne)
{
    ScanlinesEffectNode lines;
    ScratchesEffectNode scratches;
    // The casts give the list one element type, the zero-input interface, through which both nodes
    // are called with a destination and no source.
    for (ZeroInputRenderable *node : {static_cast<ZeroInputRenderable *>(&lines), static_cast<ZeroInputRenderable *>(&scratches)}) {
        const auto dst = makeBGRA(16, 16);
        auto config = configAt(16, 16, 1.0f);
        gpu::PassLog log;
        {
            gpu::PassLogScope scope(log);
            node->render(dst, config);
        }
        ASSERT_EQ(log.count(), 1u);
        // The destination stays at index 1 and nothing is bound at index 0.
        EXPECT_EQ(log.passes()[0].textureIndices(), (std::vector<std::size_t>{1}));
        run(config);
    }
}

}  // namespace
}  // namespace patinor
