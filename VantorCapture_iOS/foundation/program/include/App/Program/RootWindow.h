#pragma once
// The app's window and its root screen. Until the camera screen exists the root
// screen is an empty, black screen.
//
// Thread rules: the main thread.

#include <App/Lifecycle/AppDelegate.h>

#include <memory>

class QMainWindow;

namespace app {

class RootWindow final : public RootWindowHost {
public:
    RootWindow();
    ~RootWindow() override;
    void showRootWindow() override;
    // The window, once shown; null before.
    QMainWindow *window() const { return window_.get(); }

private:
    std::unique_ptr<QMainWindow> window_;
};

}  // namespace app
