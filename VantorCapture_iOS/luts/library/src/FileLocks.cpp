/*
 * Hands out one shared mutex per standardised path; the registry holds it weakly, so it lives only
 * while a caller keeps the pointer.
 */
#include "FileLocks.h"

#include <App/LutLibrary/LUTRecords.h>

#include <map>
#include <string>

namespace app::detail {

std::shared_ptr<std::mutex> fileLock(const std::filesystem::path &file)
{
    static std::mutex registryMutex;
    static std::map<std::string, std::weak_ptr<std::mutex>> registry;
    const std::string key = standardizedFilePath(file).string();
    std::lock_guard guard(registryMutex);
    // Dropping dead entries on each call keeps the map from growing with every path ever locked.
    for (auto it = registry.begin(); it != registry.end();) {
        if (it->second.expired())
            it = registry.erase(it);
        else
            ++it;
    }
    auto &slot = registry[key];
    // Empty for a new key, or when the last holder let go after the sweep, which needs no
    // registryMutex.
    if (auto lock = slot.lock())
        return lock;
    auto lock = std::make_shared<std::mutex>();
    slot = lock;
    return lock;
}

}  // namespace app::detail
