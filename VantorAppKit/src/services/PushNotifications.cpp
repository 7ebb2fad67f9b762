/*
 * Stores the notification permission in a defaults suite, passes notification events on to a
 * provider and decides when to request a review. The current center and the shared prompter live
 * in mutex-guarded holders and are created on first use unless one was set. A receiver's setup()
 * makes it the center's delegate, and its registration asks for permission through that same
 * center. The review count and the last prompted version are kept in defaults, so they carry over
 * between launches.
 */
#include <VantorAppKit/PushNotifications.h>

#include <VantorAppKit/AppEnvironment.h>

#include <Platform/Defaults/Suite.h>
#include <Platform/Dispatch/Dispatch.h>

#include <limits>

namespace appkit {

namespace {

constexpr const char *kAuthorizationKey = "com.vantor.appkit.notificationAuthorization";

// Pairs a pointer with the mutex that guards it; lock the mutex before reading or replacing value.
template <typename T>
struct Shared {
    std::mutex mutex;
    std::shared_ptr<T> value;
};

Shared<UserNotificationCenter> &sharedCenter()
{
    // Allocated once and never deleted, so code that runs during static destruction can still use
    // the holder.
    static Shared<UserNotificationCenter> &s = *new Shared<UserNotificationCenter>;
    return s;
}

Shared<ReviewPrompter> &sharedPrompter()
{
    static Shared<ReviewPrompter> &s = *new Shared<ReviewPrompter>;
    return s;
}

}  // namespace

UserNotificationCenter::UserNotificationCenter(std::shared_ptr<platform::defaults::Suite> suite,
                                               std::function<bool(std::uint32_t)> ask)
    : suite_(std::move(suite)), ask_(std::move(ask))
{
}

// Creation happens under the holder's lock, so two first callers get the same center. After
// setCurrent(nullptr) the next call makes a new one.
std::shared_ptr<UserNotificationCenter> UserNotificationCenter::current()
{
    auto &s = sharedCenter();
    std::lock_guard lock(s.mutex);
    if (!s.value)
        s.value = std::make_shared<UserNotificationCenter>(standardDefaults());
    return s.value;
}

void UserNotificationCenter::setCurrent(std::shared_ptr<UserNotificationCenter> center)
{
    auto &s = sharedCenter();
    std::lock_guard lock(s.mutex);
    s.value = std::move(center);
}

// A missing or out-of-range number reads as notDetermined, which makes the next request ask again.
// This takes no lock, so requestAuthorization() can call it while holding mutex_.
AuthorizationStatus UserNotificationCenter::authorizationStatus() const
{
    const auto stored = suite_->integer(kAuthorizationKey);
    if (!stored || *stored < 0 || *stored > int(AuthorizationStatus::ephemeral))
        return AuthorizationStatus::notDetermined;
    return AuthorizationStatus(*stored);
}

// The lock covers reading the status, asking and storing the answer, so a second concurrent
// request waits and then finds the stored answer. ask_ therefore runs with mutex_ held, while
// completion runs after its release and may call back into the center.
void UserNotificationCenter::requestAuthorization(std::uint32_t options, std::function<void(bool)> completion)
{
    bool granted;
    {
        std::lock_guard lock(mutex_);
        const auto status = authorizationStatus();
        if (status == AuthorizationStatus::notDetermined) {
            // With no ask_ function the request counts as granted.
            granted = ask_ ? ask_(options) : true;
            (void)suite_->set(kAuthorizationKey, platform::defaults::Value(std::int64_t(
                                                     granted ? AuthorizationStatus::authorized : AuthorizationStatus::denied)));
        } else {
            // A settled status is not asked about again; whatever is not denied, ephemeral
            // included, counts as granted.
            granted = status != AuthorizationStatus::denied;
        }
    }
    if (completion)
        completion(granted);
}

void UserNotificationCenter::setDelegate(std::weak_ptr<UserNotificationCenterDelegate> delegate)
{
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

std::shared_ptr<UserNotificationCenterDelegate> UserNotificationCenter::delegate() const
{
    std::lock_guard lock(mutex_);
    // Null once the delegate has been destroyed, since the center does not own it.
    return delegate_.lock();
}

void RecordingRemoteRegistrar::registerForRemoteNotifications()
{
    std::lock_guard lock(mutex_);
    ++registrations_;
}

int RecordingRemoteRegistrar::registrations() const
{
    std::lock_guard lock(mutex_);
    return registrations_;
}

// The receiver must already be owned by a shared_ptr, otherwise weak_from_this() is empty and the
// center gets no delegate.
void PushNotificationReceiver::setup()
{
    notificationProvider_->configure();
    UserNotificationCenter::current()->setDelegate(weak_from_this());
}

void PushNotificationReceiver::getAuthorizationStatus(const std::function<void(AuthorizationStatus)> &completion)
{
    if (completion)
        completion(UserNotificationCenter::current()->authorizationStatus());
}

void PushNotificationReceiver::registerForPushNotifications(std::uint32_t authOptions,
                                                            std::shared_ptr<RemoteNotificationRegistrar> application,
                                                            std::function<void(bool)> callback)
{
    // The block does not capture the receiver, so it still works if the receiver is gone by the
    // time it runs.
    platform::dispatch::Queue::main()->async(
        [authOptions, application = std::move(application), callback = std::move(callback)] {
            UserNotificationCenter::current()->requestAuthorization(authOptions, [callback](bool granted) {
                if (callback)
                    callback(granted);
            });
            // requestAuthorization() answers before it returns, so the callback comes first.
            // Remote registration follows whether or not permission was granted.
            if (application)
                application->registerForRemoteNotifications();
        });
}

void PushNotificationReceiver::setToken(const std::vector<std::uint8_t> &deviceToken)
{
    notificationProvider_->setToken(deviceToken);
}

void PushNotificationReceiver::willPresent(const PushNotification &notification,
                                           const std::function<void(std::uint32_t)> &completion)
{
    // The provider sees the notification before its options are read, so it can choose them to
    // suit this notification.
    notificationProvider_->willPresent(notification);
    const auto options = notificationProvider_->presentationOptions();
    if (completion)
        completion(options);
}

void PushNotificationReceiver::didReceive(const PushNotificationResponse &response, const std::function<void()> &completion)
{
    notificationProvider_->didReceive(response.notification);
    if (completion)
        completion();
}

std::shared_ptr<ReviewPrompter> ReviewPrompter::shared()
{
    auto &s = sharedPrompter();
    std::lock_guard lock(s.mutex);
    if (!s.value)
        s.value = std::make_shared<RecordingReviewPrompter>();
    return s.value;
}

void ReviewPrompter::setShared(std::shared_ptr<ReviewPrompter> prompter)
{
    auto &s = sharedPrompter();
    std::lock_guard lock(s.mutex);
    s.value = std::move(prompter);
}

void RecordingReviewPrompter::requestReview()
{
    std::lock_guard lock(mutex_);
    ++requests_;
}

int RecordingReviewPrompter::requests() const
{
    std::lock_guard lock(mutex_);
    return requests_;
}

// With a threshold of 3 and a version not yet prompted for, a count starting at 0 goes to 1, 2 and
// 3; the third call requests the review and stores the version. Later calls in that version set
// the count to 0, so the next version starts counting afresh.
void RatingRequester::processCompleted()
{
    const std::string running = infoText("CFBundleVersion").value_or("");
    const std::string prompted = defaults_->string(kLatestVersionPromptedKey).value_or("");
    const bool alreadyPrompted = running == prompted;
    std::int64_t count = defaults_->integer(processKey_).value_or(0);
    // Stops at the largest value because signed overflow is undefined.
    if (count < std::numeric_limits<std::int64_t>::max())
        ++count;
    // Below the threshold the count is just kept, unless this version has already prompted.
    if (count < numberOfTimesForPrompt_) {
        if (alreadyPrompted)
            count = 0;
    } else if (alreadyPrompted) {
        count = 0;
    } else {
        (prompter_ ? prompter_ : ReviewPrompter::shared())->requestReview();
        (void)defaults_->set(kLatestVersionPromptedKey, platform::defaults::Value(running));
    }
    (void)defaults_->set(processKey_, platform::defaults::Value(count));
}

}  // namespace appkit
