#pragma once
// The second case's wire format: packet types and their lengths, the command bytes
// the app sends, the fuel-gauge registers it reads, the case-status items, and the
// length rule that the shared packet framer cuts the received stream with.
//
// The framing and the command numbering up to the firmware writes are the battery
// case's; the connection, shutter and charge-mode values are the battery case's own
// types. Offsets count from the header byte; the fuel-gauge register values are
// little-endian, every other field is one byte.
//
// Thread rules: the free functions may be called from any thread.

#include <VantorVoltshell/Packet.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zentrix {

using voltshell::Bytes;
using voltshell::ChargeMode;
using voltshell::ConnectionState;
using voltshell::ShutterButtonState;
using voltshell::chargeMode;
using voltshell::connectionState;
using voltshell::shutterButtonState;
using voltshell::isCommunicating;
using voltshell::isConnected;
using voltshell::description;

enum class PacketType : std::uint8_t {
    CaseStatusRequest = 0x01,
    CaseGeneralStatus = 0xC1,
    AppResponse = 0xA1,
    AppToCaseCommand = 0xA2,
    CaseResponse = 0xC2,
    ShutterChange = 0xC3,
    CaseStatus = 0xC6,
};
std::optional<PacketType> packetType(std::uint8_t header);

enum class AppCommandByte : std::uint8_t {
    Reset = 0,
    Shutter = 1,
    RequestVoltages = 2,
    ChargeMode = 3,
    LED = 4,
    UnplugTestMode = 5,
    ChargePhone = 6,
    RequestCaseState = 7,
    StartFWUpdate = 8,
    WriteFW = 9,
    EndFWUpdate = 10,
    ShippingMode = 11,
    RequestFirmareRev = 12,
    FuelGague = 13,
};
std::optional<AppCommandByte> appCommandByte(std::uint8_t raw);

// Registers of the case's fuel-gauge chip.
enum class FuelGagueInfo : std::uint8_t {
    RepCap = 0x05,
    RepSOC = 0x06,
    FullCapacity = 0x10,
    AvgCurrent = 0x0B,
    TimeToEmpty = 0x11,
    TimeToFull = 0x20,
    AgeForecast = 0xB9,
    Age = 0x07,
    Cycles = 0x17,
    VFRemCap = 0x4A,
    RepFullCap = 0x35,
    AvCap = 0x1F,
    VCell = 0x09,
    AvgVCell = 0x19,
};
std::optional<FuelGagueInfo> fuelGagueInfo(std::uint8_t raw);

enum class FirmwareUpdateState : std::uint8_t {
    None = 0, UpdateAvailableOptional = 1, UpdateAvailableRequired = 2, UpdateStarted = 3,
    FirmwareFileLoaded = 4, Updating = 5, Reset = 6, UpdateFinished = 7, UpdateFailed = 8,
};
std::optional<FirmwareUpdateState> firmwareUpdateState(std::uint8_t raw);
std::string_view description(FirmwareUpdateState state);

// Total length of the case's reply to a command byte; a byte that is no command
// (14 or above) answers with 13.
std::size_t replyLength(std::uint8_t commandByte);

// A case status lists at most this many items. A count byte above it would make a
// packet longer than any read; such a header opens no packet.
inline constexpr std::size_t kMaxCaseStatusItems = 126;
// Longest packet the case sends (a case status with the most items).
inline constexpr std::size_t kMaxReceivedPacketLength = 2 * (kMaxCaseStatusItems + 1);

// The length of the received packet whose first bytes are `head` (the framer's
// length rule): invalid when the header is no packet type, or a case status counts
// more than kMaxCaseStatusItems items; no length yet while the command byte of a
// reply or the count byte of a status has not arrived.
voltshell::HeaderLength receivedPacketLength(std::span<const std::uint8_t> head);

// A framer for the second case's stream (the battery case's framer with this rule).
voltshell::PacketFramer makePacketFramer();

// Outgoing command: [A2, command, sub-command bytes...].
Bytes encodeCommand(AppCommandByte command, std::span<const std::uint8_t> subCommands = {});
// The shutter-mode byte: bit 0 native (volume-button) mode, bit 1 app launch.
std::uint8_t shutterModeByte(bool toNative, bool appLaunchEnabled);

// A received reply (header 0xC2), split into its fields.
struct CaseResponse {
    std::uint8_t status = 0;                // 0 success, anything else failure
    std::uint8_t commandByte = 0;           // raw, as received
    std::optional<AppCommandByte> command;  // absent from 14 on
    std::optional<std::uint8_t> reg;        // the register a fuel-gauge reply repeats
    Bytes data;                             // what the reply hands on (none for most commands)
    bool succeeded() const { return status == 0; }
};
// No value unless the packet is a reply of exactly its command's length.
std::optional<CaseResponse> decodeCaseResponse(std::span<const std::uint8_t> packet);

// A shutter change [C3 state]; no value for a raw state that is no state.
std::optional<ShutterButtonState> decodeShutterChange(std::span<const std::uint8_t> packet);

// One item of a case status.
struct CaseStatusItem {
    enum class Kind : std::uint8_t { firmwareSlot = 0, qiCharger = 1, usbCharger = 2 };
    Kind kind;
    std::uint8_t value;
    // For the charger items: 1 means detected, any other value not.
    bool detected() const { return value == 1; }
    bool operator==(const CaseStatusItem &) const = default;
};
// The items in packet order, up to the first item byte above 2 (it and the pairs
// after it are ignored); no value unless the packet has its count's length.
std::optional<std::vector<CaseStatusItem>> decodeCaseStatus(std::span<const std::uint8_t> packet);

// "major.minor.patch" from the first three bytes of a firmware-revision reply's data.
std::optional<std::string> decodeFirmwareRevision(std::span<const std::uint8_t> data);

}  // namespace zentrix
