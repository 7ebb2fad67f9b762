#include "CaseLifecycle.h"

#include <VantorCaseConnector/Environment.h>

namespace app {

CaseConnectorLifecycle::CaseConnectorLifecycle(ApplicationDelegate &delegate) : delegate_(delegate) {}

bool CaseConnectorLifecycle::willFinishLaunching(const std::optional<LaunchOptions> &options)
{
    return delegate_.willFinishLaunching(options);
}

bool CaseConnectorLifecycle::didFinishLaunching(const std::optional<LaunchOptions> &options)
{
    return delegate_.didFinishLaunching(options);
}

void CaseConnectorLifecycle::didBecomeActive()
{
    delegate_.didBecomeActive();
    caseconnector::application::didBecomeActive();
}

void CaseConnectorLifecycle::willResignActive()
{
    delegate_.willResignActive();
}

void CaseConnectorLifecycle::didEnterBackground()
{
    caseconnector::application::setInBackground(true);
    delegate_.didEnterBackground();
}

void CaseConnectorLifecycle::willEnterForeground()
{
    caseconnector::application::setInBackground(false);
    delegate_.willEnterForeground();
}

bool CaseConnectorLifecycle::openURL(const std::string &url, const std::map<std::string, std::string> &options)
{
    return delegate_.openURL(url, options);
}

bool CaseConnectorLifecycle::continueUserActivity(const UserActivity &activity)
{
    return delegate_.continueUserActivity(activity);
}

void CaseConnectorLifecycle::didReceiveRemoteNotification(const std::map<std::string, std::string> &info)
{
    delegate_.didReceiveRemoteNotification(info);
}

}  // namespace app
