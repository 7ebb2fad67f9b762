#include <Platform/Dispatch/Dispatch.h>
#include <Platform/Dispatch/Idle.h>

#include <Platform/Dispatch/Latency.h>

#include "Pool.h"
#include "Scheduler.h"

#include <Platform/Log/Log.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <unistd.h>

namespace platform::dispatch {

// Internal to this file; named (not anonymous) because Queue::Impl derives from QueueCore.
namespace detail {

const platform::log::Logger &logger()
{
    // Never destroyed: pool threads may still log while the process exits.
    static const platform::log::Logger &instance = *new platform::log::Logger("com.vantor.dispatch", "queue");
    return instance;
}

// A blocked sync() caller, waiting for its turn on the queue. The queue hands it the
// slot (counted as running) and the caller runs its block on its own thread.
struct SyncWaiter {
    std::mutex mutex;
    std::condition_variable cv;
    bool granted = false;  // guarded by mutex

    void grant()
    {
        {
            std::lock_guard lock(mutex);
            granted = true;
        }
        cv.notify_one();
    }

    void wait()
    {
        detail::BlockingScope blocking;
        std::unique_lock lock(mutex);
        cv.wait(lock, [&] { return granted; });
    }
};

struct Item {
    std::function<void()> block;
    bool barrier = false;
    std::shared_ptr<SyncWaiter> waiter;  // set for a sync() caller; block is then empty
};

// The serial and concurrent work of one queue. A serial queue treats every item as a
// barrier: it runs alone, after everything before it.
struct QueueCore {
    std::string label;
    Queue::Kind kind = Queue::Kind::serial;
    bool isMain = false;
    std::weak_ptr<Queue> self;

    std::mutex mutex;
    std::deque<Item> items;         // guarded by mutex; not yet started
    int running = 0;                // guarded by mutex; non-exclusive blocks running
    bool exclusiveRunning = false;  // guarded by mutex; a serial block or barrier runs
    int suspendCount = 0;           // guarded by mutex
    std::condition_variable mainWork;  // main queue: signalled when it may have work to run

    mutable std::mutex specificsMutex;
    std::map<Queue::SpecificKey, std::intptr_t> specifics;  // guarded by specificsMutex

