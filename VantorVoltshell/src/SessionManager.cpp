/*
 * Keeps a queue of requests to the case, writes them to an accessory session and matches replies
 * to them. A request enters through enqueue, which gives it a serial and a time-out, and leaves
 * through finish or failAll, which take it off the queue and run its callback. Incoming bytes pass
 * through framer_ to parsePacket, which picks a handler by the first byte and hands results to a
 * weakly held delegate. closeSession clears the queue, the framer and the retry timer together.
 * Timers and the session handler hold weak references, so they do not keep the manager alive.
 */
#include <VantorVoltshell/SessionManager.h>

#include <VantorVoltshell/Log.h>

#include <Platform/Accessory/Accessory.h>
#include <Platform/Dispatch/Dispatch.h>
#include <VantorVoltshell/SessionSupport.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>

namespace voltshell {

using platform::accessory::StreamEvent;
namespace dispatch = platform::dispatch;

// ---- TxRxQueue

std::string TxRxQueue::dump() const
{
    // Gives one line per request in hexadecimal without padding: packet type 0xA1 with command
    // 0x0B becomes "A1,B", and a request with no command shows its type alone.
    std::string text = "=====\n";
    for (const auto &item : queue) {
        text += fmt::format("{:X}", unsigned(item.packetType));
        if (item.commandType)
            text += fmt::format(",{:X}", unsigned(*item.commandType));
        text += "\n";
    }
    return text + "=====";
}

void TxRxQueue::printQueue() const { consolePrint(dump()); }

// Takes out the first request equal to item and returns false when there is none. Unlike finish,
// it runs no callback and cancels no time-out.
bool TxRxQueue::remove(const TxRxContainer &item)
{
    auto it = std::ranges::find(queue, item);
    if (it == queue.end()) {
        printQueue();
        return false;
    }
    queue.erase(it);
    consolePrint("remove");
    printQueue();
    return true;
}

// ---- SessionManager

SessionManager::SessionManager(std::string protocolString, SessionSettings settings)
    : protocolString_(std::move(protocolString)), settings_(std::move(settings))
{
}

// A timer block that still runs after this finds its weak reference expired and does nothing.
SessionManager::~SessionManager()
{
    if (session_)
        session_->close();
}

// Without a smoothing object in the settings the shared one is used, so reset() then acts on an
// object that others use as well.
BatterySmoothing &SessionManager::smoothing()
{
    return settings_.smoothing ? *settings_.smoothing : BatterySmoothing::shared();
}

void SessionManager::report(ConnectionState state)
{
    if (auto d = delegate_.lock())
        d->deviceConnectionStateUpdated(state);
}

// Does nothing while a session exists, so a repeated connect notice cannot replace a running one.
void SessionManager::openSession(const std::shared_ptr<platform::accessory::Accessory> &ea)
{
    LogDebug("Attempting to open EA session");
    if (session_ || !ea || !ea->isConnected())
        return;
    auto opened = platform::accessory::Session::open(ea, protocolString_);
    if (!opened) {
        LogError("could not open EA session: " + opened.error().text());
        if (auto d = delegate_.lock())
            d->resetConnection();
        return;
    }
    session_ = *opened;
    // Bytes left from an earlier session must not be joined to the first packet of this one.
    framer_.reset();
    std::weak_ptr<SessionManager> weak = weak_from_this();
    session_->setEventHandler([weak](StreamEvent event) {
        if (auto self = weak.lock())
            self->handleStreamEvent(event);
    });
    // Started last, once the handler is in place, so that no early event is missed.
    session_->start();
}

// Without a session the closed state is reported at once. With one, the delegate's connection
// timer reports it later, which leaves a quick reconnection time to cancel the notice.
void SessionManager::closeSession(bool deviceDidDisconnect)
{
    if (!session_) {
        report(ConnectionState::SessionClosed);
        return;
    }
    session_->close();
    // Callbacks of the failed requests run in here while session_ is closed but still set, so
    // transmitPacket needs its isOpen() check besides the null check.
    reset();
    session_.reset();
    if (auto d = delegate_.lock())
        d->startConnectionTimer(deviceDidDisconnect);
}

void SessionManager::reset()
{
    stopTimeoutTimer();
    framer_.reset();
    failAll([](const TxRxContainer &) { return true; });
    smoothing().reset();
}

// Removes the matching requests first and runs their callbacks afterwards from a local list,
// because a callback may queue new requests and so change the vector. Each callback gets false and
// no data, in queue order.
void SessionManager::failAll(const std::function<bool(const TxRxContainer &)> &which)
{
    std::vector<TxRxContainer> dropped;
    std::erase_if(txRxQueue_.queue, [&](TxRxContainer &item) {
        if (!which(item))
            return false;
        dropped.push_back(std::move(item));
        return true;
    });
    for (auto &item : dropped) {
        if (item.timeout)
            item.timeout->cancel();
        if (item.rxCallback)
            item.rxCallback(false, std::nullopt);
    }
}

// Requests are found by serial, since positions shift as others leave. A reply and a time-out may
// both arrive for one request: the first removes it, the second finds nothing, and so the callback
// runs at most once.
void SessionManager::finish(std::uint64_t serial, bool success, std::optional<Bytes> data)
{
    auto it = std::ranges::find_if(txRxQueue_.queue, [&](const TxRxContainer &c) { return c.serial == serial; });
    if (it == txRxQueue_.queue.end())
        return;
    // Moved out and erased before the callback runs, as the callback may enqueue and make the
    // vector reallocate.
    TxRxContainer item = std::move(*it);
    txRxQueue_.queue.erase(it);
    consolePrint("remove");
    txRxQueue_.printQueue();
    if (item.timeout)
        item.timeout->cancel();
    if (item.rxCallback)
        item.rxCallback(success, std::move(data));
}

void SessionManager::enqueue(TxRxContainer item)
{
    // Assigned before the timer is made, because the timer block copies it. The time-out counts
    // from queueing and not from writing, so a request that waits for a session can expire unsent.
    item.serial = nextSerial_++;
    std::weak_ptr<SessionManager> weak = weak_from_this();
    item.timeout = voltshell::startMainTimer(settings_.requestTimeout, {}, [weak, serial = item.serial] {
        auto self = weak.lock();
        if (!self)
            return;
        LogError(fmt::format("request {} timed out", serial));
        self->finish(serial, false, std::nullopt);
    });
    txRxQueue_.queue.push_back(std::move(item));
    consolePrint("enqueue");
    txRxQueue_.printQueue();
    transmitPacket();
}

void SessionManager::sendAppCommandPacket(AppCommandByte commandByte, Bytes subCommands, RxCallback callback)
{
    TxRxContainer item;
    item.packetType = PacketType::AppToCaseCommand;
    item.commandType = commandByte;
    item.txPacket = encodeCommand(commandByte, subCommands);
    item.rxCallback = std::move(callback);
    // A newer command replaces the one of the same byte still waiting; that one fails.
    failAll([&](const TxRxContainer &c) {
        return c.packetType == PacketType::AppToCaseCommand && c.commandType == commandByte;
    });
    // After failAll at most one request per command byte is queued, which lets a reply be matched
    // by its command alone.
    enqueue(std::move(item));
}

void SessionManager::sendFirmwareChunk(Bytes payload, RxCallback callback)
{
    // Drops the requests for other commands, and sendAppCommandPacket then drops a waiting
    // WriteFW, so the new chunk is the only one left. A status request has no command byte, which
    // compares as different from WriteFW, so it goes too.
    failAll([](const TxRxContainer &c) { return c.commandType != AppCommandByte::WriteFW; });
    sendAppCommandPacket(AppCommandByte::WriteFW, std::move(payload), std::move(callback));
}

void SessionManager::sendFirmwareUpdateStart(RxCallback callback)
{
    LogPlain("Attempting to start firmware update");
    failAll([](const TxRxContainer &) { return true; });
    sendAppCommandPacket(AppCommandByte::StartFWUpdate, {}, std::move(callback));
}

void SessionManager::sendCaseStatusRequest()
{
    // At most one status request waits at a time; a second call only tries again to send what is
    // still unsent.
    const bool queued = std::ranges::any_of(txRxQueue_.queue, [](const TxRxContainer &c) {
        return c.packetType == PacketType::CaseStatusRequest && !c.commandType;
    });
    if (queued) {
        transmitPacket();
        return;
    }
    TxRxContainer item;
    item.packetType = PacketType::CaseStatusRequest;
    item.txPacket = encodeStatusRequest();
    enqueue(std::move(item));
}

bool SessionManager::transmitPacket()
{
    // Requests stay queued when there is no open session, and no retry timer is started for them
    // here.
    if (!session_ || !session_->isOpen()) {
        consolePrint("Voltshell is not connected to the device");
        return false;
    }
    // Stops at the first packet that is not fully written, so the bytes of a later one never land
    // in its middle. If 4 of 10 bytes are accepted, written becomes 4 and the next attempt sends
    // the 6 bytes from offset 4.
    for (auto &item : txRxQueue_.queue) {
        if (item.written >= item.txPacket.size())
            continue;  // sent once already, waiting for its reply
        const std::span<const std::uint8_t> rest(item.txPacket.data() + item.written,
                                                 item.txPacket.size() - item.written);
        // A full stream counts as zero bytes written and not as an error; both lead to the same
        // retry.
        auto written = session_->hasSpaceAvailable() ? session_->write(rest)
                                                     : std::expected<std::size_t, platform::accessory::AccessoryError>(0);
        const std::size_t n = written.value_or(0);
        item.written += n;
        if (item.written < item.txPacket.size()) {
            if (!written)
                consolePrint("StreamState " + written.error().text());
            consolePrint(fmt::format("only {} bytes were sent instead of the expected {} bytes",
                                     n == 0 ? std::string("nil") : std::to_string(n), rest.size()));
            startTimeoutTimer();
            return false;
        }
        consolePrint(fmt::format("SENT packet: {}", item.txPacket));
    }
    return true;
}

void SessionManager::startTimeoutTimer()
{
    // A failed retry comes back here through transmitPacket, and the running timer must then keep
    // its rhythm and its count.
    if (retryTimer_)
        return;
    consolePrint("starting retry timer");
    std::weak_ptr<SessionManager> weak = weak_from_this();
    retryTimer_ = voltshell::startMainTimer(settings_.retryInterval, settings_.retryInterval, [weak] {
        if (auto self = weak.lock())
            self->timeoutTimerExecute();
    });
}

void SessionManager::stopTimeoutTimer()
{
    if (retryTimer_) {
        retryTimer_->cancel();
        retryTimer_.reset();
        consolePrint("stopping retry timer");
    }
    // Cleared even when no timer ran, so the next cycle has its full number of attempts.
    timerRetries_ = 0;
}

void SessionManager::timeoutTimerExecute()
{
    // With maxTimerRetries at 3, the first three firings try to send and the fourth stops the
    // timer.
    if (timerRetries_ < settings_.maxTimerRetries) {
        ++timerRetries_;
        if (transmitPacket())
            stopTimeoutTimer();
        return;
    }
    // Given up: the requests still waiting fail on their own time-outs.
    stopTimeoutTimer();
}

void SessionManager::handleStreamEvent(StreamEvent event)
{
    // Capturing this is enough, because the callback is used only within this call.
    voltshell::handleSessionEvent(event, session_.get(), framer_, protocolString_,
                                  [this](const Bytes &packet) { parsePacket(packet); });
}

void SessionManager::receive(std::span<const std::uint8_t> bytes)
{
    for (const auto &packet : framer_.append(bytes))
        parsePacket(packet);
}

void SessionManager::receive(std::span<const std::uint8_t> bytes, PacketFramer::ArrivalTime arrivedAt)
{
    for (const auto &packet : framer_.append(bytes, arrivedAt))
        parsePacket(packet);
}

void SessionManager::parsePacket(const Bytes &packet)
{
    if (packet.empty())
        return;
    // The record decoders get the bytes after the type byte, while the handler methods get the
    // whole packet.
    const std::span<const std::uint8_t> record(packet.data() + 1, packet.size() - 1);
    switch (packet[0]) {
    case 0xC1: handleCaseGeneralStatusPacket(packet); break;
    case 0xC2: handleCaseResponsePacket(packet); break;
    case 0xC3: handleShutterStateChange(packet); break;
    case 0xC4:
        // The state is delivered before SessionOpen is reported. An invalidLipoMode record is
        // passed over without a log, and no failed record reports the session as open.
        if (auto state = CaseState::decode(record)) {
            if (auto d = delegate_.lock())
                d->deviceCaseStateUpdated(*state);
            report(ConnectionState::SessionOpen);
        } else if (state.error().kind != RecordError::Kind::invalidLipoMode) {
            LogError(state.error().text());
        }
        break;
    case 0xC5:
        if (auto voltages = CaseVoltages::decode(record, smoothing())) {
            if (auto d = delegate_.lock())
                d->deviceVoltagesUpdated(*voltages);
            report(ConnectionState::SessionOpen);
        } else {
            LogError(voltages.error().text());
        }
        break;
    case 0x01: handleStatusPacket(packet); break;
    case 0xA1:
    case 0xA2: LogError("received unexpected packet type"); break;
    default: LogError("invalid packet header"); break;
    }
}

void SessionManager::storeFirmwareVersion(const Bytes &packet)
{
    // Reads bytes 2 to 4, so a caller must pass at least five bytes. The values 1, 1 and 4 there
    // are stored as "1.1.4".
    const std::string version = fmt::format("{}.{}.{}", packet[2], packet[3], packet[4]);
    if (settings_.defaults)
        (void)settings_.defaults->set(settings_.keyPrefix + ".firmwareversion", platform::defaults::Value(version));
    if (auto d = delegate_.lock())
        d->checkForFirmwareUpdateAvailability();
}

void SessionManager::handleCaseGeneralStatusPacket(const Bytes &packet)
{
    const auto status = decodeGeneralStatus(packet);
    if (!status)
        return;
    LogDebug(std::string("GEN STATUS: ") + (status->bootloader ? "BOOTLOADER" : "STD"));
    // A case in its bootloader is reported as such, and its version bytes are not stored.
    if (status->bootloader) {
        report(ConnectionState::Bootloader);
        return;
    }
    storeFirmwareVersion(packet);
    report(ConnectionState::SessionOpen);
}

void SessionManager::handleStatusPacket(const Bytes &packet)
{
    // The exact length also covers the reads in storeFirmwareVersion.
    if (packet.size() != 5)
        return;
    // The status request is answered.
    auto it = std::ranges::find_if(txRxQueue_.queue, [](const TxRxContainer &c) {
        return c.packetType == PacketType::CaseStatusRequest && !c.commandType;
    });
    if (it != txRxQueue_.queue.end())
        finish(it->serial, true, std::nullopt);
    storeFirmwareVersion(packet);
}

void SessionManager::handleShutterStateChange(const Bytes &packet)
{
    const auto state = packet.size() > 1 ? shutterButtonState(packet[1]) : std::nullopt;
    if (!state) {
        LogError("Failed to get shutter state");
        return;
    }
    if (auto d = delegate_.lock())
        d->deviceShutterStateUpdated(*state);
    report(ConnectionState::SessionOpen);
}

void SessionManager::handleCaseResponsePacket(const Bytes &packet)
{
    consolePrint(fmt::format("RECEIVED packet: {}", packet));
    const auto response = decodeCaseResponse(packet);
    if (!response)
        return;
    const auto command = response->command;
    if (command == AppCommandByte::StartFWUpdate || command == AppCommandByte::WriteFW)
        report(ConnectionState::Bootloader);
    if (!command) {
        consolePrint("Command Packet is nil!");
        return;
    }
    if (response->succeeded())
        report(ConnectionState::SessionOpen);
    // Looked up after the reports above: the delegate may queue a status request on SessionOpen,
    // which could invalidate an iterator taken earlier.
    auto it = std::ranges::find_if(txRxQueue_.queue, [&](const TxRxContainer &c) { return c.commandType == command; });
    if (it == txRxQueue_.queue.end()) {
        consolePrint("cant find an matching packet");
        return;
    }
    stopTimeoutTimer();
    std::optional<Bytes> data;
    // Other commands finish with no data, even if their reply held some.
    if (replyCarriesData(*command))
        data = response->data;
    finish(it->serial, response->succeeded(), std::move(data));
}

}  // namespace voltshell
