/*
 * Gives the lifecycle tests one growing list of short names, such as "willFinish" or "resign", to
 * compare with an expected sequence. The overrides drop their arguments, so the list tells order
 * and number of calls but not what was passed.
 */
#pragma once
// An application delegate that notes each call it gets, in order.

#include <App/Lifecycle/ApplicationLifecycle.h>

#include <string>
#include <vector>

namespace lifecycle_test {

class RecordingDelegate final : public app::ApplicationDelegate {
public:
    std::vector<std::string> calls;
    bool willFinishLaunching(const std::optional<LaunchOptions> &) override { return note("willFinish"); }
    bool didFinishLaunching(const std::optional<LaunchOptions> &) override { return note("didFinish"); }
    void didBecomeActive() override { note("active"); }
    void willResignActive() override { note("resign"); }
    void didEnterBackground() override { note("background"); }
    void willEnterForeground() override { note("foreground"); }
    bool openURL(const std::string &, const std::map<std::string, std::string> &) override { return note("url"); }
    bool continueUserActivity(const app::UserActivity &) override { return note("activity"); }
    void didReceiveRemoteNotification(const std::map<std::string, std::string> &) override { note("remote"); }

private:
    // Returns true so that callbacks with a result can note the call and accept it in one
    // expression.
    bool note(const char *call)
    {
        calls.emplace_back(call);
        return true;
    }
};

}  // namespace lifecycle_test
