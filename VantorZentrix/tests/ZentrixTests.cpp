// The second case's facade on the simulated case (a pty) with a loopback HTTPS
// firmware server: initial state, the battery timer, shutter mode, firmware check
// and slot-based update of signed images.

#include "SecondCaseRig.h"
#include "../../VantorVoltshell/tests/SigningKey.h"
#include "TestServer.h"

#include <VantorZentrix/Log.h>
#include <VantorZentrix/Zentrix.h>

#include <VantorVoltshell/FirmwareSignature.h>
#include <VantorVoltshell/Log.h>

#include <Platform/Device/Simulated.h>
#include <Platform/Net/Http.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace zentrix {
namespace {

using namespace std::chrono_literals;
using platform::net::testing::TemporaryCA;
using platform::net::testing::TestServer;
using testing::SecondCaseRig;

struct RecordingDelegate : ZentrixDelegate {
    std::vector<std::string> events;
    std::vector<float> levels;
    void zentrixDidChangeConnectionState(ConnectionState s) override { events.push_back(std::string(description(s))); }
    void zentrixDidChangeShutterState(ShutterButtonState s) override { events.push_back("shutter " + std::string(description(s))); }
    void zentrixDidChangeFirmwareUpdateState(FirmwareUpdateState s) override { events.push_back("fw " + std::string(description(s))); }
    void zentrixDidDetectQiCharger(bool d) override { events.push_back(d ? "qi on" : "qi off"); }
    void zentrixDidDetectUSBCharger(bool d) override { events.push_back(d ? "usb on" : "usb off"); }
    void zentrixDidUpdateBatteryLevel(float level) override { levels.push_back(level); events.push_back("battery"); }
    void zentrixDidChangePhoneCharging(bool c) override { events.push_back(c ? "charging" : "not charging"); }
    void zentrixDidReceiveStatus() override { events.push_back("status"); }
    void zentrixDidRefuseFirmware(const std::string &reason) override { events.push_back("refused " + reason); }
    bool saw(const std::string &event) const { return std::ranges::find(events, event) != events.end(); }
};

// A firmware image of `records` records of `n` data bytes each.
std::string makeImage(int records, std::uint8_t n, std::uint8_t fill)
{
    std::string image = "vantor ";
    image += char(0x18);
    const std::uint32_t length = std::uint32_t(records) * n;
    for (int i = 0; i < 4; ++i)
        image += char((length >> (8 * i)) & 0xFF);
    image += std::string("\x11\x22\x33\x44", 4);
    for (int r = 0; r < records; ++r) {
        image += char(n + 10);
        const std::uint32_t address = 0x08000000u + std::uint32_t(r) * n;
        for (int i = 0; i < 4; ++i)
            image += char((address >> (8 * i)) & 0xFF);
        image += std::string(4, '\0');
        image += char(n);
        image += std::string(n, char(fill + r));
    }
    return image;
}

std::vector<Bytes> recordsOf(const std::string &image)
{
    auto loaded = FirmwareLoader::load(std::span(reinterpret_cast<const std::uint8_t *>(image.data()), image.size()));
    EXPECT_TRUE(loaded);
    return loaded ? loaded->binLines() : std::vector<Bytes>{};
}

struct ZentrixFixture : ::testing::Test {
    static void SetUpTestSuite() { temporary = new TemporaryCA; }
    static void TearDownTestSuite() { delete temporary; }

