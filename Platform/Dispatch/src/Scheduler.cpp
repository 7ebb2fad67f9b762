#include "Scheduler.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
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
    void add(const std::shared_ptr<Clock> &on, Clock::TimePoint deadline, std::function<void()> fire)
    {
        std::vector<std::function<void()>> dropped;
        {
            std::lock_guard lock(mutex_);
            PerClock &entries = entriesLocked(on, dropped);
            entries.entries.emplace(Key{deadline, nextSeq_++}, std::move(fire));
            startThreadLocked();
        }
        changed_.notify_all();
        if (clock() == on && deadline <= on->now())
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
            std::vector<std::function<void()>> dropped;
            {
                const auto current = clock();
                std::lock_guard lock(mutex_);
                auto &entries = entriesLocked(current, dropped).entries;
                const auto now = current->now();
                auto end = entries.begin();
                while (end != entries.end() && end->first.deadline <= now) {
                    due.push_back(std::move(end->second));
                    ++end;
                }
                entries.erase(entries.begin(), end);
            }
            if (due.empty())
                break;
            for (auto &fire : due)
                fire();
        }
        tFiring = false;
    }

    void clockChanged()
    {
        // Taking the lock orders this with run() reading the clock, so that the wake-up is not lost.
        { std::lock_guard lock(mutex_); }
        changed_.notify_all();
    }

private:
    struct Key {
        Clock::TimePoint deadline;
        std::uint64_t seq;
        bool operator<(const Key &o) const { return deadline != o.deadline ? deadline < o.deadline : seq < o.seq; }
    };
    struct PerClock {
        std::weak_ptr<Clock> clock;
        std::map<Key, std::function<void()>> entries;
    };

    // With mutex_ held: the entries of `on`. Entries of destroyed clocks move to
    // `dropped`, to be destroyed once the lock is released.
    PerClock &entriesLocked(const std::shared_ptr<Clock> &on, std::vector<std::function<void()>> &dropped)
    {
        for (auto it = clocks_.begin(); it != clocks_.end();) {
            if (it->second.clock.expired()) {
                for (auto &entry : it->second.entries)
                    dropped.push_back(std::move(entry.second));
                it = clocks_.erase(it);
            } else {
                ++it;
            }
        }
        PerClock &entries = clocks_[on.get()];
        entries.clock = on;
        return entries;
    }

    void startThreadLocked()
    {
        if (started_)
            return;
        started_ = true;
        std::thread(&Scheduler::run, this).detach();
        // Once in the process's life: a program that exits right after its first
        // delayed block must not end while this thread is in the middle of its start,
        // whose stack the sanitizers' leak check at exit cannot scan yet.
        running_.wait(false);
    }

    // Waits for the next deadline on the system clock; a manual clock fires only when advanced.
    void run()
    {
        running_ = true;
        running_.notify_all();
        std::unique_lock lock(mutex_);
        for (;;) {
            // The clock is not held while waiting: a released manual clock must expire.
            std::optional<Clock::TimePoint> next;
            bool due = false;
            {
                const auto current = clock();  // under mutex_: see clockChanged()
                const auto found = clocks_.find(current.get());
                if (dynamic_cast<SystemClock *>(current.get()) && found != clocks_.end()
                    && !found->second.entries.empty()) {
                    next = found->second.entries.begin()->first.deadline;
                    due = current->now() >= *next;
                }
            }
            if (!next) {
                changed_.wait(lock);
            } else if (!due) {
                changed_.wait_until(lock, std::chrono::time_point_cast<std::chrono::steady_clock::duration>(*next));
            } else {
                lock.unlock();
                fireDue();
                lock.lock();
            }
        }
    }

    std::mutex firingMutex_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<const Clock *, PerClock> clocks_;  // guarded by mutex_
    std::uint64_t nextSeq_ = 0;                 // guarded by mutex_
    bool started_ = false;                      // guarded by mutex_
    std::atomic<bool> running_{false};          // set by the thread once it runs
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

void fireAt(const std::shared_ptr<Clock> &on, Clock::TimePoint deadline, std::function<void()> fire)
{
    scheduler().add(on, deadline, std::move(fire));
}

Clock::TimePoint addSaturating(Clock::TimePoint now, Duration delay)
{
    if (delay > Duration::zero() && now > Clock::TimePoint::max() - delay)
        return Clock::TimePoint::max();
    return now + delay;
}

}  // namespace detail

}  // namespace platform::dispatch
