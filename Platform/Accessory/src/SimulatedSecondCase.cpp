/*
 * Plays the far end of a serial accessory over a pseudo-terminal, so that an app can be driven
 * without hardware. Bytes from the app reach take(), which cuts them into commands; answer()
 * records each one, updates the simulated state and builds the reply, which goes back through the
 * peer. Setters and getters called from outside share that state with the peer's handlers, so both
 * sides lock one mutex. Replies are written after the lock is released. make() has to store the
 * peer before starting it, and the destructor stops it before the state goes.
 */
#include <Platform/Accessory/SimulatedSecondCase.h>

#include <Platform/Accessory/PtyPeer.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <span>

namespace platform::accessory {
namespace {

using Bytes = SimulatedSecondCase::Bytes;

// Length of the app's command that starts `head`; none until enough has arrived.
std::optional<std::size_t> secondCaseCommandLength(std::span<const std::uint8_t> head)
{
    // The second byte selects the command, so a single byte cannot settle the length yet.
    if (head.size() < 2)
        return std::nullopt;
    switch (head[1]) {
    case 0: case 10: case 12: return 2;
    case 8:  // checksum and length, then 0xB0 0x07 for a bootloader image
        if (head.size() < 10)
            return std::nullopt;
        return head.size() >= 11 && head[10] == 0xB0 ? 12 : 10;
    case 9:  // one image record: its first byte is its length
        // The length byte counts itself: with head[2] == 16 the command takes 18 bytes, two of
        // header and 16 from the length byte on.
        return head.size() < 3 ? std::nullopt : std::optional<std::size_t>(2 + head[2]);
    case 4: return 4;
    default: return 3;
    }
}

// The shortest reply is 6 bytes, so answer() can fill the three header bytes without a check;
// commands 6 and 13 get 11, enough for their data at indexes 3 to 5.
std::size_t secondCaseReplyLengthOf(std::uint8_t command)
{
    switch (command) {
    case 2: return 13;
    case 7: return 8;
    case 12: return 6;
    default: return command >= 14 ? 13 : 11;
    }
}

}  // namespace

// Lives on the heap behind a unique_ptr, so its address stays the same when ownership moves; the
// peer's handlers rely on that, as they hold a raw pointer to it.
struct SimulatedSecondCase::Impl {
    Config config;
    mutable std::mutex mutex;
    // Bytes not yet consumed: at most the start of one incomplete command stays here between calls
    // of take().
    Bytes pending;
    std::vector<Bytes> received;
    std::uint8_t shutterMode = 0;
    bool charging = false;
    Bytes startPayload;
    std::vector<Bytes> records;
    int ends = 0;
    // Status to report once, by command; an entry is erased when it is used.
    std::map<std::uint8_t, std::uint8_t> failures;
    // How many coming replies to withhold, by command; an entry is erased when its count reaches
    // 0.
    std::map<std::uint8_t, int> ignored;
    // Declared last and so destroyed first, before the state its handlers use.
    std::unique_ptr<PtyPeer> peer;

    void write(const Bytes &bytes) { peer->write(bytes); }

    // Takes the mutex itself, which is not recursive, so a caller must not hold it already.
    Bytes caseStatus()
    {
        std::lock_guard lock(mutex);
        return {0xC6, 3, 0, config.firmwareSlot, 1, std::uint8_t(config.qiCharger), 2, std::uint8_t(config.usbCharger)};
    }

    // Answers one whole command of the app (the lock is held).
    std::optional<Bytes> answer(const Bytes &packet)
    {
        // Recorded before failures and ignores are looked at, so tests also see commands that were
        // refused or left unanswered.
        received.push_back(packet);
        const std::uint8_t command = packet[1];
        std::uint8_t status = 0;
        if (auto f = failures.find(command); f != failures.end()) {
            status = f->second;
            failures.erase(f);
        }
        Bytes reply(secondCaseReplyLengthOf(command), 0);
        reply[0] = 0xC2;
        reply[1] = status;
        reply[2] = command;
        // A command told to fail changes no state: the old shutter mode, charging flag and records
        // stay as they were.
        if (status == 0) {
            switch (command) {
            case 1: shutterMode = packet[2]; break;
            case 6: charging = packet[2] == 0x01; break;
            case 8:
                startPayload.assign(packet.begin() + 2, packet.end());
                // A new start drops the records of the previous transfer, while the count of ends
                // runs on.
                records.clear();
                break;
            case 9: records.emplace_back(packet.begin() + 2, packet.end()); break;
            case 10: ++ends; break;
            default: break;
            }
        }
        if (command == 12) {
            std::copy(config.firmwareVersion.begin(), config.firmwareVersion.end(), reply.begin() + 3);
        } else if (command == 13) {
            const std::uint8_t address = packet[2];
            reply[3] = address;
            // Uses find() so that reading an unset register gives 0 without adding an entry to the
            // map.
            const auto value = config.registers.find(address);
            const std::uint16_t raw = value == config.registers.end() ? 0 : value->second;
            // Low byte first: 0x1234 goes out as 0x34, 0x12.
            reply[4] = std::uint8_t(raw & 0xFF);
            reply[5] = std::uint8_t(raw >> 8);
        } else if (command == 6) {
            // Reports the state after the command, or the unchanged one if it was told to fail.
            reply[3] = std::uint8_t(charging);
        }
        // Only the reply is dropped. By now the command has taken effect and used up a pending
        // failure, as if the answer had been lost on the way.
        if (auto i = ignored.find(command); i != ignored.end()) {
            if (--i->second == 0)
                ignored.erase(i);
            return std::nullopt;
        }
        return reply;
    }

