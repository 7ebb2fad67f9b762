#include <VantorCaseConnector/Environment.h>

#include <cstdlib>
#include <map>
#include <mutex>

namespace caseconnector {

namespace {
std::mutex envMutex;
std::shared_ptr<platform::defaults::Suite> defaultsSuite;
std::filesystem::path resources;
bool background = false;
application::BackgroundTaskHandlers backgroundTasks;
std::map<std::string, std::vector<std::pair<std::shared_ptr<int>, std::function<void()>>>> observers;

auto &activePipe()
{
    static auto p = platform::reactive::pipe<platform::reactive::Unit>();
    return p;
}
}  // namespace

void setStandardDefaults(std::shared_ptr<platform::defaults::Suite> suite)
{
    std::lock_guard lock(envMutex);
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

namespace application {
void didBecomeActive()
{
    activePipe().second.send(platform::reactive::Unit{});
}
platform::reactive::Stream<platform::reactive::Unit> didBecomeActiveSignal()
{
    return activePipe().first;
}
void setInBackground(bool b)
{
    std::lock_guard lock(envMutex);
    background = b;
}
bool isInBackground()
{
    std::lock_guard lock(envMutex);
    return background;
}
void setBackgroundTaskHandlers(BackgroundTaskHandlers handlers)
{
    std::lock_guard lock(envMutex);
    backgroundTasks = std::move(handlers);
}
BackgroundTask beginBackgroundTask(std::string name, std::function<void()> expiration)
{
    std::function<BackgroundTask(std::string, std::function<void()>)> begin;
    {
        std::lock_guard lock(envMutex);
        begin = backgroundTasks.begin;
    }
    // Called without the lock: the host may run the expiration handler at once.
    return begin ? begin(std::move(name), std::move(expiration)) : BackgroundTask{0};
}
void endBackgroundTask(BackgroundTask task)
{
    if (task == 0)
        return;
    std::function<void(BackgroundTask)> end;
    {
        std::lock_guard lock(envMutex);
        end = backgroundTasks.end;
    }
    if (end)
        end(task);
}
}  // namespace application

namespace notifications {
void post(const std::string &name)
{
    std::vector<std::function<void()>> handlers;
    {
        std::lock_guard lock(envMutex);
        for (auto &[token, h] : observers[name])
            handlers.push_back(h);
    }
    for (auto &h : handlers)
        h();
}

platform::reactive::Disposable addObserver(const std::string &name, std::function<void()> handler)
{
    auto token = std::make_shared<int>(0);
    {
        std::lock_guard lock(envMutex);
        observers[name].emplace_back(token, std::move(handler));
    }
    return platform::reactive::Disposable([name, token] {
        std::lock_guard lock(envMutex);
        std::erase_if(observers[name], [&](auto &e) { return e.first == token; });
    });
}
}  // namespace notifications

void setResourceDirectory(std::filesystem::path folder)
{
    std::lock_guard lock(envMutex);
    resources = std::move(folder);
}

std::filesystem::path resourceDirectory()
{
    std::lock_guard lock(envMutex);
    if (!resources.empty())
        return resources;
    if (const char *env = std::getenv("VANTOR_CASECONNECTOR_RESOURCES"); env && *env)
        return env;
    return {};
}

}  // namespace caseconnector
