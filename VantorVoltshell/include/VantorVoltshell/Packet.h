#pragma once
// The battery case's wire format: packet types and their lengths, the command
// bytes the app sends, the value enumerations shared with the session and the
// facade, and the framer that cuts the received byte stream into packets.
//
// Every multi-byte field is unsigned big-endian; offsets count from the header byte.
//
// Thread rules: the free functions may be called from any thread; a PacketFramer
// belongs to the one thread that feeds it.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace voltshell {

using Bytes = std::vector<std::uint8_t>;

enum class PacketType : std::uint8_t {
    CaseStatusRequest = 0x01,
    CaseGeneralStatus = 0xC1,
    AppResponse = 0xA1,
    AppToCaseCommand = 0xA2,
    CaseResponse = 0xC2,
    ShutterChange = 0xC3,
    LipoUpdate = 0xC4,
    BattUpdate = 0xC5,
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
    ShippingMode = 10,
};
std::optional<AppCommandByte> appCommandByte(std::uint8_t raw);

// Total length of the case's reply to a command byte; any byte above 10 answers with 13.
std::size_t replyLength(std::uint8_t commandByte);
// Whether the reply to a command hands its data (offset 3 onward) to the request's callback.
bool replyCarriesData(AppCommandByte command);

// The length of the received packet whose first bytes are `head`: the header alone
// fixes it, except for a reply, whose command byte (offset 2) must be present.
// No value when the header is no packet type (`invalid`) or more bytes are needed.
struct HeaderLength {
    bool invalid = false;
    std::optional<std::size_t> length;  // absent with !invalid: wait for more bytes
};
HeaderLength receivedPacketLength(std::span<const std::uint8_t> head);

// Longest packet the case sends.
inline constexpr std::size_t kMaxReceivedPacketLength = 13;

// Cuts a byte stream that arrives in arbitrary reads into whole packets. Bytes of a
// packet that straddles two reads are kept for the next read; a byte that cannot
// open a packet is dropped on its own, so framing resumes at the next byte.
//
// A packet takes about a millisecond on the wire. When the sender cuts one short,
// its head must not swallow the packets that follow: a partial packet whose first
// byte came more than kPartialPacketTimeout before the next bytes is dropped (and
// counted) before those bytes are framed.
//
// The length rule says how long a packet is from its first bytes; the battery case's
// is the default, the second case brings its own over the same framing.
class PacketFramer {
public:
    // Time of arrival, on any steady clock (only differences count).
    using ArrivalTime = std::chrono::nanoseconds;
    using LengthRule = HeaderLength (*)(std::span<const std::uint8_t> head);
    static constexpr ArrivalTime kPartialPacketTimeout = std::chrono::milliseconds(250);

    explicit PacketFramer(LengthRule lengthOf = receivedPacketLength) : lengthOf_(lengthOf) {}

    // Frames exactly the bytes given (the bytes actually read) after whatever an
    // earlier read left over; returns the complete packets in order.
    std::vector<Bytes> append(std::span<const std::uint8_t> bytesRead, ArrivalTime arrivedAt);
    // The same without a time: the bytes count as coming right after the earlier ones.
    std::vector<Bytes> append(std::span<const std::uint8_t> bytesRead) { return append(bytesRead, pendingSince_); }
    // Forgets a partial packet (the session's reset).
    void reset();
    // Bytes waiting for the rest of their packet.
    std::size_t pendingBytes() const { return pending_.size(); }
    // Bytes dropped because no packet starts with them, or because the rest of their
    // packet never came in time, since construction.
    std::uint64_t droppedBytes() const { return dropped_; }
    // Partial packets dropped because the rest did not come in time.
    std::uint64_t expiredPackets() const { return expired_; }

private:
    LengthRule lengthOf_;
    Bytes pending_;
    ArrivalTime pendingSince_{0};  // arrival of the pending packet's first byte
    std::uint64_t dropped_ = 0;
    std::uint64_t expired_ = 0;
};

// Outgoing packets.
Bytes encodeStatusRequest();  // [01]
Bytes encodeCommand(AppCommandByte command, std::span<const std::uint8_t> subCommands = {});

