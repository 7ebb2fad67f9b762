#pragma once
// The byte-stream session with the battery case: opens and closes the accessory
// session, reads what the case sends into a reassembling framer, dispatches each
// packet by its header (status reports to the delegate, replies to the request
// waiting for them), and sends requests through a transmit queue.
//
// Request rules: each request is written once (a write the port cannot take whole
// is finished by a 0.5 s retry timer, up to 5 times) and has its own time-out; a
// newer command with the same command byte replaces the pending one, whose
// callback is called with failure; every request's callback is called exactly
// once: with the reply, on its time-out, or with failure when it is replaced,
// dropped for a firmware transfer, or the session is reset or closed.
//
// Thread rules: main thread only (stream events and timers arrive there).

#include <VantorVoltshell/CaseValues.h>
#include <VantorVoltshell/Packet.h>

#include <Platform/Defaults/Suite.h>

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

namespace voltshell {

// What the session reports to its owner (the facade), and asks of it.
class DeviceStateDelegate {
public:
    virtual ~DeviceStateDelegate() = default;
    virtual void deviceConnectionStateUpdated(ConnectionState connectionState) = 0;
    virtual void deviceShutterStateUpdated(ShutterButtonState shutterState) = 0;
    virtual void deviceCaseStateUpdated(const CaseState &caseState) = 0;
    virtual void deviceVoltagesUpdated(const CaseVoltages &voltages) = 0;
    // Opening a session failed.
    virtual void resetConnection() = 0;
    // A session was closed; the owner reports the end after a short delay.
    virtual void startConnectionTimer(bool deviceDidDisconnect) = 0;
    // A status packet carried the installed firmware version.
    virtual void checkForFirmwareUpdateAvailability() = 0;
};

using RxCallback = std::function<void(bool success, std::optional<Bytes> data)>;

// One queued request.
struct TxRxContainer {
    PacketType packetType = PacketType::AppToCaseCommand;
    std::optional<AppCommandByte> commandType;
    Bytes txPacket;
    RxCallback rxCallback;
    // Bookkeeping: a serial number, the bytes written so far and the time-out.
    std::uint64_t serial = 0;
    std::size_t written = 0;
    std::shared_ptr<platform::dispatch::Timer> timeout;

    // The callback and the bookkeeping take no part.
    bool operator==(const TxRxContainer &other) const
    {
        return packetType == other.packetType && commandType == other.commandType && txPacket == other.txPacket;
    }
};

class TxRxQueue {
public:
    std::vector<TxRxContainer> queue;
    // Removes the first item equal to `item`; prints the queue.
    bool remove(const TxRxContainer &item);
    void printQueue() const;
    // "=====", one line per item ("A2,7"), "=====".
    std::string dump() const;
};

struct SessionSettings {
    std::shared_ptr<platform::defaults::Suite> defaults;  // firmware version, smoothed reading
    std::string keyPrefix = "com.vantor.voltshell";
    std::chrono::milliseconds requestTimeout{3000};
    std::chrono::milliseconds retryInterval{500};
    int maxTimerRetries = 5;
    BatterySmoothing *smoothing = nullptr;  // null: the process's
};

class SessionManager : public std::enable_shared_from_this<SessionManager> {
public:
    SessionManager(std::string protocolString, SessionSettings settings = {});
    ~SessionManager();

    void setDelegate(std::weak_ptr<DeviceStateDelegate> delegate) { delegate_ = std::move(delegate); }
    const std::string &protocolString() const { return protocolString_; }
    bool hasSession() const { return session_ != nullptr; }

    void openSession(const std::shared_ptr<platform::accessory::Accessory> &ea);
    void closeSession(bool deviceDidDisconnect);
    // Fails every queued request, stops the retry timer, forgets a partial packet
    // and the smoothed battery reading.
    void reset();

    void sendAppCommandPacket(AppCommandByte commandByte, Bytes subCommands = {}, RxCallback callback = {});
    void sendFirmwareChunk(Bytes payload, RxCallback callback);
    void sendFirmwareUpdateStart(RxCallback callback);
    void sendCaseStatusRequest();
    // Writes what is not yet written; true when everything queued has gone out.
    bool transmitPacket();

    void handleStreamEvent(platform::accessory::StreamEvent event);
    // Frames `bytes` after what earlier reads left and dispatches each packet.
    void receive(std::span<const std::uint8_t> bytes);
    // The same for bytes that came from the port at `arrivedAt`.
    void receive(std::span<const std::uint8_t> bytes, PacketFramer::ArrivalTime arrivedAt);
    void parsePacket(const Bytes &packet);

    const TxRxQueue &txRxQueue() const { return txRxQueue_; }
    int timerRetries() const { return timerRetries_; }
    bool retryTimerRunning() const { return retryTimer_ != nullptr; }
    const PacketFramer &framer() const { return framer_; }

private:
    void handleCaseGeneralStatusPacket(const Bytes &packet);
    void handleCaseResponsePacket(const Bytes &packet);
    void handleShutterStateChange(const Bytes &packet);
    void handleStatusPacket(const Bytes &packet);
    void storeFirmwareVersion(const Bytes &packet);
    void enqueue(TxRxContainer item);
    // Removes the item with `serial` and calls its callback once.
    void finish(std::uint64_t serial, bool success, std::optional<Bytes> data);
    void failAll(const std::function<bool(const TxRxContainer &)> &which);
    void report(ConnectionState state);
    void startTimeoutTimer();
    void stopTimeoutTimer();
    void timeoutTimerExecute();
    BatterySmoothing &smoothing();

    std::weak_ptr<DeviceStateDelegate> delegate_;
    std::string protocolString_;
    SessionSettings settings_;
    std::shared_ptr<platform::accessory::Session> session_;
    std::shared_ptr<platform::dispatch::Timer> retryTimer_;
    int timerRetries_ = 0;
    TxRxQueue txRxQueue_;
    PacketFramer framer_;
    std::uint64_t nextSerial_ = 1;
};

}  // namespace voltshell
