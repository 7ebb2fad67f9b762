// The kit's app services: analytics facade, version and launch kinds, orientation on
// the simulated accelerometer, push notifications and the rating prompt's counting.
#include <VantorAppKit/Analytics.h>
#include <VantorAppKit/AppEnvironment.h>
#include <VantorAppKit/AppVersion.h>
#include <VantorAppKit/OrientationManager.h>
#include <VantorAppKit/PushNotifications.h>

#include <Platform/Defaults/Suite.h>
#include <Platform/Dispatch/Clock.h>
#include <Platform/Dispatch/Dispatch.h>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <thread>

namespace {

using namespace appkit;

// ---- analytics ----

struct Call {
    // One recorded provider call. Parameters keep the difference between no map and an empty map,
    // and value is filled only by setUserProperty. The name stays empty for configure.
    std::string what, name;
    AnalyticsParameters parameters;
    std::optional<std::string> value;
};

// Analytics takes ownership of its provider, so the calls are written to a vector that belongs to
// the test. That vector must be declared before the Analytics object in order to outlive it.
class RecordingProvider final : public AnalyticsProvider {
public:
    explicit RecordingProvider(std::vector<Call> &calls) : calls_(calls) {}
    void configure() override { calls_.push_back({"configure", "", std::nullopt, std::nullopt}); }
    void logEvent(const std::string &name, const AnalyticsParameters &p) override
    {
        calls_.push_back({"logEvent", name, p, std::nullopt});
    }
    void setUserProperty(const std::optional<std::string> &value, const std::string &name) override
    {
        calls_.push_back({"setUserProperty", name, std::nullopt, value});
    }

private:
    std::vector<Call> &calls_;
};

using Map = std::map<std::string, AnalyticsValue>;

TEST(Analytics, EachReportIsOneProviderCall)
{
    std::vector<Call> calls;
    Analytics analytics(std::make_unique<RecordingProvider>(calls));
    EXPECT_TRUE(calls.empty()) << "construction calls nothing";
    analytics.configure();
    analytics.log(BasicEvent("opened"));
    analytics.log(BasicEvent("tapped", Map{}));
    analytics.logError(ErrorEvent(std::string("disk full")));
    ErrorEvent renamed(std::string("late"));
    // Renaming changes only the event's name; the description given at construction is still
    // reported.
    renamed.setName("export_error");
    analytics.logError(renamed);
    // An error code is reported under the same "description" key, using its message() text. That
    // text differs between platforms, so the expectation below computes it instead of spelling it
    // out.
    analytics.logError(std::make_error_code(std::errc::no_space_on_device));
    analytics.set(UserProperty{"tier", std::nullopt});
    // Configure, two events, three errors and one property make seven. The count is asserted
    // before the vector is indexed.
    ASSERT_EQ(calls.size(), 7u);
    EXPECT_EQ(calls[0].what, "configure");
    EXPECT_EQ(calls[1].parameters, std::nullopt) << "no map stays no map";
    EXPECT_EQ(calls[2].parameters, Map{}) << "an empty map stays empty";
    EXPECT_EQ(calls[3].name, "error");
    // "error" is the name used when none is set, and the text goes under "description".
    EXPECT_EQ(calls[3].parameters, (Map{{"description", std::string("disk full")}}));
    EXPECT_EQ(calls[4].name, "export_error");
    EXPECT_EQ(calls[4].parameters, (Map{{"description", std::string("late")}}));
    EXPECT_EQ(calls[5].parameters,
              (Map{{"description", std::make_error_code(std::errc::no_space_on_device).message()}}));
    EXPECT_EQ(calls[6].what, "setUserProperty");
    EXPECT_EQ(calls[6].name, "tier");
    // A property without a value still reaches the provider, as nullopt.
    EXPECT_EQ(calls[6].value, std::nullopt);
}

TEST(Analytics, ATimedEventMeasuresFromItsStartEachTime)
{
    std::vector<Call> calls;
    Analytics analytics(std::make_unique<RecordingProvider>(calls));
    // The start and both log times are passed in, so the measured durations do not depend on how
    // fast the test runs.
    const auto start = DurationEvent::Clock::now();
    const std::optional<DurationEvent> event(DurationEvent("export", "seconds", start));
    analytics.log(event, start + std::chrono::milliseconds(2500));
    // Logging does not restart the event: the second report is 3.5 seconds from the original
    // start, not 1 second from the previous log.
    analytics.log(event, start + std::chrono::milliseconds(3500));
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].name, "export");
    // std::get requires the duration to be stored as a double; an integer alternative would throw
    // here.
    EXPECT_NEAR(std::get<double>(calls[0].parameters->at("seconds")), 2.5, 1e-9);
    EXPECT_NEAR(std::get<double>(calls[1].parameters->at("seconds")), 3.5, 1e-9);

    // Logging an event that was never started prints a line and leaves the provider alone, hence
    // the unchanged count of 2 below.
    testing::internal::CaptureStdout();
    analytics.log(std::optional<DurationEvent>{});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Attempting to log event that hasn't been started\n");
    EXPECT_EQ(calls.size(), 2u);
}

