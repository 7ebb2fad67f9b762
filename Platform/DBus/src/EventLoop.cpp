#include <Platform/DBus/EventLoop.h>

#include <Platform/Log/Log.h>

#include <sdbus-c++/sdbus-c++.h>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform::dbus {

namespace {

const log::Logger &logger()
{
    static const log::Logger &l = *new log::Logger("com.vantor.platform", "dbus");
    return l;
}

}  // namespace

bool isConnectionLost(const sdbus::Error &error)
{
    const auto &name = error.getName();
    return name == "org.freedesktop.DBus.Error.Disconnected" || name == "System.Error.ENOTCONN"
           || name == "System.Error.ECONNRESET" || name == "System.Error.EPIPE";
}

std::unique_ptr<sdbus::IConnection> connectToAddress(const std::string &address)
{
    constexpr std::string_view kPath = "unix:path=";
    if (address.starts_with(kPath) && address.find(';') == std::string::npos) {
        const auto end = address.find(',');
        const std::string path = address.substr(kPath.size(), end == std::string::npos ? end : end - kPath.size());
        sockaddr_un peer{};
        peer.sun_family = AF_UNIX;
        if (path.size() < sizeof(peer.sun_path)) {
            std::memcpy(peer.sun_path, path.data(), path.size());
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (fd >= 0) {
                const int rc = ::connect(fd, reinterpret_cast<const sockaddr *>(&peer), sizeof(peer));
                const int error = errno;
                ::close(fd);
                if (rc != 0 && (error == ECONNREFUSED || error == ENOENT))
                    throw sdbus::Error("org.freedesktop.DBus.Error.NoServer",
                                       "Failed to open bus at " + path + ": " + std::strerror(error));
            }
        }
    }
    return sdbus::createSessionBusConnectionWithAddress(address);
}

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
