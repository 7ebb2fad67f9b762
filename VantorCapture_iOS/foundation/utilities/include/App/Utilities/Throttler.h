#pragma once
// Runs blocks on a queue no sooner than `minimumDelay` after the previous run:
// blocks handed over in between wait and then run together, in order.
//
// Thread rules: throttle() may be called from any thread; blocks run on the queue.

#include <Platform/Dispatch/Dispatch.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace app {

class Throttler {
public:
    // The capture coordinator's: 0.25 s on the global background queue.
    static constexpr double kCaptureMinimumDelay = 0.25;

    Throttler(double minimumDelaySeconds, std::shared_ptr<platform::dispatch::Queue> queue);
    ~Throttler();

    void throttle(std::function<void()> block);

    double minimumDelay() const;
    const std::shared_ptr<platform::dispatch::Queue> &queue() const;
    std::size_t queuedCount() const;
    // When blocks last ran (on platform::dispatch::clock()); absent before the first run.
    std::optional<platform::dispatch::Clock::TimePoint> previousRun() const;

private:
    struct State;
    std::shared_ptr<State> s_;
};

}  // namespace app
