#pragma once
// The metadata sheet's slide: three steps (the image, the sheet, the overlay) run
// together from 0 (where the slide started) to 1 (its target) over 0.3 s, ease in
// and out, on the frame clock. A slide can be held and scrubbed by a pan, reversed
// by a button, and finished: a pan released below 2.5 % of the way goes back, else
// it runs on to the target. The sheet's completion says whether the target was
// reached (not when it went back).
//
// The pan's progress is its vertical movement over the image's overlap with the
// sheet (upwards while opening, downwards while closing) plus where the slide was
// held; an overlap below one point (an image that does not reach the sheet)
// measures against the sheet's height instead, so the progress stays finite, and it
// is held to [0, 1]. A cancelled pan sends the slide back.
//
// Thread rules: the main thread.

#include <Platform/UI/Animation.h>

#include <cstdint>
#include <functional>
#include <optional>

namespace app {

class SheetTransition {
public:
    static constexpr double kDuration = 0.3;
    static constexpr double kSnapBackBelow = 0.025;
    struct Steps {
        std::function<void(double progress)> image, sheet, overlay;
    };
    using Completion = std::function<void(bool reachedTarget)>;

    ~SheetTransition();
    bool exists() const { return exists_; }
    bool towardShown() const { return towardShown_; }
    bool isReversed() const { return reversed_; }
    bool isRunning() const;
    double fraction() const { return fraction_; }
    double progressWhenInterrupted() const { return interrupted_; }

    // Builds the slide toward the target (none when one exists) and runs it.
    void start(bool towardShown, Steps steps, Completion completion);
    // Reverses a slide in progress (it runs back from where it is).
    void reverse();
    // Builds the slide (when none exists) and holds it where it is.
    void pause(bool towardShown, Steps steps, Completion completion);
    // Moves a held slide to `fraction` (held to [0, 1]).
    void setFraction(double fraction);
    // Lets a held slide run on from `fraction`: back below 2.5 %, else to the target.
    // Returns whether it goes on to the target.
    bool finish(double fraction);
    // A cancelled pan: back to the start.
    void cancel();
    // Drops the slide where it is (no completion).
    void clear();

    static double panProgress(bool closing, double translationY, double overlap, double sheetHeight,
                              double progressWhenInterrupted);

private:
    void apply(double fraction);
    void runTo(double target);
    void ended(double target);

    Steps steps_;
    Completion completion_;
    bool exists_ = false;
    bool towardShown_ = true;
    bool reversed_ = false;
    double fraction_ = 0;
    double interrupted_ = 0;
    std::optional<platform::ui::AnimationRunner::Id> run_;
    std::uint64_t generation_ = 0;
};

}  // namespace app
