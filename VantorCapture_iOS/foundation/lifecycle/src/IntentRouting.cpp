#include <App/Lifecycle/IntentRouting.h>
#include <App/Logging/OSLogging.h>

namespace app {

namespace {
IntentRoutingEntry::Router &router()
{
    static IntentRoutingEntry::Router r;
    return r;
}
}  // namespace

void IntentRoutingEntry::setRouter(Router r)
{
    router() = std::move(r);
}

void IntentRoutingEntry::handle(const std::string &url)
{
    if (router().handleURL) {
        router().handleURL(url);
        return;
    }
    OSLogging::general().notice("Intent routing: link {} (no router yet)", url);
}

void IntentRoutingEntry::handle(const UserActivity &activity)
{
    if (router().handleUserActivity) {
        router().handleUserActivity(activity);
        return;
    }
    OSLogging::general().notice("Intent routing: user activity {} (no router yet)", activity.activityType);
}

}  // namespace app
