#pragma once
// External accessories on serial ports: the manager that lists the accessories
// attached to the machine and reports them coming and going, and the byte-stream
// session with one of them.
//
// Only ports whose USB vendor and product identifiers are in the manager's table of
// models become accessories; any other tty is never opened. Ports come from a
// PortSource: udev (the real machine) or a fixed list (tests, the simulated case on
// a pseudo-terminal).
//
// Thread rules: every member may be called from any thread. Stream events and the
// connect and disconnect notifications are delivered on the main queue.

#include <Platform/Dispatch/Clock.h>
#include <Platform/Reactive/Reactive.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace platform::accessory {

struct AccessoryError {
    enum class Kind : std::uint8_t {
        unsupportedProtocol,  // the accessory does not declare the protocol
        notConnected,         // the accessory has gone
        openFailed,           // the port could not be opened or put in raw mode
        busy,                 // another program holds the port
        ioError,              // a read or write failed
        closed,               // the session was closed
    };
    Kind kind;
    std::string detail;  // the system's reason, when there is one
    std::string text() const;
};

// A serial port as the system lists it.
struct PortDescription {
    std::string devicePath;  // e.g. /dev/ttyACM0
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::string serialNumber;
};

// One entry of the table of accessories the manager may claim.
struct AccessoryModel {
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::string name;
    std::string manufacturer;
    std::string modelNumber;
    std::string hardwareRevision;
    std::vector<std::string> protocolStrings;
    unsigned baudRate = 115200;
};

// An attached accessory. The object stays valid after the accessory left;
// isConnected() then reads false.
class Accessory {
public:
    Accessory(std::uint32_t connectionID, AccessoryModel model, PortDescription port);

    std::uint32_t connectionID() const { return connectionID_; }
    const std::string &name() const { return model_.name; }
    const std::string &manufacturer() const { return model_.manufacturer; }
    const std::string &modelNumber() const { return model_.modelNumber; }
    const std::string &hardwareRevision() const { return model_.hardwareRevision; }
    const std::string &serialNumber() const { return port_.serialNumber; }
    const std::vector<std::string> &protocolStrings() const { return model_.protocolStrings; }
    const std::string &devicePath() const { return port_.devicePath; }
    unsigned baudRate() const { return model_.baudRate; }
    bool supportsProtocol(const std::string &protocol) const;

    bool isConnected() const;
    void setConnected(bool connected);

private:
    std::uint32_t connectionID_;
    AccessoryModel model_;
    PortDescription port_;
    mutable std::mutex mutex_;
    bool connected_ = true;
};

// Where serial ports come from.
class PortSource {
public:
    using Added = std::function<void(const PortDescription &)>;
    using Removed = std::function<void(const std::string &devicePath)>;
    virtual ~PortSource() = default;
    // The ports present now.
    virtual std::vector<PortDescription> ports() = 0;
    // Starts reporting ports that appear and disappear (from any thread) until stop().
    virtual void start(Added added, Removed removed) = 0;
    virtual void stop() = 0;
};

// The machine's tty devices through libudev (enumeration and a monitor thread).
std::unique_ptr<PortSource> makeUdevPortSource();
// The links in `folder` named "<vendor>-<product>[-<serial>]" (USB identifiers in
// hexadecimal), each standing for the port it leads to; links made and removed are
// reported (inotify). For a simulated case attached to a running app.
std::unique_ptr<PortSource> makeFolderPortSource(std::filesystem::path folder);

// A list of ports kept by hand: add() and remove() report at once.
class StaticPortSource final : public PortSource {
public:
    void add(PortDescription port);
    void remove(const std::string &devicePath);

    std::vector<PortDescription> ports() override;
    void start(Added added, Removed removed) override;
    void stop() override;

private:
    std::mutex mutex_;
    std::vector<PortDescription> ports_;
    Added added_;
    Removed removed_;
};

enum class StreamEvent : std::uint8_t {
    openCompleted,
    hasBytesAvailable,
    hasSpaceAvailable,
    errorOccurred,
    endEncountered,
};

