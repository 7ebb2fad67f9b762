// Local notifications. The desktop notifier against a notification server written
// here from the interface's description (org.freedesktop.Notifications: Notify,
// GetCapabilities, GetServerInformation, CloseNotification) on a private bus; the
// center on the virtual clock, with its waiting requests kept across launches.

#include <Platform/Dispatch/Dispatch.h>
#include <Platform/Notifications/Notifications.h>

#include <Testing/DBusMock.h>

#include <gtest/gtest.h>

#include <sdbus-c++/sdbus-c++.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <unistd.h>

namespace {

using namespace platform::notifications;
using namespace std::chrono_literals;
using platform::dispatch::MainQueue;

// A notification server: records each Notify and answers ids 1, 2, 3, … (or the
// given error).
class NotificationServer {
public:
    // The arguments of Notify that the tests check; icon, actions and hints are not kept.
    struct Call {
        std::string appName;
        std::uint32_t replacesId;
        std::string summary, body;
        std::int32_t expireTimeout;
    };

    // Takes the well-known name on the bus and answers from the connection's own thread. With
    // `failWith` set, each Notify fails under that D-Bus error name and is not recorded.
    NotificationServer(const std::string &address, std::optional<std::string> failWith = {})
        : connection_(sdbus::createSessionBusConnectionWithAddress(address))
    {
        connection_->requestName("org.freedesktop.Notifications");
        object_ = sdbus::createObject(*connection_, "/org/freedesktop/Notifications");
        const char *iface = "org.freedesktop.Notifications";
        object_->registerMethod("Notify").onInterface(iface).implementedAs(
            [this, failWith](const std::string &appName, std::uint32_t replacesId, const std::string &,
                             const std::string &summary, const std::string &body, const std::vector<std::string> &,
                             const std::map<std::string, sdbus::Variant> &, std::int32_t expireTimeout) {
                // An sdbus::Error thrown from a handler goes back to the caller as an error reply
                // with this name.
                if (failWith)
                    throw sdbus::Error(*failWith, "refused by the test");
                std::lock_guard lock(mutex_);
                calls_.push_back({appName, replacesId, summary, body, expireTimeout});
                // A replacement keeps its id and only new notifications count up, so the first
                // gets 1 and the next new one 2.
                return replacesId ? replacesId : ++lastId_;
            });
        object_->registerMethod("GetCapabilities").onInterface(iface).implementedAs([] {
            return std::vector<std::string>{"body"};
        });
        object_->registerMethod("GetServerInformation")
            .onInterface(iface)
            .implementedAs([] { return std::make_tuple(std::string("test"), std::string("vantor"), std::string("1"),
                                                       std::string("1.2")); });
        object_->registerMethod("CloseNotification").onInterface(iface).implementedAs([](std::uint32_t) {});
        object_->finishRegistration();
        // Started last, so that no call is handled before the methods are registered.
        connection_->enterEventLoopAsync();
    }
    // Stops the loop's thread before the members it uses are destroyed.
    ~NotificationServer() { connection_->leaveEventLoop(); }

    std::vector<Call> calls() const
    {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    std::unique_ptr<sdbus::IConnection> connection_;
    // Declared after the connection, so it is destroyed before the connection it is registered on.
    std::unique_ptr<sdbus::IObject> object_;
    // Notify runs on the event loop's thread while the test reads the calls from its own.
    mutable std::mutex mutex_;
    std::vector<Call> calls_;
    std::uint32_t lastId_ = 0;
};

class DesktopNotifierTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // start() gives the reason why no private bus can run, or an empty text on success.
        // Without a bus the tests are skipped and do not fail.
        if (auto why = bus_.start(); !why.empty())
            GTEST_SKIP() << why;
    }
    testing_support::DBusMockBus bus_;
};

