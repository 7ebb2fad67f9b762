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

TEST_F(PresenterOnboardingTest, TheSettingsTutorialRunsInPhotoModeAndGivesBackTheModeAndTheKeys)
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
    EXPECT_EQ(presenter_->tutorialStartedNotInPhotoMode(), CaptureModeType::video);

    onboardingScreen_->tutorialEnd();
    ASSERT_TRUE(MainQueue::runUntil(
        [&] { return presenter_->currentCaptureMode()->captureModeType() == CaptureModeType::video; },
        std::chrono::seconds(10)));
    settle();
    EXPECT_TRUE(presenter_->volumeHandler()->enabled()) << "the keys shoot again";
    EXPECT_EQ(presenter_->tutorialStartedNotInPhotoMode(), std::nullopt);
    EXPECT_EQ(presenter_->onboardingCoordinator()->state, OnboardingCoordinator::State::finishedOnboarding);
    const auto &calls = onboardingScreen_->calls;
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls[0], "showTutorialView");
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "beginTutorial(settings)"), 1);
    EXPECT_LT(std::find(calls.begin(), calls.end(), "histogram off") - calls.begin(),
              std::find(calls.begin(), calls.end(), "beginTutorial(settings)") - calls.begin());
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
