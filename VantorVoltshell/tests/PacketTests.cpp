// The wire format: framing of received bytes across reads and after garbage,
// encoding of commands, decoding of replies and status packets, the enumerations.

#include <VantorVoltshell/Packet.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace voltshell;

namespace {

Bytes reply(std::uint8_t status, std::uint8_t command, std::size_t length)
{
    Bytes p(length, 0x00);
    p[0] = 0xC2;
    p[1] = status;
    p[2] = command;
    for (std::size_t i = 3; i < length; ++i)
        p[i] = std::uint8_t(0x10 + i);
    return p;
}

Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const auto &p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

const Bytes kShutter{0xC3, 0x01};
const Bytes kVoltages{0xC5, 0x02, 0x9A, 0x00, 0x10, 0x01, 0x00, 0x00, 0x00, 0x02, 0x9A};
const Bytes kCaseState{0xC4, 0x00, 0x01, 0x5D, 0x01, 0x2C};
const Bytes kGeneral{0xC1, 0x00, 0x01, 0x02, 0x03};
const Bytes kStatus{0x01, 0x00, 0x02, 0x00, 0x07};

}  // namespace

struct FramingCase {
    const char *name;
    Bytes read;
    std::vector<Bytes> packets;
    std::size_t pending;
    std::uint64_t dropped;
};

