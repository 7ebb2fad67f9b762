#include <App/Lifecycle/ApplicationLifecycle.h>

namespace app {

LifecycleDriver::LifecycleDriver(ApplicationDelegate &delegate) : delegate_(delegate) {}

void LifecycleDriver::launch(const std::optional<ApplicationDelegate::LaunchOptions> &options)
{
    if (launched_)
        return;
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
    state_ = state;
    switch (state) {
    case ApplicationState::active:
        if (from == ApplicationState::background)
            delegate_.willEnterForeground();
        delegate_.didBecomeActive();
        break;
    case ApplicationState::inactive:
        if (from == ApplicationState::background)
            delegate_.willEnterForeground();
        else
            delegate_.willResignActive();
        break;
    case ApplicationState::background:
        if (from == ApplicationState::active)
            delegate_.willResignActive();
        delegate_.didEnterBackground();
        break;
    }
}

void LifecycleDriver::quit()
{
    setState(ApplicationState::background);
}

}  // namespace app
