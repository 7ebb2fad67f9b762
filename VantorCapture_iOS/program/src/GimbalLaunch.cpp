/*
 * Installs the simulated gimbal SDK, applies auto-connect, and lets lines from a pipe act as a
 * user with a gimbal in hand. A detached thread only reads and parses; each command is run on the
 * main dispatch queue, so the gimbal state needs no lock. The SDK instance and the command state
 * are allocated once and never destroyed, so late work can still use them while the process exits.
 */
#include "GimbalLaunch.h"

#include <App/Gimbal/BluetoothDeviceManager.h>
#include <App/Gimbal/GimbalLaunch.h>
#include <App/Gimbal/SimulatedGimbalSDK.h>
#include <App/Logging/OSLogging.h>
#include <App/Settings/SettingsProviders.h>

#include <Platform/Bluetooth/Simulated.h>
#include <Platform/Bluetooth/SimulatedGimbal.h>
#include <Platform/Dispatch/Dispatch.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <fcntl.h>

namespace app {

namespace {
using Gimbal = platform::bluetooth::simulated::Gimbal;

// The same instance is installed as the shared SDK and driven by the pipe's commands, so what a
// command does to it is what the app sees.
std::shared_ptr<gimbalsdk::SimulatedSDK> &simulatedSDK()
{
    static auto &sdk = *new std::shared_ptr<gimbalsdk::SimulatedSDK>(gimbalsdk::SimulatedSDK::make());
    return sdk;
}

// Connects the first listed gimbal whose name is `name` once the device manager lists it.
class ConnectWhenListed final : public BluetoothDeviceManagerDelegate {
public:
    // Acts once per object: each "connect" line makes a new one, so a gimbal can be connected
    // again by repeating the line.
    explicit ConnectWhenListed(std::string name) : name_(std::move(name)) {}
    void devicesChanged(const std::vector<BluetoothDevice> &devices) override
    {
        if (done_)
            return;
        for (const auto &d : devices)
            if (d->name() == name_ && !d->isConnected()) {
                // Set before connecting, so that if connect() reports a change of devices on the
                // way, the nested call returns at once. It also leaves the loop's list untouched
                // after the call.
                done_ = true;
                BluetoothDeviceManager::shared()->connect(d);
                return;
            }
    }

private:
    std::string name_;
    bool done_ = false;
};

struct SimulatedGimbals {
    std::shared_ptr<Gimbal> own;
    std::vector<std::shared_ptr<ConnectWhenListed>> connectors;
};

// Any word but "down", a missing one included, means up.
Gimbal::Rocker side(const std::string &word) { return word == "down" ? Gimbal::Rocker::down : Gimbal::Rocker::up; }

// Rocker commands go to the SDK's product when one is connected, otherwise to the Bluetooth
// gimbal; with neither they do nothing.
void run(SimulatedGimbals &state, const std::string &command, const std::string &argument, int number)
{
    auto &devices = BluetoothDeviceManager::shared();
    auto &sdk = simulatedSDK();
    const bool sdkConnected = sdk->connectedProduct().has_value();
    if (command == "connect" && argument == "2") {
        auto world = std::dynamic_pointer_cast<platform::bluetooth::simulated::World>(platform::bluetooth::backend());
        if (!world) {
            OSLogging::general().error("A simulated gimbal needs the simulated Bluetooth world");
            return;
        }
        // The gimbal is made and added to the world only once; a repeated "connect 2" reuses it
        // and adds just a new connector.
        if (!state.own) {
            state.own = Gimbal::make("OsmoMobile2", Gimbal::Model::osmoMobile2);
            world->add(state.own);
        }
        auto connector = std::make_shared<ConnectWhenListed>("OsmoMobile2");
        // Kept in the state so that the connector stays alive whether or not the observer list
        // owns it. It is registered before the scan starts, so the first listing cannot be missed.
        state.connectors.push_back(connector);
        devices->addObserver(connector);
        devices->osmoManager()->startScanning();
    } else if (command == "connect" && argument == "3") {
        // The product is put into the SDK before the search, so the search has something to find.
        sdk->setProducts({{"OM3", std::string("3C9E7F52-1D4B-4A8E-B0C6-5F2A9D7E8B14"), 65, true}});
        auto connector = std::make_shared<ConnectWhenListed>("OM3");
        state.connectors.push_back(connector);
        devices->addObserver(connector);
        devices->djiManager()->searchProducts();
        devices->djiManager()->startScanning();
    } else if (command == "rocker" || command == "hold" || command == "double") {
        const auto s = side(argument);
        // A hold lasts at least one second: "hold up" without a number parses as 0 and becomes 1.
        // The other commands do not use this value.
        const int seconds = command == "hold" ? std::max(number, 1) : 0;
        if (sdkConnected) {
            // The SDK reports the rocker's state: held, then released.
            const int state = s == Gimbal::Rocker::up ? 1 : 2;
            sdk->setZoomState(state);
            const auto held = command == "hold" ? std::chrono::milliseconds(seconds * 1000) : std::chrono::milliseconds(250);
            // The release is scheduled rather than waited for, so the main queue keeps running
            // during the hold. For "hold down 3" the state is 2 at once and 0 after 3000 ms; a
            // plain press is released after 250 ms.
            platform::dispatch::Queue::main()->asyncAfter(held, [] { simulatedSDK()->setZoomState(0); });
        } else if (state.own) {
            // The hold length is passed in tenths of a second: 3 seconds become 30.
            if (command == "hold")
                state.own->hold(s, seconds * 10);
            else if (command == "double") {
                state.own->press(s);
                state.own->press(s);
            } else
                state.own->press(s);
        }
    } else if (command == "action") {
        sdk->pressActionButton(0);
    } else if (command == "function") {
        sdk->pressFunctionButton(0);
    } else {
        OSLogging::general().error("Unknown simulated gimbal line: {} {}", command, argument);
    }
}
}  // namespace

// The SDK must be installed before the device manager is first asked for, which happens in the
// next statement.
void startGimbals(KeyValueHardwareConnectionSettingsProvider &settings)
{
    gimbalsdk::setSharedSDK(simulatedSDK());
    applyGimbalAutoConnect(settings, *BluetoothDeviceManager::shared());
}

void attachSimulatedGimbal()
{
    const char *control = std::getenv("VANTOR_SIMULATED_GIMBAL");
    if (!control || !*control)
        return;
    // Read and write: the reader never sees the end of the pipe while no one writes.
    const int fd = ::open(control, O_RDWR | O_CLOEXEC);
    FILE *lines = fd >= 0 ? ::fdopen(fd, "r") : nullptr;
    if (!lines) {
        OSLogging::general().error("The simulated gimbal's control {} cannot be opened", control);
        return;
    }
    std::thread([lines] {
        char line[96];
        while (std::fgets(line, sizeof line, lines)) {
            char command[16] = {}, argument[16] = {};
            int number = 0;
            // Fields a line leaves out keep their defaults: "action" gives an empty argument and
            // 0, "hold up 2" fills all three. A blank line yields none and is skipped.
            if (std::sscanf(line, "%15s %15s %d", command, argument, &number) < 1)
                continue;
            // The words are copied into strings because the reader reuses its buffers for the next
            // line while this waits in the queue.
            platform::dispatch::Queue::main()->async([c = std::string(command), a = std::string(argument), number] {
                static auto &state = *new SimulatedGimbals;
                run(state, c, a, number);
            });
        }
    }).detach();
}

}  // namespace app
