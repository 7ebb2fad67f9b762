#include <VantorVoltshell/AccessoryWatch.h>

#include <VantorVoltshell/Log.h>

#include <Platform/Accessory/Accessory.h>
#include <Platform/Reactive/Reactive.h>

#include <algorithm>

namespace voltshell {

void logDeclaredProtocol(const std::optional<std::vector<std::string>> &declared, const std::string &protocolString)
{
    if (declared && std::ranges::find(*declared, protocolString) != declared->end())
        LogDebug("Got protocol string from plist: " + protocolString);
    else
        LogError("Protocol String not found!");
}

AccessoryWatch::AccessoryWatch(std::shared_ptr<platform::accessory::AccessoryManager> manager,
                               std::string protocolString)
    : manager_(std::move(manager)), protocolString_(std::move(protocolString))
{
}

AccessoryWatch::~AccessoryWatch()
{
    if (observers_)
        observers_->dispose();
}

bool AccessoryWatch::supports(const platform::accessory::Accessory &ea) const
{
    return ea.supportsProtocol(protocolString_);
}

std::shared_ptr<platform::accessory::Accessory> AccessoryWatch::find()
{
    LogDebug("Looking for accessory...");
    if (adopted_)
        return adopted_;
    LogDebug("connected accessory == nil. enumerating connected accessories:");
    for (const auto &ea : manager_->connectedAccessories()) {
        LogDebug(ea->name());
        if (supports(*ea)) {
            adopted_ = ea;
            LogDebug("accessory supports protocol! connecting the accessory");
        }
    }
    return adopted_;
}

void AccessoryWatch::observe(Handler connected, Handler disconnected)
{
    if (observers_)
        return;
    LogDebug("attaching up connection observers...");
    observers_ = std::make_unique<platform::reactive::Lifetime>();
    observers_->add(manager_->accessoryDidConnect().start(std::move(connected)));
    observers_->add(manager_->accessoryDidDisconnect().start(std::move(disconnected)));
    manager_->registerForLocalNotifications();
    LogDebug("registered for local notifications");
}

void AccessoryWatch::stopObserving()
{
    if (!observers_)
        return;
    manager_->unregisterForLocalNotifications();
    observers_->dispose();
    observers_.reset();
}

std::optional<platform::defaults::Value::Array> AccessoryWatch::storedFileInfo(
    const platform::defaults::Suite &defaults, const std::string &key)
{
    if (!find())
        return std::nullopt;
    auto list = defaults.array(key);
    if (!list)
        return std::nullopt;
    for (const auto &entry : *list)
        if (!entry.dictionary())
            return std::nullopt;
    return list;
}

}  // namespace voltshell