// The two byte streams to an accessory, over its serial port in raw mode. A reader
// thread takes what arrives; the event handler hears of it on the main queue and
// read() hands it out. Writes never block: what does not fit is reported short.
//
// The reader holds at most kMaxBuffered unread bytes; beyond that it leaves what
// comes in the port (the sender is held back there) and resumes as soon as read()
// has made room again, so an app that stalls for a while loses nothing and hears
// everything that came after.
class Session : public std::enable_shared_from_this<Session> {
public:
    // Opens the port (exclusive, raw, 8N1 at the model's rate). Refused when the
    // accessory does not declare `protocol` or has gone.
    static std::expected<std::shared_ptr<Session>, AccessoryError> open(std::shared_ptr<Accessory> accessory,
                                                                         std::string protocol);
    ~Session();

    const std::shared_ptr<Accessory> &accessory() const { return accessory_; }
    const std::string &protocolString() const { return protocol_; }

    // Events reach the handler on the main queue, none after close().
    void setEventHandler(std::function<void(StreamEvent)> handler);
    // Starts the reader; the handler hears openCompleted and hasSpaceAvailable.
    void start();
    void close();
    bool isOpen() const;

    static constexpr std::size_t kMaxBuffered = 1 << 16;

    bool hasBytesAvailable() const;
    // Received bytes the app has not read yet.
    std::size_t bufferedBytes() const;
    // Takes up to buffer.size() received bytes; returns how many.
    std::size_t read(std::span<std::uint8_t> buffer);
    // The same, but only bytes that came in the same read of the port, and when they
    // came (on platform::dispatch::clock()): a framer can tell a packet cut short by
    // the sender from one split across reads.
    std::size_t read(std::span<std::uint8_t> buffer, dispatch::Clock::TimePoint &arrivedAt);
    bool hasSpaceAvailable() const;
    // Writes what the port takes now: the count written (0 when it is full).
    std::expected<std::size_t, AccessoryError> write(std::span<const std::uint8_t> bytes);

private:
    Session(std::shared_ptr<Accessory> accessory, std::string protocol, int fd);
    void readerLoop();
    struct State;
    void post(StreamEvent event);
    static void postTo(const std::shared_ptr<State> &state, StreamEvent event);

    std::shared_ptr<Accessory> accessory_;
    std::string protocol_;
    std::shared_ptr<State> state_;
};

// The accessories attached to the machine that match the table of models.
class AccessoryManager : public std::enable_shared_from_this<AccessoryManager> {
public:
    static std::shared_ptr<AccessoryManager> make(std::vector<AccessoryModel> models,
                                                  std::unique_ptr<PortSource> source);
    ~AccessoryManager();

    // The process's manager: udev ports and an empty table until setShared() or addModel().
    static std::shared_ptr<AccessoryManager> shared();
    static void setShared(std::shared_ptr<AccessoryManager> manager);

    // Adds a model to the table; ports already present that match become accessories.
    void addModel(AccessoryModel model);

    std::vector<std::shared_ptr<Accessory>> connectedAccessories();

    // Starts and stops the notifications (counted: each register needs an unregister).
    void registerForLocalNotifications();
    void unregisterForLocalNotifications();
    // An accessory attached / left, on the main queue.
    reactive::Stream<std::shared_ptr<Accessory>> accessoryDidConnect() const { return connected_.first; }
    reactive::Stream<std::shared_ptr<Accessory>> accessoryDidDisconnect() const { return disconnected_.first; }

private:
    AccessoryManager(std::vector<AccessoryModel> models, std::unique_ptr<PortSource> source);
    void refresh();
    std::shared_ptr<Accessory> attach(const PortDescription &port, bool notify);
    void detach(const std::string &devicePath);

    std::mutex mutex_;
    std::vector<AccessoryModel> models_;
    std::unique_ptr<PortSource> source_;
    std::vector<std::shared_ptr<Accessory>> accessories_;
    std::uint32_t nextConnectionID_ = 1;
    int registrations_ = 0;
    std::pair<reactive::Stream<std::shared_ptr<Accessory>>, reactive::Input<std::shared_ptr<Accessory>>> connected_;
    std::pair<reactive::Stream<std::shared_ptr<Accessory>>, reactive::Input<std::shared_ptr<Accessory>>> disconnected_;
};

}  // namespace platform::accessory
