// The presenter's external-display manager on the offscreen platform started with two
// screens: the clean feed fills the last screen while the setting is on and joins the
// viewfinder engine (a frame the engine draws reaches the external window), goes at
// once when the setting is switched off or its screen is removed, ignores screens it
// does not use, and shows one window at most when screens connect one after another.

#include <App/ExternalDisplay/ExternalDisplayManager.h>

#include <App/ImageProcessing/ImageProcessingModel.h>
#include <App/Services/OutsideServices.h>
#include <App/Settings/KeyValueStore.h>
#include <App/Settings/SettingsProviders.h>

#include <Patinor/PixelBufferColorSpace.h>
#include <Patinor/ScreenRenderers.h>
#include <Patinor/TexturePool.h>
#include <Patinor/ViewfinderEngine.h>
#include <Patinor/ViewfinderHandoff.h>
#include <Platform/Capture/Simulated.h>
#include <Platform/Dispatch/Dispatch.h>
#include <Platform/GPUWidgets/RenderWidget.h>
#include <Platform/GPUWidgets/TwoOffscreenScreens.h>

#include <QApplication>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace app_test {
namespace {

using namespace app;
namespace gpu = platform::gpu;

struct RecordedAnalytics final : AnalyticsEventLogger {
    std::vector<std::string> events;
    void setUserID(const std::string &) override {}
    void setUserProperty(const std::string &, const std::optional<std::string> &) override {}
    void logEvent(const std::string &name, const AnalyticsParameters &) override { events.push_back(name); }
};

class ExternalDisplayManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(QGuiApplication::screens().size(), 2) << "the test starts the offscreen platform with two screens";
        platform::dispatch::MainQueue::bindToCurrentThread();
        backend_ = platform::capture::simulated::SimulatedBackend::make("iPhone14,2");
        platform::capture::setBackend(backend_);
        settings_ = std::make_shared<AppSettingsProvider>(std::make_shared<InMemoryKeyValueStore>());
        model_ = ImageProcessingModel::make(camera::Camera::make(), settings_);
        analytics_ = std::make_shared<RecordedAnalytics>();
        OutsideServices::setAnalytics(analytics_);
        manager_ = ExternalDisplayManager::make(settings_->viewfinder(), model_, [this] { return orientation_; });
    }
    void TearDown() override
    {
        manager_.reset();
        model_.reset();
        OutsideServices::setAnalytics(nullptr);
        platform::dispatch::MainQueue::drain();
        platform::capture::setBackend(nullptr);
    }
    QScreen *builtIn() const { return QGuiApplication::screens().at(0); }
    QScreen *monitor() const { return QGuiApplication::screens().at(1); }
    std::shared_ptr<patinor::ViewfinderEngine> engine() const { return model_->viewfinderEngine(); }
    // The feed's window is up on `screen` and the engine draws into its renderer.
    bool shownOn(QScreen *screen) const
    {
        const auto *d = manager_->currentExternalDisplay();
        return d && d->screen == screen && d->window && d->window->isVisible() &&
               engine()->externalDisplayRenderer() == d->vc->renderer();
    }

    std::shared_ptr<platform::capture::simulated::SimulatedBackend> backend_;
    std::shared_ptr<AppSettingsProvider> settings_;
    std::shared_ptr<ImageProcessingModel> model_;
    std::shared_ptr<RecordedAnalytics> analytics_;
    std::shared_ptr<ExternalDisplayManager> manager_;
    int orientation_ = 3;
};

}  // namespace

// On: the feed fills the monitor, sized to it, and a frame through the engine reaches
// it; off: the window is gone and the engine has no external renderer, at once.
TEST_F(ExternalDisplayManagerTest, TheSettingShowsAndClosesTheFeedAtOnce)
{
    EXPECT_EQ(ExternalDisplayManager::existingExternalScreen(), monitor());
    settings_->viewfinder().setCleanFeedEnabled(true);
    manager_->applySetting();
    ASSERT_TRUE(shownOn(monitor()));
    const auto *d = manager_->currentExternalDisplay();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(d->window.get()));
    EXPECT_EQ(d->window->geometry(), monitor()->geometry());
    EXPECT_EQ(d->vc->renderer()->displayState().viewSize,
              (gpu::ViewSize{double(monitor()->geometry().width()), double(monitor()->geometry().height())}));
    EXPECT_EQ(analytics_->events, std::vector<std::string>{"hdmi_monitor_connected"});

    // A green frame through the engine shows on the monitor.
    engine()->configure({64, 36, 1}, gpu::PixelFormat::bgra8Unorm, patinor::PixelBufferColorSpace::REC_709());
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
    engine()->viewfinderBuffer().pushUpdatedTexture(*texture);
    const auto centre = [&] {
        const QImage shown = d->window->shownImage();
        return shown.isNull() ? QColor() : shown.pixelColor(shown.width() / 2, shown.height() / 2);
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return centre() == QColor(0, 255, 0); }, 10000)) << centre().name().toStdString();

    // Applied again while shown: the same window stays.
    const QPointer<QWidget> window = d->window.get();
    manager_->applySetting();
    EXPECT_EQ(manager_->currentExternalDisplay()->window.get(), window.data());
    EXPECT_EQ(analytics_->events.size(), 1u);

    settings_->viewfinder().setCleanFeedEnabled(false);
    manager_->applySetting();
    EXPECT_EQ(manager_->currentExternalDisplay(), nullptr);
    EXPECT_EQ(engine()->externalDisplayRenderer(), nullptr);
    EXPECT_TRUE(window.isNull()) << "the window is closed, not left behind";
}