    void SetUp() override
    {
        ASSERT_TRUE(temporary->ca()) << temporary->error();
        server = TestServer::https(*temporary->ca());
        server->route("/firmware/zentrix/test/FirmwareInfo.json", 404, "");
        platform::net::ClientOptions options;
        options.caFile = temporary->ca()->caFile.string();
        options.httpsOnly = true;
        ZentrixConfig config;
        config.defaults = rig.defaults;
        config.accessoryManager = rig.manager;
        config.device = device;
        config.httpClient = std::make_shared<platform::net::Client>(options);
        config.firmwareServer = server->baseURL();
        config.publicKey = *voltshell::parsePublicKey(key.publicHex());
        zentrix = Zentrix::make(config);
        zentrix->delegate = recorder;
    }
    void TearDown() override
    {
        zentrix->disconnect();
        zentrix.reset();
        rig.advance(1s);
    }
    // Plugs the case in and waits for the open session.
    void open()
    {
        zentrix->connect();
        rig.plugIn();
        ASSERT_TRUE(SecondCaseRig::pumpUntil([&] { return zentrix->connectionState() == ConnectionState::SessionOpen; }));
        ASSERT_TRUE(SecondCaseRig::pumpUntil([&] { return recorder->saw("usb off"); }));  // the case's status
    }
    // The initial state, which stores the installed version.
    void initialState()
    {
        bool done = false;
        zentrix->requestInitialState([&](float, bool, std::string) { done = true; });
        ASSERT_TRUE(SecondCaseRig::pumpUntil([&] { return done; }));
    }
    // Firmware information for `revision` naming both slots' images, each slot's entry
    // signing its own image for that slot.
    nlohmann::json signedInfo(const std::string &revision, const std::string &slotA, const std::string &slotB)
    {
        auto slotEntry = [&](const std::string &image, const char *slot) {
            const std::string digest = voltshell::sha256Hex(image);
            return nlohmann::json{{"sha256", digest},
                                  {"signature", key.sign(revision + "\nfwIPX\n1209:5644\n" + slot + "\n" + digest)}};
        };
        return {{"firmwareRevision", revision},
                {"fwIPX",
                 {{"fileNameSlotA", "zentrix-a.bin"},
                  {"fileNameSlotB", "zentrix-b.bin"},
                  {"description", "Faster charging"},
                  {"slotA", slotEntry(slotA, "slotA")},
                  {"slotB", slotEntry(slotB, "slotB")}}}};
    }
    // Serves `info` and the two image files (`servedA`, `servedB`).
    void serve(const nlohmann::json &info, const std::string &servedA, const std::string &servedB)
    {
        server->route("/firmware/zentrix/test/zentrix-a.bin", 200, servedA);
        server->route("/firmware/zentrix/test/zentrix-b.bin", 200, servedB);
        server->route("/firmware/zentrix/test/FirmwareInfo.json", 200, info.dump(), "application/json");
    }
    void publish(const std::string &revision, const std::string &slotA, const std::string &slotB)
    {
        serve(signedInfo(revision, slotA, slotB), slotA, slotB);
    }
    // Opens the session, runs the initial state (and so the check) and waits for the
    // stored file information.
    void openAndCheck()
    {
        open();
        initialState();
        ASSERT_TRUE(SecondCaseRig::pumpUntil([&] { return zentrix->availableFirmwareFilesInfo().has_value(); }));
    }
    bool refused() const
    {
        return std::ranges::any_of(recorder->events, [](const std::string &e) { return e.starts_with("refused"); });
    }
    // Nothing of an update reached the case: no start, no record, no end.
    void expectNothingSent()
    {
        EXPECT_EQ(rig.commandsReceived(8), 0u);
        EXPECT_EQ(rig.commandsReceived(9), 0u);
        EXPECT_EQ(rig.commandsReceived(10), 0u);
    }
    // A new facade, server and case for the next row of a table, with nothing stored
    // and nothing heard from the last row.
    void startAfresh()
    {
        zentrix->disconnect();
        rig.unplug();
        TearDown();
        (void)rig.defaults->update([](platform::defaults::Dictionary &d) { d.clear(); });
        recorder->events.clear();
        SetUp();
    }
    // The app's update (no path) fails, is refused, and sends nothing to the case.
    void expectUpdateRefused()
    {
        std::optional<bool> result;
        zentrix->updateFirmware(std::nullopt, false, {}, [](float) {}, [&](bool ok) { result = ok; });
        ASSERT_TRUE(SecondCaseRig::pumpUntil([&] { return result.has_value(); }));
        EXPECT_FALSE(*result);
        expectNothingSent();
        EXPECT_TRUE(refused());
    }

