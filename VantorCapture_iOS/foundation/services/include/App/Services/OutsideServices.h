#pragma once
// The outside services the app reports to: the analytics event logger, the usage
// (screen-view) tracker, the crash reporter, the deep-link attribution client and
// the donor of shortcut interactions.
// Each is an interface; the app installs local sinks that append JSON lines to
// files in its data folder (LocalSinks.h), the tests install recording fakes
// (RecordingServices.h).
//
// Thread rules: the registry and every service accept calls from any thread.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace app {

// An analytics parameter value: text, number or Boolean.
using AnalyticsValue = std::variant<std::string, double, bool>;
// Text keys, each once; a later value for a key replaces the earlier one.
using AnalyticsParameters = std::map<std::string, AnalyticsValue>;

class AnalyticsEventLogger {
public:
    virtual ~AnalyticsEventLogger() = default;
    virtual void setUserID(const std::string &userID) = 0;
    virtual void logEvent(const std::string &name, const AnalyticsParameters &parameters) = 0;
    // A property of the user kept with later events; no value clears it.
    virtual void setUserProperty(const std::string &name, const std::optional<std::string> &value) = 0;
};

class UsageTracker {
public:
    struct Configuration {
        std::string trackingID;
        double dispatchIntervalSeconds = 0;
        bool reportsUncaughtExceptions = true;
        int loggingLevel = 0;  // 0: logging off (the lowest level)
    };
    virtual ~UsageTracker() = default;
    virtual void configure(const Configuration &configuration) = 0;
    // Custom dimensions are numbered from 1.
    virtual void setCustomDimension(int index, const std::string &value) = 0;
    virtual void sendScreenView(const std::string &screenName) = 0;
};

// A non-fatal error as the crash reporter records it: a domain, a code and one
// description.
struct ErrorRecord {
    std::string domain;
    std::int64_t code = 0;
    std::string description;

    bool operator==(const ErrorRecord &) const = default;
};

class CrashReporter {
public:
    virtual ~CrashReporter() = default;
    virtual void setUserID(const std::string &userID) = 0;
    // A breadcrumb line kept with the next report.
    virtual void log(const std::string &line) = 0;
    virtual void recordError(const ErrorRecord &error) = 0;
    // A key kept with every later report ("capture_mode" = the current mode).
    virtual void setCustomValue(const std::string &key, const std::string &value) = 0;
};

// A user-info value of a user activity: a text, an integer or raw bytes (a preset
// handed over as JSON under "data", the capture mode under "mode").
using UserInfoValue = std::variant<std::string, std::int64_t, std::vector<std::uint8_t>>;

// A user activity handed to the app (by a shortcut, a widget or the intents
// extension): its activity type and user-info entries.
struct UserActivity {
    std::string activityType;
    std::map<std::string, UserInfoValue> userInfo;

    // The entry of `key` when it has that type; none otherwise.
    const std::string *text(const std::string &key) const;
    std::optional<std::int64_t> integer(const std::string &key) const;
    const std::vector<std::uint8_t> *bytes(const std::string &key) const;

    bool operator==(const UserActivity &) const = default;
};

// One interaction donated to the system's shortcut suggestions: the intent's type
// (its class name, "OpenAppIntent"), its suggested phrase and its parameters.
struct IntentInteraction {
    std::string intentType;
    std::string suggestedInvocationPhrase;
    AnalyticsParameters parameters;

    bool operator==(const IntentInteraction &) const = default;
};

class InteractionDonor {
public:
    virtual ~InteractionDonor() = default;
    // The completion carries the failure's description, none on success; it may run
    // on any thread.
    virtual void donate(const IntentInteraction &interaction,
                        std::function<void(std::optional<std::string> error)> completion) = 0;
};

class DeepLinkClient {
public:
    using LaunchOptions = std::map<std::string, std::string>;
    using DeepLinkHandler = std::function<void(const std::map<std::string, std::string> &)>;
    virtual ~DeepLinkClient() = default;
    virtual void enableLogging() = 0;
    virtual void delayInitializationForSearchAdsAttribution() = 0;
    virtual void ignoreSearchAdsTestData() = 0;
    virtual void startSession(const std::optional<LaunchOptions> &launchOptions, DeepLinkHandler handler) = 0;
    // Whether the client handled the link.
    virtual bool openURL(const std::string &url, const std::map<std::string, std::string> &options) = 0;
    virtual void continueUserActivity(const UserActivity &activity) = 0;
    virtual void handlePushNotification(const std::map<std::string, std::string> &payload) = 0;
};

// The process's services. Any of them may be absent (not configured), and the
// callers skip what they would have told it.
class OutsideServices {
public:
    static std::shared_ptr<AnalyticsEventLogger> analytics();
    static std::shared_ptr<UsageTracker> usageTracker();
    static std::shared_ptr<CrashReporter> crashReporter();
    static std::shared_ptr<DeepLinkClient> deepLinkClient();
    static std::shared_ptr<InteractionDonor> interactionDonor();

    static void setAnalytics(std::shared_ptr<AnalyticsEventLogger> service);
    static void setUsageTracker(std::shared_ptr<UsageTracker> service);
    static void setCrashReporter(std::shared_ptr<CrashReporter> service);
    static void setDeepLinkClient(std::shared_ptr<DeepLinkClient> service);
    static void setInteractionDonor(std::shared_ptr<InteractionDonor> service);
    // Removes every service.
    static void reset();
};

}  // namespace app
