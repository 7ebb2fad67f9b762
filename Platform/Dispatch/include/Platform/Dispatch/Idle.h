#pragma once
// Waiting for the queues to run dry, for a process that is about to exit (apart from
// Dispatch.h, which nearly every file includes).

#include <chrono>

namespace platform::dispatch {

// Waits until no work is left to run: no block queued on or running on the worker
// pool, no BusyHold alive and, when called on the main thread (which pumps the main
// queue meanwhile), no block on the main queue. Delayed work and timers not yet due are not waited for.
// True when that moment came within `timeout`. Called from a block of a queue, it
// waits for that block too, and times out.
bool waitUntilIdle(std::chrono::milliseconds timeout);

// Work that runs on threads of another layer (not the queues'), counted as busy by
// waitUntilIdle while a hold lives. Make it before the work can start, on the thread
// that hands the work over (a block of the pool that hands work on is still counted
// then), and release it once the work has handed on what it hands on and has let go
// of what it held: the pool and the holds are read in one step, so nothing slips
// between them.
class BusyHold {
public:
    BusyHold();
    ~BusyHold();
    BusyHold(BusyHold &&other) noexcept;
    BusyHold &operator=(BusyHold &&other) noexcept;
    BusyHold(const BusyHold &) = delete;
    BusyHold &operator=(const BusyHold &) = delete;

private:
    bool held_;
};

}  // namespace platform::dispatch
