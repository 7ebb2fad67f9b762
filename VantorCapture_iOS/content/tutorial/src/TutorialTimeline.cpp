/*
 * Runs delayed blocks and stepped animations on the shared AnimationRunner and keeps their ids, so
 * one owner can cancel its own runs together. When a run ends, its completion takes the id out of
 * the set and then tells the caller whether it finished. The runner's callbacks share the id set
 * and the alive flag, so one that arrives late still finds valid memory, but calls no caller code
 * once the destructor has cleared the flag.
 */
#include <App/Tutorial/TutorialTimeline.h>

namespace app {

namespace ui = platform::ui;

TutorialTimeline::~TutorialTimeline()
{
    *alive_ = false;
    cancelAll();
}

TutorialTimeline::Id TutorialTimeline::after(double seconds, std::function<void()> block)
{
    ui::AnimationOptions options;
    options.duration = 0;
    // A cancelled delay reports finished as false, so the block is dropped, not run early.
    options.delay = seconds;
    return animate(options, {}, [block = std::move(block)](bool finished) {
        if (finished && block)
            block();
    });
}

TutorialTimeline::Id TutorialTimeline::animate(ui::AnimationOptions options, std::function<void(double)> step,
                                               std::function<void(bool)> completion)
{
    auto ids = ids_;
    auto alive = alive_;
    auto id = std::make_shared<Id>(0);
    const Id started = ui::AnimationRunner::shared().start(
        options,
        [step = std::move(step), alive](double v) {
            if (*alive && step)
                step(v);
        },
        [ids, alive, id, completion = std::move(completion)](ui::AnimationEnd end) {
            ids->erase(*id);
            if (*alive && completion)
                completion(end == ui::AnimationEnd::finished);
        });
    *id = started;
    // A run of no length with no delay may already have ended inside start().
    if (ui::AnimationRunner::shared().isRunning(started))
        ids_->insert(started);
    return started;
}

void TutorialTimeline::cancel(Id id)
{
    if (ids_->count(id))
        ui::AnimationRunner::shared().cancel(id);
}

void TutorialTimeline::cancelAll()
{
    // A completion may start a run of its own: that one is cancelled too.
    while (!ids_->empty()) {
        const Id id = *ids_->begin();
        // Erased before the cancel, so each pass shrinks the set whatever the completion does.
        ids_->erase(ids_->begin());
        ui::AnimationRunner::shared().cancel(id);
    }
}

}  // namespace app
