// The program's lifecycle as the photo case's connector hears of it: the app's
// delegate keeps every call in its order, each activation has the connector look
// for the remembered case, and the connector knows when the app is in the background.

#include "../src/CaseLifecycle.h"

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
