/*
 * Walks the app's launch through permissions, tutorial, newsletter and new-feature steps by
 * calling the delegate for each screen and waiting for its continuation. Each continuation checks
 * `state` before it acts, so a late or repeated answer cannot move the flow twice. A step sets the
 * new state before it calls the delegate, because the delegate may answer before the call returns.
 * The delegate is held weakly: the early steps stop where they are without one, the later ones go
 * on and skip their screens. The tutorial opened from the settings uses the same delegate calls
 * but ends on its own short path.
 */
#include <App/PresenterModels/OnboardingCoordinator.h>

#include <App/OnboardingContent/ReleaseNotes.h>
#include <App/Settings/SettingsProviders.h>

namespace app {

namespace {

// A completion handed to a screen runs its continuation once, however often the
// screen calls it.
template<typename F>
auto once(F f)
{
    // The flag is shared between copies of the closure, so a copy kept by a screen and one called
    // here still run `f` once between them. It is set before `f` runs, which also covers a call
    // made from inside `f`. It is a plain bool and needs its callers on one thread.
    return [f = std::move(f), done = std::make_shared<bool>(false)](auto &&...args) {
        if (*done)
            return;
        *done = true;
        f(std::forward<decltype(args)>(args)...);
    };
}

}  // namespace

OnboardingCoordinator::OnboardingCoordinator(std::weak_ptr<OnboardingCoordinatorDelegate> delegate,
                                             GeneralSettingsProvider &general, std::string runningVersion,
                                             ReleaseNotesLoader releaseNotes)
    : general(general), runningVersion_(std::move(runningVersion)), releaseNotes_(std::move(releaseNotes))
{
    this->delegate.set(std::move(delegate));
    // An empty loader means the real one; tests can pass their own function instead.
    if (!releaseNotes_)
        releaseNotes_ = [](const std::string &name) { return loadReleaseInfo(name); };
}

VersionUpdateKind OnboardingCoordinator::updateKind() const
{
    return FotaroVersion::updateKind(general.lastAppVersion(), FotaroVersion(runningVersion_));
}

// The pages belong to 4.2 alone: a minor update to 4.2 shows them, one to 4.3 does not, and
// neither does a first or major digit other than 4.
bool OnboardingCoordinator::showsNewFeaturePages() const
{
    const auto parts = FotaroVersion(runningVersion_).components();
    return updateKind() == VersionUpdateKind::minorUpdate && parts[0] == 4 && parts[1] == 2;
}

void OnboardingCoordinator::start()
{
    // A second start is ignored, whether the flow is still running or has finished.
    if (state != State::none)
        return;
    const bool firstRun = isFirstRun();
    auto d = delegate.get();
    // On a first run the tutorial's views wait beneath the permission screen.
    if (firstRun && d)
        d->showTutorialView();
    state = State::permissions;
    if (!d)
        return;
    // The continuations hold the coordinator: it lives as long as the flow needs it.
    auto self = shared_from_this();
    // The state is already `permissions` here, so an answer given at once passes the check below.
    d->readCapturePermissions(once([self](bool authorized) {
        if (self->state != State::permissions)
            return;
        if (authorized) {
            self->permissionsGranted();
            return;
        }
        // `cameraInterrupted_` records that a screen covered the camera; `tutorialEnded` passes it
        // on so that the delegate can tell this from a launch with nothing shown.
        if (auto d = self->delegate.get()) {
            self->cameraInterrupted_ = true;
            d->showPermissions(once([self] { self->permissionsGranted(); }));
        }
    }));
}

void OnboardingCoordinator::permissionsGranted()
{
    if (state != State::permissions)
        return;
    state = State::tutorial;
    auto d = delegate.get();
    // Only a first run with a delegate waits for the tutorial; otherwise the step completes at
    // once through `tutorialEnded`, which expects the state set above.
    if (isFirstRun() && d) {
        auto self = shared_from_this();
        cameraInterrupted_ = true;
        d->startTutorial(false, once([self] { self->tutorialEnded(); }));
        return;
    }
    tutorialEnded();
}

void OnboardingCoordinator::tutorialEnded()
{
    if (state != State::tutorial)
        return;
    state = State::newsletter;
    auto d = delegate.get();
    if (!d)
        return;
    d->applyGeneralSettings();
    auto self = shared_from_this();
    // Nothing shown: the mode the screen's first start made stands (a second start
    // would only repeat it, and a camera that failed would fail twice).
    d->resumeAfterOnboarding(cameraInterrupted_, once([self] { self->newsletterStep(); }));
    // If the delegate resumes at once, the newsletter step has already run by the time these two
    // calls are made.
    d->requestReviewIfNeeded();
    d->updateCrashReporterKeys();
}

void OnboardingCoordinator::newsletterStep()
{
    if (state != State::newsletter)
        return;
    if (isFirstRun()) {
        auto self = shared_from_this();
        // A pop-up that answers and also returns false does no harm: the second
        // `newsletterDismissed` finds another state and returns.
        auto d = delegate.get();
        // Nothing shown (no screen): the flow goes on without the offer.
        if (!d || !d->showNewsletterPopUp(once([self] { self->newsletterDismissed(); })))
            newsletterDismissed();
        return;
    }
    newsletterDismissed();
}

void OnboardingCoordinator::newsletterDismissed()
{
    if (state != State::newsletter)
        return;
    state = State::newFeatureOnboarding;
    if (showsNewFeaturePages()) {
        auto self = shared_from_this();
        // Passed to the pages and also called directly when they cannot be shown; the shared flag
        // of `once` keeps the newsletter offer from coming twice.
        auto afterPages = once([self] {
            auto d = self->delegate.get();
            if (!d || !d->showNewsletterPopUpIfNeeded(once([self] { self->newFeatureOnboardingDismissed(); })))
                self->newFeatureOnboardingDismissed();
        });
        auto d = delegate.get();
        // A list that cannot be shown (missing, unreadable) holds nothing up.
        if (!d || !d->showNewFeatureOnboarding(afterPages))
            afterPages();
        return;
    }
    releaseNotesStep();
    finishFlow();
}

void OnboardingCoordinator::newFeatureOnboardingDismissed()
{
    if (state != State::newFeatureOnboarding)
        return;
    releaseNotesStep();
    finishFlow();
}

void OnboardingCoordinator::releaseNotesStep()
{
    if (updateKind() == VersionUpdateKind::sameVersion)
        return;
    // Missing notes end only this step; both callers still go on to `finishFlow`.
    const auto info = releaseNotes_(releaseNotesName(runningVersion_));
    if (!info)
        return;
    if (auto d = delegate.get())
        d->showWhatsNewIfNeeded(*info);
}

void OnboardingCoordinator::finishFlow()
{
    state = State::finishedOnboarding;
    if (auto d = delegate.get())
        d->onboardingFinished();
}

void OnboardingCoordinator::startTutorialFromSettings()
{
    // There is no check of the earlier state, since the tutorial can be opened again after
    // onboarding has finished. Its completion goes to `finish`, not `tutorialEnded`, so no
    // newsletter or release notes follow.
    state = State::tutorial;
    auto d = delegate.get();
    if (!d)
        return;
    d->showTutorialView();
    auto self = shared_from_this();
    d->startTutorial(true, once([self] { self->finish(); }));
}

void OnboardingCoordinator::finish()
{
    state = State::finishedOnboarding;
    if (auto d = delegate.get())
        d->finishTutorial();
}

void OnboardingCoordinator::tutorialDidEnd()
{
    if (auto d = delegate.get())
        d->fadeOutTutorial();
}

std::string_view text(OnboardingCoordinator::State state)
{
    switch (state) {
    case OnboardingCoordinator::State::none: return "none";
    case OnboardingCoordinator::State::permissions: return "permissions";
    case OnboardingCoordinator::State::tutorial: return "tutorial";
    case OnboardingCoordinator::State::newsletter: return "newsletter";
    case OnboardingCoordinator::State::newFeatureOnboarding: return "newFeatureOnboarding";
    case OnboardingCoordinator::State::finishedOnboarding: return "finishedOnboarding";
    }
    return "none";
}

}  // namespace app
