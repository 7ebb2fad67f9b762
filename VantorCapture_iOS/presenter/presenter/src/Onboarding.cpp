// The presenter's side of the onboarding: the tutorial over the live camera (its set-up
// and tear-down), the newsletter offer, the new-feature pages and the release-notes
// card, each reached on the camera screen through the onboarding delegate.
#include <App/Presenter/CameraPresenter.h>

#include <App/CaptureModes/CaptureMode.h>
#include <App/Constants/Constants.h>
#include <App/Logging/OSLogging.h>
#include <App/Presenter/ReviewRequest.h>
#include <VantorAppKit/PushNotifications.h>
#include <App/Settings/FotaroVersion.h>

#include <Camera/Camera.h>
#include <Platform/Dispatch/Dispatch.h>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace app {

namespace {

// Counted from the call of showWhatsNewIfNeeded; the screen is looked up only when the delay is
// over, so one that registers within that second still gets the card.
constexpr auto kWhatsNewDelay = std::chrono::milliseconds(1000);

}  // namespace

void CameraPresenter::showTutorialView()
{
    if (auto screen = onboardingDelegate())
        screen->showTutorialView();
}

// Puts the volume keys to rest, hides the histogram, brings the camera into the mode the tutorial
// needs, and only then hands over to the screen. The screen receives `ended` and has to call it
// when the tutorial is over, since that call wakes the keys and runs the completion.
void CameraPresenter::startTutorial(bool fromSettings, std::function<void()> completion)
{
    std::weak_ptr<CameraPresenter> weak = weak_from_this();
    // Whatever way the tutorial ends, the keys take shots again before the flow goes on.
    auto ended = [weak, completion = std::move(completion)] {
        // Only the keys need the presenter. The completion runs even when the presenter is gone,
        // so the flow behind it does not stall.
        if (auto self = weak.lock()) {
            self->tutorialRunning_ = false;
            self->applyVolumeHandlerState();
        }
        if (completion)
            completion();
    };
    tutorialRunning_ = true;
    // Must follow the flag, which applyVolumeHandlerState reads to decide whether the keys are on.
    applyVolumeHandlerState();
    if (!zentrixMenuOpen())
        if (auto tools = videoToolsDelegate())
            tools->setHistogramVisible(false);
    // Doubles as the completion of a mode change, hence the defaulted parameter; an error passed
    // in is ignored and the tutorial starts anyway. With no presenter or no screen left, `ended`
    // runs at once, as if the tutorial had finished.
    auto begin = [weak, fromSettings, ended = std::move(ended)](std::optional<CaptureModeChangeError> = {}) mutable {
        auto self = weak.lock();
        auto screen = self ? self->onboardingDelegate() : nullptr;
        if (!screen) {
            ended();
            return;
        }
        screen->beginTutorial(fromSettings, std::move(ended));
    };
    // From the settings, a camera already in the photo mode starts the tutorial directly, without
    // a reload; another mode, video for instance, is switched to photo first and `begin` waits for
    // that change.
    if (fromSettings) {
        const auto current = currentCaptureMode()->captureModeType();
        if (current != CaptureModeType::photo) {
            tutorialStartedNotInPhotoMode_ = true;
            changeCaptureMode(CaptureModeType::photo, std::move(begin));
            return;
        }
        begin();
        return;
    }
    // Cleared so that finishTutorial makes no mode change after a tutorial that was not begun from
    // the settings.
    tutorialStartedNotInPhotoMode_ = false;
    reloadCurrentCaptureMode(std::move(begin));
}

void CameraPresenter::startTutorialFromSettings()
{
    if (onboardingCoordinator_)
        onboardingCoordinator_->startTutorialFromSettings();
}

void CameraPresenter::fadeOutTutorial()
{
    if (auto screen = onboardingDelegate())
        screen->fadeOutTutorial();
}

