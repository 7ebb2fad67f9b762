#pragma once
// What the capture bar's presses do through the presenter: the shutter tap, the
// long press, the front/back camera switch and the gallery's open and close. The
// current mode is read (a synchronous read on the capture-mode queue) for every
// step that needs it; the looks of the shutter are skipped when the screen's
// button is gone, the mode is told in any case.
//
// Thread rules: the main thread; the switch completion may come on any thread and
// moves to the main queue before it touches the screen.

#include <App/CaptureBar/CaptureButton.h>
#include <App/Presenter/CameraPresenter.h>

#include <functional>
#include <memory>
#include <optional>

namespace app {

class ShutterActions {
public:
    // `captureButton` gives the screen's shutter, or null when the screen is gone.
    ShutterActions(std::weak_ptr<CameraPresenter> presenter, std::function<CaptureButton *()> captureButton);

    // Analytics event, the mode's shutter, the capture flash (only when the press
    // started a capture), the breadcrumb. Answers what the press did (none without a
    // presenter).
    std::optional<ShutterPressResult> captureButtonTouched();
    void captureButtonLongPressed(GestureRecognizerState state);
    // Nothing while the mode captures; otherwise front ↔ back, wide-angle camera.
    void flipCamera();
    void cameraSwitchDidFinish(std::optional<ConfigurationError> error, DeviceType type, DevicePosition position);
    // The gallery: refused while the mode captures; volume shutter and audio
    // monitoring stop while it shows. Answers whether it may open.
    bool showGallery();
    void galleryDidClose();

private:
    std::weak_ptr<CameraPresenter> presenter_;
    std::function<CaptureButton *()> captureButton_;
};

}  // namespace app
