#pragma once
// The capture session on the locked screen (`VantorCapture --locked`): a process
// apart from the app, holding "<LockedCapture>/session.lock" instead of the app's
// lock. It shows the camera screen over the settings the app last pushed
// (app-context.json) and captures into a content folder of its own, which it
// builds as "content/.<id>" ("media", "timelapses/<group>") and names "<id>" when
// it ends, so the app takes it in only once it is complete. On its end it stores
// its settings with the keys it changed ("modified") and, when a destination was
// asked for, hands the app a locked-camera-capture activity.
//
// Thread rules: the main thread.

#include <App/Intents/IntentRouter.h>
#include <App/Intents/LockedCameraTransition.h>
#include <App/Services/OutsideServices.h>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace app {

struct LockedSessionOptions {
    // Where the app opens after the session; none: the session ends without a
    // hand-over (the app takes its captures in when it next runs or hears of them).
    std::optional<LockedCameraTransitionDestination> destination;
    // A stored preset the app applies before it opens the destination.
    std::string presetName;
};

// "viewfinder", "luts", "presets" or "gallery:<filter>" with the filter's stored
// name ("gallery:Favorites", "gallery:Camera Roll").
std::expected<LockedCameraTransitionDestination, std::string> parseLockedDestination(std::string_view text);

// The activity the session hands over: "transition_destination" and, with a
// preset, "preset" (the preset's file). An error names a preset that is not stored.
std::expected<UserActivity, std::string> lockedCaptureActivity(const LockedCameraTransitionDestination &destination,
                                                                const std::string &presetName,
                                                                const std::filesystem::path &presetsFolder = {});

// One session's content folder while it is being written.
class LockedContentFolder {
public:
    // Makes "<content>/.<id>" with "media" and "timelapses". Folders a session that
    // did not end left there (killed, a power loss) are given their names first, so
    // their captures reach the app too: only one session runs at a time.
    static std::expected<LockedContentFolder, std::string> make(const std::filesystem::path &contentFolder);

    std::filesystem::path mediaFolder() const { return building_ / "media"; }
    std::filesystem::path timelapsesFolder() const { return building_ / "timelapses"; }
    const std::filesystem::path &finalPath() const { return final_; }

    // Names the folder "<id>" (the app takes it in from then on), or removes it when
    // nothing was captured. Answers whether there is a folder for the app.
    std::expected<bool, std::string> finish();

private:
    LockedContentFolder(std::filesystem::path building, std::filesystem::path final)
        : building_(std::move(building)), final_(std::move(final)) {}
    std::filesystem::path building_;
    std::filesystem::path final_;
};

// Hands `activity` to the app over the instance channel, starting the app program
// (this executable, in a session of its own) when none runs. Answers the app's
// process id when it was started here (0 when a running app took it), or the
// hand-over's exit status text.
std::expected<long, std::string> handLockedActivityToApp(const UserActivity &activity);

}  // namespace app
