/*
 * Runs the request and reply traffic with the case over one accessory session. A request is queued
 * with its callbacks and a timeout, written out by transmitPacket, and stays queued until a reply,
 * its timeout, a newer request or the closing of the session takes it out. Incoming bytes go
 * through the framer to parsePacket, which either completes a queued request or tells the delegate
 * about a change. A retry timer runs only while the port won't take a packet in full. Requests are
 * taken out of the queue before their callbacks run, so a callback may send again.
 */
#include <VantorZentrix/SessionManager.h>

#include <VantorZentrix/Log.h>

#include <VantorVoltshell/Log.h>

#include <Platform/Accessory/Accessory.h>
#include <Platform/Dispatch/Dispatch.h>
#include <VantorVoltshell/SessionSupport.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>

namespace zentrix {

using platform::accessory::AccessoryError;
using platform::accessory::StreamEvent;
using voltshell::LogDebug;
using voltshell::LogError;
using voltshell::LogPlain;
using voltshell::consolePrint;
namespace dispatch = platform::dispatch;

// ---- TxRxQueue

TxRxContainer *TxRxQueue::find(AppCommandByte command, std::uint8_t subCommandByte)
{
    // The pointer leads into the queue, so it is good only until the queue next changes.
    auto it = std::ranges::find_if(queue, [&](const TxRxContainer &c) { return c.sameKey(command, subCommandByte); });
    return it == queue.end() ? nullptr : &*it;
}

std::string TxRxQueue::dump() const
{
    std::string text = "=====\n";
    for (const auto &item : queue) {
        text += fmt::format("{:X}", unsigned(item.packetType));
        if (item.commandType)
            text += fmt::format(",{:X}", unsigned(*item.commandType));
        if (item.subCommandByte)
            text += fmt::format(",{:X}", unsigned(*item.subCommandByte));
        text += "\n";
    }
    return text + "=====";
}

void TxRxQueue::printQueue() const { consolePrint(dump()); }

// ---- SessionManager

SessionManager::SessionManager(std::string protocolString, SessionSettings settings)
    : protocolString_(std::move(protocolString)), settings_(std::move(settings)), framer_(makePacketFramer())
{
}

SessionManager::~SessionManager()
{
    // The timers and the session are stopped, but waiting callbacks are dropped without a call;
    // closeSession is the way to have them answered.
    if (retryTimer_)
        retryTimer_->cancel();
    for (auto &item : txRxQueue_.queue)
        if (item.timeout)
            item.timeout->cancel();
    if (session_)
        session_->close();
}

void SessionManager::report(ConnectionState state)
{
    if (auto d = delegate_.lock())
        d->connectionStateChanged(state);
}

void SessionManager::openSession(const std::shared_ptr<platform::accessory::Accessory> &ea)
{
    LogDebug("Attempting to open EA session");
    // A second call while a session exists does nothing, so closeSession must come before a new
    // session can be opened.
    if (session_ || !ea || !ea->isConnected())
        return;
    auto opened = platform::accessory::Session::open(ea, protocolString_);
    if (!opened) {
        // Nothing can be sent: the session is not open, whatever the port said before.
        LogError("could not open EA session: " + opened.error().text());
        report(ConnectionState::SessionClosed);
        return;
    }
    session_ = *opened;
    // Bytes left over from an earlier session would otherwise be taken as the start of the first
    // new packet.
    framer_.reset();
    std::weak_ptr<SessionManager> weak = weak_from_this();
    // The handler holds the manager weakly, since the manager owns the session and a strong
    // reference would keep both alive. It is set before start() so that no event finds it missing.
    session_->setEventHandler([weak](StreamEvent event) {
        if (auto self = weak.lock())
            self->handleStreamEvent(event);
    });
    session_->start();
    report(ConnectionState::SessionOpen);
}

void SessionManager::closeSession()
{
    // The session goes first: a callback that sends again from failAll then finds no session and
    // writes nothing to the old one.
    if (session_) {
        session_->close();
        session_.reset();
    }
    framer_.reset();
    failAll([](const TxRxContainer &) { return true; });
    report(ConnectionState::Disconnected);
    stopTimeoutTimer();
}

void SessionManager::failAll(const std::function<bool(const TxRxContainer &)> &which)
{
    // Matching requests are moved out first and answered at the end, because their callbacks may
    // add to or remove from the queue that is being walked here.
    std::vector<TxRxContainer> dropped;
    std::erase_if(txRxQueue_.queue, [&](TxRxContainer &item) {
        if (!which(item))
            return false;
        dropped.push_back(std::move(item));
        return true;
    });
    if (!dropped.empty()) {
        consolePrint("remove");
        txRxQueue_.printQueue();
    }
    if (txRxQueue_.queue.empty())
        stopTimeoutTimer();
    for (auto &item : dropped) {
        if (item.timeout)
            item.timeout->cancel();
        for (auto &callback : item.rxCallbacks)
            if (callback)
                callback(false, std::nullopt);
    }
}

void SessionManager::finish(std::uint64_t serial, bool success, std::optional<Bytes> data)
{
    // The serial finds the one request even after the queue has shifted. If it is gone, a reply,
    // timeout or failure has already answered it, and its callbacks must not run twice.
    auto it = std::ranges::find_if(txRxQueue_.queue, [&](const TxRxContainer &c) { return c.serial == serial; });
    if (it == txRxQueue_.queue.end())
        return;
    TxRxContainer item = std::move(*it);
    txRxQueue_.queue.erase(it);
    consolePrint("remove");
    txRxQueue_.printQueue();
    if (txRxQueue_.queue.empty())
        stopTimeoutTimer();
    if (item.timeout)
        item.timeout->cancel();
    // Callers that joined this request get the same outcome and data as the first one.
    for (auto &callback : item.rxCallbacks)
        if (callback)
            callback(success, data);
}

void SessionManager::enqueue(TxRxContainer item)
{
    item.serial = nextSerial_++;
    std::weak_ptr<SessionManager> weak = weak_from_this();
    // The timeout counts from queueing, not from sending, so time spent waiting for the port is
    // part of it.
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
    item.commandType = commandByte;
    // The first payload byte becomes part of the key. For register reads it is the register, which
    // lets reads of different registers wait side by side.
    if (!subCommands.empty())
        item.subCommandByte = subCommands.front();
    item.txPacket = encodeCommand(commandByte, subCommands);
    // The same request still waiting: its reply answers this one too.
    auto same = std::ranges::find_if(txRxQueue_.queue, [&](const TxRxContainer &c) {
        return c.sameKey(commandByte, item.subCommandByte) && c.txPacket == item.txPacket;
    });
    if (same != txRxQueue_.queue.end()) {
        // The joined callback shares the first request's timeout; the deadline isn't extended.
        same->rxCallbacks.push_back(std::move(callback));
        transmitPacket();
        return;
    }
    // Another request of the same key would take this one's reply: it gives way.
    failAll([&](const TxRxContainer &c) { return c.sameKey(commandByte, item.subCommandByte); });
    item.rxCallbacks.push_back(std::move(callback));
    enqueue(std::move(item));
}

void SessionManager::sendFirmwareUpdateStart(Bytes payload, RxCallback callback)
{
    LogPlain("Attempting to start firmware update");
    // The queue is emptied first, so a start request already waiting is failed here and not joined
    // by this one.
    failAll([](const TxRxContainer &) { return true; });
    sendAppCommandPacket(AppCommandByte::StartFWUpdate, std::move(payload), std::move(callback));
}

void SessionManager::sendFirmwareChunk(Bytes payload, RxCallback callback)
{
    // Other requests are answered with a failure before the record goes out; records already
    // waiting are left for sendAppCommandPacket to join or replace.
    failAll([](const TxRxContainer &c) { return c.commandType != AppCommandByte::WriteFW; });
    sendAppCommandPacket(AppCommandByte::WriteFW, std::move(payload), std::move(callback));
}

void SessionManager::sendFirmwareUpdateEnd(RxCallback callback)
{
    sendAppCommandPacket(AppCommandByte::EndFWUpdate, {}, std::move(callback));
}

// Returns how many bytes the session took, 0 when it has no space or reports an error. The caller
// must have made sure that a session exists.
std::size_t SessionManager::write(std::span<const std::uint8_t> bytes)
{
    if (settings_.writeLimit)
        bytes = bytes.first(std::min(bytes.size(), settings_.writeLimit(bytes.size())));
    if (bytes.empty() || !session_->hasSpaceAvailable())
        return 0;
    auto written = session_->write(bytes);
    if (!written)
        LogError("write: " + written.error().text());
    return written.value_or(0);
}

// Writes what is still unsent, in queue order, and returns true when nothing is left to write,
// also for an empty queue. It stops at the first packet that can't go out in full, so the bytes of
// the next one never land in the middle of it.
bool SessionManager::transmitPacket()
{
    if (!session_ || !session_->isOpen()) {
        LogDebug("Voltshell is not connected to the device");
        return false;
    }
    for (auto &item : txRxQueue_.queue) {
        if (item.written >= item.txPacket.size())
            continue;  // sent already, waiting for its reply
        // A packet cut short goes on where it stopped: with 12 of 20 bytes written, the next try
        // offers the last 8.
        const std::span<const std::uint8_t> rest(item.txPacket.data() + item.written,
                                                 item.txPacket.size() - item.written);
        const std::size_t n = write(rest);
        item.written += n;
        if (item.written < item.txPacket.size()) {
            LogError(fmt::format("only {} bytes were sent instead of the expected {} bytes",
                                 n == 0 ? std::string("nil") : std::to_string(n), rest.size()));
            startTimeoutTimer();
            return false;
        }
        LogDebug("SENT: ");
        LogDebug(hexDump(item.txPacket));
    }
    return true;
}

void SessionManager::startTimeoutTimer()
{
    // A running timer is left alone, so failed tries in between neither restart its interval nor
    // reset its count.
    if (retryTimer_)
        return;
    LogDebug("starting retry timer");
    std::weak_ptr<SessionManager> weak = weak_from_this();
    retryTimer_ = voltshell::startMainTimer(settings_.retryInterval, settings_.retryInterval, [weak] {
        if (auto self = weak.lock())
            self->timeoutTimerExecute();
    });
}

void SessionManager::stopTimeoutTimer()
{
    if (retryTimer_) {
        LogDebug("stopping retry timer");
        retryTimer_->cancel();
        retryTimer_.reset();
    }
    // The next request that gets stuck starts with its full number of tries.
    timerRetries_ = 0;
}

void SessionManager::timeoutTimerExecute()
{
    // With a limit of 3, the first three ticks try to send and the fourth fails the request that
    // is stuck.
    if (timerRetries_ < settings_.maxTimerRetries) {
        ++timerRetries_;
        if (transmitPacket())
            stopTimeoutTimer();  // everything went out: nothing left to retry
        return;
    }
    // The port took none of the tries: the request that could not go out fails, and
    // the ones after it get their own tries.
    stopTimeoutTimer();
    // The first request not fully written is the one that blocks the queue. There may be none, if
    // it timed out in the meantime.
    auto stuck = std::ranges::find_if(txRxQueue_.queue,
                                      [](const TxRxContainer &c) { return c.written < c.txPacket.size(); });
    if (stuck != txRxQueue_.queue.end()) {
        consolePrint("dequeue");
        finish(stuck->serial, false, std::nullopt);
    }
    // This starts a fresh retry timer if the next packet gets stuck too, which works only because
    // the old timer was stopped above.
    transmitPacket();
}

void SessionManager::handleStreamEvent(StreamEvent event)
{
    voltshell::handleSessionEvent(event, session_.get(), framer_, protocolString_, [this](const Bytes &packet) {
        // The raw packet for the app's log delegate, before it is acted on.
        LogBare("RECEIVED:");
        LogBare(hexDump(packet));
        parsePacket(packet);
    });
}

void SessionManager::receive(std::span<const std::uint8_t> bytes,
                             std::optional<voltshell::PacketFramer::ArrivalTime> arrivedAt)
{
    // Same framer and parser as for stream events, but without the raw log lines. The arrival time
    // is passed on only if the caller gave one.
    for (const auto &packet : arrivedAt ? framer_.append(bytes, *arrivedAt) : framer_.append(bytes))
        parsePacket(packet);
}

void SessionManager::parsePacket(const Bytes &packet)
{
    if (packet.empty())
        return;
    switch (packet[0]) {
    // Known types that the case isn't expected to send are logged apart from headers that belong
    // to no type.
    case 0xC2: handleCaseResponsePacket(packet); break;
    case 0xC3: handleShutterStateChange(packet); break;
    case 0xC6: handleCaseStatusPacket(packet); break;
    case 0x01:
    case 0xC1:
    case 0xA1:
    case 0xA2: LogError("received unexpected packet type"); break;
    default: LogError("invalid packet header"); break;
    }
}

void SessionManager::handleShutterStateChange(const Bytes &packet)
{
    const auto state = decodeShutterChange(packet);
    if (!state) {
        LogError("Failed to get shutter state");
        return;
    }
    if (auto d = delegate_.lock())
        d->shutterStateChanged(*state);
    // A shutter change counts as a sign that the session is working, so it is reported as open.
    report(ConnectionState::SessionOpen);
}

void SessionManager::handleCaseStatusPacket(const Bytes &packet)
{
    const auto items = decodeCaseStatus(packet);
    if (!items)
        return;
    for (const auto &item : *items) {
        // The delegate is locked anew for each item, since handling one item may release it.
        auto d = delegate_.lock();
        if (!d)
            return;
        switch (item.kind) {
        case CaseStatusItem::Kind::firmwareSlot: d->firmwareSlotChanged(item.value); break;
        case CaseStatusItem::Kind::qiCharger: d->qiChargerDetected(item.detected()); break;
        case CaseStatusItem::Kind::usbCharger: d->usbChargerDetected(item.detected()); break;
        }
    }
}

void SessionManager::handleCaseResponsePacket(const Bytes &packet)
{
    LogDebug(fmt::format("RECEIVED packet: {}", packet));
    const auto response = decodeCaseResponse(packet);
    if (!response)
        return;
    const auto command = response->command;
    // A reply to a firmware command means bootloader mode whatever its status says, and even if no
    // request is waiting for it.
    if (command == AppCommandByte::StartFWUpdate || command == AppCommandByte::WriteFW)
        report(ConnectionState::Bootloader);
    if (!command) {
        LogDebug("Command Packet is nil!");
        return;
    }
    // Firmware replies are left out, or each accepted record would switch the state back from
    // Bootloader.
    if (response->succeeded() && command != AppCommandByte::StartFWUpdate && command != AppCommandByte::WriteFW)
        report(ConnectionState::SessionOpen);
    txRxQueue_.printQueue();
    const TxRxContainer *item = nullptr;
    // Several register reads can wait at once, so their replies are matched by register. Other
    // replies are matched by command alone, and the request queued first gets the answer.
    if (*command == AppCommandByte::FuelGague) {
        if (response->reg)
            item = txRxQueue_.find(*command, *response->reg);
    } else {
        auto it = std::ranges::find_if(txRxQueue_.queue, [&](const TxRxContainer &c) { return c.commandType == command; });
        item = it == txRxQueue_.queue.end() ? nullptr : &*it;
    }
    if (!item) {
        LogDebug("cant find an matching packet");
        return;
    }
    std::optional<Bytes> data;
    // Callbacks get no value instead of an empty one, so data that is present has at least one
    // byte.
    if (!response->data.empty())
        data = response->data;
    finish(item->serial, response->succeeded(), std::move(data));
}

}  // namespace zentrix