// ---- version and launch ----

class WithEnvironment : public ::testing::Test {
protected:
    // Installs an empty in-memory store as the standard defaults. The rating test calls this again
    // in mid-test to start over with nothing stored.
    void SetUp() override
    {
        suite_ = std::make_shared<platform::defaults::MemorySuite>();
        setStandardDefaults(suite_);
    }
    void TearDown() override
    {
        // The defaults and the bundle information are process-wide, so they are put back or later
        // tests would see this test's values.
        setStandardDefaults(nullptr);
        setMainBundleInfo(std::nullopt);
    }
    // Makes the process appear to run the given version and build until the next call or TearDown.
    static void running(const std::string &version, const std::string &build)
    {
        setMainBundleInfo(InfoDictionary{{"CFBundleShortVersionString", version}, {"CFBundleVersion", build}});
    }
    // Shared with the code under test, so a test can look at, or plant, what is stored.
    std::shared_ptr<platform::defaults::MemorySuite> suite_;
};

TEST(AppVersionTable, BundleTextsGiveFourNumbers)
{
    const struct {
        std::optional<std::string> version, build;
        AppVersion expected;
        const char *string;
    } rows[] = {
        {"2.10", "77", {2, 10, 0, 77}, "2.10.0.77"},
        {"2.10.3.9", "1", {2, 10, 3, 1}, "2.10.3.1"},
        {"1.2b", "5", {1, 0, 0, 5}, "1.0.0.5"},
        {"3.0", std::nullopt, {0, 0, 0, 0}, "0.0.0.0"},
        {std::nullopt, "45", {0, 0, 0, 0}, "0.0.0.0"},
        {"4.1", "45.1", {4, 1, 0, 0}, "4.1.0.0"},
        {"1..2", "+7", {1, 2, 0, 7}, "1.2.0.7"},
        {"", "-3", {0, 0, 0, -3}, "0.0.0.-3"},
        {" 5.1", "+-1", {0, 1, 0, 0}, "0.1.0.0"},
        {"99999999999999999999.2", "9223372036854775807", {0, 2, 0, INT64_MAX}, "0.2.0.9223372036854775807"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.version.value_or("<none>") + " / " + row.build.value_or("<none>"));
        const auto v = AppVersion::from(row.version, row.build);
        EXPECT_EQ(v, row.expected);
        EXPECT_EQ(v.string(), row.string);
    }
    // The two differ only in build, which equality includes and both release comparisons ignore.
    // The patch comparison uses three numbers, the minor one two, so 1.5.9 shares the minor
    // release but not the patch release.
    const AppVersion a{1, 5, 1, 10}, b{1, 5, 1, 11};
    EXPECT_FALSE(a == b);
    EXPECT_TRUE(a.isTheSamePatchRelease(b));
    EXPECT_TRUE(a.isTheSameMinorRelease({1, 5, 9, 0}));
    EXPECT_FALSE(a.isTheSamePatchRelease({1, 5, 9, 0}));
}

