/*
 * Runs timed animations on the display's frame clock and fades widgets in and out. An Animator
 * started with a delay first waits on the shared AnimationRunner, then observes the clock; each
 * frame adds to its elapsed time and calls the update block, until the duration is reached or stop
 * is called. The widget functions below work separately from it: they keep opacity in a graphics
 * effect on the view and let the runner drive the fade under a key made from the view's address.
 */
#include <App/Theme/Animator.h>

#include <App/Constants/Identifiers.h>
#include <Platform/Log/Log.h>

#include <Platform/UI/Animation.h>

#include <QGraphicsOpacityEffect>
#include <QPointer>
#include <QWidget>

#include <algorithm>

namespace app {

namespace {

// The "ui" area's logger, the one OSLogging::ui() gives in the roles above.
const platform::log::Logger &uiLog()
{
    // Allocated once and never destroyed, so logging still works while other statics are torn down
    // at exit.
    static const platform::log::Logger &log =
        *new platform::log::Logger(appLogSubsystem("ui"), std::string(kAppLogCategory));
    return log;
}

}  // namespace

namespace ui = platform::ui;

// An animator has to be owned by a shared_ptr, because start, attach and stop take weak or shared
// references to themselves.
std::shared_ptr<Animator> Animator::make(std::optional<std::string> name, double deltaTime)
{
    return std::shared_ptr<Animator>(new Animator(std::move(name), deltaTime));
}

// Can be called again during a run: the old observer and pending delay are removed first, since
// two observers would both advance time_. The earlier run's completion is replaced without being
// called.
void Animator::start(double duration, double delay, UpdateBlock update, CompleteBlock completion)
{
    updateBlock_ = std::move(update);
    completeBlock_ = std::move(completion);
    duration_ = duration;
    time_ = 0;
    lastFrameTime_ = 0;
    if (clock_ && token_)
        clock_->removeObserver(token_);
    token_ = 0;
    if (delayToken_)
        ui::AnimationRunner::shared().cancel(delayToken_);
    delayToken_ = 0;
    isCancelled_ = false;
    if (delay > 0) {
        // Only a weak reference is held during the delay, so an animator its owner drops in that
        // time never starts and calls neither block.
        std::weak_ptr<Animator> weak = weak_from_this();
        delayToken_ = ui::AnimationRunner::shared().after(delay, [weak] {
            if (auto self = weak.lock()) {
                self->delayToken_ = 0;
                self->attach();
            }
        });
        return;
    }
    attach();
}

void Animator::attach()
{
    uiLog().debug("Starting animator {}", name_.value_or(""));
    clock_ = ui::frameClock();
    // The clock keeps the animator alive while it is scheduled.
    token_ = clock_->addObserver([self = shared_from_this()](double timestamp) { self->frameFired(timestamp); });
}

void Animator::frameFired(double timestamp)
{
    if (isCancelled_)
        return;
    // The first frame has no earlier timestamp and counts as deltaTime_. With a deltaTime_ of 0.02
    // and frames at 5.00 and 5.03, time_ becomes 0.02, then 0.05.
    const double step = lastFrameTime_ > 0 ? timestamp - lastFrameTime_ : deltaTime_;
    time_ += step;
    lastFrameTime_ = timestamp;
    Update update;
    // This field carries the whole time elapsed since the start, not the step of this frame.
    update.deltaTime = time_;
    // Not clamped, so the last update can exceed 1: 0.12 s of a 0.1 s run gives 1.2. The smoothed
    // value below is clamped and ends at 1; a progress of 0.25 eases to about 0.156.
    update.normalizedProgress = duration_ > 0 ? time_ / duration_ : (time_ > 0 ? 1.0 : 0.0);
    const float p = std::clamp(static_cast<float>(duration_ > 0 ? time_ / duration_ : 1.0), 0.0f, 1.0f);
    update.smoothedProgress = p * p * (3.0f - 2.0f * p);
    if (time_ < duration_) {
        if (updateBlock_)
            updateBlock_(update);
        return;
    }
    // The final update comes before the completion. A duration of 0 gets here on its first frame,
    // with one update.
    if (updateBlock_)
        updateBlock_(update);
    if (completeBlock_)
        completeBlock_(true);
    // With true, stop does not call the completion a second time; it takes the observer off the
    // clock, which releases the clock's reference to this animator.
    stop(true);
}

void Animator::stop(bool finished)
{
    // Removing the observer may drop the last other reference, and members are still written after
    // that.
    auto keepAlive = shared_from_this();
    if (!finished && completeBlock_) {
        // Moved out before the call, so a stop made from inside the completion finds nothing left
        // to call.
        auto completion = std::move(completeBlock_);
        completeBlock_ = nullptr;
        completion(false);
    }
    if (delayToken_)
        ui::AnimationRunner::shared().cancel(delayToken_);
    delayToken_ = 0;
    if (clock_ && token_)
        clock_->removeObserver(token_);
    token_ = 0;
    updateBlock_ = nullptr;
    completeBlock_ = nullptr;
    time_ = 0;
    lastFrameTime_ = 0;
    // Set after a normal finish too; frameFired ignores frames until start clears it.
    isCancelled_ = true;
    if (finished)
        uiLog().debug("End animator {}", name_.value_or(""));
    else
        uiLog().debug("Cancel animator {}", name_.value_or(""));
}

namespace {
// A widget holds a single graphics effect, so an effect of another kind is replaced. The view owns
// the new one, which is set to 1.0 because Qt's default opacity is 0.7.
QGraphicsOpacityEffect *opacityEffect(QWidget *view)
{
    auto *effect = qobject_cast<QGraphicsOpacityEffect *>(view->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(view);
        effect->setOpacity(1.0);
        view->setGraphicsEffect(effect);
    }
    return effect;
}
std::string fadeKey(const QWidget *view) { return "fade:" + std::to_string(reinterpret_cast<std::uintptr_t>(view)); }
}  // namespace

// The kind keeps several animations of one view apart, and the address keeps views of one kind
// apart.
std::string animationKey(const char *kind, const void *view)
{
    return std::string(kind) + "." + std::to_string(reinterpret_cast<std::uintptr_t>(view));
}

// A view without an opacity effect counts as fully opaque; whether it is hidden plays no part.
double viewOpacity(const QWidget *view)
{
    const auto *effect = qobject_cast<const QGraphicsOpacityEffect *>(view->graphicsEffect());
    return effect ? effect->opacity() : 1.0;
}

void setViewOpacity(QWidget *view, double opacity)
{
    // Avoids creating an effect just to draw at full opacity. One that already exists stays in
    // place and is set to 1.
    if (opacity >= 1.0 && !view->graphicsEffect())
        return;
    opacityEffect(view)->setOpacity(opacity);
}

void setVisible(QWidget *view, bool visible, bool animated, double delay, std::function<void()> completion)
{
    if (!view)
        return;
    const double target = visible ? 1.0 : 0.0;
    auto &runner = ui::AnimationRunner::shared();
    const std::string key = fadeKey(view);
    if (!animated) {
        // Stops a fade still running under this view's key, which would otherwise go on changing
        // the opacity set here.
        runner.cancel(key);
        setViewOpacity(view, target);
        view->setHidden(!visible);
        if (completion)
            completion();
        return;
    }
    // Shown even for a hide, so that the fade can be seen. The starting opacity is the opposite of
    // the target whatever the current one is, and it applies at once, before any delay.
    view->setHidden(false);
    setViewOpacity(view, 1.0 - target);
    QPointer<QWidget> weak = view;
    ui::AnimationOptions options;
    options.duration = 0.4;
    options.delay = delay;
    options.easing = ui::Spring{1.0, 0.3};
    const double from = 1.0 - target;
    runner.start(
        options,
        [weak, from, target](double v) {
            // For a hide, from is 1 and target 0, so v = 0.25 gives an opacity of 0.75.
            if (weak)
                setViewOpacity(weak, from + (target - from) * v);
        },
        [weak, visible, target, completion = std::move(completion)](ui::AnimationEnd end) {
            // A fade that ends in any other way leaves visibility alone and does not call the
            // completion.
            if (end != ui::AnimationEnd::finished || !weak)
                return;
            weak->setHidden(!visible);
            setViewOpacity(weak, target);
            if (completion)
                completion();
        },
        key);
}

}  // namespace app
