// The onboarding flow over a recording delegate: which steps show, in which order,
// for each kind of launch, and the states it passes. Every completion the delegate
// is handed is kept and run later, as a dismissed screen would, so the order of the
// steps is the order of the user's actions.
#include <App/PresenterModels/OnboardingCoordinator.h>
#include <App/Settings/KeyValueStore.h>
#include <App/Settings/SettingsProviders.h>

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace {

using app::OnboardingCoordinator;
using State = OnboardingCoordinator::State;

// The defaults describe a user who has granted camera access, has not answered the newsletter
// offer and has a screen for pop-ups. A row names just what differs, in the order of declaration,
// as designated initializers require.
struct Script {
    bool authorized = true;
    bool newsletterAnswered = false;
    bool newFeaturePages = true;  // the list can be shown
    bool screen = true;           // the camera screen is there to show pop-ups
};

// Stands in for the screens. A call without a completion is written to calls and forgotten; a call
// with one also goes to pending, and the flow stands still until the test runs it. The two bool
// pop-up calls that can refuse do so by returning false, and then keep nothing.
class RecordingOnboardingDelegate final : public app::OnboardingCoordinatorDelegate {
public:
    explicit RecordingOnboardingDelegate(Script script) : script(script) {}
    Script script;
    std::vector<std::string> calls;
    // First in, first out. A completion that opens the next screen adds its entry at the back
    // while the earlier one is being run.
    std::deque<std::pair<std::string, std::function<void()>>> pending;
    // Not owned, and read just for the state suffix. While it is null, calls are recorded without
    // a suffix.
    OnboardingCoordinator *coordinator = nullptr;

    void readCapturePermissions(std::function<void(bool)> answer) override
    {
        // Written directly instead of through note(), so this entry carries no state and the
        // expected lists show it bare.
        calls.push_back("readPermissions");
        // The script's answer is copied now but given later, so the flow can be observed between
        // asking and being told.
        keep("permission answer", [answer, ok = script.authorized] { answer(ok); });
    }
    void showTutorialView() override { note("showTutorialView"); }
    void showPermissions(std::function<void()> completion) override { keep("showPermissions", std::move(completion)); }
    void startTutorial(bool fromSettings, std::function<void()> completion) override
    {
        // The two ways into the tutorial get different names, so a test can tell which one the
        // coordinator took.
        keep(fromSettings ? "startTutorial(settings)" : "startTutorial", std::move(completion));
    }
    void fadeOutTutorial() override { note("fadeOutTutorial"); }
    void applyGeneralSettings() override { note("applyGeneralSettings"); }
    void resumeAfterOnboarding(bool reload, std::function<void()> completion) override
    {
        keep(reload ? "reloadCaptureMode" : "resume", std::move(completion));
    }
    void requestReviewIfNeeded() override { note("requestReview"); }
    void updateCrashReporterKeys() override { note("crashKeys"); }
    bool showNewsletterPopUp(std::function<void()> completion) override
    {
        // On a refusal the completion is dropped without being run. The coordinator has to go on
        // by itself, as the row without a screen shows: crashKeys is followed directly by
        // whatsNew.
        if (!script.screen)
            return false;
        keep("newsletter", std::move(completion));
        return true;
    }
    bool showNewFeatureOnboarding(std::function<void()> completion) override
    {
        // A refusal is not recorded, so in the row with the unreadable list the newsletter check
        // follows crashKeys with nothing between them.
        if (!script.newFeaturePages || !script.screen)
            return false;
        keep("newFeaturePages", std::move(completion));
        return true;
    }
    bool showNewsletterPopUpIfNeeded(std::function<void()> completion) override
    {
        // The answered case finishes at once: the completion runs inside this call, before it
        // returns true. The note has to come first, or the steps the completion sets off would be
        // recorded ahead of it.
        if (script.newsletterAnswered) {
            note("newsletterIfNeeded: answered");
            completion();
            return true;
        }
        return showNewsletterPopUp(std::move(completion));
    }
    void showWhatsNewIfNeeded(const app::AppReleaseInfo &info) override { note("whatsNew " + info.version); }
    void finishTutorial() override { note("finishTutorial"); }

    // Runs the kept completions, oldest first, until none is left.
    void runAll()
    {
        // The condition is read again after each completion, so one call drives the flow through
        // screens that were not yet open when the loop began.
        while (!pending.empty()) {
            // The entry is taken off the queue before it runs, so what the completion adds is all
            // that it finds behind it.
            auto [name, completion] = std::move(pending.front());
            pending.pop_front();
            // A screen may be handed an empty completion, and calling an empty std::function
            // throws.
            if (completion)
                completion();
        }
    }

private:
    void note(std::string call)
    {
        // The state is read at the moment of the call. An entry such as "resume [newsletter]"
        // therefore checks the step and also that the coordinator had changed state before making
        // it.
        if (coordinator)
            call += " [" + std::string(app::text(coordinator->state)) + "]";
        calls.push_back(std::move(call));
    }
    void keep(std::string name, std::function<void()> completion)
    {
        // The question is already in calls as "readPermissions"; noting its answer too would
        // record one step twice. The name is still needed in pending, where the step-by-step test
        // compares it.
        if (name != "permission answer")
            note(name);
        pending.emplace_back(std::move(name), std::move(completion));
    }
};

// Owns everything one test needs. The release-note lookup holds the address of notesLooked, so a
// Flow must stay where it was created.
struct Flow {
    std::shared_ptr<RecordingOnboardingDelegate> delegate;
    std::shared_ptr<app::KeyValueGeneralSettingsProvider> general;
    std::shared_ptr<OnboardingCoordinator> coordinator;
    // The names the coordinator asked release notes for, in order, with underscores for dots:
    // "5_0_0" for 5.0.0.
    std::vector<std::string> notesLooked;
};

// Builds a coordinator on an empty in-memory store. Without a stored version the launch counts as
// a fresh install; with one, the stored and running versions decide between update, downgrade and
// plain start. The Flow lives on the heap so that its address survives the return.
std::unique_ptr<Flow> makeFlow(std::optional<std::string> stored, std::string running, Script script)
{
    auto flow = std::make_unique<Flow>();
    flow->delegate = std::make_shared<RecordingOnboardingDelegate>(script);
    flow->general = std::make_shared<app::KeyValueGeneralSettingsProvider>(std::make_shared<app::InMemoryKeyValueStore>());
    if (stored)
        flow->general->setLastAppVersion(app::FotaroVersion(*stored));
    // A stored "no" is an answer too, unlike no value at all. It is set together with the script's
    // flag so that the settings and the delegate tell the same story.
    if (script.newsletterAnswered)
        flow->general->setIsSignedUpForNewsletter(false);
    auto *looked = &flow->notesLooked;
    flow->coordinator = std::make_shared<OnboardingCoordinator>(
        flow->delegate, *flow->general, running, [looked](const std::string &name) -> std::optional<app::AppReleaseInfo> {
            // Notes are found for whatever name is asked, so a row without a whatsNew entry means
            // the coordinator did not get that far, not that the notes were lacking.
            looked->push_back(name);
            app::AppReleaseInfo info;
            info.version = name;
            return info;
        });
    // Possible only now, since the coordinator's constructor needs the delegate first.
    flow->delegate->coordinator = flow->coordinator.get();
    return flow;
}

TEST(OnboardingCoordinator, EachKindOfLaunchShowsItsStepsInOrder)
{
    // After a screen over the camera (the permission panel, the tutorial) the mode is
    // made again; otherwise the first start's stands.
    const std::vector<std::string> afterTutorial = {"applyGeneralSettings [newsletter]", "reloadCaptureMode [newsletter]",
                                                    "requestReview [newsletter]", "crashKeys [newsletter]"};
    const std::vector<std::string> afterNothing = {"applyGeneralSettings [newsletter]", "resume [newsletter]",
                                                   "requestReview [newsletter]", "crashKeys [newsletter]"};
    // Takes the first list by value and appends the second, so the shared tails stay unchanged for
    // the next row.
    auto join = [](std::vector<std::string> a, const std::vector<std::string> &b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // With no stored version the tutorial is shown. 4.1.3 to 4.2.0 brings the feature pages, the
    // offer and the notes, while 4.2.0 to 4.2.1 and 5.0.0 to 4.2.0 bring the notes alone. 4.19.0
    // to 4.20.0 guards against taking "4.20" for "4.2" by its first characters. Equal versions end
    // after crashKeys.
    const struct {
        const char *name;
        std::optional<std::string> stored;
        std::string running;
        Script script;
        std::vector<std::string> calls;
    } rows[] = {
        {"fresh install, access missing", std::nullopt, "4.2.0", {.authorized = false},
         join({"showTutorialView [none]", "readPermissions", "showPermissions [permissions]", "startTutorial [tutorial]"},
              join(afterTutorial, {"newsletter [newsletter]", "whatsNew 4_2_0 [newFeatureOnboarding]"}))},
        {"fresh install, access granted before", std::nullopt, "5.7.1", {},
         join({"showTutorialView [none]", "readPermissions", "startTutorial [tutorial]"},
              join(afterTutorial, {"newsletter [newsletter]", "whatsNew 5_7_1 [newFeatureOnboarding]"}))},
        {"minor update into 4.2, never answered", "4.1.3", "4.2.0", {},
         join({"readPermissions"}, join(afterNothing, {"newFeaturePages [newFeatureOnboarding]",
                                                        "newsletter [newFeatureOnboarding]",
                                                        "whatsNew 4_2_0 [newFeatureOnboarding]"}))},
        {"minor update into 4.2, answered", "4.1.3", "4.2.0", {.newsletterAnswered = true},
         join({"readPermissions"}, join(afterNothing, {"newFeaturePages [newFeatureOnboarding]",
                                                        "newsletterIfNeeded: answered [newFeatureOnboarding]",
                                                        "whatsNew 4_2_0 [newFeatureOnboarding]"}))},
        {"minor update into 4.2, its list unreadable", "4.1.3", "4.2.0",
         {.newsletterAnswered = true, .newFeaturePages = false},
         join({"readPermissions"}, join(afterNothing, {"newsletterIfNeeded: answered [newFeatureOnboarding]",
                                                        "whatsNew 4_2_0 [newFeatureOnboarding]"}))},
        {"patch update into 4.2.1", "4.2.0", "4.2.1", {},
         join({"readPermissions"}, join(afterNothing, {"whatsNew 4_2_1 [newFeatureOnboarding]"}))},
        {"minor update into 4.20 is not 4.2", "4.19.0", "4.20.0", {},
         join({"readPermissions"}, join(afterNothing, {"whatsNew 4_20_0 [newFeatureOnboarding]"}))},
        {"downgrade into 4.2", "5.0.0", "4.2.0", {},
         join({"readPermissions"}, join(afterNothing, {"whatsNew 4_2_0 [newFeatureOnboarding]"}))},
        {"same version", "4.2.0", "4.2.0", {}, join({"readPermissions"}, afterNothing)},
        {"update with the camera revoked", "4.1.0", "4.1.1", {.authorized = false},
         join({"readPermissions", "showPermissions [permissions]"},
              join(afterTutorial, {"whatsNew 4_1_1 [newFeatureOnboarding]"}))},
        {"fresh install, no screen for the offer", std::nullopt, "5.0.0", {.screen = false},
         join({"showTutorialView [none]", "readPermissions", "startTutorial [tutorial]"},
              join(afterTutorial, {"whatsNew 5_0_0 [newFeatureOnboarding]"}))},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        auto flow = makeFlow(row.stored, row.running, row.script);
        // This gets no further than the permission question; runAll() then gives the answer and
        // closes each screen in turn.
        flow->coordinator->start();
        flow->delegate->runAll();
        EXPECT_EQ(flow->delegate->calls, row.calls);
        EXPECT_EQ(flow->coordinator->state, State::finishedOnboarding);
        // A later start (back from the background) changes nothing.
        const auto before = flow->delegate->calls.size();
        // Comparing sizes is enough because calls only grows. Not even the permissions are read
        // again.
        flow->coordinator->start();
        flow->delegate->runAll();
        EXPECT_EQ(flow->delegate->calls.size(), before);
    }
}

TEST(OnboardingCoordinator, WaitsInEachStateUntilItsScreenCloses)
{
    auto flow = makeFlow(std::nullopt, "5.0.0", {.authorized = false});
    auto &d = *flow->delegate;
    auto &c = *flow->coordinator;
    EXPECT_EQ(c.state, State::none);
    c.start();
    EXPECT_EQ(c.state, State::permissions);
    // The refused answer leaves the state at permissions, because the panel is now open. Closing
    // the tutorial enters newsletter, which lasts through the reload until the offer itself is
    // closed.
    const struct {
        const char *next;  // the completion that is due
        State after;
    } steps[] = {
        {"permission answer", State::permissions},
        {"showPermissions", State::tutorial},
        {"startTutorial", State::newsletter},
        {"reloadCaptureMode", State::newsletter},
        {"newsletter", State::finishedOnboarding},
    };
    for (const auto &step : steps) {
        // Exactly one completion is due at a time, so no two screens are open together. It is an
        // ASSERT because front() on an empty deque is undefined.
        ASSERT_EQ(d.pending.size(), 1u) << step.next;
        auto [name, completion] = std::move(d.pending.front());
        d.pending.pop_front();
        EXPECT_EQ(name, step.next);
        completion();
        EXPECT_EQ(c.state, step.after) << step.next;
        // A screen that calls its completion twice moves the flow once.
        const auto calls = d.calls;
        completion();
        EXPECT_EQ(d.calls, calls) << step.next << " again";
        EXPECT_EQ(c.state, step.after);
    }
    EXPECT_TRUE(d.pending.empty());
    // One lookup in the whole flow, although each completion ran twice.
    EXPECT_EQ(flow->notesLooked, std::vector<std::string>{"5_0_0"});
}

TEST(OnboardingCoordinator, TheSettingsTutorialEndsInFinishAndItsViewsFadeOut)
{
    auto flow = makeFlow("4.2.0", "4.2.0", {});
    flow->coordinator->start();
    flow->delegate->runAll();
    // Drops what the launch recorded, leaving the settings tutorial alone to be compared. That
    // list has no reload, review request or newsletter.
    flow->delegate->calls.clear();
    flow->coordinator->startTutorialFromSettings();
    EXPECT_EQ(flow->coordinator->state, State::tutorial);
    flow->delegate->runAll();
    // The fade-out comes from this separate call, after the flow has already finished, so it is
    // recorded in the finished state.
    flow->coordinator->tutorialDidEnd();
    EXPECT_EQ(flow->delegate->calls,
              (std::vector<std::string>{"showTutorialView [tutorial]", "startTutorial(settings) [tutorial]",
                                        "finishTutorial [finishedOnboarding]", "fadeOutTutorial [finishedOnboarding]"}));
    EXPECT_EQ(flow->coordinator->state, State::finishedOnboarding);
}

TEST(OnboardingCoordinator, WithoutAPresenterTheFlowStopsWhereItIs)
{
    auto flow = makeFlow(std::nullopt, "5.0.0", {});
    flow->delegate->coordinator = nullptr;
    // Takes the presenter away from the coordinator while the Flow still owns the object, so its
    // empty list at the end proves that nothing reached it.
    flow->coordinator->delegate.set({});
    flow->coordinator->start();
    EXPECT_EQ(flow->coordinator->state, State::permissions);
    // Nobody was there to be asked, so the grant is given directly. The state passes over tutorial
    // and stops at newsletter.
    flow->coordinator->permissionsGranted();
    EXPECT_EQ(flow->coordinator->state, State::newsletter) << "no tutorial without a presenter";
    EXPECT_TRUE(flow->delegate->calls.empty());
}

}  // namespace
