#pragma once
// The app's window destroyed from outside (a tool, a dying window manager) rather
// than closed: the X server takes the window away and Qt, which hears only that it
// is no longer shown, keeps running without one. The watch checks, whenever the
// window stops being shown and every second while it is not, whether its X window
// still exists; once it is gone it calls `lost` (once), which quits as a close does:
// the recording finished and saved, the camera stopped (Shutdown.h).
//
// Thread rules: the main thread. Off X11 (Wayland, offscreen) it does nothing.

#include <functional>

class QWidget;

namespace app {

void watchForWindowLoss(QWidget *window, std::function<void()> lost);

}  // namespace app
