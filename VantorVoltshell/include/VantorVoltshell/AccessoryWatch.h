#pragma once
// What both cases' facades do alike to follow their accessory: find the attached
// accessory that speaks the protocol (and keep it), and watch the accessory
// manager's connect and disconnect notifications.
//
// Thread rules: main thread; the handlers run on the main queue.

#include <functional>
#include <memory>
#include <string>

namespace platform::accessory {
class Accessory;
class AccessoryManager;
}  // namespace platform::accessory
namespace platform::reactive {
class Lifetime;
}

namespace voltshell {

class AccessoryWatch {
public:
    using Handler = std::function<void(const std::shared_ptr<platform::accessory::Accessory> &)>;

    AccessoryWatch(std::shared_ptr<platform::accessory::AccessoryManager> manager, std::string protocolString);
    ~AccessoryWatch();

    bool supports(const platform::accessory::Accessory &ea) const;
    // The kept accessory; without one, the last attached accessory that speaks the
    // protocol, which is kept from then on. Null when there is none.
    std::shared_ptr<platform::accessory::Accessory> find();
    void adopt(std::shared_ptr<platform::accessory::Accessory> ea) { adopted_ = std::move(ea); }
    void forget() { adopted_.reset(); }

    // Starts watching (once; later calls change nothing) and stops it.
    void observe(Handler connected, Handler disconnected);
    void stopObserving();
    bool isObserving() const { return observers_ != nullptr; }

private:
    std::shared_ptr<platform::accessory::AccessoryManager> manager_;
    std::string protocolString_;
    std::shared_ptr<platform::accessory::Accessory> adopted_;
    std::unique_ptr<platform::reactive::Lifetime> observers_;
};

}  // namespace voltshell