TEST(AppVersionTable, LaunchKindsCompareTheVersionAsNumbers)
{
    // The first number that differs, from major to patch, decides the kind, and later ones do not
    // matter: 1.4.9 to 1.5.0 is a feature release although the patch number fell. The build is
    // ignored, so 10 to 11 is the same version, and 1.5.1 build 9 to 1.5.0 build 30 is a
    // downgrade. 4.2 to 4.20 counts as 2 to 20, an increase.
    const struct {
        std::optional<AppVersion> stored;
        AppVersion running;
        AppLaunchType expected;
    } rows[] = {
        {std::nullopt, {1, 0, 0, 1}, AppLaunchType::firstLaunch},
        {AppVersion{1, 4, 9, 1}, {1, 5, 0, 1}, AppLaunchType::featureRelease},
        {AppVersion{1, 5, 0, 1}, {1, 5, 1, 1}, AppLaunchType::maintenenceRelease},
        {AppVersion{1, 9, 9, 1}, {2, 0, 0, 1}, AppLaunchType::landmarkRelease},
        {AppVersion{1, 5, 1, 10}, {1, 5, 1, 11}, AppLaunchType::sameVersion},
        {AppVersion{1, 5, 0, 1}, {1, 4, 9, 1}, AppLaunchType::downgrade},
        {AppVersion{2, 0, 0, 1}, {1, 5, 0, 1}, AppLaunchType::downgrade},
        {AppVersion{1, 5, 1, 9}, {1, 5, 0, 30}, AppLaunchType::downgrade},
        {AppVersion{4, 2, 0, 1}, {4, 20, 0, 1}, AppLaunchType::featureRelease},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.stored ? row.stored->string() : "<none>");
        // Compared as texts, so a failure prints the names of the kinds.
        EXPECT_EQ(text(launchType(row.stored, row.running)), text(row.expected)) << row.running.string();
    }
}

TEST_F(WithEnvironment, LaunchInfoOverTheStoredVersion)
{
    running("1.5", "10");
    EXPECT_EQ(AppLaunchInfo::launchType(), AppLaunchType::firstLaunch);
    EXPECT_EQ(AppLaunchInfo::launchType(), AppLaunchType::firstLaunch) << "reading stores nothing";
    // Only an explicit save moves the stored version. Until then each launchType call compares the
    // running bundle with the last save.
    AppLaunchInfo::saveCurrentAppVersion();
    EXPECT_EQ(AppLaunchInfo::lastAppVersion(), (AppVersion{1, 5, 0, 10}));
    EXPECT_EQ(AppLaunchInfo::launchType(), AppLaunchType::sameVersion);
    running("1.5.1", "11");
    EXPECT_EQ(AppLaunchInfo::launchType(), AppLaunchType::maintenenceRelease);
    running("1.4.9", "12");
    EXPECT_EQ(AppLaunchInfo::launchType(), AppLaunchType::downgrade);
    // Saving also accepts a lower version. The next comparison is therefore 1.4.9 to 2.0, not 1.5
    // to 2.0.
    AppLaunchInfo::saveCurrentAppVersion();
    running("2.0", "13");
    EXPECT_EQ(AppLaunchInfo::launchType(), AppLaunchType::landmarkRelease);

    // The stored form is a binary property list of the four integers, in order.
    const auto stored = suite_->data("AppVersion");
    ASSERT_TRUE(stored);
    const auto json = decodePropertyListRecord(*stored);
    ASSERT_TRUE(json);
    // These are the numbers of the last save, with build 12. Version 2.0 was set as running but
    // never saved.
    EXPECT_EQ(*json, (nlohmann::json{{"major", 1}, {"minor", 4}, {"patch", 9}, {"build", 12}}));

    // Something else under the key reads as never saved.
    ASSERT_TRUE(suite_->set("AppVersion", platform::defaults::Value("1.4.9")));
    // A plain string is not the expected record, even though its text looks like a version, and
    // launchType then behaves as on a first launch.
    EXPECT_EQ(AppLaunchInfo::lastAppVersion(), std::nullopt);
    EXPECT_EQ(AppLaunchInfo::launchType(), AppLaunchType::firstLaunch);
    // A well-formed record that lacks only the build.
    auto partial = encodePropertyListRecord(nlohmann::ordered_json{{"major", 1}, {"minor", 4}, {"patch", 9}});
    ASSERT_TRUE(partial);
    ASSERT_TRUE(suite_->set("AppVersion", platform::defaults::Value(*partial)));
    EXPECT_EQ(AppLaunchInfo::lastAppVersion(), std::nullopt) << "all four keys are required";
}

