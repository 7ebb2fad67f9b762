/*
 * Drives the intent router with links and user activities and compares what reaches a recording
 * delegate, the analytics logger and the log. Most tests register the delegate first and look at
 * the calls right after; the waiting tests register it late, to see what the router kept and in
 * which order it hands it over. Analytics, the routing entry and the main queue are shared by the
 * whole process, so the fixture sets them up and clears them around each test. Presets are real
 * files in a temporary folder that the router is given.
 */
#include <App/Intents/IntentRouter.h>

#include <App/Services/RecordingServices.h>
#include <Platform/Dispatch/Dispatch.h>
#include <Platform/Log/Log.h>

#include "RecordingIntentsDelegate.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using intents_test::RecordingIntentsDelegate;
using Calls = std::vector<std::string>;

std::vector<std::uint8_t> bytesOf(std::string_view text) { return {text.begin(), text.end()}; }

// Gives each test a new router, delegate and analytics logger. The delegate is not registered
// here, because some tests need requests to arrive before it does; the others call
// registerDelegate() first.
class IntentRouterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The folder has a fixed name and keeps its files from test to test. Names that stand for
        // absent presets, such as "Missing", must therefore not be written by any test.
        folder_ = fs::temp_directory_path() / "presets";
        fs::create_directories(folder_);
        analytics_ = std::make_shared<app::RecordingAnalyticsLogger>();
        app::OutsideServices::setAnalytics(analytics_);
        router_ = std::make_unique<app::IntentRouter>(folder_);
        delegate_ = std::make_shared<RecordingIntentsDelegate>();
    }
    void TearDown() override
    {
        // Queued work runs first, while the router and delegate still exist. Only then are the
        // process-wide entry and services cleared, so that nothing carries over into the next
        // test.
        platform::dispatch::MainQueue::drain();
        app::IntentRoutingEntry::setCaptureIntentsDelegate({});
        app::IntentRoutingEntry::setRouter({});
        app::OutsideServices::reset();
    }
    void writePreset(const std::string &name, std::string_view json)
    {
        // The stream is a temporary, so the file is flushed and closed by the end of this
        // statement and the router can read it at once.
        std::ofstream(folder_ / (name + ".json"), std::ios::binary) << json;
    }
    void registerDelegate() { router_->setCaptureIntentsDelegate(delegate_); }
    std::vector<std::string> events() const
    {
        std::vector<std::string> names;
        for (const auto &e : analytics_->events())
            names.push_back(e.name);
        return names;
    }
    // What a link does to a registered coordinator, with the queued work run.
    Calls route(std::string_view url)
    {
        // Cleared first, so the result holds only what this link caused. Notices are not cleared
        // here; a test that compares them has to do so itself.
        delegate_->calls.clear();
        router_->handle(url);
        platform::dispatch::MainQueue::drain();
        return delegate_->calls;
    }

    fs::path folder_;
    std::shared_ptr<app::RecordingAnalyticsLogger> analytics_;
    std::unique_ptr<app::IntentRouter> router_;
    std::shared_ptr<RecordingIntentsDelegate> delegate_;
};

