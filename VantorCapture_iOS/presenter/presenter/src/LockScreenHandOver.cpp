// The hand-over from a capture on the locked screen, and the restart after settings
// changed there.
//
// The hand-over runs on the main queue after the activity arrived: it takes over the
// settings the locked capture changed (syncFromLockedCaptureContext), then applies
// the activity's preset, then opens its destination. Every activation while
// `shouldSyncLockScreenSettings_` is set (after a hand-over, after a notice screen)
// syncs again; only a context that lists changed keys restarts the camera.

#include <App/Presenter/CameraPresenter.h>

#include <App/Intents/LockedCameraTransition.h>
#include <App/LockScreen/LockedCaptureContextFile.h>
#include <App/Logging/OSLogging.h>
#include <App/Settings/LockScreenSettings.h>
#include <Platform/Dispatch/Dispatch.h>

namespace app {

using platform::dispatch::Queue;

std::shared_ptr<LockedCaptureAppContextStore> CameraPresenter::lockedCaptureContext()
{
    if (!environment_.lockedCaptureContext)
        environment_.lockedCaptureContext = std::make_shared<FileLockedCaptureAppContextStore>();
    return environment_.lockedCaptureContext;
}

void CameraPresenter::applyLockScreenSettings(const UserActivity &activity)
{
    const auto destination = LockedCameraTransitionDestination::fromUserInfo(activity);
    if (!destination)
        return;
    if (!std::dynamic_pointer_cast<AppContextTransitioning>(settingsProvider_))
        return;
    const auto preset = lockedCapturePreset(activity);
    std::weak_ptr<CameraPresenter> weak = weak_from_this();
    auto action = [weak, destination = *destination] {
        auto self = weak.lock();
        if (!self)
            return;
        const auto screen = self->lockScreenDelegate();
        switch (destination.kind) {
        case LockedCameraTransitionDestination::Kind::viewfinder: break;
        case LockedCameraTransitionDestination::Kind::luts:
            if (screen)
                screen->showLUTBrowser();
            break;
        case LockedCameraTransitionDestination::Kind::presets:
            if (screen)
                screen->showPresets();
            break;
        case LockedCameraTransitionDestination::Kind::gallery:
            if (auto settings = self->settingsDelegate())
                settings->dismissPresentedScreens();
            if (screen)
                screen->showGallery(destination.filter);
            break;
        }
    };
    shouldSyncLockScreenSettings_ = false;
    // The hand-over holds the presenter until it has run.
    Queue::main()->async([self = shared_from_this(), preset, action] {
        auto tree = std::dynamic_pointer_cast<AppContextTransitioning>(self->settingsProvider_);
        const bool changed = syncFromLockedCaptureContext(*tree, *self->lockedCaptureContext());
        self->shouldSyncLockScreenSettings_ = true;
        if (preset) {
            self->applyPreset(*preset, action);
        } else if (changed) {
            // The running mode was made from the settings before: it is made again.
            OSLogging::lockScreen().notice("Restarting camera to apply settings from lock screen extension");
            self->changeCaptureMode(self->settingsProvider_->captureMode(),
                                    [action](std::optional<CaptureModeChangeError>) { action(); });
        } else {
            action();
        }
    });
}

void CameraPresenter::restartCameraIfLockScreenSettingsChanged()
{
    auto tree = std::dynamic_pointer_cast<AppContextTransitioning>(settingsProvider_);
    if (!tree)
        return;
    Queue::main()->async([weak = weak_from_this(), tree] {
        auto self = weak.lock();
        if (!self || !syncFromLockedCaptureContext(*tree, *self->lockedCaptureContext()))
            return;
        OSLogging::lockScreen().notice("Restarting camera to apply settings from lock screen extension");
        self->changeCaptureMode(self->settingsProvider_->captureMode());
    });
}

}  // namespace app
