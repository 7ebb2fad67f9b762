/*
 * Builds the case facades, turns them into the steps that CaseConnectorLifecycle runs, and can put
 * a simulated photo case under the control of a pipe. The steps capture shared pointers or the
 * photo case's getter, so they stay usable after the CaseFacades value is gone. For the
 * simulation, a detached thread reads and parses lines, and the main dispatch queue carries out
 * the commands.
 */
#include "CaseFacades.h"

#include <App/Constants/Constants.h>
#include <App/Device/UIDevice.h>
#include <App/Settings/KeyValueStore.h>

#include <App/Logging/OSLogging.h>
#include <Platform/Accessory/Accessory.h>
#include <Platform/Bluetooth/Simulated.h>
#include <Platform/Dispatch/Dispatch.h>
#include <VantorCaseConnector/VantorCaseManager.h>
#include <VantorCaseSimulator/SimulatedCase.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <fcntl.h>

namespace app {

// Order matters: the shared accessory manager is replaced before either facade is configured, and
// each facade is configured before its shared() is asked for. The photo case is returned as a
// function, so its manager is not requested here.
CaseFacades makeCaseFacades(const std::string &portFolder)
{
    if (!portFolder.empty())
        platform::accessory::AccessoryManager::setShared(platform::accessory::AccessoryManager::make(
            {}, platform::accessory::makeFolderPortSource(portFolder)));
    voltshell::VoltshellConfig battery;
    battery.defaults = standardDefaults();
    battery.declaredProtocols = supportedExternalAccessoryProtocols();
    voltshell::Voltshell::configureShared(std::move(battery));
    zentrix::ZentrixConfig second;
    second.defaults = standardDefaults();
    second.declaredProtocols = supportedExternalAccessoryProtocols();
    zentrix::Zentrix::configureShared(std::move(second));
    return {voltshell::Voltshell::shared(), zentrix::Zentrix::shared(),
            [] { return caseconnector::VantorCaseManager::sharedManager(); }};
}

// A step whose case or callback is absent stays an empty function, which the lifecycle tests for
// before calling. The session state is read when a step runs, not when it is built, so a case that
// connects later is still served.
CaseShutterSteps caseShutterSteps(const CaseFacades &cases, std::function<bool()> secondOpensApp,
                                  std::function<PhotoCaseLaunchFacts()> photoCaseLaunch)
{
    CaseShutterSteps steps;
    steps.secondOpensApp = std::move(secondOpensApp);
    if (auto battery = cases.battery)
        steps.batteryShutter = [battery](bool toNative) {
            if (battery->connectionState() == voltshell::ConnectionState::SessionOpen)
                battery->setShutterMode(toNative);
        };
    if (auto second = cases.second)
        steps.secondShutter = [second](bool toNative, bool appLaunch) {
            if (second->connectionState() == voltshell::ConnectionState::SessionOpen)
                second->setShutterMode(toNative, appLaunch);
        };
    // The fit of the phone is checked once here, while the connected peripheral is looked up at
    // each call. With no manager or no connected case the step does nothing.
    if (cases.photoCase && supportsArkell())
        steps.photoCaseHID = [photoCase = cases.photoCase](bool enabled) {
            const auto manager = photoCase();
            if (const auto connected = manager ? manager->connectedPeripheral() : nullptr)
                connected->setHIDEnabled(enabled, {});
        };
    if (cases.photoCase && photoCaseLaunch)
        steps.photoCaseAtLaunch = [photoCase = cases.photoCase, facts = std::move(photoCaseLaunch)] {
            // The facts are read at run time because the delegate's launch steps, which migrate
            // the settings, come first.
            const auto known = facts();
            const auto enabled = photoCaseEnabledAtLaunch(known.kind, supportsArkell(), known.caseExists);
            // This tests whether there is an answer, not whether it is true: an empty result
            // returns before the manager is even requested, while a result of false goes on and
            // switches the manager off.
            if (!enabled)
                return;
            if (const auto manager = photoCase()) {
                OSLogging::general().info("The photo case's manager is {} at launch", *enabled ? "on" : "off");
                manager->setEnabled(*enabled);
            }
        };
    return steps;
}

void attachSimulatedPhotoCase()
{
    const char *control = std::getenv("VANTOR_SIMULATED_PHOTO_CASE");
    if (!control || !*control)
        return;
    auto world = std::dynamic_pointer_cast<platform::bluetooth::simulated::World>(platform::bluetooth::backend());
    if (!world) {
        OSLogging::general().error("A simulated photo case needs the simulated Bluetooth world");
        return;
    }
    auto photoCase = caseconnector::simulation::SimulatedCase::make();
    // The case joins the world before the pipe is opened, so it is present there even when the
    // control cannot be opened.
    world->add(photoCase);
    // Read and write: the reader never sees the end of the pipe while no one writes.
    const int fd = ::open(control, O_RDWR | O_CLOEXEC);
    FILE *lines = fd >= 0 ? ::fdopen(fd, "r") : nullptr;
    if (!lines) {
        OSLogging::general().error("The simulated photo case's control {} cannot be opened", control);
        return;
    }
    // The thread is detached and holds its own reference to the simulated case, so the case
    // outlives this function. The blocking reads stay off the main thread.
    std::thread([photoCase, lines] {
        char line[64];
        while (std::fgets(line, sizeof line, lines)) {
            unsigned raw = 0;
            char kind[16] = {};
            // The width 15 leaves room for the terminator in kind. "full 3" gives "full" and 3,
            // "connect" alone leaves raw at 0, and a blank line yields no field and is skipped.
            if (std::sscanf(line, "%15s %u", kind, &raw) < 1)
                continue;
            const std::string command(kind);
            // The hand on the case waits until the app listens to its shutter: the
            // connected event comes before the app has discovered and subscribed to it.
            if (command == "full" || command == "half") {
                // Waiting here holds up only the reader thread; the main queue stays free to run
                // the connection that leads to the subscription. Later lines wait in the pipe
                // meanwhile. After 60 seconds without a listener the error is logged and the press
                // is still sent.
                const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(60);
                while (!photoCase->shutterSubscribed() && std::chrono::steady_clock::now() < bound)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                if (!photoCase->shutterSubscribed())
                    OSLogging::general().error("The simulated photo case's shutter has no listener");
            }
            platform::dispatch::Queue::main()->async([photoCase, command, raw] {
                if (command == "connect") {
                    // What the photo case's connect row does.
                    auto manager = caseconnector::VantorCaseManager::sharedManager();
                    manager->setEnabled(true);
                    manager->scanAndConnect();
                } else if (command == "full") {
                    // Only the low eight bits of the number are sent: 255 stays 255, while 300
                    // becomes 44.
                    photoCase->sendFullShutter(std::uint8_t(raw));
                } else if (command == "half") {
                    photoCase->sendHalfShutter(std::uint8_t(raw));
                }
            });
        }
    }).detach();
}

}  // namespace app
