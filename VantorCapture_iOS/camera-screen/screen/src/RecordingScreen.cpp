// The camera screen during a recording: the shutter's stop square and busy ring, the
// bars in their capture-time look, the recording readout; the presenter's alerts.

#include <App/CameraScreen/CameraViewController.h>

#include <App/Logging/OSLogging.h>
#include <App/Theme/Animator.h>
#include <App/ViewfinderAids/HistogramBarsView.h>
#include <App/ViewfinderAids/VideoToolsView.h>
#include <App/WebLinks/LaunchWebLink.h>

namespace app {

bool CameraViewController::clearCaptureBarOnTallScreen() const
{
    // An anamorphic lens gives the bar a clear background on every screen.
    const auto lens = settingsProvider_ ? settingsProvider_->shared().vantorLens() : std::nullopt;
    return lens && lens->category == VantorLensCategory::anamorphic;
}

void CameraViewController::donateCaptureIntent()
{
    if (cameraPresenter_)
        cameraPresenter_->donateShortcutIntents();
}

void CameraViewController::videoRecordingDidStart()
{
    isRecording_ = true;
    auto *button = bottomCaptureBar_->captureButton();
    button->setRecordingStopVisible(true);
    bottomCaptureBar_->applyLayoutStyle(true, clearCaptureBarOnTallScreen());
    app::setVisible(topToolbar_, false, true);
    updateHardwareControlsAside(true);
    lutButton_->hide();
    hideTopToolbarMenu();
    donateCaptureIntent();
}

void CameraViewController::videoRecordingDidStop()
{
    auto *button = bottomCaptureBar_->captureButton();
    button->setRecording(false);
    isRecording_ = false;
    button->setRecordingStopVisible(false);
    bottomCaptureBar_->applyLayoutStyle(false, false);
    app::setVisible(topToolbar_, true, true);
    setVideoToolShown(VideoToolType::timer, false);
    updateHardwareControlsAside(true);
    lutButton_->setVisible(lutButtonAllowed_);
    donateCaptureIntent();
}

void CameraViewController::blinkViewfinderAndDonateShortcut()
{
    QMetaObject::invokeMethod(this, [self = QPointer<CameraViewController>(this)] {
        if (self)
            self->flashViewfinder();
    }, Qt::QueuedConnection);
    donateCaptureIntent();
}

void CameraViewController::flashViewfinder()
{
    constexpr double kBlinkSeconds = 0.1;
    if (!viewfinderBlink_) {
        viewfinderBlink_ = Animator::make("viewfinder blink", 1.0 / 60);
        viewfinderUnblink_ = Animator::make("viewfinder blink back", 1.0 / 60);
    }
    // A photo taken while the last blink runs starts it again from where it is.
    viewfinderUnblink_->stop(false);
    viewfinderBlink_->stop(false);
    QPointer<ViewfinderView> view = viewfinderView_;
    const double from = view->blackness();
    std::weak_ptr<Animator> back = viewfinderUnblink_;
    viewfinderBlink_->start(
        kBlinkSeconds, 0,
        [view, from](const Animator::Update &u) {
            if (view)
                view->setBlackness(from + (1 - from) * u.smoothedProgress);
        },
        [view, back](bool finished) {
            auto unblink = back.lock();
            if (!finished || !unblink || !view)
                return;
            unblink->start(
                kBlinkSeconds, 0,
                [view](const Animator::Update &u) {
                    if (view)
                        view->setBlackness(1 - u.smoothedProgress);
                },
                [view](bool) {
                    if (view)
                        view->setBlackness(0);
                });
        });
}

void CameraViewController::updateCaptureBarForMode()
{
    bottomCaptureBar_->applyLayoutStyle(true, clearCaptureBarOnTallScreen());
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