    static inline TemporaryCA *temporary = nullptr;
    SecondCaseRig rig;
    std::unique_ptr<TestServer> server;
    testdata::SigningKey key;
    std::shared_ptr<platform::device::SimulatedDeviceState> device = std::make_shared<platform::device::SimulatedDeviceState>();
    std::shared_ptr<RecordingDelegate> recorder = std::make_shared<RecordingDelegate>();
    std::shared_ptr<Zentrix> zentrix;
};

TEST_F(ZentrixFixture, TheInitialStateGivesTheVersionAndTheRescaledBattery)
{
    open();
    recorder->events.clear();
    std::optional<std::tuple<float, bool, std::string>> state;
    zentrix->requestInitialState([&](float level, bool charging, std::string version) {
        state.emplace(level, charging, version);
    });
    ASSERT_TRUE(SecondCaseRig::pumpUntil([&] { return state.has_value(); }));
    // Firmware 1.0.8 maps 0.25..0.89 onto the scale: 0.57 shows as half full.
    EXPECT_NEAR(std::get<0>(*state), 0.5f, 1e-6);
    EXPECT_FALSE(std::get<1>(*state));
    EXPECT_EQ(std::get<2>(*state), "1.0.8");
    EXPECT_EQ(zentrix->firmwareRevision(), "1.0.8");
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"status", "battery", "not charging"}));
    const auto packets = rig.simCase->receivedPackets();
    EXPECT_NE(std::ranges::find(packets, Bytes{0xA2, 0x0D, 0x06}), packets.end());
    EXPECT_NE(std::ranges::find(packets, Bytes{0xA2, 0x0C}), packets.end());
}

TEST_F(ZentrixFixture, TheBatteryTimerFiresEvery300SecondsWhileTheSessionIsOpen)
{
    open();
    initialState();
    // Firmware before 1.2.0 takes the larger of the charge and remaining ÷ full.
    rig.simCase->setRegister(0x06, 30 << 8);
    rig.simCase->setRegister(0x4A, 1200);
    rig.simCase->setRegister(0x35, 3000);
    recorder->levels.clear();
    const std::size_t readsBefore = rig.commandsReceived(13);
    EXPECT_TRUE(zentrix->batteryTimerRunning());
    rig.advance(299s);
    EXPECT_EQ(rig.commandsReceived(13), readsBefore);
    rig.advance(1s);
    ASSERT_TRUE(SecondCaseRig::pumpUntil([&] { return !recorder->levels.empty(); }));
    EXPECT_NEAR(recorder->levels.back(), 0.4f, 1e-6);
    EXPECT_EQ(rig.commandsReceived(13), readsBefore + 3);
    rig.advance(300s);
    ASSERT_TRUE(SecondCaseRig::pumpUntil([&] { return recorder->levels.size() == 2; }));
    // Leaving the open session stops it.
    zentrix->connectionStateChanged(ConnectionState::Bootloader);
    EXPECT_FALSE(zentrix->batteryTimerRunning());
    rig.advance(600s);
    EXPECT_EQ(recorder->levels.size(), 2u);
}

TEST_F(ZentrixFixture, ShutterModeBitsRoundTrip)
{
    open();
    struct Case {
        bool native, appLaunch;
        std::uint8_t byte;
    };
    for (const Case c : {Case{true, false, 0x01}, Case{false, true, 0x02}, Case{true, true, 0x03}, Case{false, false, 0x00}}) {
        std::optional<bool> ok;
        zentrix->setShutterMode(c.native, c.appLaunch, [&](bool success) { ok = success; });
        ASSERT_TRUE(SecondCaseRig::pumpUntil([&] { return ok.has_value(); }));
        EXPECT_TRUE(*ok);
        EXPECT_EQ(rig.simCase->shutterMode(), c.byte);
        EXPECT_EQ(zentrix->shutterNativeModeEnabled(), c.native);
        EXPECT_EQ(zentrix->shutterAppLaunchEnabled(), c.appLaunch);
    }
    // A refused change keeps what the case last took.
    rig.simCase->failNext(1);
    std::optional<bool> ok;
    zentrix->setShutterMode(true, true, [&](bool success) { ok = success; });
    ASSERT_TRUE(SecondCaseRig::pumpUntil([&] { return ok.has_value(); }));
    EXPECT_FALSE(*ok);
    EXPECT_FALSE(zentrix->shutterNativeModeEnabled());
    EXPECT_FALSE(zentrix->shutterAppLaunchEnabled());
}

