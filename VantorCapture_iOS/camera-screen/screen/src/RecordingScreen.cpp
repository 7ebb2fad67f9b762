// The camera screen during a recording: the shutter's stop square and busy ring, the
// bars in their capture-time look, the recording readout; the presenter's alerts.

#include <App/CameraScreen/CameraViewController.h>

#include <App/Logging/OSLogging.h>
#include <App/Theme/Animator.h>
#include <App/ViewfinderAids/HistogramBarsView.h>
#include <App/ViewfinderAids/VideoToolsView.h>
#include <App/WebLinks/LaunchWebLink.h>

namespace app {

void CameraViewController::videoRecordingDidStart()
{
    isRecording_ = true;
    auto *button = bottomCaptureBar_->captureButton();
    button->setRecordingStopVisible(true);
    // An anamorphic lens gives the bar a clear background on every screen.
    const auto lens = settingsProvider_ ? settingsProvider_->shared().vantorLens() : std::nullopt;
    bottomCaptureBar_->applyLayoutStyle(true, lens && lens->category == VantorLensCategory::anamorphic);
    app::setVisible(topToolbar_, false, true);
    updateHardwareControlsAside(true);
    lutButton_->hide();
    hideTopToolbarMenu();
}

void CameraViewController::videoRecordingDidStop()
{
    auto *button = bottomCaptureBar_->captureButton();
    button->setRecording(false);
    isRecording_ = false;
    button->setRecordingStopVisible(false);
    bottomCaptureBar_->applyLayoutStyle(false, false);
    app::setVisible(topToolbar_, true, true);
    updateHardwareControlsAside(true);
    lutButton_->setVisible(lutButtonAllowed_);
}

void CameraViewController::showCaptureButtonBusy() { bottomCaptureBar_->captureButton()->setRecording(true); }

void CameraViewController::setRecordingTime(int seconds)
{
    videoToolsView_->setRecordingTime(seconds);
}

void CameraViewController::setTimerText(const QString &text)
{
    videoToolsView_->setTimerText(text);
}

void CameraViewController::setCaptureControlsHidden(bool hidden)
{
    // The controls every mode has, then those of the current mode (left as they
    // are without a presenter).
    app::setVisible(topToolbar_, !hidden, true);
    app::setVisible(bottomCaptureBar_, !hidden, true);
    if (lutButtonAllowed_ || hidden)
        app::setVisible(lutButton_, !hidden, true);
    if (!cameraPresenter_)
        return;
    const auto mode = cameraPresenter_->currentCaptureMode();
    const bool video = mode && mode->captureModeType() == CaptureModeType::video;
    if (video || hidden)
        app::setVisible(videoToolsView_, !hidden, true);
    if (histogramShown() || hidden)
        app::setVisible(histogramView_, !hidden, true);
}

void CameraViewController::setBottomToolbarHidden(bool hidden)
{
    bottomToolbarShowing_ = !hidden;
    bottomToolbar_->setVisible(!hidden);
    bottomCaptureBar_->setToolsHidden(hidden);
    // The video tools rise above a shown toolbar during a recording.
    layOutViewfinderAids();
}

AlertView *CameraViewController::alertView()
{
    if (!alertView_)
        alertView_ = new AlertView(this);
    return alertView_;
}

void CameraViewController::presentAlert(const std::string &title, const std::string &message,
                                        std::vector<AlertAction> actions)
{
    OSLogging::ui().info("Alert: {}", title);
    alertView()->present(title, message, std::move(actions));
}

}  // namespace app
