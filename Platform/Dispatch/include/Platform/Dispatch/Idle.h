#pragma once
// Waiting for the queues to run dry, for a process that is about to exit (apart from
// Dispatch.h, which nearly every file includes).

#include <chrono>
#include <optional>
#include <thread>
#include <utility>

namespace platform::dispatch {

// Waits until no work is left to run: no block queued on or running on the worker
// pool, no worker of the pool still starting, no BusyHold alive and, when called on
// the main thread (which pumps the main queue meanwhile), no block on the main queue.
// Delayed work and timers not yet due are not waited for. True when that moment came
// within `timeout`. Called from a block of a queue, it waits for that block too, and
// times out.
bool waitUntilIdle(std::chrono::milliseconds timeout);

// The same for the pool and the BusyHolds only, on any thread: the main queue is
// neither pumped nor waited for (for a program past its last use of it, whose
// blocks left there may refer to what is gone).
bool waitUntilPoolIdle(std::chrono::milliseconds timeout);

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

// Starts `work` on a thread of its own, counted as busy from this call (made here, on
// the thread that hands the work over, before the new thread exists) until the new
// thread has run the work and destroyed it with everything it captured: for a thread
// of a layer that may outlive its owner (detached, or left to end by itself) and calls
// back into the app. Not for service threads that never end by themselves: every quit
// would wait for them until its bound.
template <class Work>
std::thread startCountedThread(Work work)
{
    return std::thread([hold = BusyHold(), work = std::optional<Work>(std::move(work))]() mutable {
        // The order of a closure's members is not defined: the hold moves to a local
        // that outlives the work's captures.
        const BusyHold held = std::move(hold);
        (*work)();
        work.reset();
    });
}

}  // namespace platform::dispatch