// ---- orientation ----

class RecordingDelegate final : public OrientationDelegate {
public:
    void orientationDidChange() override { ++changes; }
    // Atomic because samples may be handled on another thread while the test's thread polls in
    // sample().
    std::atomic<int> changes{0};
};

// Drives an OrientationManager with simulated gravity and a hand-moved clock. A test sets the
// gravity, calls sample() to let one period pass, and then reads the orientation or the delegate's
// count.
class OrientationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        clock_ = std::make_shared<platform::dispatch::ManualClock>();
        // The manual clock is installed before the manager is made, so that the manager's sampling
        // follows it from the start.
        platform::dispatch::setClock(clock_);
        phone_ = platform::sensors::SimulatedMotionManager::make();
        manager_ = OrientationManager::make(phone_);
        delegate_ = std::make_shared<RecordingDelegate>();
        manager_->setDelegate(delegate_);
    }
    void TearDown() override
    {
        // The manager goes first, while the clock it was made under is still installed.
        manager_.reset();
        platform::dispatch::setClock(nullptr);
    }
    // One sample period; true when the sample count grew.
    bool sample(std::chrono::milliseconds wait = std::chrono::seconds(5))
    {
        // Read before the clock moves; a sample handled quickly would otherwise already be in the
        // count and look as if it never came.
        const auto before = manager_->samplesHandled();
        clock_->advance(std::chrono::milliseconds(500));
        // The deadline uses real time because the manual clock stands still between calls to
        // advance.
        const auto deadline = std::chrono::steady_clock::now() + wait;
        while (manager_->samplesHandled() == before && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        // The count is read once more, so a sample that lands just as the deadline passes still
        // counts.
        return manager_->samplesHandled() > before;
    }
    std::shared_ptr<platform::dispatch::ManualClock> clock_;
    std::shared_ptr<platform::sensors::SimulatedMotionManager> phone_;
    std::shared_ptr<OrientationManager> manager_;
    std::shared_ptr<RecordingDelegate> delegate_;
};

