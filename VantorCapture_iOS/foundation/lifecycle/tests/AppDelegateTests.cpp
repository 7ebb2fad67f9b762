/*
 * Plays launches, state changes and quits against an app delegate and checks what reached the
 * settings, the services and the environment's hooks. The fixture puts recording services into the
 * global OutsideServices before a test and takes them out afterwards; makeDelegate then wires the
 * remaining dependencies to fixture members. Since those members outlast a delegate, building a
 * second one within a test plays the next launch of the same installation, with stored values and
 * recorded calls carried over. Tests outside the fixture cover the mock delegate, the UUID text
 * and the widget count read from a file.
 */
#include <App/Lifecycle/AppDelegate.h>
#include <App/Lifecycle/IntentRouting.h>
#include <App/Lifecycle/WidgetsInUse.h>
#include <App/Services/RecordingServices.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

namespace {

// Settings kept in memory, as a settings store would keep them across launches.
class FakeSettings final : public app::LaunchSettings {
public:
    // An empty optional means that nothing was ever stored, which differs from a stored false or
    // 0: a first launch must not be taken for one that follows a crash.
    std::optional<std::string> storedUserID;
    std::optional<bool> terminatedProperly;  // nothing stored yet
    // Seeded with 12 by the crash test, to tell a launch that resets the count from one that
    // leaves it alone.
    std::optional<int> captureCount;
    std::optional<std::string> lastAppVersion;
    // A list rather than the last value, so a second migration run in the same launch would show
    // as an extra element.
    std::vector<std::string> migratedTo;
    bool showZentrixUpdate = false;

    void runMigrations(const std::string &v) override { migratedTo.push_back(v); }
    std::optional<std::string> userID() const override { return storedUserID; }
    void setUserID(const std::string &id) override { storedUserID = id; }
    std::optional<bool> appTerminatedProperly() const override { return terminatedProperly; }
    void setAppTerminatedProperly(bool p) override { terminatedProperly = p; }
    void setCaptureCountSinceFirstLaunchOrLastCrash(int n) override { captureCount = n; }
    void setLastAppVersion(const std::string &v) override { lastAppVersion = v; }
    void setShowZentrixFirmwareUpdate(bool show) override { showZentrixUpdate = show; }
    // Asks the field anew at each call, so a test can refuse saving for some launches and allow it
    // again for a later one.
    std::optional<std::string> whySettingsCannotBeSaved() const override { return cannotSave; }

    std::optional<std::string> cannotSave;  // none: changes are saved
};

// Counts requests and shows nothing, so that a window asked for twice in one launch fails a test.
class CountingWindow final : public app::RootWindowHost {
public:
    int shown = 0;
    void showRootWindow() override { ++shown; }
};

class AppDelegateTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so the members start out empty; the services
    // set here are global and need the matching reset in TearDown.
    void SetUp() override
    {
        app::OutsideServices::setAnalytics(analytics);
        app::OutsideServices::setUsageTracker(tracker);
        app::OutsideServices::setCrashReporter(crash);
        app::OutsideServices::setDeepLinkClient(links);
    }
    void TearDown() override
    {
        // Both are global and would carry over into the next test, the router even with closures
        // that refer to local variables of a finished test.
        app::OutsideServices::reset();
        app::IntentRoutingEntry::setRouter({});
    }

    // Each call fills a new environment over the same fixture members. `adjust` runs last and can
    // therefore replace any default; an empty one is skipped, because calling an empty
    // std::function throws.
    std::unique_ptr<app::AppDelegate> makeDelegate(const std::function<void(app::AppDelegateEnvironment &)> &adjust = {})
    {
        app::AppDelegateEnvironment env;
        env.settings = settings;
        env.windowHost = window;
        env.appVersion = "2.3.0";
        env.deviceModelName = "iPhone 13 Pro";
        // A fixed text, so that tests can compare the stored and the sent identifier exactly.
        env.makeUUID = [] { return std::string("0F6E2F1A-8C4B-4C57-9E8B-2B8C5D4E6F70"); };
        // A plain pointer to a fixture member, like the captures of `this` below: the delegate
        // must not outlive the fixture. The tests keep it in a local variable, which is gone
        // before the fixture is.
        env.backgroundTasks = &tasks;
        env.setLocationUpdates = [this](bool on) { locationUpdates.push_back(on); };
        env.saveRecoveryFolderMedia = [this] { recoverySteps.push_back("save"); };
        env.removeRecoveryDirectoryIfEmpty = [this] { recoverySteps.push_back("remove"); };
        env.configureAudio = [this] { ++audioConfigurations; };
        // The longer text is noted only if exactly one task is running at the moment of the push,
        // so one expected list checks both the order of the steps and the task around them.
        env.pushLockedCaptureContext = [this] {
            lockScreenSteps.push_back(tasks.runningCount() == 1 ? "push in a task" : "push");
        };
        env.startLockedCaptureIntake = [this] { lockScreenSteps.push_back("intake"); };
        env.showSettingsCannotBeSaved = [this](const std::string &why) { shownWarnings.push_back(why); };
        if (adjust)
            adjust(env);
        return std::make_unique<app::AppDelegate>(std::move(env));
    }

