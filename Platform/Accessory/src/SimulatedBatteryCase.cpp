#include <Platform/Accessory/SimulatedBatteryCase.h>

#include <Platform/Accessory/PtyPeer.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>
#include <span>

namespace platform::accessory {
namespace {

using Bytes = SimulatedBatteryCase::Bytes;

// Sub-command bytes that follow a command byte; the firmware write says its own length.
std::optional<std::size_t> batteryCommandLength(std::span<const std::uint8_t> head)
{
    if (head.size() < 2)
        return std::nullopt;
    switch (head[1]) {
    case 1: case 3: case 5: case 6: return 3;
    case 4: return 4;
    case 9: return head.size() < 5 ? std::nullopt : std::optional<std::size_t>(5 + head[4]);
    default: return 2;
    }
}

std::size_t batteryReplyLengthOf(std::uint8_t command)
{
    return command == 2 ? 13 : command == 7 ? 8 : 11;
}

}  // namespace

struct SimulatedBatteryCase::Impl {
    Config config;
    std::unique_ptr<PtyPeer> peer;

    mutable std::mutex mutex;
    Bytes pending;
    std::vector<Bytes> received;
    std::size_t receivedBytes = 0;
    std::vector<Bytes> records;
    bool started = false;
    int resets = 0;
    std::map<std::uint8_t, std::uint8_t> failures;
    std::map<std::uint8_t, int> ignored;
    std::function<void(const Bytes &)> observer;

    void write(const Bytes &bytes) { peer->write(bytes); }

    Bytes generalStatus()
    {
        std::lock_guard lock(mutex);
        if (config.bootloader)
            return {0xC1, 0, 0, 0, 0};
        const auto &v = config.firmwareVersion;
        return {0xC1, 0x01, v[0], v[1], v[2]};
    }

    // Answers one whole packet from the app.
    void handle(const Bytes &packet)
    {
        std::optional<Bytes> reply;
        {
            std::lock_guard lock(mutex);
            received.push_back(packet);
            if (packet[0] == 0x01) {
                const auto &v = config.firmwareVersion;
                reply = Bytes{0x01, 0x00, v[0], v[1], v[2]};
            } else {
                const std::uint8_t command = packet[1];
                std::uint8_t status = 0;
                if (auto f = failures.find(command); f != failures.end()) {
                    status = f->second;
                    failures.erase(f);
                }
                Bytes data;
                if (status == 0) {
                    switch (command) {
                    case 0:  // reset: a finished upload starts the new firmware
                        ++resets;
                        if (started) {
                            started = false;
                            config.bootloader = false;
                        }
                        break;
                    case 1: config.caseState[0] = packet[2] == 0x01 ? 0 : 1; break;
                    case 8:
                        started = true;
                        config.bootloader = true;
                        records.clear();
                        break;
                    case 9: records.emplace_back(packet.begin() + 2, packet.end()); break;
                    default: break;
                    }
                }
                if (command == 2) {
                    for (std::uint16_t r : config.voltages) {
                        data.push_back(std::uint8_t(r >> 8));
                        data.push_back(std::uint8_t(r & 0xFF));
                    }
                } else if (command == 7) {
                    data.assign(config.caseState.begin(), config.caseState.end());
                }
                Bytes r(batteryReplyLengthOf(command), 0);
                r[0] = 0xC2;
                r[1] = status;
                r[2] = command;
                std::copy_n(data.begin(), std::min(data.size(), r.size() - 3), r.begin() + 3);
                if (auto i = ignored.find(command); i != ignored.end()) {
                    if (--i->second == 0)
                        ignored.erase(i);
                } else {
                    reply = std::move(r);
                }
            }
        }
        if (reply)
            write(*reply);
        std::function<void(const Bytes &)> notify;
        {
            std::lock_guard lock(mutex);
            notify = observer;
        }
        if (notify)
            notify(packet);
    }

    void take(const std::uint8_t *bytes, std::size_t n)
    {
        std::vector<Bytes> packets;
        {
            std::lock_guard lock(mutex);
            receivedBytes += n;
            pending.insert(pending.end(), bytes, bytes + n);
            std::size_t p = 0;
            while (p < pending.size()) {
                const std::span<const std::uint8_t> head(pending.data() + p, pending.size() - p);
                std::optional<std::size_t> length;
                if (head[0] == 0x01) {
                    length = 1;
                } else if (head[0] == 0xA2) {
                    length = batteryCommandLength(head);
                    if (!length)
                        break;
                } else {
                    ++p;  // no packet starts here
                    continue;
                }
                if (*length > head.size())
                    break;
                packets.emplace_back(head.begin(), head.begin() + std::ptrdiff_t(*length));
                p += *length;
            }
            pending.erase(pending.begin(), pending.begin() + std::ptrdiff_t(p));
        }
        for (const auto &packet : packets)
            handle(packet);
    }

