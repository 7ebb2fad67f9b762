#pragma once
// A thread that waits on one descriptor and runs a handler each time it can be
// read, until stop(): the port sources' monitors (udev, a folder of port links).

#include <functional>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace platform::accessory {

class WatchThread {
public:
    WatchThread() = default;
    WatchThread(const WatchThread &) = delete;
    WatchThread &operator=(const WatchThread &) = delete;
    ~WatchThread() { stop(); }

    // False when no wake pipe could be made (nothing runs then).
    bool start(int fd, std::function<void()> readable)
    {
        stop();
        if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
            wake_[0] = wake_[1] = -1;
            return false;
        }
        thread_ = std::thread([fd, wake = wake_[0], readable = std::move(readable)] {
            for (;;) {
                pollfd fds[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
                if (::poll(fds, 2, -1) < 0)
                    continue;
                if (fds[1].revents)
                    break;
                readable();
            }
        });
        return true;
    }

    void stop()
    {
        if (!thread_.joinable())
            return;
        const char one = 1;
        (void)::write(wake_[1], &one, 1);
        thread_.join();
        ::close(wake_[0]);
        ::close(wake_[1]);
        wake_[0] = wake_[1] = -1;
    }

    bool running() const { return thread_.joinable(); }

private:
    std::thread thread_;
    int wake_[2] = {-1, -1};
};

}  // namespace platform::accessory