    // One session: launch, optionally go to the background and come back.
    void launch(app::AppDelegate &delegate)
    {
        // The driver lives for this call only, while the delegate stays with the caller. No state
        // change follows, so the session never reaches the background and the termination flag is
        // left at false.
        app::LifecycleDriver driver(delegate);
        driver.launch(std::nullopt);
    }

    // The fixture keeps its own reference to these objects, so their records can still be read
    // once a delegate has been destroyed.
    std::shared_ptr<FakeSettings> settings = std::make_shared<FakeSettings>();
    std::shared_ptr<CountingWindow> window = std::make_shared<CountingWindow>();
    std::shared_ptr<app::RecordingAnalyticsLogger> analytics = std::make_shared<app::RecordingAnalyticsLogger>();
    std::shared_ptr<app::RecordingUsageTracker> tracker = std::make_shared<app::RecordingUsageTracker>();
    std::shared_ptr<app::RecordingCrashReporter> crash = std::make_shared<app::RecordingCrashReporter>();
    std::shared_ptr<app::RecordingDeepLinkClient> links = std::make_shared<app::RecordingDeepLinkClient>();
    app::BackgroundTaskRegistry tasks;
    // One entry per call, repeats included, so a switch that is thrown twice in a row would be
    // noticed.
    std::vector<bool> locationUpdates;
    std::vector<std::string> recoverySteps;
    std::vector<std::string> lockScreenSteps;
    int audioConfigurations = 0;
    std::vector<std::string> shownWarnings;
};

}  // namespace

TEST_F(AppDelegateTest, LaunchSequence)
{
    auto delegate = makeDelegate();
    launch(*delegate);

    // Comparing the whole list proves a single run, made with the version from the environment.
    EXPECT_EQ(settings->migratedTo, (std::vector<std::string>{"2.3.0"}));
    EXPECT_EQ(window->shown, 1);
    // A new user identifier, stored and handed to both services.
    EXPECT_EQ(settings->storedUserID, "0F6E2F1A-8C4B-4C57-9E8B-2B8C5D4E6F70");
    EXPECT_EQ(crash->userIDs(), (std::vector<std::string>{"0F6E2F1A-8C4B-4C57-9E8B-2B8C5D4E6F70"}));
    EXPECT_EQ(analytics->userIDs(), crash->userIDs());
    // Usage tracker: configured, then the device dimension.
    ASSERT_EQ(tracker->configurations().size(), 1u);
    EXPECT_FALSE(tracker->configurations()[0].reportsUncaughtExceptions);
    EXPECT_EQ(tracker->configurations()[0].dispatchIntervalSeconds, 1);
    EXPECT_EQ(tracker->configurations()[0].loggingLevel, 0);
    EXPECT_EQ(tracker->customDimensions(), (std::vector<std::pair<int, std::string>>{{1, "iPhone 13 Pro"}}));
    EXPECT_EQ(links->calls(), (std::vector<std::string>{"enableLogging", "delayInitializationForSearchAdsAttribution",
                                                        "ignoreSearchAdsTestData", "startSession"}));
    // The first launch finds no flag: no crash is reported.
    EXPECT_TRUE(crash->lines().empty());
    // Cleared during launch, so that a session killed in the foreground leaves false behind for
    // the next launch to find.
    EXPECT_EQ(settings->terminatedProperly, false);
    EXPECT_TRUE(settings->showZentrixUpdate);
}

TEST_F(AppDelegateTest, StoredUserIdentifierIsKept)
{
    // The value differs from what makeUUID returns, so a newly made identifier would show up in
    // both checks below.
    settings->storedUserID = "KEPT";
    settings->terminatedProperly = true;
    auto delegate = makeDelegate();
    launch(*delegate);
    EXPECT_EQ(settings->storedUserID, "KEPT");
    EXPECT_EQ(crash->userIDs(), (std::vector<std::string>{"KEPT"}));
}

