#include "Pool.h"

#include <Platform/Dispatch/Latency.h>
#include <Platform/Log/Log.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace platform::dispatch::detail {

namespace {

// A hard cap on threads, reached only when that many workers block at once.
constexpr int kMaxThreads = 512;

thread_local bool tIsWorker = false;

class Pool {
public:
    Pool()
        : target_(std::max(4, static_cast<int>(std::thread::hardware_concurrency())))
    {
    }

    void enqueue(std::function<void()> task)
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
        if (idle_ > 0)
            wake_.notify_one();
        else
            spawnIfShortLocked();
    }

    void willBlock()
    {
        std::lock_guard lock(mutex_);
        ++blocked_;
        if (!tasks_.empty() && idle_ == 0)
            spawnIfShortLocked();
    }

    void didUnblock()
    {
        std::lock_guard lock(mutex_);
        --blocked_;
    }

    bool idle()
    {
        std::lock_guard lock(mutex_);
        return tasks_.empty() && running_ == 0 && holds_ == 0 && starting_ == 0;
    }

    void hold(int change)
    {
        std::lock_guard lock(mutex_);
        holds_ += change;
    }

private:
    // Called with mutex_ held.
    void spawnIfShortLocked()
    {
        if (threads_ - blocked_ >= target_ || threads_ >= kMaxThreads)
            return;
        try {
            std::thread(&Pool::work, this).detach();
            ++threads_;
            ++starting_;
        } catch (const std::system_error &e) {
            // The running workers still pick the task up, later.
            platform::log::Logger("com.vantor.dispatch", "pool").fault("cannot start a worker thread: {}", e.what());
        }
    }

    // The workers run the queues' blocks: they ask for a short slice (Latency.h), so
    // that a block woken behind a long-running thread starts at once.
    void work()
    {
        tIsWorker = true;
        useShortSlice();
        std::unique_lock lock(mutex_);
        --starting_;
        for (;;) {
            if (tasks_.empty()) {
                // Extra workers started while others were blocked leave once idle.
                if (threads_ - blocked_ > target_) {
                    --threads_;
                    return;
                }
                ++idle_;
                wake_.wait(lock);
                --idle_;
                continue;
            }
            auto task = std::move(tasks_.front());
            tasks_.pop_front();
            ++running_;
            lock.unlock();
            task();
            task = nullptr;  // release captures before taking the lock again
            lock.lock();
            --running_;
        }
    }

    const int target_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;  // guarded by mutex_
    int threads_ = 0;                          // guarded by mutex_
    int idle_ = 0;                             // guarded by mutex_
    int blocked_ = 0;                          // guarded by mutex_
    int running_ = 0;                          // guarded by mutex_: workers inside a task
    int holds_ = 0;                            // guarded by mutex_: BusyHolds alive
    // guarded by mutex_: workers started that have not yet reached work(). A task
    // queued while every worker was busy starts one, and a busy worker may take that
    // task first: the pool is not idle until the new thread is running. A process
    // that exits once the pool is idle would otherwise end with a thread in the
    // middle of its start, whose stack the sanitizers' leak check at exit cannot
    // scan yet: what the C library holds there for the new thread is reported lost.
    int starting_ = 0;
};

Pool &pool()
{
    // Never destroyed: detached workers may run while the process exits.
    static Pool *const instance = new Pool;
    return *instance;
}

}  // namespace

void runOnPool(std::function<void()> task)
{
    pool().enqueue(std::move(task));
}

bool poolIsIdle()
{
    return pool().idle();
}

void holdBusy()
{
    pool().hold(1);
}

void releaseBusy()
{
    pool().hold(-1);
}

BlockingScope::BlockingScope()
    : counted_(tIsWorker)
{
    if (counted_)
        pool().willBlock();
}

BlockingScope::~BlockingScope()
{
    if (counted_)
        pool().didUnblock();
}

}  // namespace platform::dispatch::detail
