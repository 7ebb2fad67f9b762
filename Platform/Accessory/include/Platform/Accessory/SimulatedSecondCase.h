#pragma once
// A simulated second case at the far end of a pseudo-terminal pair (PtyPeer). It
// speaks the second case's byte protocol: it answers the app's commands (shutter
// mode, phone charging, shipping mode, firmware revision, fuel-gauge registers,
// firmware start, records and end) with the case's replies, and sends shutter
// changes and case-status items (firmware slot, wireless and USB chargers).
//
// When the app's side opens the port it reports its status (slot and chargers),
// as the case does after a connection.
//
// Thread rules: every member may be called from any thread; the case answers on the
// peer's thread.

#include <Platform/Accessory/Accessory.h>

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace platform::accessory {

class SimulatedSecondCase {
public:
    using Bytes = std::vector<std::uint8_t>;

    struct Config {
        std::array<std::uint8_t, 3> firmwareVersion{1, 0, 8};
        std::uint8_t firmwareSlot = 0;
        bool qiCharger = false;
        bool usbCharger = false;
        bool announceOnOpen = true;
        // Fuel-gauge registers (address → 16-bit value); RepSOC's high byte is whole percent.
        std::map<std::uint8_t, std::uint16_t> registers{{0x06, 57 << 8}};
    };

    static std::expected<std::unique_ptr<SimulatedSecondCase>, AccessoryError> make(Config config);
    static std::expected<std::unique_ptr<SimulatedSecondCase>, AccessoryError> make() { return make(Config{}); }
    ~SimulatedSecondCase();

    const std::string &devicePath() const;
    PortDescription port(std::uint16_t vendorId, std::uint16_t productId) const;

    // Unsolicited packets.
    void pressShutter(std::uint8_t state);  // C3 <state>
    void sendCaseStatus();                  // slot, wireless and USB charger items
    void sendRaw(const Bytes &bytes);

    void setRegister(std::uint8_t address, std::uint16_t value);
    void setChargers(bool qi, bool usb);
    void setFirmwareSlot(std::uint8_t slot);
    // The next reply to `command` carries `status` (non-zero: a failure), or none at all.
    void failNext(std::uint8_t command, std::uint8_t status = 1);
    void ignoreNext(std::uint8_t command);

    // What the case received, as whole packets in order.
    std::vector<Bytes> receivedPackets() const;
    // The shutter-mode byte last taken (bit 0 native, bit 1 app launch), and phone charging.
    std::uint8_t shutterMode() const;
    bool chargingPhone() const;
    // The last firmware start's payload, the records written since, and the ends taken.
    Bytes firmwareStartPayload() const;
    std::vector<Bytes> firmwareRecords() const;
    int firmwareEnds() const;

private:
    struct Impl;
    explicit SimulatedSecondCase(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> d;
};

}  // namespace platform::accessory
