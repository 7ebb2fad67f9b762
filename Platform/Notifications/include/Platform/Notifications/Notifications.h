#pragma once
// Local notifications: a notice with a title and a body that the desktop shows at a
// time of the app's choosing. The desktop's notification server
// (org.freedesktop.Notifications on the session bus) shows them; it has no timer of
// its own, so the NotificationCenter keeps the requests that wait for their time,
// in a file, and hands each to the server when its time comes (at once when the app
// starts after it).
//
// Thread rules: the center on the main thread; a notifier's show() may be called
// from any thread and may block (it talks to the bus).

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::notifications {

struct Notification {
    std::string identifier;  // a later request with the same identifier replaces it
    std::string title;
    std::string body;
};

struct NotificationError {
    enum class Kind : std::uint8_t {
        noBus,     // no session bus to reach
        noServer,  // nothing on the bus shows notifications
        refused,   // the server answered with an error
    };
    Kind kind;
    std::string detail;
    std::string text() const;
};

// What shows a notification now.
class Notifier {
public:
    virtual ~Notifier() = default;
    virtual std::expected<void, NotificationError> show(const Notification &notification) = 0;
};

// The desktop's notification server on the session bus (`busAddress`: another bus).
// A notification shown again under the same identifier replaces the one shown before.
std::shared_ptr<Notifier> makeDesktopNotifier(std::string appName, std::optional<std::string> busAddress = {});

using WallClock = std::function<std::chrono::system_clock::time_point()>;

class NotificationCenter {
public:
    struct Request {
        Notification notification;
        std::chrono::system_clock::time_point fireAt;
    };

    // `pendingFile` keeps the requests that wait (none: kept in memory only); `now`
    // is the wall clock (none: the system's). Requests already due are shown at once.
    NotificationCenter(std::shared_ptr<Notifier> notifier, std::optional<std::filesystem::path> pendingFile,
                       WallClock now = {});
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter &) = delete;
    NotificationCenter &operator=(const NotificationCenter &) = delete;

    // The process's center (none until set).
    static std::shared_ptr<NotificationCenter> current();
    static void setCurrent(std::shared_ptr<NotificationCenter> center);

    // Shows the notification at `fireAt` (at once when that has passed), replacing a
    // waiting request with the same identifier.
    void add(Request request);
    void removePending(const std::string &identifier);
    std::vector<Request> pending() const;
    // The center's wall clock.
    std::chrono::system_clock::time_point now() const;
    // Called with each notification handed to the notifier, and its result.
    void setDeliveryObserver(std::function<void(const Notification &, bool shown)> observer);

private:
    struct Impl;
    std::shared_ptr<Impl> d;
};

}  // namespace platform::notifications
