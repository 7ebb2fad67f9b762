/*
 * Stands in for the outside services in tests by keeping the calls in memory. Each fake implements
 * one service interface for the code under test and adds const accessors through which the test
 * reads the calls back. OutsideServices hands services out as interface pointers, so a test keeps
 * its own pointer to the concrete fake to reach those accessors. They return by value, so a result
 * already taken does not change with later calls.
 */
#pragma once
// Fakes of the outside services that record every call, for tests.

#include <App/Services/OutsideServices.h>

#include <map>
#include <optional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace app {

class RecordingAnalyticsLogger final : public AnalyticsEventLogger {
public:
    struct Event {
        std::string name;
        AnalyticsParameters parameters;
        // Compares the parameters' types as well as their values: a number 1.0 and a Boolean true
        // are different variant alternatives and never equal.
        bool operator==(const Event &) const = default;
    };
    void setUserID(const std::string &userID) override;
    void logEvent(const std::string &name, const AnalyticsParameters &parameters) override;
    void setUserProperty(const std::string &name, const std::optional<std::string> &value) override;

    std::vector<Event> events() const;
    std::vector<std::string> userIDs() const;
    // Each property call in order: its name and value (none when cleared).
    std::vector<std::pair<std::string, std::optional<std::string>>> userProperties() const;

private:
    // Mutable, so that the const accessors can lock it too.
    mutable std::mutex mutex_;
    std::vector<Event> events_;
    std::vector<std::string> userIDs_;
    std::vector<std::pair<std::string, std::optional<std::string>>> userProperties_;
};

class RecordingUsageTracker final : public UsageTracker {
public:
    void configure(const Configuration &configuration) override;
    void setCustomDimension(int index, const std::string &value) override;
    void sendScreenView(const std::string &screenName) override;

    // Configuration has no equality operator, so tests compare its fields one by one.
    std::vector<Configuration> configurations() const;
    // Pairs of index and value in a list, so an index set twice can appear twice.
    std::vector<std::pair<int, std::string>> customDimensions() const;
    std::vector<std::string> screenViews() const;

private:
    mutable std::mutex mutex_;
    std::vector<Configuration> configurations_;
    std::vector<std::pair<int, std::string>> dimensions_;
    std::vector<std::string> screenViews_;
};

class RecordingCrashReporter final : public CrashReporter {
public:
    void setUserID(const std::string &userID) override;
    void log(const std::string &line) override;
    void recordError(const ErrorRecord &error) override;
    void setCustomValue(const std::string &key, const std::string &value) override;

    std::vector<std::string> userIDs() const;
    std::vector<std::string> lines() const;
    std::vector<ErrorRecord> errors() const;
    // A map holds one value per key, so this cannot show how often a key was set, unlike the lists
    // above.
    std::map<std::string, std::string> customValues() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> userIDs_;
    std::vector<std::string> lines_;
    std::vector<ErrorRecord> errors_;
    std::map<std::string, std::string> customValues_;
};

class RecordingDeepLinkClient final : public DeepLinkClient {
public:
    // The calls in order, as short texts ("enableLogging", "openURL <url>", …).
    std::vector<std::string> calls() const;
    // The whole activities, with their user info, which the short texts of calls() are not suited
    // to compare.
    std::vector<UserActivity> activities() const;
    // What openURL answers.
    void setOpenAnswer(bool answer);

    void enableLogging() override;
    void delayInitializationForSearchAdsAttribution() override;
    void ignoreSearchAdsTestData() override;
    // No member keeps the handler, so a test cannot fetch it from the fake afterwards.
    void startSession(const std::optional<LaunchOptions> &launchOptions, DeepLinkHandler handler) override;
    bool openURL(const std::string &url, const std::map<std::string, std::string> &options) override;
    void continueUserActivity(const UserActivity &activity) override;
    void handlePushNotification(const std::map<std::string, std::string> &payload) override;

private:
    void record(std::string call);
    mutable std::mutex mutex_;
    // One list for the different methods, which lets a test check their order relative to each
    // other.
    std::vector<std::string> calls_;
    std::vector<UserActivity> activities_;
    // Links count as not handled until a test says otherwise, the same answer the local client
    // gives.
    bool openAnswer_ = false;
};

class RecordingInteractionDonor final : public InteractionDonor {
public:
    void donate(const IntentInteraction &interaction,
                std::function<void(std::optional<std::string> error)> completion) override;
    std::vector<IntentInteraction> donations() const;
    // What the completions answer from now on (none: success).
    void setFailure(std::optional<std::string> failure);

private:
    mutable std::mutex mutex_;
    std::vector<IntentInteraction> donations_;
    // Empty from the start, so donations succeed until a test sets a failure.
    std::optional<std::string> failure_;
};

}  // namespace app
