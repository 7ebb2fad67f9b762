/*
 * Moves a sheet between two states through one fraction from 0 to 1, driven either by an animation
 * or by a finger. Every change goes through apply, which hands the fraction to the image, sheet
 * and overlay steps. A drag calls pause first, then setFraction, then finish or cancel, which
 * animate the remaining way. The generation counter lets callbacks from replaced runs be ignored,
 * and reaching either end clears the state before the completion is told.
 */
#include <App/Preview/SheetTransition.h>

#include <algorithm>
#include <cmath>

namespace app {

using platform::ui::AnimationRunner;

SheetTransition::~SheetTransition() { clear(); }

bool SheetTransition::isRunning() const { return run_ && AnimationRunner::shared().isRunning(*run_); }

void SheetTransition::apply(double fraction)
{
    // Anything not finite counts as 0, so the steps only ever see values from 0 to 1.
    fraction_ = std::clamp(std::isfinite(fraction) ? fraction : 0.0, 0.0, 1.0);
    for (const auto &step : {steps_.image, steps_.sheet, steps_.overlay})
        if (step)
            step(fraction_);
}

void SheetTransition::runTo(double target)
{
    if (run_)
        AnimationRunner::shared().cancel(*run_);
    const double from = fraction_;
    const double distance = std::fabs(target - from);
    const std::uint64_t generation = ++generation_;
    platform::ui::AnimationOptions options;
    // Time follows the distance left, so the pace stays alike: from 0.7 to 1 takes three tenths of
    // kDuration.
    options.duration = kDuration * distance;
    options.easing = platform::ui::Curve::easeInOut;
    run_ = AnimationRunner::shared().start(
        options, [this, from, target, generation](double value) {
            if (generation == generation_)
                apply(from + (target - from) * value);
        },
        [this, target, generation](platform::ui::AnimationEnd how) {
            // Only a run that finished and is still the latest may end the transition; a cancelled
            // one must not trigger the completion.
            if (generation != generation_ || how != platform::ui::AnimationEnd::finished)
                return;
            run_.reset();
            ended(target);
        });
}

void SheetTransition::ended(double target)
{
    apply(target);
    // The completion is moved out and the state reset before it is called, so it can start a new
    // transition; with exists_ still set, start would only reverse.
    auto completion = std::move(completion_);
    exists_ = false;
    reversed_ = false;
    interrupted_ = 0;
    steps_ = {};
    if (completion)
        completion(target >= 1.0);
}

// During a transition, a second call turns the current one round and drops the new steps and
// completion.
void SheetTransition::start(bool towardShown, Steps steps, Completion completion)
{
    if (exists_) {
        reverse();
        return;
    }
    steps_ = std::move(steps);
    completion_ = std::move(completion);
    exists_ = true;
    towardShown_ = towardShown;
    reversed_ = false;
    fraction_ = 0;
    // Puts the views in their first position before the animation delivers a value.
    apply(0);
    runTo(1);
}

void SheetTransition::reverse()
{
    if (!exists_)
        return;
    reversed_ = !reversed_;
    runTo(reversed_ ? 0 : 1);
}

// Holds the transition where it is, or creates one held at 0, so that a drag can take over.
void SheetTransition::pause(bool towardShown, Steps steps, Completion completion)
{
    if (!exists_) {
        steps_ = std::move(steps);
        completion_ = std::move(completion);
        exists_ = true;
        towardShown_ = towardShown;
        reversed_ = false;
        fraction_ = 0;
        apply(0);
    }
    if (run_)
        AnimationRunner::shared().cancel(*run_);
    ++generation_;
    // With no run left, isRunning is false and setFraction takes effect.
    run_.reset();
    interrupted_ = fraction_;
}

void SheetTransition::setFraction(double fraction)
{
    if (exists_ && !isRunning())
        apply(fraction);
}

bool SheetTransition::finish(double fraction)
{
    if (!exists_)
        return false;
    apply(fraction);
    // Tests the clamped value that apply stored. Below the limit the sheet runs back, and the
    // completion gets false on arrival.
    if (fraction_ < kSnapBackBelow) {
        reversed_ = true;
        runTo(0);
        return false;
    }
    reversed_ = false;
    runTo(1);
    return true;
}

// Animates back to 0 and still reports false at the end, whereas clear stops at once and drops the
// completion uncalled.
void SheetTransition::cancel()
{
    if (!exists_)
        return;
    reversed_ = true;
    runTo(0);
}

void SheetTransition::clear()
{
    if (run_ && AnimationRunner::shared().isRunning(*run_)) {
        // Raised before the cancel, so callbacks made during it are already out of date.
        ++generation_;
        AnimationRunner::shared().cancel(*run_);
    }
    run_.reset();
    exists_ = false;
    reversed_ = false;
    interrupted_ = 0;
    steps_ = {};
    completion_ = {};
}

// Closing counts downward movement and opening upward. With an overlap of 400, a closing pan of
// 100 after an interruption at 0.25 gives 0.25 + 0.25 = 0.5. An overlap below 1 or not finite is
// replaced by the sheet height, and failing that by 1, so the division is always defined.
double SheetTransition::panProgress(bool closing, double translationY, double overlap, double sheetHeight,
                                    double progressWhenInterrupted)
{
    const double moved = closing ? translationY : -translationY;
    double over = std::isfinite(overlap) && overlap >= 1.0 ? overlap : sheetHeight;
    if (!std::isfinite(over) || over < 1.0)
        over = 1.0;
    const double progress = (std::isfinite(moved) ? moved : 0.0) / over +
                            (std::isfinite(progressWhenInterrupted) ? progressWhenInterrupted : 0.0);
    return std::clamp(progress, 0.0, 1.0);
}

}  // namespace app
