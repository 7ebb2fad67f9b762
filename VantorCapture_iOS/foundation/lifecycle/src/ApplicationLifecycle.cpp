/*
 * Turns reported states into ordered delegate calls and passes background crossings on to
 * observers. Launch must come first, as earlier state changes are dropped. Observers sit in one
 * process-wide list of weak references, so releasing a token is enough to stop hearing events.
 */
#include <App/Lifecycle/ApplicationLifecycle.h>

#include <algorithm>
#include <vector>

namespace app {

namespace {
std::vector<std::weak_ptr<ApplicationNotifications::Observer>> &observers()
{
    static std::vector<std::weak_ptr<ApplicationNotifications::Observer>> list;
    return list;
}
}  // namespace

std::shared_ptr<void> ApplicationNotifications::observe(Observer observer)
{
    auto token = std::make_shared<Observer>(std::move(observer));
    auto &list = observers();
    // Entries of released tokens are cleared here, on the next registration; until then post skips
    // them.
    std::erase_if(list, [](const auto &w) { return w.expired(); });
    list.push_back(token);
    return token;
}

void ApplicationNotifications::post(ApplicationEvent event)
{
    // A copy: an observer may observe or release while it hears the event.
    const auto list = observers();
    // An observer released earlier in this round is skipped, and one added during it waits for the
    // next event. The locked pointer keeps an observer alive through its own call.
    for (const auto &weak : list)
        if (auto observer = weak.lock())
            (*observer)(event);
}

LifecycleDriver::LifecycleDriver(ApplicationDelegate &delegate) : delegate_(delegate) {}

void LifecycleDriver::launch(const std::optional<ApplicationDelegate::LaunchOptions> &options)
{
    if (launched_)
        return;
    // Set before the callbacks, so a nested launch returns at once.
    launched_ = true;
    state_ = ApplicationState::inactive;
    delegate_.willFinishLaunching(options);
    delegate_.didFinishLaunching(options);
}

void LifecycleDriver::setState(ApplicationState state)
{
    if (!launched_ || state == state_)
        return;
    const ApplicationState from = state_;
    // Updated before the delegate is called, so state() already gives the new value inside the
    // callbacks.
    state_ = state;
    switch (state) {
    case ApplicationState::active:
        if (from == ApplicationState::background) {
            delegate_.willEnterForeground();
            ApplicationNotifications::post(ApplicationEvent::willEnterForeground);
        }
        delegate_.didBecomeActive();
        break;
    case ApplicationState::inactive:
        // Returning by way of inactive announces the foreground here; the later step to active
        // then only calls didBecomeActive.
        if (from == ApplicationState::background) {
            delegate_.willEnterForeground();
            ApplicationNotifications::post(ApplicationEvent::willEnterForeground);
        } else {
            delegate_.willResignActive();
        }
        break;
    case ApplicationState::background:
        if (from == ApplicationState::active)
            delegate_.willResignActive();
        delegate_.didEnterBackground();
        ApplicationNotifications::post(ApplicationEvent::didEnterBackground);
        break;
    }
}

void LifecycleDriver::quit()
{
    setState(ApplicationState::background);
}

}  // namespace app
