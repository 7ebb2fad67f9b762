#include <App/Services/OutsideServices.h>

#include <mutex>

namespace app {

namespace {

struct Registry {
    std::mutex mutex;
    std::shared_ptr<AnalyticsEventLogger> analytics;
    std::shared_ptr<UsageTracker> usageTracker;
    std::shared_ptr<CrashReporter> crashReporter;
    std::shared_ptr<DeepLinkClient> deepLinkClient;
};

Registry &registry()
{
    static Registry r;
    return r;
}

template<typename T>
std::shared_ptr<T> get(std::shared_ptr<T> Registry::*member)
{
    auto &r = registry();
    std::lock_guard lock(r.mutex);
    return r.*member;
}

template<typename T>
void set(std::shared_ptr<T> Registry::*member, std::shared_ptr<T> value)
{
    auto &r = registry();
    std::lock_guard lock(r.mutex);
    r.*member = std::move(value);
}

}  // namespace

std::shared_ptr<AnalyticsEventLogger> OutsideServices::analytics() { return get(&Registry::analytics); }
std::shared_ptr<UsageTracker> OutsideServices::usageTracker() { return get(&Registry::usageTracker); }
std::shared_ptr<CrashReporter> OutsideServices::crashReporter() { return get(&Registry::crashReporter); }
std::shared_ptr<DeepLinkClient> OutsideServices::deepLinkClient() { return get(&Registry::deepLinkClient); }

void OutsideServices::setAnalytics(std::shared_ptr<AnalyticsEventLogger> s) { set(&Registry::analytics, std::move(s)); }
void OutsideServices::setUsageTracker(std::shared_ptr<UsageTracker> s) { set(&Registry::usageTracker, std::move(s)); }
void OutsideServices::setCrashReporter(std::shared_ptr<CrashReporter> s) { set(&Registry::crashReporter, std::move(s)); }
void OutsideServices::setDeepLinkClient(std::shared_ptr<DeepLinkClient> s) { set(&Registry::deepLinkClient, std::move(s)); }

void OutsideServices::reset()
{
    auto &r = registry();
    std::lock_guard lock(r.mutex);
    r.analytics.reset();
    r.usageTracker.reset();
    r.crashReporter.reset();
    r.deepLinkClient.reset();
}

}  // namespace app
