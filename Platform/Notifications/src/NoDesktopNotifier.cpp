// Without sdbus-c++ there is no session bus to reach.
#include <Platform/Notifications/Notifications.h>

namespace platform::notifications {
namespace {

class NoDesktopNotifier final : public Notifier {
public:
    std::expected<void, NotificationError> show(const Notification &) override
    {
        return std::unexpected(NotificationError{NotificationError::Kind::noBus, "built without D-Bus"});
    }
};

}  // namespace

std::shared_ptr<Notifier> makeDesktopNotifier(std::string, std::optional<std::string>)
{
    return std::make_shared<NoDesktopNotifier>();
}

}  // namespace platform::notifications
