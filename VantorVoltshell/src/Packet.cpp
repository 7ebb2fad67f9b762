/*
 * Defines the byte packets exchanged with the case: how long each is, how to build and decode
 * them, and how raw bytes map to enums and texts. PacketFramer collects incoming reads and cuts
 * them into whole packets, asking a length function about the bytes at hand. The decoders then
 * expect exactly one whole packet and return nothing if its header or size doesn't fit. Raw values
 * are checked before they become enums, and the description tables rely on that.
 */
#include <VantorVoltshell/Packet.h>

#include <algorithm>
#include <string>

namespace voltshell {

std::optional<PacketType> packetType(std::uint8_t header)
{
    switch (header) {
    case 0x01: case 0xC1: case 0xA1: case 0xA2: case 0xC2: case 0xC3: case 0xC4: case 0xC5:
        return PacketType(header);
    default:
        return std::nullopt;
    }
}

std::optional<AppCommandByte> appCommandByte(std::uint8_t raw)
{
    if (raw > 10)
        return std::nullopt;
    return AppCommandByte(raw);
}

// Whole packet length, including the header, status and command bytes: 13 leaves 10 bytes of data.
// Command bytes above 10 are unknown but still get a length, so the framer can step over their
// replies.
std::size_t replyLength(std::uint8_t commandByte)
{
    switch (commandByte) {
    case 2: return 13;
    case 7: return 8;
    default: return commandByte > 10 ? 13 : 11;
    }
}

bool replyCarriesData(AppCommandByte command)
{
    switch (command) {
    case AppCommandByte::RequestVoltages:
    case AppCommandByte::LED:
    case AppCommandByte::UnplugTestMode:
    case AppCommandByte::ChargePhone:
    case AppCommandByte::RequestCaseState:
        return true;
    default:
        return false;
    }
}

// Gives one of three answers: a length, an invalid header, or neither, which means more bytes are
// needed to tell.
HeaderLength receivedPacketLength(std::span<const std::uint8_t> head)
{
    if (head.empty())
        return {};
    const auto type = packetType(head[0]);
    if (!type)
        return {.invalid = true, .length = std::nullopt};
    switch (*type) {
    case PacketType::CaseStatusRequest: return {.length = 5};
    case PacketType::AppResponse: return {.length = 3};
    case PacketType::AppToCaseCommand: return {.length = 2};
    case PacketType::CaseGeneralStatus: return {.length = 5};
    case PacketType::CaseResponse:
        // The length of a reply depends on its third byte, so the framer has to wait for it.
        if (head.size() < 3)
            return {};
        return {.length = replyLength(head[2])};
    case PacketType::ShutterChange: return {.length = 2};
    case PacketType::LipoUpdate: return {.length = 6};
    case PacketType::BattUpdate: return {.length = 11};
    }
    return {.invalid = true, .length = std::nullopt};
}

std::vector<Bytes> PacketFramer::append(std::span<const std::uint8_t> bytesRead, ArrivalTime arrivedAt)
{
    // The age is counted from the read in which the partial packet began, so later pieces don't
    // extend the wait.
    if (!pending_.empty() && arrivedAt - pendingSince_ > kPartialPacketTimeout) {
        // The sender cut this packet short: what comes now starts afresh.
        dropped_ += pending_.size();
        ++expired_;
        pending_.clear();
    }
    const std::size_t earlier = pending_.size();
    pending_.insert(pending_.end(), bytesRead.begin(), bytesRead.end());
    std::vector<Bytes> packets;
    std::size_t p = 0;
    // Needs lengths of at least 1 from lengthOf_, or p would stand still.
    while (p < pending_.size()) {
        const auto rest = std::span<const std::uint8_t>(pending_).subspan(p);
        const auto length = lengthOf_(rest);
        if (length.invalid) {
            // Skips a single byte and tries again, to find the next header after noise. One
            // unknown byte before a two-byte packet moves p from 0 to 1 to 3.
            ++dropped_;
            ++p;
            continue;
        }
        if (!length.length || *length.length > rest.size())
            break;  // the rest of this packet comes with a later read
        packets.emplace_back(rest.begin(), rest.begin() + std::ptrdiff_t(*length.length));
        p += *length.length;
    }
    // Erased once after the loop, leaving just the unfinished tail.
    pending_.erase(pending_.begin(), pending_.begin() + std::ptrdiff_t(p));
    // If p is below `earlier`, the tail began in an older read and keeps its time. With 3 bytes
    // held and 4 new ones, a five-byte packet leaves p at 5, so the last 2 bytes are timed from
    // now.
    if (!pending_.empty() && p >= earlier)
        pendingSince_ = arrivedAt;  // a new partial packet, begun in this read
    return packets;
}

void PacketFramer::reset()
{
    // The counts of dropped bytes and expired packets are kept.
    pending_.clear();
}

// The request is the header alone, while a received packet with the same header has five bytes.
Bytes encodeStatusRequest()
{
    return {std::uint8_t(PacketType::CaseStatusRequest)};
}

Bytes encodeCommand(AppCommandByte command, std::span<const std::uint8_t> subCommands)
{
    Bytes packet;
    packet.reserve(2 + subCommands.size());
    packet.push_back(std::uint8_t(PacketType::AppToCaseCommand));
    packet.push_back(std::uint8_t(command));
    packet.insert(packet.end(), subCommands.begin(), subCommands.end());
    return packet;
}

std::optional<CaseResponse> decodeCaseResponse(std::span<const std::uint8_t> packet)
{
    if (packet.size() < 3 || packet[0] != std::uint8_t(PacketType::CaseResponse)
        || packet.size() != replyLength(packet[2]))
        return std::nullopt;
    // An unknown command byte isn't a failure: `command` is empty and commandByte keeps the raw
    // value.
    CaseResponse response{.status = packet[1], .commandByte = packet[2], .command = appCommandByte(packet[2]), .data = {}};
    // Other replies have bytes here too, but they are left out of the result.
    if (response.command && replyCarriesData(*response.command))
        response.data.assign(packet.begin() + 3, packet.end());
    return response;
}

namespace {
// Needs five bytes. Byte 1 isn't part of the version: after the header, 0 1 4 2 gives "1.4.2".
std::string versionText(std::span<const std::uint8_t> packet)
{
    return std::to_string(packet[2]) + "." + std::to_string(packet[3]) + "." + std::to_string(packet[4]);
}
}  // namespace

std::optional<GeneralStatus> decodeGeneralStatus(std::span<const std::uint8_t> packet)
{
    if (packet.size() != 5 || packet[0] != std::uint8_t(PacketType::CaseGeneralStatus))
        return std::nullopt;
    // Four zero bytes after the header stand for the bootloader, which has no version to report.
    if (std::all_of(packet.begin() + 1, packet.end(), [](std::uint8_t b) { return b == 0; }))
        return GeneralStatus{.bootloader = true, .firmwareVersion = {}};
    return GeneralStatus{.bootloader = false, .firmwareVersion = versionText(packet)};
}

std::optional<std::string> decodeStatusVersion(std::span<const std::uint8_t> packet)
{
    if (packet.size() != 5 || packet[0] != std::uint8_t(PacketType::CaseStatusRequest))
        return std::nullopt;
    return versionText(packet);
}

namespace {
// Fits enums whose values run from 0 to `last` without gaps. A new enumerator needs a higher limit
// here and an entry in its description table.
template <typename E>
std::optional<E> upTo(unsigned raw, unsigned last)
{
    if (raw > last)
        return std::nullopt;
    return E(raw);
}
}  // namespace

std::optional<ChargeMode> chargeMode(std::uint8_t raw) { return upTo<ChargeMode>(raw, 2); }
std::optional<LEDMode> ledMode(std::uint8_t raw) { return upTo<LEDMode>(raw, 1); }
std::optional<LEDForceColor> ledForceColor(std::uint8_t raw) { return upTo<LEDForceColor>(raw, 3); }
std::optional<LiPoMode> lipoMode(std::uint8_t raw) { return upTo<LiPoMode>(raw, 6); }
std::optional<BatteryLevel> batteryLevel(int raw)
{
    if (raw < 0)
        return std::nullopt;
    return upTo<BatteryLevel>(unsigned(raw), 6);
}
std::optional<ConnectionState> connectionState(std::uint8_t raw) { return upTo<ConnectionState>(raw, 4); }
std::optional<ShutterButtonState> shutterButtonState(std::uint8_t raw)
{
    // The value 2 is a gap in this enum, so the range check alone would let it through.
    if (raw == 2)
        return std::nullopt;
    return upTo<ShutterButtonState>(raw, 4);
}
std::optional<FirmwareUpdateState> firmwareUpdateState(std::uint8_t raw)
{
    return upTo<FirmwareUpdateState>(raw, 7);
}
std::optional<USBPowerSourceState> usbPowerSourceState(std::uint8_t raw)
{
    return upTo<USBPowerSourceState>(raw, 3);
}
std::optional<USBPowerSourceCurrent> usbPowerSourceCurrent(std::uint8_t raw)
{
    return upTo<USBPowerSourceCurrent>(raw, 4);
}

// The enum's value is the index, so the order of the texts must match the enumerators; the same
// goes for the other tables below. The value isn't checked here, so it should come from
// lipoMode().
std::string_view description(LiPoMode mode)
{
    static constexpr std::string_view texts[] = {"NO LIGHT. NO PHONE", "PHONE ONLY", "LIGHT. ONLY",
        "LIGHT. AND PHONE", "NO CHRG PHONE", "FORCE CHRG CASE", "FORCE CHRG PHONE"};
    return texts[std::size_t(mode)];
}
std::string_view description(BatteryLevel level)
{
    static constexpr std::string_view texts[] = {"EMPTY", "LOW", "MID_LOW", "MID", "MID_HIGH", "HIGH", "FULL"};
    return texts[std::size_t(level)];
}
std::string_view description(ConnectionState state)
{
    static constexpr std::string_view texts[] = {
        "Disconnected", "Connected", "Bootloader", "Session Open", "Session Closed"};
    return texts[std::size_t(state)];
}
// A switch instead of a table, because the values have a gap.
std::string_view description(ShutterButtonState state)
{
    switch (state) {
    case ShutterButtonState::Up: return "Up";
    case ShutterButtonState::HalfPress: return "Half Press";
    case ShutterButtonState::FullPress: return "Full Press";
    case ShutterButtonState::None: return "None";
    }
    return {};
}
std::string_view description(FirmwareUpdateState state)
{
    static constexpr std::string_view texts[] = {"None", "Update Available", "Update Started", "Firmware Loaded",
        "Updating", "Reset", "Update Finished", "Update Failed"};
    return texts[std::size_t(state)];
}
std::string_view description(USBPowerSourceState state)
{
    static constexpr std::string_view texts[] = {"None", "Certified", "DCP", "Host"};
    return texts[std::size_t(state)];
}
std::string_view description(USBPowerSourceCurrent current)
{
    static constexpr std::string_view texts[] = {"100 mA", "500 mA", "1000 mA", "2100 mA", "2400 mA"};
    return texts[std::size_t(current)];
}

// A closed session still counts as connected, but not as communicating.
bool isConnected(ConnectionState state)
{
    return state != ConnectionState::Disconnected;
}
bool isCommunicating(ConnectionState state)
{
    return state == ConnectionState::Bootloader || state == ConnectionState::SessionOpen;
}

}  // namespace voltshell
