/*
 * Keeps running tasks in a mutex-guarded map under identifiers counting up from 1, so the invalid
 * value 0 never names one.
 */
#include <App/Lifecycle/BackgroundTasks.h>

#include <vector>

namespace app {

BackgroundTaskRegistry &BackgroundTaskRegistry::shared()
{
    static BackgroundTaskRegistry registry;
    return registry;
}

BackgroundTaskIdentifier BackgroundTaskRegistry::begin(std::string name, std::function<void()> expirationHandler)
{
    std::lock_guard lock(mutex_);
    const auto id = next_++;
    tasks_.emplace(id, Task{std::move(name), std::move(expirationHandler)});
    return id;
}

void BackgroundTaskRegistry::end(BackgroundTaskIdentifier task)
{
    std::lock_guard lock(mutex_);
    tasks_.erase(task);
}

std::size_t BackgroundTaskRegistry::runningCount() const
{
    std::lock_guard lock(mutex_);
    return tasks_.size();
}

bool BackgroundTaskRegistry::isRunning(BackgroundTaskIdentifier task) const
{
    std::lock_guard lock(mutex_);
    return tasks_.contains(task);
}

std::size_t BackgroundTaskRegistry::expireAll()
{
    std::vector<std::pair<BackgroundTaskIdentifier, std::function<void()>>> expiring;
    {
        std::lock_guard lock(mutex_);
        // Handlers are copied because a handler's own end() erases the map entry while the handler
        // is still running.
        for (auto &[id, task] : tasks_)
            expiring.emplace_back(id, task.expirationHandler);
    }
    // Handlers run without the lock: they end their task through end().
    for (auto &[id, handler] : expiring) {
        if (handler)
            handler();
        // Does nothing when the handler already ended its task.
        end(id);
    }
    // Counts the tasks found at the start; one begun by a handler is neither expired nor counted.
    return expiring.size();
}

}  // namespace app
