/*
 * Lets a test act on the simulated SDK or the device manager, deliver the resulting work with
 * settleAll() or step(), and then check what seen recorded. Nothing is awaited by real time: the
 * clock moves only when step() advances it.
 */
#pragma once
// The own link's simulated world (LinkFixture.h) with a simulated maker's SDK, a
// device manager over both and an observer that records what reaches it.

#include "LinkFixture.h"

#include <App/Gimbal/BluetoothDeviceManager.h>
#include <App/Gimbal/SimulatedGimbalSDK.h>

#include <string>
#include <vector>

namespace gimbaltest {

using namespace osmotest;
using app::BluetoothDevice;
using app::gimbalsdk::ProductRecord;
using app::gimbalsdk::SimulatedSDK;

inline constexpr const char *kOsmo3Id = "2F5A0C3E-9B1D-4E6A-8C7F-1A2B3C4D5E6F";
inline constexpr const char *kOsmo4Id = "7D3B2A10-4C5E-4F60-9A8B-0C1D2E3F4A5B";

inline ProductRecord osmo3Product(bool systemConnected = true)
{
    // Type 65 together with systemConnected true is what automatic connection looks for; pass
    // false for a product that must be connected by hand.
    return {"OM3-Studio", std::string(kOsmo3Id), 65, systemConnected};
}

// Appends events in the order they arrive and stores model names instead of devices, so the record
// does not keep devices alive.
struct DeviceObserver : app::BluetoothDeviceManagerDelegate {
    std::vector<std::pair<std::string, bool>> connections;  // model name, flag
    std::vector<bool> scanning;
    std::vector<std::vector<std::string>> deviceLists;  // model names
    std::vector<osmo::ZoomEvent> zooms;
    int shutters = 0, attemptsStarted = 0, attemptsFailed = 0;
    std::vector<bool> functions;

    void deviceConnectionChanged(const BluetoothDevice &d, bool c) override { connections.emplace_back(d->modelName(), c); }
    void scanningStateChanged(bool s) override { scanning.push_back(s); }
    void devicesChanged(const std::vector<BluetoothDevice> &list) override
    {
        std::vector<std::string> names;
        for (auto &d : list)
            names.push_back(d->modelName());
        deviceLists.push_back(names);
    }
    void zoomEventReceived(osmo::ZoomEvent e) override { zooms.push_back(e); }
    void shutterButtonPressed() override { ++shutters; }
    void functionButtonPressed(bool v) override { functions.push_back(v); }
    void connectionAttemptFailed() override { ++attemptsFailed; }
    void connectionAttemptStarted() override { ++attemptsStarted; }
};

class GimbalWorld : public LinkWorld {
protected:
    void SetUp() override
    {
        // The base class goes first because makeDevices() uses its manager and defaults.
        LinkWorld::SetUp();
        devices = makeDevices();
        devices->addObserver(seen);
    }
    void TearDown() override
    {
        // The device manager goes first, then the work it left behind is delivered while the SDK
        // still exists, and only then is the SDK released.
        devices.reset();
        settleAll();
        sdk.reset();
        LinkWorld::TearDown();
    }
    // Can be called again for a second manager over the same SDK and stored defaults, as after a
    // relaunch.
    std::shared_ptr<app::BluetoothDeviceManager> makeDevices()
    {
        return app::BluetoothDeviceManager::make(
            {.osmoManager = manager, .sdk = sdk, .standard = defaults, .zoomHandler = &sdkZoom});
    }
    // Everything the SDK's thread and the link have to say, delivered.
    void settleAll()
    {
        // SDK work posts to the main queue and main queue work calls the SDK again, so the two are
        // drained in turn. Four rounds cover a chain such as connect, answer, listen and first
        // value.
        for (int i = 0; i < 4; ++i) {
            if (sdk)
                sdk->settle();
            pump();
        }
    }
    // Advances in small steps and settles after each, so a timer set by one event can fire within
    // the same call. Time is rounded up to whole steps: 25 ms in steps of 10 moves the clock 30
    // ms.
    void step(dispatch::Duration d, dispatch::Duration by = 10ms)
    {
        for (dispatch::Duration t{0}; t < d; t += by) {
            clock->advance(by);
            settleAll();
        }
    }
    // A search that finds the SDK's products, then a connect of the first listed.
    std::shared_ptr<app::DJIPeripheral> connectSDKProduct()
    {
        devices->djiManager()->searchProducts();
        settleAll();
        auto list = devices->djiManager()->peripherals();
        EXPECT_FALSE(list.empty());
        // EXPECT_FALSE records a failure but does not leave the function, so this return is what
        // keeps front() from being called on an empty list.
        if (list.empty())
            return nullptr;
        devices->connect(list.front());
        settleAll();
        return list.front();
    }

    // A handler of the test's own in place of the process-wide one, so zoom state does not carry
    // over between tests.
    app::Osmo3ZoomEventHandler sdkZoom;
    std::shared_ptr<SimulatedSDK> sdk = SimulatedSDK::make();
    std::shared_ptr<app::BluetoothDeviceManager> devices;
    std::shared_ptr<DeviceObserver> seen = std::make_shared<DeviceObserver>();
};

}  // namespace gimbaltest
