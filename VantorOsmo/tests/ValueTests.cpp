// The link's value types, its GATT table, the module queue and the zoom decoding,
// checked against the byte layouts of the gimbal's zoom notification written out as
// literal fixtures.

#include <VantorOsmo/Decoding.h>
#include <VantorOsmo/Gatt.h>
#include <VantorOsmo/ModuleQueue.h>
#include <VantorOsmo/Types.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using namespace osmo;
namespace bt = platform::bluetooth;
using Bytes = std::vector<std::uint8_t>;

TEST(OsmoTypes, ModelAndStateTexts)
{
    EXPECT_EQ(description(OsmoVersion::two), "DJI Osmo Mobile 2");
    EXPECT_EQ(description(OsmoVersion::three), "DJI Osmo Mobile 3");
    EXPECT_EQ(description(OsmoVersion::unknown), "DJI Osmo Mobile");

    const char *texts[] = {"unknown", "resetting", "unsupported", "unauthorized", "poweredOff", "poweredOn"};
    for (int raw = 0; raw <= 5; ++raw) {
        ASSERT_TRUE(vantorCentralManagerState(raw)) << raw;
        EXPECT_EQ(int(*vantorCentralManagerState(raw)), raw);
        EXPECT_EQ(description(*vantorCentralManagerState(raw)), texts[raw]);
        EXPECT_EQ(int(asVantorCentralManagerState(raw)), raw);
        EXPECT_EQ(systemStateDescription(raw), texts[raw]);
    }
    for (int raw : {6, -1, 10, 255}) {
        EXPECT_FALSE(vantorCentralManagerState(raw)) << raw;
        EXPECT_EQ(asVantorCentralManagerState(raw), VantorCentralManagerState::unknown) << raw;
        EXPECT_EQ(systemStateDescription(raw), "unknown") << raw;
    }
    // The link's states line up with the platform's manager states.
    EXPECT_EQ(int(bt::ManagerState::poweredOn), int(VantorCentralManagerState::poweredOn));
    EXPECT_EQ(int(bt::ManagerState::poweredOff), int(VantorCentralManagerState::poweredOff));
}

TEST(OsmoGatt, LayoutTable)
{
    struct Row {
        OsmoServiceType service;
        const char *raw;
        std::uint16_t uuid;
        std::vector<std::pair<CharacteristicType, std::uint16_t>> characteristics;
    };
    const Row rows[] = {
        {OsmoServiceType::DeviceInformation, "Device Information", 0x180A, {{CharacteristicType::manufacturereName, 0x2A29}}},
        {OsmoServiceType::ZoomService, "Toggle Service", 0xFFF0, {{CharacteristicType::readFromOsmo, 0xFFF4}}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.raw);
        EXPECT_EQ(rawValue(row.service), row.raw);
        EXPECT_EQ(osmoServiceType(row.raw), row.service);
        EXPECT_EQ(cbuuid(row.service), bt::UUID::from16(row.uuid));
        const auto list = characteristicTypes(row.service);
        ASSERT_EQ(list.size(), row.characteristics.size());
        for (std::size_t i = 0; i < list.size(); ++i) {
            EXPECT_EQ(list[i], row.characteristics[i].first);
            EXPECT_EQ(cbuuid(list[i]), bt::UUID::from16(row.characteristics[i].second));
        }
    }
    // Device Information first, then the vendor service.
    EXPECT_EQ(cbuuid(kServiceOrder[0]), bt::UUID::from16(0x180A));
    EXPECT_EQ(cbuuid(kServiceOrder[1]), bt::UUID::from16(0xFFF0));

    const std::pair<CharacteristicType, const char *> characteristics[] = {
        {CharacteristicType::manufacturereName, "Manufacturer Name"},
        {CharacteristicType::readFromOsmo, "Read from Osmo"},
        {CharacteristicType::writeToOsmo, "Write to Osmo"},
    };
    for (auto [type, raw] : characteristics) {
        EXPECT_EQ(rawValue(type), raw);
        EXPECT_EQ(characteristicType(raw), type);
    }
    EXPECT_EQ(cbuuid(CharacteristicType::writeToOsmo), bt::UUID::from16(0xFFF5));
    // The write characteristic stands in no service's list.
    for (auto service : kServiceOrder)
        for (auto c : characteristicTypes(service))
            EXPECT_NE(c, CharacteristicType::writeToOsmo);

    for (const char *bad : {"toggle service", "Toggle  Service", "", "ZoomService", "0xFFF0"})
        EXPECT_FALSE(osmoServiceType(bad)) << bad;
    for (const char *bad : {"read from osmo", "readFromOsmo", "", "0xFFF4"})
        EXPECT_FALSE(characteristicType(bad)) << bad;
}