// Screens that come while the setting is off show nothing; while it is on they get the
// feed, and a second connection takes the first window down before the new one comes.
// The removal of a screen not in use changes nothing; of the one in use, removes it.
TEST_F(ExternalDisplayManagerTest, ScreensComeAndGo)
{
    settings_->viewfinder().setCleanFeedEnabled(false);
    Q_EMIT qApp->screenAdded(monitor());
    EXPECT_EQ(manager_->currentExternalDisplay(), nullptr);
    EXPECT_TRUE(analytics_->events.empty());

    settings_->viewfinder().setCleanFeedEnabled(true);
    Q_EMIT qApp->screenAdded(monitor());
    ASSERT_TRUE(shownOn(monitor()));
    const QPointer<QWidget> first = manager_->currentExternalDisplay()->window.get();
    const auto firstRenderer = manager_->currentExternalDisplay()->vc->renderer();

    manager_->screenDidConnect(builtIn());  // another screen connects
    ASSERT_TRUE(shownOn(builtIn()));
    EXPECT_TRUE(first.isNull()) << "one clean-feed window at a time";
    EXPECT_NE(engine()->externalDisplayRenderer(), firstRenderer);
    int windows = 0;
    for (QWidget *w : QApplication::topLevelWidgets())
        windows += w->windowTitle() == QStringLiteral("External Display") && w->isVisible();
    EXPECT_EQ(windows, 1);

    Q_EMIT qApp->screenRemoved(monitor());  // not the one in use
    EXPECT_TRUE(shownOn(builtIn()));
    Q_EMIT qApp->screenRemoved(builtIn());
    EXPECT_EQ(manager_->currentExternalDisplay(), nullptr);
    EXPECT_EQ(engine()->externalDisplayRenderer(), nullptr);
    EXPECT_EQ(analytics_->events, (std::vector<std::string>{"hdmi_monitor_connected", "hdmi_monitor_connected"}));
}

// The monitor's picture turns with the phone: portrait swaps the view's width and
// height; face up keeps the last layout; during a recording (rotation off) nothing turns.
TEST_F(ExternalDisplayManagerTest, ThePictureTurnsWithThePhone)
{
    settings_->viewfinder().setCleanFeedEnabled(true);
    orientation_ = 1;  // portrait when the feed comes up
    manager_->applySetting();
    ASSERT_TRUE(shownOn(monitor()));
    const auto &vc = *manager_->currentExternalDisplay()->vc;
    const QSize size = monitor()->geometry().size();
    struct Step {
        int orientation;
        bool rotationEnabled;
        int quarterTurns;
        QSize viewSize;
    };
    const Step steps[] = {
        {1, true, 1, size.transposed()},  // as it came up
        {3, true, 0, size},
        {2, true, 3, size.transposed()},
        {5, true, 3, size.transposed()},  // face up: as before
        {4, true, 2, size},
        {1, false, 2, size},  // recording: not followed
    };
    bool first = true;
    for (const auto &s : steps) {
        SCOPED_TRACE(s.orientation);
        manager_->setRotationEnabled(s.rotationEnabled);
        if (!first)
            manager_->deviceOrientationChanged(s.orientation);
        first = false;
        EXPECT_EQ(vc.quarterTurns(), s.quarterTurns);
        EXPECT_EQ(vc.viewSize(), s.viewSize);
        EXPECT_EQ(vc.renderer()->displayState().viewSize,
                  (gpu::ViewSize{double(s.viewSize.width()), double(s.viewSize.height())}));
    }
}

}  // namespace app_test

int main(int argc, char **argv)
{
    return platform::gpu::widgets::runOnTwoOffscreenScreens(argc, argv, [&] {
        ::testing::InitGoogleTest(&argc, argv);
        return RUN_ALL_TESTS();
    });
}
