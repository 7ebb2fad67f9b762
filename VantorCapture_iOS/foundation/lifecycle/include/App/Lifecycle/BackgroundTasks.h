#pragma once
// Background tasks: work that asks to finish after the app has left the
// foreground (a recording being stopped, settings being pushed). A task is begun
// with an expiration handler and ended with its identifier. When the app must stop
// waiting (it quits, or the time allowed runs out), every task still running is
// expired: its handler runs, and it is expected to end the task.
//
// Thread rules: begin, end and expireAll may be called from any thread; expiration
// handlers run on the thread that calls expireAll.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace app {

using BackgroundTaskIdentifier = std::uint64_t;
inline constexpr BackgroundTaskIdentifier kInvalidBackgroundTask = 0;

class BackgroundTaskRegistry {
public:
    static BackgroundTaskRegistry &shared();

    BackgroundTaskIdentifier begin(std::string name, std::function<void()> expirationHandler);
    // Ending an unknown or already ended task does nothing.
    void end(BackgroundTaskIdentifier task);
    std::size_t runningCount() const;
    bool isRunning(BackgroundTaskIdentifier task) const;
    // Runs the expiration handler of every running task; a task whose handler does
    // not end it is ended afterwards. Returns how many were expired.
    std::size_t expireAll();

private:
    struct Task {
        std::string name;
        std::function<void()> expirationHandler;
    };
    mutable std::mutex mutex_;
    std::map<BackgroundTaskIdentifier, Task> tasks_;
    BackgroundTaskIdentifier next_ = 1;
};

}  // namespace app
