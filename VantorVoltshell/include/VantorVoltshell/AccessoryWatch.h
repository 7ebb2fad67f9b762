#pragma once
// What both cases' facades do alike to follow their accessory: find the attached
// accessory that speaks the protocol (and keep it), and watch the accessory
// manager's connect and disconnect notifications.
//
// Thread rules: main thread; the handlers run on the main queue.

#include <Platform/Defaults/Suite.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::accessory {
class Accessory;
class AccessoryManager;
}  // namespace platform::accessory
namespace platform::reactive {
class Lifetime;
}

namespace voltshell {

// Says at creation whether the app declares the facade's protocol: a debug line
// "Got protocol string from plist: <protocol>", or the error "Protocol String not
// found!" (the facade goes on either way).
void logDeclaredProtocol(const std::optional<std::vector<std::string>> &declared, const std::string &protocolString);

class AccessoryWatch {
public:
    using Accessory = std::shared_ptr<platform::accessory::Accessory>;
    using Handler = std::function<void(const Accessory &)>;

    AccessoryWatch(std::shared_ptr<platform::accessory::AccessoryManager> manager, std::string protocolString);
    ~AccessoryWatch();

    bool supports(const platform::accessory::Accessory &ea) const;
    // The list of firmware file entries stored under `key` (none when there is none
    // or an entry is not a dictionary), while the accessory is attached.
    std::optional<platform::defaults::Value::Array> storedFileInfo(const platform::defaults::Suite &defaults,
                                                                   const std::string &key);

    // The kept accessory; without one, the last attached accessory that speaks the
    // protocol, which is kept from then on. Null when there is none.
    std::shared_ptr<platform::accessory::Accessory> find();
    void adopt(std::shared_ptr<platform::accessory::Accessory> ea) { adopted_ = std::move(ea); }
    void forget() { adopted_.reset(); }

    // Starts watching (once; later calls change nothing) and stops it.
    void observe(Handler connected, Handler disconnected);
    // The same with two members of `owner`, called while it lives.
    template<typename Owner>
    void observe(std::weak_ptr<Owner> owner, void (Owner::*connected)(const Accessory &),
                 void (Owner::*disconnected)(const Accessory &))
    {
        observe(
            [owner, connected](const Accessory &ea) {
                if (auto self = owner.lock())
                    ((*self).*connected)(ea);
            },
            [owner, disconnected](const Accessory &ea) {
                if (auto self = owner.lock())
                    ((*self).*disconnected)(ea);
            });
    }
    void stopObserving();
    bool isObserving() const { return observers_ != nullptr; }

private:
    std::shared_ptr<platform::accessory::AccessoryManager> manager_;
    std::string protocolString_;
    std::shared_ptr<platform::accessory::Accessory> adopted_;
    std::unique_ptr<platform::reactive::Lifetime> observers_;
};

}  // namespace voltshell
