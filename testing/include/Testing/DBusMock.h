#pragma once
// A private D-Bus daemon with python3-dbusmock services on it, for the tests of
// our D-Bus clients (link sdbus-c++ and VantorTesting). Both the system and the
// session bus addresses of the mocks point at the private daemon; the client
// under test is given `address()`.
//
//     testing_support::DBusMockBus bus;
//     if (auto why = bus.start(); !why.empty()) GTEST_SKIP() << why;
//     ASSERT_TRUE(bus.startMock({"--template", "upower"}, "org.freedesktop.UPower"));

#include <Testing/ChildProcess.h>

#include <sdbus-c++/sdbus-c++.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

class DBusMockBus {
public:
    // Empty when the bus runs; otherwise why it cannot (the reason to skip).
    std::string start()
    {
        if (!std::filesystem::exists("/usr/bin/dbus-daemon"))
            return "dbus-daemon is not installed (package dbus-daemon)";
        if (std::system("/usr/bin/python3 -c 'import dbusmock' 2>/dev/null") != 0)
            return "python3-dbusmock is not installed";
        if (!daemon_.start({"/usr/bin/dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"}, {}))
            return "dbus-daemon cannot be started here";
        address_ = daemon_.readLine();
        if (address_.empty())
            return "dbus-daemon did not report an address";
        // Without the daemon's guid, which a client checks against the daemon it
        // reaches: a daemon started again at the same socket has another.
        if (const auto guid = address_.find(",guid="); guid != std::string::npos)
            address_.erase(guid);
        bus_ = sdbus::createSessionBusConnectionWithAddress(address_);
        bus_->enterEventLoopAsync();
        return {};
    }

    const std::string &address() const { return address_; }
    sdbus::IConnection &connection() { return *bus_; }

    // Starts `python3 -m dbusmock <args>` and waits (30 s at most) until it owns `name`.
    bool startMock(const std::vector<std::string> &args, const std::string &name)
    {
        std::mutex m;
        std::condition_variable cv;
        bool owned = false;
        auto slot = bus_->addMatch("type='signal',sender='org.freedesktop.DBus',member='NameOwnerChanged',arg0='" + name + "'",
                                   [&](sdbus::Message &msg) {
                                       std::string ownedName, oldOwner, newOwner;
                                       msg >> ownedName >> oldOwner >> newOwner;
                                       if (newOwner.empty())
                                           return;  // an earlier owner going
                                       std::lock_guard lock(m);
                                       owned = true;
                                       cv.notify_all();
                                   });
        std::vector<std::string> argv{"/usr/bin/python3", "-m", "dbusmock"};
        argv.insert(argv.end(), args.begin(), args.end());
        auto &mock = *mocks_.emplace_back(std::make_unique<ChildProcess>());
        if (!mock.start(argv, {"DBUS_SYSTEM_BUS_ADDRESS=" + address_, "DBUS_SESSION_BUS_ADDRESS=" + address_}))
            return false;
        std::unique_lock lock(m);
        return cv.wait_for(lock, std::chrono::seconds(30), [&] { return owned; });
    }

    // The bus itself going away under its clients (the daemon killed, as a crash or the
    // session's end). The fixture's own connection leaves its loop first, so that only
    // the clients under test meet the loss; the mocks lose the bus with them.
    // restartDaemon() brings a bus back at the same address, start() one at another.
    void killDaemon()
    {
        bus_->leaveEventLoop();
        if (daemon_.pid > 0) {
            ::kill(daemon_.pid, SIGKILL);
            ::waitpid(daemon_.pid, nullptr, 0);
            daemon_.pid = -1;
        }
        if (daemon_.out >= 0) {
            ::close(daemon_.out);
            daemon_.out = -1;
        }
        // A killed daemon leaves its socket behind.
        if (address_.starts_with(kPathPrefix))
            ::unlink(address_.substr(kPathPrefix.size()).c_str());
    }

    // After killDaemon(): a new daemon at the same address, as a bus that comes back
    // (the session's daemon started again). Clients connect to it anew; the mocks are
    // not started again. True when it listens and the fixture's connection is on it.
    bool restartDaemon()
    {
        if (!address_.starts_with(kPathPrefix))
            return false;
        if (!daemon_.start({"/usr/bin/dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1",
                            "--address=" + address_},
                           {}))
            return false;
        if (daemon_.readLine().empty())
            return false;
        mocks_.clear();
        bus_ = sdbus::createSessionBusConnectionWithAddress(address_);
        bus_->enterEventLoopAsync();
        return true;
    }

    // Stops every mock started so far (their names lose their owner), as a daemon that
    // exits or crashes.
    void stopMocks() { mocks_.clear(); }

    std::unique_ptr<sdbus::IProxy> proxy(const std::string &name, const std::string &path)
    {
        return sdbus::createProxy(*bus_, name, path);
    }

private:
    static constexpr std::string_view kPathPrefix = "unix:path=";

    ChildProcess daemon_;
    std::string address_;
    std::unique_ptr<sdbus::IConnection> bus_;
    std::vector<std::unique_ptr<ChildProcess>> mocks_;  // stopped first
};

}  // namespace testing_support