TEST_F(ZentrixFixture, OneReleaseUpdatesCasesOnEitherSlot)
{
    const std::string slotA = makeImage(3, 16, 0xA0);
    const std::string slotB = makeImage(3, 16, 0xB0);
    publish("1.1.0", slotA, slotB);
    for (std::uint8_t slot : {0, 1}) {
        SCOPED_TRACE(int(slot));
        const std::string &expected = slot == 0 ? slotB : slotA;
        rig.simCase->setFirmwareSlot(slot);
        if (slot == 1) {
            zentrix->disconnect();
            rig.unplug();
            recorder->events.clear();
        }
        open();
        initialState();  // runs the firmware check
        ASSERT_TRUE(SecondCaseRig::pumpUntil([&] { return zentrix->fwUpdateState() == FirmwareUpdateState::UpdateAvailableOptional; }));
        ASSERT_TRUE(SecondCaseRig::pumpUntil([&] {
            auto files = zentrix->availableFirmwareFilesInfo();
            return files && !files->empty() && (*files)[0].dictionary()->contains("URL");
        }));
        std::vector<float> progress;
        std::optional<bool> result;
        zentrix->updateFirmware(std::nullopt, false, {}, [&](float p) { progress.push_back(p); },
                                [&](bool ok) { result = ok; });
        ASSERT_TRUE(SecondCaseRig::pumpUntil([&] { return result.has_value(); }));
        EXPECT_TRUE(*result);
        EXPECT_EQ(rig.simCase->firmwareRecords(), recordsOf(expected));
        EXPECT_EQ(rig.simCase->firmwareStartPayload(), (Bytes{0x11, 0x22, 0x33, 0x44, 48, 0, 0, 0}));
        EXPECT_EQ(progress, (std::vector<float>{0.0f, 1.0f / 3, 2.0f / 3}));
        EXPECT_EQ(zentrix->fwUpdateState(), FirmwareUpdateState::Reset);
        ASSERT_TRUE(SecondCaseRig::pumpUntil([&] { return rig.simCase->firmwareEnds() == int(slot) + 1; }));
    }
}

TEST_F(ZentrixFixture, AnImageThatIsNotTheSignedOneIsRefusedBeforeAnyByteIsSent)
{
    const std::string slotA = makeImage(3, 16, 0xA0);
    const std::string image = makeImage(3, 16, 0xB0);
    std::string tampered = image;
    tampered.back() ^= 0x01;
    // The server offers the genuinely signed slot-A image (its file and its signed
    // entry) as the slot-B file, to a case that runs slot A.
    nlohmann::json swapped = signedInfo("1.1.0", slotA, image);
    swapped["fwIPX"]["slotB"] = swapped["fwIPX"]["slotA"];
    struct Case {
        const char *name;
        nlohmann::json info;
        std::string servedB;
        std::optional<std::uint8_t> slot;  // none: the case does not report its slot
    };
    for (const auto &c : {Case{"tampered", signedInfo("1.1.0", slotA, image), tampered, 0},
                          Case{"no slot reported", signedInfo("1.1.0", slotA, image), image, std::nullopt},
                          Case{"the other slot's image under this slot's name", swapped, slotA, 0}}) {
        SCOPED_TRACE(c.name);
        startAfresh();
        serve(c.info, slotA, c.servedB);
        rig.simCase->setFirmwareSlot(c.slot.value_or(9));
        openAndCheck();
        expectUpdateRefused();
    }
}

