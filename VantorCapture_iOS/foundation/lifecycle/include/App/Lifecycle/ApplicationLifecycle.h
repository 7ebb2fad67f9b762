#pragma once
// The application's life as the delegate sees it: the toolkit reports its states
// (active, inactive, hidden) and the driver turns each change into the delegate
// calls, in the order a phone's run loop makes them:
//
//   launch          willFinishLaunching, didFinishLaunching, didBecomeActive
//   active→inactive willResignActive
//   inactive→active didBecomeActive
//   →background     willResignActive (when active), didEnterBackground
//   background→     willEnterForeground, then didBecomeActive when active
//   quit            as →background, unless already there
//
// Thread rules: the main thread only.

#include <App/Services/OutsideServices.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace app {

enum class ApplicationState { active, inactive, background };

class ApplicationDelegate {
public:
    using LaunchOptions = std::map<std::string, std::string>;
    virtual ~ApplicationDelegate() = default;

    virtual bool willFinishLaunching(const std::optional<LaunchOptions> &options) = 0;
    virtual bool didFinishLaunching(const std::optional<LaunchOptions> &options) = 0;
    virtual void didBecomeActive() {}
    virtual void willResignActive() {}
    virtual void didEnterBackground() {}
    virtual void willEnterForeground() {}
    // A link opened with the app; returns whether it was handled.
    virtual bool openURL(const std::string &url, const std::map<std::string, std::string> &options) = 0;
    virtual bool continueUserActivity(const UserActivity &activity) = 0;
    virtual void didReceiveRemoteNotification(const std::map<std::string, std::string> &) {}
};

// A delegate that hands every call to the delegate it wraps: the base of the wrappers
// that add their own steps to a few calls (each calling this class's version for the
// wrapped delegate's part). `delegate` outlives it.
class ForwardingApplicationDelegate : public ApplicationDelegate {
public:
    explicit ForwardingApplicationDelegate(ApplicationDelegate &delegate) : delegate_(delegate) {}

    bool willFinishLaunching(const std::optional<LaunchOptions> &options) override
    {
        return delegate_.willFinishLaunching(options);
    }
    bool didFinishLaunching(const std::optional<LaunchOptions> &options) override
    {
        return delegate_.didFinishLaunching(options);
    }
    void didBecomeActive() override { delegate_.didBecomeActive(); }
    void willResignActive() override { delegate_.willResignActive(); }
    void didEnterBackground() override { delegate_.didEnterBackground(); }
    void willEnterForeground() override { delegate_.willEnterForeground(); }
    bool openURL(const std::string &url, const std::map<std::string, std::string> &options) override
    {
        return delegate_.openURL(url, options);
    }
    bool continueUserActivity(const UserActivity &activity) override { return delegate_.continueUserActivity(activity); }
    void didReceiveRemoteNotification(const std::map<std::string, std::string> &payload) override
    {
        delegate_.didReceiveRemoteNotification(payload);
    }

protected:
    ApplicationDelegate &delegate_;
};

// The moves to and from the background as a broadcast, for the parts of the app that
// follow them themselves (the audio model reconnects its microphone): the driver posts
// each one right after the delegate heard of it. Main thread only.
enum class ApplicationEvent : std::uint8_t { didEnterBackground, willEnterForeground };

class ApplicationNotifications {
public:
    using Observer = std::function<void(ApplicationEvent)>;
    // The observer hears every event posted until the returned token is released.
    [[nodiscard]] static std::shared_ptr<void> observe(Observer observer);
    static void post(ApplicationEvent event);
};

class LifecycleDriver {
public:
    explicit LifecycleDriver(ApplicationDelegate &delegate);

    // Runs the two launch callbacks; the state is inactive afterwards.
    void launch(const std::optional<ApplicationDelegate::LaunchOptions> &options);
    // A state change reported by the toolkit; repeated states are ignored.
    void setState(ApplicationState state);
    // The app is about to quit: it goes to the background first when it is not there.
    void quit();

    ApplicationState state() const { return state_; }
    bool launched() const { return launched_; }

private:
    ApplicationDelegate &delegate_;
    ApplicationState state_ = ApplicationState::inactive;
    bool launched_ = false;
};

}  // namespace app
