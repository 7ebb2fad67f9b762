// The presenter's side of the onboarding over a real camera model: the tutorial from
// the settings runs in photo mode and gives back the mode it started from, the keys
// rest while it runs and shoot again after it, and the histogram follows it; the
// newsletter offer only when the question is open; the card a second later.
#include "PresenterFixture.h"

#include <App/Presenter/PresenterDelegates.h>

#include <Platform/Input/HardwareShutter.h>
#include <Platform/Input/Keys.h>

namespace app_test {
namespace {

namespace input = platform::input;

// The camera screen's onboarding side: holds the tutorial open until told.
class OnboardingRecordingScreen final : public CameraPresenterOnboardingDelegate, public CameraPresenterVideoToolsDelegate {
public:
    std::vector<std::string> calls;
    std::function<void()> tutorialEnd;
    void showTutorialView() override { calls.push_back("showTutorialView"); }
    void beginTutorial(bool fromSettings, std::function<void()> completion) override
    {
        calls.push_back(fromSettings ? "beginTutorial(settings)" : "beginTutorial");
        tutorialEnd = std::move(completion);
    }
    bool showNewsletterPopUp(std::function<void()> completion) override
    {
        calls.push_back("newsletter");
        completion();
        return true;
    }
    void showWhatsNew(const AppReleaseInfo &info) override { calls.push_back("whatsNew " + info.version); }
    void setHistogramVisible(bool visible) override { calls.push_back(visible ? "histogram on" : "histogram off"); }
};

class PresenterOnboardingTest : public CameraPresenterTest {
protected:
    void SetUp() override
    {
        CameraPresenterTest::SetUp();
        onboardingScreen_ = std::make_shared<OnboardingRecordingScreen>();
    }
    void attach()
    {
        presenter_->setOnboardingDelegate(onboardingScreen_);
        presenter_->setVideoToolsDelegate(onboardingScreen_);
    }
    std::shared_ptr<OnboardingRecordingScreen> onboardingScreen_;
};

// The tutorial from the settings switches a video mode to photo and stays in photo when
// it finishes (the mode it began in is not restored); the keys shoot again.
TEST_F(PresenterOnboardingTest, TheSettingsTutorialRunsInPhotoModeAndGivesBackTheKeys)
{
    settings_->general().setLastAppVersion(FotaroVersion("5.0.0"));
    makePresenter(CaptureModeType::video);
    attach();
    Switch first;
    change(CaptureModeType::video, first);
    presenter_->installVolumeHandler(std::make_shared<input::SimulatedKeySource>(true));
    presenter_->setVolumeHandlerEnabled(true);
    ASSERT_TRUE(presenter_->volumeHandler()->enabled());

    onboardingScreen_->calls.clear();
    presenter_->startTutorialFromSettings();
    ASSERT_TRUE(MainQueue::runUntil([&] { return onboardingScreen_->tutorialEnd != nullptr; }, std::chrono::seconds(10)));
    settle();
    EXPECT_EQ(presenter_->currentCaptureMode()->captureModeType(), CaptureModeType::photo);
    EXPECT_EQ(presenter_->onboardingCoordinator()->state, OnboardingCoordinator::State::tutorial);
    EXPECT_FALSE(presenter_->volumeHandler()->enabled()) << "the tutorial's pages take no shot";
    EXPECT_TRUE(presenter_->tutorialStartedNotInPhotoMode());

    onboardingScreen_->tutorialEnd();
    ASSERT_TRUE(MainQueue::runUntil([&] { return !presenter_->tutorialStartedNotInPhotoMode(); }, std::chrono::seconds(10)));
    settle();
    EXPECT_EQ(presenter_->currentCaptureMode()->captureModeType(), CaptureModeType::photo);
    EXPECT_TRUE(presenter_->volumeHandler()->enabled()) << "the keys shoot again";
    EXPECT_EQ(presenter_->onboardingCoordinator()->state, OnboardingCoordinator::State::finishedOnboarding);
    const auto &calls = onboardingScreen_->calls;
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls[0], "showTutorialView");
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "beginTutorial(settings)"), 1);
    EXPECT_LT(std::find(calls.begin(), calls.end(), "histogram off") - calls.begin(),
              std::find(calls.begin(), calls.end(), "beginTutorial(settings)") - calls.begin());
}