TEST_F(DesktopNotifierTest, ShowsOnTheServerAndReplacesByIdentifier)
{
    NotificationServer server(bus_.address());
    auto notifier = makeDesktopNotifier("Vantor Capture", bus_.address());
    for (const auto &n : {Notification{"UpdateAvailableAlert", "Case Update Available", "first"},
                          Notification{"Other", "Other title", "other"},
                          Notification{"UpdateAvailableAlert", "Case Update Available", "again"}}) {
        const auto shown = notifier->show(n);
        ASSERT_TRUE(shown) << shown.error().text();
    }
    const auto calls = server.calls();
    ASSERT_EQ(calls.size(), 3u);
    struct Expected {
        std::uint32_t replacesId;
        const char *summary, *body;
    };
    // The first Notify was answered with id 1 and "Other" with 2. The third repeats the first
    // identifier and must therefore send 1, not the latest id.
    const Expected expected[] = {{0, "Case Update Available", "first"}, {0, "Other title", "other"},
                                 {1, "Case Update Available", "again"}};
    for (std::size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(calls[i].appName, "Vantor Capture");
        EXPECT_EQ(calls[i].replacesId, expected[i].replacesId) << "the same identifier replaces what it showed";
        EXPECT_EQ(calls[i].summary, expected[i].summary);
        EXPECT_EQ(calls[i].body, expected[i].body);
        EXPECT_EQ(calls[i].expireTimeout, -1) << "the server's own expiry";
    }
}

TEST_F(DesktopNotifierTest, FailuresAreTyped)
{
    // `bus` chooses between the private bus by address and the environment's session bus; `server`
    // says whether something there answers Notify.
    struct Case {
        const char *name;
        bool bus, server;
        std::optional<std::string> serverError;
        NotificationError::Kind kind;
    };
    const Case cases[] = {
        {"no session bus", false, false, std::nullopt, NotificationError::Kind::noBus},
        {"nothing shows notifications", true, false, std::nullopt, NotificationError::Kind::noServer},
        {"the server refuses", true, true, "org.freedesktop.Notifications.Error.Failed",
         NotificationError::Kind::refused},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Lives for one case only, so its name is off the bus again before the next case.
        std::unique_ptr<NotificationServer> server;
        if (c.server)
            server = std::make_unique<NotificationServer>(bus_.address(), c.serverError);
        // The app's own way to the session bus, pointed at nothing (sdbus-c++ keeps the
        // bus of a failed connection to a given address, so that way is not taken here).
        std::optional<std::string> address;
        // Left empty, the notifier asks for the session bus, which is found through the
        // environment variable changed below. With an address given, that variable plays no part.
        if (c.bus)
            address = bus_.address();
        const char *previous = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        // Copied, because the pointer from getenv may not survive the setenv that follows.
        const std::string saved = previous ? previous : "";
        ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/vantor-bus", 1);
        const auto shown = makeDesktopNotifier("Vantor Capture", address)->show({"id", "title", "body"});
        if (previous)
            ::setenv("DBUS_SESSION_BUS_ADDRESS", saved.c_str(), 1);
        else
            ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        // Checked only after the environment is restored, as a failed assertion leaves the test
        // and would carry the false address into later ones.
        ASSERT_FALSE(shown);
        EXPECT_EQ(shown.error().kind, c.kind) << shown.error().text();
    }
}

// The session bus going away under the notifier's connection (the daemon killed) and
// coming back at the same address with a server on it: asked while it is gone, the
// notifier says there is no bus; once it is back, the next notification shows (the
// dead connection is not kept), also when nothing was asked meanwhile.
TEST_F(DesktopNotifierTest, AfterALostBusTheNextNotificationShows)
{
    // One notifier serves both rounds, so the second starts with the connection that the first had
    // to open anew.
    auto notifier = makeDesktopNotifier("Vantor Capture", bus_.address());
    std::size_t round = 0;
    // The rounds reach recovery by different ways. When asked while the bus is gone, the notifier
    // has already dropped its connection and simply opens one afterwards. When not asked, it still
    // holds the dead one, and must notice that and retry within a single show().
    for (const bool askedWhileGone : {true, false}) {
        SCOPED_TRACE(askedWhileGone ? "asked while the bus is gone" : "asked only after it is back");
        ++round;
        auto server = std::make_unique<NotificationServer>(bus_.address());
        // Makes the notifier hold a live connection, without which killing the daemon would test
        // nothing.
        const auto before = notifier->show({"before", "title", "before " + std::to_string(round)});
        ASSERT_TRUE(before) << before.error().text();
        // The server's own loop would end the test program with the bus.
        server.reset();
        bus_.killDaemon();
        if (askedWhileGone) {
            // Asked twice because the two calls differ: the first finds its connection dead and
            // fails to open another, the second has none to begin with.
            for (int i = 0; i < 2; ++i) {
                const auto gone = notifier->show({"gone", "title", "gone"});
                ASSERT_FALSE(gone);
                EXPECT_EQ(gone.error().kind, NotificationError::Kind::noBus) << gone.error().text();
            }
        }
        ASSERT_TRUE(bus_.restartDaemon());
        server = std::make_unique<NotificationServer>(bus_.address());
        const auto after = notifier->show({"after", "title", "after " + std::to_string(round)});
        ASSERT_TRUE(after) << after.error().text();
        const auto calls = server->calls();
        // The new server starts with an empty record, so exactly one call also shows that the
        // retry did not deliver the notification twice.
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].body, "after " + std::to_string(round));
    }
}

