/*
 * Each run is driven by its own clock observer: start stores the run and subscribes it, frame
 * turns the timestamp into a pass and a position within that pass, ease shapes the position, and
 * the step receives the result. The last frame, a cancel and a replacement by key all leave
 * through end, which takes the run out of the map first, so a completion is called at most once.
 * keys_ points from a key to the run last started under it and has to be kept in step with runs_.
 */
#include <Platform/UI/Animation.h>

#include <algorithm>
#include <cmath>

namespace platform::ui {

namespace {

double curveValue(Curve curve, double t)
{
    switch (curve) {
    case Curve::linear: return t;
    case Curve::easeIn: return t * t * t;
    case Curve::easeOut: return 1 - std::pow(1 - t, 3);
    // The halves mirror each other and meet at 0.5: t = 0.25 gives 4 * 0.015625 = 0.0625, t = 0.75
    // gives 1 - 0.125 / 2 = 0.9375.
    case Curve::easeInOut: return t < 0.5 ? 4 * t * t * t : 1 - std::pow(-2 * t + 2, 3) / 2;
    }
    return t;
}

// The oscillator's position (0 → 1) at t seconds; its stiffness is chosen so that
// what is left of the distance at the duration is below 0.1 %.
double springValue(const Spring &spring, double t, double duration)
{
    // The lower bound keeps the divisor of w below away from zero; damping above 1 is treated as
    // critical.
    const double zeta = std::clamp(spring.damping, 0.05, 1.0);
    const double v0 = spring.initialVelocity;
    if (zeta >= 1.0) {
        // x(t) = 1 - (1 + (w - v0) t) e^(-w t); (1 + 9.23) e^-9.23 ≈ 0.001
        const double w = 9.23 / duration;
        return 1 - (1 + (w - v0) * t) * std::exp(-w * t);
    }
    const double w = 6.91 / (zeta * duration);  // e^(-zeta w d) = 0.001
    const double wd = w * std::sqrt(1 - zeta * zeta);
    const double decay = std::exp(-zeta * w * t);
    // The sine term makes the slope at t = 0 equal to v0.
    return 1 - decay * (std::cos(wd * t) + ((zeta * w - v0) / wd) * std::sin(wd * t));
}

}  // namespace

double ease(const Easing &easing, double elapsed, double duration)
{
    // Past this check the duration is positive, so the divisions below are defined. A spring's
    // formula only comes near 1, so the exact end value has to come from here.
    if (duration <= 0 || elapsed >= duration)
        return 1;
    if (elapsed <= 0)
        return 0;
    if (const auto *curve = std::get_if<Curve>(&easing))
        return curveValue(*curve, elapsed / duration);
    return springValue(std::get<Spring>(easing), elapsed, duration);
}

AnimationRunner &AnimationRunner::shared()
{
    static AnimationRunner runner;
    return runner;
}

AnimationRunner::Id AnimationRunner::start(AnimationOptions options, Step step, Completion completion, std::string key)
{
    if (!key.empty())
        cancel(key);
    const Id id = next_++;
    Run run;
    run.options = options;
    run.step = std::move(step);
    run.completion = std::move(completion);
    run.key = key;
    // The run keeps this clock even if another is installed later, because its start time and
    // token mean something on this one only.
    run.clock = frameClock();
    run.startTime = run.clock->now() + std::max(0.0, options.delay);
    run.token = run.clock->addObserver([this, id](double timestamp) { frame(id, timestamp); });
    auto &stored = runs_.emplace(id, std::move(run)).first->second;
    if (!key.empty())
        keys_[key] = id;
    if (options.delay <= 0 && stored.step)
        stored.step(0);
    return id;
}

void AnimationRunner::frame(Id id, double timestamp)
{
    auto it = runs_.find(id);
    if (it == runs_.end())
        return;
    Run &run = it->second;
    const double elapsed = timestamp - run.startTime;
    if (elapsed < 0)
        return;  // still in its delay
    const double duration = run.options.duration;
    const double passes = duration <= 0 ? 1.0 : elapsed / duration;
    const double repeats = run.options.repeatCount <= 0 ? 1.0 : run.options.repeatCount;
    const bool done = passes >= repeats - 1e-9;  // frame times add up with rounding
    double within = done ? repeats : passes;
    double pass = std::floor(within);
    double local = within - pass;
    // With a duration of 0.1 and two repeats, elapsed 0.2 gives pass 2 at local 0. Read as pass 1
    // at local 1, it is the end of the second pass, not the start of a third.
    if (done && local == 0 && pass > 0) {  // the end of the last pass
        pass -= 1;
        local = 1;
    }
    double value = ease(run.options.easing, local * duration, duration);
    if (run.options.autoreverses && static_cast<long long>(pass) % 2 == 1)
        value = 1 - value;
    if (run.step) {
        const Step step = run.step;  // the step may cancel this run
        step(value);
    }
    // The step may have erased the run, so only the local values are used from here on; end
    // ignores an id that is gone.
    if (done)
        end(id, AnimationEnd::finished);
}

void AnimationRunner::end(Id id, AnimationEnd how)
{
    auto it = runs_.find(id);
    if (it == runs_.end())
        return;
    Run run = std::move(it->second);
    runs_.erase(it);
    if (!run.key.empty()) {
        auto k = keys_.find(run.key);
        // A completion called from start can itself start a run under the same key, which the
        // outer start then overrides; when that inner run ends, the key must stay with the newer
        // one.
        if (k != keys_.end() && k->second == id)
            keys_.erase(k);
    }
    run.clock->removeObserver(run.token);
    if (run.completion)
        run.completion(how);
}

void AnimationRunner::cancel(Id id) { end(id, AnimationEnd::interrupted); }

void AnimationRunner::cancel(const std::string &key)
{
    auto k = keys_.find(key);
    if (k != keys_.end())
        cancel(k->second);
}

bool AnimationRunner::isRunning(const std::string &key) const { return keys_.count(key) > 0; }

AnimationRunner::Id AnimationRunner::after(double seconds, std::function<void()> block, std::string key)
{
    // With no duration, the first frame at or past the delay counts as one full pass and finishes
    // the run.
    AnimationOptions options;
    options.duration = 0;
    options.delay = seconds;
    options.easing = Curve::linear;
    return start(options, {}, [block = std::move(block)](AnimationEnd how) {
        if (how == AnimationEnd::finished && block)
            block();
    }, std::move(key));
}

}  // namespace platform::ui
