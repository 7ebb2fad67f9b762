/*
 * Builds the app's main window once and shows it, with the screen from factory_ as its central
 * widget, or a plain QWidget when there is no factory or it returns null. The factory and the
 * initial size are read during the first showRootWindow call, so they must be set before it.
 */
#include <App/Program/RootWindow.h>

#include <QGuiApplication>
#include <QMainWindow>
#include <QPalette>
#include <QScreen>
#include <QWidget>

namespace app {

RootWindow::RootWindow() = default;
RootWindow::~RootWindow() = default;

void RootWindow::showRootWindow()
{
    if (window_)
        return;
    window_ = std::make_unique<QMainWindow>();
    window_->setObjectName("RootWindow");
    window_->setWindowTitle("Vantor Capture");

    QWidget *root = factory_ ? factory_() : nullptr;
    if (!root)
        root = new QWidget;
    if (root->objectName().isEmpty())
        root->setObjectName("RootScreen");
    QPalette palette = root->palette();
    palette.setColor(QPalette::Window, Qt::black);
    root->setPalette(palette);
    root->setAutoFillBackground(true);
    window_->setCentralWidget(root);

    // A phone-like portrait window that fits the screen.
    QSize size = initialSize_;
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        // Scaled down, keeping the phone's shape, when the screen is smaller.
        const QSize available = screen->availableSize() * 0.9;
        // Either side being too large triggers the scaling: 400x800 on a 1000x800 screen has
        // 900x720 available and becomes 360x720.
        if (!available.isEmpty() && (size.width() > available.width() || size.height() > available.height()))
            size = size.scaled(available, Qt::KeepAspectRatio);
        if (size.isEmpty())
            size = initialSize_;
    }
    window_->resize(size);
    window_->show();
    window_->raise();
    window_->activateWindow();
}

}  // namespace app
