/*
 * Configures the two shared case facades over the standard defaults, after pointing the shared
 * accessory manager at a folder's port links if one is named.
 */
#include "CaseFacades.h"

#include <App/Settings/KeyValueStore.h>

#include <Platform/Accessory/Accessory.h>
#include <VantorCaseConnector/VantorCaseManager.h>

namespace app {

CaseFacades makeCaseFacades(const std::string &portFolder)
{
    // An empty name leaves the shared accessory manager untouched.
    if (!portFolder.empty())
        platform::accessory::AccessoryManager::setShared(platform::accessory::AccessoryManager::make(
            {}, platform::accessory::makeFolderPortSource(portFolder)));
    voltshell::VoltshellConfig battery;
    battery.defaults = standardDefaults();
    // Runs before shared() is called below, so the facade is fetched already configured.
    voltshell::Voltshell::configureShared(std::move(battery));
    zentrix::ZentrixConfig second;
    second.defaults = standardDefaults();
    zentrix::Zentrix::configureShared(std::move(second));
    return {voltshell::Voltshell::shared(), zentrix::Zentrix::shared(),
            [] { return caseconnector::VantorCaseManager::sharedManager(); }};
}

}  // namespace app
