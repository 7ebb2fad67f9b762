/*
 * Checks how LifecycleDriver turns state changes into delegate calls and how
 * BackgroundTaskRegistry starts, ends and expires tasks. The driver tests compare the call list of
 * a RecordingDelegate with an expected sequence, which fixes the order and number of calls alike.
 */
#include <App/Lifecycle/ApplicationLifecycle.h>
#include <App/Lifecycle/BackgroundTasks.h>

#include "RecordingDelegate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using app::ApplicationState;
using lifecycle_test::RecordingDelegate;

TEST(LifecycleDriver, StateChangesBecomeDelegateCallsInOrder)
{
    using S = ApplicationState;
    // States set after launch and the whole list of calls expected. A repeated state gives no
    // call, "resign" comes only on leaving active, and "foreground" comes on leaving the
    // background, even towards inactive.
    const struct {
        std::vector<S> states;
        std::vector<std::string> calls;
    } cases[] = {
        {{}, {"willFinish", "didFinish"}},
        {{S::active}, {"willFinish", "didFinish", "active"}},
        {{S::active, S::active}, {"willFinish", "didFinish", "active"}},
        {{S::active, S::inactive}, {"willFinish", "didFinish", "active", "resign"}},
        {{S::active, S::background}, {"willFinish", "didFinish", "active", "resign", "background"}},
        {{S::inactive, S::background}, {"willFinish", "didFinish", "background"}},
        {{S::active, S::background, S::active},
         {"willFinish", "didFinish", "active", "resign", "background", "foreground", "active"}},
        {{S::background, S::inactive, S::active}, {"willFinish", "didFinish", "background", "foreground", "active"}},
    };
    for (const auto &c : cases) {
        RecordingDelegate delegate;
        app::LifecycleDriver driver(delegate);
        driver.launch(std::nullopt);
        for (S s : c.states)
            driver.setState(s);
        EXPECT_EQ(delegate.calls, c.calls) << "after " << c.states.size() << " changes";
    }
}

TEST(LifecycleDriver, QuitPassesThroughTheBackgroundOnce)
{
    RecordingDelegate delegate;
    app::LifecycleDriver driver(delegate);
    driver.setState(ApplicationState::active);  // before launch: ignored
    driver.launch(std::nullopt);
    driver.launch(std::nullopt);  // once only
    driver.setState(ApplicationState::active);
    // The app is active, so quitting has to give "resign" and then "background"; the second quit
    // adds nothing.
    driver.quit();
    driver.quit();
    EXPECT_EQ(delegate.calls,
              (std::vector<std::string>{"willFinish", "didFinish", "active", "resign", "background"}));
}

TEST(BackgroundTasks, BeginEndAndExpire)
{
    app::BackgroundTaskRegistry registry;
    int expired = 0;
    const auto a = registry.begin("a", [&] { ++expired; });
    app::BackgroundTaskIdentifier b = app::kInvalidBackgroundTask;
    // The handler reads `b` by reference when it runs, by which time the variable holds the
    // identifier returned here.
    b = registry.begin("b", [&] {
        ++expired;
        registry.end(b);  // a handler that ends its own task
    });
    EXPECT_NE(a, app::kInvalidBackgroundTask);
    EXPECT_NE(a, b);
    EXPECT_EQ(registry.runningCount(), 2u);

    const auto c = registry.begin("c", {});
    registry.end(c);
    registry.end(c);                           // twice: nothing
    registry.end(app::kInvalidBackgroundTask);  // invalid: nothing
    EXPECT_FALSE(registry.isRunning(c));

    // Counts `a`, whose handler leaves its task open, and `b`, whose handler ends it; both are
    // gone afterwards. `c` was ended before and is not counted.
    EXPECT_EQ(registry.expireAll(), 2u);
    EXPECT_EQ(expired, 2);
    EXPECT_EQ(registry.runningCount(), 0u);
    EXPECT_EQ(registry.expireAll(), 0u);
}
