// The look renderer: a neutral look leaves a picture alone, a cube changes it as the
// cube says, effects are edited by id, a clip exported through the editing kit with a
// timecode overlay shows the running time, and the kit's zoom and crop of a clip reach
// the looked frames as ffmpeg's crop and scale give them (ffprobe and ffmpeg read back).

#include <Patinor/CustomLooks/LookRenderer.h>
#include <Patinor/CustomLooks/TextOverlay.h>
#include <Patinor/EffectGraph/FrameSystemNode.h>
#include <Patinor/EffectGraph/FilmEffectNodes.h>
#include <Patinor/EffectGraph/NodeTraits.h>
#include <Patinor/Statistics.h>

#include <Testing/OffscreenApplication.h>

#include <VantorAppKit/Asset.h>
#include <VantorAppKit/EditedVideo.h>
#include <VantorAppKit/Edit.h>
#include <VantorAppKit/ExportSession.h>
#include <VantorAppKit/VideoExporter.h>

#include <Platform/Dispatch/Dispatch.h>
#include <Platform/Media/PixelBuffer.h>

#include "ShellOutput.h"

#include <gtest/gtest.h>

#include <QGuiApplication>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>

namespace patinor {
namespace {

namespace fs = std::filesystem;
using C = Overlay::Constraint;
using platform::image::Image;

// Values on the 8-bit grid, so that the frame texture holds them exactly.
Image rampPicture(int w, int h)
{
    std::vector<float> px;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            px.insert(px.end(), {float((x * 7) % 256) / 255, float((y * 11) % 256) / 255, float((x + y) % 256) / 255, 1.0f});
    return Image(w, h, std::move(px), platform::image::ColorSpace::sRGB);
}

CustomLook emptyLook(std::optional<lutrix::Cube> cube = std::nullopt, std::vector<CustomEffect> effects = {})
{
    CustomLook::ToolGroups tools;
    tools.effects = std::move(effects);
    return CustomLook({"Plain", std::nullopt, std::nullopt, platform::UUID::random(), 1.0}, tools, std::move(cube),
                      std::nullopt, {});
}

TEST(LookRenderer, ANeutralLookLeavesTheStillWithinALevel)
{
    auto picture = rampPicture(97, 61);
    for (auto look : {std::optional<CustomLook>(), std::optional(emptyLook())}) {
        auto renderer = CustomFilter::make(nullptr, look);
        EXPECT_EQ(renderer->filters().size(), 5u);
        auto out = renderer->outputImage(picture);
        ASSERT_TRUE(out);
        ASSERT_EQ(out->width(), 97);
        auto converted = out->convertedTo(picture.colorSpace());
        double worst = 0;
        for (std::size_t i = 0; i < picture.rgba().size(); ++i)
            worst = std::max(worst, std::abs(double(converted.rgba()[i]) - picture.rgba()[i]));
        EXPECT_LE(worst, 1.0 / 255 + 1e-6) << (look ? "empty look" : "no look");
    }
    auto plain = CustomFilter::make(nullptr, std::nullopt);
    EXPECT_EQ(plain->name(), "Grain");
    EXPECT_FALSE(*plain == *CustomFilter::make(nullptr, std::nullopt)) << "a fresh identifier each";
    // Renderers of one look are equal, by identifier and name.
    const auto look = emptyLook();
    auto first = CustomFilter::make(nullptr, look), second = CustomFilter::make(nullptr, look);
    EXPECT_EQ(first->identifier(), look.id());
    EXPECT_EQ(first->name(), "Plain");
    EXPECT_TRUE(*first == *second);
    second->setName("Renamed");
    EXPECT_FALSE(*first == *second);
    second->setName("Plain");
    second->setIdentifier(platform::UUID::random());
    EXPECT_FALSE(*first == *second);
    EXPECT_EQ(plain->info().intensity, 0.5);
    EXPECT_FALSE(plain->info().isPreapplied);
}

// A timecode placed past the picture's right edge: the still composite grows to hold
// it, and the renderer's frames (the platform pictures it is handed, the kit's video
// frames) keep their size, the part inside the picture drawn.
TEST(LookRenderer, AnOverlayPastTheEdgeGrowsTheStillButNotTheFrame)
{
    testing_support::ensureOffscreenApplication<QGuiApplication>("PatinorOverlayTests");
    auto timecode = Timecode::make();
    timecode->setFont(TextOverlay::fontForDecoding("DejaVuSans"));
    auto overlay = Overlay::make([timecode] { return timecode; });
    overlay->setScale(4);
    CustomLook look({"Edge", std::nullopt, std::nullopt, platform::UUID::random(), 1.0}, {}, std::nullopt, std::nullopt,
                    OverlayMap{{overlay, {C::Left{0.8}, C::Bottom{0.3}}}});
    auto renderer = CustomFilter::make(nullptr, look);
    auto picture = rampPicture(97, 61);
    auto still = renderer->outputImage(picture);
    ASSERT_TRUE(still);
    EXPECT_GT(still->width(), 97) << "the timecode reaches past the right edge";
    EXPECT_EQ(still->extent().x, 0);
    ASSERT_TRUE(renderer->vintageFilter()->pictureRect());
    EXPECT_EQ(renderer->vintageFilter()->pictureRect()->width, 97);

    auto frame = platform::media::PixelBuffer::make(97, 61, platform::media::pixel_format::bgra32);
    ASSERT_TRUE(frame);
    for (int y = 0; y < 61; ++y)
        std::fill_n(frame->row(0, y), 97 * 4, std::uint8_t(0xFF));
    appkit::Filter &filter = *renderer;
    auto looked = filter.outputImage(frame);
    ASSERT_TRUE(looked);
    EXPECT_EQ(looked->width(), 97);
    EXPECT_EQ(looked->height(), 61);
}

TEST(LookRenderer, TheCubeGivesItsColoursAtItsIntensity)
{
    // An inverting cube of size 2: each channel becomes 1 − v (trilinear, exact on a line).
    std::vector<lutrix::RGB> values;
    for (int b = 0; b < 2; ++b)
        for (int g = 0; g < 2; ++g)
            for (int r = 0; r < 2; ++r)
                values.push_back({float(1 - r), float(1 - g), float(1 - b), 1});
    lutrix::Cube invert(std::nullopt, std::nullopt, std::nullopt, 2, {}, values);
    auto picture = rampPicture(40, 30);
    for (double intensity : {1.0, 0.5}) {
        auto look = emptyLook(invert);
        auto metadata = look.metadata();
        metadata.lutIntensity = intensity;
        look.setMetadata(metadata);
        auto out = CustomFilter::make(nullptr, look)->outputImage(picture);
        ASSERT_TRUE(out);
        auto converted = out->convertedTo(picture.colorSpace());
        for (std::size_t i = 0; i < picture.rgba().size(); i += 4 * 37)
            for (int c = 0; c < 3; ++c) {
                double v = picture.rgba()[i + std::size_t(c)];
                double want = intensity * (1 - v) + (1 - intensity) * v;
                EXPECT_NEAR(converted.rgba()[i + std::size_t(c)], want, 2.0 / 255) << "intensity " << intensity;
            }
    }
}

TEST(LookRenderer, EffectsAreEditedByTheirIds)
{
    auto grainA = CustomEffect(*EffectNode::make(EffectNodeType::grain), platform::UUID::random());
    auto grainB = CustomEffect(*EffectNode::make(EffectNodeType::grain), platform::UUID::random());
    auto leak = CustomEffect(*EffectNode::make(EffectNodeType::lightLeak), platform::UUID::random());
    auto renderer = CustomFilter::make(nullptr, emptyLook(std::nullopt, {grainA, grainB, leak}));
    const auto &chain = renderer->vintageFilter()->vintageRenderFilter()->effectChain();
    auto nodes = [&] { return chain->effects(); };
    ASSERT_EQ(nodes().size(), 3u);

    // Two effects of one title: toggling the second hides the second, not the first.
    renderer->toggleVisibility(grainB);
    EXPECT_EQ(nodes(), (std::vector<EffectNode::Ptr>{grainA.effect(), leak.effect()}));
    renderer->toggleVisibility(grainB);
    EXPECT_EQ(nodes(), (std::vector<EffectNode::Ptr>{grainA.effect(), grainB.effect(), leak.effect()}));
    renderer->remove(grainB);
    EXPECT_EQ(nodes(), (std::vector<EffectNode::Ptr>{grainA.effect(), leak.effect()}));
    ASSERT_EQ(renderer->effects().size(), 2u);
    EXPECT_EQ(renderer->effects()[0].id(), grainA.id());
    renderer->remove(grainB);  // no longer there: nothing changes
    EXPECT_EQ(nodes().size(), 2u);
    renderer->toggleVisibility(grainA);
    renderer->toggleVisibility(leak);
    renderer->toggleVisibility(grainA);
    EXPECT_EQ(nodes(), (std::vector<EffectNode::Ptr>{grainA.effect()})) << "shown again at its place";
}

TEST(LookRenderer, ToneWheelsGiveLiftGammaAndGain)
{
    auto look = emptyLook();
    CustomLook::ToolGroups tools;
    tools.toneValues = CustomLook::ToneValues{{Tones::highlights(), {0.1, 0.4, 0}}, {Tones::shadows(), {0.1, 0.4, 0}}};
    CustomLook wheeled(look.metadata(), tools, std::nullopt, std::nullopt, {});
    auto renderer = CustomFilter::make(nullptr, wheeled);
    EXPECT_EQ(renderer->liftGammaGain().gain(), UIColor::fromHSL(0.1, 0.4, 0.25));
    EXPECT_EQ(renderer->liftGammaGain().lift(), UIColor::fromHSL(0.1, 0.2, 0.25));
    EXPECT_EQ(renderer->liftGammaGain().gamma(), UIColor::fromHSL(0, 0, 0.5));
}

// A still taken in an orientation: the landscape orientations map it as a landscape photo,
// every other one as a portrait photo; for photo output an instant-film look crops it to
// its print, for the viewfinder it keeps its size.
TEST(LookRenderer, AStillTakenInAnOrientationUsesItsMappingAndPhotosAreCroppedToThePrint)
{
    auto print = CustomEffect(*EffectNode::make(EffectNodeType::timeZero), platform::UUID::random());
    const auto *croppable = dynamic_cast<const Croppable *>(print.effect()->effect().get());
    ASSERT_NE(croppable, nullptr);
    auto renderer = CustomFilter::make(nullptr, emptyLook(std::nullopt, {print}));
    EXPECT_EQ(renderer->uvMapType(), UVMapType::ImportVideo);
    const auto picture = rampPicture(120, 200);
    using O = DeviceOrientation;
    const struct {
        O orientation;
        UVMapType mapping;
    } rows[] = {{O::portrait, UVMapType::CamPhotoPortrait},      {O::portraitUpsideDown, UVMapType::CamPhotoPortrait},
                {O::faceUp, UVMapType::CamPhotoPortrait},        {O::faceDown, UVMapType::CamPhotoPortrait},
                {O::unknown, UVMapType::CamPhotoPortrait},       {O::landscapeLeft, UVMapType::CamPhotoLandscape},
                {O::landscapeRight, UVMapType::CamPhotoLandscape}};
    for (const auto &row : rows) {
        renderer->setUVMapType(UVMapType::ImportVideo);
        auto out = renderer->outputImage(picture, row.orientation, RenderDestination::viewfinder);
        ASSERT_TRUE(out);
        EXPECT_EQ(renderer->uvMapType(), row.mapping) << int(row.orientation);
        EXPECT_EQ(renderer->vintageFilter()->uvMapType(), row.mapping) << int(row.orientation);
        EXPECT_EQ(out->width(), 120);
        EXPECT_EQ(out->height(), 200);
    }
    auto photo = renderer->outputImage(picture, O::portrait, RenderDestination::photoOutput);
    ASSERT_TRUE(photo);
    EXPECT_EQ(renderer->vintageFilter()->renderDest(), RenderDestination::photoOutput);
    const auto aspect = croppable->cropAspect();
    EXPECT_EQ(photo->width(), int(aspect.y * 120.0f));
    EXPECT_EQ(photo->height(), int(aspect.x * 200.0f));
    EXPECT_LT(photo->width(), 120);
}

// Position offsets switched on the renderer reach its overlay system and the frame
// systems among the look's effects, hidden ones too.
TEST(LookRenderer, PositionOffsetsReachTheOverlaysAndTheFrameSystems)
{
    auto frames = CustomEffect(*EffectNode::make(EffectNodeType::frameSystem), platform::UUID::random());
    auto grain = CustomEffect(*EffectNode::make(EffectNodeType::grain), platform::UUID::random());
    auto renderer = CustomFilter::make(nullptr, emptyLook(std::nullopt, {grain, frames}));
    auto *node = dynamic_cast<FrameSystemNode *>(frames.effect()->effect().get());
    ASSERT_NE(node, nullptr);
    const auto &system = renderer->vintageFilter()->overlaySystemFilter()->overlaySystem();
    ASSERT_TRUE(system);
    EXPECT_TRUE(renderer->enablePositionOffsets());
    EXPECT_TRUE(node->enablePositionOffset);
    renderer->toggleVisibility(frames);
    renderer->setEnablePositionOffsets(false);
    EXPECT_FALSE(renderer->enablePositionOffsets());
    EXPECT_FALSE(system->enableOverlayOffsetting());
    EXPECT_FALSE(node->enablePositionOffset);
    renderer->setEnablePositionOffsets(true);
    EXPECT_TRUE(system->enableOverlayOffsetting());
    EXPECT_TRUE(node->enablePositionOffset);
}

lutrix::Cube invertingCube()
{
    // Size 2: each channel becomes 1 − v (trilinear, exact on a line).
    std::vector<lutrix::RGB> values;
    for (int b = 0; b < 2; ++b)
        for (int g = 0; g < 2; ++g)
            for (int r = 0; r < 2; ++r)
                values.push_back({float(1 - r), float(1 - g), float(1 - b), 0.25f});
    return lutrix::Cube(std::nullopt, std::nullopt, std::nullopt, 2, {}, values);
}

// The last stage made over a render filter of the caller's: the cube is a plain cube
// stage (its stored alpha unused, no intensity of its own), the render filter is the
// one given, and the orientation lock and performance mode set on the stage reach it.
TEST(VintageCIFilter, OverAGivenRenderFilterTheCubeIsAPlainStage)
{
    auto chain = std::make_shared<EffectChain>();
    auto grain = *EffectNode::make(EffectNodeType::grain);
    chain->configure(EffectChainConfig({grain}));
    auto render = VintageRenderFilter::make(chain);
    ASSERT_TRUE(render);
    VintageCIFilter stage(std::make_shared<OverlaySystem>(std::nullopt, std::nullopt, std::nullopt, 30.0f),
                          invertingCube(), *render);
    EXPECT_EQ(stage.vintageRenderFilter(), *render);
    EXPECT_FALSE(stage.cube());
    stage.setLutIntensity(0.3);
    EXPECT_EQ(stage.lutIntensity(), 1.0) << "a plain cube stage has no intensity";

    // The chain's grain is left out, so that the cube's result shows alone.
    (*render)->setEnableEffects(false);
    const auto picture = rampPicture(40, 30);
    stage.setInputImage(picture);
    auto out = stage.outputImage();
    ASSERT_TRUE(out);
    auto converted = out->convertedTo(picture.colorSpace());
    for (std::size_t i = 0; i < picture.rgba().size(); i += 4 * 37)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(converted.rgba()[i + std::size_t(c)], 1 - picture.rgba()[i + std::size_t(c)], 2.0 / 255);
    EXPECT_NEAR(converted.rgba()[3], 1.0, 1e-6) << "the cube's alpha is not used";

    auto *cachable = dynamic_cast<NoiseCachable *>(grain->effect().get());
    ASSERT_NE(cachable, nullptr);
    stage.setPerformanceMode(VintageRenderFilter::PerformanceMode::quality);
    EXPECT_EQ((*render)->performanceMode(), VintageRenderFilter::PerformanceMode::quality);
    EXPECT_FALSE(cachable->cachingEnabled);
    stage.setPerformanceMode(VintageRenderFilter::PerformanceMode::performance);
    EXPECT_TRUE(cachable->cachingEnabled);
    stage.setLockEffectOrientation(true);
    EXPECT_TRUE((*render)->lockEffectOrientation());
    stage.setLockEffectOrientation(false);
    EXPECT_FALSE((*render)->lockEffectOrientation());

    // A cube set afterwards is a cube with an intensity, from 1.
    stage.setCube(invertingCube());
    EXPECT_EQ(stage.lutIntensity(), 1.0);
    stage.setLutIntensity(0.3);
    EXPECT_EQ(stage.lutIntensity(), 0.3);
    stage.setCube(invertingCube());
    EXPECT_EQ(stage.lutIntensity(), 0.3) << "a new cube keeps the intensity";
}

// A photo through the last stage alone: its orientation picks the mapping, photo
// output crops to the print, and without a picture there is nothing.
TEST(VintageCIFilter, APhotoTakenInAnOrientationIsMappedAndCropped)
{
    auto chain = std::make_shared<EffectChain>();
    auto print = *EffectNode::make(EffectNodeType::timeZero);
    chain->configure(EffectChainConfig({print}));
    VintageCIFilter stage(std::make_shared<OverlaySystem>(std::nullopt, std::nullopt, std::nullopt, 30.0f), std::nullopt,
                          1.0, chain);
    EXPECT_FALSE(stage.outputImage(std::nullopt, DeviceOrientation::portrait, RenderDestination::photoOutput));
    const auto picture = rampPicture(120, 200);
    auto landscape = stage.outputImage(picture, DeviceOrientation::landscapeRight, RenderDestination::viewfinder);
    ASSERT_TRUE(landscape);
    EXPECT_EQ(stage.uvMapType(), UVMapType::CamPhotoLandscape);
    EXPECT_EQ(landscape->width(), 120);
    auto photo = stage.outputImage(picture, DeviceOrientation::faceDown, RenderDestination::photoOutput);
    ASSERT_TRUE(photo);
    EXPECT_EQ(stage.uvMapType(), UVMapType::CamPhotoPortrait);
    EXPECT_EQ(stage.renderDest(), RenderDestination::photoOutput);
    const auto aspect = dynamic_cast<const Croppable &>(*print->effect()).cropAspect();
    EXPECT_EQ(photo->width(), int(aspect.y * 120.0f));
    EXPECT_EQ(photo->height(), int(aspect.x * 200.0f));
}

// One frame of a movie (the one shown at `at` seconds) as raw pixels of `pixelFormat`,
// through ffmpeg's `filters` when given.
std::vector<std::uint8_t> grabFrame(const std::string &movie, double at, const char *pixelFormat, const fs::path &out,
                                    const std::string &filters = {})
{
    auto command = "ffmpeg -v error -y -ss " + std::to_string(at) + " -i '" + movie + "' -frames:v 1 " +
                   (filters.empty() ? "" : "-vf " + filters + " ") + "-pix_fmt " + pixelFormat + " -f rawvideo '" +
                   out.string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream in(out, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A clip of ffmpeg's test source `source` in `folder` (H.264 with `options`); empty when
// ffmpeg fails.
fs::path makeClip(const fs::path &folder, const std::string &source, const std::string &options)
{
    fs::create_directories(folder);
    auto clip = folder / "clip.mp4";
    auto make = "ffmpeg -v error -y -f lavfi -i " + source + " -c:v libx264 " + options + " -pix_fmt yuv420p '" +
                clip.string() + "'";
    return std::system(make.c_str()) == 0 ? clip : fs::path();
}

TEST(LookRendererExport, ATimecodeRunsInTheExportedClip)
{
    testing_support::ensureOffscreenApplication<QGuiApplication>("PatinorOverlayTests");
    auto folder = fs::temp_directory_path() / "look-export";
    auto clip = makeClip(folder, "color=c=0x404040:s=320x240:d=3:r=30", "");
    ASSERT_FALSE(clip.empty());

    auto timecode = Timecode::make();
    timecode->setFormat(Timecode::Format::hoursMinutesSeconds);
    timecode->setFont(TextOverlay::fontForDecoding("DejaVuSans"));
    auto overlay = Overlay::make([timecode] { return timecode; });
    overlay->setScale(2);
    OverlayMap overlays{{overlay, {C::Left{0.05}, C::Bottom{0.05}}}};
    CustomLook look({"Timed", std::nullopt, std::nullopt, platform::UUID::random(), 1.0}, {}, std::nullopt, std::nullopt,
                    overlays);
    auto renderer = CustomFilter::make(nullptr, look);

    auto asset = appkit::URLAsset::make(clip);
    auto video = appkit::EditedVideo::make({asset}, {}, {}, nullptr, {}, "p", false);
    ASSERT_TRUE(video);
    appkit::Filter &filter = *renderer;
    auto composition = filter.videoComposition(asset, std::nullopt, nullptr, **video, std::nullopt);
    ASSERT_TRUE(composition);
    auto movie = folder / "looked.mp4";
    auto session = appkit::ExportSession::make(asset, appkit::ExportPreset::mediumQuality);
    session->setVideoComposition(composition);
    session->setOutputURL(movie);
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    session->exportAsynchronously([&] {
        std::lock_guard lock(mutex);
        finished = true;
        done.notify_all();
    });
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(done.wait_for(lock, std::chrono::minutes(4), [&] { return finished; }));
    }
    ASSERT_EQ(session->status(), appkit::ExportStatus::completed) << (session->error() ? session->error()->description() : "");
    auto probed = look_tests::shellOutput("ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0 '" +
                                movie.string() + "'");
    EXPECT_EQ(probed, "320,240\n");

    // The overlay's box: from (16, 12) up, the timecode's size at the picture's scale.
    auto at = renderer->overlaySystem()->location(overlay);
    ASSERT_TRUE(at);
    const double s = 240.0 / 1080;
    auto size = timecode->overlaySize();
    const int x0 = int(at->x), x1 = int(std::ceil(at->x + size.width * s)) + 1;
    const int top = 240 - int(std::ceil(at->y + size.height * s)) - 1, bottom = 240 - int(at->y);
    auto first = grabFrame(movie.string(), 0, "gray", folder / "t0.gray");
    auto later = grabFrame(movie.string(), 2.0, "gray", folder / "t2.gray");
    ASSERT_EQ(first.size(), 320u * 240u);
    ASSERT_EQ(later.size(), first.size());
    int differentInside = 0, worstOutside = 0, inkedInside = 0;
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) {
            int d = std::abs(int(first[std::size_t(y * 320 + x)]) - int(later[std::size_t(y * 320 + x)]));
            bool inside = x >= x0 && x < x1 && y >= top && y < bottom;
            // The coder's blocks next to the digits change with them: the rest is
            // compared from 16 pixels off the box.
            bool near = x >= x0 - 16 && x < x1 + 16 && y >= top - 16 && y < bottom + 16;
            if (inside) {
                differentInside += d > 60;
                inkedInside += first[std::size_t(y * 320 + x)] > 180;
            } else if (!near) {
                worstOutside = std::max(worstOutside, d);
            }
        }
    EXPECT_GT(inkedInside, 50) << "white digits in the box";
    EXPECT_GT(differentInside, 10) << "00:00:00 and 00:00:02 differ in their last digit";
    EXPECT_LE(worstOutside, 24) << "the rest of the picture is the same";
}

double meanDifference(const std::vector<std::uint8_t> &a, const std::vector<std::uint8_t> &b)
{
    if (a.size() != b.size() || a.empty())
        return 255;
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        sum += std::abs(int(a[i]) - int(b[i]));
    return sum / double(a.size());
}

class OneLookProvider final : public appkit::FilterProvider {
public:
    explicit OneLookProvider(std::shared_ptr<appkit::Filter> look) : look_(std::move(look)) {}
    std::shared_ptr<appkit::Filter> filter(const appkit::FilterInfo &info) override
    {
        return info.identifier == look_->identifier() ? look_ : nullptr;
    }

private:
    std::shared_ptr<appkit::Filter> look_;
};

TEST(LookRendererExport, TheKitsZoomAndCropReachTheLookedFrames)
{
    testing_support::ensureOffscreenApplication<QGuiApplication>("PatinorOverlayTests");
    auto folder = fs::temp_directory_path() / "look-transform";
    auto clip = makeClip(folder, "testsrc=s=320x240:d=1:r=30", "-crf 8");
    ASSERT_FALSE(clip.empty());
    const auto untouched = grabFrame(clip.string(), 0.5, "rgb24", folder / "source.rgb");
    ASSERT_EQ(untouched.size(), 320u * 240u * 3u);

    struct Case {
        const char *name;
        appkit::AffineTransform transform;  // the edit's, picture points to render points, top down
        std::optional<appkit::Size> crop;
        const char *reference;  // the same picture as ffmpeg's filters make it
        int width, height;
    };
    for (const Case &c : {Case{"zoomed twice on the middle", {2, 0, 0, 2, -160, -120}, std::nullopt,
                               "crop=160:120:80:60,scale=320:240", 320, 240},
                          Case{"zoomed twice on the top left", {2, 0, 0, 2, 0, 0}, std::nullopt,
                               "crop=160:120:0:0,scale=320:240", 320, 240},
                          Case{"cropped to 200 rows", {}, appkit::Size{320, 200}, "crop=320:200:0:0", 320, 200}}) {
        SCOPED_TRACE(c.name);
        auto renderer = CustomFilter::make(nullptr, emptyLook());
        appkit::EditFields whole;
        whole.start = appkit::MediaTime::zero();
        whole.end = appkit::MediaTime::make(100, 1);  // clamped to the clip
        whole.transform = c.transform;
        whole.cropSize = c.crop;
        // The clip's edit names the look (a project without one takes the plain road).
        appkit::EditFields clipEdit;
        clipEdit.filter = renderer->info();
        auto asset = appkit::URLAsset::make(clip);
        auto video = appkit::EditedVideo::make({asset}, {{asset, appkit::Edit::make(asset, clipEdit)}}, {},
                                               appkit::Edit::make(nullptr, whole), {}, "p", false);
        ASSERT_TRUE(video);
        auto exporter = appkit::VideoExporter::make(*video, std::make_shared<OneLookProvider>(renderer));
        std::optional<appkit::ExportResult> result;
        exporter->exportMovie("Looked", appkit::FileType::mpeg4, [&](appkit::ExportResult r) { result = std::move(r); });
        ASSERT_TRUE(platform::dispatch::MainQueue::runUntil([&] { return result.has_value(); }, std::chrono::minutes(4)));
        ASSERT_TRUE(result->has_value()) << result->error().description();
        EXPECT_EQ(exporter->lastRoad(), appkit::VideoExporter::Road::look);
        const auto movie = (*result)->url;
        EXPECT_EQ(look_tests::shellOutput("ffprobe -v error -select_streams v:0 -show_entries stream=width,height "
                                          "-of csv=p=0 '" + movie.string() + "'"),
                  std::to_string(c.width) + "," + std::to_string(c.height) + "\n");
        const auto looked = grabFrame(movie.string(), 0.5, "rgb24", folder / "looked.rgb");
        const auto want = grabFrame(clip.string(), 0.5, "rgb24", folder / "want.rgb", c.reference);
        ASSERT_EQ(want.size(), std::size_t(c.width) * std::size_t(c.height) * 3);
        // Two codings and a bilinear resampling apart: a few levels on average. Drawn
        // without the transform it would be the untouched picture, far off.
        EXPECT_LT(meanDifference(looked, want), 6.0);
        if (want.size() == untouched.size()) {
            EXPECT_GT(meanDifference(untouched, want), 20.0) << "the fixture tells the transform from none";
        }
        fs::remove(movie);
    }
}

// A clip's composition: its render size grows by the inverse of the render scale and its
// frames take the given duration; each frame goes through the colour tools, the cube and
// the chain while colour and effects are on, and through none of them (overlays and frame
// systems only) when they are switched off.
TEST(LookRendererExport, ColourAndEffectsSwitchedOffLeaveTheFramesToTheOverlays)
{
    auto folder = fs::temp_directory_path() / "look-switches";
    auto clip = makeClip(folder, "color=c=0x404040:s=64x48:d=1:r=30", "");
    ASSERT_FALSE(clip.empty());
    auto grain = CustomEffect(*EffectNode::make(EffectNodeType::grain), platform::UUID::random());
    auto renderer = CustomFilter::make(nullptr, emptyLook(invertingCube(), {grain}), 0.5f);
    auto asset = appkit::URLAsset::make(clip);
    auto video = appkit::EditedVideo::make({asset}, {}, {}, nullptr, {}, "p", false);
    ASSERT_TRUE(video);
    const auto duration = appkit::MediaTime::make(1, 25);
    auto composition = renderer->videoComposition(asset, std::nullopt, nullptr, **video, duration);
    ASSERT_TRUE(composition);
    EXPECT_EQ(composition->renderSize.width, 128);
    EXPECT_EQ(composition->renderSize.height, 96);
    EXPECT_EQ(composition->frameDuration.value, 1);
    EXPECT_EQ(composition->frameDuration.timescale, 25);
    ASSERT_TRUE(composition->renderFrame);

    auto grey = [] {
        auto frame = platform::media::PixelBuffer::make(64, 48, platform::media::pixel_format::bgra32);
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x) {
                std::uint8_t *p = frame->row(0, y) + x * 4;
                p[0] = p[1] = p[2] = 0x40;
                p[3] = 0xFF;
            }
        return appkit::Image(std::move(frame));
    };
    auto meanGreen = [](const appkit::Image &frame) {
        double sum = 0;
        for (int y = 0; y < frame->height(); ++y)
            for (int x = 0; x < frame->width(); ++x)
                sum += frame->row(0, y)[x * 4 + 1];
        return sum / (frame->width() * frame->height());
    };
    const auto at = appkit::MediaTime::make(0, 30);
    auto looked = composition->renderFrame(grey(), at);
    ASSERT_TRUE(looked);
    EXPECT_GT(meanGreen(looked), 150) << "the cube inverts the grey";
    EXPECT_TRUE(renderer->vintageFilter()->vintageRenderFilter()->enableEffects());

    renderer->setEnableColorAndEffects(false);
    auto plain = composition->renderFrame(grey(), at);
    ASSERT_TRUE(plain);
    EXPECT_FALSE(renderer->vintageFilter()->enableColorAndEffects());
    EXPECT_FALSE(renderer->vintageFilter()->vintageRenderFilter()->enableEffects());
    for (int y = 0; y < 48; y += 7)
        for (int x = 0; x < 64; x += 9)
            for (int c = 0; c < 3; ++c)
                ASSERT_NEAR(int(plain->row(0, y)[x * 4 + c]), 0x40, 1) << "no cube, no grain at " << x << "," << y;
}

}  // namespace
}  // namespace patinor
