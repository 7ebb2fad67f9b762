// The instant-film looks: their faces and designs as written in their tables, the
// redraw that never repeats a design, and the look on real pictures: a simulated
// camera frame through the frame engine's render chain (print outline, paper band,
// picture in the window), the same look from the effect filter on a still, the same
// seed giving the same bytes, and a frame that changes size.
#include "EffectNodeTestSupport.h"

#include <Patinor/EffectGraph/EffectFilter.h>
#include <Patinor/EffectGraph/InstantFilmLooks.h>
#include <Patinor/EffectGraph/VintageRenderFilter.h>

#include <Platform/Capture/Simulated.h>
#include <Platform/Image/PNG.h>
#include <Testing/SimulatedCamera.h>

#include <gtest/gtest.h>

#include <array>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>

namespace patinor {
namespace {

using namespace testing_support;
namespace gpu = platform::gpu;
namespace image = platform::image;

TEST(InstantFilmLooks, FacesCropsAndTablesAreTheLooksOwn)
{
    struct Row {
        EffectNodeType type;
        const char *title;
        Float2 crop;
    };
    const std::vector<Row> rows = {
        {EffectNodeType::overtone, "Instant Film 1", {0.9f, 0.6f}}, {EffectNodeType::chromax, "Instant Film 2", {0.9f, 0.6f}},
        {EffectNodeType::lomofilm, "Instant Film 3", {0.9f, 0.6f}}, {EffectNodeType::oculus, "Instant Film 4", {0.9f, 0.5f}},
        {EffectNodeType::panzero, "Instant Film 5", {0.9f, 0.6f}},  {EffectNodeType::packfilm, "Packfilm", {0.9f, 0.67f}},
        {EffectNodeType::timeZero, "Time Zero Instant Film", {0.9f, 0.6f}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.title);
        const auto node = *EffectNode::make(row.type);
        EXPECT_EQ(node->title(), row.title);
        EXPECT_EQ(node->orderedAttributeKeys(), std::vector<std::string>{});
        EXPECT_EQ(node->getAttributeName("frame_size"), std::nullopt);
        auto *look = dynamic_cast<InstantFilmLook *>(node->effect().get());
        ASSERT_NE(look, nullptr);
        EXPECT_EQ(look->cropAspect(), row.crop);
        EXPECT_TRUE(look->frameSystemNode().lockOrientation());
        ASSERT_FALSE(look->frameSystemNode().frames().empty());
        for (const auto &frame : look->frameSystemNode().frames())
            EXPECT_EQ(frame->node().attribute("frame_orientationLock")->as<bool>(), true);
        EXPECT_TRUE(look->frameSystemNode().frameTextureNode()) << "paper image loaded";
    }
    // Instant Film 2: a radial stop at 1 becomes 1.5; vertical stops 0, 0.5, 1 become 0.2, 0.5, 0.8.
    ChromaXEffectNode chromax;
    ASSERT_EQ(chromax.frameDesigns().size(), 10u);
    EXPECT_FLOAT_EQ(chromax.frameDesigns()[0].gradientColors[1].position, 1.5f);
    EXPECT_FLOAT_EQ(chromax.frameDesigns()[5].gradientColors[0].position, 0.2f);
    EXPECT_FLOAT_EQ(chromax.frameDesigns()[5].gradientColors[1].position, 0.5f);
    EXPECT_FLOAT_EQ(chromax.frameDesigns()[5].gradientColors[2].position, 0.8f);
    EXPECT_EQ(chromax.writtenDesigns()[5].gradientColors[2].position, 1.0f);
    EXPECT_FALSE(chromax.frameDesigns()[0].offset);
    LomofilmEffectNode lomofilm;
    EXPECT_EQ(lomofilm.frameDesigns()[0].offset, (Float2{0, -0.05f}));
    EXPECT_NE(dynamic_cast<CircularFrameNode *>(&lomofilm.frameSystemNode().frames()[0]->node()), nullptr);
    // Designs compare by colours and style, not positions or offsets.
    EXPECT_EQ(lomofilm.frameDesigns()[6], lomofilm.writtenDesigns()[6]);
    EXPECT_FALSE(lomofilm.frameDesigns()[6] == lomofilm.frameDesigns()[7]);
    // A stored look takes the frame geometry of its table; a made one the frame's own.
    const auto stored = *EffectNode::fromJsonText(R"({"name":"chromax","attributes":{}})");
    auto &storedFrame = dynamic_cast<InstantFilmLook &>(*stored->effect()).frameSystemNode();
    EXPECT_EQ(storedFrame.attribute("frame_size")->as<Float2>(), (Float2{0.4f, 0.225f}));
    EXPECT_EQ(chromax.frameSystemNode().attribute("frame_size")->as<Float2>(), (Float2{0.4f, 0.4f}));
}

TEST(InstantFilmLooks, EachGenerationDrawsAnotherDesignAndTheBrightnessFollowsTheIntensity)
{
    ChromaXEffectNode look;
    look.setRandomSource(std::make_shared<RandomSource>(5));
    const auto src = makeBGRA(32, 24, randomBGRA(32, 24, 1)), dst = makeBGRA(32, 24);
    auto previous = look.currentFrameDesign();
    for (int i = 0; i < 12; ++i) {
        auto config = makeConfig(32, 24, 1.0f);
        ASSERT_TRUE(look.renderChecked(src, dst, config));
        run(config);
        EXPECT_FALSE(look.shouldGenerate());
        EXPECT_FALSE(look.currentFrameDesign() == previous) << i;
        previous = look.currentFrameDesign();
        look.generate();
        look.generate();
    }
    EXPECT_EQ(look.levelNode().attribute("level_brightness")->as<float>(), 1.5f);
}

// The simulated camera's first video camera's picture of w x h.
image::Image cameraPicture(int w, int h)
{
    auto backend = platform::capture::simulated::SimulatedBackend::make();
    auto camera = ::testing_support::firstVideoCamera(*backend);
    EXPECT_TRUE(camera);
    auto frame = backend->renderFrame(*camera, w, h, platform::media::pixel_format::yuv420BiPlanarVideoRange);
    EXPECT_TRUE(frame);
    auto picture = image::Image::fromPixelBuffer(*frame);
    EXPECT_TRUE(picture.has_value());
    return *picture;
}
// The same as the frame engine's render chain sees it: BGRA.
TexturePtr cameraFrame(int w, int h)
{
    const auto picture = cameraPicture(w, h);
    auto texture = makeBGRA(std::size_t(w), std::size_t(h));
    const auto &core = MetalCore::shared();
    EXPECT_TRUE(core.ciContext()->render(picture, *texture, {0, 0, w, h}, core.colorSpace()));
    return texture;
}

float hueOf(const std::uint8_t *bgra)
{
    const float b = bgra[0], g = bgra[1], r = bgra[2];
    const float mx = std::max({r, g, b}), mn = std::min({r, g, b});
    if (mx - mn < 1)
        return 0;
    float h = mx == r ? (g - b) / (mx - mn) : mx == g ? 2 + (b - r) / (mx - mn) : 4 + (r - g) / (mx - mn);
    return std::fmod(h * 60 + 360, 360);
}

std::vector<std::uint8_t> renderStoredLook(const TexturePtr &frame, std::uint64_t seed)
{
    auto clock = std::make_shared<EffectClock>();
    auto chain = std::make_shared<EffectChain>(clock);
    auto node = *EffectNode::fromJsonText(R"({"name":"chromax","attributes":{}})");
    dynamic_cast<ParametricEffectNode &>(*node->effect()).setRandomSource(std::make_shared<RandomSource>(seed));
    chain->add(node);
    auto filter = *VintageRenderFilter::make(chain);
    MetalRenderFilterChain renderChain;
    renderChain.addFilter(filter);
    auto queue = MetalCore::shared().device()->makeCommandQueue();
    auto cb = queue->makeCommandBuffer();
    EXPECT_EQ(renderChain.execute({}, *cb, frame), frame);
    EXPECT_TRUE(cb->commit());
    cb->waitUntilCompleted();
    return bytesOf(frame);
}

// The print of the stored Instant Film 2 look over a W x H picture (BGRA bytes before
// and after): black outside the print's outline, bright paper between the outline and
// the window, the picture in the window with its hue kept.
void expectAPrint(const std::vector<std::uint8_t> &before, const std::vector<std::uint8_t> &got, int W, int H)
{
    const auto at = [&](const std::vector<std::uint8_t> &b, int x, int y) { return &b[std::size_t(y * W + x) * 4]; };
    // Outside the print's outline (0.9 × 0.6 of the frame, centred): black.
    for (const auto &[x, y] : {std::pair{2, 2}, std::pair{W - 3, H - 3}, std::pair{W / 2, 10}, std::pair{5, H / 2}}) {
        const auto *p = at(got, x, y);
        EXPECT_LT(p[0] + p[1] + p[2], 3) << x << "," << y;
    }
    // The paper band between the outline and the window (window 0.8 × 0.45 at y 0.452):
    // bright paper, not the picture.
    for (const auto &[x, y] : {std::pair{W / 2, int(0.21 * H)}, std::pair{int(0.07 * W), H / 2}}) {
        const auto *p = at(got, x, y);
        EXPECT_GT(p[0] + p[1] + p[2], 3 * 20) << x << "," << y;
        EXPECT_NE(std::vector<std::uint8_t>(p, p + 3), std::vector<std::uint8_t>(at(before, x, y), at(before, x, y) + 3));
    }
    // The window's centre shows the picture, its hue kept (a grey stays grey, a colour
    // keeps its hue within the streak's tint): means over the centre, before and after.
    // The window (0.8 × 0.45 at y 0.452) shows the whole width of the picture and the
    // middle of its height, zoomed 1.03: the window's 0.45-0.55 × 0.40-0.50 shows about
    // the picture's 0.44-0.56 × 0.44-0.56.
    const auto meanOf = [&](const std::vector<std::uint8_t> &bytes, double x0, double x1, double y0, double y1) {
        std::array<float, 3> sum{};
        int n = 0;
        for (int y = int(y0 * H); y < int(y1 * H); ++y)
            for (int x = int(x0 * W); x < int(x1 * W); ++x, ++n)
                for (int c = 0; c < 3; ++c)
                    sum[c] += at(bytes, x, y)[c];
        std::array<std::uint8_t, 4> mean{};
        for (int c = 0; c < 3; ++c)
            mean[c] = std::uint8_t(sum[c] / n);
        return mean;
    };
    const auto was = meanOf(before, 0.44, 0.56, 0.44, 0.56), now = meanOf(got, 0.45, 0.55, 0.40, 0.50);
    const auto chroma = [](const std::array<std::uint8_t, 4> &p) { return std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]}); };
    if (chroma(was) < 12) {
        EXPECT_LT(chroma(now), 30);
    } else {
        float d = std::fabs(hueOf(was.data()) - hueOf(now.data()));
        EXPECT_LT(std::min(d, 360 - d), 30.0f);
    }
    EXPECT_GT(now[0] + now[1] + now[2], 30) << "the picture, not the border";
}

