// org.freedesktop.Notifications on the session bus: Notify(app name, replaced id,
// icon, summary, body, actions, hints, expiry) answers the id of what it shows.
#include <Platform/Notifications/Notifications.h>

#include <Platform/DBus/EventLoop.h>

#include <sdbus-c++/sdbus-c++.h>

#include <map>
#include <mutex>

namespace platform::notifications {
namespace {

constexpr const char *kService = "org.freedesktop.Notifications";
constexpr const char *kPath = "/org/freedesktop/Notifications";
// Bounds how long a silent server can block show(), for each attempt.
constexpr auto kCallTimeout = std::chrono::seconds(10);

// Keeps one bus connection, opened at the first show(), and remembers which server id belongs to
// which identifier.
class DesktopNotifier final : public Notifier {
public:
    DesktopNotifier(std::string appName, std::optional<std::string> busAddress)
        : appName_(std::move(appName)), busAddress_(std::move(busAddress))
    {
    }

    std::expected<void, NotificationError> show(const Notification &notification) override
    {
        // Held through the whole bus call, so calls from several threads run one after another,
        // and the connection and the id map need no other lock.
        std::lock_guard lock(mutex_);
        // A connection whose bus went (the session's daemon ended or started again)
        // stays dead: the notification is tried once more on a new one, which reaches
        // the bus if it is back.
        const bool hadConnection = connection_ != nullptr;
        auto shown = showOnce(notification);
        // Only a connection kept from an earlier call is worth the second try. If this call opened
        // it or failed to open it, the bus was just asked.
        if (!shown && shown.error().kind == NotificationError::Kind::noBus && hadConnection)
            shown = showOnce(notification);
        return shown;
    }

private:
    // One attempt. It opens the connection if there is none, and drops it again when the bus turns
    // out to be lost.
    std::expected<void, NotificationError> showOnce(const Notification &notification)
    {
        if (!connection_) {
            try {
                connection_ = busAddress_ ? platform::dbus::connectToAddress(*busAddress_)
                                          : sdbus::createSessionBusConnection();
            } catch (const sdbus::Error &e) {
                return std::unexpected(NotificationError{NotificationError::Kind::noBus, e.getMessage()});
            }
        }
        // An identifier shown before sends its old id, which asks the server to replace that
        // notification. Id 0 asks for a new one.
        const auto replaced = shown_.find(notification.identifier);
        std::uint32_t id = 0;
        try {
            auto proxy = sdbus::createProxy(*connection_, kService, kPath);
            proxy->callMethod("Notify")
                .onInterface(kService)
                .withTimeout(kCallTimeout)
                .withArguments(appName_, replaced == shown_.end() ? std::uint32_t(0) : replaced->second,
                               std::string(), notification.title, notification.body, std::vector<std::string>{},
                               std::map<std::string, sdbus::Variant>{}, std::int32_t(-1))
                .storeResultsTo(id);
        } catch (const sdbus::Error &e) {
            // The proxy, local to the try block, is already destroyed here, so nothing refers to
            // the connection when it is reset. The reset makes the next attempt connect anew.
            if (platform::dbus::isConnectionLost(e)) {
                connection_.reset();
                return std::unexpected(NotificationError{NotificationError::Kind::noBus, e.getName() + ": " + e.getMessage()});
            }
            // Both names say that nobody owns the service name on a working bus. The remaining
            // errors count as refused, and the connection is kept.
            const bool absent = e.getName() == "org.freedesktop.DBus.Error.ServiceUnknown"
                                || e.getName() == "org.freedesktop.DBus.Error.NameHasNoOwner";
            return std::unexpected(NotificationError{
                absent ? NotificationError::Kind::noServer : NotificationError::Kind::refused, e.getMessage()});
        }
        // Reached only on success, so a failed call leaves the earlier id in place.
        shown_[notification.identifier] = id;
        return {};
    }

    std::string appName_;
    std::optional<std::string> busAddress_;
    std::mutex mutex_;
    std::unique_ptr<sdbus::IConnection> connection_;
    std::map<std::string, std::uint32_t> shown_;  // identifier → the server's id
};

}  // namespace

std::shared_ptr<Notifier> makeDesktopNotifier(std::string appName, std::optional<std::string> busAddress)
{
    return std::make_shared<DesktopNotifier>(std::move(appName), std::move(busAddress));
}

}  // namespace platform::notifications