TEST(PacketFramer, CutsOneReadIntoPackets)
{
    const std::vector<FramingCase> cases = {
        {"shutter alone", kShutter, {kShutter}, 0, 0},
        {"nothing", {}, {}, 0, 0},
        {"zeros only", Bytes(8, 0x00), {}, 0, 8},
        {"reply to case state is 8 bytes", reply(0, 0x07, 8), {reply(0, 0x07, 8)}, 0, 0},
        {"reply to voltages is 13 bytes", reply(0, 0x02, 13), {reply(0, 0x02, 13)}, 0, 0},
        {"reply to LED is 11 bytes", reply(0, 0x05, 11), {reply(0, 0x05, 11)}, 0, 0},
        {"reply to unknown command 0x0B is 13 bytes", reply(0, 0x0B, 13), {reply(0, 0x0B, 13)}, 0, 0},
        {"reply to command 0x90 is 13 bytes", reply(0, 0x90, 13), {reply(0, 0x90, 13)}, 0, 0},
        {"every received type in a row", concat({kStatus, kGeneral, {0xA1, 0, 0}, {0xA2, 7}, kShutter, kCaseState,
                                                 kVoltages, reply(1, 0x07, 8)}),
         {kStatus, kGeneral, {0xA1, 0, 0}, {0xA2, 7}, kShutter, kCaseState, kVoltages, reply(1, 0x07, 8)}, 0, 0},
        {"garbage before a packet", concat({{0xFF, 0x00, 0x42}, kShutter}), {kShutter}, 0, 3},
        {"garbage between packets", concat({kShutter, {0x77, 0x00}, kVoltages}), {kShutter, kVoltages}, 0, 2},
        {"zero padding after the data", concat({kShutter, kVoltages, Bytes(20, 0x00)}), {kShutter, kVoltages}, 0,
         20},
        {"packet one byte short waits", Bytes(kVoltages.begin(), kVoltages.end() - 1), {}, 10, 0},
        {"reply header without command byte waits", {0xC2, 0x00}, {}, 2, 0},
        {"overlong voltage packet: the extra byte is dropped", concat({kVoltages, {0xEE}}), {kVoltages}, 0, 1},
        {"overlong shutter packet: the extra bytes frame on their own", concat({kShutter, {0xC3, 0x04, 0x55}}),
         {kShutter, {0xC3, 0x04}}, 0, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PacketFramer framer;
        EXPECT_EQ(framer.append(c.read), c.packets);
        EXPECT_EQ(framer.pendingBytes(), c.pending);
        EXPECT_EQ(framer.droppedBytes(), c.dropped);
    }
}

// Whatever way the bytes are split into reads, the same packets come out, and none
// is lost at a read boundary.
TEST(PacketFramer, FramesTheSameAcrossAnySplitOfReads)
{
    const Bytes stream = concat({{0x00, 0x13}, kShutter, kVoltages, {0xFE}, reply(0, 0x02, 13), kCaseState,
                                 reply(0, 0x90, 13), kGeneral, {0x00}, kStatus, reply(2, 0x09, 11)});
    const std::vector<Bytes> expected = {kShutter, kVoltages, reply(0, 0x02, 13), kCaseState, reply(0, 0x90, 13),
                                         kGeneral, kStatus, reply(2, 0x09, 11)};
    for (std::size_t cut1 = 0; cut1 <= stream.size(); ++cut1) {
        for (std::size_t cut2 = cut1; cut2 <= stream.size(); cut2 += 3) {
            PacketFramer framer;
            std::vector<Bytes> got;
            for (auto [from, to] : {std::pair{std::size_t{0}, cut1}, {cut1, cut2}, {cut2, stream.size()}}) {
                auto part = framer.append(std::span(stream).subspan(from, to - from));
                got.insert(got.end(), part.begin(), part.end());
            }
            ASSERT_EQ(got, expected) << "reads split at " << cut1 << " and " << cut2;
            EXPECT_EQ(framer.droppedBytes(), 4u);
            EXPECT_EQ(framer.pendingBytes(), 0u);
        }
    }
    PacketFramer byteByByte;
    std::vector<Bytes> got;
    for (auto b : stream) {
        auto part = byteByByte.append(std::span(&b, 1));
        got.insert(got.end(), part.begin(), part.end());
    }
    EXPECT_EQ(got, expected);
}

// Only the bytes actually read are framed: a fixed-size read buffer whose tail is
// stale data from an earlier read must not produce packets.
TEST(PacketFramer, FramesOnlyTheBytesRead)
{
    Bytes buffer(128, 0x00);
    std::copy(kVoltages.begin(), kVoltages.end(), buffer.begin());  // stale from an earlier read
    std::copy(kShutter.begin(), kShutter.end(), buffer.begin());    // this read: 2 bytes
    PacketFramer framer;
    EXPECT_EQ(framer.append(std::span(buffer).first(2)), std::vector<Bytes>{kShutter});
    EXPECT_EQ(framer.pendingBytes(), 0u);
    EXPECT_EQ(framer.droppedBytes(), 0u);
}

TEST(PacketFramer, ResetForgetsAPartialPacket)
{
    PacketFramer framer;
    EXPECT_TRUE(framer.append(std::span(kVoltages).first(6)).empty());
    framer.reset();
    EXPECT_EQ(framer.pendingBytes(), 0u);
    // The rest of the old packet is now garbage; the shutter packet after it still frames.
    const auto packets = framer.append(concat({{0x00, 0x00, 0x00, 0x00, 0x00}, kShutter}));
    EXPECT_EQ(packets, std::vector<Bytes>{kShutter});
}

TEST(PacketCodec, EncodesRequests)
{
    const std::vector<std::pair<Bytes, Bytes>> cases = {
        {encodeStatusRequest(), {0x01}},
        {encodeCommand(AppCommandByte::RequestVoltages), {0xA2, 0x02}},
        {encodeCommand(AppCommandByte::Shutter, Bytes{0x01}), {0xA2, 0x01, 0x01}},
        {encodeCommand(AppCommandByte::LED, Bytes{0x01, 0x03}), {0xA2, 0x04, 0x01, 0x03}},
        {encodeCommand(AppCommandByte::WriteFW, Bytes{':', '0', '0'}), {0xA2, 0x09, ':', '0', '0'}},
    };
    for (const auto &[got, want] : cases)
        EXPECT_EQ(got, want);
}

TEST(PacketCodec, DecodesReplies)
{
    struct Case {
        Bytes packet;
        bool decodes;
        std::uint8_t status;
        std::optional<AppCommandByte> command;
        std::size_t dataSize;
    };
    const std::vector<Case> cases = {
        {reply(1, 0x07, 8), true, 1, AppCommandByte::RequestCaseState, 5},
        {reply(0, 0x02, 13), true, 0, AppCommandByte::RequestVoltages, 10},
        {reply(0, 0x09, 11), true, 0, AppCommandByte::WriteFW, 0},
        {reply(0, 0x00, 11), true, 0, AppCommandByte::Reset, 0},
        {reply(0, 0x04, 11), true, 0, AppCommandByte::LED, 8},
        {reply(0, 0x06, 11), true, 0, AppCommandByte::ChargePhone, 8},
        {reply(0, 0x0C, 13), true, 0, std::nullopt, 0},
        {reply(0, 0x07, 9), false, 0, std::nullopt, 0},  // wrong length for its command
        {{0xC2, 0x00}, false, 0, std::nullopt, 0},
        {kShutter, false, 0, std::nullopt, 0},
    };
    for (const auto &c : cases) {
        const auto r = decodeCaseResponse(c.packet);
        ASSERT_EQ(r.has_value(), c.decodes) << int(c.packet.size());
        if (!r)
            continue;
        EXPECT_EQ(r->status, c.status);
        EXPECT_EQ(r->succeeded(), c.status == 0);
        EXPECT_EQ(r->command, c.command);
        EXPECT_EQ(r->data.size(), c.dataSize);
        if (c.dataSize) {
            EXPECT_EQ(r->data, Bytes(c.packet.begin() + 3, c.packet.end()));
        }
    }
}

TEST(PacketCodec, DecodesStatusPackets)
{
    const auto boot = decodeGeneralStatus(Bytes{0xC1, 0, 0, 0, 0});
    ASSERT_TRUE(boot);
    EXPECT_TRUE(boot->bootloader);
    const auto app = decodeGeneralStatus(kGeneral);
    ASSERT_TRUE(app);
    EXPECT_FALSE(app->bootloader);
    EXPECT_EQ(app->firmwareVersion, "1.2.3");
    // Only byte 1 set: not the bootloader, version 0.0.0.
    EXPECT_EQ(decodeGeneralStatus(Bytes{0xC1, 9, 0, 0, 0})->firmwareVersion, "0.0.0");
    EXPECT_FALSE(decodeGeneralStatus(Bytes{0xC1, 0, 1, 2}));

    EXPECT_EQ(decodeStatusVersion(kStatus), "2.0.7");
    EXPECT_EQ(decodeStatusVersion(Bytes{0x01, 0, 200, 255, 10}), "200.255.10");
    EXPECT_FALSE(decodeStatusVersion(Bytes{0x01, 0, 2, 0}));
    EXPECT_FALSE(decodeStatusVersion(Bytes{0x01}));
}

TEST(PacketEnumerations, RawValuesOutsideTheirListYieldNothing)
{
    EXPECT_EQ(packetType(0xC5), PacketType::BattUpdate);
    for (int b : {0x00, 0x02, 0xA0, 0xA3, 0xC0, 0xC6, 0xFF})
        EXPECT_FALSE(packetType(std::uint8_t(b))) << b;
    EXPECT_EQ(appCommandByte(10), AppCommandByte::ShippingMode);
    EXPECT_FALSE(appCommandByte(11));
    EXPECT_EQ(shutterButtonState(3), ShutterButtonState::FullPress);
    EXPECT_FALSE(shutterButtonState(2));
    EXPECT_FALSE(shutterButtonState(5));
    EXPECT_EQ(lipoMode(6), LiPoMode::FORCE_CHARGE_IPHONE);
    EXPECT_FALSE(lipoMode(7));
    EXPECT_FALSE(batteryLevel(-1));
    EXPECT_FALSE(batteryLevel(7));
    EXPECT_FALSE(connectionState(5));
    EXPECT_FALSE(firmwareUpdateState(8));
    EXPECT_FALSE(usbPowerSourceCurrent(5));
    EXPECT_FALSE(usbPowerSourceState(4));
    EXPECT_FALSE(chargeMode(3));
    EXPECT_FALSE(ledForceColor(4));
    EXPECT_FALSE(ledMode(2));
}

TEST(PacketEnumerations, DescriptionsAndDerivedFlags)
{
    EXPECT_EQ(description(LiPoMode::CHARGE_IPHONE_OFF), "NO CHRG PHONE");
    EXPECT_EQ(description(BatteryLevel::MID_HIGH), "MID_HIGH");
    EXPECT_EQ(description(ConnectionState::SessionOpen), "Session Open");
    EXPECT_EQ(description(ShutterButtonState::HalfPress), "Half Press");
    EXPECT_EQ(description(FirmwareUpdateState::FirmwareFileLoaded), "Firmware Loaded");
    EXPECT_EQ(description(USBPowerSourceCurrent::mA2100), "2100 mA");
    EXPECT_EQ(description(USBPowerSourceState::DCP), "DCP");
    for (int raw = 0; raw <= 4; ++raw) {
        const auto s = ConnectionState(raw);
        EXPECT_EQ(isConnected(s), s != ConnectionState::Disconnected);
        EXPECT_EQ(isCommunicating(s), s == ConnectionState::Bootloader || s == ConnectionState::SessionOpen);
    }
}