// BGRA bytes written as a PNG among the test artifacts; the PNG reads back as written.
void keepAsArtifact(const std::vector<std::uint8_t> &bgra, int W, int H, const char *name)
{
    image::Image out(W, H, [&] {
        std::vector<float> rgba(bgra.size());
        for (std::size_t i = 0; i < bgra.size(); i += 4) {
            rgba[i] = bgra[i + 2] / 255.0f;
            rgba[i + 1] = bgra[i + 1] / 255.0f;
            rgba[i + 2] = bgra[i] / 255.0f;
            rgba[i + 3] = 1;
        }
        return rgba;
    }(), image::ColorSpace::sRGB);
    const auto png = image::encodePNG(out);
    ASSERT_TRUE(png.has_value());
    std::filesystem::create_directories(VANTOR_ARTIFACTS_DIR);
    std::ofstream(std::filesystem::path(VANTOR_ARTIFACTS_DIR) / name, std::ios::binary)
        .write(reinterpret_cast<const char *>(png->data()), std::streamsize(png->size()));
    const auto back = image::decodePNG(*png);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->width(), W);
    EXPECT_NEAR(back->rgba()[0], out.rgba()[0], 1e-6);
}

TEST(InstantFilmLooks, TheRenderChainPrintsASimulatedCameraFrame)
{
    constexpr int W = 320, H = 180;
    const auto frame = cameraFrame(W, H);
    const auto before = bytesOf(frame);
    const auto got = renderStoredLook(frame, 42);
    expectAPrint(before, got, W, H);
    keepAsArtifact(got, W, H, "instant-film-camera-frame.png");
}

