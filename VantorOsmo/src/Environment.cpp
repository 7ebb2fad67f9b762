/*
 * Holds the settings suite shared by the process, building the file-backed one on first request if
 * none was set.
 */
#include <VantorOsmo/Environment.h>

#include <mutex>

namespace osmo {

namespace {
std::mutex envMutex;
std::shared_ptr<platform::defaults::Suite> defaultsSuite;
}  // namespace

void setStandardDefaults(std::shared_ptr<platform::defaults::Suite> suite)
{
    std::lock_guard lock(envMutex);
    // Objects that already fetched a suite keep it; a null one makes the next request build the
    // file suite again.
    defaultsSuite = std::move(suite);
}

std::shared_ptr<platform::defaults::Suite> standardDefaults()
{
    std::lock_guard lock(envMutex);
    if (!defaultsSuite)
        defaultsSuite = std::make_shared<platform::defaults::FileSuite>(platform::defaults::suiteFile(
            platform::defaults::appGroupContainer("group.com.vantor.capture"), "com.vantor.capture"));
    return defaultsSuite;
}

}  // namespace osmo