    // The app opened the port (its session flushes it): a case announces itself.
    void opened()
    {
        bool announce = false;
        {
            std::lock_guard lock(mutex);
            pending.clear();
            announce = config.announceOnOpen;
        }
        if (announce)
            write(generalStatus());
    }
};

SimulatedBatteryCase::SimulatedBatteryCase(std::unique_ptr<Impl> impl) : d(std::move(impl)) {}

std::expected<std::unique_ptr<SimulatedBatteryCase>, AccessoryError> SimulatedBatteryCase::make(Config config)
{
    auto impl = std::make_unique<Impl>();
    impl->config = config;
    auto *raw = impl.get();
    auto peer = PtyPeer::make({.onData = [raw](std::span<const std::uint8_t> bytes) { raw->take(bytes.data(), bytes.size()); },
                               .onOpened = [raw] { raw->opened(); }});
    if (!peer)
        return std::unexpected(peer.error());
    impl->peer = std::move(*peer);
    impl->peer->start();  // its handlers write through impl->peer
    return std::unique_ptr<SimulatedBatteryCase>(new SimulatedBatteryCase(std::move(impl)));
}

// The peer's thread stops before the state it works on goes.
SimulatedBatteryCase::~SimulatedBatteryCase()
{
    d->peer->stop();  // a handler that runs meanwhile may still write through the peer
    d->peer.reset();
}

const std::string &SimulatedBatteryCase::devicePath() const { return d->peer->devicePath(); }

PortDescription SimulatedBatteryCase::port(std::uint16_t vendorId, std::uint16_t productId) const
{
    return d->peer->port(vendorId, productId);
}

void SimulatedBatteryCase::sendGeneralStatus() { d->write(d->generalStatus()); }
void SimulatedBatteryCase::pressShutter(std::uint8_t state) { d->write({0xC3, state}); }

void SimulatedBatteryCase::sendBatteryUpdate()
{
    Bytes packet{0xC5};
    {
        std::lock_guard lock(d->mutex);
        for (std::uint16_t r : d->config.voltages) {
            packet.push_back(std::uint8_t(r >> 8));
            packet.push_back(std::uint8_t(r & 0xFF));
        }
    }
    d->write(packet);
}

void SimulatedBatteryCase::sendLipoUpdate()
{
    Bytes packet{0xC4};
    {
        std::lock_guard lock(d->mutex);
        packet.insert(packet.end(), d->config.caseState.begin(), d->config.caseState.end());
    }
    d->write(packet);
}

void SimulatedBatteryCase::sendRaw(const Bytes &bytes) { d->write(bytes); }

void SimulatedBatteryCase::setVoltages(std::array<std::uint16_t, 5> readings)
{
    std::lock_guard lock(d->mutex);
    d->config.voltages = readings;
}

void SimulatedBatteryCase::setCaseState(std::array<std::uint8_t, 5> record)
{
    std::lock_guard lock(d->mutex);
    d->config.caseState = record;
}

void SimulatedBatteryCase::failNext(std::uint8_t command, std::uint8_t status)
{
    std::lock_guard lock(d->mutex);
    d->failures[command] = status;
}

void SimulatedBatteryCase::ignoreNext(std::uint8_t command)
{
    std::lock_guard lock(d->mutex);
    ++d->ignored[command];
}

std::vector<Bytes> SimulatedBatteryCase::receivedPackets() const
{
    std::lock_guard lock(d->mutex);
    return d->received;
}

std::size_t SimulatedBatteryCase::receivedByteCount() const
{
    std::lock_guard lock(d->mutex);
    return d->receivedBytes;
}

std::vector<Bytes> SimulatedBatteryCase::firmwareRecords() const
{
    std::lock_guard lock(d->mutex);
    return d->records;
}

bool SimulatedBatteryCase::firmwareStarted() const
{
    std::lock_guard lock(d->mutex);
    return d->started;
}

int SimulatedBatteryCase::resetCount() const
{
    std::lock_guard lock(d->mutex);
    return d->resets;
}

void SimulatedBatteryCase::setPacketObserver(std::function<void(const Bytes &)> observer)
{
    std::lock_guard lock(d->mutex);
    d->observer = std::move(observer);
}

}  // namespace platform::accessory
