#pragma once
// Push notifications and the rating prompt of the kit.
//
// The desktop has no push service and no app store: remote registration goes to a
// registrar that records the request and gets no token (`RecordingRemoteRegistrar`),
// and the store's review prompt to a prompter that records it and shows nothing
// (`RecordingReviewPrompter`). The permission rules of the notification centre and the
// counting of the rating requester are real.
//
// Thread rules: see each declaration.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform::defaults {
class Suite;
}

namespace appkit {

// ---- the platform's side ----

enum class AuthorizationStatus { notDetermined, denied, authorized, provisional, ephemeral };

// Option sets as bit masks.
enum AuthorizationOption : std::uint32_t { badge = 1, sound = 2, alert = 4, carPlay = 8, provisional = 64 };
enum PresentationOption : std::uint32_t { presentBadge = 1, presentSound = 2, presentAlert = 4, presentList = 8, presentBanner = 16 };

struct PushNotification {
    std::string identifier;
    std::string title;
    std::string body;
    std::map<std::string, std::string> userInfo;
};

struct PushNotificationResponse {
    PushNotification notification;
    std::string actionIdentifier;
};

class UserNotificationCenterDelegate;

// The user-notification centre: permission once asked is kept (in its settings suite);
// a later request answers with what was decided without asking again. Completions
// run on the thread that calls (the desktop decides at once).
class UserNotificationCenter {
public:
    // `ask` is the user's answer to the permission question (the desktop shows
    // notifications without asking: granted when none is given).
    explicit UserNotificationCenter(std::shared_ptr<platform::defaults::Suite> suite,
                                    std::function<bool(std::uint32_t options)> ask = {});
    static std::shared_ptr<UserNotificationCenter> current();
    static void setCurrent(std::shared_ptr<UserNotificationCenter> center);

    void requestAuthorization(std::uint32_t options, std::function<void(bool granted)> completion);
    AuthorizationStatus authorizationStatus() const;
    void setDelegate(std::weak_ptr<UserNotificationCenterDelegate> delegate);
    std::shared_ptr<UserNotificationCenterDelegate> delegate() const;

private:
    std::shared_ptr<platform::defaults::Suite> suite_;
    std::function<bool(std::uint32_t)> ask_;
    mutable std::mutex mutex_;  // guards delegate_ and the question
    std::weak_ptr<UserNotificationCenterDelegate> delegate_;
};

class UserNotificationCenterDelegate {
public:
    virtual ~UserNotificationCenterDelegate() = default;
    virtual void willPresent(const PushNotification &notification, const std::function<void(std::uint32_t)> &completion) = 0;
    virtual void didReceive(const PushNotificationResponse &response, const std::function<void()> &completion) = 0;
};

// Remote registration: the device token, when a service gives one, comes back to the
// app, which passes it to the receiver's setToken.
class RemoteNotificationRegistrar {
public:
    virtual ~RemoteNotificationRegistrar() = default;
    virtual void registerForRemoteNotifications() = 0;
};

class RecordingRemoteRegistrar final : public RemoteNotificationRegistrar {
public:
    void registerForRemoteNotifications() override;
    int registrations() const;

private:
    mutable std::mutex mutex_;
    int registrations_ = 0;
};

// ---- the kit's receiver ----

class PushNotificationProvider {
public:
    virtual ~PushNotificationProvider() = default;
    virtual std::uint32_t presentationOptions() const = 0;
    virtual void configure() = 0;
    virtual void willPresent(const PushNotification &notification) = 0;
    virtual void didReceive(const PushNotification &notification) = 0;
    virtual void setToken(const std::vector<std::uint8_t> &token) = 0;
};

class PushNotificationReceiver final : public UserNotificationCenterDelegate,
                                       public std::enable_shared_from_this<PushNotificationReceiver> {
public:
    explicit PushNotificationReceiver(std::unique_ptr<PushNotificationProvider> provider)
        : notificationProvider_(std::move(provider))
    {
    }

    // The provider's configure(), then the receiver becomes the current centre's delegate.
    void setup();
    // The current centre's status, to the completion on the calling thread.
    static void getAuthorizationStatus(const std::function<void(AuthorizationStatus)> &completion);
    // On the main queue: asks for permission (the answer to `callback`) and, without
    // waiting for it, registers for remote notifications. Returns at once.
    static void registerForPushNotifications(std::uint32_t authOptions,
                                             std::shared_ptr<RemoteNotificationRegistrar> application,
                                             std::function<void(bool granted)> callback);
    void setToken(const std::vector<std::uint8_t> &deviceToken);

    void willPresent(const PushNotification &notification, const std::function<void(std::uint32_t)> &completion) override;
    void didReceive(const PushNotificationResponse &response, const std::function<void()> &completion) override;

private:
    std::unique_ptr<PushNotificationProvider> notificationProvider_;
};

// ---- the rating prompt ----

class ReviewPrompter {
public:
    virtual ~ReviewPrompter() = default;
    // The platform decides whether a prompt is shown.
    virtual void requestReview() = 0;
    // The process's prompter (a recorder unless the app sets another).
    static std::shared_ptr<ReviewPrompter> shared();
    static void setShared(std::shared_ptr<ReviewPrompter> prompter);
};

class RecordingReviewPrompter final : public ReviewPrompter {
public:
    void requestReview() override;
    int requests() const;

private:
    mutable std::mutex mutex_;
    int requests_ = 0;
};

// Counts completions of a named process (under `processKey` in `defaults`) and asks
// for the review prompt when the count reaches the threshold, at most once per build
// ("CFBundleVersion", the key "latestVersionPromptedForReview" keeping the last one).
// A count at the largest integer stays there.
//
// Thread rules: call it from one thread (the main thread: the prompt is interface).
class RatingRequester {
public:
    static constexpr const char *kLatestVersionPromptedKey = "latestVersionPromptedForReview";
    RatingRequester(std::int64_t numberOfTimesForPrompt, std::string processKey,
                    std::shared_ptr<platform::defaults::Suite> defaults,
                    std::shared_ptr<ReviewPrompter> prompter = nullptr)
        : numberOfTimesForPrompt_(numberOfTimesForPrompt), processKey_(std::move(processKey)),
          defaults_(std::move(defaults)), prompter_(std::move(prompter))
    {
    }
    void processCompleted();

private:
    std::int64_t numberOfTimesForPrompt_;
    std::string processKey_;
    std::shared_ptr<platform::defaults::Suite> defaults_;
    std::shared_ptr<ReviewPrompter> prompter_;
};

}  // namespace appkit
