/*
 * Wraps the app's delegate so that the connector and the cases follow launch, activation and the
 * background. The connector's flags are set directly, and the cases are reached through optional
 * steps, each tested before it is called.
 */
#include "CaseLifecycle.h"

#include <App/Lifecycle/BackgroundTasks.h>
#include <App/Settings/FotaroVersion.h>
#include <VantorCaseConnector/Environment.h>

namespace app {

// An empty result means "leave the manager alone" and differs from false: a later launch on a
// fitting phone with no case ever found gives false, which turns it off.
std::optional<bool> photoCaseEnabledAtLaunch(VersionUpdateKind kind, bool caseFits, bool caseExists)
{
    if (kind == VersionUpdateKind::firstLaunch || !caseFits)
        return std::nullopt;
    return caseExists;
}

CaseConnectorLifecycle::CaseConnectorLifecycle(ApplicationDelegate &delegate, CaseShutterSteps steps)
    : ForwardingApplicationDelegate(delegate), steps_(std::move(steps))
{
    caseconnector::application::setBackgroundTaskHandlers(
        {[](std::string name, std::function<void()> expiration) {
             return BackgroundTaskRegistry::shared().begin(std::move(name), std::move(expiration));
         },
         [](caseconnector::application::BackgroundTask task) { BackgroundTaskRegistry::shared().end(task); }});
}

// The handlers are process-wide, so they are cleared with this object; only one such object should
// live at a time.
CaseConnectorLifecycle::~CaseConnectorLifecycle()
{
    caseconnector::application::setBackgroundTaskHandlers({});
}

bool CaseConnectorLifecycle::willFinishLaunching(const std::optional<LaunchOptions> &options)
{
    const bool launched = delegate_.willFinishLaunching(options);
    if (steps_.photoCaseAtLaunch)
        steps_.photoCaseAtLaunch();
    return launched;
}

void CaseConnectorLifecycle::didBecomeActive()
{
    delegate_.didBecomeActive();
    caseconnector::application::didBecomeActive();
    // The case buttons back to the app.
    const bool opens = steps_.secondOpensApp && steps_.secondOpensApp();
    if (steps_.batteryShutter)
        steps_.batteryShutter(false);
    if (steps_.secondShutter)
        steps_.secondShutter(false, opens);
}

// Unlike the other calls, the connector and the cases come before the delegate here, so the
// connector already knows of the background when the HID step runs.
void CaseConnectorLifecycle::didEnterBackground()
{
    caseconnector::application::setInBackground(true);
    // The photo case's HID mode on; the case buttons to the phone's own camera.
    if (steps_.photoCaseHID)
        steps_.photoCaseHID(true);
    const bool opens = steps_.secondOpensApp && steps_.secondOpensApp();
    if (steps_.batteryShutter)
        steps_.batteryShutter(true);
    // Exactly one flag is true: a case that opens the app gets (false, true), otherwise (true,
    // false).
    if (steps_.secondShutter)
        steps_.secondShutter(!opens, opens);
    delegate_.didEnterBackground();
}

void CaseConnectorLifecycle::willEnterForeground()
{
    caseconnector::application::setInBackground(false);
    if (steps_.photoCaseHID)
        steps_.photoCaseHID(false);
    delegate_.willEnterForeground();
}

}  // namespace app