// Restores the picture and the histogram only. The volume keys come back through the closure
// startTutorial gave to the screen, so both have to run.
void CameraPresenter::finishTutorial()
{
    cameraModel_->camera()->pauseVideoConnection(false);
    // A tutorial begun from the settings in another mode ends in the photo mode it ran in.
    if (tutorialStartedNotInPhotoMode_) {
        tutorialStartedNotInPhotoMode_ = false;
        changeCaptureMode(CaptureModeType::photo);
    }
    updateHistogramVisibility();
}

void CameraPresenter::setWhatsNewShowing(bool showing)
{
    whatsNewShowing_ = showing;
    updateHistogramVisibility();
}

// The completion runs before the video connection is resumed, and with a reload both wait until
// the mode has been made again, whether or not that reports an error. From then on activations
// sync the lock screen's settings again.
void CameraPresenter::resumeAfterOnboarding(bool reloadCaptureMode, std::function<void()> completion)
{
    auto resume = [weak = weak_from_this(), completion = std::move(completion)] {
        if (completion)
            completion();
        if (auto self = weak.lock()) {
            self->cameraModel_->camera()->pauseVideoConnection(false);
            self->shouldSyncLockScreenSettings_ = true;
        }
    };
    if (!reloadCaptureMode) {
        resume();
        return;
    }
    reloadCurrentCaptureMode([resume = std::move(resume)](std::optional<CaptureModeChangeError>) { resume(); });
}

std::string CameraPresenter::runningVersion() const
{
    return environment_.appVersion.empty() ? currentAppVersion() : environment_.appVersion;
}

std::chrono::system_clock::time_point CameraPresenter::wallClockNow() const
{
    return environment_.now ? environment_.now() : std::chrono::system_clock::now();
}

namespace {

// The environment's requester as the rule's prompter (none: the request is still recorded).
class RequesterPrompter final : public appkit::ReviewPrompter {
public:
    // Not owned: the pointer comes from the presenter's environment, and the prompter lives on the
    // stack of requestReviewIfNeeded, so it must not be kept beyond that call.
    explicit RequesterPrompter(ReviewRequester *requester) : requester_(requester) {}
    void requestReview() override
    {
        if (requester_)
            requester_->requestReview();
    }

private:
    ReviewRequester *requester_;
};

}  // namespace

void CameraPresenter::requestReviewIfNeeded()
{
    RequesterPrompter prompter(environment_.reviewRequester.get());
    requestStoreReviewIfDue(*settingsProvider_, FotaroVersion(runningVersion()), Date::fromTimePoint(wallClockNow()),
                            prompter);
}

// False means that no screen is there or that the screen declined; the caller then has to carry on
// by itself. Without a screen the completion is not run.
bool CameraPresenter::showNewsletterPopUp(std::function<void()> completion)
{
    auto screen = onboardingDelegate();
    return screen && screen->showNewsletterPopUp(std::move(completion));
}

bool CameraPresenter::showNewFeatureOnboarding(std::function<void()> completion)
{
    auto screen = onboardingDelegate();
    return screen && screen->showNewFeatureOnboarding(std::move(completion));
}

// A stored answer counts whether it is yes or no: has_value() is true for a stored false too, so a
// user who declined is not asked again. In that case the completion runs before this returns, and
// true tells the caller not to continue a second time.
bool CameraPresenter::showNewsletterPopUpIfNeeded(std::function<void()> completion)
{
    if (settingsProvider_->general().isSignedUpForNewsletter().has_value()) {
        if (completion)
            completion();
        return true;
    }
    return showNewsletterPopUp(std::move(completion));
}

// The release info is copied into the block, so the caller's object may go away during the delay.
void CameraPresenter::showWhatsNewIfNeeded(const AppReleaseInfo &info)
{
    platform::dispatch::Queue::main()->asyncAfter(kWhatsNewDelay, [weak = weak_from_this(), info] {
        auto self = weak.lock();
        if (auto screen = self ? self->onboardingDelegate() : nullptr)
            screen->showWhatsNew(info);
    });
}

}  // namespace app
