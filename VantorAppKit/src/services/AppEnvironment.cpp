#include <VantorAppKit/AppEnvironment.h>

#include <Platform/Defaults/Suite.h>

#include <mutex>
#include <utility>
#include <vector>

namespace appkit {

namespace {

struct Environment {
    std::mutex mutex;  // guards every member
    std::optional<InfoDictionary> info;
    std::shared_ptr<platform::defaults::Suite> defaults;
    std::uint64_t nextObserver = 1;
    std::map<std::uint64_t, std::pair<application::Notification, std::shared_ptr<std::function<void()>>>> observers;
};

Environment &environment()
{
    static Environment &e = *new Environment;  // outlives threads still running at exit
    return e;
}

}  // namespace

void setMainBundleInfo(std::optional<InfoDictionary> info)
{
    auto &e = environment();
    std::lock_guard lock(e.mutex);
    e.info = std::move(info);
}

std::optional<InfoDictionary> mainBundleInfo()
{
    auto &e = environment();
    std::lock_guard lock(e.mutex);
    return e.info;
}

std::optional<std::string> infoText(std::string_view key)
{
    auto &e = environment();
    std::lock_guard lock(e.mutex);
    if (!e.info)
        return std::nullopt;
    const auto it = e.info->find(key);
    if (it == e.info->end())
        return std::nullopt;
    if (const auto *text = std::get_if<std::string>(&it->second))
        return *text;
    return std::nullopt;
}

void setStandardDefaults(std::shared_ptr<platform::defaults::Suite> suite)
{
    auto &e = environment();
    std::lock_guard lock(e.mutex);
    e.defaults = std::move(suite);
}

std::shared_ptr<platform::defaults::Suite> standardDefaults()
{
    auto &e = environment();
    std::lock_guard lock(e.mutex);
    if (!e.defaults)
        e.defaults = std::make_shared<platform::defaults::MemorySuite>();
    return e.defaults;
}

namespace application {

Observation &Observation::operator=(Observation &&other) noexcept
{
    if (this != &other) {
        reset();
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

void Observation::reset()
{
    if (id_ == 0)
        return;
    auto &e = environment();
    std::lock_guard lock(e.mutex);
    e.observers.erase(std::exchange(id_, 0));
}

Observation addObserver(Notification name, std::function<void()> handler)
{
    auto &e = environment();
    std::lock_guard lock(e.mutex);
    const auto id = e.nextObserver++;
    e.observers.emplace(id, std::pair{name, std::make_shared<std::function<void()>>(std::move(handler))});
    return Observation(id);
}

void post(Notification name)
{
    std::vector<std::shared_ptr<std::function<void()>>> handlers;
    {
        auto &e = environment();
        std::lock_guard lock(e.mutex);
        for (const auto &[id, entry] : e.observers)
            if (entry.first == name)
                handlers.push_back(entry.second);
    }
    for (const auto &handler : handlers)
        (*handler)();
}

}  // namespace application

}  // namespace appkit