// A received reply (header 0xC2), split into its fields.
struct CaseResponse {
    std::uint8_t status = 0;                 // 0 success, anything else failure
    std::uint8_t commandByte = 0;            // raw, as received
    std::optional<AppCommandByte> command;   // absent above 10
    Bytes data;                              // offset 3 onward when the command hands data on
    bool succeeded() const { return status == 0; }
};
std::optional<CaseResponse> decodeCaseResponse(std::span<const std::uint8_t> packet);

// A general status (0xC1, 5 bytes): all four status bytes zero means the bootloader runs.
struct GeneralStatus {
    bool bootloader = false;
    std::string firmwareVersion;  // "major.minor.patch"; empty in the bootloader
};
std::optional<GeneralStatus> decodeGeneralStatus(std::span<const std::uint8_t> packet);
// The firmware version of a received status packet (0x01); only a 5-byte packet has one.
std::optional<std::string> decodeStatusVersion(std::span<const std::uint8_t> packet);

enum class ChargeMode : std::uint8_t { Default = 0, ForceCase = 1, ForcePhone = 2 };
enum class LEDMode : std::uint8_t { Normal = 0, Force = 1 };
enum class LEDForceColor : std::uint8_t { Off = 0, Green = 1, Red = 2, Orange = 3 };
enum class LiPoMode : std::uint8_t {
    NO_LIGHTNING_NO_IPHONE = 0,
    NO_LIGHTNING_IPHONE = 1,
    LIGHTNING_NO_IPHONE = 2,
    LIGHTNING_IPHONE = 3,
    CHARGE_IPHONE_OFF = 4,
    FORCE_CHARGE_CASE = 5,
    FORCE_CHARGE_IPHONE = 6,
};
enum class BatteryLevel : int { EMPTY = 0, LOW = 1, MID_LOW = 2, MID = 3, MID_HIGH = 4, HIGH = 5, FULL = 6 };
enum class ConnectionState : std::uint8_t {
    Disconnected = 0, Connected = 1, Bootloader = 2, SessionOpen = 3, SessionClosed = 4,
};
enum class ShutterButtonState : std::uint8_t { Up = 0, HalfPress = 1, FullPress = 3, None = 4 };
enum class FirmwareUpdateState : std::uint8_t {
    None = 0, UpdateAvailable = 1, UpdateStarted = 2, FirmwareFileLoaded = 3,
    Updating = 4, Reset = 5, UpdateFinished = 6, UpdateFailed = 7,
};
enum class USBPowerSourceState : std::uint8_t { None = 0, Certified = 1, DCP = 2, Host = 3 };
enum class USBPowerSourceCurrent : std::uint8_t { mA100 = 0, mA500 = 1, mA1000 = 2, mA2100 = 3, mA2400 = 4 };

// Creating an enumeration from a raw value outside its list yields no value.
std::optional<ChargeMode> chargeMode(std::uint8_t raw);
std::optional<LEDMode> ledMode(std::uint8_t raw);
std::optional<LEDForceColor> ledForceColor(std::uint8_t raw);
std::optional<LiPoMode> lipoMode(std::uint8_t raw);
std::optional<BatteryLevel> batteryLevel(int raw);
std::optional<ConnectionState> connectionState(std::uint8_t raw);
std::optional<ShutterButtonState> shutterButtonState(std::uint8_t raw);
std::optional<FirmwareUpdateState> firmwareUpdateState(std::uint8_t raw);
std::optional<USBPowerSourceState> usbPowerSourceState(std::uint8_t raw);
std::optional<USBPowerSourceCurrent> usbPowerSourceCurrent(std::uint8_t raw);

std::string_view description(LiPoMode mode);
std::string_view description(BatteryLevel level);
std::string_view description(ConnectionState state);
std::string_view description(ShutterButtonState state);
std::string_view description(FirmwareUpdateState state);
std::string_view description(USBPowerSourceState state);
std::string_view description(USBPowerSourceCurrent current);

// Every state but Disconnected.
bool isConnected(ConnectionState state);
// Bootloader or SessionOpen.
bool isCommunicating(ConnectionState state);

}  // namespace voltshell
