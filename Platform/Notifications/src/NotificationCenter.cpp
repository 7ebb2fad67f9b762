// The requests waiting for their time, kept in a JSON file and on main-queue timers.
#include <Platform/Notifications/Notifications.h>

#include <Platform/Dispatch/Dispatch.h>
#include <Platform/Log/Log.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <map>
#include <mutex>
#include <system_error>

namespace platform::notifications {
namespace {

const log::Logger &logger()
{
    // Made at first use, and C++ makes the initialisation of a local static thread-safe, which
    // matters because the delivery queue logs too.
    static const log::Logger l("com.vantor.notifications", "center");
    return l;
}

// Guards only the pointer below. Callers of current() get a shared_ptr of their own, so replacing
// the center does not destroy one still in use.
std::mutex currentMutex;
std::shared_ptr<NotificationCenter> currentCenter;

using Seconds = std::chrono::seconds;

}  // namespace

std::string NotificationError::text() const
{
    const char *what = "";
    switch (kind) {
    case Kind::noBus: what = "No session bus"; break;
    case Kind::noServer: what = "No notification server"; break;
    case Kind::refused: what = "The notification server refused the notification"; break;
    }
    // Without a detail the text ends after the phrase, with no trailing colon.
    return detail.empty() ? what : std::string(what) + ": " + detail;
}

// The state behind a center. It is shared so that timers and queued blocks can hold weak
// references and find out that the center is gone. Apart from the block run on `queue`, its
// members are used on the main thread and have no lock.
struct NotificationCenter::Impl : std::enable_shared_from_this<Impl> {
    std::shared_ptr<Notifier> notifier;
    std::optional<std::filesystem::path> file;
    WallClock now;
    std::vector<Request> pending;
    // Holds a timer only for requests whose time is still ahead. An identifier has at most one,
    // which is what makes replacement work.
    std::map<std::string, std::shared_ptr<dispatch::Timer>> timers;
    std::function<void(const Notification &, bool)> observer;
    // Serial, so notifications are handed over in the order they came due, and a show() that
    // blocks delays the next one and not the main thread.
    std::shared_ptr<dispatch::Queue> queue = dispatch::Queue::makeSerial("com.vantor.notifications");

    void load()
    {
        if (!file || !std::filesystem::exists(*file))
            return;
        std::ifstream in(*file);
        // With exceptions turned off, broken JSON gives a discarded value, which is not an array
        // and so takes the same path as a valid file of another shape.
        const auto json = nlohmann::json::parse(in, nullptr, false);
        if (!json.is_array()) {
            logger().error("The waiting notifications in {} cannot be read; they are dropped", file->string());
            return;
        }
        for (const auto &entry : json) {
            // Identifier and time are required, since without them a request can be neither
            // replaced nor scheduled. A missing title or body just becomes empty. A bad entry
            // costs only itself.
            if (!entry.is_object() || !entry.contains("identifier") || !entry["identifier"].is_string()
                || !entry.contains("fireAt") || !entry["fireAt"].is_number_integer()) {
                logger().error("A waiting notification without identifier or time is dropped");
                continue;
            }
            Request request;
            request.notification.identifier = entry["identifier"].get<std::string>();
            request.notification.title = entry.value("title", "");
            request.notification.body = entry.value("body", "");
            request.fireAt = std::chrono::system_clock::time_point(Seconds(entry["fireAt"].get<std::int64_t>()));
            pending.push_back(std::move(request));
        }
    }

    // Writes the whole list each time. Times are cut to whole seconds, so one at 100.9 s is stored
    // as 100 and after a restart comes due up to a second early.
    void save() const
    {
        if (!file)
            return;
        auto json = nlohmann::json::array();
        for (const auto &r : pending)
            json.push_back({{"identifier", r.notification.identifier},
                            {"title", r.notification.title},
                            {"body", r.notification.body},
                            {"fireAt", std::chrono::duration_cast<Seconds>(r.fireAt.time_since_epoch()).count()}});
        std::error_code error;
        std::filesystem::create_directories(file->parent_path(), error);
        // The list goes to a neighbouring file first and then takes the real name. A write that
        // fails halfway leaves the previous list intact, and staying in the same folder lets the
        // rename replace it in one step.
        const auto temporary = std::filesystem::path(file->string() + ".new");
        {
            std::ofstream out(temporary, std::ios::trunc);
            out << json.dump();
            if (!out.flush()) {
                logger().error("The waiting notifications cannot be written to {}", temporary.string());
                return;
            }
        }
        std::filesystem::rename(temporary, *file, error);
        if (error)
            logger().error("The waiting notifications cannot be kept in {}: {}", file->string(), error.message());
    }