TEST_F(AppDelegateTest, SettingsThatCannotBeSavedAreToldOnceAndMintNoIdentifierForTheServices)
{
    settings->cannotSave = "suite file cannot be read; changes are refused: /x/group.plist";
    // Two launches over the same settings: the warning must come again at each, so its total is 1
    // after the first and 2 after the second.
    for (int launchCount = 1; launchCount <= 2; ++launchCount) {
        auto delegate = makeDelegate();
        launch(*delegate);
        // The identifier of this run, kept in memory only and sent nowhere.
        ASSERT_TRUE(delegate->userID().has_value());
        // The fake would keep a value even while it gives a reason for not saving, so an empty
        // field shows that setUserID was not called.
        EXPECT_FALSE(settings->storedUserID.has_value());
        EXPECT_TRUE(crash->userIDs().empty());
        EXPECT_TRUE(analytics->userIDs().empty());
        // Said once per launch.
        EXPECT_EQ(shownWarnings.size(), std::size_t(launchCount));
        EXPECT_EQ(shownWarnings.back(), *settings->cannotSave);
    }

    // Savable again: the identifier is stored and sent as usual.
    settings->cannotSave.reset();
    auto delegate = makeDelegate();
    launch(*delegate);
    EXPECT_EQ(settings->storedUserID, "0F6E2F1A-8C4B-4C57-9E8B-2B8C5D4E6F70");
    EXPECT_EQ(crash->userIDs(), (std::vector<std::string>{"0F6E2F1A-8C4B-4C57-9E8B-2B8C5D4E6F70"}));
    // Still the 2 from the refused launches: the third one, which can save, adds no warning.
    EXPECT_EQ(shownWarnings.size(), 2u);
}

TEST_F(AppDelegateTest, CrashFlagAcrossSessions)
{
    settings->terminatedProperly = true;  // a previous session that ended in the background
    settings->captureCount = 12;

    // A session that ends in the foreground (killed there).
    {
        // Leaving the block without a quit or a move to the background stands for the kill: the
        // flag stays at the false written during launch.
        auto delegate = makeDelegate();
        app::LifecycleDriver driver(*delegate);
        driver.launch(std::nullopt);
        driver.setState(app::ApplicationState::active);
    }
    EXPECT_TRUE(crash->lines().empty());
    // This launch found the flag at true, so it kept the count of 12.
    EXPECT_EQ(settings->captureCount, 12);

    // The next launch reports it once and resets the capture count.
    {
        auto delegate = makeDelegate();
        app::LifecycleDriver driver(*delegate);
        driver.launch(std::nullopt);
        // The report depends on the value the previous session left, so the delegate has to read
        // the flag before it clears it for this session.
        EXPECT_EQ(crash->lines(), (std::vector<std::string>{"Previous app session ended in crash"}));
        EXPECT_EQ(settings->captureCount, 0);

        // Background: the flag is true and the version recorded; foreground: armed again.
        driver.setState(app::ApplicationState::active);
        driver.setState(app::ApplicationState::background);
        EXPECT_EQ(settings->terminatedProperly, true);
        EXPECT_EQ(settings->lastAppVersion, "2.3.0");
        // No task is left over once the move to the background is done: the delegate holds the
        // invalid identifier and the registry counts none.
        EXPECT_EQ(delegate->backgroundTask(), app::kInvalidBackgroundTask);
        EXPECT_EQ(tasks.runningCount(), 0u);
        driver.setState(app::ApplicationState::active);
        EXPECT_EQ(settings->terminatedProperly, false);
        // Killed here, after a trip to the background.
    }
    {
        auto delegate = makeDelegate();
        launch(*delegate);
        // One line from the block before plus one for the kill after coming back to the
        // foreground. The session started here is never moved to the background, so it leaves
        // false behind in its turn.
        EXPECT_EQ(crash->lines().size(), 2u);
    }

    // A clean quit passes through the background: the next launch reports nothing.
    {
        // This launch adds the third line, because the session before it was only launched. Its
        // own quit then goes through the background and leaves the flag at true.
        auto delegate = makeDelegate();
        app::LifecycleDriver driver(*delegate);
        driver.launch(std::nullopt);
        driver.setState(app::ApplicationState::active);
        driver.quit();
    }
    {
        auto delegate = makeDelegate();
        launch(*delegate);
        EXPECT_EQ(crash->lines().size(), 3u);  // the previous launch's own report only
    }
}

