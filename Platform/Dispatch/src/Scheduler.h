#pragma once
// Delayed work: deadlines on the process clock, fired by a timer thread for the
// system clock and by ManualClock::advance for a manual one.

#include <Platform/Dispatch/Dispatch.h>

namespace platform::dispatch::detail {

// Calls `fire` once the process clock reaches `deadline` (at once when it already has).
// Entries due together fire in deadline order, then in the order they were added.
// `fire` must not block: it submits work to a queue.
void fireAt(Clock::TimePoint deadline, std::function<void()> fire);

// Fires every entry whose deadline has been reached.
void fireDue();

}  // namespace platform::dispatch::detail