TEST(InstantFilmLooks, TheSameSeedRendersTheSameBytes)
{
    const auto a = renderStoredLook(cameraFrame(160, 90), 7);
    const auto b = renderStoredLook(cameraFrame(160, 90), 7);
    const auto c = renderStoredLook(cameraFrame(160, 90), 8);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
}

// The effect filter gives the same print on a still: the simulated camera's picture as
// an image, the stored look through the filter, the print's outline, paper band and
// window, the render chain's bytes within a few codes; the still kept as a PNG.
TEST(InstantFilmLooks, TheEffectFilterGivesTheLookOnAStill)
{
    constexpr int W = 320, H = 180;
    auto node = *EffectNode::fromJsonText(R"({"name":"chromax","attributes":{}})");
    dynamic_cast<ParametricEffectNode &>(*node->effect()).setRandomSource(std::make_shared<RandomSource>(42));
    EffectFilter filter(node, EffectFilterSize{W, H}, UVMapType::ImportVideo);
    filter.setInputImage(cameraPicture(W, H));
    const auto out = filter.outputImage();
    ASSERT_TRUE(out);
    ASSERT_EQ(out->width(), W);
    ASSERT_EQ(out->height(), H);
    // Its pixels as BGRA codes, beside the same picture as the render chain's frame.
    std::vector<std::uint8_t> got(std::size_t(W * H) * 4);
    const auto &rgba = out->rgba();
    for (std::size_t i = 0; i < got.size(); i += 4)
        for (std::size_t c = 0; c < 4; ++c)
            got[i + (c == 0 ? 2 : c == 2 ? 0 : c)] = std::uint8_t(std::lround(std::clamp(rgba[i + c], 0.0f, 1.0f) * 255));
    const auto frame = cameraFrame(W, H);
    expectAPrint(bytesOf(frame), got, W, H);
    // The render chain's print of the same picture and seed, within a few codes (the
    // still goes through the image layer's conversions on the way in and out; 3 seen).
    const auto chained = renderStoredLook(frame, 42);
    int worst = 0;
    for (std::size_t i = 0; i < got.size(); ++i)
        worst = std::max(worst, std::abs(int(got[i]) - int(chained[i])));
    EXPECT_LE(worst, 4);
    keepAsArtifact(got, W, H, "instant-film-still.png");
}

