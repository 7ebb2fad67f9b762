// A connection's event loop against a private dbus-daemon: it runs the connection's
// handlers; stopped, it reports nothing; when the test kills the daemon under it, the
// program goes on and the loss is reported once, on the loop's thread.
#include <Platform/DBus/EventLoop.h>

#include <Testing/DBusMock.h>

#include <gtest/gtest.h>

#include <sdbus-c++/sdbus-c++.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

class BusLoss : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (auto why = bus.start(); !why.empty())
            GTEST_SKIP() << why;
    }

    // Reports, waited for with a deadline.
    struct Reports {
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<platform::dbus::BusLost> lost;
        std::vector<std::thread::id> threads;
        int signals = 0;

        bool waitFor(const std::function<bool()> &done)
        {
            std::unique_lock lock(mutex);
            return changed.wait_for(lock, 20s, done);
        }
    };

    testing_support::DBusMockBus bus;
};

TEST_F(BusLoss, TheLoopRunsHandlersUntilStoppedOrTheBusGoes)
{
    for (const bool killed : {false, true}) {
        SCOPED_TRACE(killed ? "the daemon killed" : "stopped first");
        auto connection = sdbus::createSessionBusConnectionWithAddress(bus.address());
        Reports reports;
        // A name of ours taken on the bus: a handler the loop must run.
        auto slot = connection->addMatch(
            "type='signal',sender='org.freedesktop.DBus',member='NameOwnerChanged',arg0='com.vantor.test.Loop'",
            [&](sdbus::Message &) {
                std::lock_guard lock(reports.mutex);
                ++reports.signals;
                reports.changed.notify_all();
            });
        auto loop = std::make_unique<platform::dbus::EventLoop>(*connection, [&](const platform::dbus::BusLost &why) {
            std::lock_guard lock(reports.mutex);
            reports.lost.push_back(why);
            reports.threads.push_back(std::this_thread::get_id());
            reports.changed.notify_all();
        });
        auto other = sdbus::createSessionBusConnectionWithAddress(bus.address());
        other->requestName("com.vantor.test.Loop");
        ASSERT_TRUE(reports.waitFor([&] { return reports.signals == 1; }));

        if (killed) {
            bus.killDaemon();
            ASSERT_TRUE(reports.waitFor([&] { return !reports.lost.empty(); }));
            EXPECT_TRUE(loop->isLost());
            EXPECT_FALSE(reports.lost[0].name.empty());
            EXPECT_NE(reports.threads[0], std::this_thread::get_id());
            // Calls on the dead connection fail as errors, not as an end of the program.
            EXPECT_THROW(sdbus::createProxy(*connection, "org.freedesktop.DBus", "/org/freedesktop/DBus")
                             ->callMethod("GetId")
                             .onInterface("org.freedesktop.DBus"),
                         sdbus::Error);
            // And every later one is told apart from an answer of the bus.
            for (int call = 0; call < 2; ++call) {
                try {
                    sdbus::createProxy(*connection, "org.freedesktop.DBus", "/org/freedesktop/DBus")
                        ->callMethod("GetId")
                        .onInterface("org.freedesktop.DBus");
                    ADD_FAILURE() << "a call on the dead connection was answered";
                } catch (const sdbus::Error &e) {
                    EXPECT_TRUE(platform::dbus::isConnectionLost(e)) << e.getName();
                }
            }
            loop->stop();
        } else {
            loop->stop();
            EXPECT_FALSE(loop->isLost());
        }
        loop.reset();
        std::lock_guard lock(reports.mutex);
        EXPECT_EQ(reports.lost.size(), killed ? 1u : 0u);
        EXPECT_EQ(reports.signals, 1);
    }
}

// A bus at a socket path nobody listens on (its daemon gone, not back yet) is refused
// as no server, and leaves nothing behind (the leak checker of the sanitizer build
// sees what sdbus-c++ alone would keep); back at the same address, it is reached.
TEST_F(BusLoss, AnAddressIsReachedOnlyWhileItsBusIsThere)
{
    const std::string address = bus.address();
    const auto getId = [](sdbus::IConnection &c) {
        std::string id;
        sdbus::createProxy(c, "org.freedesktop.DBus", "/org/freedesktop/DBus")
            ->callMethod("GetId")
            .onInterface("org.freedesktop.DBus")
            .storeResultsTo(id);
        return id;
    };
    EXPECT_FALSE(getId(*platform::dbus::connectToAddress(address)).empty());
    bus.killDaemon();
    for (int attempt = 0; attempt < 3; ++attempt) {
        try {
            (void)platform::dbus::connectToAddress(address);
            ADD_FAILURE() << "connected to a bus that is gone";
        } catch (const sdbus::Error &e) {
            EXPECT_EQ(e.getName(), "org.freedesktop.DBus.Error.NoServer") << e.getMessage();
            EXPECT_FALSE(platform::dbus::isConnectionLost(e)) << "nothing was connected";
        }
    }
    ASSERT_TRUE(bus.restartDaemon());
    EXPECT_FALSE(getId(*platform::dbus::connectToAddress(address)).empty());
}

}  // namespace
