// The paired-watch link through the presenter on the simulated phone, with the
// recording session playing the watch: commands carried out or refused, contexts at
// most every 0.1 s ending with the newest, JPEG previews at a fifth of the frame's
// size turned upright, three in flight at most.

#include <App/Presenter/CameraPresenter.h>
#include <App/Presenter/WatchLink.h>

#include <App/CaptureModes/PhotoCaptureMode.h>
#include <Camera/Camera.h>
#include <Patinor/TexturePool.h>
#include <Platform/Dispatch/Dispatch.h>
#include <Platform/Image/Image.h>
#include <Platform/Watch/Session.h>
#include <App/ImageProcessing/ImageProcessingModel.h>
#include <Patinor/ViewfinderEngine.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstring>
#include <limits>

#include "PresenterOverSettingsFixture.h"

namespace app_test {
namespace {

namespace watch = platform::watch;

class WatchLinkTest : public PresenterOverSettingsFixture {
protected:
    void SetUp() override
    {
        CaptureModeFixture::SetUp();
        watch::Session::setShared(session_);
        start("vantor-watch-link");
        reload();
        ASSERT_TRUE(presenter_->watchLink());
        EXPECT_TRUE(session_->activateCalled());
    }
    void TearDown() override
    {
        watch::Session::setShared(nullptr);
        PresenterOverSettingsFixture::TearDown();
    }
    void activate(bool reachable)
    {
        session_->completeActivation(watch::ActivationState::activated);
        session_->setReachable(reachable);
        platform::dispatch::MainQueue::drain();
    }
    void receive(const watch::Dictionary &message)
    {
        session_->receive(message);
        settle();
    }
    std::shared_ptr<watch::RecordingSession> session_ = std::make_shared<watch::RecordingSession>();
};

watch::Dictionary watchMessage(std::initializer_list<std::pair<const std::string, watch::Value>> entries) { return entries; }

}  // namespace

// Commands: an unknown mode ends the message before the zoom; a camera outside the
// table is skipped and the timer still set; values that are not finite or out of
// range change nothing; messages while the app is not active are dropped.
TEST_F(WatchLinkTest, CommandsAreCarriedOutOrRefused)
{
    const auto photo = [&] { return std::dynamic_pointer_cast<PhotoCaptureMode>(presenter_->currentCaptureMode()); };
    auto &camera = *presenter_->cameraModel()->camera();
    const double zoom = camera.zoomFactor();
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char *name;
        watch::Dictionary message;
        TimedShotState timer;
    };
    const Case cases[] = {
        {"unknown mode, then a zoom", watchMessage({{"modeSwitched", std::int64_t(7)}, {"setZoom", 2.0}}), TimedShotState::off()},
        {"camera 9, then a timer", watchMessage({{"setCamera", std::int64_t(9)}, {"timerActivated", 3.0}}), TimedShotState::on(3)},
        {"timer NaN", watchMessage({{"timerActivated", nan}}), TimedShotState::on(3)},
        {"timer of a day", watchMessage({{"timerActivated", 86400.0}}), TimedShotState::on(3)},
        {"timer 0", watchMessage({{"timerActivated", 0.0}}), TimedShotState::off()},
        {"zoom infinite", watchMessage({{"setZoom", inf}}), TimedShotState::off()},
        {"zoom beyond the camera", watchMessage({{"setZoom", camera.maxAvailableZoom() + 1}}), TimedShotState::off()},
        {"mode NaN", watchMessage({{"modeSwitched", nan}}), TimedShotState::off()},
        {"capture false, flip as text", watchMessage({{"capturePressed", false}, {"flipCamera", std::string("yes")}}),
         TimedShotState::off()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        receive(c.message);
        ASSERT_TRUE(photo()) << "still the photo mode";
        EXPECT_EQ(photo()->shotTimerState(), c.timer);
        EXPECT_DOUBLE_EQ(camera.zoomFactor(), zoom);
        EXPECT_EQ(camera.device()->position(), platform::capture::DevicePosition::back);
    }

    presenter_->appWillResignActive();
    receive(watchMessage({{"modeSwitched", std::int64_t(1)}}));
    EXPECT_TRUE(photo()) << "dropped while the app is not active";
    presenter_->appBecameActive();
    receive(watchMessage({{"modeSwitched", std::int64_t(1)}}));
    EXPECT_TRUE(pumpUntil([&] { return presenter_->currentCaptureMode()->captureModeType() == CaptureModeType::video; },
                          std::chrono::milliseconds(10)));
    settle();
}

// The context has its eight keys; three updates within 50 ms all reach the watch, in
// order: the first at once, each later one 0.1 s after the one before it in line
// (the last about 0.2 s after the first).
TEST_F(WatchLinkTest, ContextsAreSpacedAndEveryOneGoesInOrder)
{
    presenter_->sendWatchContext();
    EXPECT_TRUE(session_->contexts().empty()) << "not before the session is activated";
    activate(false);
    clock_->advance(std::chrono::milliseconds(200));
    platform::dispatch::MainQueue::drain();
    const auto before = session_->contexts().size();
    presenter_->sendWatchContext();
    ASSERT_EQ(session_->contexts().size(), before + 1);
    const auto first = session_->contexts().back();
    for (const char *key : {"appMode", "isRecording", "currentCamera", "availableCameras", "timerActivated", "isRAW",
                            "appOpen", "transferTime"})
        EXPECT_TRUE(first.contains(key)) << key;
    EXPECT_EQ(std::get<std::int64_t>(first.at("appMode")), 0);
    EXPECT_EQ(std::get<bool>(first.at("appOpen")), true);
    const auto &record = std::get<watch::Bytes>(first.at("currentCamera"));
    EXPECT_EQ(nlohmann::json::parse(record.begin(), record.end()), nlohmann::json({{"sensor", 0}, {"zoom", "1"}}));
    const auto &cameras = std::get<std::vector<watch::Bytes>>(first.at("availableCameras"));
    ASSERT_FALSE(cameras.empty());
    EXPECT_EQ(nlohmann::json::parse(cameras.front().begin(), cameras.front().end()), nlohmann::json({{"sensor", 3}}));

    clock_->advance(std::chrono::milliseconds(20));
    presenter_->appWillResignActive();  // a context with "appOpen" false
    clock_->advance(std::chrono::milliseconds(20));
    presenter_->appBecameActive();  // and the newest, true again
    platform::dispatch::MainQueue::drain();
    EXPECT_EQ(session_->contexts().size(), before + 1) << "waiting";
    clock_->advance(std::chrono::milliseconds(85));  // 0.125 s: 0.1 s after the second came
    platform::dispatch::MainQueue::drain();
    ASSERT_EQ(session_->contexts().size(), before + 2);
    EXPECT_EQ(std::get<bool>(session_->contexts().back().at("appOpen")), false);
    clock_->advance(std::chrono::milliseconds(90));  // 0.215 s: the third waits its 0.1 s after it
    platform::dispatch::MainQueue::drain();
    EXPECT_EQ(session_->contexts().size(), before + 2);
    clock_->advance(std::chrono::milliseconds(20));  // 0.235 s
    platform::dispatch::MainQueue::drain();
    ASSERT_EQ(session_->contexts().size(), before + 3);
    EXPECT_EQ(std::get<bool>(session_->contexts().back().at("appOpen")), true);
    clock_->advance(std::chrono::milliseconds(300));
    platform::dispatch::MainQueue::drain();
    EXPECT_EQ(session_->contexts().size(), before + 3);
}

// A preview is a JPEG of a fifth of the frame's size, turned upright for portrait
// (the frame's left edge at the top); a fourth frame while three are in flight is
// dropped, and an answer makes room again.
TEST_F(WatchLinkTest, PreviewFramesAreSmallJpegsThreeInFlight)
{
    activate(true);
    // Frames come from the test alone, not from the viewfinder as well.
    presenter_->imageProcessingModel()->viewfinderEngine()->setWatchCallback({});
    namespace gpu = platform::gpu;
    auto pool = patinor::MetalTexturePool::make({320, 180, 1}, gpu::TextureUsage::shaderRead | gpu::TextureUsage::renderTarget,
                                                gpu::PixelFormat::bgra8Unorm, gpu::StorageMode::shared, 1);
    auto texture = pool->getUnusedTexture();
    ASSERT_TRUE(texture.has_value());
    std::vector<std::uint8_t> bgra(320 * 180 * 4);
    for (int y = 0; y < 180; ++y)
        for (int x = 0; x < 320; ++x) {
            // Left half red, right half blue.
            const std::uint8_t px[4] = {std::uint8_t(x < 160 ? 0 : 255), 0, std::uint8_t(x < 160 ? 255 : 0), 255};
            std::memcpy(&bgra[(std::size_t(y) * 320 + std::size_t(x)) * 4], px, 4);
        }
    ASSERT_TRUE(texture->texture->replaceRegion(gpu::makeRegion(320, 180), 0, bgra.data(), 320 * 4).has_value());
    auto &link = *presenter_->watchLink();
    for (int i = 0; i < 4; ++i)
        link.sendPreviewFrame(*texture->texture);
    ASSERT_EQ(session_->dataSent().size(), 3u) << "three in flight";
    const auto jpeg = platform::image::Image::fromData(session_->dataSent().front());
    ASSERT_TRUE(jpeg.has_value());
    EXPECT_EQ(jpeg->width(), 36);
    EXPECT_EQ(jpeg->height(), 64);
    const auto &px = jpeg->rgba();
    const auto at = [&](int x, int y, int c) { return px[(std::size_t(y) * 36 + std::size_t(x)) * 4 + std::size_t(c)]; };
    EXPECT_GT(at(18, 5, 0), 0.8f) << "the frame's left (red) at the top";
    EXPECT_LT(at(18, 5, 2), 0.2f);
    EXPECT_GT(at(18, 58, 2), 0.8f) << "its right (blue) at the bottom";

    EXPECT_TRUE(session_->answerOldest(true));
    EXPECT_TRUE(session_->answerOldest(false));
    platform::dispatch::MainQueue::drain();
    EXPECT_EQ(link.framesInFlight(), 1);
    link.sendPreviewFrame(*texture->texture);
    EXPECT_EQ(session_->dataSent().size(), 4u);
    session_->setReachable(false);
    link.sendPreviewFrame(*texture->texture);
    EXPECT_EQ(session_->dataSent().size(), 4u) << "nothing while the watch is out of reach";
}

// The scalar preview routine against cells worked out by hand: a 10 × 5 frame of
// distinct columns becomes 2 × 1, then turned.
TEST(WatchPreviewPixels, BoxAverageAndQuarterTurns)
{
    std::vector<float> rgba(10 * 5 * 4);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 10; ++x)
            for (int c = 0; c < 4; ++c)
                rgba[(std::size_t(y) * 10 + std::size_t(x)) * 4 + std::size_t(c)] = float(x);
    const auto flat = app::watchPreviewPixels(10, 5, rgba, 0);
    ASSERT_EQ(flat.width, 2);
    ASSERT_EQ(flat.height, 1);
    EXPECT_FLOAT_EQ(flat.rgba[0], 2.0f);  // columns 0…4
    EXPECT_FLOAT_EQ(flat.rgba[4], 7.0f);  // columns 5…9
    const auto turned = app::watchPreviewPixels(10, 5, rgba, 1);
    ASSERT_EQ(turned.width, 1);
    ASSERT_EQ(turned.height, 2);
    EXPECT_FLOAT_EQ(turned.rgba[0], 2.0f);  // clockwise: the left at the top
    EXPECT_FLOAT_EQ(turned.rgba[4], 7.0f);
    const auto upsideDown = app::watchPreviewPixels(10, 5, rgba, 2);
    EXPECT_FLOAT_EQ(upsideDown.rgba[0], 7.0f);
    EXPECT_EQ(app::watchPreviewQuarterTurns(1), 1);
    EXPECT_EQ(app::watchPreviewQuarterTurns(3), 0);
    EXPECT_EQ(app::watchPreviewQuarterTurns(6), 1);
    EXPECT_TRUE(app::watchPreviewPixels(10, 5, std::vector<float>(3), 0).rgba.empty()) << "short input";
}

}  // namespace app_test
