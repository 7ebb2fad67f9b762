#pragma once
// Runs the newest of a burst of blocks, at most about once an interval: a block
// handed over at least an interval after the last run started runs at once; one
// handed over sooner is held for an interval, and every later block in that time
// replaces it (the replaced ones never run). Blocks run on the throttler's own
// serial queue. The facade coalesces the charge commands that charger reports
// trigger with it.
//
// Thread rules: throttle() may be called from any thread (its state is locked);
// blocks run on the throttler's queue.

#include <functional>
#include <memory>
#include <optional>

#include <Platform/Dispatch/Clock.h>

namespace platform::dispatch {
class Queue;
}  // namespace platform::dispatch

namespace zentrix {

class CommandThrottler {
public:
    explicit CommandThrottler(double seconds);
    ~CommandThrottler();

    void throttle(std::function<void()> block);

    const std::shared_ptr<platform::dispatch::Queue> &queue() const;
    // When a block last started (on platform::dispatch::clock()); none before the first.
    std::optional<platform::dispatch::Clock::TimePoint> previousRun() const;

private:
    struct State;
    std::shared_ptr<State> s_;
};

}  // namespace zentrix
