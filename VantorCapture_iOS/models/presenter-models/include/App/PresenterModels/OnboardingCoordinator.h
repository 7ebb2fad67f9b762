#pragma once
// What the camera screen puts in front of the user at start, one step after the
// other: the permission screen (when camera or photo library access is missing),
// the tutorial and the newsletter offer (first install only), the new-feature pages
// (a minor update into a 4.2 version) and the release-notes card of the running
// version (after any version change). The coordinator owns no view: it asks its
// delegate (the camera presenter, which reaches the camera screen) to show each
// thing, and the completion of what was shown moves it to the next step.
//
//   none ─start→ permissions ─(authorised | panel closed)→ tutorial ─(ended | not first run)→
//   newsletter ─(mode reloaded; pop-up closed on a first run)→ newFeatureOnboarding
//   ─(rule does not hold | pages closed | nothing to show)→ finishedOnboarding
//   any ─startTutorialFromSettings→ tutorial ─finish→ finishedOnboarding
//
// The flow runs once per coordinator (a later start() does nothing). Each
// continuation runs only in the state it belongs to, so a completion called twice
// moves the flow once. The version change is worked out afresh at each step from the
// stored version ("AppVersionInfo") and the running one, as (major, minor, patch)
// numbers: a downgrade counts as a change, never as an update.
//
// Thread rules: the main thread only.

#include <App/ContentValues/AppReleaseInfo.h>
#include <App/Settings/FotaroVersion.h>

#include <App/CaseModels/CaseModels.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace app {

class KeyValueGeneralSettingsProvider;
using GeneralSettingsProvider = KeyValueGeneralSettingsProvider;

// What the coordinator asks of the camera presenter (and, through it, of the camera
// screen). Each `show…` that takes a completion answers whether it showed something:
// false means the completion will never run.
class OnboardingCoordinatorDelegate {
public:
    virtual ~OnboardingCoordinatorDelegate() = default;
    // Answers (on the main queue) whether camera and photo library are authorised.
    virtual void readCapturePermissions(std::function<void(bool authorized)> answer) { answer(true); }
    // The tutorial's views over the camera screen, idle until startTutorial.
    virtual void showTutorialView() {}
    // The permission screen; `completion` runs once it has been dismissed.
    virtual void showPermissions(std::function<void()> /*completion*/) {}
    // Runs the tutorial; `completion` when the user leaves it (finished or skipped).
    virtual void startTutorial(bool /*fromSettings*/, std::function<void()> completion)
    {
        if (completion)
            completion();
    }
    // The tutorial's views fade out and go (the tutorial said it ended).
    virtual void fadeOutTutorial() {}
    virtual void applyGeneralSettings() {}
    // Re-creates the capture mode when `reloadCaptureMode` (a permission was granted or
    // the tutorial ran over the camera); `completion` runs once it has, before the
    // video connection resumes.
    virtual void resumeAfterOnboarding(bool /*reloadCaptureMode*/, std::function<void()> completion)
    {
        if (completion)
            completion();
    }
    virtual void requestReviewIfNeeded() {}
    virtual void updateCrashReporterKeys() {}
    virtual bool showNewsletterPopUp(std::function<void()> /*completion*/) { return false; }
    // The pages of the new-feature list of this update.
    virtual bool showNewFeatureOnboarding(std::function<void()> /*completion*/) { return false; }
    // The newsletter pop-up unless the newsletter question was answered; `completion`
    // runs at once when it was (true: it will run).
    virtual bool showNewsletterPopUpIfNeeded(std::function<void()> completion)
    {
        if (completion)
            completion();
        return true;
    }
    // The release-notes card (after a short delay).
    virtual void showWhatsNewIfNeeded(const AppReleaseInfo & /*info*/) {}
    // Back from a tutorial started from the settings.
    virtual void finishTutorial() {}
    virtual void onboardingFinished() {}
};

// The tutorial's view controller tells its delegate once the user has left it
// (after running its end completion).
class TutorialViewDelegate {
public:
    virtual ~TutorialViewDelegate() = default;
    virtual void tutorialDidEnd() = 0;
};

class OnboardingCoordinator : public TutorialViewDelegate, public std::enable_shared_from_this<OnboardingCoordinator> {
public:
    enum class State : std::uint8_t { none, permissions, tutorial, newsletter, newFeatureOnboarding, finishedOnboarding };

    // `runningVersion`: the app's version text; `releaseNotes` finds the notes of a
    // resource name ("5_7_1"; empty: the content folder's).
    using ReleaseNotesLoader = std::function<std::optional<AppReleaseInfo>(const std::string &name)>;
    OnboardingCoordinator(std::weak_ptr<OnboardingCoordinatorDelegate> delegate, GeneralSettingsProvider &general,
                          std::string runningVersion, ReleaseNotesLoader releaseNotes = {});

    State state = State::none;
    GeneralSettingsProvider &general;
    WeakSlot<OnboardingCoordinatorDelegate> delegate;

    // The first call (the camera screen's load task) starts the flow; later calls do
    // nothing.
    void start();
    // The continuations (each runs only in its own state).
    void permissionsGranted();
    void tutorialEnded();
    void newsletterStep();
    void newsletterDismissed();
    void newFeatureOnboardingDismissed();
    // The tutorial from the settings screen: state tutorial, its views, and finish()
    // when it ends.
    void startTutorialFromSettings();
    void finish();
    // TutorialViewDelegate.
    void tutorialDidEnd() override;

    VersionUpdateKind updateKind() const;
    bool isFirstRun() const { return updateKind() == VersionUpdateKind::firstLaunch; }
    // A minor update into a 4.2 version (4.2.x; not 4.20).
    bool showsNewFeaturePages() const;
    const std::string &runningVersion() const { return runningVersion_; }

private:
    void releaseNotesStep();
    void finishFlow();
    std::string runningVersion_;
    ReleaseNotesLoader releaseNotes_;
    // The permission screen or the tutorial was shown: the camera is set up again after.
    bool cameraInterrupted_ = false;
};

std::string_view text(OnboardingCoordinator::State state);

}  // namespace app
