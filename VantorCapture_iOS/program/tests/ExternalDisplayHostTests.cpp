// The app's external display on the offscreen platform started with two screens: the
// clean feed comes up on the second screen, joins the viewfinder engine once there is
// one (sized to that screen) and shows what the engine draws; when the screen goes,
// or the host does, the engine has no external renderer again; and it follows the
// clean-feed setting while the app runs.

#include <App/Program/ExternalDisplayHost.h>

#include <Patinor/PixelBufferColorSpace.h>
#include <Patinor/ScreenRenderers.h>
#include <Patinor/TexturePool.h>
#include <Patinor/ViewfinderEngine.h>
#include <Patinor/ViewfinderHandoff.h>

#include <Platform/GPUWidgets/ExternalDisplayWindow.h>
#include <Platform/GPUWidgets/RenderWidget.h>
#include <Platform/GPUWidgets/TwoOffscreenScreens.h>

#include <QApplication>
#include <QScreen>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <vector>

namespace gpu = platform::gpu;

namespace {

// Runs the event loop until `done` holds or `timeout` passes; whether it holds.
template<typename Condition>
bool waitUntil(Condition done, std::chrono::milliseconds timeout = std::chrono::seconds(10))
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

}  // namespace

TEST(ExternalDisplayHost, CleanFeedOnTheSecondScreenFollowsTheEngineAndTheScreen)
{
    ASSERT_EQ(QGuiApplication::screens().size(), 2) << "the test starts the offscreen platform with two screens";
    QScreen *second = QGuiApplication::screens().at(1);

    std::shared_ptr<patinor::ViewfinderEngine> engine;  // made later, as the camera screen does
    auto host = std::make_unique<app::ExternalDisplayHost>([&] { return engine; });
    EXPECT_EQ(host->window(), nullptr);
    host->start();
    ASSERT_NE(host->window(), nullptr);
    ASSERT_NE(host->window()->window(), nullptr);
    EXPECT_EQ(host->window()->screen(), second);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(host->window()->window()));
    EXPECT_EQ(host->attachedEngine(), nullptr);
    EXPECT_EQ(host->renderer()->displayState().viewSize,
              (gpu::ViewSize{double(second->geometry().width()), double(second->geometry().height())}));

    // The engine appears: the clean feed joins it within the host's next look.
    engine = patinor::ViewfinderEngine::make();
    ASSERT_TRUE(waitUntil([&] { return host->attachedEngine() == engine; }));
    EXPECT_EQ(engine->externalDisplayRenderer(), host->renderer());

    // A green frame through the engine reaches the external window.
    engine->configure({64, 36, 1}, gpu::PixelFormat::bgra8Unorm, patinor::PixelBufferColorSpace::REC_709());
    auto pool = patinor::MetalTexturePool::make({64, 36, 1}, gpu::TextureUsage::shaderRead | gpu::TextureUsage::renderTarget,
                                                gpu::PixelFormat::bgra8Unorm, gpu::StorageMode::shared, 1);
    auto texture = pool->getUnusedTexture();
    ASSERT_TRUE(texture.has_value());
    std::vector<std::uint8_t> green(64 * 36 * 4);
    for (std::size_t i = 0; i < green.size(); i += 4) {
        const std::uint8_t bgra[4] = {0, 255, 0, 255};
        std::memcpy(&green[i], bgra, 4);
    }
    ASSERT_TRUE(texture->texture->replaceRegion(gpu::makeRegion(64, 36), 0, green.data(), 64 * 4).has_value());
    engine->viewfinderBuffer().pushUpdatedTexture(*texture);
    const auto centre = [&] {
        const QImage shown = host->window()->window()->shownImage();
        return shown.isNull() ? QColor() : shown.pixelColor(shown.width() / 2, shown.height() / 2);
    };
    EXPECT_TRUE(waitUntil([&] { return centre() == QColor(0, 255, 0); })) << centre().name().toStdString();
    EXPECT_EQ(engine->completedDrawCount(), 1u);

    // The screen goes: the engine has no external renderer; it comes back: joined again.
    host->window()->showOn(nullptr);
    EXPECT_EQ(engine->externalDisplayRenderer(), nullptr);
    EXPECT_EQ(host->attachedEngine(), nullptr);
    host->window()->refresh();
    EXPECT_TRUE(waitUntil([&] { return engine->externalDisplayRenderer() == host->renderer(); }));

    // The host goes: so does the engine's external renderer.
    host.reset();
    EXPECT_EQ(engine->externalDisplayRenderer(), nullptr);
}

// The clean-feed switch is followed while the app runs: off at start, nothing shows on
// the second screen and the engine has no external renderer, even when the screens
// change; switched on, the feed comes up on that screen and joins the engine (at once
// through applySetting, or at the host's next look); off again, the window closes and
// the engine lets the renderer go.
TEST(ExternalDisplayHost, CleanFeedFollowsTheSettingWhileTheAppRuns)
{
    ASSERT_EQ(QGuiApplication::screens().size(), 2) << "the test starts the offscreen platform with two screens";
    QScreen *second = QGuiApplication::screens().at(1);
    auto engine = patinor::ViewfinderEngine::make();
    bool enabled = false;
    auto host = std::make_unique<app::ExternalDisplayHost>([&] { return engine; }, [&] { return enabled; });
    host->start();
    const auto shown = [&] { return host->window() && host->window()->window() && host->window()->screen() == second; };
    EXPECT_FALSE(shown());
    EXPECT_EQ(engine->externalDisplayRenderer(), nullptr);
    Q_EMIT qApp->primaryScreenChanged(QGuiApplication::primaryScreen());  // screens looked at again
    QCoreApplication::processEvents();
    EXPECT_FALSE(shown());
    EXPECT_EQ(engine->externalDisplayRenderer(), nullptr);

    struct Step {
        bool on;
        bool applyAtOnce;  // else the host's own look at the setting
    };
    for (const Step step : {Step{true, true}, Step{false, true}, Step{true, false}, Step{false, false}}) {
        SCOPED_TRACE(std::string(step.on ? "on" : "off") + (step.applyAtOnce ? ", applied at once" : ", followed"));
        enabled = step.on;
        if (step.applyAtOnce) {
            host->applySetting();
            EXPECT_EQ(shown(), step.on);
        }
        ASSERT_TRUE(waitUntil([&] {
            return shown() == step.on && (engine->externalDisplayRenderer() == host->renderer()) == step.on &&
                   (host->attachedEngine() == engine) == step.on;
        }));
        if (step.on) {
            EXPECT_TRUE(QTest::qWaitForWindowExposed(host->window()->window()));
        }
    }

    // Off when the host goes: the engine keeps no renderer either way.
    enabled = true;
    host->applySetting();
    ASSERT_TRUE(waitUntil([&] { return engine->externalDisplayRenderer() == host->renderer(); }));
    host.reset();
    EXPECT_EQ(engine->externalDisplayRenderer(), nullptr);
}

int main(int argc, char **argv)
{
    return platform::gpu::widgets::runOnTwoOffscreenScreens(argc, argv, [&] {
        ::testing::InitGoogleTest(&argc, argv);
        return RUN_ALL_TESTS();
    });
}