TEST_F(ZentrixFixture, AnOlderOrTheSameSignedReleaseIsNeverUploaded)
{
    // The case runs 1.0.8; the releases are genuinely signed, and the stored file
    // information names them (the check stores it whatever state it reports).
    const std::string slotB = makeImage(2, 16, 0xB0);
    for (const char *revision : {"1.0.0", "1.0.8"}) {
        SCOPED_TRACE(revision);
        startAfresh();
        publish(revision, makeImage(2, 16, 0xA0), slotB);
        openAndCheck();
        EXPECT_EQ(zentrix->fwUpdateState(), FirmwareUpdateState::None);
        expectUpdateRefused();
    }
}

TEST_F(ZentrixFixture, TheOlderOneEntryManifestOffersNoUpdate)
{
    // One digest and signature for both files, signed as the older format did.
    const std::string slotB = makeImage(2, 16, 0xB0);
    const std::string digest = voltshell::sha256Hex(slotB);
    const nlohmann::json info = {{"firmwareRevision", "1.1.0"},
                                 {"fwIPX",
                                  {{"fileNameSlotA", "zentrix-a.bin"},
                                   {"fileNameSlotB", "zentrix-b.bin"},
                                   {"description", "Faster charging"},
                                   {"sha256", digest},
                                   {"signature", key.sign("1.1.0\nfwIPX\n1209:5644\n" + digest)}}}};
    serve(info, slotB, slotB);
    open();
    zentrix->firmwareUpdateStateChanged(FirmwareUpdateState::UpdateAvailableOptional);  // an earlier offer
    initialState();
    ASSERT_TRUE(SecondCaseRig::pumpUntil([&] { return zentrix->fwUpdateState() == FirmwareUpdateState::None; }));
    EXPECT_FALSE(zentrix->availableFirmwareFilesInfo().has_value());
    EXPECT_FALSE(zentrix->availableFirmwareRevision().has_value());
    expectUpdateRefused();
}

TEST_F(ZentrixFixture, ASignedImageWithoutRecordsEndsTheUpdateWithItsRefusal)
{
    const std::string empty = makeImage(0, 16, 0);
    publish("1.1.0", empty, empty);
    openAndCheck();
    ASSERT_TRUE(SecondCaseRig::pumpUntil([&] { return zentrix->fwUpdateState() == FirmwareUpdateState::UpdateAvailableOptional; }));
    std::vector<float> progress;
    std::optional<bool> result;
    zentrix->updateFirmware(std::nullopt, false, [&](float p) { progress.push_back(p); },
                            [&](float p) { progress.push_back(p); }, [&](bool ok) { result = ok; });
    // The update ends: refused, failed to its caller, nothing sent, nothing to offer.
    ASSERT_TRUE(SecondCaseRig::pumpUntil([&] { return result.has_value(); }));
    EXPECT_FALSE(*result);
    EXPECT_TRUE(refused());
    EXPECT_EQ(zentrix->fwUpdateState(), FirmwareUpdateState::None);
    EXPECT_TRUE(progress.empty());
    expectNothingSent();
    EXPECT_EQ(zentrix->connectionState(), ConnectionState::SessionOpen);
}

