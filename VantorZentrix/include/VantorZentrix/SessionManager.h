#pragma once
// The byte-stream session with the second case: opens and closes the accessory
// session, cuts what the case sends into packets, hands replies to the requests
// that wait for them and shutter changes and case-status items to its delegate,
// and sends requests through a transmit queue.
//
// Request rules: a request is keyed by its command and first sub-command byte (the
// fuel-gauge queries differ only there). Each request is written once; a write the
// port cannot take whole is finished by a retry timer (0.2 s, up to 5 ticks) that
// stops as soon as everything queued has gone out. When the ticks are used up, the
// request that could not be written fails. Every request, firmware commands too,
// has its own time-out. Every callback runs exactly once: with the reply, on the
// time-out, or with failure when its request is dropped (retries used up, a newer
// request of the same key, a firmware start or chunk, closing). A request equal to
// one still waiting is not sent again: its callback waits for the same reply.
//
// A session that cannot be opened is reported as SessionClosed, never as open.
//
// Thread rules: main thread only (stream events and timers arrive there).

#include <VantorZentrix/Packet.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace platform::accessory {
class Accessory;
class Session;
enum class StreamEvent : std::uint8_t;
}  // namespace platform::accessory
namespace platform::dispatch {
class Timer;
}

namespace zentrix {

// What the session reports to its owner (the facade).
class SessionManagerDelegate {
public:
    virtual ~SessionManagerDelegate() = default;
    virtual void connectionStateChanged(ConnectionState connectionState) = 0;
    virtual void shutterStateChanged(ShutterButtonState shutterState) = 0;
    virtual void qiChargerDetected(bool detected) = 0;
    virtual void usbChargerDetected(bool detected) = 0;
    virtual void firmwareSlotChanged(std::uint8_t slot) = 0;
};

using RxCallback = std::function<void(bool success, std::optional<Bytes> data)>;

// One queued request.
struct TxRxContainer {
    PacketType packetType = PacketType::AppToCaseCommand;
    std::optional<AppCommandByte> commandType;
    std::optional<std::uint8_t> subCommandByte;
    Bytes txPacket;
    // The callbacks of this request and of the equal ones that joined it.
    std::vector<RxCallback> rxCallbacks;
    // Bookkeeping: a serial number, the bytes written so far and the time-out.
    std::uint64_t serial = 0;
    std::size_t written = 0;
    std::shared_ptr<platform::dispatch::Timer> timeout;

    bool sameKey(AppCommandByte command, std::optional<std::uint8_t> sub) const
    {
        return commandType == command && subCommandByte == sub;
    }
};

class TxRxQueue {
public:
    std::vector<TxRxContainer> queue;
    // The first request with both this command and this first sub-command byte.
    TxRxContainer *find(AppCommandByte command, std::uint8_t subCommandByte);
    // "=====", one line per item ("A2,D,6"), "=====".
    std::string dump() const;
    void printQueue() const;
};

struct SessionSettings {
    std::chrono::milliseconds requestTimeout{3000};
    std::chrono::milliseconds retryInterval{200};
    int maxTimerRetries = 5;
    // How many of the bytes of a write the port takes at most (tests: a full port);
    // null: as many as it has room for.
    std::function<std::size_t(std::size_t wanted)> writeLimit;
};

class SessionManager : public std::enable_shared_from_this<SessionManager> {
public:
    explicit SessionManager(std::string protocolString, SessionSettings settings = {});
    ~SessionManager();

    void setDelegate(std::weak_ptr<SessionManagerDelegate> delegate) { delegate_ = std::move(delegate); }
    const std::string &protocolString() const { return protocolString_; }
    bool hasSession() const { return session_ != nullptr; }

    void openSession(const std::shared_ptr<platform::accessory::Accessory> &ea);
    void closeSession();

    void sendAppCommandPacket(AppCommandByte commandByte, Bytes subCommands = {}, RxCallback callback = {});
    // Fails everything waiting, then sends the start.
    void sendFirmwareUpdateStart(Bytes payload, RxCallback callback);
    // Fails every waiting request but firmware writes, then sends one image record.
    void sendFirmwareChunk(Bytes payload, RxCallback callback);
    void sendFirmwareUpdateEnd(RxCallback callback);
    // Writes what is not yet written; true when everything queued has gone out.
    bool transmitPacket();

    void handleStreamEvent(platform::accessory::StreamEvent event);
    // Frames `bytes` after what earlier reads left and dispatches each packet.
    void receive(std::span<const std::uint8_t> bytes,
                 std::optional<voltshell::PacketFramer::ArrivalTime> arrivedAt = std::nullopt);
    void parsePacket(const Bytes &packet);

    const TxRxQueue &txRxQueue() const { return txRxQueue_; }
    int timerRetries() const { return timerRetries_; }
    bool retryTimerRunning() const { return retryTimer_ != nullptr; }

private:
    void handleCaseResponsePacket(const Bytes &packet);
    void handleShutterStateChange(const Bytes &packet);
    void handleCaseStatusPacket(const Bytes &packet);
    void enqueue(TxRxContainer item);
    void finish(std::uint64_t serial, bool success, std::optional<Bytes> data);
    void failAll(const std::function<bool(const TxRxContainer &)> &which);
    void report(ConnectionState state);
    void startTimeoutTimer();
    void stopTimeoutTimer();
    void timeoutTimerExecute();
    // Writes what the port takes now (0 when it takes nothing or fails).
    std::size_t write(std::span<const std::uint8_t> bytes);

    std::weak_ptr<SessionManagerDelegate> delegate_;
    std::string protocolString_;
    SessionSettings settings_;
    std::shared_ptr<platform::accessory::Session> session_;
    std::shared_ptr<platform::dispatch::Timer> retryTimer_;
    int timerRetries_ = 0;
    TxRxQueue txRxQueue_;
    voltshell::PacketFramer framer_;
    std::uint64_t nextSerial_ = 1;
};

}  // namespace zentrix
