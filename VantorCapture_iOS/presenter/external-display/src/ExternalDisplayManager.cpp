/*
 * Keeps at most one clean-feed window and the engine's external renderer in step with the setting
 * and the screens. Screen signals and applySetting() lead to screenDidConnect() or
 * screenDidDisconnect(), which create or drop the window, its view controller and the renderer
 * handed to the engine. The view controller turns the device's orientation into a quarter turn and
 * a view size for that renderer. The state they share is current_, which is empty while no feed is
 * shown.
 */
#include <App/ExternalDisplay/ExternalDisplayManager.h>

#include <App/ImageProcessing/ImageProcessingModel.h>
#include <App/Logging/OSLogging.h>
#include <App/Services/OutsideServices.h>
#include <App/Settings/SettingsProviders.h>

#include <Patinor/ScreenRenderers.h>
#include <Patinor/ViewfinderEngine.h>
#include <Platform/GPU/Drawable.h>
#include <Platform/GPUWidgets/RenderWidget.h>

#include <QGuiApplication>
#include <QScreen>

namespace app {

namespace {
constexpr int kPortrait = 1, kPortraitUpsideDown = 2, kLandscapeLeft = 3, kLandscapeRight = 4;

// The engine is asked for at each use and not kept, because a reload can put a new one in the
// model. Null without a model; callers then skip the engine step.
std::shared_ptr<patinor::ViewfinderEngine> engineOf(const std::shared_ptr<ImageProcessingModel> &model)
{
    return model ? model->viewfinderEngine() : nullptr;
}
}  // namespace

CleanFeedViewController::CleanFeedViewController()
    : metalView_(platform::gpu::RenderView::make()),
      renderer_(patinor::ScreenRenderer::make<patinor::CleanFeedRenderer>(metalView_))
{
}

CleanFeedViewController::~CleanFeedViewController() = default;

// Works out the turn and the view size. With a 1920x1080 screen, portrait (1) gives one quarter
// turn and a view of 1080x1920, while landscape right (4) gives two and keeps 1920x1080. An
// orientation outside 1 to 4 keeps the last turn but still applies the new size.
void CleanFeedViewController::updateLayout(QSize displaySize, int o)
{
    const bool known = o == kPortrait || o == kPortraitUpsideDown || o == kLandscapeLeft || o == kLandscapeRight;
    if (known) {
        currentOrientation_ = o;
        // Quarter turns clockwise: portrait +π/2, upside down −π/2, landscape right π.
        quarterTurns_ = o == kPortrait ? 1 : o == kPortraitUpsideDown ? 3 : o == kLandscapeRight ? 2 : 0;
    }
    currentDisplaySize_ = displaySize;
    const bool portrait = currentOrientation_ == kPortrait || currentOrientation_ == kPortraitUpsideDown;
    viewSize_ = portrait ? displaySize.transposed() : displaySize;
    // An empty size, as before the first layout, is recorded here but not passed to the renderer.
    if (!viewSize_.isEmpty())
        renderer_->updateViewSize({double(viewSize_.width()), double(viewSize_.height())});
    if (known)
        renderer_->updateDeviceOrientation(o);
}

void CleanFeedViewController::deviceOrientationChanged(int deviceOrientation)
{
    // Lays out again for the size stored by the last updateLayout(). Orientations reported while
    // rotation is off are dropped, not remembered.
    if (rotationEnabled)
        updateLayout(currentDisplaySize_, deviceOrientation);
}

std::shared_ptr<ExternalDisplayManager> ExternalDisplayManager::make(ViewfinderSettingsProvider &settingsProvider,
                                                                     std::shared_ptr<ImageProcessingModel> imageProcessingModel,
                                                                     OrientationSource orientation)
{
    std::shared_ptr<ExternalDisplayManager> manager(
        new ExternalDisplayManager(settingsProvider, std::move(imageProcessingModel), std::move(orientation)));
    // Must follow the creation of the shared_ptr: weak_from_this() gives an empty pointer inside
    // the constructor, and the screen handlers would then never reach the manager.
    manager->startObservingScreens();
    return manager;
}

ExternalDisplayManager::ExternalDisplayManager(ViewfinderSettingsProvider &settingsProvider,
                                               std::shared_ptr<ImageProcessingModel> imageProcessingModel,
                                               OrientationSource orientation)
    : settingsProvider_(settingsProvider),
      imageProcessingModel_(std::move(imageProcessingModel)),
      orientation_(std::move(orientation))
{
}

ExternalDisplayManager::~ExternalDisplayManager()
{
    // Destroying the context object cuts both screen connections before the rest is taken apart.
    observer_.reset();
    if (const auto engine = engineOf(imageProcessingModel_))
        engine->setExternalRenderer(nullptr);
    // A window outlives no application: after the application's end (a presenter
    // held to the process's exit) Qt has already taken its windows down.
    if (current_ && !QCoreApplication::instance())
        (void)current_->window.release();
    current_.reset();
}

void ExternalDisplayManager::startObservingScreens()
{
    auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    // A second call leaves the existing connections alone, so no screen is handled twice.
    if (!application || observer_)
        return;
    observer_ = std::make_unique<QObject>();
    // The handlers hold the manager weakly, so the connections do not keep it alive.
    std::weak_ptr<ExternalDisplayManager> weak = weak_from_this();
    QObject::connect(application, &QGuiApplication::screenAdded, observer_.get(), [weak](QScreen *screen) {
        auto self = weak.lock();
        if (self && screen && self->settingsProvider_.cleanFeedEnabled())
            self->screenDidConnect(screen);
    });
    QObject::connect(application, &QGuiApplication::screenRemoved, observer_.get(), [weak](QScreen *screen) {
        if (auto self = weak.lock())
            self->screenRemoved(screen);
    });
}

void ExternalDisplayManager::screenRemoved(QScreen *screen)
{
    if (current_ && current_->screen == screen)
        screenDidDisconnect();
}

QScreen *ExternalDisplayManager::existingExternalScreen()
{
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return nullptr;
    const auto screens = QGuiApplication::screens();
    return screens.size() >= 2 ? screens.back() : nullptr;
}

int ExternalDisplayManager::orientationNow() const { return orientation_ ? orientation_() : kLandscapeLeft; }

// Does not read the setting itself; the screenAdded handler and applySetting() check it before
// calling.
void ExternalDisplayManager::screenDidConnect(QScreen *screen)
{
    if (!screen)
        return;
    const auto engine = engineOf(imageProcessingModel_);
    if (current_ && current_->screen == screen && current_->window) {
        // Already shown there: the engine (a new one after a reload) draws into it.
        if (engine)
            engine->setExternalRenderer(current_->vc->renderer());
        return;
    }
    // One feed at a time: the earlier window closes and its renderer leaves the engine.
    screenDidDisconnect();
    auto vc = std::make_unique<CleanFeedViewController>();
    auto window = std::make_unique<platform::gpu::widgets::RenderWidget>(vc->metalView());
    window->setWindowTitle(QStringLiteral("External Display"));
    window->setWindowFlag(Qt::FramelessWindowHint);
    // The screen and its geometry are set before showing, so that full screen is taken on this
    // screen and not on the primary one.
    window->setScreen(screen);
    window->setGeometry(screen->geometry());
    window->showFullScreen();
    vc->updateLayout(screen->geometry().size(), orientationNow());
    if (engine)
        engine->setExternalRenderer(vc->renderer());
    // Comes after the last use of vc and window, which are empty once moved.
    current_ = ExternalDisplay{std::move(window), screen, std::move(vc)};
    OSLogging::ui().info("Clean feed on the external screen {} ({}x{})", screen->name().toStdString(),
                         screen->geometry().width(), screen->geometry().height());
    if (auto analytics = OutsideServices::analytics())
        analytics->logEvent("hdmi_monitor_connected", {});
}

void ExternalDisplayManager::screenDidDisconnect()
{
    // The engine lets go of the renderer before the window is hidden and destroyed. This also runs
    // with no feed shown, so the engine ends without an external renderer either way.
    if (const auto engine = engineOf(imageProcessingModel_))
        engine->setExternalRenderer(nullptr);
    if (current_ && current_->window)
        current_->window->hide();
    current_.reset();
}

void ExternalDisplayManager::applySetting()
{
    QScreen *screen = existingExternalScreen();
    if (screen && settingsProvider_.cleanFeedEnabled())
        screenDidConnect(screen);
    else
        screenDidDisconnect();
}

void ExternalDisplayManager::deviceOrientationChanged(int orientation)
{
    // Without a feed the report is dropped; the next feed asks orientationNow() when it comes up.
    if (current_)
        current_->vc->deviceOrientationChanged(orientation);
}

void ExternalDisplayManager::setRotationEnabled(bool enabled)
{
    // The flag lives in the current feed's view controller. Switching it back on lays nothing out
    // by itself; the next orientation report does.
    if (current_)
        current_->vc->rotationEnabled = enabled;
}

}  // namespace app