// Each row gives a link, the calls it must cause and whether it counts as opened from a widget.
// Hosts and the source value are case-sensitive: "Photo" causes no call, and "WIDGET" is not
// counted.
TEST_F(IntentRouterTest, LinksByHost)
{
    registerDelegate();
    writePreset("Slow Mo", R"({"name":"Slow Mo","captureMode":1,"timerState":0,"flash":0})");
    // Names as the widgets write them into their links (every reserved byte escaped).
    writePreset("Night Sky é", R"({"name":"Night Sky é","captureMode":3,"timerState":0,"flash":0})");
    writePreset("A&B=C+D", R"({"name":"A&B=C+D","captureMode":0,"timerState":0,"flash":0})");
    struct Case {
        std::string_view url;
        Calls calls;
        bool countedAsWidget;
    };
    const Case cases[] = {
        {"vantorcapture://photo?source=widget", {"switchMode 0"}, true},
        {"vantorcapture://video", {"switchMode 1"}, false},
        {"vantorcapture://slowshutter?source=widget", {"switchMode 2"}, true},
        {"vantorcapture://timelapse?source=widget", {"switchMode 3"}, true},
        {"vantorcapture://Photo?source=widget", {}, true},
        {"vantorcapture://camera?sensor=%2B2&source=widget", {"selectSensor 2"}, true},
        {"vantorcapture://camera?sensor=+2&source=widget", {"selectSensor 2"}, true},
        {"vantorcapture://camera?sensor=1&source=widget", {"selectSensor 1"}, true},
        {"vantorcapture://camera?sensor=-0", {"selectSensor 0"}, false},
        {"vantorcapture://camera?sensor=4&source=widget", {}, false},
        {"vantorcapture://camera?sensor=1.0&source=widget", {}, false},
        {"vantorcapture://camera?sensor=&source=widget", {}, false},
        {"vantorcapture://camera?sensor=99999999999999999999&source=widget", {}, false},
        {"vantorcapture://camera?source=widget", {}, false},
        {"vantorcapture://event?id=hdmi_ssd", {"showMediaLocationSettings"}, false},
        {"vantorcapture://event?id=other&source=widget", {}, true},
        {"vantorcapture://event?source=widget", {}, false},
        {"vantorcapture://preset?name=Slow%20Mo&source=widget", {"applyPreset Slow Mo"}, true},
        {"vantorcapture://preset?name=Night%20Sky%20%C3%A9&source=widget", {"applyPreset Night Sky é"}, true},
        {"vantorcapture://preset?name=A%26B%3DC%2BD&source=widget", {"applyPreset A&B=C+D"}, true},
        {"vantorcapture://preset?name=Missing&source=widget", {}, false},
        {"vantorcapture://preset?source=widget", {}, false},
        {"vantorcapture://preset?name=..%2FSlow%20Mo&source=widget", {}, false},
        {"vantorcapture://somewhere?source=widget", {}, true},
        {"vantorcapture://somewhere?source=WIDGET", {}, false},
        {"vantorcapture://?source=widget", {}, true},
        {"vantorcapture:photo?source=widget", {}, false},
        {"vantorcapture://photo?source=%zz", {}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.url);
        // The logger keeps the events of all rows, so each row is judged by how many it adds.
        const auto before = analytics_->events().size();
        EXPECT_EQ(route(c.url), c.calls);
        const auto after = analytics_->events();
        // A fatal check on purpose: it leaves the test before back() below could be called on an
        // empty list.
        ASSERT_EQ(after.size() - before, c.countedAsWidget ? 1u : 0u);
        if (c.countedAsWidget) {
            EXPECT_EQ(after.back().name, "widget_opened_app");
            EXPECT_TRUE(after.back().parameters.empty());
        }
    }
}

// A link the app cannot act on shows a short notice and logs its host and the reason;
// one it acts on shows none.
TEST_F(IntentRouterTest, ALinkThatCannotBeOpenedShowsANoticeAndLogsItsHostAndReason)
{
    registerDelegate();
    writePreset("Slow Mo", R"({"name":"Slow Mo","captureMode":1,"timerState":0,"flash":0})");
    writePreset("Broken", R"({"name":"Broken","flash":0})");
    // The notice shows the preset name in capitals and shortens a long one to 16 characters and an
    // ellipsis, while the log line keeps it whole and in its own case. A link that cannot be
    // parsed is logged with an empty host, since no host was ever read. "Broken" does exist but
    // lacks timerState, so its reason is the decoder's message and not a missing preset.
    const struct {
        std::string_view url;
        const char *notice;  // null: opened
        const char *logged;
    } cases[] = {
        {"vantorcapture://somewhere?source=widget", "UNKNOWN LINK",
         "Link not opened (host \"somewhere\"): the app does not know this link"},
        {"vantorcapture://preset?name=Missing", "NO PRESET \"MISSING\"",
         "Link not opened (host \"preset\"): no preset named \"Missing\""},
        {"vantorcapture://preset?name=Broken", "PRESET \"BROKEN\" UNREADABLE",
         "Link not opened (host \"preset\"): the preset \"Broken\" cannot be read: type mismatch at \"timerState\": expected a finite number"},
        {"vantorcapture://preset?name=..%2FSlow%20Mo", "NOT A PRESET NAME",
         "Link not opened (host \"preset\"): the preset name is not a file name"},
        {"vantorcapture://preset", "NO PRESET IN THE LINK",
         "Link not opened (host \"preset\"): the link names no preset"},
        {"vantorcapture://photo?source=%zz", "UNREADABLE LINK",
         "Link not opened (host \"\"): the link cannot be read"},
        {"vantorcapture:photo", "UNKNOWN LINK",
         "Link not opened (host \"\"): the link names no action"},
        {"vantorcapture://camera?sensor=7", "NO SUCH CAMERA",
         "Link not opened (host \"camera\"): no camera \"7\""},
        {"vantorcapture://preset?name=Slow%20Mo", nullptr, nullptr},
        {"vantorcapture://video", nullptr, nullptr},
        {"vantorcapture://preset?name=A%20very%20long%20preset%20name", "NO PRESET \"A VERY LONG PRES\u2026\"",
         "Link not opened (host \"preset\"): no preset named \"A very long preset name\""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.url);
        delegate_->notices.clear();
        // The log belongs to the process, so entries from earlier rows would otherwise appear in
        // this row's lines.
        platform::log::LogStore::currentProcess().clear();
        route(c.url);
        std::vector<std::string> lines;
        // Only the general category is compared, so messages that other subsystems write do not
        // disturb the result.
        const auto entries = platform::log::LogStore::currentProcess().entries(
            std::chrono::system_clock::now() - std::chrono::hours(1),
            [](const platform::log::Entry &e) { return e.subsystem.ends_with(".general"); });
        // If the log cannot be read, this loops over an empty list, and a row that expects a line
        // then fails in the comparison below.
        for (const auto &e : entries.value_or(std::vector<platform::log::Entry>{}))
            lines.push_back(e.message);
        if (!c.notice) {
            EXPECT_TRUE(delegate_->notices.empty());
            EXPECT_TRUE(lines.empty());
            continue;
        }
        EXPECT_EQ(delegate_->notices, std::vector<std::string>{c.notice});
        EXPECT_EQ(lines, std::vector<std::string>{c.logged});
    }

}

