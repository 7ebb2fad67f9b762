#pragma once
// The clean feed on an external screen: the app's one external-display window with its
// render view and clean-feed renderer. While the clean feed is switched on and the
// window is up on a second screen, the renderer is the viewfinder engine's external
// renderer, sized to that screen; when the screen goes, or the clean feed is switched
// off, the engine has none again and the window is closed (a screen that connects
// while it is off shows nothing).
//
// The switch is read from `EnabledSource` (the viewfinder setting) at `start()`, every
// 250 ms from then on, and at once by `applySetting()`, which whoever changes the
// setting calls right after writing it. No source means always on.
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
    using EnabledSource = std::function<bool()>;

    explicit ExternalDisplayHost(EngineSource engine, EnabledSource cleanFeedEnabled = {}, QObject *parent = nullptr);
    // Closes the window and leaves the engine without the renderer.
    ~ExternalDisplayHost() override;

    // Applies the setting and looks at the screens now; the window follows both from
    // then on.
    void start();
    // Reads the setting now: on, the window follows the screens; off, it is closed and
    // the engine has no external renderer.
    void applySetting();

    // The window while the clean feed is on, else null.
    platform::gpu::widgets::ExternalDisplayWindow *window() const { return window_.get(); }
    const std::shared_ptr<patinor::CleanFeedRenderer> &renderer() const { return renderer_; }
    // The engine drawing into the external display, or null.
    std::shared_ptr<patinor::ViewfinderEngine> attachedEngine() const { return attached_.lock(); }

private:
    void screenChanged(bool connected, QSize sizeInPoints);
    void attach();
    void detach();
    void closeWindow();

    EngineSource engine_;
    EnabledSource enabled_;
    std::shared_ptr<platform::gpu::RenderView> view_;
    std::shared_ptr<patinor::CleanFeedRenderer> renderer_;
    std::unique_ptr<platform::gpu::widgets::ExternalDisplayWindow> window_;
    std::weak_ptr<patinor::ViewfinderEngine> attached_;
    QTimer retry_;
    QTimer settingWatch_;
    bool connected_ = false;
};

}  // namespace app
