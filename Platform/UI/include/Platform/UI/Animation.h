#pragma once
// Animations driven by the frame clock: a value goes from 0 to 1 over a duration,
// after an optional delay, shaped by an easing curve or a spring, and the step
// function receives it at every frame. Each run ends once: finished (it reached
// its end) or interrupted (cancelled, replaced by a run under the same key, or its
// clock went away), and the completion says which.
//
// Springs follow the platform's view springs: a damped oscillator that settles at
// the duration; damping 1 does not overshoot, the initial velocity is in units of
// the whole distance per second.
//
// Thread rules: the main thread only.

#include <Platform/UI/FrameClock.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <variant>

namespace platform::ui {

enum class Curve : std::uint8_t { linear, easeIn, easeOut, easeInOut };
struct Spring {
    double damping = 1.0;          // ratio; 1 is critical
    double initialVelocity = 0.0;  // distance per second, distance 1
};
using Easing = std::variant<Curve, Spring>;

// The eased value at `elapsed` seconds of a run of `duration` seconds; exactly 0 at
// the start and 1 from the duration on.
double ease(const Easing &easing, double elapsed, double duration);

enum class AnimationEnd : std::uint8_t { finished, interrupted };

struct AnimationOptions {
    double duration = 0.25;
    double delay = 0;
    Easing easing = Curve::easeInOut;
    // Repeats: 1 runs once; infinity runs until cancelled (never finishes).
    double repeatCount = 1;
    bool autoreverses = false;  // every other pass runs from 1 back to 0
};

class AnimationRunner {
public:
    using Id = std::uint64_t;
    using Step = std::function<void(double value)>;
    using Completion = std::function<void(AnimationEnd)>;

    // The runner of the main thread, on frameClock() at the time of each start.
    static AnimationRunner &shared();

    // Starts a run; the step sees 0 at once when there is no delay. A duration of 0
    // ends at the first frame after the delay. A non-empty key replaces the run
    // started under it before (which ends interrupted first).
    Id start(AnimationOptions options, Step step, Completion completion = {}, std::string key = {});
    void cancel(Id id);
    void cancel(const std::string &key);
    bool isRunning(Id id) const { return runs_.count(id) > 0; }
    bool isRunning(const std::string &key) const;
    std::size_t runningCount() const { return runs_.size(); }
    // Calls `block` after `seconds` on the frame clock (an animation without steps);
    // cancelling it skips the call.
    Id after(double seconds, std::function<void()> block, std::string key = {});

private:
    struct Run {
        AnimationOptions options;
        Step step;
        Completion completion;
        std::string key;
        double startTime = 0;  // on the run's clock
        std::shared_ptr<FrameClock> clock;
        FrameClock::Token token = 0;
    };
    void frame(Id id, double timestamp);
    void end(Id id, AnimationEnd how);

    std::map<Id, Run> runs_;
    std::map<std::string, Id> keys_;
    Id next_ = 1;
};

inline constexpr double kRepeatForever = std::numeric_limits<double>::infinity();

}  // namespace platform::ui
