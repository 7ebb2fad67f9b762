#include <Platform/DBus/EventLoop.h>

#include <Platform/Log/Log.h>

#include <sdbus-c++/sdbus-c++.h>

namespace platform::dbus {

namespace {

const log::Logger &logger()
{
    static const log::Logger &l = *new log::Logger("com.vantor.platform", "dbus");
    return l;
}

}  // namespace

EventLoop::EventLoop(sdbus::IConnection &connection, std::function<void(const BusLost &)> lost)
    : connection_(connection), onLost_(std::move(lost))
{
    thread_ = std::thread([this] { run(); });
}

EventLoop::~EventLoop()
{
    stop();
}

void EventLoop::run()
{
    try {
        // Returns when stop() asks it to (sdbus's exit descriptor), throws when the
        // connection fails.
        connection_.enterEventLoop();
    } catch (const sdbus::Error &e) {
        const BusLost why{e.getName(), e.getMessage()};
        // Nothing here asks the dead connection anything: a second throw would end the program.
        logger().error("The D-Bus connection was lost: {}", why.text());
        lost_.store(true, std::memory_order_release);
        if (onLost_)
            onLost_(why);
    }
}

void EventLoop::stop()
{
    std::lock_guard lock(stopMutex_);
    if (!thread_.joinable())
        return;
    // Only signals the loop to return (it joins sdbus's own thread, which is not ours);
    // a loop that already ended leaves the signal unread, harmlessly.
    connection_.leaveEventLoop();
    thread_.join();
}

}  // namespace platform::dbus
