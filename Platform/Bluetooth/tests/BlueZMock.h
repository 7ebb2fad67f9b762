#pragma once
// python-dbusmock's bluez5 template on a private bus that the test starts itself:
// a fixture that skips, with the reason, where that cannot run. Shared by the
// Bluetooth layer's BlueZ test and the tests of what runs on it.

#include <Testing/ChildProcess.h>

#include <gtest/gtest.h>

#include <sdbus-c++/sdbus-c++.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace bluez_mock {

using namespace std::chrono_literals;

using Child = testing_support::ChildProcess;

class BlueZMock : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!std::filesystem::exists("/usr/bin/dbus-daemon"))
            GTEST_SKIP() << "dbus-daemon is not installed (package dbus-daemon)";
        if (std::system("/usr/bin/python3 -c 'import dbusmock' 2>/dev/null") != 0)
            GTEST_SKIP() << "python3-dbusmock is not installed";
        if (!daemon.start({"/usr/bin/dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"}, {}))
            GTEST_SKIP() << "dbus-daemon cannot be started here";
        address = daemon.readLine();
        if (address.empty())
            GTEST_SKIP() << "dbus-daemon did not report an address";
        bus = sdbus::createSessionBusConnectionWithAddress(address);
        bus->enterEventLoopAsync();
        // Wait (event-driven) until the mock owns the BlueZ name.
        std::mutex m;
        std::condition_variable cv;
        bool owned = false;
        auto slot = bus->addMatch("type='signal',sender='org.freedesktop.DBus',member='NameOwnerChanged',arg0='org.bluez'",
                                  [&](sdbus::Message &) {
                                      std::lock_guard lock(m);
                                      owned = true;
                                      cv.notify_all();
                                  });
        ASSERT_TRUE(mock.start({"/usr/bin/python3", "-m", "dbusmock", "--template", "bluez5"},
                               {"DBUS_SYSTEM_BUS_ADDRESS=" + address, "DBUS_SESSION_BUS_ADDRESS=" + address}));
        std::unique_lock lock(m);
        ASSERT_TRUE(cv.wait_for(lock, 30s, [&] { return owned; })) << "the mock did not take org.bluez";
    }
    void TearDown() override { bus.reset(); }

    std::unique_ptr<sdbus::IProxy> mockObject(const std::string &path) { return sdbus::createProxy(*bus, "org.bluez", path); }

    Child daemon, mock;
    std::string address;
    std::unique_ptr<sdbus::IConnection> bus;
};


}  // namespace bluez_mock