TEST(OsmoDecoding, HexText)
{
    EXPECT_EQ(hex(Bytes{}), "");
    EXPECT_EQ(hex(Bytes{0x00, 0x0f, 0xa0, 0xff, 0x55, 0x09}), "000fa0ff5509");
}

// Zoom notifications written byte by byte; positions 6-10, 12 and 14 on carry
// arbitrary bytes that the state must not depend on.
struct ZoomCase {
    const char *name;
    Bytes value;
    std::optional<ZoomButton> button;  // none: refused with `error`
    ZoomValueError error = ZoomValueError::unknownPrefix;
};

void PrintTo(const ZoomCase &c, std::ostream *os)
{
    *os << c.name;
}

class ZoomValues : public ::testing::TestWithParam<ZoomCase> {};

TEST_P(ZoomValues, Decode)
{
    const auto &c = GetParam();
    const auto result = decodeZoomValue(c.value);
    if (c.button) {
        ASSERT_TRUE(result) << text(result.error());
        EXPECT_EQ(*result, *c.button);
    } else {
        ASSERT_FALSE(result) << "decoded as " << description(*result);
        EXPECT_EQ(result.error(), c.error) << text(result.error());
    }
}

INSTANTIATE_TEST_SUITE_P(
    OsmoDecoding, ZoomValues,
    ::testing::Values(
        // Osmo Mobile 2 prefix, held (byte 11 = 01), up (byte 13 = 01).
        ZoomCase{"two_up", {0x55, 0x11, 0x04, 0x92, 0x09, 0x02, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0x01, 0x77, 0x01}, ZoomButton::up},
        ZoomCase{"two_up_longer", {0x55, 0x11, 0x04, 0x92, 0x09, 0x02, 0, 0, 0, 0, 0, 0x01, 0x00, 0x01, 0x42, 0x43}, ZoomButton::up},
        // Osmo Mobile 3 prefix, held, down (byte 13 = 02, 00 or FF).
        ZoomCase{"three_down_02", {0x55, 0x11, 0x04, 0x92, 0xE5, 0x02, 1, 2, 3, 4, 5, 0x01, 0x01, 0x02}, ZoomButton::down},
        ZoomCase{"three_down_00", {0x55, 0x11, 0x04, 0x92, 0xE5, 0x02, 1, 2, 3, 4, 5, 0x01, 0x01, 0x00}, ZoomButton::down},
        ZoomCase{"three_down_ff", {0x55, 0x11, 0x04, 0x92, 0xE5, 0x02, 1, 2, 3, 4, 5, 0x01, 0x01, 0xFF}, ZoomButton::down},
        ZoomCase{"three_up", {0x55, 0x11, 0x04, 0x92, 0xE5, 0x02, 9, 9, 9, 9, 9, 0x01, 0x09, 0x01}, ZoomButton::up},
        // Released: byte 11 is not 01, whatever byte 13 holds.
        ZoomCase{"two_released_00", {0x55, 0x11, 0x04, 0x92, 0x09, 0x02, 0, 0, 0, 0, 0, 0x00, 0x00, 0x01}, ZoomButton::none},
        ZoomCase{"two_released_02", {0x55, 0x11, 0x04, 0x92, 0x09, 0x02, 0, 0, 0, 0, 0, 0x02, 0x00, 0x01}, ZoomButton::none},
        ZoomCase{"three_released_ff", {0x55, 0x11, 0x04, 0x92, 0xE5, 0x02, 0, 0, 0, 0, 0, 0xFF, 0x00, 0x02}, ZoomButton::none},
        // A release needs no byte 13.
        ZoomCase{"released_12_bytes", {0x55, 0x11, 0x04, 0x92, 0x09, 0x02, 0, 0, 0, 0, 0, 0x00}, ZoomButton::none},
        // Prefixes that are not the gimbal's.
        ZoomCase{"prefix_09_03", {0x55, 0x11, 0x04, 0x92, 0x09, 0x03, 0, 0, 0, 0, 0, 0x01, 0x00, 0x01}, std::nullopt},
        ZoomCase{"prefix_56", {0x56, 0x11, 0x04, 0x92, 0x09, 0x02, 0, 0, 0, 0, 0, 0x01, 0x00, 0x01}, std::nullopt},
        ZoomCase{"prefix_upper_case_hex_is_bytes", {0x55, 0x11, 0x04, 0x92, 0xE5, 0x03, 0, 0, 0, 0, 0, 0x01, 0x00, 0x01}, std::nullopt},
        ZoomCase{"five_prefix_bytes", {0x55, 0x11, 0x04, 0x92, 0x09}, std::nullopt},
        ZoomCase{"empty", {}, std::nullopt},
        // The prefix alone, or too short for byte 11 or byte 13: refused, never read past the end.
        ZoomCase{"prefix_only", {0x55, 0x11, 0x04, 0x92, 0x09, 0x02}, std::nullopt, ZoomValueError::truncated},
        ZoomCase{"eleven_bytes", {0x55, 0x11, 0x04, 0x92, 0xE5, 0x02, 0, 0, 0, 0, 0}, std::nullopt, ZoomValueError::truncated},
        ZoomCase{"held_without_side", {0x55, 0x11, 0x04, 0x92, 0x09, 0x02, 0, 0, 0, 0, 0, 0x01}, std::nullopt, ZoomValueError::truncated},
        ZoomCase{"held_13_bytes", {0x55, 0x11, 0x04, 0x92, 0x09, 0x02, 0, 0, 0, 0, 0, 0x01, 0x00}, std::nullopt, ZoomValueError::truncated}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(OsmoDecoding, ErrorsHaveTexts)
{
    for (auto e : {ZoomValueError::noValue, ZoomValueError::notZoomCharacteristic, ZoomValueError::unknownPrefix, ZoomValueError::truncated})
        EXPECT_FALSE(text(e).empty());
    EXPECT_NE(text(ZoomValueError::truncated), text(ZoomValueError::unknownPrefix));
}

TEST(OsmoModuleQueue, RunsInlineOnTheQueueAndAsynchronouslyElsewhere)
{
    EXPECT_EQ(dispatchQueue()->label(), "com.vantor.capture.vantorosmo.dispatch_queue");
    EXPECT_EQ(dispatchQueue()->specific(dispatchSpecificKey()), 66);
    EXPECT_EQ(dispatchQueue(), dispatchQueue());

    // From the queue: inline, before the rest of the outer work.
    std::vector<int> order;
    ASSERT_TRUE(dispatchQueue()->sync([&] {
        order.push_back(1);
        runOnDispatchQueue([&] { order.push_back(2); });
        order.push_back(3);
    }));
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));

    // From the main thread: returns first, the work follows on the queue. The queue is
    // held by a block until the call has returned, so the work cannot have run yet.
    std::atomic<bool> release{false}, ran{false}, ranOnQueue{false};
    std::atomic<bool> holding{false};
    dispatchQueue()->async([&] {
        holding = true;
        while (!release)
            std::this_thread::yield();
    });
    while (!holding)
        std::this_thread::yield();
    runOnDispatchQueue([&] {
        ranOnQueue = dispatchQueue()->isCurrent();
        ran = true;
    });
    EXPECT_FALSE(ran);
    release = true;
    ASSERT_TRUE(dispatchQueue()->sync([] {}));
    EXPECT_TRUE(ran);
    EXPECT_TRUE(ranOnQueue);
}

}  // namespace
