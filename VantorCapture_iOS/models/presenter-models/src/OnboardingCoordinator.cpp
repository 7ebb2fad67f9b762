// The start of the app's onboarding: the permission screen when camera or photo
// library access is missing. The later steps (tutorial, newsletter, new-feature
// pages, release notes) are not part of this build: once the permissions are
// settled the onboarding is finished.
#include <App/PresenterModels/PresenterModels.h>

namespace app {

void OnboardingCoordinator::start()
{
    if (state != State::none)
        return;
    state = State::permissions;
    auto d = delegate.get();
    if (!d)
        return;
    // The continuations hold the coordinator: it lives as long as the flow needs it.
    auto self = shared_from_this();
    d->readCapturePermissions([self](bool authorized) {
        if (authorized) {
            self->permissionsGranted();
            return;
        }
        if (auto d = self->delegate.get())
            d->showPermissions([self] { self->permissionsGranted(); });
    });
}

void OnboardingCoordinator::permissionsGranted()
{
    // A tutorial started from the settings meanwhile keeps its state.
    if (state == State::permissions)
        state = State::finishedOnboarding;
}

}  // namespace app
