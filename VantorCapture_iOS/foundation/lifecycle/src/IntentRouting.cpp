/*
 * Holds the process-wide router and the weak reference to the capture coordinator, and forwards
 * links and activities to whichever handler is installed.
 */
#include <App/Lifecycle/IntentRouting.h>
#include <App/Logging/OSLogging.h>

#include <mutex>

namespace app {

namespace {
IntentRoutingEntry::Router &router()
{
    static IntentRoutingEntry::Router r;
    return r;
}
// The mutex covers both replacing and locking the weak pointer, so a reader never meets it half
// assigned.
struct CaptureIntents {
    std::mutex mutex;
    std::weak_ptr<CaptureIntentsDelegate> delegate;
};
CaptureIntents &captureIntents()
{
    static CaptureIntents c;
    return c;
}
}  // namespace

void IntentRoutingEntry::setCaptureIntentsDelegate(std::weak_ptr<CaptureIntentsDelegate> delegate)
{
    auto &c = captureIntents();
    std::lock_guard lock(c.mutex);
    c.delegate = std::move(delegate);
}

std::shared_ptr<CaptureIntentsDelegate> IntentRoutingEntry::captureIntentsDelegate()
{
    auto &c = captureIntents();
    std::lock_guard lock(c.mutex);
    // Gives the caller shared ownership for as long as it keeps the result; null once the
    // coordinator is gone, so callers test it.
    return c.delegate.lock();
}

void IntentRoutingEntry::setRouter(Router r)
{
    router() = std::move(r);
}

void IntentRoutingEntry::handle(const std::string &url)
{
    // Each handler is tested separately: a router with only handleURL set still leaves activities
    // to the logging default.
    if (router().handleURL) {
        OSLogging::general().notice("Intent routing: link {}", platform::log::Private{url});
        router().handleURL(url);
        return;
    }
    OSLogging::general().notice("Intent routing: link {} (no router yet)", platform::log::Private{url});
}

void IntentRoutingEntry::handle(const UserActivity &activity)
{
    if (router().handleUserActivity) {
        OSLogging::general().notice("Intent routing: user activity {}", activity.activityType);
        router().handleUserActivity(activity);
        return;
    }
    OSLogging::general().notice("Intent routing: user activity {} (no router yet)", activity.activityType);
}

}  // namespace app
