/*
 * Holds the process-wide set of outside services (analytics, usage, crash reports, deep links,
 * donations) behind one mutex, plus typed lookups into a user activity's info map. The static
 * accessors and setters pass a pointer to a Registry member to the get and set templates, which
 * take the lock and copy or replace that slot. A slot is null until a service is installed and
 * again after reset(), so callers must check the pointer they receive.
 */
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
    std::shared_ptr<InteractionDonor> interactionDonor;
};

// The function-local static is built on first use, so code running during static initialization
// can already reach the registry, and C++ makes that first construction thread-safe.
Registry &registry()
{
    static Registry r;
    return r;
}

// Returns a copy of the pointer taken under the lock. The caller then shares ownership, so a
// service replaced or reset meanwhile stays alive until the caller lets go.
template<typename T>
std::shared_ptr<T> get(std::shared_ptr<T> Registry::*member)
{
    auto &r = registry();
    std::lock_guard lock(r.mutex);
    return r.*member;
}

// The previous service may be destroyed by this assignment while the lock is held, so a service's
// destructor must not call back into OutsideServices.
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
std::shared_ptr<InteractionDonor> OutsideServices::interactionDonor() { return get(&Registry::interactionDonor); }

void OutsideServices::setAnalytics(std::shared_ptr<AnalyticsEventLogger> s) { set(&Registry::analytics, std::move(s)); }
void OutsideServices::setUsageTracker(std::shared_ptr<UsageTracker> s) { set(&Registry::usageTracker, std::move(s)); }
void OutsideServices::setCrashReporter(std::shared_ptr<CrashReporter> s) { set(&Registry::crashReporter, std::move(s)); }
void OutsideServices::setDeepLinkClient(std::shared_ptr<DeepLinkClient> s) { set(&Registry::deepLinkClient, std::move(s)); }
void OutsideServices::setInteractionDonor(std::shared_ptr<InteractionDonor> s)
{
    set(&Registry::interactionDonor, std::move(s));
}

void OutsideServices::reset()
{
    auto &r = registry();
    std::lock_guard lock(r.mutex);
    r.analytics.reset();
    r.usageTracker.reset();
    r.crashReporter.reset();
    r.deepLinkClient.reset();
    r.interactionDonor.reset();
}

// Gives null both for a missing key and for a value of another type. The pointer refers into
// userInfo and is valid only while that entry exists unchanged.
const std::string *UserActivity::text(const std::string &key) const
{
    auto it = userInfo.find(key);
    return it == userInfo.end() ? nullptr : std::get_if<std::string>(&it->second);
}

std::optional<std::int64_t> UserActivity::integer(const std::string &key) const
{
    auto it = userInfo.find(key);
    if (it == userInfo.end())
        return std::nullopt;
    const auto *value = std::get_if<std::int64_t>(&it->second);
    return value ? std::optional(*value) : std::nullopt;
}

const std::vector<std::uint8_t> *UserActivity::bytes(const std::string &key) const
{
    auto it = userInfo.find(key);
    return it == userInfo.end() ? nullptr : std::get_if<std::vector<std::uint8_t>>(&it->second);
}

}  // namespace app