// An update the case stops answering mid-write (a record's reply never comes, or the
// case is unplugged while a record waits) ends: the caller hears the failure once, the
// state leaves Updating for UpdateFailed, reported once, and the update is not ended
// on the case (its running slot stays the one it boots).
TEST_F(ZentrixFixture, AnUpdateCutShortMidWriteFailsOnceAndLeavesUpdating)
{
    const struct {
        const char *name;
        bool unplug;
    } cases[] = {{"a record times out", false}, {"unplugged mid-write", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        startAfresh();
        publish("1.1.0", makeImage(3, 16, 0xA0), makeImage(3, 16, 0xB0));
        openAndCheck();
        ASSERT_TRUE(SecondCaseRig::pumpUntil([&] { return zentrix->fwUpdateState() == FirmwareUpdateState::UpdateAvailableOptional; }));
        rig.simCase->ignoreNext(9);  // the first record is never answered
        // The case keeps what it received across the rounds.
        const auto recordsBefore = rig.commandsReceived(9), endsBefore = rig.commandsReceived(10);
        int completions = 0;
        std::optional<bool> result;
        zentrix->updateFirmware(std::nullopt, false, {}, [](float) {}, [&](bool ok) { ++completions, result = ok; });
        ASSERT_TRUE(SecondCaseRig::pumpUntil([&] { return zentrix->fwUpdateState() == FirmwareUpdateState::Updating; }));
        ASSERT_TRUE(SecondCaseRig::pumpUntil([&] { return rig.commandsReceived(9) == recordsBefore + 1; }));
        if (c.unplug)
            rig.unplug();
        else
            rig.advance(5s);  // past the record's time-out
        ASSERT_TRUE(SecondCaseRig::pumpUntil([&] { return result.has_value(); }));
        EXPECT_FALSE(*result);
        rig.advance(5s);
        EXPECT_EQ(completions, 1);
        EXPECT_EQ(zentrix->fwUpdateState(), FirmwareUpdateState::UpdateFailed);
        EXPECT_EQ(std::ranges::count(recorder->events, std::string("fw Update Failed")), 1);
        EXPECT_EQ(rig.commandsReceived(9), recordsBefore + 1) << "no record after the one unanswered";
        EXPECT_EQ(rig.commandsReceived(10), endsBefore) << "the update was ended on the case";
    }
}

// Each named fuel-gauge request reads its own register and converts it: the case holds
// a different value in every register, so a request that asks the wrong one (or
// converts as another kind) gives another number.
TEST_F(ZentrixFixture, EachFuelGaugeRequestReadsItsRegister)
{
    open();
    using Request = void (Zentrix::*)(Zentrix::FuelGaugeCompletion);
    struct Row {
        const char *name;
        Request request;
        std::uint8_t reg;
        std::uint16_t raw;
        float expected;
    };
    const Row rows[] = {
        {"RepSOC", &Zentrix::requestRepSOC, 0x06, 0x3280, 0.5f},                  // d1 = 50: 50 %
        {"RepCap", &Zentrix::requestBattRepCap, 0x05, 1000, 500.0f},              // mAh
        {"FullCapacity", &Zentrix::requestBattFullCapacity, 0x10, 3000, 1500.0f},
        {"AvgCurrent", &Zentrix::requestAvgCurrent, 0x0B, 0xFF38, -31.25f},       // -200 raw
        {"TimeToFull", &Zentrix::requestTimeToFull, 0x20, 640, 1.0f},             // 5.625 s a step
        {"AgeForecast", &Zentrix::requestAgeForecast, 0xB9, 420, 420.0f},
        {"Age", &Zentrix::requestAge, 0x07, 25600, 1.0f},                         // 1/256 % a step
        {"Cycles", &Zentrix::requestCycles, 0x17, 150, 1.5f},
        {"VFRemCap", &Zentrix::requestVFRemCap, 0x4A, 1200, 600.0f},
        {"RepFullCap", &Zentrix::requestRepFullCap, 0x35, 3100, 1550.0f},
        {"VCell", &Zentrix::requestVCell, 0x09, 0xD000, 4.16f},
        {"AvgVCell", &Zentrix::requestAvgVCell, 0x19, 0xC000, 3.84f},
    };
    for (const auto &row : rows)
        rig.simCase->setRegister(row.reg, row.raw);
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        std::optional<std::optional<float>> value;
        (zentrix.get()->*row.request)([&](std::optional<float> v) { value = v; });
        ASSERT_TRUE(SecondCaseRig::pumpUntil([&] { return value.has_value(); }));
        ASSERT_TRUE(value->has_value());
        EXPECT_NEAR(**value, row.expected, 1e-4f * std::max(1.0f, std::fabs(row.expected)));
    }
}

