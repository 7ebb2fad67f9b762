/*
 * Turns touches on the camera controls into calls on the presenter's current capture mode. The
 * presenter is held weakly and locked at the start of each action, which does nothing once it is
 * gone; the capture button is fetched at the moment of use and may be null. A camera flip runs in
 * two stages: the mode changes the device, then the outcome is handled on the main queue, where
 * manual adjustments are reset and a successful choice is stored.
 */
#include <App/CameraScreen/ShutterActions.h>

#include <App/Analytics/Analytics.h>
#include <App/Services/OutsideServices.h>

#include <Platform/Dispatch/Dispatch.h>

namespace app {

ShutterActions::ShutterActions(std::weak_ptr<CameraPresenter> presenter, std::function<CaptureButton *()> captureButton)
    : presenter_(std::move(presenter)), captureButton_(std::move(captureButton))
{
}

// An empty result means that the presenter is gone; a refused press still comes back as a result.
// The event is logged before the press, so it is recorded whatever the mode answers.
std::optional<ShutterPressResult> ShutterActions::captureButtonTouched()
{
    auto presenter = presenter_.lock();
    if (!presenter)
        return std::nullopt;
    const auto type = presenter->currentCaptureMode()->captureModeType();
    logShutterButtonEvent(type != CaptureModeType::photo, ShutterSource::defaultSource);
    const ShutterPressResult result = presenter->currentCaptureMode()->shutterPressed();
    // The flash is the picture being taken: a refused press, a countdown or a stop
    // take none.
    if (result == ShutterPressResult::captureStarted)
        if (auto *button = captureButton_())
            button->animateCaptureFlash();
    if (auto reporter = OutsideServices::crashReporter()) {
        // A refused press leaves two entries, the reason first and then the touch.
        if (refused(result))
            reporter->log("Capture button refused: " + std::string(text(result)));
        reporter->log("Capture button touched");
    }
    return result;
}

// From idle, the start of the press sends true and its end sends false. When a capture is already
// running, the start sends false and the end sends false again, so the mode has to accept a
// repeated false.
void ShutterActions::captureButtonLongPressed(GestureRecognizerState state)
{
    auto presenter = presenter_.lock();
    if (!presenter)
        return;
    switch (state) {
    case GestureRecognizerState::ended:
    case GestureRecognizerState::cancelled:
    case GestureRecognizerState::failed:
        if (auto *button = captureButton_())
            button->animateSpring(0, [button] { button->resetInnerCircle(); });
        presenter->currentCaptureMode()->shutterLongPressed(false);
        return;
    case GestureRecognizerState::began: {
        // Read before the mode is told of the press, since that call may change the answer.
        const bool capturing = presenter->currentCaptureMode()->isCapturing();
        if (auto *button = captureButton_())
            button->animateSpring(0, [button] { button->setInnerCirclePressed(false); });
        presenter->currentCaptureMode()->shutterLongPressed(!capturing);
        return;
    }
    default:
        return;
    }
}

void ShutterActions::flipCamera()
{
    auto presenter = presenter_.lock();
    if (!presenter || presenter->currentCaptureMode()->isCapturing())
        return;
    DevicePosition position = DevicePosition::front;
    // Front becomes back and any other position becomes front; with no current device the front
    // camera is asked for.
    if (auto device = presenter->cameraModel()->camera()->device())
        position = device->position() == DevicePosition::front ? DevicePosition::back : DevicePosition::front;
    constexpr DeviceType type = DeviceType::builtInWideAngleCamera;  // a constant: no lambda captures it
    std::weak_ptr<CameraPresenter> weak = presenter_;
    auto self = *this;  // the actions are values over weak references
    presenter->currentCaptureMode()->changeCaptureDevice(
        type, position, [self, position](std::optional<ConfigurationError> error) mutable {
            auto finish = [self, error, position]() mutable { self.cameraSwitchDidFinish(error, type, position); };
            // The mode may report from another queue, so the finish is moved to the main one.
            platform::dispatch::Queue::main()->async(std::move(finish));
        });
}

void ShutterActions::cameraSwitchDidFinish(std::optional<ConfigurationError> error, DeviceType type,
                                           DevicePosition position)
{
    auto presenter = presenter_.lock();
    if (!presenter)
        return;
    using K = AdjustmentControlType::Kind;
    // Shutter, ISO, exposure, focus and white balance all back to automatic.
    for (const K kind : {K::shutterSpeed, K::iso, K::exposure, K::focus, K::temperature})
        presenter->setManualControl({kind, std::nullopt}, false);
    // The manual controls are reset after a failed switch too, but the stored camera then stays as
    // it was.
    if (!error)
        presenter->settingsProvider()->shared().setCameraDevice(
            CameraDevice(std::string(platform::capture::rawValue(type)), position));
}

// Answers whether the gallery may open now; this method itself opens nothing.
bool ShutterActions::showGallery()
{
    auto presenter = presenter_.lock();
    if (!presenter || presenter->currentCaptureMode()->isCapturing())
        return false;
    return true;
}

void ShutterActions::galleryDidClose()
{
    auto presenter = presenter_.lock();
    if (!presenter)
        return;
    (void)presenter->currentCaptureMode();  // waits for the capture-mode queue
}

}  // namespace app
