#pragma once
// The app's window and its root screen. The window stands in for the phone's
// screen: it opens at the phone's size in points (and may be resized); the root
// screen is made by the factory given before it shows (an empty, black screen
// without one).
//
// Thread rules: the main thread.

#include <App/Lifecycle/AppDelegate.h>

#include <QSize>

#include <functional>
#include <memory>

class QMainWindow;
class QWidget;

namespace app {

class RootWindow final : public RootWindowHost {
public:
    RootWindow();
    ~RootWindow() override;
    void showRootWindow() override;
    // Makes the root screen when the window is first shown.
    void setRootScreenFactory(std::function<QWidget *()> factory) { factory_ = std::move(factory); }
    // The window's first size, in points (480 × 960 unless set).
    void setInitialSize(QSize size) { initialSize_ = size; }
    // The window, once shown; null before.
    QMainWindow *window() const { return window_.get(); }

private:
    std::unique_ptr<QMainWindow> window_;
    std::function<QWidget *()> factory_;
    QSize initialSize_{480, 960};
};

}  // namespace app