// The onboarding's tutorial reloads the photo mode before it shows: the mode's arrival
// must not bring the histogram back over the tutorial; its end does.
TEST_F(PresenterOnboardingTest, TheHistogramStaysHiddenUntilTheOnboardingTutorialFinishes)
{
    settings_->viewfinder().setHistogramEnabled(true);
    makePresenter(CaptureModeType::photo);
    attach();
    Switch first;
    change(CaptureModeType::photo, first);
    settle();
    onboardingScreen_->calls.clear();
    bool ended = false;
    presenter_->startTutorial(false, [&] { ended = true; });
    ASSERT_TRUE(MainQueue::runUntil([&] { return onboardingScreen_->tutorialEnd != nullptr; }, std::chrono::seconds(10)));
    settle();
    auto histogram = [&] {
        std::vector<std::string> shown;
        for (const auto &call : onboardingScreen_->calls)
            if (call.starts_with("histogram"))
                shown.push_back(call);
        return shown;
    };
    const auto whileRunning = histogram();
    ASSERT_FALSE(whileRunning.empty());
    EXPECT_EQ(std::count(whileRunning.begin(), whileRunning.end(), "histogram on"), 0) << "shown over the tutorial";
    onboardingScreen_->tutorialEnd();
    EXPECT_TRUE(ended);
    presenter_->finishTutorial();
    settle();
    const auto after = histogram();
    ASSERT_GT(after.size(), whileRunning.size());
    EXPECT_EQ(after.back(), "histogram on") << "not back after the tutorial";
}

TEST_F(PresenterOnboardingTest, TheNewsletterOfferOnlyWhileTheQuestionIsOpen)
{
    makePresenter();
    attach();
    for (const std::optional<bool> answer : {std::optional<bool>{}, std::optional<bool>{false}, std::optional<bool>{true}}) {
        settings_->general().setIsSignedUpForNewsletter(answer);
        onboardingScreen_->calls.clear();
        bool done = false;
        EXPECT_TRUE(presenter_->showNewsletterPopUpIfNeeded([&] { done = true; }));
        EXPECT_TRUE(done);
        EXPECT_EQ(onboardingScreen_->calls, answer ? std::vector<std::string>{} : std::vector<std::string>{"newsletter"});
    }
}

TEST_F(PresenterOnboardingTest, TheReleaseNotesCardComesASecondLater)
{
    makePresenter();
    attach();
    AppReleaseInfo info;
    info.version = "5.0.0";
    presenter_->showWhatsNewIfNeeded(info);
    MainQueue::drain();
    clock_->advance(std::chrono::milliseconds(990));
    MainQueue::drain();
    EXPECT_TRUE(onboardingScreen_->calls.empty());
    clock_->advance(std::chrono::milliseconds(20));
    MainQueue::drain();
    EXPECT_EQ(onboardingScreen_->calls, std::vector<std::string>{"whatsNew 5.0.0"});
}

}  // namespace
}  // namespace app_test

