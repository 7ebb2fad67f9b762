// The second case's packets, written out byte by byte as the case sends and expects them.

#include <VantorZentrix/Packet.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace zentrix;
using B = std::vector<std::uint8_t>;

namespace {
// A buffer as one port read delivers it: the packets, then zeros up to 128 bytes.
B padded(B bytes, std::size_t to = 128)
{
    // Taking the larger size means a buffer already longer than the target is left whole, never
    // cut.
    bytes.resize(std::max(bytes.size(), to), 0);
    return bytes;
}
// Fills a packet up to its full length with 0x30, 0x31 and so on. The filler values all differ, so
// a packet cut at the wrong place no longer compares equal. A head that already has the total
// length comes back unchanged.
B withTail(B head, std::size_t total)
{
    for (std::uint8_t i = 0; head.size() < total; ++i)
        head.push_back(0x30 + i);
    return head;
}
}  // namespace

// The header byte decides how the length is found. 0xC3 packets have two bytes. 0xC2 replies go by
// their third byte, the command: 13 bytes for 0x02, 8 for 0x07, 6 for 0x0C, 11 for 0x0D. 0xC6
// packets take 2 + 2 × count, the count being their second byte.
TEST(ZentrixFraming, CutsEachPacketByItsHeader)
{
    struct Case {
        const char *name;
        B read;
        std::vector<B> packets;
    };
    // Bytes that start no packet yield nothing, while replies with an unknown command are still
    // cut, at 13 bytes. The status of three items needs 2 + 2 × 3 = 8 bytes and has 7, so nothing
    // is handed on.
    const std::vector<Case> cases = {
        {"shutter then zeros", padded({0xC3, 0x01}), {{0xC3, 0x01}}},
        {"a stray byte before a packet is skipped", {0x00, 0xC3, 0x01}, {{0xC3, 0x01}}},
        {"0xC4 is no packet", {0xC4, 0x00}, {}},
        {"0xC5 is no packet", {0xC5, 0x00}, {}},
        {"voltages reply", withTail({0xC2, 0x00, 0x02}, 13), {withTail({0xC2, 0x00, 0x02}, 13)}},
        {"case-state reply", withTail({0xC2, 0x00, 0x07}, 8), {withTail({0xC2, 0x00, 0x07}, 8)}},
        {"revision reply", {0xC2, 0x00, 0x0C, 1, 0, 8}, {{0xC2, 0x00, 0x0C, 1, 0, 8}}},
        {"fuel-gauge reply", withTail({0xC2, 0x00, 0x0D}, 11), {withTail({0xC2, 0x00, 0x0D}, 11)}},
        {"start reply", withTail({0xC2, 0x00, 0x08}, 11), {withTail({0xC2, 0x00, 0x08}, 11)}},
        {"no command 0x0E", withTail({0xC2, 0x00, 0x0E}, 13), {withTail({0xC2, 0x00, 0x0E}, 13)}},
        {"no command 0xFF", withTail({0xC2, 0x00, 0xFF}, 13), {withTail({0xC2, 0x00, 0xFF}, 13)}},
        {"empty status", {0xC6, 0x00}, {{0xC6, 0x00}}},
        {"status of two items", {0xC6, 0x02, 0x01, 0x01, 0x02, 0x00}, {{0xC6, 0x02, 0x01, 0x01, 0x02, 0x00}}},
        {"status of three items, a byte short", {0xC6, 0x03, 0, 1, 1, 1, 2}, {}},
        {"status and shutter back to back", {0xC6, 0x01, 0x00, 0x01, 0xC3, 0x03},
         {{0xC6, 0x01, 0x00, 0x01}, {0xC3, 0x03}}},
    };
    for (const auto &c : cases) {
        // A framer keeps unfinished bytes, so each row needs its own; otherwise the tail of a
        // short row would become the start of the next.
        auto framer = makePacketFramer();
        EXPECT_EQ(framer.append(c.read), c.packets) << c.name;
    }
}

TEST(ZentrixFraming, KeepsAPacketCutBetweenReadsAndSkipsAnOverlongStatus)
{
    auto framer = makePacketFramer();
    // Four of the reply's six bytes have arrived, so the framer holds them and returns nothing.
    EXPECT_TRUE(framer.append(B{0xC2, 0x00, 0x0C, 0x01}).empty());
    // The first two bytes complete the held reply, and the same call goes on to cut the shutter
    // packet behind it.
    EXPECT_EQ(framer.append(B{0x00, 0x08, 0xC3, 0x00}), (std::vector<B>{{0xC2, 0x00, 0x0C, 0x01, 0x00, 0x08}, {0xC3, 0x00}}));

    // A count of 127 would need 256 bytes: the header is dropped and framing goes on.
    auto other = makePacketFramer();
    EXPECT_EQ(other.append(B{0xC6, 0x7F, 0xC3, 0x01}), (std::vector<B>{{0xC3, 0x01}}));
    // The two header bytes are counted as dropped, so skipped input leaves a trace.
    EXPECT_EQ(other.droppedBytes(), 2u);
    // 126 items is the longest status there is.
    B longest{0xC6, 126};
    for (int i = 0; i < 126; ++i)
        longest.insert(longest.end(), {0x00, std::uint8_t(i)});
    // 2 + 2 × 126 = 254 bytes, the limit itself, which must still be accepted.
    EXPECT_EQ(longest.size(), kMaxReceivedPacketLength);
    EXPECT_EQ(makePacketFramer().append(longest), std::vector<B>{longest});
}

