/*
 * Carries out the app's response to launch, activation, backgrounding and incoming links through
 * the hooks of its environment and those outside services that are present. The first launch
 * callback migrates the settings and settles the user identifier; the second shows the window and
 * reads the crash flag before arming it. Entering the background sets that flag and returning
 * clears it, so the order of the callbacks decides what the next launch reports. A background task
 * identifier and a liveness token tie late completions to the delegate and to the right trip to
 * the background.
 */
#include <App/Lifecycle/AppDelegate.h>
#include <App/Lifecycle/IntentRouting.h>
#include <App/Logging/OSLogging.h>

#include <Platform/Dispatch/Dispatch.h>

#include <fmt/format.h>

#include <array>
#include <random>

namespace app {

using platform::log::Private;

std::string makeUUIDString()
{
    std::random_device device;
    std::array<unsigned char, 16> b{};
    for (auto &byte : b)
        byte = static_cast<unsigned char>(device() & 0xff);
    // Keeps the low four bits and forces the high ones: 0xA7 becomes 0x47, so the third group
    // always starts with 4.
    b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);  // version 4
    // Forces the top two bits to 10: 0xFF becomes 0xBF, so the fourth group starts with 8, 9, A or
    // B.
    b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);  // RFC 4122 variant
    return fmt::format("{:02X}{:02X}{:02X}{:02X}-{:02X}{:02X}-{:02X}{:02X}-{:02X}{:02X}-"
                       "{:02X}{:02X}{:02X}{:02X}{:02X}{:02X}",
                       b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13],
                       b[14], b[15]);
}

// Fills in the two members that are later used unchecked. The settings get no default and must not
// be null; the window host and the remaining hooks may be left empty, which skips their step.
AppDelegate::AppDelegate(AppDelegateEnvironment environment) : env_(std::move(environment))
{
    if (!env_.makeUUID)
        env_.makeUUID = makeUUIDString;
    if (!env_.backgroundTasks)
        env_.backgroundTasks = &BackgroundTaskRegistry::shared();
}

// Migrations come before the first read, so the identifier is looked up in migrated settings. A
// widget count of zero is still logged; only an absent count is not.
bool AppDelegate::willFinishLaunching(const std::optional<LaunchOptions> &)
{
    const auto &log = OSLogging::general();
    log.info("Launching version {} on {}", env_.appVersion, env_.deviceModelName);

    // Settings migrations.
    env_.settings->runMigrations(env_.appVersion);

    configureUsageTracker();
    configureAnalytics();

    // Settings that cannot be saved: said once, here, and visibly. Nothing of this
    // run (the user identifier, the crash flag) will be there at the next launch.
    const auto cannotSave = env_.settings->whySettingsCannotBeSaved();
    if (cannotSave) {
        log.error("Settings cannot be saved: {}", *cannotSave);
        if (env_.showSettingsCannotBeSaved)
            env_.showSettingsCannotBeSaved(*cannotSave);
    }

    // The user identifier, created once and given to the crash reporter and analytics.
    userID_ = env_.settings->userID();
    // Both conditions are needed: an identifier stored earlier still goes to the services when
    // saving fails now.
    if (!userID_ && cannotSave) {
        // Kept for this run only and given to no service: it could not be stored, so
        // every launch would otherwise count as a new user.
        userID_ = env_.makeUUID();
        log.info("User identifier {} for this run only", Private{*userID_});
    } else {
        if (!userID_) {
            // Stored as soon as it is made, so the next launch finds the identifier the services
            // were given in this one.
            userID_ = env_.makeUUID();
            env_.settings->setUserID(*userID_);
        }
        if (auto reporter = OutsideServices::crashReporter())
            reporter->setUserID(*userID_);
        if (auto analytics = OutsideServices::analytics())
            analytics->setUserID(*userID_);
        log.info("User identifier {}", Private{*userID_});
    }

    if (env_.saveRecoveryFolderMedia)
        env_.saveRecoveryFolderMedia();

    // Widgets in use: nothing when the count cannot be told.
    if (env_.widgetConfigurationCount)
        if (const auto count = env_.widgetConfigurationCount())
            if (auto analytics = OutsideServices::analytics())
                analytics->logEvent("widget_in_use", {{"count", double(*count)}});
    return true;
}

// Called from the first launch callback, so the tracker is configured before didFinishLaunching
// sets its custom dimension. Without a tracker nothing happens.
void AppDelegate::configureUsageTracker()
{
    auto tracker = OutsideServices::usageTracker();
    if (!tracker)
        return;
    UsageTracker::Configuration configuration;
    configuration.trackingID = env_.usageTrackingID;
    configuration.reportsUncaughtExceptions = false;
    configuration.dispatchIntervalSeconds = 1;
    configuration.loggingLevel = 0;
    tracker->configure(configuration);
}

void AppDelegate::configureAnalytics()
{
    // The local services need no options: their configuration is where they write,
    // set when they were installed.
}