// The failure happens while nobody can show it. Registering the delegate must deliver the kept
// notice straight away, as the queue is not drained in between.
TEST_F(IntentRouterTest, ANoticeWaitsForTheCoordinator)
{
    router_->handle("vantorcapture://preset?name=Missing");
    registerDelegate();
    EXPECT_EQ(delegate_->notices, std::vector<std::string>{"NO PRESET \"MISSING\""});
}

// Opening a link may switch modes or apply settings but must not take a picture or start a
// recording; that is left to activities. The last three hosts resemble shortcut and intent names,
// to show that such a name gains nothing by arriving in a link.
TEST_F(IntentRouterTest, ALinkNeverCaptures)
{
    registerDelegate();
    writePreset("P", R"({"name":"P","timerState":0,"flash":0})");
    for (std::string_view host : {"photo", "video", "slowshutter", "timelapse", "preset?name=P", "camera?sensor=0",
                                  "event?id=hdmi_ssd", "takephoto", "siri.takephoto", "TriggerShutterIntent"}) {
        // Checks the names of the recorded calls: those that capture start with "take" or are
        // "triggerShutter". A link that causes no call passes as well.
        for (const auto &call : route("vantorcapture://" + std::string(host)))
            EXPECT_FALSE(call.starts_with("take") || call == "triggerShutter") << host << ": " << call;
    }
}

// Without a delegate the router keeps one capture intent, one preset and one locked-capture
// activity, each the latest of its sort. Registration hands them over in that order, whatever
// order they came in, and empties the three places.
TEST_F(IntentRouterTest, RequestsWaitForTheCoordinator)
{
    writePreset("First", R"({"name":"First","timerState":0,"flash":0})");
    writePreset("Second", R"({"name":"Second","timerState":0,"flash":0})");
    router_->handle("vantorcapture://preset?name=First");
    // Replaces "First", which is why only "Second" is applied below.
    router_->handle("vantorcapture://preset?name=Second");
    // Takes the place for capture intents, so the waiting preset is untouched.
    router_->handle("vantorcapture://photo");
    EXPECT_EQ(router_->captureIntentWaiting(), app::IntentType::photoMode);
    router_->handle(app::UserActivity{app::takePhotoActivityType(), {}});
    EXPECT_EQ(router_->captureIntentWaiting(), app::IntentType::takePhoto) << "the shortcut replaces the link";
    // Never kept: a sensor, an event.
    router_->handle("vantorcapture://camera?sensor=1");
    router_->handle("vantorcapture://event?id=hdmi_ssd");
    // A locked capture's hand-over waits too, the latest one.
    router_->handle(app::UserActivity{std::string(app::kLockedCameraCaptureActivityType), {{"n", "first"}}});
    router_->handle(app::UserActivity{std::string(app::kLockedCameraCaptureActivityType), {{"n", "second"}}});
    // Run before the delegate exists, to show that draining the queue does not lose what is
    // waiting.
    platform::dispatch::MainQueue::drain();

    registerDelegate();
    // The sensor and the event are absent because they were dropped on arrival. The photo link is
    // absent because the shortcut took its place.
    EXPECT_EQ(delegate_->calls, (Calls{"takePhoto", "applyPreset Second", "applyLockScreenSettings second"}));
    EXPECT_FALSE(router_->captureIntentWaiting());
    EXPECT_FALSE(router_->presetWaiting());
    EXPECT_FALSE(router_->lockedCaptureActivityWaiting());
    // The links above carry no widget source, so the shortcut's event is the only one.
    EXPECT_EQ(events(), (std::vector<std::string>{"siri_shortcut_take_a_picture"}));

    // A coordinator that goes away leaves the router holding requests again.
    delegate_.reset();
    router_->handle("vantorcapture://video");
    EXPECT_EQ(router_->captureIntentWaiting(), app::IntentType::videoMode);
    EXPECT_FALSE(router_->captureIntentsDelegate());
}

