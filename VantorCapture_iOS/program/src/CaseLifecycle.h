#pragma once
// The application's life as the Bluetooth photo case's connector hears of it: each
// call goes to the app's delegate first, then the connector learns that the app
// became active (a remembered case reconnects then) and whether it is in the
// background (the case's notifications are handled differently there).
// (Apart from main.cpp: the connector's reactive header and Qt's macros do not meet
// in one unit.)
//
// Thread rules: the main thread only, as the delegate it wraps.

#include <App/Lifecycle/ApplicationLifecycle.h>

#include <cstdint>
#include <functional>
#include <optional>

namespace app {

enum class VersionUpdateKind : std::uint8_t;

// The photo case's manager at launch: after an earlier launch (whatever version it
// was), on a phone the case fits, it is on only when a case was ever found
// (hardware.vantorCaseExists); a first launch, or a phone the case does not fit,
// leaves it as it is (nothing).
std::optional<bool> photoCaseEnabledAtLaunch(VersionUpdateKind kind, bool caseFits, bool caseExists);

// What the cases are told as the app leaves and comes back to the foreground: in
// the background their shutter buttons go to the phone's own camera (the battery
// case's native mode; the second case's native mode unless it opens the app) and
// the photo case's HID mode comes on; back in front, the buttons return to the app
// and the HID mode goes off. Each step is for a case whose session is open; a case
// not connected is told nothing (a command is never left waiting for a session).
struct CaseShutterSteps {
    std::function<void(bool toNative)> batteryShutter;                    // the battery case
    std::function<void(bool toNative, bool appLaunch)> secondShutter;     // the second case
    std::function<bool()> secondOpensApp;                                 // hardware.zentrixOpensApp
    std::function<void(bool enabled)> photoCaseHID;                       // the connected photo case
    // At launch, once the delegate's launch steps have run (the settings migrated):
    // the photo case manager's flag (photoCaseEnabledAtLaunch).
    std::function<void()> photoCaseAtLaunch;
};

class CaseConnectorLifecycle final : public ForwardingApplicationDelegate {
public:
    // `delegate` outlives this.
    // While it lives, work the connector begins in the background (the photo case's HID
    // switch) is kept running as the app's background tasks (BackgroundTaskRegistry).
    explicit CaseConnectorLifecycle(ApplicationDelegate &delegate, CaseShutterSteps steps = {});
    ~CaseConnectorLifecycle() override;
    CaseConnectorLifecycle(const CaseConnectorLifecycle &) = delete;
    CaseConnectorLifecycle &operator=(const CaseConnectorLifecycle &) = delete;

    bool willFinishLaunching(const std::optional<LaunchOptions> &options) override;
    void didBecomeActive() override;
    void didEnterBackground() override;
    void willEnterForeground() override;

private:
    CaseShutterSteps steps_;
};

}  // namespace app