TEST_F(AppDelegateTest, LocationUpdatesFollowTheActiveState)
{
    auto delegate = makeDelegate();
    app::LifecycleDriver driver(*delegate);
    driver.launch(std::nullopt);
    driver.setState(app::ApplicationState::active);
    driver.setState(app::ApplicationState::inactive);
    driver.setState(app::ApplicationState::active);
    driver.setState(app::ApplicationState::background);
    // Launch alone adds no entry. The last change goes straight from active to background, yet the
    // app resigns on the way, which gives the final false; entering the background adds nothing
    // more.
    EXPECT_EQ(locationUpdates, (std::vector<bool>{true, false, true, false}));
}

// Unsaved media are saved once per launch; the empty recovery folder goes on each resign-active.
TEST_F(AppDelegateTest, RecoveryStepsAtLaunchAndResignActive)
{
    auto delegate = makeDelegate();
    app::LifecycleDriver driver(*delegate);
    driver.launch(std::nullopt);
    EXPECT_EQ(recoverySteps, std::vector<std::string>{"save"});
    driver.setState(app::ApplicationState::active);
    driver.setState(app::ApplicationState::inactive);
    driver.setState(app::ApplicationState::active);
    // Resigns active on the way to the background, which gives the second "remove".
    driver.setState(app::ApplicationState::background);
    EXPECT_EQ(recoverySteps, (std::vector<std::string>{"save", "remove", "remove"}));
}

// The settings go to the locked screen at launch and on each resign-active, each time
// inside a background task; the intake starts once, at launch.
TEST_F(AppDelegateTest, LockScreenStepsAtLaunchAndResignActive)
{
    auto delegate = makeDelegate();
    app::LifecycleDriver driver(*delegate);
    driver.launch(std::nullopt);
    // The order counts as well: the settings are pushed before the intake starts.
    EXPECT_EQ(lockScreenSteps, (std::vector<std::string>{"push in a task", "intake"}));
    driver.setState(app::ApplicationState::active);
    driver.setState(app::ApplicationState::inactive);
    driver.setState(app::ApplicationState::active);
    driver.setState(app::ApplicationState::background);
    EXPECT_EQ(lockScreenSteps,
              (std::vector<std::string>{"push in a task", "intake", "push in a task", "push in a task"}));
    EXPECT_EQ(tasks.runningCount(), 0u) << "the push's task ends with it";
}

TEST_F(AppDelegateTest, LinksAndActivitiesReachTheClientThenIntentRouting)
{
    std::vector<std::string> routed;
    // The closures write to the local `routed` by reference, so they are good for this test only;
    // TearDown replaces the router.
    app::IntentRoutingEntry::setRouter({[&](const std::string &url) { routed.push_back(url); },
                                        [&](const app::UserActivity &a) { routed.push_back(a.activityType); }});
    auto delegate = makeDelegate();
    launch(*delegate);

    // Sets what the client answers to openURL, which the delegate passes on as its own result.
    links->setOpenAnswer(false);
    EXPECT_FALSE(delegate->openURL("vantor://video", {}));
    links->setOpenAnswer(true);
    EXPECT_TRUE(delegate->openURL("vantor://photo", {}));
    EXPECT_TRUE(delegate->continueUserActivity({"com.vantor.capture.takePhoto", {}}));
    // The URL the client refused is listed too: its answer decides the return value, not whether
    // routing takes place.
    EXPECT_EQ(routed, (std::vector<std::string>{"vantor://video", "vantor://photo", "com.vantor.capture.takePhoto"}));
    // Held in a local variable so that both iterators below come from the same list. Launch has
    // already put four calls in it, so the last three are those made by this test.
    const auto calls = links->calls();
    EXPECT_EQ(std::vector<std::string>(calls.end() - 3, calls.end()),
              (std::vector<std::string>{"openURL vantor://video", "openURL vantor://photo",
                                        "continueUserActivity com.vantor.capture.takePhoto"}));
}

TEST_F(AppDelegateTest, WithoutServicesLaunchStillCompletes)
{
    // Undoes what SetUp installed, so this launch finds no outside services at all.
    app::OutsideServices::reset();
    auto delegate = makeDelegate();
    launch(*delegate);
    EXPECT_EQ(window->shown, 1);
    EXPECT_TRUE(settings->storedUserID.has_value());
    EXPECT_FALSE(delegate->openURL("vantor://photo", {}));  // routed and logged, not claimed
}

