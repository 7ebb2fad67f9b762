#pragma once
// Runs keyed operations with at most `limit` running at once. Concurrent requests
// for the same key share one run (and its value). A run that waits for a slot can
// be cancelled: it then yields no value without running. A running operation is
// not interrupted; it can look at its stop token.
//
// Waiting runs are served in no particular order: whichever wakes first after a
// slot frees. A key counts against the limit from the start of its operation
// until its value has been handed out.
//
// Thread rules: every member may be called from any thread. Each run waits and
// operates on a thread of its own, which a quitting app waits for
// (platform::dispatch::waitUntilIdle) until it has handed out the value and let go
// of the operation. The destructor cancels waiting runs and waits for running
// operations to finish.

#include <Platform/Dispatch/Idle.h>

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <thread>

namespace app {

template<typename Key, typename Value>
class TaskLimiter {
public:
    using Operation = std::function<std::optional<Value>(std::stop_token)>;
    using Result = std::shared_future<std::optional<Value>>;

    explicit TaskLimiter(std::size_t limit) : s_(std::make_shared<State>()) { s_->limit = limit; }

    ~TaskLimiter()
    {
        std::unique_lock lock(s_->mutex);
        s_->closing = true;
        for (auto &[key, task] : s_->tasks)
            task.stop.request_stop();
        s_->changed.notify_all();
        s_->changed.wait(lock, [&] { return s_->workers == 0; });
    }
    TaskLimiter(const TaskLimiter &) = delete;
    TaskLimiter &operator=(const TaskLimiter &) = delete;

    // The value of the run for `key` (absent when it was cancelled before it started).
    Result run(const Key &key, Operation operation)
    {
        std::lock_guard lock(s_->mutex);
        if (auto it = s_->tasks.find(key); it != s_->tasks.end())
            return it->second.result;
        std::promise<std::optional<Value>> promise;
        Task task{promise.get_future().share(), std::stop_source{}};
        const auto stop = task.stop;
        auto result = task.result;
        s_->tasks.emplace(key, std::move(task));
        ++s_->workers;
        platform::dispatch::startCountedThread(
            [s = s_, key, stop, operation = std::move(operation), promise = std::move(promise)]() mutable {
                work(*s, key, stop, operation, promise);
            })
            .detach();
        return result;
    }

    // Cancels the run of `key` if it is still waiting for a slot.
    void cancel(const Key &key)
    {
        std::lock_guard lock(s_->mutex);
        if (auto it = s_->tasks.find(key); it != s_->tasks.end()) {
            it->second.stop.request_stop();
            s_->changed.notify_all();
        }
    }

    std::size_t executingCount() const
    {
        std::lock_guard lock(s_->mutex);
        return s_->executing.size();
    }

private:
    struct Task {
        Result result;
        std::stop_source stop;
    };
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        std::size_t limit = 0;
        std::map<Key, Task> tasks;
        std::set<Key> executing;
        std::size_t workers = 0;
        bool closing = false;  // the limiter is being destroyed: no new operation starts
    };

    static void work(State &s, const Key &key, std::stop_source stop, Operation &operation,
                     std::promise<std::optional<Value>> &promise)
    {
        std::optional<Value> value;
        std::unique_lock lock(s.mutex);
        // A free slot is taken before cancellation is looked at.
        const auto slotFree = [&] { return !s.closing && s.executing.size() < s.limit; };
        s.changed.wait(lock, [&] { return slotFree() || stop.stop_requested() || s.closing; });
        if (slotFree()) {
            s.executing.insert(key);
            lock.unlock();
            value = operation(stop.get_token());
            lock.lock();
        }
        s.tasks.erase(key);
        s.executing.erase(key);
        promise.set_value(std::move(value));
        --s.workers;
        s.changed.notify_all();
    }

    std::shared_ptr<State> s_;
};

}  // namespace app
