/*
 * Carries calls both ways between the camera screen and the presenter. Presenter calls land in
 * Screen, which copies their values into a small function, and post() runs it on the controller's
 * thread, where it emits the matching signal. User actions go the other way, from the slots
 * straight to the presenter or to its current capture mode. The only state kept here is the
 * loading flag, which changes through setLoading() alone.
 */
#include <App/PresenterFacade/CameraPresenterController.h>

#include <Platform/UI/MainThread.h>
#include <Platform/Photos/Photos.h>

#include <QMetaObject>
#include <QPointer>
#include <QThread>

namespace app {

// The delegate slots the controller fills; each call becomes a signal.
class CameraPresenterController::Screen final : public CameraPresenterCaptureDelegate,
                                                public CameraPresenterGalleryDelegate,
                                                public CameraPresenterBottomToolbarDelegate,
                                                public CameraPresenterHeaderMessagingDelegate {
public:
    explicit Screen(CameraPresenterController *owner) : owner_(owner) {}

    void captureModeDidChange(const std::shared_ptr<CaptureMode> &mode) override
    {
        // The raw value is read now, so the posted function carries a plain int and does not hold
        // the mode.
        const int type = static_cast<int>(mode->captureModeType());
        post([type](CameraPresenterController &c) { emit c.captureModeChanged(type); });
    }
    // Goes through setLoading() and not straight to the signal, so that isCameraLoading() agrees
    // with what was signalled and repeated calls signal once.
    void showCameraLoading() override { post([](CameraPresenterController &c) { c.setLoading(true); }); }
    void cameraDidFinishLoading() override { post([](CameraPresenterController &c) { c.setLoading(false); }); }
    void applyViewfinderAspectRatio(std::optional<double> ratio) override
    {
        post([ratio](CameraPresenterController &c) { emit c.viewfinderAspectRatioChanged(ratio); });
    }
    void updateZoomLabel(const std::string &text, bool visible) override
    {
        // Converted before posting: text is a reference that may be gone by the time the function
        // runs.
        const QString label = QString::fromStdString(text);
        post([label, visible](CameraPresenterController &c) { emit c.zoomLabelChanged(label, visible); });
    }
    void scaleCaptureButtonInnerCircle(double scale) override
    {
        post([scale](CameraPresenterController &c) { emit c.captureButtonScaled(scale); });
    }
    void setCaptureButtonInnerCirclePressed(bool pressed) override
    {
        post([pressed](CameraPresenterController &c) { emit c.captureButtonPressedChanged(pressed); });
    }
    void resetCaptureButtonInnerCircle() override
    {
        // A reset is signalled as a release, so the screen sees the same signal as for
        // setCaptureButtonInnerCirclePressed(false).
        post([](CameraPresenterController &c) { emit c.captureButtonPressedChanged(false); });
    }
    void startCaptureButtonPulse() override
    {
        post([](CameraPresenterController &c) { emit c.captureButtonPulsingChanged(true); });
    }
    void endCaptureButtonPulse() override
    {
        post([](CameraPresenterController &c) { emit c.captureButtonPulsingChanged(false); });
    }
    void showBurstCounter() override
    {
        post([](CameraPresenterController &c) { emit c.burstCounterVisibleChanged(true); });
    }
    void showBurstCount(int count) override
    {
        post([count](CameraPresenterController &c) { emit c.burstCountChanged(count); });
    }
    void hideBurstCounter() override
    {
        post([](CameraPresenterController &c) { emit c.burstCounterVisibleChanged(false); });
    }
    void showTimedShotTimer(double seconds) override
    {
        post([seconds](CameraPresenterController &c) { emit c.timedShotTimerRequested(seconds); });
    }
    void removeTimedShotTimer() override
    {
        post([](CameraPresenterController &c) { emit c.timedShotTimerRemoved(); });
    }
    void setSelectedSensor(CameraSensor sensor) override
    {
        post([sensor](CameraPresenterController &c) { emit c.selectedSensorChanged(static_cast<int>(sensor)); });
    }
    void updateSensorControlVisibility(bool isFrontCamera) override
    {
        // The argument is turned round: the slot says whether the front camera is in use, the
        // signal whether the selector shows. A front camera (true) therefore emits false.
        post([isFrontCamera](CameraPresenterController &c) { emit c.sensorControlVisibilityChanged(!isFrontCamera); });
    }
    void showThumbnailLoadingSpinner() override
    {
        post([](CameraPresenterController &c) { emit c.thumbnailSpinnerChanged(true); });
    }
    void hideThumbnailLoadingSpinner() override
    {
        post([](CameraPresenterController &c) { emit c.thumbnailSpinnerChanged(false); });
    }
    void setThumbnailImage(const platform::photos::Thumbnail &image) override
    {
        // The buffer must hold exactly three bytes for each pixel, 24 for a 4 by 2 picture; with
        // fewer, QImage would read past its end. A picture that does not fit is dropped without a
        // signal, so the button keeps what it shows. The product is taken in size_t so that large
        // sizes do not overflow an int.
        if (image.width <= 0 || image.height <= 0 ||
            image.rgb.size() != std::size_t(image.width) * std::size_t(image.height) * 3)
            return;
        // A copy: the rows are packed RGB, width * 3 bytes each.
        const QImage copy = QImage(image.rgb.data(), image.width, image.height, image.width * 3, QImage::Format_RGB888).copy();
        post([copy](CameraPresenterController &c) { emit c.galleryThumbnailChanged(copy); });
    }
    void clearThumbnailImage() override
    {
        post([](CameraPresenterController &c) { emit c.galleryThumbnailCleared(); });
    }
    void showCustomDirectory(const std::optional<std::filesystem::path> &folder) override
    {
        // No folder becomes a null QString, which counts as empty and so means the photo library
        // to the signal's receivers.
        const QString path = folder ? QString::fromStdString(folder->string()) : QString();
        post([path](CameraPresenterController &c) { emit c.customDirectoryChanged(path); });
    }
    void showCaptureFailureAlert() override
    {
        post([](CameraPresenterController &c) { emit c.captureFailureAlertRequested(); });
    }
    void videoRecordingDidStart() override
    {
        post([](CameraPresenterController &c) { emit c.recordingChanged(true); });
    }
    void videoRecordingDidStop() override
    {
        post([](CameraPresenterController &c) { emit c.recordingChanged(false); });
    }
    void showCaptureButtonBusy() override
    {
        post([](CameraPresenterController &c) { emit c.captureButtonBusy(); });
    }
    void setCaptureControlsHidden(bool hidden) override
    {
        post([hidden](CameraPresenterController &c) { emit c.captureControlsHiddenChanged(hidden); });
    }
    void setHardwareControlsRightInset(bool inset) override
    {
        post([inset](CameraPresenterController &c) { emit c.hardwareControlsInsetChanged(inset); });
    }
    void setBottomToolbarHidden(bool hidden) override
    {
        post([hidden](CameraPresenterController &c) { emit c.bottomToolbarHiddenChanged(hidden); });
    }
    void rotateInterface(double radians) override
    {
        post([radians](CameraPresenterController &c) { emit c.interfaceRotationRequested(radians); });
    }
    // The mode is not passed on; the signal only tells that a photo is being taken.
    void donateShortcut(const std::shared_ptr<CaptureMode> &) override
    {
        post([](CameraPresenterController &c) { emit c.photoCaptureAnnounced(); });
    }
    // Signals the start of the capture-time layout, and refreshCaptureBarLayout() its end; the two
    // share one signal with true and false.
    void updateCaptureBarForMode() override
    {
        post([](CameraPresenterController &c) { emit c.captureBarCapturingChanged(true); });
    }
    void refreshCaptureBarLayout() override
    {
        post([](CameraPresenterController &c) { emit c.captureBarCapturingChanged(false); });
    }

private:
    // The one way from a delegate slot to a signal. Functions given to it must capture by value,
    // since they may run after the slot has returned and its reference arguments have ended.
    template<typename F>
    void post(F f)
    {
        platform::ui::onMainThread(owner_, std::move(f));
    }
    // Turns null when the controller is destroyed, because Screen is shared and may outlive it.
    QPointer<CameraPresenterController> owner_;
};

// The parameter is moved from in the initialiser list, so the body has to use presenter_, which
// must not be null.
CameraPresenterController::CameraPresenterController(std::shared_ptr<CameraPresenter> presenter, QObject *parent)
    : QObject(parent), presenter_(std::move(presenter)), screen_(std::make_shared<Screen>(this))
{
    // One Screen object fills all four slots, each through a different one of its base classes.
    presenter_->setCaptureDelegate(screen_);
    presenter_->setGalleryDelegate(screen_);
    presenter_->setBottomToolbarDelegate(screen_);
    presenter_->setHeaderMessagingDelegate(screen_);
}

CameraPresenterController::~CameraPresenterController() = default;

int CameraPresenterController::captureMode() const
{
    // Relies on the presenter having a current mode, as the button slots below do.
    return static_cast<int>(presenter_->currentCaptureMode()->captureModeType());
}

void CameraPresenterController::setLoading(bool loading)
{
    // Only a real change is signalled: loading twice in a row gives one
    // cameraLoadingChanged(true).
    if (loading_ == loading)
        return;
    // Stored before the signal, so a receiver that asks isCameraLoading() gets the new value.
    loading_ = loading;
    emit cameraLoadingChanged(loading);
}

void CameraPresenterController::selectCaptureMode(int type)
{
    // Raw values 0 to 3 are accepted; anything else, such as 4 or -1, is ignored with no failure
    // signal, and never reaches the cast.
    if (type < 0 || type > 3)
        return;
    // The completion may come after the controller is gone, so it holds a guarded pointer and
    // checks it. It reports failures only; captureModeChanged comes from
    // Screen::captureModeDidChange().
    QPointer<CameraPresenterController> self = this;
    presenter_->changeCaptureMode(static_cast<CaptureModeType>(type),
                                  [self, type](std::optional<CaptureModeChangeError> error) {
                                      if (self && error)
                                          emit self->captureModeChangeFailed(
                                              type, QString::fromStdString(description(*error)));
                                  });
}

void CameraPresenterController::reloadCaptureMode()
{
    QPointer<CameraPresenterController> self = this;
    // Read before the reload starts, so that a failure names the mode that was current when it was
    // asked for.
    const int type = captureMode();
    presenter_->reloadCurrentCaptureMode([self, type](std::optional<CaptureModeChangeError> error) {
        if (self && error)
            emit self->captureModeChangeFailed(type, QString::fromStdString(description(*error)));
    });
}

// The mode is looked up at each button event and not kept from the press, so a release or cancel
// goes to whichever mode is current then.
void CameraPresenterController::pressCaptureButton() { presenter_->currentCaptureMode()->captureButtonTouchDown(); }

void CameraPresenterController::releaseCaptureButton() { presenter_->currentCaptureMode()->captureButtonTouchUp(0); }

void CameraPresenterController::cancelCaptureButton()
{
    presenter_->currentCaptureMode()->captureButtonTouchCancelled();
}

void CameraPresenterController::forceTouch(int state, double force)
{
    const GestureState states[] = {GestureState::began, GestureState::changed, GestureState::ended};
    // Guards the index into states: 2 selects ended, while 3 or -1 is ignored.
    if (state < 0 || state > 2)
        return;
    presenter_->handleCaptureButtonHalfPress(states[state], force);
}

void CameraPresenterController::setViewfinderSize(double width, double height)
{
    // Both sides must be positive. A view not laid out yet, such as 0 by 300, clears the size in
    // the presenter instead of storing an unusable one.
    if (width > 0 && height > 0)
        presenter_->setViewfinderViewSize(std::pair{width, height});
    else
        presenter_->setViewfinderViewSize(std::nullopt);
}

void CameraPresenterController::tapViewfinder(double x, double y)
{
    // The order matters: setFocusAndExposurePoint() is given no coordinates, so the crosshair has
    // to be at the tapped point first.
    presenter_->setCombinedCrosshairCenter({x, y});
    presenter_->setFocusAndExposurePoint();
}

}  // namespace app
