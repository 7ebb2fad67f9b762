#pragma once
// Delayed work: deadlines on a clock, fired by a timer thread for the system clock and
// by ManualClock::advance for a manual one.

#include <Platform/Dispatch/Dispatch.h>

namespace platform::dispatch::detail {

// Calls `fire` once `clock` reads `deadline` or later (at once when it already does),
// provided `clock` is the process clock then. Work of a clock that is not the process
// clock waits until it is again; once that clock is destroyed its work is dropped.
// Entries due together fire in deadline order, then in the order they were added.
// `fire` must not block: it submits work to a queue.
void fireAt(const std::shared_ptr<Clock> &clock, Clock::TimePoint deadline, std::function<void()> fire);

// `now + delay`, held at the largest time point instead of overflowing.
Clock::TimePoint addSaturating(Clock::TimePoint now, Duration delay);

}  // namespace platform::dispatch::detail
