#pragma once
// The clean feed on an external screen: the app's one external-display window with its
// render view and clean-feed renderer. While the window is up on a second screen the
// renderer is the viewfinder engine's external renderer, sized to that screen; when
// the screen goes the engine has none again.
//
// The engine comes from `EngineSource` and may not exist yet (the camera screen makes
// it in its load task): while the window is up the host asks the source again every
// 250 ms and moves the renderer to the engine it gives. The engine is held weakly.
//
// Thread rules: main thread only (the window follows Qt's screen notifications).

#include <QObject>
#include <QSize>
#include <QTimer>

#include <functional>
#include <memory>

namespace patinor {
class CleanFeedRenderer;
class ViewfinderEngine;
}  // namespace patinor

namespace platform::gpu {
class RenderView;
namespace widgets {
class ExternalDisplayWindow;
}
}  // namespace platform::gpu

namespace app {

class ExternalDisplayHost final : public QObject {
public:
    using EngineSource = std::function<std::shared_ptr<patinor::ViewfinderEngine>()>;

    explicit ExternalDisplayHost(EngineSource engine, QObject *parent = nullptr);
    // Closes the window and leaves the engine without the renderer.
    ~ExternalDisplayHost() override;

    // Looks at the screens now; the window follows them from then on.
    void start();

    platform::gpu::widgets::ExternalDisplayWindow &window() const { return *window_; }
    const std::shared_ptr<patinor::CleanFeedRenderer> &renderer() const { return renderer_; }
    // The engine drawing into the external display, or null.
    std::shared_ptr<patinor::ViewfinderEngine> attachedEngine() const { return attached_.lock(); }

private:
    void screenChanged(bool connected, QSize sizeInPoints);
    void attach();
    void detach();

    EngineSource engine_;
    std::shared_ptr<platform::gpu::RenderView> view_;
    std::shared_ptr<patinor::CleanFeedRenderer> renderer_;
    std::unique_ptr<platform::gpu::widgets::ExternalDisplayWindow> window_;
    std::weak_ptr<patinor::ViewfinderEngine> attached_;
    QTimer retry_;
    bool connected_ = false;
};

}  // namespace app