// Activities reach a registered delegate before handle() returns; the queue is not drained here.
// Payloads are read by type: a preset counts only as bytes, and a mode given as text is treated
// like no mode.
TEST_F(IntentRouterTest, Activities)
{
    registerDelegate();
    const std::string preset = R"({"name":"Handed","captureMode":2,"timerState":0,"flash":0})";
    struct Case {
        const char *what;
        app::UserActivity activity;
        Calls calls;
    };
    // Shutter modes are numbered from 1, unlike the modes in the link test, where photo is 0: mode
    // 2 here takes a video, which is "switchMode 1" there. Mode 4 and any unknown, missing or
    // mistyped mode end in the plain trigger, whereas an activity with an unusable preset does
    // nothing.
    const Case cases[] = {
        {"take a photo", {app::takePhotoActivityType(), {}}, {"takePhoto"}},
        {"take a video", {app::takeVideoActivityType(), {}}, {"takeVideo"}},
        {"open app with a preset", {"OpenAppIntent", {{"data", bytesOf(preset)}}}, {"applyPreset Handed"}},
        {"open preset", {"OpenPresetIntent", {{"data", bytesOf(preset)}}}, {"applyPreset Handed"}},
        {"a preset as text, not bytes", {"OpenPresetIntent", {{"data", preset}}}, {}},
        {"bytes that are no preset", {"OpenAppIntent", {{"data", bytesOf(R"({"name":"x"})")}}}, {}},
        {"no user info", {"OpenAppIntent", {}}, {}},
        {"shutter, mode 1", {"TriggerShutterIntent", {{"mode", std::int64_t(1)}}}, {"takePhoto"}},
        {"shutter, mode 2", {"TriggerShutterIntent", {{"mode", std::int64_t(2)}}}, {"takeVideo"}},
        {"shutter, mode 3", {"TriggerShutterIntent", {{"mode", std::int64_t(3)}}}, {"takeSlowShutter"}},
        {"shutter, mode 4", {"TriggerShutterIntent", {{"mode", std::int64_t(4)}}}, {"triggerShutter"}},
        {"shutter, mode 0", {"TriggerShutterIntent", {{"mode", std::int64_t(0)}}}, {"triggerShutter"}},
        {"shutter, mode 9", {"TriggerShutterIntent", {{"mode", std::int64_t(9)}}}, {"triggerShutter"}},
        {"shutter, mode as text", {"TriggerShutterIntent", {{"mode", std::string("2")}}}, {"triggerShutter"}},
        {"shutter, no user info", {"TriggerShutterIntent", {}}, {"triggerShutter"}},
        {"locked capture", {std::string(app::kLockedCameraCaptureActivityType), {}}, {"applyLockScreenSettings"}},
        {"an unknown type", {"com.vantor.capture.siri.takePhoto", {}}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        delegate_->calls.clear();
        router_->handle(c.activity);
        EXPECT_EQ(delegate_->calls, c.calls);
    }
    // Compared once for the whole table. Shutter modes 1 and 2 cause the same calls as the two
    // shortcuts but add no event, so each name appears once.
    EXPECT_EQ(events(), (std::vector<std::string>{"siri_shortcut_take_a_picture", "siri_shortcut_take_a_video"}));
}

// After install(), links and activities given to the static entry reach this router, and the
// delegate registered with the router can be found through the entry. TearDown clears both again.
TEST_F(IntentRouterTest, InstalledItTakesWhatTheEntryIsHanded)
{
    router_->install();
    registerDelegate();
    app::IntentRoutingEntry::handle(std::string("vantorcapture://video"));
    app::IntentRoutingEntry::handle(app::UserActivity{"TriggerShutterIntent", {}});
    EXPECT_EQ(delegate_->calls, (Calls{"switchMode 1", "triggerShutter"}));
    EXPECT_EQ(app::IntentRoutingEntry::captureIntentsDelegate(), delegate_) << "the background step finds it";
}

// Accepts plain digits with an optional plus sign and leading zeros, so "002" is 2. Blanks,
// hexadecimal, exponents and a sign without digits are refused, as are 4, one past the last
// sensor, and 9223372036854775808, one more than a signed 64-bit integer holds.
TEST(SensorQuery, Numbers)
{
    EXPECT_EQ(app::sensorFromQuery("3"), app::CameraSensor::front);
    EXPECT_EQ(app::sensorFromQuery("+0"), app::CameraSensor::wide);
    EXPECT_EQ(app::sensorFromQuery("002"), app::CameraSensor::ultraWide);
    for (std::string_view bad : {"", "+", "-1", " 1", "1 ", "0x1", "1e0", "4", "9223372036854775808"})
        EXPECT_FALSE(app::sensorFromQuery(bad)) << bad;
}

}  // namespace
