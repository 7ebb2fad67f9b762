#pragma once
// Waiting for the queues to run dry, for a process that is about to exit (apart from
// Dispatch.h, which nearly every file includes).

#include <chrono>

namespace platform::dispatch {

// Waits until no work is left to run: no block queued on or running on the worker
// pool and, when called on the main thread (which pumps the main queue meanwhile),
// none on the main queue. Delayed work and timers not yet due are not waited for.
// True when that moment came within `timeout`. Called from a block of a queue, it
// waits for that block too, and times out.
bool waitUntilIdle(std::chrono::milliseconds timeout);

}  // namespace platform::dispatch
