#pragma once
// A small wrapper that hands an accessory session's stream events to a delegate,
// one requirement per event.
//
// Thread rules: main thread (the events arrive there).

#include <cstdint>
#include <memory>
#include <string>

namespace platform::accessory {
class Session;
enum class StreamEvent : std::uint8_t;
}  // namespace platform::accessory

namespace voltshell {

class VoltshellStream;

class VoltshellStreamDelegate {
public:
    virtual ~VoltshellStreamDelegate() = default;
    virtual void streamDidOpen(VoltshellStream &stream) = 0;
    virtual void streamEndEncountered(VoltshellStream &stream) = 0;
    virtual void streamHasError(VoltshellStream &stream) = 0;
    virtual void streamHasBytesAvailable(VoltshellStream &stream) = 0;
    virtual void streamHasSpace(VoltshellStream &stream) = 0;
};

class VoltshellStream : public std::enable_shared_from_this<VoltshellStream> {
public:
    static std::shared_ptr<VoltshellStream> make(std::shared_ptr<platform::accessory::Session> stream,
                                                 std::weak_ptr<VoltshellStreamDelegate> delegate, std::string name);

    const std::shared_ptr<platform::accessory::Session> &stream() const { return stream_; }
    const std::string &name() const { return name_; }
    const std::string &description() const { return name_; }
    std::weak_ptr<VoltshellStreamDelegate> delegate;

    // Becomes the session's event handler and starts it.
    void start();
    // Hands one event to the delegate; nothing when it is gone.
    void handle(platform::accessory::StreamEvent event);

private:
    VoltshellStream(std::shared_ptr<platform::accessory::Session> stream, std::string name);
    std::shared_ptr<platform::accessory::Session> stream_;
    std::string name_;
};

}  // namespace voltshell