TEST_F(ZentrixFixture, TimeToEmptyTakesTheRepliesInEitherOrder)
{
    open();
    rig.simCase->setRegister(0x0B, 0xFF38);  // -200 raw: -31.25 mA
    rig.simCase->setRegister(0x4A, 2000);    // 1000 mAh
    const auto reply = [](std::uint8_t reg, std::uint16_t raw) {
        return Bytes{0xC2, 0x00, 0x0D, reg, std::uint8_t(raw & 0xFF), std::uint8_t(raw >> 8), 0, 0, 0, 0, 0};
    };
    struct Case {
        const char *name;
        bool laterFirst;
    };
    for (const Case c : {Case{"in order", false}, Case{"the later read answered first", true}}) {
        SCOPED_TRACE(c.name);
        const std::size_t before = rig.commandsReceived(13);
        rig.simCase->ignoreNext(13);
        rig.simCase->ignoreNext(13);
        std::optional<std::optional<float>> hours;
        zentrix->requestTimeToEmpty([&](std::optional<float> h) { hours = h; });
        ASSERT_TRUE(SecondCaseRig::pumpUntil([&] { return rig.commandsReceived(13) == before + 2; }));
        if (c.laterFirst) {
            rig.simCase->sendRaw(reply(0x4A, 2000));
            rig.simCase->sendRaw(reply(0x0B, 0xFF38));
        } else {
            rig.simCase->sendRaw(reply(0x0B, 0xFF38));
            rig.simCase->sendRaw(reply(0x4A, 2000));
        }
        ASSERT_TRUE(SecondCaseRig::pumpUntil([&] { return hours.has_value(); }));
        ASSERT_TRUE(hours->has_value());
        EXPECT_NEAR(**hours, 1000.0f / 31.25f, 1e-3);
    }
}

TEST_F(ZentrixFixture, AChargerReportStartsPhoneChargingThroughTheThrottle)
{
    open();
    rig.simCase->setChargers(true, false);
    rig.simCase->sendCaseStatus();
    ASSERT_TRUE(SecondCaseRig::pumpUntil([&] { return recorder->saw("charging"); }));
    EXPECT_TRUE(rig.simCase->chargingPhone());
    EXPECT_TRUE(zentrix->phoneChargingEnabled());
    EXPECT_TRUE(recorder->saw("qi on"));
}

struct LogLines : voltshell::LogDelegate {
    std::vector<std::string> lines;
    void didReceiveLog(const std::string &line) override { lines.push_back(line); }
    bool has(std::string_view text) const
    {
        return std::ranges::any_of(lines, [&](const std::string &l) { return l.ends_with(text); });
    }
    long count(std::string_view text) const
    {
        return std::ranges::count_if(lines, [&](const std::string &l) { return l.ends_with(text); });
    }
};

// Every packet read from the case reaches the app's log delegate raw, as two bare
// lines ("RECEIVED:" and the packet's dump), before it is acted on; the dump is the
// bytes as printf's " %2X " writes them, joined with single spaces.
TEST_F(ZentrixFixture, EveryPacketReadIsHandedToTheLogDelegateRaw)
{
    auto reference = [](const Bytes &bytes) {
        std::string text;
        char piece[8];
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            std::snprintf(piece, sizeof piece, " %2X ", unsigned(bytes[i]));
            text += (i ? " " : "") + std::string(piece);
        }
        return text + "\n";
    };
    for (const Bytes &bytes : {Bytes{0xC3, 0x01}, Bytes{0x0A, 0xFF, 0x00}, Bytes{}})
        EXPECT_EQ(hexDump(bytes), reference(bytes));

    open();
    auto log = std::make_shared<LogLines>();
    voltshell::LogManager::shared().setDelegate(log);
    const Bytes press{0xC3, 0x01};
    rig.simCase->sendRaw(press);
    ASSERT_TRUE(SecondCaseRig::pumpUntil([&] { return recorder->saw("shutter Half Press"); }));
    rig.advance(std::chrono::milliseconds(0));
    voltshell::LogManager::shared().setDelegate(nullptr);
    const auto received = std::ranges::find(log->lines, std::string("[BARE]:RECEIVED:"));
    ASSERT_NE(received, log->lines.end());
    ASSERT_NE(received + 1, log->lines.end());
    EXPECT_EQ(*(received + 1), "[BARE]:" + reference(press));
    EXPECT_EQ(*(received + 1), "[BARE]: C3    1 \n");
}

