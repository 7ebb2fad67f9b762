// The camera screen during a recording: the shutter's stop square and busy ring, the
// bars in their capture-time look, the recording readout; the presenter's alerts.

#include <App/CameraScreen/CameraViewController.h>

#include <App/Logging/OSLogging.h>
#include <App/Theme/Animator.h>
#include <App/TimelapseTools/TimelapseTools.h>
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
    // The dial's panel loses its shade while the movie records.
    if (!captureAdjustmentView_->clearBackground)
        captureAdjustmentView_->setBackgroundAlpha(true);
    auto *button = bottomCaptureBar_->captureButton();
    button->setRecordingStopVisible(true);
    bottomCaptureBar_->applyLayoutStyle(true, clearCaptureBarOnTallScreen());
    app::setVisible(topToolbar_, false, true);
    updateHardwareControlsAside(true);
    lutButton_->hide();
    // The open menu goes, the gimbal's drawer among them.
    hideTopToolbarMenu();
    layOutViewfinderAids();
    // The audio meter moves up into the hidden toolbar's place.
    placeAudioMeter();
    donateCaptureIntent();
}

void CameraViewController::videoRecordingDidStop()
{
    auto *button = bottomCaptureBar_->captureButton();
    button->setRecording(false);
    isRecording_ = false;
    if (!captureAdjustmentView_->clearBackground)
        captureAdjustmentView_->setBackgroundAlpha(false);
    button->setRecordingStopVisible(false);
    bottomCaptureBar_->applyLayoutStyle(false, false);
    app::setVisible(topToolbar_, true, true);
    setVideoToolShown(VideoToolType::timer, false);
    updateHardwareControlsAside(true);
    lutButton_->setVisible(lutButtonAllowed_);
    layOutViewfinderAids();
    placeAudioMeter();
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

void CameraViewController::setSystemCaptureControlsActive(bool hidden)
{
    systemControlsActive_ = hidden;
    const auto mode = cameraPresenter_ ? cameraPresenter_->currentCaptureMode() : nullptr;
    const auto type = mode ? std::optional(mode->captureModeType()) : std::nullopt;
    app::setVisible(topToolbar_, !hidden, true);
    if (mode && mode->capturesVideo() && (lutButtonAllowed_ || hidden))
        app::setVisible(lutButton_, !hidden, true);
    if (timelapseViewPlaced())
        setViewOpacity(timelapseView_, hidden ? 0 : 1);
    if (hidden)
        hideTopToolbarMenu();
    // The meters of a mode that records sound: away while the system's controls
    // show, back as the presenter last asked for them.
    if (std::dynamic_pointer_cast<AudioCapturable>(mode)) {
        if (hidden)
            app::setVisible(audioMeterView_, false, true);
        else if (audioMetersVisible_)
            setAudioMetersVisible(true);
    }
    // The second case's menu keeps the histogram where it is.
    if (type == CaptureModeType::photo && !cameraPresenter_->zentrixMenuOpen() && (histogramShown() || hidden))
        app::setVisible(histogramView_, !hidden, true);
    if (type == CaptureModeType::video && (!carouselOpen_ || hidden))
        app::setVisible(videoToolsView_, !hidden, true);
    bottomCaptureBar_->setControlsAlpha(hidden);
    layOutViewfinderAids();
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