// A notifier that records what it was asked to show.
struct RecordingNotifier : Notifier {
    // show() runs on the center's delivery queue while the test reads from the main thread.
    std::mutex mutex;
    std::vector<Notification> shown;
    std::expected<void, NotificationError> show(const Notification &n) override
    {
        std::lock_guard lock(mutex);
        shown.push_back(n);
        return {};
    }
    std::vector<std::string> bodies()
    {
        std::lock_guard lock(mutex);
        std::vector<std::string> result;
        for (const auto &n : shown)
            result.push_back(n.body);
        return result;
    }
};

// Runs centers on a manual clock, so a day passes in one call, with a file that a second center
// can load in the same test.
class NotificationCenterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Installed before a center exists, so that its timers follow the same clock as the dates
        // from wall().
        platform::dispatch::setClock(clock_);
        // The process id keeps test programs that run in parallel from sharing the file; a
        // leftover is removed because the center would load it.
        file_ = std::filesystem::path(::testing::TempDir()) / ("pending-" + std::to_string(::getpid()) + ".json");
        std::filesystem::remove(file_);
    }
    void TearDown() override
    {
        // Runs blocks still on the main queue while the manual clock is in place, so they do not
        // spill into the next test.
        MainQueue::drain();
        platform::dispatch::setClock(nullptr);
        std::filesystem::remove(file_);
    }
    // Wall time: a fixed date plus the virtual clock's time.
    WallClock wall()
    {
        // Captures the clock by shared_ptr and not the fixture, so a center can keep the function
        // as long as it likes.
        return [clock = clock_] {
            return kStart + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                clock->now().time_since_epoch());
        };
    }
    std::unique_ptr<NotificationCenter> makeCenter(const std::shared_ptr<RecordingNotifier> &notifier, int &delivered)
    {
        auto center = std::make_unique<NotificationCenter>(notifier, file_, wall());
        // Set after the constructor, which may already have handed over overdue requests. Their
        // results are not lost: they arrive through the main queue, which does not run before the
        // test drains it. `delivered` must outlive the center.
        center->setDeliveryObserver([&delivered](const Notification &, bool shown) {
            EXPECT_TRUE(shown);
            ++delivered;
        });
        return center;
    }
    // Moves the clock, then runs the main-queue work that has come due. The notifier is called on
    // another queue, so tests wait for the count with runUntil before they look at it.
    void advance(std::chrono::seconds by)
    {
        clock_->advance(by);
        MainQueue::drain();
    }

    static inline const std::chrono::system_clock::time_point kStart{std::chrono::seconds(1'800'000'000)};
    std::shared_ptr<platform::dispatch::ManualClock> clock_ = std::make_shared<platform::dispatch::ManualClock>();
    std::filesystem::path file_;
};

// Covers replacement, exact timing and single delivery in one timeline: "other" at 10 s, and
// "second" at 86400 s in place of "first".
TEST_F(NotificationCenterTest, ARequestIsShownOnceAtItsTimeAndALaterOneReplacesIt)
{
    auto notifier = std::make_shared<RecordingNotifier>();
    int delivered = 0;
    auto center = makeCenter(notifier, delivered);
    center->add({{"UpdateAvailableAlert", "Case Update Available", "first"}, wall()() + 86400s});
    center->add({{"Other", "Other", "other"}, wall()() + 10s});
    center->add({{"UpdateAvailableAlert", "Case Update Available", "second"}, wall()() + 86400s});
    // Three requests were added but two identifiers wait, as "second" took the place of "first".
    EXPECT_EQ(center->pending().size(), 2u);
    advance(10s);
    ASSERT_TRUE(MainQueue::runUntil([&] { return delivered == 1; }));
    // The clock stood at 10 s, so this brings it to 86399 s, one short of the day.
    advance(86400s - 11s);
    EXPECT_EQ(notifier->bodies(), std::vector<std::string>{"other"}) << "one second early";
    advance(1s);
    ASSERT_TRUE(MainQueue::runUntil([&] { return delivered == 2; }));
    // Two more days pass, in which a timer left over from "first", or one that repeats, would show
    // itself.
    advance(86400s * 2);
    EXPECT_EQ(notifier->bodies(), (std::vector<std::string>{"other", "second"})) << "each once, the replacement";
    EXPECT_TRUE(center->pending().empty());
}

// Requests wait across launches: one whose time passed while the app was not
// running is shown when it starts, a later one at its time; a removed one never.
TEST_F(NotificationCenterTest, WaitingRequestsOutliveTheApp)
{
    {
        // The first launch. Leaving this scope destroys the center, and the file alone carries the
        // requests on.
        auto notifier = std::make_shared<RecordingNotifier>();
        int delivered = 0;
        auto center = makeCenter(notifier, delivered);
        center->add({{"soon", "t", "soon"}, wall()() + 60s});
        center->add({{"later", "t", "later"}, wall()() + 3600s});
        center->add({{"removed", "t", "removed"}, wall()() + 60s});
        center->removePending("removed");
    }
    // No center exists now, so nothing fires. "soon", due at 60 s, is a minute overdue afterwards,
    // while "later" still has 3480 s to go.
    advance(120s);  // the app is not running
    auto notifier = std::make_shared<RecordingNotifier>();
    int delivered = 0;
    auto center = makeCenter(notifier, delivered);
    // Only "soon" arrives without moving the clock. "removed" had the same time and would come
    // with it if it were still in the file.
    ASSERT_TRUE(MainQueue::runUntil([&] { return delivered == 1; }));
    EXPECT_EQ(notifier->bodies(), std::vector<std::string>{"soon"});
    // More than the 3480 s that are left, so "later" comes due through a timer set from the loaded
    // time.
    advance(3600s);
    ASSERT_TRUE(MainQueue::runUntil([&] { return delivered == 2; }));
    EXPECT_EQ(notifier->bodies(), (std::vector<std::string>{"soon", "later"}));
}

// A file that is not the center's list loses what it cannot read and nothing else.
TEST_F(NotificationCenterTest, AForeignFileIsDroppedNotFatal)
{
    struct Case {
        const char *name;
        const char *content;
        std::vector<std::string> shown;
    };
    // The object fails because the list must be an array, whatever it holds. In the last case "a"
    // has no time and is dropped, while "b" is due one second after the epoch, long before the
    // test's date, and is shown at once.
    const Case cases[] = {
        {"not JSON", "\x01\x02garbage", {}},
        {"an object", R"({"identifier":"a"})", {}},
        {"one entry without time", R"([{"identifier":"a","body":"a"},{"identifier":"b","body":"b","fireAt":1}])",
         {"b"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The stream is a temporary, so the file is closed and complete before the center reads
        // it.
        std::ofstream(file_, std::ios::trunc) << c.content;
        auto notifier = std::make_shared<RecordingNotifier>();
        int delivered = 0;
        auto center = makeCenter(notifier, delivered);
        ASSERT_TRUE(MainQueue::runUntil([&] { return delivered == int(c.shown.size()); }));
        // Runs main-queue work still waiting, so a delivery too many would have its chance to be
        // counted before the final check.
        MainQueue::drain();
        EXPECT_EQ(notifier->bodies(), c.shown);
        // A center that dropped foreign content must still take and deliver new requests, so the
        // count has to grow by exactly one.
        center->add({{"new", "t", "new"}, wall()() + 1s});
        advance(1s);
        ASSERT_TRUE(MainQueue::runUntil([&] { return delivered == int(c.shown.size()) + 1; }));
    }
}

}  // namespace
