#include "Scheduler.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace platform::dispatch {

namespace {

thread_local bool tFiring = false;

std::mutex gClockMutex;
std::shared_ptr<Clock> gClock;  // guarded by gClockMutex; null means the system clock

const std::shared_ptr<Clock> &systemClock()
{
    static const std::shared_ptr<Clock> *const instance = new std::shared_ptr<Clock>(std::make_shared<SystemClock>());
    return *instance;
}

class Scheduler {
public:
    void add(Clock::TimePoint deadline, std::function<void()> fire)
    {
        {
            std::lock_guard lock(mutex_);
            entries_.emplace(Key{deadline, nextSeq_++}, std::move(fire));
            startThreadLocked();
        }
        changed_.notify_all();
        if (deadline <= clock()->now())
            fireDue();
    }

    void fireDue()
    {
        // A fire() that adds a due entry (a timer re-arming, a wake handler scheduling
        // work) lands here again: the outer loop below picks the new entry up.
        if (tFiring)
            return;
        tFiring = true;
        // One firing at a time, so that entries reach their queues in deadline order.
        std::lock_guard firing(firingMutex_);
        for (;;) {
            std::vector<std::function<void()>> due;
            {
                std::lock_guard lock(mutex_);
                const auto now = clock()->now();
                auto end = entries_.begin();
                while (end != entries_.end() && end->first.deadline <= now) {
                    due.push_back(std::move(end->second));
                    ++end;
                }
                entries_.erase(entries_.begin(), end);
            }
            if (due.empty())
                break;
            for (auto &fire : due)
                fire();
        }
        tFiring = false;
    }

    void clockChanged() { changed_.notify_all(); }

private:
    struct Key {
        Clock::TimePoint deadline;
        std::uint64_t seq;
        bool operator<(const Key &o) const { return deadline != o.deadline ? deadline < o.deadline : seq < o.seq; }
    };

    void startThreadLocked()
    {
        if (started_)
            return;
        started_ = true;
        std::thread(&Scheduler::run, this).detach();
    }

    // Waits for the next deadline on the system clock; a manual clock fires only when advanced.
    void run()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            const auto current = clock();
            const bool system = dynamic_cast<SystemClock *>(current.get()) != nullptr;
            if (!system || entries_.empty()) {
                changed_.wait(lock);
                continue;
            }
            const auto next = entries_.begin()->first.deadline;
            if (current->now() < next) {
                changed_.wait_until(lock, std::chrono::time_point_cast<std::chrono::steady_clock::duration>(next));
                continue;
            }
            lock.unlock();
            fireDue();
            lock.lock();
        }
    }

    std::mutex firingMutex_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<Key, std::function<void()>> entries_;  // guarded by mutex_
    std::uint64_t nextSeq_ = 0;                     // guarded by mutex_
    bool started_ = false;                          // guarded by mutex_
};

Scheduler &scheduler()
{
    // Never destroyed: its thread runs until the process exits.
    static Scheduler *const instance = new Scheduler;
    return *instance;
}

}  // namespace

SystemClock::TimePoint SystemClock::now() const
{
    return std::chrono::time_point_cast<Duration>(std::chrono::steady_clock::now());
}

ManualClock::ManualClock(TimePoint start)
    : now_(start.time_since_epoch().count())
{
}

ManualClock::TimePoint ManualClock::now() const
{
    return TimePoint(Duration(now_.load()));
}

void ManualClock::advance(Duration by)
{
    now_.fetch_add(by.count());
    if (clock().get() == this)
        scheduler().fireDue();
}

void setClock(std::shared_ptr<Clock> newClock)
{
    {
        std::lock_guard lock(gClockMutex);
        gClock = std::move(newClock);
    }
    scheduler().clockChanged();
    scheduler().fireDue();
}

std::shared_ptr<Clock> clock()
{
    std::lock_guard lock(gClockMutex);
    return gClock ? gClock : systemClock();
}

namespace detail {

void fireAt(Clock::TimePoint deadline, std::function<void()> fire)
{
    scheduler().add(deadline, std::move(fire));
}

void fireDue()
{
    scheduler().fireDue();
}

}  // namespace detail

}  // namespace platform::dispatch
