/*
 * In-memory implementations of the outside services that store what they are called with, so that
 * a caller can inspect it later. Calls append to vectors, or overwrite a map entry for custom
 * crash values, and the getters return copies, so a result is a snapshot that later calls don't
 * change. Each method that touches the stored state locks mutex_, so calls may come from several
 * threads. Two answers can be set beforehand: the result of openURL and the failure passed to a
 * donation's completion.
 */
#include <App/Services/RecordingServices.h>

namespace app {

void RecordingAnalyticsLogger::setUserID(const std::string &userID)
{
    std::lock_guard lock(mutex_);
    userIDs_.push_back(userID);
}
void RecordingAnalyticsLogger::logEvent(const std::string &name, const AnalyticsParameters &parameters)
{
    std::lock_guard lock(mutex_);
    events_.push_back({name, parameters});
}
std::vector<RecordingAnalyticsLogger::Event> RecordingAnalyticsLogger::events() const
{
    std::lock_guard lock(mutex_);
    return events_;
}
std::vector<std::string> RecordingAnalyticsLogger::userIDs() const
{
    std::lock_guard lock(mutex_);
    return userIDs_;
}
// An absent value is recorded as an entry of its own, so clearing a property can be told apart
// from never setting it.
void RecordingAnalyticsLogger::setUserProperty(const std::string &name, const std::optional<std::string> &value)
{
    std::lock_guard lock(mutex_);
    userProperties_.emplace_back(name, value);
}
std::vector<std::pair<std::string, std::optional<std::string>>> RecordingAnalyticsLogger::userProperties() const
{
    std::lock_guard lock(mutex_);
    return userProperties_;
}

void RecordingUsageTracker::configure(const Configuration &configuration)
{
    std::lock_guard lock(mutex_);
    configurations_.push_back(configuration);
}
void RecordingUsageTracker::setCustomDimension(int index, const std::string &value)
{
    std::lock_guard lock(mutex_);
    dimensions_.emplace_back(index, value);
}
void RecordingUsageTracker::sendScreenView(const std::string &screenName)
{
    std::lock_guard lock(mutex_);
    screenViews_.push_back(screenName);
}
std::vector<UsageTracker::Configuration> RecordingUsageTracker::configurations() const
{
    std::lock_guard lock(mutex_);
    return configurations_;
}
std::vector<std::pair<int, std::string>> RecordingUsageTracker::customDimensions() const
{
    std::lock_guard lock(mutex_);
    return dimensions_;
}
std::vector<std::string> RecordingUsageTracker::screenViews() const
{
    std::lock_guard lock(mutex_);
    return screenViews_;
}

void RecordingCrashReporter::setUserID(const std::string &userID)
{
    std::lock_guard lock(mutex_);
    userIDs_.push_back(userID);
}
void RecordingCrashReporter::log(const std::string &line)
{
    std::lock_guard lock(mutex_);
    lines_.push_back(line);
}
void RecordingCrashReporter::recordError(const ErrorRecord &error)
{
    std::lock_guard lock(mutex_);
    errors_.push_back(error);
}
// Unlike the other recorded calls, a repeated key overwrites its earlier value, so neither the
// history nor the order of these calls is kept.
void RecordingCrashReporter::setCustomValue(const std::string &key, const std::string &value)
{
    std::lock_guard lock(mutex_);
    customValues_[key] = value;
}

std::map<std::string, std::string> RecordingCrashReporter::customValues() const
{
    std::lock_guard lock(mutex_);
    return customValues_;
}

std::vector<std::string> RecordingCrashReporter::userIDs() const
{
    std::lock_guard lock(mutex_);
    return userIDs_;
}
std::vector<std::string> RecordingCrashReporter::lines() const
{
    std::lock_guard lock(mutex_);
    return lines_;
}
std::vector<ErrorRecord> RecordingCrashReporter::errors() const
{
    std::lock_guard lock(mutex_);
    return errors_;
}

// Takes mutex_ itself, so callers must not already hold it: std::mutex is not recursive.
void RecordingDeepLinkClient::record(std::string call)
{
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
}
std::vector<std::string> RecordingDeepLinkClient::calls() const
{
    std::lock_guard lock(mutex_);
    return calls_;
}
std::vector<UserActivity> RecordingDeepLinkClient::activities() const
{
    std::lock_guard lock(mutex_);
    return activities_;
}
void RecordingDeepLinkClient::setOpenAnswer(bool answer)
{
    std::lock_guard lock(mutex_);
    openAnswer_ = answer;
}
void RecordingDeepLinkClient::enableLogging() { record("enableLogging"); }
void RecordingDeepLinkClient::delayInitializationForSearchAdsAttribution()
{
    record("delayInitializationForSearchAdsAttribution");
}
void RecordingDeepLinkClient::ignoreSearchAdsTestData() { record("ignoreSearchAdsTestData"); }
// The handler is never called or kept. The options' content is dropped too; the recorded text
// tells only whether options were given.
void RecordingDeepLinkClient::startSession(const std::optional<LaunchOptions> &launchOptions, DeepLinkHandler)
{
    record(launchOptions ? "startSession options" : "startSession");
}
bool RecordingDeepLinkClient::openURL(const std::string &url, const std::map<std::string, std::string> &)
{
    record("openURL " + url);
    std::lock_guard lock(mutex_);
    return openAnswer_;
}
void RecordingDeepLinkClient::continueUserActivity(const UserActivity &activity)
{
    // The call text and the full activity are stored under two separate locks, so another thread
    // can briefly see the call in calls() before its activity appears in activities().
    record("continueUserActivity " + activity.activityType);
    std::lock_guard lock(mutex_);
    activities_.push_back(activity);
}
void RecordingDeepLinkClient::handlePushNotification(const std::map<std::string, std::string> &)
{
    record("handlePushNotification");
}

void RecordingInteractionDonor::donate(const IntentInteraction &interaction,
                                       std::function<void(std::optional<std::string>)> completion)
{
    // The failure is copied out under the lock and the completion runs after the lock is released,
    // so a completion may call donations() or donate() again without deadlock. The donation is
    // recorded even when a failure is set.
    std::optional<std::string> failure;
    {
        std::lock_guard lock(mutex_);
        donations_.push_back(interaction);
        failure = failure_;
    }
    if (completion)
        completion(failure);
}

std::vector<IntentInteraction> RecordingInteractionDonor::donations() const
{
    std::lock_guard lock(mutex_);
    return donations_;
}

// Stays in force for all later donations until it is set again; none makes them succeed.
void RecordingInteractionDonor::setFailure(std::optional<std::string> failure)
{
    std::lock_guard lock(mutex_);
    failure_ = std::move(failure);
}

}  // namespace app
