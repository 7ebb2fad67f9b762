/*
 * Builds the app's window on the first showRootWindow call, fills it with a black widget and fits
 * it to the primary screen.
 */
#include <App/Program/RootWindow.h>

#include <QGuiApplication>
#include <QMainWindow>
#include <QPalette>
#include <QScreen>
#include <QWidget>

namespace app {

RootWindow::RootWindow() = default;
// Defaulted here, where QMainWindow is complete, because unique_ptr cannot delete a
// forward-declared type.
RootWindow::~RootWindow() = default;

void RootWindow::showRootWindow()
{
    if (window_)
        return;
    window_ = std::make_unique<QMainWindow>();
    window_->setObjectName("RootWindow");
    window_->setWindowTitle("Vantor Capture");

    auto *root = new QWidget;
    root->setObjectName("RootScreen");
    QPalette palette = root->palette();
    palette.setColor(QPalette::Window, Qt::black);
    root->setPalette(palette);
    root->setAutoFillBackground(true);
    // The window takes ownership of the widget.
    window_->setCentralWidget(root);

    // A phone-like portrait window that fits the screen.
    QSize size(480, 960);
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QSize available = screen->availableSize();
        // Each side is capped separately: 1000x800 available gives 480x720.
        size = size.boundedTo(available * 0.9);
        if (size.isEmpty())
            size = QSize(480, 960);
    }
    window_->resize(size);
    window_->show();
    window_->raise();
    window_->activateWindow();
}

}  // namespace app
