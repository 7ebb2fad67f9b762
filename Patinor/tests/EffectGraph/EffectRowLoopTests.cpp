// The 8-bit row loops of the vignette, lens distortion, grain, colour shift, light leak and
// frame cells (the vectorised ones where the CPU runs them, and the portable ones), and
// the noise the VHS nodes and the noise generator hash along rows, against each other
// and against the kernels' float reading of the same picture: odd widths, rows shorter
// than a vector, parameters at and beyond their ends.
#include "EffectNodeTestSupport.h"

#include <Patinor/EffectGraph/FilmEffectNodes.h>
#include <Patinor/EffectGraph/FrameSystemNode.h>
#include <Patinor/EffectGraph/GeneratorNodes.h>
#include <Patinor/EffectGraph/LookEffectNodes.h>

#include <Platform/GPU/EffectKernels.h>
#include <Platform/GPU/VectorVariants.h>

#include <cmath>
#include <cstring>
#include <iostream>

namespace patinor {
namespace {

using namespace testing_support;
namespace gpu = platform::gpu;

struct Size2 {
    std::size_t w, h;
};
// Wider than a tile, one texel wide, shorter than a vector, one row.
constexpr Size2 kSizes[] = {{301, 67}, {1, 5}, {7, 3}, {9, 1}};

// Random bytes with alpha varied too, and the extremes 0 and 255 in every channel.
std::vector<std::uint8_t> picture(std::size_t w, std::size_t h, std::uint32_t seed)
{
    auto bytes = randomBGRA(w, h, seed);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        if (i % 4 == 3)
            bytes[i] = static_cast<std::uint8_t>(i * 37);
    for (std::size_t i = 0; i < std::min<std::size_t>(bytes.size(), 8); ++i)
        bytes[i] = i < 4 ? 0 : 255;
    return bytes;
}

// The picture as 32-bit floats (R G B A, code / 255), and back to BGRA codes as the
// 8-bit texture stores them (clamped, × 255, rounded to nearest even).
TexturePtr floatPicture(std::size_t w, std::size_t h, const std::vector<std::uint8_t> &bgra)
{
    std::vector<float> rgba(w * h * 4);
    for (std::size_t i = 0; i < w * h; ++i)
        for (std::size_t c = 0; c < 4; ++c)
            rgba[i * 4 + c] = static_cast<float>(bgra[i * 4 + (c == 0 ? 2 : c == 2 ? 0 : c)]) * (1.0f / 255.0f);
    auto t = *MetalCore::shared().device()->makeTexture(gpu::TextureDescriptor::texture2D(
        gpu::PixelFormat::rgba32Float, w, h, gpu::TextureUsage::shaderRead | gpu::TextureUsage::shaderWrite));
    EXPECT_TRUE(t->replaceRegion(gpu::Region{{0, 0, 0}, {w, h, 1}}, 0, rgba.data(), w * 16).has_value());
    return t;
}
std::vector<std::uint8_t> codesOf(const TexturePtr &floats)
{
    const std::size_t w = floats->width(), h = floats->height();
    std::vector<float> rgba(w * h * 4);
    EXPECT_TRUE(floats->getBytes(rgba.data(), w * 16, gpu::Region{{0, 0, 0}, {w, h, 1}}).has_value());
    std::vector<std::uint8_t> bgra(w * h * 4);
    for (std::size_t i = 0; i < w * h; ++i)
        for (std::size_t c = 0; c < 4; ++c) {
            const float v = rgba[i * 4 + c];
            const float held = v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
            bgra[i * 4 + (c == 0 ? 2 : c == 2 ? 0 : c)] = static_cast<std::uint8_t>(std::nearbyint(held * 255.0f));
        }
    return bgra;
}

int largestDifference(const std::vector<std::uint8_t> &a, const std::vector<std::uint8_t> &b)
{
    EXPECT_EQ(a.size(), b.size());
    int worst = 0;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
    return worst;
}

// Restores the default loops however a test ends.
struct LoopsScope {
    ~LoopsScope() { gpu::setEffectRowLoops(gpu::EffectRowLoops::best); }
};

void sayWhatIsCompared(const char *what)
{
    if (gpu::vectorVariantsRun())
        std::cout << "comparing the " << what << " rows' " << gpu::kVectorVariantName << " loops with the portable ones\n";
    else
        std::cout << "only the portable " << what << " rows run here: " << gpu::vectorVariantsAbsence() << "\n";
}

// One render of `node` from src to a new texture of src's format; the result as BGRA codes.
template<typename Node>
std::vector<std::uint8_t> render(Node &node, const TexturePtr &src, float global)
{
    const std::size_t w = src->width(), h = src->height();
    const auto dst = makeBGRA(w, h, {}, src->pixelFormat());
    auto config = configAt(w, h, 0.25f, global);
    EXPECT_TRUE(node.renderChecked(src, dst, config));
    run(config);
    return src->pixelFormat() == gpu::PixelFormat::rgba32Float ? codesOf(dst) : bytesOf(dst);
}

// Both loops give the float reading's bytes exactly (the vignette), or within a code
// (the lens: 8-bit fractions against float ones), and the same bytes as each other.
template<typename Node>
void checkRows(const char *what, const std::vector<AttributeMap> &settings, int tolerance)
{
    LoopsScope restore;
    sayWhatIsCompared(what);
    for (const auto &[w, h] : kSizes)
        for (std::size_t s = 0; s < settings.size(); ++s)
            for (const float global : {1.0f, 0.5f}) {
                SCOPED_TRACE(testing::Message() << w << " x " << h << ", setting " << s << ", global " << global);
                const auto bytes = picture(w, h, std::uint32_t(w * 131 + h + s));
                Node node(settings[s]);
                gpu::setEffectRowLoops(gpu::EffectRowLoops::portable);
                const auto portable = render(node, makeBGRA(w, h, bytes), global);
                gpu::setEffectRowLoops(gpu::EffectRowLoops::best);
                const auto best = render(node, makeBGRA(w, h, bytes), global);
                const auto reference = render(node, floatPicture(w, h, bytes), global);
                EXPECT_EQ(best, portable);
                EXPECT_LE(largestDifference(portable, reference), tolerance);
            }
}

AttributeMap floats(std::initializer_list<std::pair<const char *, float>> values)
{
    AttributeMap map;
    for (const auto &[key, value] : values)
        map.insert_or_assign(key, AttributeValue::makeFloat(value, -10, 10));
    return map;
}

TEST(EffectRowLoops, VignetteRowsGiveTheFloatReadingsBytes)
{
    checkRows<VignetteEffectNode>(
        "vignette",
        {floats({}),
         floats({{"vignette_intensity", 0.6f}, {"vignette_radius", 0.5f}, {"vignette_softness", 0.2f}}),
         // Softness 0 and a radius of 0: the shade jumps at the radius (no smooth rise).
         floats({{"vignette_intensity", 1.0f}, {"vignette_radius", 0.4f}, {"vignette_softness", 0.0f}}),
         floats({{"vignette_intensity", 1.0f}, {"vignette_radius", 0.0f}, {"vignette_softness", 1.0f}}),
         // Beyond the ends: held to 0…1 where the kernel holds them, a radius past the corners.
         floats({{"vignette_intensity", 3.0f}, {"vignette_radius", 2.5f}, {"vignette_softness", -1.0f}})},
        0);
}

TEST(EffectRowLoops, LensDistortionRowsFollowTheFloatReadingWithinACode)
{
    checkRows<LensDistortionEffectNode>(
        "lens distortion",
        {floats({}), floats({{"lensDistortion_intensity", 0.0f}}), floats({{"lensDistortion_intensity", 1.0f}}),
         // Pincushion, and far beyond the range (held to ±2): most reads fall outside.
         floats({{"lensDistortion_intensity", -1.0f}}), floats({{"lensDistortion_intensity", 9.0f}})},
        1);
}

// The colour shift's byte road gives the bytes of its float reading exactly: offsets
// of whole and part texels, reads past every edge (a radius of several widths on the
// small sizes), no shift at all.
TEST(EffectRowLoops, ColorShiftBytesGiveTheFloatReadingsBytes)
{
    checkRows<ColorShiftEffectNode>(
        "colour shift",
        {floats({}), floats({{"colorShift_offsetRadius", 0.0f}}),
         floats({{"colorShift_redOffset", 0.0f}, {"colorShift_greenOffset", 0.25f}, {"colorShift_blueOffset", 0.5f},
                 {"colorShift_offsetRadius", 1.0f}}),
         floats({{"colorShift_redOffset", 0.13f}, {"colorShift_greenOffset", 0.77f}, {"colorShift_blueOffset", -0.4f},
                 {"colorShift_offsetRadius", 9.0f}})},
        0);
}

// The analog distortion and the tape noise hash their noise along rows (what a row
// shares of the hash made once) and the streaks keep their last lattice cell, where
// the portable loops' roads hash every pixel afresh: the same bytes, and the float
// reading's.
TEST(EffectRowLoops, VHSNoiseAlongRowsGivesThePlainRoadsBytes)
{
    checkRows<VHSDistortionEffectNode>(
        "analog distortion",
        {floats({}), floats({{"vhsDistortion_colorNoise", 1.0f}, {"vhsDistortion_chaos", 1.0f}, {"vhsDistortion_size", 0.0f}})},
        0);
    checkRows<VHSTapeNoiseEffectNode>(
        "tape noise",
        {floats({}), floats({{"vhsTapeNoise_density", 1.0f}, {"vhsTapeNoise_noiseWidth", 0.0f}, {"vhsTapeNoise_chaos", 1.0f}}),
         floats({{"vhsTapeNoise_density", 1.0f}, {"vhsTapeNoise_noiseWidth", 1.0f}, {"vhsTapeNoise_size", 0.0f}})},
        0);
}

// The noise generator (the dust's specks) keeps each channel's last lattice cell along a
// row: the bytes of the plain road, which hashes every pixel's cell afresh, on lattices
// of cells many pixels wide, about one and less than one, moving and not.
TEST(EffectRowLoops, NoiseGeneratorCellsGiveThePlainRoadsBytes)
{
    LoopsScope restore;
    for (const auto &[w, h] : kSizes)
        for (const Float2 scale : {Float2{13, 25}, Float2{300, 2}, Float2{0.5f, 900}})
            for (const bool mono : {false, true}) {
                SCOPED_TRACE(testing::Message() << w << " x " << h << ", scale " << scale.x << " x " << scale.y
                                                << (mono ? ", monochrome" : ""));
                NoiseGeneratorNode node(17.5f, scale, 0.8f, 0.5f, mono ? 1.0f : 1.7f, Int3{1, 0, 1}, mono);
                std::vector<std::uint8_t> got[2];
                for (const auto loops : {gpu::EffectRowLoops::portable, gpu::EffectRowLoops::best}) {
                    gpu::setEffectRowLoops(loops);
                    const auto dst = makeBGRA(w, h);
                    auto config = configAt(w, h, 1.3f);
                    EXPECT_TRUE(node.renderChecked(nullptr, dst, config));
                    run(config);
                    got[loops == gpu::EffectRowLoops::best] = bytesOf(dst);
                }
                EXPECT_EQ(got[1], got[0]);
                EXPECT_NE(got[0], std::vector<std::uint8_t>(got[0].size(), 0));
            }
}

// The grain mixes with single-channel 8-bit noise (the grain nodes' path) against the
// kernels' scalar reference, both loops, both channel orders.
TEST(EffectRowLoops, GrainRowsEqualTheScalarReference)
{
    LoopsScope restore;
    sayWhatIsCompared("grain");
    auto &core = MetalCore::shared();
    auto library = *core.device()->makeDefaultLibrary(kShaderLibraryName);
    for (const auto &[w, h] : kSizes)
        for (const char *kernel : {"noiseMixKernel", "lumaMixKernel"})
            for (const float value : {0.0f, 0.7f, 1.0f, 2.5f, -1.0f})
                for (const auto format : {gpu::PixelFormat::bgra8Unorm, gpu::PixelFormat::rgba8Unorm}) {
                    SCOPED_TRACE(testing::Message() << w << " x " << h << " " << kernel << " " << value << " "
                                                    << gpu::pixelFormatInfo(format).name);
                    auto noise = randomBGRA(w, h, 9);
                    noise.resize(w * h);
                    noise[0] = 0;
                    noise[noise.size() - 1] = 255;
                    const auto bytes = picture(w, h, 5);
                    const auto noiseTexture = makeBGRA(w, h, {}, gpu::PixelFormat::r8Unorm);
                    ASSERT_TRUE(noiseTexture->replaceRegion(gpu::Region{{0, 0, 0}, {w, h, 1}}, 0, noise.data(), w)
                                    .has_value());
                    std::vector<std::uint8_t> got[2];
                    for (const auto loops : {gpu::EffectRowLoops::portable, gpu::EffectRowLoops::best}) {
                        gpu::setEffectRowLoops(loops);
                        const auto dst = makeBGRA(w, h, {}, format);
                        auto config = makeConfig(w, h);
                        auto pipeline = core.device()->makeComputePipelineState(*library->makeFunction(kernel));
                        ASSERT_TRUE(pipeline.has_value());
                        auto encoder = *config.commandBuffer->makeComputeCommandEncoder();
                        encoder->setComputePipelineState(*pipeline);
                        encoder->setTexture(noiseTexture, 0);
                        encoder->setTexture(makeBGRA(w, h, bytes, format), 1);
                        encoder->setTexture(dst, 2);
                        encoder->setBytes(&value, sizeof value, 0);
                        encoder->dispatchThreadgroups(config.threadgroupSize.groupCount, config.threadgroupSize.threadCount);
                        encoder->endEncoding();
                        run(config);
                        got[loops == gpu::EffectRowLoops::best] = bytesOf(dst);
                    }
                    // The reference: one texel at a time through the texture views.
                    std::vector<std::uint8_t> n = noise, p = bytes, out(w * h * 4);
                    gpu::BoundArguments args;
                    args.textures[0] = gpu::TextureAccess(reinterpret_cast<std::byte *>(n.data()),
                                                          gpu::PixelFormat::r8Unorm, w, h, 1, w, w * h);
                    args.textures[1] = gpu::TextureAccess(reinterpret_cast<std::byte *>(p.data()), format, w, h, 1, w * 4,
                                                          w * h * 4);
                    args.textures[2] = gpu::TextureAccess(reinterpret_cast<std::byte *>(out.data()), format, w, h, 1,
                                                          w * 4, w * h * 4);
                    std::vector<std::byte> parameters(sizeof value);
                    std::memcpy(parameters.data(), &value, sizeof value);
                    args.buffers[0] = parameters;
                    ASSERT_TRUE(gpu::runEffectKernelReference(kernel, args, gpu::Size{w, h, 1}));
                    EXPECT_EQ(got[0], out);
                    EXPECT_EQ(got[1], out);
                }
}

// The light leak drawn alone (its generator form) into an 8-bit destination through the
// row loops and into a float one texel by texel: the same codes, over frame times that
// move the blob and wrap the hue, sizes, spreads and strengths at and past their ends.
TEST(EffectRowLoops, LightLeakRowsGiveTheFloatReadingsBytes)
{
    LoopsScope restore;
    sayWhatIsCompared("light leak");
    const std::vector<AttributeMap> settings = {
        floats({}),
        floats({{"lightleak_intensity", 1.0f}, {"lightleak_size", 0.0f}, {"lightleak_hue", 0.95f},
                {"lightleak_colorSpread", 1.0f}}),
        floats({{"lightleak_intensity", 4.0f}, {"lightleak_flicker", 1.0f}, {"lightleak_rotation", 0.1f},
                {"lightleak_hue", -2.3f}, {"lightleak_colorSpeed", 9.0f}}),
        floats({{"lightleak_intensity", -1.0f}, {"lightleak_size", 3.0f}}),
    };
    for (const auto &[w, h] : kSizes)
        for (std::size_t s = 0; s < settings.size(); ++s)
            for (const float time : {0.0f, 1.7f, 431.25f})
                for (const float global : {1.0f, 0.5f}) {
                    SCOPED_TRACE(testing::Message() << w << " x " << h << ", setting " << s << ", time " << time
                                                    << ", global " << global);
                    LightLeakEffectNode node(settings[s]);
                    const auto draw = [&](gpu::PixelFormat format) {
                        const auto dst = makeBGRA(w, h, {}, format);
                        auto config = configAt(w, h, time, global);
                        EXPECT_TRUE(node.renderChecked(nullptr, dst, config));
                        run(config);
                        return format == gpu::PixelFormat::rgba32Float ? codesOf(dst) : bytesOf(dst);
                    };
                    gpu::setEffectRowLoops(gpu::EffectRowLoops::portable);
                    const auto portable = draw(gpu::PixelFormat::bgra8Unorm);
                    gpu::setEffectRowLoops(gpu::EffectRowLoops::best);
                    EXPECT_EQ(draw(gpu::PixelFormat::bgra8Unorm), portable);
                    EXPECT_EQ(portable, draw(gpu::PixelFormat::rgba32Float));
                }
}

// One placement of a frame cell; the rounding is the rectangle's corner radius or the
// circle's softness.
struct CellPlacement {
    const char *name;
    Float2 size, centre, cameraOffset, frameOffset;
    float rounding, cameraScale;
    bool mirrorX, mirrorY, orientationLock;
    Size2 source;  // the picture read, of another size than the cell's textures or the same (0 x 0)
};

// The frame cells' 8-bit road (the cell's run of each row, its columns' reads worked out
// once, the reads through the row loops; the circle's soft edge mixed into what the
// textures held) gives the mask and picture bytes of the texel road (a float source), and
// leaves every pixel outside the cell as it was.
TEST(EffectRowLoops, FrameCellRowsGiveTheTexelReadsBytes)
{
    LoopsScope restore;
    sayWhatIsCompared("frame cell");
    const CellPlacement placements[] = {
        {"defaults", {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {0, 0}, 0.5f, 1.03f, false, false, false, {0, 0}},
        {"square corners, whole frame", {1, 1}, {0.5f, 0.5f}, {0, 0}, {0, 0}, 0.0f, 1.0f, false, false, false, {0, 0}},
        {"round ends, off the corner", {0.7f, 0.4f}, {0.9f, 0.1f}, {0, 0}, {0.05f, 0.3f}, 1.0f, 1.2f, false, false,
         false, {53, 91}},
        {"mirrored, reads past the edges", {0.6f, 0.8f}, {0.4f, 0.6f}, {0.9f, 0.7f}, {0, 0}, 0.3f, 0.5f, true, true,
         false, {17, 5}},
        {"locked on a landscape frame", {0.3f, 0.9f}, {0.5f, 0.5f}, {0.1f, 0}, {0, 0}, 0.2f, 1.03f, false, true, true,
         {0, 0}},
        {"no cell", {0, 0.5f}, {0.5f, 0.5f}, {0, 0}, {0, 0}, 0.5f, 1.03f, false, false, false, {0, 0}},
    };
    for (const bool circle : {false, true})
    for (const auto &[w, h] : kSizes)
        for (const auto &placement : placements) {
            SCOPED_TRACE(testing::Message() << (circle ? "circle " : "rectangle ") << w << " x " << h << ", "
                                            << placement.name);
            const std::size_t sw = placement.source.w ? placement.source.w : w;
            const std::size_t sh = placement.source.h ? placement.source.h : h;
            const auto source = picture(sw, sh, std::uint32_t(sw * 7 + sh));
            const auto maskBefore = picture(w, h, 11), pictureBefore = picture(w, h, 12);
            std::unique_ptr<FrameCellNode> cell;
            if (circle)
                cell = std::make_unique<CircularFrameNode>(placement.size, placement.centre);
            else
                cell = std::make_unique<RectangularFrameNode>(placement.size, placement.centre);
            FrameCellNode &node = *cell;
            node.updateAttribute(circle ? CircularFrameNode::softnessKey : RectangularFrameNode::cornerRadiusKey,
                                 AttributeValue::makeFloat(placement.rounding, 0, 1));
            node.updateAttribute(FrameCellNode::cameraOffsetKey, AttributeValue::makeFloat2(placement.cameraOffset, {0, 0}, {1, 1}));
            node.updateAttribute(FrameCellNode::frameOffsetKey, AttributeValue::makeFloat2(placement.frameOffset, {0, 0}, {1, 1}));
            node.updateAttribute(FrameCellNode::cameraScaleKey, AttributeValue::makeFloat(placement.cameraScale, 0, 2));
            node.updateAttribute(FrameCellNode::mirrorXKey, AttributeValue::makeBool(placement.mirrorX));
            node.updateAttribute(FrameCellNode::mirrorYKey, AttributeValue::makeBool(placement.mirrorY));
            node.updateAttribute(FrameCellNode::orientationLockKey, AttributeValue::makeBool(placement.orientationLock));
            // The mask's and the picture's bytes after one render from `src`.
            const auto draw = [&](const TexturePtr &src) {
                const auto mask = makeBGRA(w, h, maskBefore), pic = makeBGRA(w, h, pictureBefore);
                auto config = makeConfig(w, h);
                EXPECT_TRUE(node.renderFrame({src}, {mask, pic}, config));
                run(config);
                auto bytes = bytesOf(mask);
                const auto p = bytesOf(pic);
                bytes.insert(bytes.end(), p.begin(), p.end());
                return bytes;
            };
            gpu::setEffectRowLoops(gpu::EffectRowLoops::portable);
            const auto portable = draw(makeBGRA(sw, sh, source));
            gpu::setEffectRowLoops(gpu::EffectRowLoops::best);
            EXPECT_EQ(draw(makeBGRA(sw, sh, source)), portable);
            EXPECT_EQ(portable, draw(floatPicture(sw, sh, source)));
            // Every placement but the empty one puts some of the cell on the wide textures.
            if (w < 301)
                continue;
            const auto changed = portable != [&] {
                auto before = maskBefore;
                before.insert(before.end(), pictureBefore.begin(), pictureBefore.end());
                return before;
            }();
            EXPECT_EQ(changed, std::string(placement.name) != "no cell");
        }
}

}  // namespace
}  // namespace patinor
