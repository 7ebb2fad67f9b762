// The frame engine fed by the simulated phone camera: its NV12 frames pass
// untouched when nothing asks for a change, carry a baked-in LUT as the CPU
// reference road says when they are recorded, and fold a long exposure of the
// moving disc as a per-pixel maximum or mean worked out here.

#include <Patinor/LUTFilter.h>
#include <Patinor/MetalEngine.h>
#include <Patinor/SlowShutterFilter.h>
#include <Patinor/ViewfinderEngine.h>

#include <Platform/Capture/Device.h>
#include <Platform/Capture/Simulated.h>
#include <Platform/Dispatch/Dispatch.h>
#include <Testing/SimulatedCamera.h>

#include "support/Frames.h"

#include <gtest/gtest.h>

using namespace patinor;
namespace media = platform::media;
namespace capture = platform::capture;
namespace dispatch = platform::dispatch;
using namespace std::chrono_literals;


TEST(SimulatedCameraFrames, PassUntouchedWithNothingToDoAndCarryABakedInLUTWhenRecorded)
{
    auto backend = capture::simulated::SimulatedBackend::make();
    auto camera = testing_support::firstVideoCamera(*backend);
    ASSERT_TRUE(camera);
    MetalEngine engine;
    auto viewfinder = ViewfinderEngine::make();
    engine.attachViewfinder(viewfinder);

    for (int i = 1; i <= 3; ++i) {
        auto frame = backend->renderFrame(*camera, 320, 180, media::pixel_format::yuv420BiPlanarVideoRange);
        ASSERT_TRUE(frame);
        const auto before = frames::planeBytes(*frame);
        engine.receivedVideoFrame(frame, frames::describe(*frame), media::Time::make(i, 30), false);
        engine.waitForFrame();
        EXPECT_EQ(frames::planeBytes(*frame), before) << "frame " << i;
    }
    EXPECT_EQ(viewfinder->receivedTextureCount(), 3u);

    int n = 0;
    const auto table = frames::readCube(std::string(VANTOR_SOURCE_DIR) + "/Patinor/tests/data/grade33.cube", n);
    engine.setLUT(std::make_shared<MetalLUTFilter>(LUTSpecification(frames::lutTexture(table, n, true)), 1.0f,
                                                   PointFilterRenderPrecision::half),
                  true);
    auto frame = backend->renderFrame(*camera, 320, 180, media::pixel_format::yuv420BiPlanarVideoRange);
    const auto before = frames::codesOf(*frame);
    engine.receivedVideoFrame(frame, frames::describe(*frame), media::Time::make(4, 30), true);
    const auto got = frames::codesOf(*frame);
    const auto want = reference::writeBack(before, reference::Matrix::bt709, reference::Matrix::bt709, {8, true},
                                           &table, n, 1.0, 8);
    int changed = 0;
    for (std::size_t i = 0; i < want.y.size(); ++i) {
        ASSERT_NEAR(got.y[i], want.y[i], 2) << "luma " << i;
        changed += got.y[i] != before.y[i];
    }
    for (std::size_t i = 0; i < want.cbcr.size(); ++i)
        ASSERT_NEAR(got.cbcr[i], want.cbcr[i], 2) << "chroma " << i;
    EXPECT_GT(changed, int(want.y.size()) / 4);
}

namespace {

enum class Fold { maximum, mean };
struct ExposureCase {
    const char *name;
    Fold fold;
    int trailCodes;  // how far the folded luma stands off the last frame along the disc's path
};
void PrintTo(const ExposureCase &c, std::ostream *os) { *os << c.name; }

class SlowShutterOnTheMovingDisc : public ::testing::TestWithParam<ExposureCase> {
protected:
    void SetUp() override { dispatch::setClock(clock_); }
    void TearDown() override { dispatch::setClock(nullptr); }
    std::shared_ptr<dispatch::ManualClock> clock_ =
        std::make_shared<dispatch::ManualClock>(dispatch::Clock::TimePoint{1000s});
};

}  // namespace

// One second of 30 fps frames of the simulated scene, its bright disc crossing the
// view, folded by the engine's slow-shutter filter: the frame it hands on equals the
// per-channel maximum (light trails) or mean (motion blur) of every frame's RGB,
// taken here on the scalar reference road and written back as codes.
TEST_P(SlowShutterOnTheMovingDisc, FoldsEveryFrameAsTheReferenceDoes)
{
    const ExposureCase c = GetParam();
    auto backend = capture::simulated::SimulatedBackend::make();
    auto scene = backend->scene();
    scene.movingObject = true;
    backend->setScene(scene);
    auto camera = testing_support::firstVideoCamera(*backend);
    ASSERT_TRUE(camera);

    MetalEngine engine;
    std::shared_ptr<SlowShutterFilter> filter;
    if (c.fold == Fold::maximum)
        filter = std::make_shared<LightTrailsFilter>();
    else
        filter = std::make_shared<MotionBlurFilter>();
    engine.pointFilterChain().appendFilter(filter);

    const reference::Range range{8, true};
    constexpr int kFrames = 30, kWidth = 320, kHeight = 180;
    std::vector<reference::RGB> folded;
    reference::Frame lastIn, got;
    for (int i = 0; i < kFrames; ++i) {
        auto frame = backend->renderFrame(*camera, kWidth, kHeight, media::pixel_format::yuv420BiPlanarVideoRange);
        ASSERT_TRUE(frame);
        lastIn = frames::codesOf(*frame);
        const auto rgb = reference::toRGBImage(lastIn, reference::Matrix::bt709, range, 8);
        if (folded.empty())
            folded = rgb;
        else
            for (std::size_t p = 0; p < rgb.size(); ++p)
                for (std::size_t ch = 0; ch < 3; ++ch)
                    folded[p][ch] = c.fold == Fold::maximum ? std::max(folded[p][ch], rgb[p][ch])
                                                            : folded[p][ch] + (rgb[p][ch] - folded[p][ch]) / (i + 1);
        engine.receivedVideoFrame(frame, frames::describe(*frame), media::Time::make(i, 30), true);
        got = frames::codesOf(*frame);
        clock_->advance(std::chrono::microseconds(1'000'000 / kFrames));
    }

    std::vector<reference::RGB> stored(folded.size());
    for (std::size_t p = 0; p < folded.size(); ++p)
        stored[p] = reference::quantised(folded[p], 8);
    const auto want = reference::fromRGBImage(stored, lastIn, reference::Matrix::bt709, range);
    int moved = 0;
    for (std::size_t i = 0; i < want.y.size(); ++i) {
        ASSERT_NEAR(got.y[i], want.y[i], 1) << "luma " << i;
        moved += std::abs(int(want.y[i]) - int(lastIn.y[i])) > c.trailCodes;
    }
    for (std::size_t i = 0; i < want.cbcr.size(); ++i)
        ASSERT_NEAR(got.cbcr[i], want.cbcr[i], 1) << "chroma " << i;
    // The disc's path, not only the last frame's disc, differs from the last frame.
    EXPECT_GT(moved, 300) << "the disc left no trail";
}

INSTANTIATE_TEST_SUITE_P(Effects, SlowShutterOnTheMovingDisc,
                         ::testing::Values(ExposureCase{"LightTrails", Fold::maximum, 20},
                                           ExposureCase{"MotionBlur", Fold::mean, 5}),
                         [](const auto &info) { return std::string(info.param.name); });
