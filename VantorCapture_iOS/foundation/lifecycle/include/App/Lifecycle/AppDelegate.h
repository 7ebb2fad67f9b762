#pragma once
// The application delegate: the launch sequence, the window with its root screen,
// the crash check, links and user activities, and the background and foreground
// sequences. Everything runs on the main thread.
//
// Crash flag: "appTerminatedProperly" is false while the app is in the foreground
// and true while it is in the background (or after a clean quit, which passes
// through the background). A launch that finds it false reports that the previous
// session ended in a crash; the first launch, which finds nothing stored, does not. The flag is armed again whenever the app returns to
// the foreground, so a crash after a trip to the background is reported too.

#include <App/Lifecycle/ApplicationLifecycle.h>
#include <App/Lifecycle/BackgroundTasks.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace app {

// What the delegate reads and writes of the settings tree.
class LaunchSettings {
public:
    virtual ~LaunchSettings() = default;
    // Moves old settings into the suite and runs the migrations up to `currentVersion`.
    virtual void runMigrations(const std::string &currentVersion) = 0;
    virtual std::optional<std::string> userID() const = 0;
    virtual void setUserID(const std::string &userID) = 0;
    // Absent when it was never stored (the first launch).
    virtual std::optional<bool> appTerminatedProperly() const = 0;
    virtual void setAppTerminatedProperly(bool properly) = 0;
    virtual void setCaptureCountSinceFirstLaunchOrLastCrash(int count) = 0;
    virtual void setLastAppVersion(const std::string &version) = 0;
    virtual void setShowZentrixFirmwareUpdate(bool show) = 0;
    // Why changes to the settings cannot be saved (their file cannot be read), or
    // none when they can.
    virtual std::optional<std::string> whySettingsCannotBeSaved() const { return std::nullopt; }
};

// Creates and shows the window with its root screen.
class RootWindowHost {
public:
    virtual ~RootWindowHost() = default;
    virtual void showRootWindow() = 0;
};

struct AppDelegateEnvironment {
    std::shared_ptr<LaunchSettings> settings;
    std::shared_ptr<RootWindowHost> windowHost;
    std::string appVersion;                       // the running version
    std::string deviceModelName;                  // the marketing name of the device
    std::string usageTrackingID = "VC-LOCAL-1";  // the usage-tracking account
    std::function<std::string()> makeUUID;        // upper-case UUID text
    // Starts (true) or stops (false) location and heading updates.
    std::function<void(bool)> setLocationUpdates;
    // The audio configuration at launch (the audio controller, when the stored
    // capture mode records sound).
    std::function<void()> configureAudio;
    // Starts saving what the recovery folder holds into the photo library (returns at
    // once), and removes that folder when it is empty.
    std::function<void()> saveRecoveryFolderMedia;
    std::function<void()> removeRecoveryDirectoryIfEmpty;
    // Stores the app's settings as the locked-capture context (at launch and on each
    // resign-active, inside a background task), and starts taking in what captures on
    // the locked screen left (once, after the window shows; returns at once).
    std::function<void()> pushLockedCaptureContext;
    std::function<void()> startLockedCaptureIntake;
    // The number of widgets placed on the widget host (its configurations), or none
    // when that cannot be told (no host has kept any): the launch logs
    // "widget_in_use" with it.
    std::function<std::optional<std::size_t>()> widgetConfigurationCount;
    BackgroundTaskRegistry *backgroundTasks = &BackgroundTaskRegistry::shared();
    // Tells the user once that the settings cannot be saved (the reason given).
    std::function<void(const std::string &)> showSettingsCannotBeSaved;
};

class AppDelegate final : public ApplicationDelegate {
public:
    explicit AppDelegate(AppDelegateEnvironment environment);

    bool willFinishLaunching(const std::optional<LaunchOptions> &options) override;
    bool didFinishLaunching(const std::optional<LaunchOptions> &options) override;
    void didBecomeActive() override;
    void willResignActive() override;
    void didEnterBackground() override;
    void willEnterForeground() override;
    bool openURL(const std::string &url, const std::map<std::string, std::string> &options) override;
    bool continueUserActivity(const UserActivity &activity) override;
    void didReceiveRemoteNotification(const std::map<std::string, std::string> &payload) override;

    BackgroundTaskIdentifier backgroundTask() const { return backgroundTask_; }
    // The user identifier of this run: the stored one, or one kept for this run
    // only when the settings cannot be saved. None before the launch.
    const std::optional<std::string> &userID() const { return userID_; }

private:
    void pushLockedCaptureContext();
    void configureUsageTracker();
    void configureAnalytics();
    void endBackgroundTask();

    AppDelegateEnvironment env_;
    BackgroundTaskIdentifier backgroundTask_ = kInvalidBackgroundTask;
    std::optional<std::string> userID_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The substitute delegate of a process that hosts unit tests: an empty window and
// nothing else.
class MockAppDelegate final : public ApplicationDelegate {
public:
    explicit MockAppDelegate(std::shared_ptr<RootWindowHost> windowHost);
    bool willFinishLaunching(const std::optional<LaunchOptions> &) override { return true; }
    bool didFinishLaunching(const std::optional<LaunchOptions> &options) override;
    bool openURL(const std::string &, const std::map<std::string, std::string> &) override { return false; }
    bool continueUserActivity(const UserActivity &) override { return false; }

private:
    std::shared_ptr<RootWindowHost> windowHost_;
};

// A new random UUID in its standard upper-case text form.
std::string makeUUIDString();

}  // namespace app
