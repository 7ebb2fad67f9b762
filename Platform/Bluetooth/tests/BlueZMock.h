#pragma once
// python-dbusmock's bluez5 template on a private bus that the test starts itself:
// a fixture that skips, with the reason, where that cannot run. Shared by the
// Bluetooth layer's BlueZ test and the tests of what runs on it (link VantorTesting).

#include <Testing/DBusMock.h>

#include <gtest/gtest.h>

#include <sdbus-c++/sdbus-c++.h>

#include <chrono>
#include <memory>
#include <string>

namespace bluez_mock {

using namespace std::chrono_literals;

class BlueZMock : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (auto why = mockBus.start(); !why.empty())
            GTEST_SKIP() << why;
        address = mockBus.address();
        ASSERT_TRUE(mockBus.startMock({"--template", "bluez5"}, "org.bluez")) << "the mock did not take org.bluez";
    }
    void TearDown() override {}

    std::unique_ptr<sdbus::IProxy> mockObject(const std::string &path) { return mockBus.proxy("org.bluez", path); }
    // bluetoothd restarting: the daemon goes (org.bluez loses its owner) and a new one,
    // knowing no adapter yet, takes the name.
    void restartDaemon()
    {
        mockBus.stopMocks();
        ASSERT_TRUE(mockBus.startMock({"--template", "bluez5"}, "org.bluez")) << "the new mock did not take org.bluez";
    }

    testing_support::DBusMockBus mockBus;
    std::string address;
};

}  // namespace bluez_mock
