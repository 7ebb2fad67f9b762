#pragma once
// The application's life as the Bluetooth photo case's connector hears of it: each
// call goes to the app's delegate first, then the connector learns that the app
// became active (a remembered case reconnects then) and whether it is in the
// background (the case's notifications are handled differently there).
// (Apart from main.cpp: the connector's reactive header and Qt's macros do not meet
// in one unit.)
//
// Thread rules: the main thread only, as the delegate it wraps.

#include <App/Lifecycle/ApplicationLifecycle.h>

namespace app {

class CaseConnectorLifecycle final : public ApplicationDelegate {
public:
    // `delegate` outlives this.
    explicit CaseConnectorLifecycle(ApplicationDelegate &delegate);

    bool willFinishLaunching(const std::optional<LaunchOptions> &options) override;
    bool didFinishLaunching(const std::optional<LaunchOptions> &options) override;
    void didBecomeActive() override;
    void willResignActive() override;
    void didEnterBackground() override;
    void willEnterForeground() override;
    bool openURL(const std::string &url, const std::map<std::string, std::string> &options) override;
    bool continueUserActivity(const UserActivity &activity) override;
    void didReceiveRemoteNotification(const std::map<std::string, std::string> &info) override;

private:
    ApplicationDelegate &delegate_;
};

}  // namespace app
