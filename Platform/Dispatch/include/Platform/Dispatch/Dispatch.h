#pragma once
// Dispatch queues: serial and concurrent queues with labels, synchronous and
// asynchronous work, delayed work on an injectable clock, suspension, barriers,
// queue-specific values, cancellable work items, timers and the main queue.
//
// Thread rules: every member may be called from any thread unless it says otherwise.
// Work submitted to one serial queue runs one block at a time, in submission order.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <Platform/Dispatch/Clock.h>

namespace platform::dispatch {

enum class DispatchError {
    // sync() was called on a queue whose block the calling thread is running (directly,
    // or further up, as in A -> sync B -> sync A), on the main queue from the main
    // thread, or on a queue held by a thread blocked waiting for the caller's queue;
    // waiting would deadlock, so it was refused.
    deadlock,
};
const char *text(DispatchError error);

// A block that can be cancelled before it starts. It runs at most once, however often
// it is submitted or performed.
class WorkItem {
public:
    explicit WorkItem(std::function<void()> block);
    void perform();        // runs the block unless cancelled
    void cancel();         // a block not yet started will not run
    bool isCancelled() const;
    // Blocks the caller until the item has run or was cancelled before running.
    void wait();

private:
    struct State;
    std::shared_ptr<State> s_;
};

// The quality-of-service classes of the global queues. They only name the queue here:
// every queue shares one worker pool without priorities.
enum class QualityOfService { background, utility, standard, userInitiated, userInteractive };

class Queue : public std::enable_shared_from_this<Queue> {
public:
    enum class Kind { serial, concurrent };

    static std::shared_ptr<Queue> makeSerial(std::string label);
    static std::shared_ptr<Queue> makeConcurrent(std::string label);
    // The queue of the user-interface thread (see MainQueue below).
    static std::shared_ptr<Queue> main();
    // The process-wide concurrent queue of a quality-of-service class (one queue per
    // class, never destroyed), for work that needs no queue of its own.
    static std::shared_ptr<Queue> global(QualityOfService qos = QualityOfService::standard);
    // The queue whose block is running on this thread (the innermost one when blocks sync
    // onto other queues), the main queue on the main thread outside any block, or null.
    static std::shared_ptr<Queue> current();

    // A queue lives while work for it is pending (submitted, delayed or on a timer), as
    // with libdispatch: dropping the last reference does not drop queued work. Only a
    // queue destroyed while suspended drops its pending blocks (logged as an error).
    virtual ~Queue();

    const std::string &label() const;
    Kind kind() const;

    void async(std::function<void()> block);
    void async(const std::shared_ptr<WorkItem> &item);
    // Runs the block on the queue and waits for it: it runs on the calling thread once
    // everything submitted before it is done (on the main thread for the main queue).
    // Refused (and logged) when called from this queue, instead of deadlocking; this holds
    // for a concurrent queue too. Also refused when the wait would close a cycle across
    // threads through sync() calls: a block of A syncs on B while B's block, on another
    // thread, is blocked syncing on A (the second of the two is refused); likewise through
    // the main thread. Waits in WorkItem::wait(), and plain sync() on a concurrent queue
    // whose slot is held, are not followed. An exception thrown by the block reaches the
    // caller.
    // Asynchronous blocks should not throw: an exception is caught and logged as a fault.
    [[nodiscard]] std::expected<void, DispatchError> sync(const std::function<void()> &block);
    // async() without the thread hop, for a short block that answers the user's input
    // (a control's change): when this serial queue is idle (no block running or waiting,
    // not suspended) the block runs at once on the calling thread as the queue's block,
    // else it is queued as by async(). Either way the queue's order holds: a block
    // submitted while it runs here waits for it (and then runs on the pool, not here), and
    // inside it the queue is current (Queue::current(), isCurrent(), currentSpecific()).
    // A sync() from inside onto this queue is refused as on the queue; one onto the main
    // queue is refused when the caller is the main thread (as any sync() onto the main
    // queue from it), so such a block must not come this way from the main thread. A long
    // block holds the caller: keep it to the short ones. On a concurrent queue and the
    // main queue it is async(). An exception is logged as async()'s is. True when the
    // block ran here.
    bool asyncHereWhenIdle(std::function<void()> block);
    // Runs the block after the delay measured on clock().
    void asyncAfter(Duration delay, std::function<void()> block);
    void asyncAfter(Duration delay, const std::shared_ptr<WorkItem> &item);

    // Barrier blocks run alone on a concurrent queue: after every block submitted
    // before them and before every block submitted after them. On a serial queue
    // they are plain blocks.
    void asyncBarrier(std::function<void()> block);
    [[nodiscard]] std::expected<void, DispatchError> syncBarrier(const std::function<void()> &block);

    // Suspension counts: a suspended queue starts no new block until resumed as many
    // times as it was suspended. A running block finishes. An extra resume() is logged
    // as a fault and ignored.
    void suspend();
    void resume();
    bool isSuspended() const;

    // Queue-specific values, read for the queue the caller runs on (see current()).
    using SpecificKey = const void *;
    void setSpecific(SpecificKey key, std::optional<std::intptr_t> value);
    std::optional<std::intptr_t> specific(SpecificKey key) const;
    static std::optional<std::intptr_t> currentSpecific(SpecificKey key);

    // Whether the calling thread is running a block of this queue, also further up the
    // stack (A -> sync B: A and B are both current). The main queue is current on the
    // main thread.
    bool isCurrent() const;

protected:
    struct Impl;
    explicit Queue(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> d;
};

// The main queue runs its blocks on the thread that pumps it. Tests pump it by
// hand; the app binds it to its event loop through setWakeHandler (called from any
// thread whenever the queue gains work, the handler posts an event whose handler
// calls drain()).
class MainQueue {
public:
    // Runs every block that is ready now (also the ones they enqueue). Returns
    // how many ran. Must be called from the main thread.
    static std::size_t drain();
    // Pumps until `done` holds or `timeout` of real time passes; true when done held.
    static bool runUntil(const std::function<bool()> &done,
                         std::chrono::milliseconds timeout = std::chrono::seconds(5));
    static void setWakeHandler(std::function<void()> wake);
    // Makes the calling thread the main thread. By default it is the process's initial
    // thread (the one that ran main()). drain() and runUntil() elsewhere run nothing.
    static void bindToCurrentThread();
    static bool isMainThread();
};

// A repeating or one-shot timer whose handler runs on a queue. A timer is made
// suspended, like a dispatch source: schedule it, set its handler, then resume() it.
// A deadline passed while suspended fires once on resume. Periods missed while late
// fold into one firing (a ManualClock advanced by three periods fires it once).
// Cancelling, or destroying the Timer, stops every later firing, also one already
// queued; the handler is released.
class Timer {
public:
    static std::shared_ptr<Timer> make(std::shared_ptr<Queue> queue);  // null: the main queue
    ~Timer();
    void setEventHandler(std::function<void()> handler);
    // First fire after `delay`, then every `interval` (zero interval: once).
    void schedule(Duration delay, Duration interval = Duration::zero());
    void resume();
    void suspend();
    void cancel();
    bool isCancelled() const;

private:
    Timer();
    struct Impl;
    std::shared_ptr<Impl> d;
};

}  // namespace platform::dispatch
