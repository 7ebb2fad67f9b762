#pragma once
// The delays and animations one tutorial view started, on the frame clock, so that
// they can be cancelled together (a scene's stop, a view going away). A run cancelled
// by cancelAll() calls its completion with false; one cancelled because its owner is
// being destroyed calls nothing, so no completion reaches a half-destroyed view.
//
// Thread rules: the main thread.

#include <Platform/UI/Animation.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <set>

namespace app {

// A run's timing: its length, its curve or spring, its delay.
inline platform::ui::AnimationOptions tutorialTiming(double duration,
                                                     platform::ui::Easing easing = platform::ui::Curve::easeInOut,
                                                     double delay = 0)
{
    platform::ui::AnimationOptions options;
    options.duration = duration;
    options.delay = delay;
    options.easing = easing;
    return options;
}

class TutorialTimeline {
public:
    using Id = platform::ui::AnimationRunner::Id;
    TutorialTimeline() = default;
    TutorialTimeline(const TutorialTimeline &) = delete;
    TutorialTimeline &operator=(const TutorialTimeline &) = delete;
    ~TutorialTimeline();

    // `block` after `seconds` on the frame clock.
    Id after(double seconds, std::function<void()> block);
    // A run from 0 to 1; `completion(finished)` once.
    Id animate(platform::ui::AnimationOptions options, std::function<void(double)> step,
               std::function<void(bool)> completion = {});
    void cancel(Id id);
    void cancelAll();
    bool isRunning(Id id) const { return ids_->count(id) > 0; }
    std::size_t runningCount() const { return ids_->size(); }

private:
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::shared_ptr<std::set<Id>> ids_ = std::make_shared<std::set<Id>>();
};

}  // namespace app
