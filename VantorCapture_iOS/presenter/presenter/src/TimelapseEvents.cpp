// The presenter's reactions to the time-lapse mode's runs.

#include <App/Presenter/CameraPresenter.h>

namespace app {

void CameraPresenter::timelapseGimbalStartFailed()
{
    if (auto header = headerMessagingDelegate())
        header->showQuickHeaderMessage("UNABLE TO BEGIN TIME-LAPSE");
}

void CameraPresenter::timelapseCaptureStarted()
{
    if (auto d = captureDelegate())
        d->updateCaptureBarForMode();
    if (auto tools = timelapseViewDelegate())
        tools->timelapseCaptureChanged(true);
    sendWatchContext();
}

void CameraPresenter::updateUIForTimelapseCapture()
{
    if (auto d = captureDelegate())
        d->refreshCaptureBarLayout();
    const auto mode = currentCaptureMode();
    if (auto tools = timelapseViewDelegate())
        tools->timelapseCaptureChanged(mode && mode->isCapturing());
    sendWatchContext();
}

}  // namespace app
