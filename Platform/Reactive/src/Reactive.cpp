/*
 * Backs the handles with shared state that runs its cleanup at most once, and orders main-thread
 * delivery through a count of queued work.
 */
#include <Platform/Reactive/Reactive.h>

#include <Platform/Dispatch/Dispatch.h>

namespace platform::reactive {

struct Disposable::State {
    std::atomic<bool> disposed{false};
    std::function<void()> onDispose;
};

Disposable::Disposable() : s_(std::make_shared<State>()) {}

Disposable::Disposable(std::function<void()> onDispose) : Disposable()
{
    s_->onDispose = std::move(onDispose);
}

void Disposable::dispose() const
{
    // The exchange picks one winner among racing callers; the others return without waiting for
    // the cleanup to finish.
    if (s_->disposed.exchange(true))
        return;
    if (auto f = std::move(s_->onDispose))
        f();
}

bool Disposable::isDisposed() const
{
    return s_->disposed;
}

Lifetime::~Lifetime()
{
    dispose();
}

void Lifetime::add(Disposable d)
{
    {
        std::lock_guard lock(mutex_);
        if (!ended_) {
            items_.push_back(std::move(d));
            return;
        }
    }
    d.dispose();
}

void Lifetime::dispose()
{
    std::vector<Disposable> items;
    {
        std::lock_guard lock(mutex_);
        ended_ = true;
        // Swapped out so the cleanups run unlocked: one may call add() here, and mutex_ is not
        // recursive.
        items.swap(items_);
    }
    for (auto &d : items)
        d.dispose();
}

namespace detail {

bool isMainThread()
{
    return dispatch::MainQueue::isMainThread();
}

void runOnMain(const std::shared_ptr<std::atomic<int>> &pending, std::function<void()> work)
{
    // With 2 and 3 still queued, a 4 arriving on the main thread sees pending 2 and queues behind
    // them.
    if (dispatch::MainQueue::isMainThread() && pending->load() == 0) {
        work();
        return;
    }
    pending->fetch_add(1);
    dispatch::Queue::main()->async([pending, work = std::move(work)] {
        work();
        // Lowered only after the work, so a value sent from inside it queues instead of nesting.
        pending->fetch_sub(1);
    });
}

}  // namespace detail

}  // namespace platform::reactive