namespace app_test {
namespace {

class CountingReviewRequester final : public ReviewRequester {
public:
    void requestReview() override { ++requests; }
    int requests = 0;
};

// The review rule over the stored request: a first request, a minor or major step
// after more than six whole days, never with a battery case, and the prompt (with
// its record) only after 20 captures.
class PresenterReviewTest : public CameraPresenterTest {};

TEST_F(PresenterReviewTest, AReviewIsAskedForByTheVersionStepTheDaysAndTheCaptures)
{
    using namespace std::chrono;
    const auto now = system_clock::time_point(seconds(1'900'000'000));
    const struct {
        const char *name;
        bool batteryCase;
        std::optional<std::string> askedAt;  // the version of the last request
        std::optional<double> daysAgo;       // its age
        std::int64_t captures;
        const char *running;
        bool asked;
    } rows[] = {
        {"never asked", false, std::nullopt, std::nullopt, 20, "4.2.0", true},
        {"never asked, too few captures", false, std::nullopt, std::nullopt, 19, "4.2.0", false},
        {"a battery case", true, std::nullopt, std::nullopt, 50, "4.2.0", false},
        {"minor step, a week", false, "4.1.3", 7.5, 20, "4.2.0", true},
        {"minor step, six days", false, "4.1.3", 6.9, 20, "4.2.0", false},
        {"major step, a week", false, "4.2.0", 7, 20, "5.0.0", true},
        {"patch step, a month", false, "4.2.0", 30, 20, "4.2.1", false},
        {"same version, a month", false, "4.2.0", 30, 20, "4.2.0", false},
        {"downgrade, a month", false, "5.0.0", 30, 20, "4.2.0", false},
        {"minor step, a date ahead of the clock", false, "4.1.0", -10, 20, "4.2.0", false},
        {"minor step read as numbers: 4.10 after 4.9", false, "4.9.0", 8, 20, "4.10.0", true},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        TearDown();
        SetUp();
        auto &general = settings_->general();
        settings_->hardware().setVoltshellExists(row.batteryCase);
        general.setCaptureCountSinceFirstLaunchOrLastCrash(row.captures);
        if (row.askedAt)
            general.setReviewRequestedVersion(FotaroVersion(*row.askedAt));
        std::optional<Date> stored;
        if (row.daysAgo)
            stored = Date::fromTimePoint(now - duration_cast<system_clock::duration>(duration<double>(*row.daysAgo * 86400)));
        if (stored)
            general.setLastReviewRequestDate(*stored);
        auto requester = std::make_shared<CountingReviewRequester>();
        auto env = environment();
        env.appVersion = row.running;
        env.reviewRequester = requester;
        env.now = [now] { return now; };
        makePresenter(CaptureModeType::photo, std::move(env));

        presenter_->requestReviewIfNeeded();
        EXPECT_EQ(requester->requests, row.asked ? 1 : 0);
        if (row.asked) {
            EXPECT_EQ(general.lastReviewRequestDate(), Date::fromTimePoint(now));
            EXPECT_EQ(general.reviewRequestedVersion(), FotaroVersion(row.running));
            // Asked now: the same version a day later asks nothing more.
            presenter_->requestReviewIfNeeded();
            EXPECT_EQ(requester->requests, 1);
        } else {
            EXPECT_EQ(general.lastReviewRequestDate(), stored);
            EXPECT_EQ(general.reviewRequestedVersion(),
                      row.askedAt ? std::optional<FotaroVersion>(FotaroVersion(*row.askedAt)) : std::nullopt);
        }
    }
}

// Coming back to the app runs the same rule: asked on the first activation that
// is due, not again on the next one.
TEST_F(PresenterReviewTest, TheAppBecomingActiveAsksForAReviewWhenOneIsDue)
{
    using namespace std::chrono;
    const auto now = system_clock::time_point(seconds(1'900'000'000));
    settings_->general().setCaptureCountSinceFirstLaunchOrLastCrash(25);
    auto requester = std::make_shared<CountingReviewRequester>();
    auto env = environment();
    env.appVersion = "4.2.0";
    env.reviewRequester = requester;
    env.now = [now] { return now; };
    makePresenter(CaptureModeType::photo, std::move(env));
    EXPECT_EQ(requester->requests, 0);

    presenter_->appWillResignActive();
    presenter_->appBecameActive();
    EXPECT_EQ(requester->requests, 1);
    EXPECT_EQ(settings_->general().lastReviewRequestDate(), Date::fromTimePoint(now));
    EXPECT_EQ(settings_->general().reviewRequestedVersion(), FotaroVersion("4.2.0"));

    presenter_->appWillResignActive();
    presenter_->appBecameActive();
    EXPECT_EQ(requester->requests, 1);
}

}  // namespace
}  // namespace app_test