TEST_F(OrientationTest, GravityAlongEachAxisAndNearADiagonal)
{
    EXPECT_EQ(manager_->currentDeviceOrientation(), DeviceOrientation::portrait) << "starts as the phone is held";
    const double nan = std::nan("");
    const double inf = INFINITY;
    // An axis decides when its magnitude reaches 0.75, the limit included, and x is tested before
    // y: (-0.8, 0.9) is landscapeLeft although y is larger. Positive x means landscapeRight,
    // negative y portrait. Near the diagonal a unit vector has components of about 0.69 and 0.72,
    // both below the limit, so nothing changes. A NaN x discards the sample even though its y of
    // -1 alone would mean portrait.
    const struct {
        const char *name;
        platform::sensors::Acceleration g;
        std::optional<DeviceOrientation> expected;  // none: unchanged
    } rows[] = {
        {"right side down", {0.8, 0.1, 0}, DeviceOrientation::landscapeRight},
        {"left side down, x decides first", {-0.8, 0.9, 0}, DeviceOrientation::landscapeLeft},
        {"upright", {0.1, -0.9, 0}, DeviceOrientation::portrait},
        {"upside down", {0.2, 0.76, 0}, DeviceOrientation::portraitUpsideDown},
        {"x exactly at the threshold", {0.75, 0, 0}, DeviceOrientation::landscapeRight},
        {"y exactly at the threshold", {0, -0.75, 0}, DeviceOrientation::portrait},
        {"inside the band", {0.74, -0.74, 0}, std::nullopt},
        {"near the diagonal", platform::sensors::uprightGravity(std::numbers::pi / 4 - 0.02), std::nullopt},
        {"flat on the table", {0, 0, -1}, std::nullopt},
        {"not a number", {nan, -1, 0}, std::nullopt},
        {"infinite", {inf, 0, 0}, std::nullopt},
        {"infinite y", {0, -inf, 0}, std::nullopt},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // No row expects faceUp, so an accepted sample is always a change and an ignored one
        // leaves this value visible.
        manager_->setCurrentDeviceOrientation(DeviceOrientation::faceUp);
        // Cleared after the setter above, since that assignment may itself be reported as a
        // change.
        delegate_->changes = 0;
        phone_->setGravity(row.g);
        // Waiting for the sample to be handled makes the "unchanged" rows meaningful: the reading
        // was processed and rejected, not merely late.
        ASSERT_TRUE(sample());
        EXPECT_EQ(manager_->currentDeviceOrientation(), row.expected.value_or(DeviceOrientation::faceUp));
        EXPECT_EQ(delegate_->changes, row.expected ? 1 : 0);
        ASSERT_TRUE(sample());
        EXPECT_EQ(delegate_->changes, row.expected ? 1 : 0) << "the same orientation again reports nothing";
    }
    manager_->setCurrentDeviceOrientation(DeviceOrientation::faceUp);
    delegate_->changes = 0;
    // The setter follows the same rule as the samples: assigning the current value reports
    // nothing.
    manager_->setCurrentDeviceOrientation(DeviceOrientation::faceUp);
    EXPECT_EQ(delegate_->changes, 0);
}

TEST_F(OrientationTest, PausedWhileTheAppIsInactive)
{
    // Shows that samples do arrive before the pause, so their absence afterwards is due to the
    // notification.
    ASSERT_TRUE(sample());
    application::post(application::Notification::willResignActive);
    // This gravity would turn the orientation to landscapeRight, so a sample that slipped through
    // would show in the check below.
    phone_->setGravity({1, 0, 0});
    // No timer runs, so a short real-time look is enough to see nothing arrive.
    EXPECT_FALSE(sample(std::chrono::milliseconds(200))) << "no samples while inactive";
    EXPECT_EQ(manager_->currentDeviceOrientation(), DeviceOrientation::portrait);
    // Becoming active resumes sampling, and the gravity set during the pause takes effect with the
    // next sample.
    application::post(application::Notification::didBecomeActive);
    ASSERT_TRUE(sample());
    EXPECT_EQ(manager_->currentDeviceOrientation(), DeviceOrientation::landscapeRight);
    // Without a delegate changes are still stored.
    delegate_.reset();
    phone_->setGravity({-1, 0, 0});
    ASSERT_TRUE(sample());
    EXPECT_EQ(manager_->currentDeviceOrientation(), DeviceOrientation::landscapeLeft);
}

// ---- push notifications ----

struct PushLog {
    // The call log belongs to the test, because the receiver owns the provider that writes to it.
    std::vector<std::string> lines;
};