TEST(MockAppDelegate, OnlyShowsTheWindow)
{
    auto window = std::make_shared<CountingWindow>();
    // Gets a window and nothing else, so launch has no settings or hooks to work with.
    app::MockAppDelegate delegate(window);
    app::LifecycleDriver driver(delegate);
    driver.launch(std::nullopt);
    EXPECT_EQ(window->shown, 1);
}

TEST(UUIDText, UpperCaseVersion4)
{
    const auto a = app::makeUUIDString();
    // 32 hexadecimal digits and 4 hyphens. The assertion also keeps the index 14 used below within
    // the text.
    ASSERT_EQ(a.size(), 36u);
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (i == 8 || i == 13 || i == 18 || i == 23)
            EXPECT_EQ(a[i], '-');
        else
            EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(a[i])) || (a[i] >= 'A' && a[i] <= 'F')) << a;
    }
    // The first digit of the third group holds the version in a UUID: groups of 8 and 4 digits
    // with their hyphens fill the positions 0 to 13.
    EXPECT_EQ(a[14], '4');
    EXPECT_NE(a, app::makeUUIDString());
}

TEST_F(AppDelegateTest, AudioIsConfiguredOnceAtLaunch)
{
    auto delegate = makeDelegate();
    // Building the delegate must not touch the audio; only the launch does.
    EXPECT_EQ(audioConfigurations, 0);
    launch(*delegate);
    EXPECT_EQ(audioConfigurations, 1);
}

// The widgets in use are counted once at launch, and only when the count is known.
TEST_F(AppDelegateTest, WidgetsInUseAtLaunch)
{
    // Filters the log anew at each call, so it also sees events from launches made after the
    // lambda was created.
    const auto widgetEvents = [&] {
        std::vector<app::RecordingAnalyticsLogger::Event> events;
        for (const auto &event : analytics->events())
            if (event.name == "widget_in_use")
                events.push_back(event);
        return events;
    };
    // No adjustment, so the environment has no hook for the count; this must be treated like an
    // unknown count.
    auto unknown = makeDelegate();
    launch(*unknown);
    EXPECT_TRUE(widgetEvents().empty());

    // Each row gives the count and the total of events after its launch. The log is shared, so
    // totals add up: 3 gives the first event, 0 is a known count and gives the second, and an
    // unknown count leaves the total at 2.
    const std::vector<std::pair<std::optional<std::size_t>, std::size_t>> rows = {{3, 1}, {0, 2}, {std::nullopt, 2}};
    for (const auto &[count, events] : rows) {
        auto delegate = makeDelegate([count = count](app::AppDelegateEnvironment &env) {
            env.widgetConfigurationCount = [count] { return count; };
        });
        launch(*delegate);
        // Ends the test at the first wrong total, since later rows build on it and the checks
        // below index two events.
        ASSERT_EQ(widgetEvents().size(), events);
    }
    EXPECT_EQ(widgetEvents()[0].parameters, (app::AnalyticsParameters{{"count", 3.0}}));
    EXPECT_EQ(widgetEvents()[1].parameters, (app::AnalyticsParameters{{"count", 0.0}}));
}

TEST(WidgetsInUse, CountsTheHostsList)
{
    const auto file = std::filesystem::temp_directory_path() / "configurations.json";
    // File text and expected count. A missing file, an empty one, broken JSON and a top-level
    // object all give no count, while an empty array is a valid 0.
    const std::vector<std::pair<std::optional<std::string>, std::optional<std::size_t>>> rows = {
        {std::nullopt, std::nullopt},
        {"[]", 0},
        {R"([{"kind":"PresetWidget","family":"small"},{"kind":"MultiPresetWidget"}])", 2},
        {R"({"kind":"PresetWidget"})", std::nullopt},
        {"[{", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto &[text, count] : rows) {
        // Clears what an earlier row or run left behind, without which the row for a missing file
        // would read old text. Removing a file that is not there is no error.
        std::filesystem::remove(file);
        // The stream is a temporary and closes at the end of its statement, so the text is fully
        // written before the count is read.
        if (text)
            std::ofstream(file) << *text;
        EXPECT_EQ(app::widgetConfigurationCount(file), count) << text.value_or("<missing>");
    }
}
