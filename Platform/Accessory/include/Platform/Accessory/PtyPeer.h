#pragma once
// The far end of a pseudo-terminal pair, for simulated accessories: the pty's other
// end is an ordinary serial port for the accessory session. The peer reads on a
// thread of its own and hands every chunk the app wrote to `onData`; the session's
// flush on opening the port (seen in packet mode) reaches `onOpened`. Writes go out
// whole (they wait while the pty is full).
//
// Thread rules: write() from any thread; the handlers run on the peer's thread,
// which start() starts and which stops before the destructor returns.

#include <Platform/Accessory/Accessory.h>

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>

namespace platform::accessory {

class PtyPeer {
public:
    struct Handlers {
        std::function<void(std::span<const std::uint8_t>)> onData;
        std::function<void()> onOpened;
    };

    // Opens the pair; nothing is read before start().
    static std::expected<std::unique_ptr<PtyPeer>, AccessoryError> make(Handlers handlers);
    ~PtyPeer();

    // The app's end of the pair, and a port description carrying the given USB ids.
    const std::string &devicePath() const;
    PortDescription port(std::uint16_t vendorId, std::uint16_t productId) const;

    void write(std::span<const std::uint8_t> bytes);

    // Starts reading. The owner calls it once it holds the peer: a handler may
    // write through the peer as soon as it runs.
    void start();

    // Ends the reading thread and waits for it: no handler runs after it returns.
    // Its owner calls it before the state the handlers use goes (the handlers may
    // still write through this peer while it waits).
    void stop();

private:
    struct Impl;
    explicit PtyPeer(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> d;
};

}  // namespace platform::accessory
