/*
 * Translates between raw bytes and the typed packets exchanged with the case. On the way in,
 * receivedPacketLength tells the framer where a packet ends, and the decode functions then check
 * header and length again before they read a field. On the way out, encodeCommand builds the
 * command packet. Raw numbers become enum values only through the checking functions here, which
 * return nothing for a value they don't know.
 */
#include <VantorZentrix/Packet.h>

#include <fmt/format.h>

namespace zentrix {

std::optional<PacketType> packetType(std::uint8_t header)
{
    switch (header) {
    case 0x01: case 0xC1: case 0xA1: case 0xA2: case 0xC2: case 0xC3: case 0xC6:
        return PacketType(header);
    default:
        return std::nullopt;
    }
}

std::optional<AppCommandByte> appCommandByte(std::uint8_t raw)
{
    if (raw > 13)
        return std::nullopt;
    return AppCommandByte(raw);
}

std::optional<FuelGagueInfo> fuelGagueInfo(std::uint8_t raw)
{
    switch (raw) {
    case 0x05: case 0x06: case 0x10: case 0x0B: case 0x11: case 0x20: case 0xB9:
    case 0x07: case 0x17: case 0x4A: case 0x35: case 0x1F: case 0x09: case 0x19:
        return FuelGagueInfo(raw);
    default:
        return std::nullopt;
    }
}

std::optional<FirmwareUpdateState> firmwareUpdateState(std::uint8_t raw)
{
    if (raw > 8)
        return std::nullopt;
    return FirmwareUpdateState(raw);
}

std::string_view description(FirmwareUpdateState state)
{
    static constexpr std::string_view texts[] = {"None", "Update Available Optional", "Update Available Required",
        "Update Started", "Firmware Loaded", "Updating", "Reset", "Update Finished", "Update Failed"};
    // The state's number is the index, so the texts must keep the order of the enum and the state
    // must lie within 0 to 8.
    return texts[std::size_t(state)];
}

// Length of the whole reply, with header, status and command byte. No result is below 6, which
// decodeCaseResponse relies on when it reads the register byte and cuts off the data.
std::size_t replyLength(std::uint8_t commandByte)
{
    switch (commandByte) {
    case 2: return 13;
    case 7: return 8;
    case 12: return 6;
    default: return commandByte > 13 ? 13 : 11;
    }
}

voltshell::HeaderLength receivedPacketLength(std::span<const std::uint8_t> head)
{
    // An empty answer gives neither a length nor an error: too few bytes have come to tell. The
    // length of a reply is known only from its third byte.
    if (head.empty())
        return {};
    const auto type = packetType(head[0]);
    if (!type)
        return {.invalid = true, .length = std::nullopt};
    switch (*type) {
    case PacketType::CaseResponse:
        if (head.size() < 3)
            return {};
        return {.length = replyLength(head[2])};
    case PacketType::CaseStatus:
        if (head.size() < 2)
            return {};
        if (head[1] > kMaxCaseStatusItems)
            return {.invalid = true, .length = std::nullopt};
        // Header and count byte, then two bytes an item: a count of 2 makes 6 bytes.
        return {.length = 2 * (std::size_t(head[1]) + 1)};
    default:
        // Status request, general status, app response, command and shutter change
        // keep the battery case's lengths.
        return voltshell::receivedPacketLength(head);
    }
}

voltshell::PacketFramer makePacketFramer()
{
    return voltshell::PacketFramer(receivedPacketLength);
}

Bytes encodeCommand(AppCommandByte command, std::span<const std::uint8_t> subCommands)
{
    // The command packet is framed as the battery case's; only the numbering differs.
    return voltshell::encodeCommand(voltshell::AppCommandByte(std::uint8_t(command)), subCommands);
}

std::uint8_t shutterModeByte(bool toNative, bool appLaunchEnabled)
{
    // Bit 0 stands for native mode, bit 1 for app launch; both together give 3.
    return std::uint8_t((toNative ? 1 : 0) | (appLaunchEnabled ? 2 : 0));
}

namespace {
// Where the data a reply hands on begins; none for replies that hand nothing on.
std::optional<std::size_t> replyDataOffset(AppCommandByte command)
{
    // Header, status and command byte take up offsets 0 to 2. A fuel gauge reply carries the
    // register at offset 3, so its data begins one byte later.
    switch (command) {
    case AppCommandByte::RequestVoltages:
    case AppCommandByte::LED:
    case AppCommandByte::UnplugTestMode:
    case AppCommandByte::ChargePhone:
    case AppCommandByte::RequestCaseState:
    case AppCommandByte::StartFWUpdate:
    case AppCommandByte::RequestFirmareRev:
        return 3;
    case AppCommandByte::FuelGague:
        return 4;
    default:
        return std::nullopt;
    }
}
}  // namespace

std::optional<CaseResponse> decodeCaseResponse(std::span<const std::uint8_t> packet)
{
    if (packet.size() < 3 || packet[0] != std::uint8_t(PacketType::CaseResponse)
        || packet.size() != replyLength(packet[2]))
        return std::nullopt;
    CaseResponse response{.status = packet[1], .commandByte = packet[2], .command = appCommandByte(packet[2]),
                          .reg = std::nullopt, .data = {}};
    // An unknown command byte is still a response, with its status kept but no command and no
    // data. The caller can tell this from a packet that is malformed.
    if (!response.command)
        return response;
    if (*response.command == AppCommandByte::FuelGague)
        response.reg = packet[3];
    if (const auto offset = replyDataOffset(*response.command))
        response.data.assign(packet.begin() + std::ptrdiff_t(*offset), packet.end());
    return response;
}

std::optional<ShutterButtonState> decodeShutterChange(std::span<const std::uint8_t> packet)
{
    if (packet.size() != 2 || packet[0] != std::uint8_t(PacketType::ShutterChange))
        return std::nullopt;
    return shutterButtonState(packet[1]);
}

std::optional<std::vector<CaseStatusItem>> decodeCaseStatus(std::span<const std::uint8_t> packet)
{
    if (packet.size() < 2 || packet[0] != std::uint8_t(PacketType::CaseStatus)
        || packet.size() != 2 * (std::size_t(packet[1]) + 1))
        return std::nullopt;
    std::vector<CaseStatusItem> items;
    for (std::size_t k = 0; k < packet[1]; ++k) {
        const std::uint8_t item = packet[2 + 2 * k];
        // The items read so far are kept and the rest is dropped: with a count of 2 and the bytes
        // 0, 1, 5, 9, only the first pair is returned.
        if (item > 2)
            break;
        items.push_back({CaseStatusItem::Kind(item), packet[3 + 2 * k]});
    }
    return items;
}

std::optional<std::string> decodeFirmwareRevision(std::span<const std::uint8_t> data)
{
    if (data.size() < 3)
        return std::nullopt;
    return fmt::format("{}.{}.{}", data[0], data[1], data[2]);
}

}  // namespace zentrix
