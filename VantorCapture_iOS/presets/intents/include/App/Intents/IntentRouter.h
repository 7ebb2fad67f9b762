#pragma once
// The one place where deep links and user activities become work for the capture
// coordinator (CaptureIntentsDelegate, foundation/lifecycle). It installs itself
// with IntentRoutingEntry::setRouter; the coordinator registers with
// setCaptureIntentsDelegate (held weakly, in IntentRoutingEntry, so that the
// background step finds it too).
//
// Links are routed by their host, compared exactly; the scheme is not looked at:
//   photo, video, slowshutter, timelapse   switch to that mode
//   preset?name=N                          apply "<presets folder>/N.json"
//   camera?sensor=S                        select that camera (0-3; "+2" is 2)
//   event?id=hdmi_ssd                      open the media-location settings
// and any link whose "source" is "widget" (exactly) is counted
// ("widget_opened_app") after it was handled (a preset link only when a preset was
// applied, a camera link only when the sensor was one). A link never triggers a
// capture: the captures come only from user activities.
// Activities: "<prefix>.siri.takephoto" / ".siri.takevideo" (take a photo, start a
// video), "OpenAppIntent" / "OpenPresetIntent" (a preset as JSON bytes under
// "data"), "TriggerShutterIntent" (the capture mode's number under "mode": 1 photo,
// 2 video, 3 slow shutter, anything else the shutter in the current mode) and the
// locked-camera-capture activity (handed on, only to a registered coordinator).
//
// Without a coordinator, one capture intent and one preset wait (a later one
// replaces the earlier) and are delivered when it registers, as is one
// locked-capture activity (the latest; nothing else holds it until the app runs);
// sensor choices and events are dropped. A request that cannot be
// served ends silently.
//
// Thread rules: the main thread only; the event link's work is queued on the main
// queue.

#include <App/Lifecycle/IntentRouting.h>
#include <App/PresetStore/Preset.h>
#include <App/Services/OutsideServices.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace app {

enum class IntentType : std::uint8_t {
    takePhoto = 0,
    takeVideo = 1,
    photoMode = 2,
    videoMode = 3,
    slowShutterMode = 4,
    timelapseMode = 5,
    takeSlowShutter = 6,
    takeTimeLapse = 7,      // no route makes it
    endVideoRecording = 8,  // no route makes it
    triggerShutter = 9,
};

// The activity types the router knows.
std::string takePhotoActivityType();  // "<prefix>.siri.takephoto"
std::string takeVideoActivityType();  // "<prefix>.siri.takevideo"
inline constexpr std::string_view kLockedCameraCaptureActivityType = "NSUserActivityTypeLockedCameraCapture";

// The query value of a "camera" link as a sensor: an optional sign, then decimal
// digits only (no overflow), 0-3.
std::optional<CameraSensor> sensorFromQuery(std::string_view text);

class IntentRouter {
public:
    static IntentRouter &shared();

    // The presets' folder (default: PresetModel::defaultFolder()).
    explicit IntentRouter(std::filesystem::path presetsFolder = {});

    // Makes this router the one IntentRoutingEntry hands links and activities to.
    void install();

    // Stores the coordinator and delivers what waits (the capture intent first).
    void setCaptureIntentsDelegate(std::weak_ptr<CaptureIntentsDelegate> delegate);
    std::shared_ptr<CaptureIntentsDelegate> captureIntentsDelegate() const;

    // A link it cannot act on (a bad escape, no or an unknown host, a missing or
    // broken preset, a preset name with a path, a bad sensor or event) is logged with
    // its host and the reason and shown as a one-line notice ("NO PRESET \"NIGHT\"").
    void handle(std::string_view url);
    void handle(const UserActivity &activity);

    const std::optional<IntentType> &captureIntentWaiting() const { return captureIntentWaiting_; }
    const std::optional<Preset> &presetWaiting() const { return presetWaiting_; }
    const std::optional<UserActivity> &lockedCaptureActivityWaiting() const { return lockedCaptureWaiting_; }

private:
    void deliverCaptureIntent(IntentType intent);
    void deliverPreset(const Preset &preset);
    void handleEvent(const std::string &id);
    // Why a link was not acted on: for the log, and the short notice on screen.
    struct LinkRefusal {
        std::string reason;
        std::string notice;
    };
    // None when the preset was delivered; otherwise why not.
    std::optional<LinkRefusal> handlePresetLink(const std::string &name);
    void refuseLink(const std::string &host, const LinkRefusal &refusal);
    void handleOpenPresetActivity(const UserActivity &activity);
    void handleTriggerShutterActivity(const UserActivity &activity);
    std::filesystem::path presetsFolder() const;

    std::filesystem::path presetsFolder_;
    std::optional<IntentType> captureIntentWaiting_;
    std::optional<Preset> presetWaiting_;
    std::optional<UserActivity> lockedCaptureWaiting_;
    std::optional<std::string> noticeWaiting_;
};

}  // namespace app