    bool exclusive(const Item &item) const { return kind == Queue::Kind::serial || item.barrier; }
};

// The queues whose blocks this thread runs, innermost last.
thread_local std::vector<QueueCore *> tStack;

// Threads blocked in sync(), for finding waits that close a cycle across threads: a
// thread blocks on queue X held by a blocked thread that waits (through further
// blocked holders) for a queue the first thread holds. A blocked thread's stack does not
// change until it is unregistered, so others may read it under gWaitsMutex.
struct BlockedThread {
    const std::vector<QueueCore *> *stack;
    bool holdsMain;            // the main thread holds the main queue
    const QueueCore *waitingOn;
};
// Never destroyed, like the queues: worker threads may wait while the process exits.
struct BlockedThreads {
    std::mutex mutex;
    std::vector<const BlockedThread *> threads;  // guarded by mutex
};
BlockedThreads &blockedThreads()
{
    static BlockedThreads *const registry = new BlockedThreads;
    return *registry;
}
std::mutex &gWaitsMutex = blockedThreads().mutex;
std::vector<const BlockedThread *> &gBlocked = blockedThreads().threads;

bool holds(const BlockedThread &thread, const QueueCore *queue)
{
    return (queue->isMain && thread.holdsMain)
           || std::find(thread.stack->begin(), thread.stack->end(), queue) != thread.stack->end();
}

// With gWaitsMutex held: whether `me` waiting (exclusively) for `target` closes a cycle.
// Only exclusive waits (serial queue, barrier, main queue) are followed: a holder of a
// concurrent queue's ordinary slot does not always keep a plain sync() out.
bool closesCycleLocked(const BlockedThread &me, const QueueCore *target)
{
    std::vector<const QueueCore *> frontier{target};
    std::vector<const QueueCore *> seen{target};
    while (!frontier.empty()) {
        const QueueCore *queue = frontier.back();
        frontier.pop_back();
        for (const BlockedThread *thread : gBlocked) {
            if (!thread->waitingOn || !holds(*thread, queue))
                continue;
            if (holds(me, thread->waitingOn))
                return true;
            if (std::find(seen.begin(), seen.end(), thread->waitingOn) == seen.end()) {
                seen.push_back(thread->waitingOn);
                frontier.push_back(thread->waitingOn);
            }
        }
    }
    return false;
}

// Registers the calling thread as blocked on `target` for its lifetime, unless that
// wait would never end (refused()).
class BlockedScope {
public:
    BlockedScope(const QueueCore *target, bool exclusive)
        : self_{&tStack, MainQueue::isMainThread(), exclusive ? target : nullptr}
    {
        std::lock_guard lock(gWaitsMutex);
        if (exclusive && closesCycleLocked(self_, target)) {
            refused_ = true;
            return;
        }
        gBlocked.push_back(&self_);
    }
    ~BlockedScope()
    {
        if (refused_)
            return;
        std::lock_guard lock(gWaitsMutex);
        gBlocked.erase(std::find(gBlocked.begin(), gBlocked.end(), &self_));
    }
    BlockedScope(const BlockedScope &) = delete;
    BlockedScope &operator=(const BlockedScope &) = delete;
    bool refused() const { return refused_; }

private:
    BlockedThread self_;
    bool refused_ = false;
};

struct StackFrame {
    explicit StackFrame(QueueCore *core) { tStack.push_back(core); }
    ~StackFrame() { tStack.pop_back(); }
    StackFrame(const StackFrame &) = delete;
    StackFrame &operator=(const StackFrame &) = delete;
};

QueueCore *gMainCore = nullptr;  // set once, when the main queue is made

QueueCore &mainCore()
{
    Queue::main();
    return *gMainCore;
}

bool onStack(const QueueCore *core)
{
    return std::find(tStack.begin(), tStack.end(), core) != tStack.end();
}

QueueCore *innermostCore()
{
    if (!tStack.empty())
        return tStack.back();
    return MainQueue::isMainThread() ? &mainCore() : nullptr;
}

// Runs an asynchronous block, then releases it; an exception cannot travel back to its
// submitter, so it is logged. The captures die while the queue is still the caller's
// current queue: a destructor that syncs on it (the last reference to an object that
// tears down through its queue) is answered as a deadlock or runs inline, instead of
// waiting for a slot that this very thread holds.
void runGuarded(QueueCore *core, std::function<void()> &block)
{
    StackFrame frame(core);
    try {
        block();
    } catch (const std::exception &e) {
        logger().fault("a block on \"{}\" threw: {}", core->label, e.what());
    } catch (...) {
        logger().fault("a block on \"{}\" threw", core->label);
    }
    block = nullptr;  // captures die before the next block starts
}

// Starts what may start now: with core->mutex held, moves the startable items to `out`
// and counts them as running.
void takeStartableLocked(QueueCore &core, std::vector<Item> &out)
{
    while (!core.items.empty() && core.suspendCount == 0 && !core.exclusiveRunning) {
        Item &front = core.items.front();
        if (core.exclusive(front)) {
            if (core.running > 0)
                break;
            core.exclusiveRunning = true;
            out.push_back(std::move(front));
            core.items.pop_front();
            break;
        }
        ++core.running;
        out.push_back(std::move(front));
        core.items.pop_front();
    }
}

void finishLocked(QueueCore &core, bool exclusive)
{
    if (exclusive)
        core.exclusiveRunning = false;
    else
        --core.running;
}

void runOnWorker(std::shared_ptr<Queue> keep, QueueCore *core, Item item);

// Hands started items to their runners: sync() callers run their own block; the first
// asynchronous one may continue on this thread (`inlineItem`), the rest go to the pool.
void launch(QueueCore *core, std::vector<Item> &started, std::optional<Item> *inlineItem)
{
    std::shared_ptr<Queue> keep;
    for (Item &item : started) {
        if (item.waiter) {
            item.waiter->grant();
            continue;
        }
        if (inlineItem && !*inlineItem) {
            *inlineItem = std::move(item);
            continue;
        }
        if (!keep)
            keep = core->self.lock();
        detail::runOnPool([keep, core, item = std::move(item)]() mutable { runOnWorker(keep, core, std::move(item)); });
    }
}

// A serial queue keeps draining on the same worker, for a while, before giving the
// thread to other queues.
constexpr int kDrainBatch = 64;

void runOnWorker([[maybe_unused]] std::shared_ptr<Queue> keep, QueueCore *core, Item item)
{
    for (int n = 0;; ++n) {
        const bool exclusive = core->exclusive(item);
        runGuarded(core, item.block);
        std::vector<Item> started;
        {
            std::lock_guard lock(core->mutex);
            finishLocked(*core, exclusive);
            takeStartableLocked(*core, started);
        }
        std::optional<Item> next;
        launch(core, started, n + 1 < kDrainBatch ? &next : nullptr);
        if (!next)
            return;
        item = std::move(*next);
    }
}

void notifyMain();

// The thread that pumps the main queue answers the user: it asks for a short slice the
// first time it pumps (Latency.h).
void shortSliceForMainThread()
{
    thread_local const bool asked = (useShortSlice(), true);
    (void)asked;
}

void submit(QueueCore *core, Item item)
{
    if (core->isMain) {
        {
            std::lock_guard lock(core->mutex);
            core->items.push_back(std::move(item));
        }
        notifyMain();
        return;
    }
    std::vector<Item> started;
    {
        std::lock_guard lock(core->mutex);
        core->items.push_back(std::move(item));
        takeStartableLocked(*core, started);
    }
    launch(core, started, nullptr);
}

// Gives back a slot the caller ran a block in (sync(), asyncHereWhenIdle()) and starts
// what waited for it, on the pool: the caller's thread goes back to its own work.
struct SlotRelease {
    QueueCore *core;
    bool exclusive;
    SlotRelease(QueueCore *heldCore, bool heldExclusive)
        : core(heldCore)
        , exclusive(heldExclusive)
    {
    }
    ~SlotRelease()
    {
        std::vector<Item> started;
        {
            std::lock_guard lock(core->mutex);
            finishLocked(*core, exclusive);
            takeStartableLocked(*core, started);
        }
        launch(core, started, nullptr);
    }
    SlotRelease(const SlotRelease &) = delete;
    SlotRelease &operator=(const SlotRelease &) = delete;
};

enum class Cycle { sameThread, acrossThreads };

std::expected<void, DispatchError> refuseDeadlock(const QueueCore &core, Cycle cycle)
{
    if (cycle == Cycle::sameThread)
        logger().fault("sync on \"{}\" refused: the calling thread runs a block of that queue (deadlock)", core.label);
    else
        logger().fault("sync on \"{}\" refused: it is held by a blocked thread that waits for a queue of the caller (deadlock)",
                       core.label);
    return std::unexpected(DispatchError::deadlock);
}

// sync() on the main queue from another thread: the main thread runs the block when it
// pumps; the caller waits.
std::expected<void, DispatchError> syncOnMain(QueueCore *core, const std::function<void()> &block)
{
    BlockedScope blocked(core, true);
    if (blocked.refused())
        return refuseDeadlock(*core, Cycle::acrossThreads);
    struct Shared {
        std::mutex mutex;
        std::condition_variable cv;
        bool done = false;
        std::exception_ptr error;
    };
    auto shared = std::make_shared<Shared>();
    Item item;
    item.block = [shared, &block] {
        std::exception_ptr error;
        try {
            block();
        } catch (...) {
            error = std::current_exception();
        }
        {
            std::lock_guard lock(shared->mutex);
            shared->done = true;
            shared->error = error;
        }
        shared->cv.notify_one();
    };
    submit(core, std::move(item));
    {
        detail::BlockingScope blocking;
        std::unique_lock lock(shared->mutex);
        shared->cv.wait(lock, [&] { return shared->done; });
    }
    if (shared->error)
        std::rethrow_exception(shared->error);
    return {};
}

std::expected<void, DispatchError> syncOn(QueueCore *core, const std::function<void()> &block, bool barrier)
{
    if (onStack(core) || (core->isMain && MainQueue::isMainThread()))
        return refuseDeadlock(*core, Cycle::sameThread);
    if (core->isMain)
        return syncOnMain(core, block);
    const bool exclusive = core->kind == Queue::Kind::serial || barrier;
    bool slotTaken = false;
    {
        std::lock_guard lock(core->mutex);
        const bool free = core->suspendCount == 0 && core->items.empty() && !core->exclusiveRunning
                          && (!exclusive || core->running == 0);
        if (free) {
            if (exclusive)
                core->exclusiveRunning = true;
            else
                ++core->running;
        }
        slotTaken = free;
    }
    if (!slotTaken) {
        BlockedScope blocked(core, exclusive);
        if (blocked.refused())
            return refuseDeadlock(*core, Cycle::acrossThreads);
        auto waiter = std::make_shared<SyncWaiter>();
        std::vector<Item> started;
        {
            std::lock_guard lock(core->mutex);
            core->items.push_back(Item{{}, barrier, waiter});
            takeStartableLocked(*core, started);  // the queue may have gone idle meanwhile
        }
        launch(core, started, nullptr);
        waiter->wait();
    }
    // The slot is ours: run the block here, then let the queue go on.
    const SlotRelease release{core, exclusive};
    StackFrame frame(core);
    block();
    return {};
}

// A serial queue's idle slot taken by the caller (asyncHereWhenIdle): its block runs
// here at once. False, with nothing taken, while a block runs or waits, or suspended.
bool takeIdleSlot(QueueCore *core)
{
    if (core->isMain || core->kind != Queue::Kind::serial)
        return false;
    std::lock_guard lock(core->mutex);
    if (core->suspendCount > 0 || !core->items.empty() || core->exclusiveRunning || core->running > 0)
        return false;
    core->exclusiveRunning = true;
    return true;
}

// The main thread: bound explicitly, else the process's initial thread.
std::atomic<bool> gMainBound{false};
std::atomic<std::thread::id> gMainThread{};

// The wake handler, guarded by its mutex. Never destroyed: the timer thread is
// detached and may fire (and wake the main thread) while the process exits, after
// the libraries' statics are gone.
struct WakeSlot {
    std::mutex mutex;
    std::shared_ptr<const std::function<void()>> wake;
};

WakeSlot &wakeSlot()
{
    static WakeSlot *const slot = new WakeSlot;
    return *slot;
}

void notifyMain()
{
    mainCore().mainWork.notify_all();
    std::shared_ptr<const std::function<void()>> wake;
    {
        auto &slot = wakeSlot();
        std::lock_guard lock(slot.mutex);
        wake = slot.wake;
    }
    if (wake && *wake)
        (*wake)();
}

}  // namespace detail

using namespace detail;

const char *text(DispatchError error)
{
    switch (error) {
    case DispatchError::deadlock:
        return "The block was not run: the calling thread already runs a block of that queue, so waiting for it would never end.";
    }
    return "Unknown dispatch error.";
}

// ---- WorkItem ----

struct WorkItem::State {
    enum class Phase { pending, running, done };
    std::mutex mutex;
    std::condition_variable cv;
    std::function<void()> block;  // guarded by mutex
    Phase phase = Phase::pending;  // guarded by mutex
    bool cancelled = false;        // guarded by mutex
};

WorkItem::WorkItem(std::function<void()> block)
    : s_(std::make_shared<State>())
{
    s_->block = std::move(block);
}

void WorkItem::perform()
{
    std::function<void()> block;
    {
        std::lock_guard lock(s_->mutex);
        if (s_->cancelled || s_->phase != State::Phase::pending)
            return;
        s_->phase = State::Phase::running;
        block = std::move(s_->block);
    }
    struct Done {
        State *s;
        ~Done()
        {
            {
                std::lock_guard lock(s->mutex);
                s->phase = State::Phase::done;
            }
            s->cv.notify_all();
        }
    } done{s_.get()};
    if (block)
        block();
}

void WorkItem::cancel()
{
    std::function<void()> dropped;
    {
        std::lock_guard lock(s_->mutex);
        s_->cancelled = true;
        if (s_->phase == State::Phase::pending)
            dropped = std::move(s_->block);
    }
    s_->cv.notify_all();
}

bool WorkItem::isCancelled() const
{
    std::lock_guard lock(s_->mutex);
    return s_->cancelled;
}

void WorkItem::wait()
{
    detail::BlockingScope blocking;
    std::unique_lock lock(s_->mutex);
    s_->cv.wait(lock, [&] {
        return s_->phase == State::Phase::done || (s_->cancelled && s_->phase == State::Phase::pending);
    });
}

// ---- Queue ----

struct Queue::Impl : QueueCore {};

Queue::Queue(std::unique_ptr<Impl> impl)
    : d(std::move(impl))
{
}

Queue::~Queue()
{
    std::lock_guard lock(d->mutex);
    if (!d->items.empty())
        logger().error("queue \"{}\" destroyed while suspended: {} pending blocks dropped", d->label, d->items.size());
}

std::shared_ptr<Queue> Queue::makeSerial(std::string label)
{
    auto impl = std::make_unique<Impl>();
    impl->label = std::move(label);
    impl->kind = Kind::serial;
    QueueCore *core = impl.get();
    std::shared_ptr<Queue> queue(new Queue(std::move(impl)));
    core->self = queue;
    return queue;
}

std::shared_ptr<Queue> Queue::makeConcurrent(std::string label)
{
    auto queue = makeSerial(std::move(label));
    queue->d->kind = Kind::concurrent;  // not yet shared with any other thread
    return queue;
}

std::shared_ptr<Queue> Queue::main()
{
    // Never destroyed: blocks may be posted to it while the process exits.
    static const std::shared_ptr<Queue> *const instance = [] {
        auto impl = std::make_unique<Impl>();
        impl->label = "com.vantor.main-thread";
        impl->kind = Kind::serial;
        impl->isMain = true;
        QueueCore *core = impl.get();
        auto *queue = new std::shared_ptr<Queue>(new Queue(std::move(impl)));
        core->self = *queue;
        gMainCore = core;
        return queue;
    }();
    return *instance;
}

std::shared_ptr<Queue> Queue::global(QualityOfService qos)
{
    static const char *const kLabels[] = {
        "com.vantor.global.background", "com.vantor.global.utility", "com.vantor.global.default",
        "com.vantor.global.user-initiated", "com.vantor.global.user-interactive",
    };
    constexpr std::size_t kClasses = std::size(kLabels);
    // Never destroyed, like the main queue.
    static const std::shared_ptr<Queue> *const queues = [] {
        auto *made = new std::shared_ptr<Queue>[kClasses];
        for (std::size_t i = 0; i < kClasses; ++i)
            made[i] = makeConcurrent(kLabels[i]);
        return made;
    }();
    const auto index = static_cast<std::size_t>(qos);
    return queues[index < kClasses ? index : static_cast<std::size_t>(QualityOfService::standard)];
}

std::shared_ptr<Queue> Queue::current()
{
    QueueCore *core = innermostCore();
    return core ? core->self.lock() : nullptr;
}

const std::string &Queue::label() const
{
    return d->label;
}

Queue::Kind Queue::kind() const
{
    return d->kind;
}

void Queue::async(std::function<void()> block)
{
    submit(d.get(), Item{std::move(block), false, nullptr});
}

void Queue::async(const std::shared_ptr<WorkItem> &item)
{
    async([item] { item->perform(); });
}

std::expected<void, DispatchError> Queue::sync(const std::function<void()> &block)
{
    return syncOn(d.get(), block, false);
}

bool Queue::asyncHereWhenIdle(std::function<void()> block)
{
    if (!takeIdleSlot(d.get())) {
        async(std::move(block));
        return false;
    }
    // The queue lives until its slot is given back, whoever drops it inside the block.
    const auto keep = shared_from_this();
    const SlotRelease release{d.get(), true};
    runGuarded(d.get(), block);
    return true;
}

void Queue::asyncAfter(Duration delay, std::function<void()> block)
{
    if (delay <= Duration::zero()) {
        async(std::move(block));
        return;
    }
    const auto on = clock();
    detail::fireAt(on, detail::addSaturating(on->now(), delay), [keep = shared_from_this(), block = std::move(block)]() mutable {
        keep->async(std::move(block));
    });
}

void Queue::asyncAfter(Duration delay, const std::shared_ptr<WorkItem> &item)
{
    asyncAfter(delay, [item] { item->perform(); });
}

void Queue::asyncBarrier(std::function<void()> block)
{
    submit(d.get(), Item{std::move(block), true, nullptr});
}

std::expected<void, DispatchError> Queue::syncBarrier(const std::function<void()> &block)
{
    return syncOn(d.get(), block, true);
}

void Queue::suspend()
{
    std::lock_guard lock(d->mutex);
    ++d->suspendCount;
}

void Queue::resume()
{
    std::vector<Item> started;
    {
        std::lock_guard lock(d->mutex);
        if (d->suspendCount == 0) {
            logger().fault("resume of queue \"{}\" that is not suspended ignored", d->label);
            return;
        }
        if (--d->suspendCount > 0 || d->items.empty())
            return;
        if (!d->isMain)
            takeStartableLocked(*d, started);
    }
    if (d->isMain)
        notifyMain();
    else
        launch(d.get(), started, nullptr);
}

bool Queue::isSuspended() const
{
    std::lock_guard lock(d->mutex);
    return d->suspendCount > 0;
}

void Queue::setSpecific(SpecificKey key, std::optional<std::intptr_t> value)
{
    std::lock_guard lock(d->specificsMutex);
    if (value)
        d->specifics[key] = *value;
    else
        d->specifics.erase(key);
}

std::optional<std::intptr_t> Queue::specific(SpecificKey key) const
{
    std::lock_guard lock(d->specificsMutex);
    const auto it = d->specifics.find(key);
    if (it == d->specifics.end())
        return std::nullopt;
    return it->second;
}

std::optional<std::intptr_t> Queue::currentSpecific(SpecificKey key)
{
    QueueCore *core = innermostCore();
    if (!core)
        return std::nullopt;
    std::lock_guard lock(core->specificsMutex);
    const auto it = core->specifics.find(key);
    if (it == core->specifics.end())
        return std::nullopt;
    return it->second;
}

bool Queue::isCurrent() const
{
    return onStack(d.get()) || (d->isMain && MainQueue::isMainThread());
}

// ---- MainQueue ----

std::size_t MainQueue::drain()
{
    if (!isMainThread()) {
        logger().fault("MainQueue::drain called off the main thread; nothing run");
        return 0;
    }
    shortSliceForMainThread();
    QueueCore &core = mainCore();
    std::size_t ran = 0;
    for (;;) {
        Item item;
        {
            std::lock_guard lock(core.mutex);
            if (core.suspendCount > 0 || core.items.empty())
                break;
            item = std::move(core.items.front());
            core.items.pop_front();
        }
        runGuarded(&core, item.block);
        ++ran;
    }
    return ran;
}

bool MainQueue::runUntil(const std::function<bool()> &done, std::chrono::milliseconds timeout)
{
    if (!isMainThread()) {
        logger().fault("MainQueue::runUntil called off the main thread");
        return false;
    }
    // The condition may change without main-queue work (a flag set by a worker): it is
    // checked again at least every few milliseconds.
    constexpr auto kRecheck = std::chrono::milliseconds(2);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    QueueCore &core = mainCore();
    for (;;) {
        drain();
        if (done())
            return true;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return false;
        std::unique_lock lock(core.mutex);
        core.mainWork.wait_until(lock, std::min(deadline, now + kRecheck),
                                 [&] { return core.suspendCount == 0 && !core.items.empty(); });
    }
}

bool waitUntilIdle(std::chrono::milliseconds timeout)
{
    if (MainQueue::isMainThread()) {
        QueueCore &core = mainCore();
        return MainQueue::runUntil(
            [&] {
                if (!detail::poolIsIdle())
                    return false;
                std::lock_guard lock(core.mutex);
                return core.items.empty();
            },
            timeout);
    }
    return waitUntilPoolIdle(timeout);
}

bool waitUntilPoolIdle(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!detail::poolIsIdle()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

BusyHold::BusyHold()
    : held_(true)
{
    detail::holdBusy();
}

BusyHold::~BusyHold()
{
    if (held_)
        detail::releaseBusy();
}

BusyHold::BusyHold(BusyHold &&other) noexcept
    : held_(std::exchange(other.held_, false))
{
}

BusyHold &BusyHold::operator=(BusyHold &&other) noexcept
{
    if (this != &other) {
        if (held_)
            detail::releaseBusy();
        held_ = std::exchange(other.held_, false);
    }
    return *this;
}

void MainQueue::setWakeHandler(std::function<void()> wake)
{
    auto handler = wake ? std::make_shared<const std::function<void()>>(std::move(wake)) : nullptr;
    auto &slot = wakeSlot();
    std::lock_guard lock(slot.mutex);
    slot.wake = std::move(handler);
}

void MainQueue::bindToCurrentThread()
{
    gMainThread.store(std::this_thread::get_id());
    gMainBound.store(true);
}

bool MainQueue::isMainThread()
{
    if (gMainBound.load())
        return gMainThread.load() == std::this_thread::get_id();
    return ::gettid() == ::getpid();
}

// ---- Timer ----

namespace {

// A deadline to hand to the scheduler, taken under the timer's lock.
struct Arming {
    std::shared_ptr<Clock> clock;
    Clock::TimePoint deadline;
    std::uint64_t generation;
};

}  // namespace

struct Timer::Impl : std::enable_shared_from_this<Timer::Impl> {
    std::mutex mutex;
    std::shared_ptr<Queue> queue;
    std::shared_ptr<Clock> clock;                          // guarded by mutex; the one of schedule()
    std::shared_ptr<const std::function<void()>> handler;  // guarded by mutex
    Clock::TimePoint deadline{};                           // guarded by mutex
    Duration interval{};                                   // guarded by mutex
    bool scheduled = false;                                // guarded by mutex
    int suspendCount = 1;                                  // guarded by mutex; made suspended
    bool cancelled = false;                                // guarded by mutex
    std::uint64_t generation = 0;  // guarded by mutex; bumps to disown armed deadlines

    // With mutex held: the deadline to arm, when the timer is live.
    std::optional<Arming> armLocked()
    {
        ++generation;
        if (!scheduled || suspendCount > 0 || cancelled)
            return std::nullopt;
        return Arming{clock, deadline, generation};
    }

    void arm(std::optional<Arming> at)
    {
        if (!at)
            return;
        detail::fireAt(at->clock, at->deadline, [weak = weak_from_this(), generation = at->generation] {
            if (auto self = weak.lock())
                self->fire(generation);
        });
    }

    void fire(std::uint64_t armed)
    {
        std::shared_ptr<const std::function<void()>> run;
        std::optional<Arming> next;
        {
            std::lock_guard lock(mutex);
            if (armed != generation || cancelled || suspendCount > 0)
                return;
            run = handler;
            if (interval > Duration::zero()) {
                // Periods missed while late are folded into this one firing.
                const auto now = clock->now();
                auto following = detail::addSaturating(deadline, interval);
                if (following <= now)
                    following = detail::addSaturating(following, interval * ((now - following) / interval + 1));
                deadline = following;
                next = armLocked();
            } else {
                scheduled = false;
            }
        }
        queue->async([weak = weak_from_this(), run] {
            auto self = weak.lock();
            if (!self || self->isCancelled() || !run || !*run)
                return;
            (*run)();
        });
        arm(next);
    }

    bool isCancelled()
    {
        std::lock_guard lock(mutex);
        return cancelled;
    }
};

Timer::Timer()
    : d(std::make_shared<Impl>())
{
}

std::shared_ptr<Timer> Timer::make(std::shared_ptr<Queue> queue)
{
    std::shared_ptr<Timer> timer(new Timer);
    timer->d->queue = queue ? std::move(queue) : Queue::main();
    return timer;
}

Timer::~Timer()
{
    cancel();
}

void Timer::setEventHandler(std::function<void()> handler)
{
    auto shared = std::make_shared<const std::function<void()>>(std::move(handler));
    std::lock_guard lock(d->mutex);
    if (!d->cancelled)
        d->handler = std::move(shared);
}

void Timer::schedule(Duration delay, Duration interval)
{
    std::optional<Arming> at;
    {
        std::lock_guard lock(d->mutex);
        d->clock = clock();
        d->deadline = detail::addSaturating(d->clock->now(), std::max(delay, Duration::zero()));
        d->interval = std::max(interval, Duration::zero());
        d->scheduled = true;
        at = d->armLocked();
    }
    d->arm(at);
}

void Timer::resume()
{
    std::optional<Arming> at;
    {
        std::lock_guard lock(d->mutex);
        if (d->suspendCount == 0) {
            logger().fault("resume of a timer that is not suspended ignored");
            return;
        }
        if (--d->suspendCount > 0)
            return;
        at = d->armLocked();
    }
    d->arm(at);
}

void Timer::suspend()
{
    std::lock_guard lock(d->mutex);
    ++d->suspendCount;
    ++d->generation;
}

void Timer::cancel()
{
    std::shared_ptr<const std::function<void()>> dropped;
    std::lock_guard lock(d->mutex);
    d->cancelled = true;
    ++d->generation;
    dropped = std::move(d->handler);
}

bool Timer::isCancelled() const
{
    return d->isCancelled();
}

}  // namespace platform::dispatch
