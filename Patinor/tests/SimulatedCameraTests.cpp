// The frame engine fed by the simulated phone camera: its NV12 frames pass
// untouched when nothing asks for a change, and carry a baked-in LUT as the CPU
// reference road says when they are recorded.

#include <Patinor/LUTFilter.h>
#include <Patinor/MetalEngine.h>
#include <Patinor/ViewfinderEngine.h>

#include <Platform/Capture/Device.h>
#include <Platform/Capture/Simulated.h>

#include "support/Frames.h"

#include <gtest/gtest.h>

using namespace patinor;
namespace media = platform::media;
namespace capture = platform::capture;

namespace {

std::shared_ptr<capture::Device> backCamera(capture::simulated::SimulatedBackend &backend)
{
    for (const auto &d : backend.devices())
        if (d->hasMediaType(capture::MediaType::video))
            return d;
    return nullptr;
}

}  // namespace

TEST(SimulatedCameraFrames, PassUntouchedWithNothingToDoAndCarryABakedInLUTWhenRecorded)
{
    auto backend = capture::simulated::SimulatedBackend::make();
    auto camera = backCamera(*backend);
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