    // Input may arrive in pieces of any size. With 00 A2 01 the 00 is skipped and A2 01 waits,
    // since command 1 needs 3 bytes; a following 03 completes it, and the reply goes out.
    void take(std::span<const std::uint8_t> bytes)
    {
        std::vector<Bytes> replies;
        {
            std::lock_guard lock(mutex);
            pending.insert(pending.end(), bytes.begin(), bytes.end());
            std::size_t p = 0;
            while (p < pending.size()) {
                const std::span<const std::uint8_t> head(pending.data() + p, pending.size() - p);
                if (head[0] != 0xA2) {
                    ++p;  // no command starts here
                    continue;
                }
                const auto length = secondCaseCommandLength(head);
                if (!length || *length > head.size())
                    break;
                if (auto reply = answer(Bytes(head.begin(), head.begin() + std::ptrdiff_t(*length))))
                    replies.push_back(std::move(*reply));
                p += *length;
            }
            // Erased once after the loop, so p stays a valid offset into pending while commands
            // are cut out.
            pending.erase(pending.begin(), pending.begin() + std::ptrdiff_t(p));
        }
        // Written without the lock, so a slow write does not block the getters and setters.
        for (const auto &reply : replies)
            write(reply);
    }

    void opened()
    {
        bool announce = false;
        {
            std::lock_guard lock(mutex);
            // Half a command left from an earlier opening must not be joined to the first bytes of
            // the new one.
            pending.clear();
            announce = config.announceOnOpen;
        }
        // caseStatus() locks again, so the block above has to end first.
        if (announce)
            write(caseStatus());
    }
};

SimulatedSecondCase::SimulatedSecondCase(std::unique_ptr<Impl> impl) : d(std::move(impl)) {}

std::expected<std::unique_ptr<SimulatedSecondCase>, AccessoryError> SimulatedSecondCase::make(Config config)
{
    auto impl = std::make_unique<Impl>();
    impl->config = std::move(config);
    auto *raw = impl.get();
    auto peer = PtyPeer::make({.onData = [raw](std::span<const std::uint8_t> bytes) { raw->take(bytes); },
                               .onOpened = [raw] { raw->opened(); }});
    if (!peer)
        return std::unexpected(peer.error());
    impl->peer = std::move(*peer);
    impl->peer->start();  // its handlers write through impl->peer
    return std::unique_ptr<SimulatedSecondCase>(new SimulatedSecondCase(std::move(impl)));
}

// The peer's thread stops before the state it works on goes.
SimulatedSecondCase::~SimulatedSecondCase()
{
    d->peer->stop();  // a handler that runs meanwhile may still write through the peer
    d->peer.reset();
}

const std::string &SimulatedSecondCase::devicePath() const { return d->peer->devicePath(); }

PortDescription SimulatedSecondCase::port(std::uint16_t vendorId, std::uint16_t productId) const
{
    return d->peer->port(vendorId, productId);
}

// Sends the event only; shutterMode() keeps reporting what the app last set with command 1.
void SimulatedSecondCase::pressShutter(std::uint8_t state) { d->write({0xC3, state}); }
void SimulatedSecondCase::sendCaseStatus() { d->write(d->caseStatus()); }
void SimulatedSecondCase::sendRaw(const Bytes &bytes) { d->write(bytes); }

void SimulatedSecondCase::setRegister(std::uint8_t address, std::uint16_t value)
{
    std::lock_guard lock(d->mutex);
    d->config.registers[address] = value;
}

// Sends nothing: the new values show in the next case status, so call sendCaseStatus() to announce
// them.
void SimulatedSecondCase::setChargers(bool qi, bool usb)
{
    std::lock_guard lock(d->mutex);
    d->config.qiCharger = qi;
    d->config.usbCharger = usb;
}

void SimulatedSecondCase::setFirmwareSlot(std::uint8_t slot)
{
    std::lock_guard lock(d->mutex);
    d->config.firmwareSlot = slot;
}

// A second call before the command arrives replaces the status, whereas calls of ignoreNext() add
// up. A status of 0 lets the command succeed as usual.
void SimulatedSecondCase::failNext(std::uint8_t command, std::uint8_t status)
{
    std::lock_guard lock(d->mutex);
    d->failures[command] = status;
}

void SimulatedSecondCase::ignoreNext(std::uint8_t command)
{
    std::lock_guard lock(d->mutex);
    ++d->ignored[command];
}

// Returns a copy made under the lock, so the caller can go through it while the peer's thread adds
// more.
std::vector<Bytes> SimulatedSecondCase::receivedPackets() const
{
    std::lock_guard lock(d->mutex);
    return d->received;
}

std::uint8_t SimulatedSecondCase::shutterMode() const
{
    std::lock_guard lock(d->mutex);
    return d->shutterMode;
}

bool SimulatedSecondCase::chargingPhone() const
{
    std::lock_guard lock(d->mutex);
    return d->charging;
}

Bytes SimulatedSecondCase::firmwareStartPayload() const
{
    std::lock_guard lock(d->mutex);
    return d->startPayload;
}

std::vector<Bytes> SimulatedSecondCase::firmwareRecords() const
{
    std::lock_guard lock(d->mutex);
    return d->records;
}

int SimulatedSecondCase::firmwareEnds() const
{
    std::lock_guard lock(d->mutex);
    return d->ends;
}

}  // namespace platform::accessory
