/*
 * Keeps one clean-feed renderer on the current viewfinder engine while an external screen is
 * connected and the setting allows it. One timer follows the setting and opens or closes the
 * window, the window's callback reports screens, and a second timer follows changes of engine. The
 * engine is held weakly, so this never keeps it alive.
 */
#include <App/Program/ExternalDisplayHost.h>

#include <Patinor/ScreenRenderers.h>
#include <Patinor/ViewfinderEngine.h>

#include <Platform/GPU/Drawable.h>
#include <Platform/GPUWidgets/ExternalDisplayWindow.h>

#include <QScreen>

namespace app {

ExternalDisplayHost::ExternalDisplayHost(EngineSource engine, EnabledSource cleanFeedEnabled, QObject *parent)
    : QObject(parent),
      engine_(std::move(engine)),
      enabled_(std::move(cleanFeedEnabled)),
      view_(platform::gpu::RenderView::make()),
      renderer_(patinor::ScreenRenderer::make<patinor::CleanFeedRenderer>(view_))
{
    retry_.setInterval(250);
    connect(&retry_, &QTimer::timeout, this, [this] { attach(); });
    settingWatch_.setInterval(250);
    connect(&settingWatch_, &QTimer::timeout, this, [this] { applySetting(); });
}

ExternalDisplayHost::~ExternalDisplayHost() { closeWindow(); }

void ExternalDisplayHost::start()
{
    // Applied once at once, not after the first 250 ms tick. Without a setting source the feed
    // counts as on and needs no watch.
    applySetting();
    if (enabled_)
        settingWatch_.start();
}

void ExternalDisplayHost::applySetting()
{
    const bool on = !enabled_ || enabled_();
    if (!on) {
        closeWindow();
        return;
    }
    if (window_)
        return;  // already following the screens
    window_ = std::make_unique<platform::gpu::widgets::ExternalDisplayWindow>(view_);
    window_->onScreenChanged = [this](bool connected, QSize size) { screenChanged(connected, size); };
    window_->refresh();
}

void ExternalDisplayHost::closeWindow()
{
    // The callback is cleared first so that destroying the window cannot call back into
    // screenChanged.
    if (window_)
        window_->onScreenChanged = nullptr;
    window_.reset();
    connected_ = false;
    detach();
}

void ExternalDisplayHost::screenChanged(bool connected, QSize sizeInPoints)
{
    connected_ = connected;
    if (!connected) {
        detach();
        return;
    }
    // The size is set before attaching, so the engine never receives a renderer still sized for an
    // earlier screen.
    renderer_->updateViewSize({double(sizeInPoints.width()), double(sizeInPoints.height())});
    attach();
}

// Also runs on every retry tick, so an engine that appears late or replaces another is picked up
// at the next one. The old engine loses the renderer before the new one gets it; an unchanged
// engine is left alone.
void ExternalDisplayHost::attach()
{
    if (!connected_) {
        retry_.stop();
        return;
    }
    auto engine = engine_ ? engine_() : nullptr;
    auto current = attached_.lock();
    if (engine != current) {
        if (current)
            current->setExternalRenderer(nullptr);
        if (engine)
            engine->setExternalRenderer(renderer_);
        attached_ = engine;
    }
    if (!retry_.isActive())
        retry_.start();
}

void ExternalDisplayHost::detach()
{
    retry_.stop();
    if (auto engine = attached_.lock())
        engine->setExternalRenderer(nullptr);
    attached_.reset();
}

}  // namespace app
