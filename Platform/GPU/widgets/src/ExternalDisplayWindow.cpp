/*
 * Routes Qt's screen notifications into refresh(), which picks a screen and leaves opening and
 * closing to showOn(). There window_ and screen_ change together, before the owner's callback
 * runs. The constructor only connects, so a screen already present waits for the first refresh().
 */
#include <Platform/GPUWidgets/ExternalDisplayWindow.h>
#include <Platform/GPUWidgets/RenderWidget.h>

#include <QGuiApplication>
#include <QScreen>

namespace platform::gpu::widgets {

ExternalDisplayWindow::ExternalDisplayWindow(std::shared_ptr<RenderView> view, QObject *parent)
    : QObject(parent), view_(std::move(view))
{
    connect(qApp, &QGuiApplication::screenAdded, this, [this](QScreen *) { refresh(); });
    connect(qApp, &QGuiApplication::screenRemoved, this, [this](QScreen *removed) {
        // The removed screen is still listed while this runs: leave it out.
        if (removed == screen_)
            showOn(nullptr);
        refresh();
    });
    connect(qApp, &QGuiApplication::primaryScreenChanged, this, [this](QScreen *) { refresh(); });
}

// Defined here because destroying window_ needs the complete RenderWidget type.
ExternalDisplayWindow::~ExternalDisplayWindow() = default;

void ExternalDisplayWindow::refresh()
{
    QScreen *primary = QGuiApplication::primaryScreen();
    QScreen *external = nullptr;
    for (QScreen *s : QGuiApplication::screens())
        if (s != primary) {
            external = s;
            break;
        }
    // Another look at the screen already filled keeps the window, so the owner is not told twice.
    if (external != screen_ || (external && !window_))
        showOn(external);
}

void ExternalDisplayWindow::showOn(QScreen *screen)
{
    if (window_) {
        // The old widget must go before a new one is made: its destructor clears the layer's
        // present handler and hides the view, which would undo the new widget's setup.
        window_.reset();  // hides the view; presents to it are dropped from now on
        screen_ = nullptr;
        if (onScreenChanged)
            onScreenChanged(false, {});
    }
    if (!screen)
        return;
    window_ = std::make_unique<RenderWidget>(view_);
    window_->setWindowTitle(QStringLiteral("External Display"));
    window_->setWindowFlag(Qt::FramelessWindowHint);
    window_->setScreen(screen);
    window_->setGeometry(screen->geometry());
    window_->showFullScreen();
    screen_ = screen;
    if (onScreenChanged)
        onScreenChanged(true, screen->geometry().size());
}

}  // namespace platform::gpu::widgets
