// The presenter's reactions to the cases on the accessory port: their shutter
// buttons drive the current capture mode like the screen's capture button.

#include <App/Presenter/CameraPresenter.h>

namespace app {

void CameraPresenter::voltshellShutterStateChanged(voltshell::ShutterButtonState state)
{
    caseShutterStateChanged(state, 2);
}

void CameraPresenter::zentrixShutterStateChanged(zentrix::ShutterButtonState state)
{
    caseShutterStateChanged(state, 2);
}

void CameraPresenter::caseShutterStateChanged(voltshell::ShutterButtonState state, int source)
{
    using S = voltshell::ShutterButtonState;
    switch (state) {
    case S::Up:
        releaseHalfPressCrosshairLocks();
        currentCaptureMode()->captureButtonTouchUp(source);
        break;
    case S::HalfPress: lockCrosshairsForHalfPress(); break;
    case S::FullPress: logShutterPressed(source); break;
    case S::None: break;
    }
}

}  // namespace app
