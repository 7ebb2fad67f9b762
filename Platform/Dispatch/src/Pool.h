#pragma once
// The worker threads shared by every queue.

#include <functional>

namespace platform::dispatch::detail {

// Runs tasks on a shared set of threads. The pool keeps about one runnable worker per
// core: a worker that blocks in sync() or WorkItem::wait() (see BlockingScope) is not
// counted, so that blocks waiting on other queues never starve the pool.
void runOnPool(std::function<void()> task);

// True when no task is queued on the pool, no worker is running one or still starting,
// and no busy hold (<Platform/Dispatch/Idle.h>) is alive.
bool poolIsIdle();
void holdBusy();
void releaseBusy();

// Marks the calling thread as blocked while in scope (a no-op on threads outside the pool).
class BlockingScope {
public:
    BlockingScope();
    ~BlockingScope();
    BlockingScope(const BlockingScope &) = delete;
    BlockingScope &operator=(const BlockingScope &) = delete;

private:
    bool counted_;
};

}  // namespace platform::dispatch::detail
