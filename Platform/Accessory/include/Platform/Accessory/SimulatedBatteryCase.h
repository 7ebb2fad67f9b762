#pragma once
// A simulated battery case at the far end of a pseudo-terminal pair. It speaks the
// case's byte protocol: it answers status requests and app-to-case commands with
// the case's replies, sends general status, shutter, LiPo and battery updates on
// request, and takes a firmware upload (start, one write per record, reset).
// The pty's other end is an ordinary serial port for the accessory session.
//
// It announces itself (a general status) when the app's side opens the port: the
// session flushes the port on opening, which the case sees in packet mode.
//
// Thread rules: every member may be called from any thread; the case answers on a
// thread of its own.

#include <Platform/Accessory/Accessory.h>

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform::accessory {

class SimulatedBatteryCase {
public:
    using Bytes = std::vector<std::uint8_t>;

    struct Config {
        std::array<std::uint8_t, 3> firmwareVersion{1, 1, 4};
        bool bootloader = false;
        bool announceOnOpen = true;
        // Voltage readings (battery, phone supply, accessory port, USB, smoothed).
        std::array<std::uint16_t, 5> voltages{640, 1000, 0, 0, 640};
        // Case state: shutter byte, LiPo mode, charger status, charge current.
        std::array<std::uint8_t, 5> caseState{1, 1, 0x00, 0x00, 0x00};
    };

    static std::expected<std::unique_ptr<SimulatedBatteryCase>, AccessoryError> make(Config config);
    static std::expected<std::unique_ptr<SimulatedBatteryCase>, AccessoryError> make() { return make(Config{}); }
    ~SimulatedBatteryCase();

    // The app's end of the pair, and a port description carrying the given USB ids.
    const std::string &devicePath() const;
    PortDescription port(std::uint16_t vendorId, std::uint16_t productId) const;

    // Unsolicited packets.
    void sendGeneralStatus();
    void pressShutter(std::uint8_t state);  // C3 <state>
    void sendBatteryUpdate();
    void sendLipoUpdate();
    void sendRaw(const Bytes &bytes);

    void setVoltages(std::array<std::uint16_t, 5> readings);
    void setCaseState(std::array<std::uint8_t, 5> record);
    // The next reply to `command` carries `status` (non-zero: a failure), or none at all.
    void failNext(std::uint8_t command, std::uint8_t status = 1);
    void ignoreNext(std::uint8_t command);

    // What the case received, as whole packets in order.
    std::vector<Bytes> receivedPackets() const;
    std::size_t receivedByteCount() const;
    // Payloads of the firmware writes since the last start, and whether a reset followed.
    std::vector<Bytes> firmwareRecords() const;
    bool firmwareStarted() const;
    int resetCount() const;
    // Called on the case's thread after each packet it handled.
    void setPacketObserver(std::function<void(const Bytes &)> observer);

private:
    struct Impl;
    explicit SimulatedBatteryCase(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> d;
};

}  // namespace platform::accessory