    void cancelTimer(const std::string &identifier)
    {
        if (auto timer = timers.find(identifier); timer != timers.end()) {
            timer->second->cancel();
            timers.erase(timer);
        }
    }

    // Expects the request to be in `pending` already, because deliver() looks it up there by
    // identifier. A time equal to now counts as due.
    void schedule(const Request &request)
    {
        const auto delay = request.fireAt - now();
        if (delay <= std::chrono::system_clock::duration::zero()) {
            deliver(request.notification.identifier);
            return;
        }
        auto timer = dispatch::Timer::make(nullptr);
        // A strong reference here would form a cycle, as the timer is itself kept in `timers`.
        timer->setEventHandler([weak = weak_from_this(), identifier = request.notification.identifier] {
            if (auto self = weak.lock())
                self->deliver(identifier);
        });
        timer->schedule(std::chrono::duration_cast<dispatch::Duration>(delay));
        timer->resume();
        timers[request.notification.identifier] = std::move(timer);
    }

    // The waiting request goes to the notifier (off the main thread) and leaves the file.
    void deliver(const std::string &identifier)
    {
        cancelTimer(identifier);
        const auto found = std::find_if(pending.begin(), pending.end(),
                                        [&](const Request &r) { return r.notification.identifier == identifier; });
        // Nothing waits under this identifier any more, so there is nothing to hand over.
        if (found == pending.end())
            return;
        // Copied before the erase destroys the original. The request leaves the list and the file
        // before the notifier is asked, so one that fails to show is logged and not tried again.
        const Notification notification = found->notification;
        pending.erase(found);
        save();
        // The block owns the notifier, so a notification already queued is still handed over after
        // the center is gone. The center itself is reached only through the weak reference.
        queue->async([weak = weak_from_this(), notifier = notifier, notification] {
            const auto shown = notifier ? notifier->show(notification)
                                        : std::unexpected(NotificationError{NotificationError::Kind::noServer, {}});
            if (!shown)
                logger().error("The notification \"{}\" was not shown: {}", notification.identifier,
                               shown.error().text());
            // Goes back to the main queue, where the observer is set, so that calling it needs no
            // lock. With the center gone the result is dropped.
            dispatch::Queue::main()->async([weak, notification, ok = shown.has_value()] {
                if (auto self = weak.lock(); self && self->observer)
                    self->observer(notification, ok);
            });
        });
    }
};

NotificationCenter::NotificationCenter(std::shared_ptr<Notifier> notifier,
                                       std::optional<std::filesystem::path> pendingFile, WallClock now)
    : d(std::make_shared<Impl>())
{
    d->notifier = std::move(notifier);
    d->file = std::move(pendingFile);
    d->now = now ? std::move(now) : WallClock([] { return std::chrono::system_clock::now(); });
    d->load();
    // Iterates over a copy, because schedule() delivers overdue requests at once and so erases
    // from `pending` during the loop.
    const auto waiting = d->pending;
    for (const auto &request : waiting)
        d->schedule(request);
}

// Stops the timers but leaves the file alone, so requests still waiting are loaded by the next
// center that uses it.
NotificationCenter::~NotificationCenter()
{
    for (auto &[identifier, timer] : d->timers)
        timer->cancel();
}

std::shared_ptr<NotificationCenter> NotificationCenter::current()
{
    std::lock_guard lock(currentMutex);
    return currentCenter;
}

void NotificationCenter::setCurrent(std::shared_ptr<NotificationCenter> center)
{
    std::lock_guard lock(currentMutex);
    currentCenter = std::move(center);
}

// Removes the old request and its timer first. Otherwise the list would hold two entries under one
// identifier. The new one is stored before it is scheduled, since schedule() may deliver it
// immediately.
void NotificationCenter::add(Request request)
{
    removePending(request.notification.identifier);
    d->pending.push_back(request);
    d->save();
    d->schedule(request);
}

void NotificationCenter::removePending(const std::string &identifier)
{
    d->cancelTimer(identifier);
    const auto before = d->pending.size();
    std::erase_if(d->pending, [&](const Request &r) { return r.notification.identifier == identifier; });
    // Written only when something was removed, so an unknown identifier costs no file access.
    if (d->pending.size() != before)
        d->save();
}

std::vector<NotificationCenter::Request> NotificationCenter::pending() const { return d->pending; }

std::chrono::system_clock::time_point NotificationCenter::now() const { return d->now(); }

void NotificationCenter::setDeliveryObserver(std::function<void(const Notification &, bool)> observer)
{
    d->observer = std::move(observer);
}

}  // namespace platform::notifications