// A command is 0xA2, the command byte and then the payload, with no length or padding; without a
// payload it is just two bytes.
TEST(ZentrixCommands, EncodeAsTheCaseExpects)
{
    struct Case {
        const char *name;
        B packet;
        B expected;
    };
    const B fuelSub{0x09};
    // Bit 0 is native mode and bit 1 is app launch, so the two flags are independent: both set
    // give 0x03, launch alone 0x02.
    const B modeBoth{shutterModeByte(true, true)}, modeNative{shutterModeByte(true, false)},
        modeApp{shutterModeByte(false, false)}, modeLaunch{shutterModeByte(false, true)};
    const B charge{0x01}, stop{0x00};
    const std::vector<Case> cases = {
        {"fuel gauge VCell", encodeCommand(AppCommandByte::FuelGague, fuelSub), {0xA2, 0x0D, 0x09}},
        {"native and app launch", encodeCommand(AppCommandByte::Shutter, modeBoth), {0xA2, 0x01, 0x03}},
        {"native alone", encodeCommand(AppCommandByte::Shutter, modeNative), {0xA2, 0x01, 0x01}},
        {"app mode", encodeCommand(AppCommandByte::Shutter, modeApp), {0xA2, 0x01, 0x00}},
        {"app mode with launch", encodeCommand(AppCommandByte::Shutter, modeLaunch), {0xA2, 0x01, 0x02}},
        {"charge the phone", encodeCommand(AppCommandByte::ChargePhone, charge), {0xA2, 0x06, 0x01}},
        {"stop charging", encodeCommand(AppCommandByte::ChargePhone, stop), {0xA2, 0x06, 0x00}},
        {"firmware revision", encodeCommand(AppCommandByte::RequestFirmareRev), {0xA2, 0x0C}},
        {"end of update", encodeCommand(AppCommandByte::EndFWUpdate), {0xA2, 0x0A}},
        {"shipping mode", encodeCommand(AppCommandByte::ShippingMode, charge), {0xA2, 0x0B, 0x01}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.packet, c.expected) << c.name;
}

// In a reply, byte 1 is the status, byte 2 the command, and the data starts at byte 3. Fuel-gauge
// replies carry their register at byte 3, so their data starts one byte later.
TEST(ZentrixReplies, HandOnTheDataOfTheirCommand)
{
    struct Case {
        const char *name;
        B packet;
        // Empty for a command byte that has no enum value; such a reply still decodes, with its
        // status but without data.
        std::optional<AppCommandByte> command;
        std::uint8_t status;
        B data;
    };
    // Which bytes are handed on depends on the command: write and end replies arrive with eight
    // bytes after the command and pass on none, while start and charge replies pass on all eight.
    const std::vector<Case> cases = {
        {"fuel gauge drops the register", {0xC2, 0x00, 0x0D, 0x09, 0x00, 0xD0, 1, 2, 3, 4, 5},
         AppCommandByte::FuelGague, 0, {0x00, 0xD0, 1, 2, 3, 4, 5}},
        {"revision", {0xC2, 0x00, 0x0C, 0x01, 0x02, 0x03}, AppCommandByte::RequestFirmareRev, 0, {1, 2, 3}},
        {"start hands on eight bytes", {0xC2, 0x00, 0x08, 1, 2, 3, 4, 5, 6, 7, 8}, AppCommandByte::StartFWUpdate, 0,
         {1, 2, 3, 4, 5, 6, 7, 8}},
        {"write hands on nothing", {0xC2, 0x00, 0x09, 1, 2, 3, 4, 5, 6, 7, 8}, AppCommandByte::WriteFW, 0, {}},
        {"end hands on nothing", {0xC2, 0x00, 0x0A, 1, 2, 3, 4, 5, 6, 7, 8}, AppCommandByte::EndFWUpdate, 0, {}},
        {"failed shutter", {0xC2, 0x01, 0x01, 0, 0, 0, 0, 0, 0, 0, 0}, AppCommandByte::Shutter, 1, {}},
        {"charge phone", {0xC2, 0x00, 0x06, 1, 2, 3, 4, 5, 6, 7, 8}, AppCommandByte::ChargePhone, 0,
         {1, 2, 3, 4, 5, 6, 7, 8}},
        {"no command", withTail({0xC2, 0x00, 0x0E}, 13), std::nullopt, 0, {}},
    };
    for (const auto &c : cases) {
        const auto reply = decodeCaseResponse(c.packet);
        // The checks below dereference the reply, which is undefined on an empty optional, so the
        // test must stop here if decoding failed.
        ASSERT_TRUE(reply) << c.name;
        EXPECT_EQ(reply->command, c.command) << c.name;
        EXPECT_EQ(reply->status, c.status) << c.name;
        EXPECT_EQ(reply->data, c.data) << c.name;
    }
    // A fuel-gauge reply has 11 bytes; with four it is refused, even though its register is
    // already there.
    EXPECT_FALSE(decodeCaseResponse(B{0xC2, 0x00, 0x0D, 0x4A})) << "short";
    EXPECT_EQ(decodeCaseResponse(withTail({0xC2, 0x00, 0x0D, 0x4A}, 11))->reg, 0x4A);
    EXPECT_FALSE(decodeCaseResponse(B{0xC2, 0x00, 0x0C, 1, 2}));
    EXPECT_EQ(decodeFirmwareRevision(B{1, 0, 8}), "1.0.8");
    // Each byte is printed as an unsigned decimal number, so 255 stays 255 and 10 keeps both
    // digits.
    EXPECT_EQ(decodeFirmwareRevision(B{1, 10, 255}), "1.10.255");
    EXPECT_FALSE(decodeFirmwareRevision(B{1, 0}));
}

TEST(ZentrixStatus, ReadsItemsUntilAnUnknownOne)
{
    using K = CaseStatusItem::Kind;
    // After the count come pairs of kind and value, kept in the order they were sent: kind 1 is
    // the Qi charger, kind 0 the firmware slot.
    EXPECT_EQ(decodeCaseStatus(B{0xC6, 0x02, 0x01, 0x01, 0x00, 0x03}),
              (std::vector<CaseStatusItem>{{K::qiCharger, 1}, {K::firmwareSlot, 3}}));
    // The length of an unknown item can't be relied on, so reading stops at kind 5 and the valid
    // charger item behind it is not reported. The result is an empty list, not a failure.
    EXPECT_EQ(decodeCaseStatus(B{0xC6, 0x02, 0x05, 0x01, 0x01, 0x01}), std::vector<CaseStatusItem>{});
    EXPECT_EQ(decodeCaseStatus(B{0xC6, 0x00}), std::vector<CaseStatusItem>{});
    const auto usb = decodeCaseStatus(B{0xC6, 0x02, 0x02, 0x02, 0x02, 0x01});
    ASSERT_TRUE(usb);
    EXPECT_FALSE((*usb)[0].detected()) << "only 1 means detected";
    EXPECT_TRUE((*usb)[1].detected());
    // A count of 2 needs six bytes. Four are a failure, which is an empty optional and so distinct
    // from the empty list above.
    EXPECT_FALSE(decodeCaseStatus(B{0xC6, 0x02, 0x01, 0x01}));

    EXPECT_EQ(decodeShutterChange(B{0xC3, 0x03}), ShutterButtonState::FullPress);
    // 2 lies between two valid states but is none itself, so a range check would not be enough.
    EXPECT_EQ(decodeShutterChange(B{0xC3, 0x02}), std::nullopt);
    EXPECT_EQ(decodeShutterChange(B{0xC3, 0x05}), std::nullopt);
}

// Raw bytes become enum values only where a matching value exists. The gaps and the first number
// past the end are checked because a bare cast would accept them.
TEST(ZentrixValues, ComeOnlyFromTheirRawValues)
{
    EXPECT_EQ(appCommandByte(13), AppCommandByte::FuelGague);
    EXPECT_EQ(appCommandByte(14), std::nullopt);
    EXPECT_EQ(fuelGagueInfo(0x4A), FuelGagueInfo::VFRemCap);
    EXPECT_EQ(fuelGagueInfo(0xB9), FuelGagueInfo::AgeForecast);
    EXPECT_EQ(fuelGagueInfo(0x08), std::nullopt);
    EXPECT_EQ(shutterButtonState(2), std::nullopt);
    EXPECT_EQ(packetType(0xC6), PacketType::CaseStatus);
    EXPECT_EQ(packetType(0xC4), std::nullopt);
    EXPECT_EQ(packetType(0xC5), std::nullopt);
    EXPECT_EQ(firmwareUpdateState(8), FirmwareUpdateState::UpdateFailed);
    EXPECT_EQ(firmwareUpdateState(9), std::nullopt);
    EXPECT_EQ(description(FirmwareUpdateState::UpdateAvailableRequired), "Update Available Required");
    // The shown text is not always the enum's name split into words: FirmwareFileLoaded reads
    // "Firmware Loaded".
    EXPECT_EQ(description(FirmwareUpdateState::FirmwareFileLoaded), "Firmware Loaded");
}