// Photo output is cut to the print of the first look that crops: (0.9, 0.6) on 1000 ×
// 2000 keeps 600 × 1800 from (200, 101) (single-precision products, truncated, one
// texel in); a chain without such a look gives the frame itself.
TEST(InstantFilmLooks, PhotoOutputIsCroppedToThePrint)
{
    auto chain = std::make_shared<EffectChain>(std::make_shared<EffectClock>());
    chain->add(*EffectNode::make(EffectNodeType::vignette));
    auto filter = *VintageRenderFilter::make(chain);
    auto queue = MetalCore::shared().device()->makeCommandQueue();
    const auto frame = makeBGRA(1000, 2000, randomBGRA(1000, 2000, 4));
    auto cb = queue->makeCommandBuffer();
    EXPECT_EQ(filter->encode(*cb, frame, UVMapType::CamPhotoPortrait, RenderDestination::photoOutput), frame);
    ASSERT_TRUE(cb->commit());
    cb->waitUntilCompleted();

    chain->add(*EffectNode::make(EffectNodeType::overtone));
    cb = queue->makeCommandBuffer();
    const auto cropped = filter->encode(*cb, frame, UVMapType::CamPhotoPortrait, RenderDestination::photoOutput);
    ASSERT_TRUE(cb->commit());
    cb->waitUntilCompleted();
    ASSERT_NE(cropped, frame);
    ASSERT_EQ(cropped->width(), 600u);
    ASSERT_EQ(cropped->height(), 1800u);
    const auto whole = bytesOf(frame), part = bytesOf(cropped);
    for (const auto &[x, y] : {std::pair{0, 0}, std::pair{599, 1799}, std::pair{300, 900}})
        for (int c = 0; c < 4; ++c)
            ASSERT_EQ(part[std::size_t((y * 600 + x) * 4 + c)], whole[std::size_t(((y + 101) * 1000 + x + 200) * 4 + c)])
                << x << "," << y;
    // A frame too small for the shifted region keeps the region inside it.
    const auto tiny = makeBGRA(10, 10, randomBGRA(10, 10, 5));
    cb = queue->makeCommandBuffer();
    const auto small = filter->encode(*cb, tiny, UVMapType::CamPhotoPortrait, RenderDestination::photoOutput);
    ASSERT_TRUE(cb->commit());
    cb->waitUntilCompleted();
    EXPECT_FALSE(cb->error()) << cb->errorDetail();
    EXPECT_LE(small->width(), 10u);
}

// A frame of another size, smaller or larger, keeps the overlay made at the first size
// (resampled, with the Lanczos pass) and the tint; the paper follows the frame's size
// at once.
TEST(InstantFilmLooks, ANewFrameSizeResamplesTheOverlay)
{
    ChromaXEffectNode look;
    struct Step {
        int w, h;
        std::size_t overlayWidth;
        bool resampled;
    };
    std::optional<InstantFilmFrameDesign> design;
    for (const auto &step : {Step{64, 48, 64, false}, Step{40, 30, 64, true}, Step{96, 72, 64, true}}) {
        SCOPED_TRACE(step.w);
        const auto src = makeBGRA(step.w, step.h, randomBGRA(step.w, step.h, 3)), dst = makeBGRA(step.w, step.h);
        auto config = makeConfig(step.w, step.h);
        gpu::PassLog log;
        {
            gpu::PassLogScope scope(log);
            ASSERT_TRUE(look.renderChecked(src, dst, config));
        }
        run(config);
        EXPECT_EQ(look.effectTexture()->width(), step.overlayWidth);
        EXPECT_EQ(look.frameSystemNode().frameTexture()->width(), std::size_t(step.w));
        const auto kernels = kernelsOf(log);
        EXPECT_EQ(std::count(kernels.begin(), kernels.end(), "lanczosScaleKernel"), step.resampled ? 1 : 0);
        if (design) {
            EXPECT_TRUE(look.currentFrameDesign() == *design);
        }
        design = look.currentFrameDesign();
    }
}

}  // namespace
}  // namespace patinor
