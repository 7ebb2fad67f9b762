/*
 * Gives the tutorial one shared object for the camera screen's views and lets at most one delayed
 * control reset wait at a time.
 */
#include <App/Tutorial/TutorialExternalViews.h>

namespace app {

TutorialExternalViews &TutorialExternalViews::shared()
{
    static TutorialExternalViews *views = new TutorialExternalViews;
    return *views;
}

void TutorialExternalViews::requestControlReset(double seconds, const AdjustmentControlType &type,
                                                std::function<void()> action)
{
    cancelControlReset();
    timer_ = timeline_.after(seconds, [this, type, action = std::move(action)] {
        // Cleared before the calls below: a reset requested inside them stores its own id, which a
        // later clearing would lose.
        timer_.reset();
        if (auto toolbar = bottomToolbar.lock())
            toolbar->requestManualReset(type);
        if (action)
            action();
    });
}

void TutorialExternalViews::cancelControlReset()
{
    if (timer_)
        timeline_.cancel(*timer_);
    timer_.reset();
}

}  // namespace app
