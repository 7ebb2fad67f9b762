// The program's lifecycle as the photo case's connector hears of it: the app's
// delegate keeps every call in its order, each activation has the connector look
// for the remembered case, and the connector knows when the app is in the background.

#include "../src/CaseFacades.h"
#include "../src/CaseLifecycle.h"

#include <App/Lifecycle/BackgroundTasks.h>
#include <App/Settings/FotaroVersion.h>
#include <Testing/ScopedEnvironment.h>

#include "../../../VantorCaseConnector/tests/CaseFixture.h"
#include "../../foundation/lifecycle/tests/RecordingDelegate.h"

#include <string>
#include <vector>

using namespace casetest;
using lifecycle_test::RecordingDelegate;

namespace {

TEST_F(CaseWorld, EachActivationLooksForTheRememberedCase)
{
    ASSERT_TRUE(connectCase());
    // A restart: a new manager reads the remembered case (and finds it once the
    // adapter is on); the app launches.
    manager.reset();
    pump();
    theCase->dropLinks(std::nullopt);
    app->cases.clear();
    manager = VantorCaseManager::make();
    manager->delegate = app;
    advance(400ms);
    ASSERT_TRUE(manager->enabled());
    const std::string search = "begin searching for connected cases";
    const auto searches = countMessages(search);

    RecordingDelegate inner;
    app::CaseConnectorLifecycle delegate(inner);
    app::LifecycleDriver driver(delegate);
    driver.launch(std::nullopt);
    driver.setState(app::ApplicationState::inactive);
    advance(200ms);
    EXPECT_EQ(countMessages(search), searches) << "no search before the app is active";
    EXPECT_FALSE(application::isInBackground());

    driver.setState(app::ApplicationState::active);
    advance(400ms);
    EXPECT_EQ(countMessages(search), searches + 1);
    ASSERT_FALSE(app->cases.empty());
    EXPECT_TRUE(app->cases.back()->connected());
    EXPECT_TRUE(theCase->isConnected());

    driver.setState(app::ApplicationState::background);
    EXPECT_TRUE(application::isInBackground());
    driver.setState(app::ApplicationState::active);
    EXPECT_FALSE(application::isInBackground());
    advance(200ms);
    EXPECT_EQ(countMessages(search), searches + 2) << "back in the foreground, it looks again";
    EXPECT_TRUE(delegate.openURL("vantorcapture://photo", {}));
    EXPECT_TRUE(delegate.continueUserActivity({}));
    delegate.didReceiveRemoteNotification({});
    EXPECT_EQ(inner.calls, (std::vector<std::string>{"willFinish", "didFinish", "active", "resign", "background",
                                                      "foreground", "active", "url", "activity", "remote"}));
}

// The photo case's HID switch made as the app goes to the background keeps the app
// running (a background task) until the case has answered the write and the mode was
// read back; a switch made in the foreground needs none. Quitting while the case has
// not answered yet ends the task through its expiration handler.
TEST_F(CaseWorld, TheHidSwitchInTheBackgroundRunsAsABackgroundTask)
{
    ASSERT_TRUE(connectCase());
    ASSERT_FALSE(theCase->hidEnabled());
    auto &tasks = app::BackgroundTaskRegistry::shared();
    const auto before = tasks.runningCount();
    app::CaseShutterSteps steps;
    steps.photoCaseHID = [this](bool on) {
        if (auto connected = manager->connectedPeripheral())
            connected->setHIDEnabled(on, {});
    };
    RecordingDelegate inner;
    app::CaseConnectorLifecycle delegate(inner, steps);
    app::LifecycleDriver driver(delegate);
    driver.launch(std::nullopt);
    driver.setState(app::ApplicationState::active);
    pump();
    const auto disabledBefore = countMessages("[INFO] Received HID Service Disabled");
    // The write reaches the case; its answer waits on the main queue.
    auto untilTheWrite = [this] {
        world->settle();
        (void)connectorQueue()->syncBarrier([] {});
        world->settle();
        (void)connectorQueue()->syncBarrier([] {});
    };
    for (const bool quitting : {false, true}) {
        SCOPED_TRACE(quitting ? "the app quits before the answer" : "the case answers");
        driver.setState(app::ApplicationState::background);
        untilTheWrite();
        EXPECT_TRUE(theCase->hidEnabled());
        EXPECT_EQ(tasks.runningCount(), before + 1) << "the write in the background is a background task";
        if (quitting)
            EXPECT_EQ(tasks.expireAll(), before + 1);
        pump();
        EXPECT_EQ(tasks.runningCount(), before) << "the read-back (or the expiration) ends it";
        EXPECT_TRUE(manager->connectedPeripheral()->isHidEnabled());

        driver.setState(app::ApplicationState::active);
        untilTheWrite();
        EXPECT_FALSE(theCase->hidEnabled());
        EXPECT_EQ(tasks.runningCount(), before) << "in the foreground no task is begun";
        pump();
        EXPECT_EQ(countMessages("[INFO] Received HID Service Disabled"), disabledBefore + (quitting ? 2u : 1u));
    }
}

// At launch, on a phone the photo case fits, the case's manager is on after an
// earlier launch only when a case was ever found; a first launch leaves it as it was,
// and so does a phone the case does not fit. The step runs once the delegate's own
// launch steps are done. Then, on becoming active, an enabled manager looks for the
// remembered case and a disabled one does not.
TEST_F(CaseWorld, AtLaunchThePhotoCaseManagerFollowsWhetherACaseWasEverFound)
{
    testing_support::ScopedEnvironment model("VANTOR_DEVICE_MODEL", "iPhone 6s");
    using K = app::VersionUpdateKind;
    const struct {
        const char *name;
        K kind;
        bool caseExists, before, after;
    } rows[] = {
        {"first launch, nothing found, on before", K::firstLaunch, false, true, true},
        {"first launch, found, off before", K::firstLaunch, true, false, false},
        {"same version, nothing found", K::sameVersion, false, true, false},
        {"same version, found", K::sameVersion, true, false, true},
        {"a patch update, nothing found", K::patchUpdate, false, true, false},
        {"a major update, found", K::majorUpdate, true, false, true},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        manager->setEnabled(row.before);
        pump();
        std::vector<std::size_t> ranAfter;
        RecordingDelegate inner;
        app::CaseFacades cases{nullptr, nullptr, [&] { return manager; }};
        auto steps = app::caseShutterSteps(cases, {}, [&] {
            ranAfter.push_back(inner.calls.size());
            return app::PhotoCaseLaunchFacts{row.kind, row.caseExists};
        });
        app::CaseConnectorLifecycle delegate(inner, steps);
        app::LifecycleDriver driver(delegate);
        driver.launch(std::nullopt);
        pump();
        EXPECT_EQ(manager->enabled(), row.after);
        EXPECT_EQ(ranAfter, std::vector<std::size_t>{1}) << "once, after the delegate's willFinish";
    }
    // The rule alone: a phone the case does not fit is left as it is.
    EXPECT_EQ(app::photoCaseEnabledAtLaunch(K::minorUpdate, false, true), std::nullopt);

    // Off after a launch that found no case: becoming active looks for nothing.
    ASSERT_TRUE(connectCase());
    manager->setEnabled(false);
    pump();
    const std::string search = "begin searching for connected cases";
    const auto searches = countMessages(search);
    RecordingDelegate inner;
    app::CaseConnectorLifecycle delegate(inner);
    app::LifecycleDriver driver(delegate);
    driver.launch(std::nullopt);
    driver.setState(app::ApplicationState::active);
    advance(400ms);
    EXPECT_EQ(countMessages(search), searches) << "a disabled manager does not search";
}

// Each activation reaches the connector once, after the app's delegate heard of it.
TEST(CaseConnectorLifecycle, EachActivationReachesTheConnectorOnceAfterTheDelegate)
{
    RecordingDelegate inner;
    app::CaseConnectorLifecycle delegate(inner);
    std::vector<std::size_t> heardAfter;  // how many delegate calls came before each activation
    platform::reactive::Lifetime lifetime;
    application::didBecomeActiveSignal().start(lifetime, [&](const platform::reactive::Unit &) {
        heardAfter.push_back(inner.calls.size());
    });
    app::LifecycleDriver driver(delegate);
    driver.launch(std::nullopt);
    using S = app::ApplicationState;
    for (S s : {S::active, S::active, S::inactive, S::active, S::background, S::inactive, S::active})
        driver.setState(s);
    // willFinish, didFinish, active(3) | resign, active(5) | resign, background, foreground, active(9)
    EXPECT_EQ(heardAfter, (std::vector<std::size_t>{3, 5, 9}));
    EXPECT_FALSE(application::isInBackground());
}

// The cases' buttons go to the phone's own camera in the background and come back
// to the app when it is active again; the photo case's HID mode is on while the app
// is in the background. The second case's launch flag is read at each step.
TEST(CaseConnectorLifecycle, TheCasesShuttersFollowTheAppToTheBackgroundAndBack)
{
    for (const bool opens : {false, true}) {
        SCOPED_TRACE(opens ? "the second case opens the app" : "it does not");
        std::vector<std::string> sent;
        app::CaseShutterSteps steps;
        steps.batteryShutter = [&](bool toNative) { sent.push_back(toNative ? "battery native" : "battery app"); };
        steps.secondShutter = [&](bool toNative, bool appLaunch) {
            sent.push_back(std::string("second ") + (toNative ? "native" : "app") + (appLaunch ? " launch" : ""));
        };
        steps.secondOpensApp = [&] { return opens; };
        steps.photoCaseHID = [&](bool on) { sent.push_back(on ? "HID on" : "HID off"); };
        RecordingDelegate inner;
        app::CaseConnectorLifecycle delegate(inner, steps);
        app::LifecycleDriver driver(delegate);
        driver.launch(std::nullopt);
        using S = app::ApplicationState;
        driver.setState(S::active);
        sent.clear();
        driver.setState(S::background);
        const std::vector<std::string> toBackground = {
            "HID on", "battery native", opens ? "second app launch" : "second native"};
        EXPECT_EQ(sent, toBackground);
        sent.clear();
        driver.setState(S::active);
        const std::vector<std::string> back = {"HID off", "battery app",
                                               opens ? "second app launch" : "second app"};
        EXPECT_EQ(sent, back);
    }
    // Without cases nothing is asked and nothing fails.
    RecordingDelegate inner;
    app::CaseConnectorLifecycle delegate(inner);
    app::LifecycleDriver driver(delegate);
    driver.launch(std::nullopt);
    driver.setState(app::ApplicationState::background);
    driver.setState(app::ApplicationState::active);
    EXPECT_EQ(inner.calls.back(), "active");
}

}  // namespace
