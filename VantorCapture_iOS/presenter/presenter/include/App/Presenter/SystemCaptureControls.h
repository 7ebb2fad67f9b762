#pragma once
// The controls of the phone's hardware camera button: on a camera whose session takes
// controls, `install()` puts the current mode's offered controls on the session (the
// mode's own first — the slow-shutter exposure picker, the time-lapse interval and
// frame sliders —, then shutter speed, ISO, exposure, focus, zoom and white balance),
// keeps their values in step with the camera (`update`) and follows the system's
// overlay (the session's controls delegate): while it shows, no value is pushed and
// the bottom toolbar steps aside.
//
// Thread rules: `install` and `update` from any thread (they hop to the presenter's
// controls queue, which owns the controls); the controls' actions run there and
// change mode state on the main queue; the overlay's events come on the main queue.

#include <App/CaptureControlValues/CaptureControlValues.h>

#include <Platform/Capture/Session.h>

#include <atomic>
#include <map>
#include <memory>
#include <vector>

namespace app {

class CameraPresenter;

class SystemCaptureControls final : public platform::capture::SessionControlsDelegate,
                                    public std::enable_shared_from_this<SystemCaptureControls> {
public:
    static std::shared_ptr<SystemCaptureControls> make(std::weak_ptr<CameraPresenter> presenter);

    void install();
    // Shows a value (a slider's) or an index (a picker's; index 0 is never pushed).
    void update(CaptureControlType type, float value);
    void updateIndex(CaptureControlType type, int index);
    // The camera's current values on the sliders.
    void refresh();

    // The controls the session took (copied out on the controls queue).
    std::map<CaptureControlType, std::shared_ptr<platform::capture::CaptureControl>> activeControls() const;
    bool overlayShowing() const { return showing_.load(); }

    void sessionControlsDidBecomeActive(const platform::capture::Session &) override;
    void sessionControlsWillEnterFullscreenAppearance(const platform::capture::Session &) override;
    void sessionControlsWillExitFullscreenAppearance(const platform::capture::Session &) override;
    void sessionControlsDidBecomeInactive(const platform::capture::Session &) override;

private:
    explicit SystemCaptureControls(std::weak_ptr<CameraPresenter> presenter) : presenter_(std::move(presenter)) {}
    std::shared_ptr<platform::capture::CaptureControl> makeControl(CameraPresenter &presenter, CaptureControlType type);
    // Runs `push` on the controls queue with the session's control of `type` when it is
    // a `Control`; nothing while the overlay shows or once the presenter is gone.
    template<typename Control, typename Push>
    void pushToActive(CaptureControlType type, Push push);

    std::weak_ptr<CameraPresenter> presenter_;
    std::map<CaptureControlType, std::shared_ptr<platform::capture::CaptureControl>> active_;  // controls queue
    std::atomic<bool> showing_{false};
    bool controlsHidden_ = false;  // the screen's controls made way (main thread)
};

}  // namespace app