// At creation the facade says whether the app declares its protocol; it is made either way.
TEST_F(ZentrixFixture, CreationSaysWhetherTheAppDeclaresTheProtocol)
{
    struct Case {
        const char *name;
        std::optional<std::vector<std::string>> declared;
        const char *line, *notLine;
    };
    const Case cases[] = {
        {"declared", std::vector<std::string>{"com.vantor.voltshell", "com.vantor.voltshell2"},
         "Got protocol string from plist: com.vantor.voltshell2", "Protocol String not found!"},
        {"another list", std::vector<std::string>{"com.vantor.voltshell"}, "Protocol String not found!",
         "Got protocol string from plist: com.vantor.voltshell2"},
        {"no list", std::nullopt, "Protocol String not found!", "Got protocol string from plist: com.vantor.voltshell2"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        rig.advance(std::chrono::milliseconds(0));  // the lines of the facades made before
        auto log = std::make_shared<LogLines>();
        voltshell::LogManager::shared().setDelegate(log);
        ZentrixConfig config;
        config.defaults = rig.defaults;
        config.accessoryManager = rig.manager;
        config.declaredProtocols = c.declared;
        auto made = Zentrix::make(config);
        EXPECT_TRUE(made);
        EXPECT_TRUE(SecondCaseRig::pumpUntil([&] { return log->has(c.line); }));
        EXPECT_EQ(log->count(c.notLine), 0);
        voltshell::LogManager::shared().setDelegate(nullptr);
    }
}

// The image's reading says what it found: each fault by its own error line, a valid
// image by its bare "Loading Complete!", and its sending by one bare line at the start
// and one for each record sent.
TEST_F(ZentrixFixture, ReadingTheDownloadedImageLogsWhatItFound)
{
    const std::string valid = makeImage(2, 16, 0xB0);
    std::string header = valid;
    header[7] = 0x17;
    std::string address = valid;
    address[16 + 4] = 0x07;  // the first record's address 0x07000000
    std::string length = valid;
    length[8] = 33;  // L is 33, the records hold 32
    std::string recordLength = valid;
    recordLength[16] = 27;  // R is not n + 10
    struct Case {
        const char *name;
        std::string image;
        std::string line;
    };
    const Case cases[] = {
        {"valid", valid, "[BARE]:Loading Complete!"},
        {"header", header, "[ERROR]: Invalid Header"},
        {"record length", recordLength, "[ERROR]: Invalid Record Length"},
        {"record address", address, "[ERROR]: Invalid Record Address"},
        {"firmware length", length, "[ERROR]: Invalid Firmware Length"},
    };
    auto log = std::make_shared<LogLines>();
    voltshell::LogManager::shared().setDelegate(log);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        startAfresh();
        publish("1.1.0", makeImage(2, 16, 0xA0), c.image);  // the case runs slot A
        openAndCheck();
        log->lines.clear();
        std::optional<bool> result;
        zentrix->updateFirmware(std::nullopt, false, {}, [](float) {}, [&](bool ok) { result = ok; });
        ASSERT_TRUE(SecondCaseRig::pumpUntil([&] { return result.has_value(); }));
        EXPECT_EQ(*result, c.image == valid);
        ASSERT_TRUE(SecondCaseRig::pumpUntil([&] { return log->has(c.line); }));
        for (const auto &other : cases)
            if (other.line != c.line)
                EXPECT_FALSE(log->has(other.line)) << other.line;
        // The image's address is named as its reading begins, whatever it holds.
        const auto loading = std::ranges::find_if(log->lines, [](const std::string &l) {
            return l.starts_with("[BARE]:Loading file: https://") && l.ends_with(".bin");
        });
        EXPECT_NE(loading, log->lines.end());
        EXPECT_LT(loading - log->lines.begin(),
                  std::ranges::find_if(log->lines, [&](const std::string &l) { return l.ends_with(c.line); }) -
                      log->lines.begin());
        EXPECT_EQ(log->count("[BARE]:Sending Start Firmware Update"), c.image == valid ? 1 : 0);
        EXPECT_EQ(log->count("[BARE]:Starting Firmware Update"), c.image == valid ? 2 : 0);
    }
    voltshell::LogManager::shared().setDelegate(nullptr);
}

}  // namespace
}  // namespace zentrix
