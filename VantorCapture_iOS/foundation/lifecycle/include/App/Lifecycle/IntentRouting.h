#pragma once
// The entry point through which deep links and user activities reach intent
// routing. Until a router is installed, each one is logged (general logger) and
// dropped.
//
// Thread rules: the main thread only.

#include <App/CaptureModeValues/CaptureModeValues.h>
#include <App/Services/OutsideServices.h>

#include <functional>
#include <memory>
#include <string>

namespace app {

// A capture preset (presets/store, Preset.h): the router and the coordinator above
// this role hold its definition; here it is only passed on.
struct Preset;

// What intent routing and the background sequence ask of the capture screen's
// coordinator. The calls come on the main thread and return at once (the work runs
// later on the coordinator's queues); none reports failure to the caller. The stop
// completion may run on any thread.
class CaptureIntentsDelegate {
public:
    virtual ~CaptureIntentsDelegate() = default;
    // The background step.
    virtual bool isCurrentModeCapturing() = 0;
    virtual void stopCurrentCapture(std::function<void()> completion) = 0;

    // Intent routing. A photo (a recording, a slow-shutter exposure) in its mode,
    // switching to that mode first when another is active.
    virtual void takePhoto() {}
    virtual void takeVideo() {}
    virtual void takeSlowShutter() {}
    // The shutter in whatever mode is active.
    virtual void triggerShutter() {}
    // The app ends in that mode; nothing when it is active already.
    virtual void switchModeForURLIntent(CaptureModeType) {}
    // That camera, or the wide one when the device lacks it.
    virtual void selectSensorForURLIntent(CameraSensor) {}
    // The preset's mode and settings become the current ones.
    virtual void applyPreset(const Preset &) {}
    // The settings a capture from the lock screen hands over in the activity.
    virtual void applyLockScreenSettings(const UserActivity &) {}
    // The settings, on their media (save) location page.
    virtual void showMediaLocationSettings() {}
    // A one-line notice on screen: a link the app could not act on ("NO PRESET \"NIGHT\"").
    virtual void showLinkNotice(const std::string &) {}
};

class IntentRoutingEntry {
public:
    struct Router {
        std::function<void(const std::string &url)> handleURL;
        std::function<void(const UserActivity &activity)> handleUserActivity;
    };
    // Installs the router (intent routing calls this when it starts); an empty
    // router restores the logging default.
    static void setRouter(Router router);
    static void handle(const std::string &url);
    static void handle(const UserActivity &activity);

    // The coordinator, held weakly; none until the camera screen made one.
    static void setCaptureIntentsDelegate(std::weak_ptr<CaptureIntentsDelegate> delegate);
    static std::shared_ptr<CaptureIntentsDelegate> captureIntentsDelegate();
};

}  // namespace app
