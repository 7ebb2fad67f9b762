#pragma once
// A D-Bus connection's event loop on a thread of its own that survives the bus.
//
// sdbus-c++'s own loop thread (IConnection::enterEventLoopAsync) throws out of its
// thread function when the connection fails (the bus daemon ended or closed the
// socket: "Failed to process bus requests", org.freedesktop.DBus.Error.Disconnected
// and the like), which ends the process in std::terminate. This loop catches that,
// ends its thread and tells its owner once, so the service on that bus can become
// unavailable while the program goes on.
//
// Thread rules: made, stopped and destroyed on any thread but the loop's own (a
// handler never stops the loop that runs it). `lost` runs on the loop's thread after
// the loop ended; it must not destroy this object (hand the news on instead).

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace sdbus {
class Error;
class IConnection;
}

namespace platform::dbus {

// Why a connection's loop ended by itself: the D-Bus error that ended it.
struct BusLost {
    std::string name;     // "org.freedesktop.DBus.Error.Disconnected", …
    std::string message;  // sd-bus's text with the errno's
    std::string text() const { return name + ": " + message; }
};

// Whether a call failed because its connection is dead (the bus daemon ended or closed
// the socket): the first call after the loss fails with
// org.freedesktop.DBus.Error.Disconnected, every later one with sd-bus's ENOTCONN. Only
// a new connection reaches the bus again, unlike an error the bus or a peer answered.
bool isConnectionLost(const sdbus::Error &error);

// sdbus::createSessionBusConnectionWithAddress, without its leak: sdbus-c++ 1.2 keeps
// the sd-bus object of a connection that fails to start, so a bus at a socket path that
// nobody listens on (a daemon gone, not back yet) is refused here first, as sd-bus
// would (org.freedesktop.DBus.Error.NoServer, with the errno's text). Other address
// forms are handed on as they are. Throws sdbus::Error.
std::unique_ptr<sdbus::IConnection> connectToAddress(const std::string &address);

class EventLoop {
public:
    // Starts processing `connection` (which outlives this object) at once.
    EventLoop(sdbus::IConnection &connection, std::function<void(const BusLost &)> lost);
    ~EventLoop();
    EventLoop(const EventLoop &) = delete;
    EventLoop &operator=(const EventLoop &) = delete;

    // Leaves the loop and joins its thread: no handler of the connection runs after
    // this returns, and `lost` is not called any more. Idempotent.
    void stop();
    // True once the loop ended because the connection failed.
    bool isLost() const { return lost_.load(std::memory_order_acquire); }

private:
    void run();

    sdbus::IConnection &connection_;
    const std::function<void(const BusLost &)> onLost_;
    std::atomic<bool> lost_{false};
    std::mutex stopMutex_;  // one stop at a time
    std::thread thread_;
};

}  // namespace platform::dbus