// Writes one line for each call, so that a single comparison checks both the calls and their
// order.
class RecordingPushProvider final : public PushNotificationProvider {
public:
    explicit RecordingPushProvider(PushLog &log) : log_(log) {}
    std::uint32_t presentationOptions() const override
    {
        log_.lines.push_back("options");
        // The answer depends on the title remembered by willPresent. If the options were asked for
        // first, the remembered title would not yet be "quiet" and the result would be banner and
        // sound.
        return lastTitle_ == "quiet" ? 0u : std::uint32_t(presentBanner | presentSound);
    }
    void configure() override { log_.lines.push_back("configure"); }
    void willPresent(const PushNotification &n) override
    {
        lastTitle_ = n.title;
        log_.lines.push_back("willPresent " + n.title);
    }
    void didReceive(const PushNotification &n) override { log_.lines.push_back("didReceive " + n.title); }
    // Only the length of the token is logged, not its bytes.
    void setToken(const std::vector<std::uint8_t> &t) override { log_.lines.push_back("token " + std::to_string(t.size())); }

private:
    PushLog &log_;
    std::string lastTitle_;
};

TEST_F(WithEnvironment, PushReceiverForwardsInOrder)
{
    PushLog log;
    auto center = std::make_shared<UserNotificationCenter>(suite_);
    UserNotificationCenter::setCurrent(center);
    auto receiver = std::make_shared<PushNotificationReceiver>(std::make_unique<RecordingPushProvider>(log));
    receiver->setup();
    // A second setup configures the provider again, as the two "configure" lines below show, and
    // the receiver stays the center's delegate.
    receiver->setup();
    EXPECT_EQ(center->delegate(), receiver);
    // Starts at something other than 0, so a handler that is never called cannot pass for one that
    // was given 0.
    std::uint32_t shown = 99;
    center->delegate()->willPresent({"1", "quiet", "", {}}, [&](std::uint32_t o) { shown = o; });
    EXPECT_EQ(shown, 0u) << "the provider chose after seeing the notification";
    bool completed = false;
    // The completion has run by the time didReceive returns; the next line checks it without
    // waiting.
    center->delegate()->didReceive({{"2", "opened", "", {}}, "default"}, [&] { completed = true; });
    EXPECT_TRUE(completed);
    receiver->setToken({1, 2, 3});
    EXPECT_EQ(log.lines, (std::vector<std::string>{"configure", "configure", "willPresent quiet", "options",
                                                   "didReceive opened", "token 3"}));
    // The current center is process-wide and the fixture's TearDown does not reset it, so the test
    // does.
    UserNotificationCenter::setCurrent(nullptr);
}

TEST_F(WithEnvironment, PermissionIsAskedOnceAndRegistrationHappensRegardless)
{
    int asked = 0;
    // Stands for the permission dialog: it counts how often the user is asked and always refuses.
    // The options must arrive exactly as they were passed to registration.
    auto center = std::make_shared<UserNotificationCenter>(suite_, [&](std::uint32_t options) {
        ++asked;
        EXPECT_EQ(options, std::uint32_t(badge | sound | alert));
        return false;  // the user says no
    });
    UserNotificationCenter::setCurrent(center);
    auto registrar = std::make_shared<RecordingRemoteRegistrar>();
    std::vector<bool> answers;
    // Both registrations are started before the main queue runs, so neither has an answer yet when
    // the second one is made.
    for (int i = 0; i < 2; ++i)
        PushNotificationReceiver::registerForPushNotifications(badge | sound | alert, registrar,
                                                               [&](bool granted) { answers.push_back(granted); });
    EXPECT_TRUE(answers.empty()) << "the work waits for the main queue";
    // Runs the queued work on this thread until both answers are in.
    ASSERT_TRUE(platform::dispatch::MainQueue::runUntil([&] { return answers.size() == 2; }));
    EXPECT_EQ(answers, (std::vector<bool>{false, false}));
    // The second registration gets its refusal without asking again.
    EXPECT_EQ(asked, 1);
    // Both attempts reach the registrar although permission was denied.
    EXPECT_EQ(registrar->registrations(), 2);
    // Starts at the opposite of the expected status, so a callback that never runs would be
    // noticed.
    AuthorizationStatus status = AuthorizationStatus::authorized;
    PushNotificationReceiver::getAuthorizationStatus([&](AuthorizationStatus s) { status = s; });
    EXPECT_EQ(status, AuthorizationStatus::denied);
    UserNotificationCenter::setCurrent(nullptr);
}