bool AppDelegate::didFinishLaunching(const std::optional<LaunchOptions> &options)
{
    const auto &log = OSLogging::general();
    if (env_.windowHost)
        env_.windowHost->showRootWindow();

    if (auto tracker = OutsideServices::usageTracker())
        tracker->setCustomDimension(1, env_.deviceModelName);

    // The setup calls precede startSession. Its callback drops the parameters it receives; links
    // reach intent routing through openURL and continueUserActivity instead.
    if (auto client = OutsideServices::deepLinkClient()) {
        client->enableLogging();
        client->delayInitializationForSearchAdsAttribution();
        client->ignoreSearchAdsTestData();
        client->startSession(options, [](const std::map<std::string, std::string> &) {});
    }

    // Crash check.
    if (env_.settings->appTerminatedProperly() == false) {
        // Reached only when false was stored: an empty optional does not compare equal to false,
        // so a first launch keeps out of this branch.
        env_.settings->setCaptureCountSinceFirstLaunchOrLastCrash(0);
        if (auto reporter = OutsideServices::crashReporter())
            reporter->log("Previous app session ended in crash");
        log.notice("Previous app session ended in crash");
    }
    // Must follow the check above, which needs the value left by the previous run. If that run
    // went to the background it left true; if it ended in the foreground it left false.
    env_.settings->setAppTerminatedProperly(false);
    env_.settings->setShowZentrixFirmwareUpdate(true);
    if (env_.configureAudio)
        env_.configureAudio();
    pushLockedCaptureContext();
    if (env_.startLockedCaptureIntake)
        env_.startLockedCaptureIntake();
    log.notice("Application launched");
    return true;
}

void AppDelegate::didBecomeActive()
{
    OSLogging::general().info("Application did become active");
    if (env_.setLocationUpdates)
        env_.setLocationUpdates(true);
}

void AppDelegate::willResignActive()
{
    OSLogging::general().info("Application will resign active");
    if (env_.setLocationUpdates)
        env_.setLocationUpdates(false);
    if (env_.removeRecoveryDirectoryIfEmpty)
        env_.removeRecoveryDirectoryIfEmpty();
    pushLockedCaptureContext();
}

// The task spans the whole push, so the registry counts it as running meanwhile. The expiration
// handler can be empty because expireAll ends the task itself, and the end() here then finds
// nothing to erase.
void AppDelegate::pushLockedCaptureContext()
{
    if (!env_.pushLockedCaptureContext)
        return;
    const auto task = env_.backgroundTasks->begin("lock screen context", [] {});
    env_.pushLockedCaptureContext();
    env_.backgroundTasks->end(task);
}

void AppDelegate::endBackgroundTask()
{
    env_.backgroundTasks->end(backgroundTask_);
    // Makes a repeated call harmless: the registry never hands out the invalid identifier, so
    // ending it does nothing.
    backgroundTask_ = kInvalidBackgroundTask;
}

void AppDelegate::didEnterBackground()
{
    // The callbacks below can outlive the delegate. They hold the token weakly and test it before
    // touching any member, since the captured pointer alone cannot tell whether the object still
    // exists.
    std::weak_ptr<bool> alive = alive_;
    backgroundTask_ = env_.backgroundTasks->begin("enter background", [this, alive] {
        if (alive.lock())
            endBackgroundTask();
    });
    env_.settings->setAppTerminatedProperly(true);
    env_.settings->setLastAppVersion(env_.appVersion);
    // A running capture is stopped inside the task, which ends when the stop has
    // finished; with nothing capturing it ends now.
    auto capture = IntentRoutingEntry::captureIntentsDelegate();
    if (capture && capture->isCurrentModeCapturing()) {
        // The completion may run on any thread, so it moves to the main queue before reading
        // backgroundTask_. Comparing with the identifier captured here matters when the user
        // returns and leaves again before the stop finishes: the late completion then does not end
        // the task of the second trip.
        capture->stopCurrentCapture([this, alive, task = backgroundTask_] {
            platform::dispatch::Queue::main()->async([this, alive, task] {
                if (alive.lock() && backgroundTask_ == task)
                    endBackgroundTask();
            });
        });
    } else {
        endBackgroundTask();
    }
    OSLogging::general().info("Application did enter background");
}

void AppDelegate::willEnterForeground()
{
    // Armed again: a session that ends from here on in the foreground is a crash.
    env_.settings->setAppTerminatedProperly(false);
    OSLogging::general().info("Application will enter foreground");
}

// The result reflects the deep link client alone. Intent routing receives every link, whether or
// not the client handled it, and reports nothing back.
bool AppDelegate::openURL(const std::string &url, const std::map<std::string, std::string> &options)
{
    bool handled = false;
    if (auto client = OutsideServices::deepLinkClient())
        handled = client->openURL(url, options);
    IntentRoutingEntry::handle(url);
    return handled;
}

// Always true, even with no client and no router installed, because neither call's outcome is
// looked at.
bool AppDelegate::continueUserActivity(const UserActivity &activity)
{
    if (auto client = OutsideServices::deepLinkClient())
        client->continueUserActivity(activity);
    IntentRoutingEntry::handle(activity);
    return true;
}

void AppDelegate::didReceiveRemoteNotification(const std::map<std::string, std::string> &payload)
{
    if (auto client = OutsideServices::deepLinkClient())
        client->handlePushNotification(payload);
}

MockAppDelegate::MockAppDelegate(std::shared_ptr<RootWindowHost> windowHost) : windowHost_(std::move(windowHost)) {}

// Touches no settings, services or crash flag, so hosting tests leaves the stored state as it was.
bool MockAppDelegate::didFinishLaunching(const std::optional<LaunchOptions> &)
{
    if (windowHost_)
        windowHost_->showRootWindow();
    return true;
}

}  // namespace app
