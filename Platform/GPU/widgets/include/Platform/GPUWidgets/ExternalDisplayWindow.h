#pragma once
// The external display: while a second screen is connected, a frameless top-level
// window fills it and shows a render view (the clean feed), the way a phone mirrors
// its camera to a connected monitor. The window goes to the first screen that is not
// the primary one; it is made when such a screen appears and closed when it goes.
//
// The owner hears each change through `onScreenChanged` (true and the screen's size
// in points when a window is up, false and an empty size when it went): that is
// where it attaches the clean-feed renderer to the viewfinder engine, sizes it, and
// detaches it again.
//
// Thread rules: main thread only (Qt's screen notifications arrive there).

#include <Platform/GPU/Drawable.h>

#include <QObject>
#include <QPointer>
#include <QSize>

#include <functional>
#include <memory>

class QScreen;

namespace platform::gpu::widgets {

class RenderWidget;

class ExternalDisplayWindow : public QObject {
public:
    explicit ExternalDisplayWindow(std::shared_ptr<RenderView> view, QObject *parent = nullptr);
    ~ExternalDisplayWindow() override;

    // Called after the window appeared on a screen or closed.
    std::function<void(bool connected, QSize sizeInPoints)> onScreenChanged;

    // Looks at the screens again: shows the window on the first screen other than the
    // primary one, or closes it when there is none. Runs on every screen change.
    void refresh();
    // Shows the window full screen on `screen`, or closes it for null.
    void showOn(QScreen *screen);

    // The window while one is up, else null; the screen it fills.
    RenderWidget *window() const { return window_.get(); }
    QScreen *screen() const { return screen_; }
    const std::shared_ptr<RenderView> &view() const { return view_; }

private:
    std::shared_ptr<RenderView> view_;
    std::unique_ptr<RenderWidget> window_;
    QPointer<QScreen> screen_;
};

}  // namespace platform::gpu::widgets