// ---- rating prompt ----

TEST_F(WithEnvironment, RatingPromptOncePerBuildAtTheThreshold)
{
    auto prompter = std::make_shared<RecordingReviewPrompter>();
    struct Step {
        const char *build;
        // The count held in the defaults after this completion, not before it.
        std::int64_t stored;
        int prompts;  // requests so far
    };
    // One requester lives through all the steps of a run. The suite and the prompter are captured
    // by reference, so later runs use the ones put in place between them.
    auto run = [&](std::int64_t threshold, std::vector<Step> steps) {
        RatingRequester requester(threshold, "exports", suite_, prompter);
        for (std::size_t i = 0; i < steps.size(); ++i) {
            SCOPED_TRACE("completion " + std::to_string(i + 1) + " in build " + steps[i].build);
            // Set before each completion, because the build can change while the same requester
            // goes on; the "13" steps below depend on that being noticed.
            running("3.1", steps[i].build);
            requester.processCompleted();
            EXPECT_EQ(suite_->integer("exports"), steps[i].stored);
            EXPECT_EQ(prompter->requests(), steps[i].prompts);
        }
    };
    // With threshold 3, build 12 counts 1, 2, 3 and prompts on the third, leaving 3 stored. Once a
    // build has been prompted, its next completion sets the count to 0 and further ones keep it
    // there. Build 13 therefore starts from 0 and prompts at its own third completion.
    run(3, {{"12", 1, 0}, {"12", 2, 0}, {"12", 3, 1}, {"12", 0, 1}, {"12", 0, 1},
            {"13", 1, 1}, {"13", 2, 1}, {"13", 3, 2}, {"13", 0, 2}});
    // The build is remembered as text, and only the latest one prompted is kept.
    EXPECT_EQ(suite_->string("latestVersionPromptedForReview"), "13");

    // The third completion right before an update: the new build asks at once.
    SetUp();
    // A new prompter as well, since the expected prompts in each run are totals that start from 0.
    prompter = std::make_shared<RecordingReviewPrompter>();
    // The 3 left by build 12 becomes 4 in build 13. The prompt comes at the threshold or above it,
    // not only on an exact match, so it appears on the first completion.
    run(3, {{"12", 1, 0}, {"12", 2, 0}, {"12", 3, 1}, {"13", 4, 2}, {"13", 0, 2}});

    SetUp();
    prompter = std::make_shared<RecordingReviewPrompter>();
    // The smallest useful case: the first completion prompts and the second clears the count.
    run(1, {{"20", 1, 1}, {"20", 0, 1}});

    // Without a build number the build counts as prompted: never asked.
    SetUp();
    prompter = std::make_shared<RecordingReviewPrompter>();
    setMainBundleInfo(std::nullopt);
    RatingRequester noBuild(1, "exports", suite_, prompter);
    noBuild.processCompleted();
    noBuild.processCompleted();
    EXPECT_EQ(prompter->requests(), 0);
    // Both completions leave the count at 0, the same as for a build that was already prompted.
    EXPECT_EQ(suite_->integer("exports"), 0);

    // A count at the largest integer stays there.
    ASSERT_TRUE(suite_->set("exports", platform::defaults::Value(std::int64_t(INT64_MAX))));
    // A build that has not been prompted, so the completion goes through counting instead of
    // clearing.
    running("3.1", "30");
    RatingRequester full(5, "exports", suite_, prompter);
    full.processCompleted();
    // Adding one would overflow the signed integer, so the count is held at its maximum. It is
    // still above the threshold of 5, and the prompt appears.
    EXPECT_EQ(suite_->integer("exports"), INT64_MAX);
    EXPECT_EQ(prompter->requests(), 1);
}

}  // namespace
