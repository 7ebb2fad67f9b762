#include "CaseRig.h"

#include <VantorVoltshell/SessionManager.h>
#include <VantorVoltshell/VoltshellStream.h>

#include <gtest/gtest.h>

#include <algorithm>

namespace voltshell {
namespace {

using testing::CaseRig;

struct RecordingOwner : DeviceStateDelegate {
    std::vector<std::string> events;
    void deviceConnectionStateUpdated(ConnectionState s) override { events.push_back(std::string(description(s))); }
    void deviceShutterStateUpdated(ShutterButtonState s) override { events.push_back("shutter " + std::string(description(s))); }
    void deviceCaseStateUpdated(const CaseState &s) override { events.push_back("case " + std::string(description(s.lipoMode))); }
    void deviceVoltagesUpdated(const CaseVoltages &v) override { events.push_back("voltages " + std::to_string(v.ADC_VBAT)); }
    void resetConnection() override { events.push_back("reset connection"); }
    void startConnectionTimer(bool d) override { events.push_back(d ? "timer disconnected" : "timer closed"); }
    void checkForFirmwareUpdateAvailability() override { events.push_back("check firmware"); }
};

// One request's callback calls, in order.
struct Calls {
    std::vector<std::pair<bool, std::optional<Bytes>>> calls;
    RxCallback callback()
    {
        return [this](bool ok, std::optional<Bytes> data) { calls.emplace_back(ok, std::move(data)); };
    }
};

struct SessionFixture : ::testing::Test {
    void SetUp() override
    {
        settings.defaults = rig.defaults;
        settings.smoothing = &rig.smoothing;
        session = std::make_shared<SessionManager>(testing::kProtocol, settings);
        session->setDelegate(owner);
    }
    void open()
    {
        rig.plugIn();
        session->openSession(rig.accessory());
        ASSERT_TRUE(session->hasSession());
        // The case announces itself when the port opens.
        ASSERT_TRUE(CaseRig::pumpUntil([&] { return !owner->events.empty(); }));
        owner->events.clear();
    }

    CaseRig rig;
    SessionSettings settings;
    std::shared_ptr<RecordingOwner> owner = std::make_shared<RecordingOwner>();
    std::shared_ptr<SessionManager> session;
};

TEST_F(SessionFixture, PacketsAreReassembledAcrossReadsAndFramingResumesAfterGarbage)
{
    // Shutter "None", a battery update, a stray byte, a LiPo update; cut at every
    // possible place into two reads.
    const Bytes stream{0xC3, 0x04, 0xC5, 0x02, 0x80, 0x03, 0xE8, 0, 0, 0, 0, 0x02, 0x80,
                       0x77, 0xC4, 0x01, 0x03, 0x5D, 0x00, 0x10};
    const std::vector<std::string> expected{"shutter None", "Session Open", "voltages 640", "Session Open",
                                            "case LIGHT. AND PHONE", "Session Open"};
    for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
        owner->events.clear();
        session->receive(std::span(stream).first(cut));
        session->receive(std::span(stream).subspan(cut));
        EXPECT_EQ(owner->events, expected) << "cut at " << cut;
        EXPECT_EQ(session->framer().pendingBytes(), 0u);
    }
}

// Over the port: a battery update the case cuts short, then silence, then presses.
// After a long silence the head of the cut packet is dropped and the presses are
// read as presses; a packet merely split across two reads still reassembles.
TEST_F(SessionFixture, APacketCutShortIsDroppedAfterSilenceAndASplitOneReassembles)
{
    using namespace std::chrono_literals;
    const Bytes head{0xC5, 0x02, 0x80, 0x03};  // 4 of the 11 bytes of a battery update
    const Bytes presses{0xC3, 0x03, 0xC3, 0x00, 0xC3, 0x03, 0xC3, 0x00};
    const std::vector<std::string> pressEvents{"shutter Full Press", "Session Open", "shutter Up", "Session Open",
                                               "shutter Full Press", "Session Open", "shutter Up", "Session Open"};
    Bytes tail{0xE8, 0, 0, 0, 0, 0x02, 0x80};  // the rest of the update
    tail.insert(tail.end(), presses.begin(), presses.end());
    std::vector<std::string> updateThenPresses{"voltages 640", "Session Open"};
    updateThenPresses.insert(updateThenPresses.end(), pressEvents.begin(), pressEvents.end());
    struct Case {
        const char *name;
        std::chrono::milliseconds silence;
        Bytes after;
        std::vector<std::string> events;
    };
    const Case cases[] = {
        {"cut short, 1 s of silence, four presses", 1000ms, presses, pressEvents},
        {"cut short, just past the limit", 251ms, presses, pressEvents},
        {"split across two reads 10 ms apart", 10ms, tail, updateThenPresses},
        {"split across two reads 250 ms apart", 250ms, tail, updateThenPresses},
    };
    open();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        owner->events.clear();
        rig.simCase->sendRaw(head);
        ASSERT_TRUE(CaseRig::pumpUntil([&] { return session->framer().pendingBytes() == head.size(); }));
        rig.advance(c.silence);
        rig.simCase->sendRaw(c.after);
        ASSERT_TRUE(CaseRig::pumpUntil([&] { return owner->events.size() >= c.events.size(); }))
            << ::testing::PrintToString(owner->events);
        EXPECT_EQ(owner->events, c.events);
        EXPECT_EQ(session->framer().pendingBytes(), 0u);
    }
}

TEST_F(SessionFixture, ReportsOfStatusPackets)
{
    struct Case {
        Bytes packet;
        std::vector<std::string> events;
        std::optional<std::string> storedVersion;
    };
    const Case cases[] = {
        {{0xC1, 0, 0, 0, 0}, {"Bootloader"}, std::nullopt},
        {{0xC1, 0x01, 1, 2, 3}, {"check firmware", "Session Open"}, "1.2.3"},
        {{0x01, 0x00, 1, 10, 0}, {"check firmware"}, "1.10.0"},
        {{0xC3, 0x02}, {}, std::nullopt},                // no shutter state 2
        {{0xC2, 0x00, 0x0C, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {}, std::nullopt},  // no command 12
        {{0xC2, 0x00, 0x09, 0, 0, 0, 0, 0, 0, 0, 0}, {"Bootloader", "Session Open"}, std::nullopt},
    };
    for (const auto &c : cases) {
        owner->events.clear();
        (void)rig.defaults->remove("com.vantor.voltshell.firmwareversion");
        session->parsePacket(c.packet);
        EXPECT_EQ(owner->events, c.events) << int(c.packet[0]);
        EXPECT_EQ(rig.defaults->string("com.vantor.voltshell.firmwareversion"), c.storedVersion);
    }
}

TEST_F(SessionFixture, EachRequestIsSentOnceAndAnsweredOnce)
{
    open();
    Calls voltages, charge;
    session->sendAppCommandPacket(AppCommandByte::RequestVoltages, {}, voltages.callback());
    session->sendAppCommandPacket(AppCommandByte::ChargePhone, {0x01}, charge.callback());
    ASSERT_TRUE(CaseRig::pumpUntil([&] { return !voltages.calls.empty() && !charge.calls.empty(); }));
    EXPECT_EQ(rig.commandsReceived(0x02), 1u);  // not written again when the next request was queued
    EXPECT_EQ(rig.commandsReceived(0x06), 1u);
    ASSERT_EQ(voltages.calls.size(), 1u);
    EXPECT_TRUE(voltages.calls[0].first);
    EXPECT_EQ(voltages.calls[0].second, (Bytes{0x02, 0x80, 0x03, 0xE8, 0, 0, 0, 0, 0x02, 0x80}));
    ASSERT_EQ(charge.calls.size(), 1u);
    EXPECT_EQ(charge.calls[0].second->size(), 8u);
    EXPECT_TRUE(session->txRxQueue().queue.empty());
    EXPECT_NE(std::ranges::find(owner->events, "Session Open"), owner->events.end());
}

TEST_F(SessionFixture, ANewerCommandReplacesThePendingOneWhichFails)
{
    open();
    Calls first, second;
    rig.simCase->ignoreNext(0x02);  // the first request gets no answer
    session->sendAppCommandPacket(AppCommandByte::RequestVoltages, {}, first.callback());
    ASSERT_TRUE(CaseRig::pumpUntil([&] { return rig.commandsReceived(0x02) == 1; }));
    session->sendAppCommandPacket(AppCommandByte::RequestVoltages, {}, second.callback());
    ASSERT_EQ(first.calls.size(), 1u);
    EXPECT_FALSE(first.calls[0].first);
    EXPECT_FALSE(first.calls[0].second);
    ASSERT_TRUE(CaseRig::pumpUntil([&] { return !second.calls.empty(); }));
    EXPECT_TRUE(second.calls[0].first);
    EXPECT_EQ(rig.commandsReceived(0x02), 2u);
    // Time-outs of both have no further effect.
    rig.advance(std::chrono::seconds(10));
    EXPECT_EQ(first.calls.size(), 1u);
    EXPECT_EQ(second.calls.size(), 1u);
}

TEST_F(SessionFixture, AnUnansweredRequestFailsOnItsTimeOutAndALateReplyIsIgnored)
{
    open();
    Calls state;
    rig.simCase->ignoreNext(0x07);
    session->sendAppCommandPacket(AppCommandByte::RequestCaseState, {}, state.callback());
    ASSERT_TRUE(CaseRig::pumpUntil([&] { return rig.commandsReceived(0x07) == 1; }));
    rig.advance(std::chrono::milliseconds(2999));
    EXPECT_TRUE(state.calls.empty());
    rig.advance(std::chrono::milliseconds(1));
    ASSERT_EQ(state.calls.size(), 1u);
    EXPECT_FALSE(state.calls[0].first);
    session->parsePacket({0xC2, 0x00, 0x07, 0, 1, 0, 0, 0});  // the late reply
    EXPECT_EQ(state.calls.size(), 1u);
}

TEST_F(SessionFixture, AFailedReplyHandsOnItsDataWithoutOpeningTheSession)
{
    open();
    Calls state;
    rig.simCase->failNext(0x07, 1);
    session->sendAppCommandPacket(AppCommandByte::RequestCaseState, {}, state.callback());
    ASSERT_TRUE(CaseRig::pumpUntil([&] { return !state.calls.empty(); }));
    EXPECT_FALSE(state.calls[0].first);
    EXPECT_EQ(state.calls[0].second, (Bytes{1, 1, 0, 0, 0}));
    EXPECT_EQ(std::ranges::find(owner->events, "Session Open"), owner->events.end());
}

TEST_F(SessionFixture, FirmwareTransfersAndClosingFailWhatWaits)
{
    open();
    Calls voltages, charge, chunk, start;
    rig.simCase->ignoreNext(0x02);
    rig.simCase->ignoreNext(0x06);
    session->sendAppCommandPacket(AppCommandByte::RequestVoltages, {}, voltages.callback());
    session->sendAppCommandPacket(AppCommandByte::ChargePhone, {0x00}, charge.callback());
    session->sendFirmwareChunk({0x00, 0x10, 0x01, 0xAB}, chunk.callback());
    EXPECT_EQ(voltages.calls.size(), 1u);
    EXPECT_EQ(charge.calls.size(), 1u);
    EXPECT_FALSE(charge.calls[0].first);
    ASSERT_EQ(session->txRxQueue().queue.size(), 1u);
    EXPECT_EQ(session->txRxQueue().queue[0].txPacket, (Bytes{0xA2, 0x09, 0x00, 0x10, 0x01, 0xAB}));
    ASSERT_TRUE(CaseRig::pumpUntil([&] { return !chunk.calls.empty(); }));
    EXPECT_TRUE(chunk.calls[0].first);
    EXPECT_EQ(rig.simCase->firmwareRecords(), std::vector<Bytes>{Bytes({0x00, 0x10, 0x01, 0xAB})});
    rig.simCase->ignoreNext(0x08);
    session->sendFirmwareUpdateStart(start.callback());
    session->sendCaseStatusRequest();
    session->closeSession(false);
    ASSERT_EQ(start.calls.size(), 1u);
    EXPECT_FALSE(start.calls[0].first);
    EXPECT_TRUE(session->txRxQueue().queue.empty());
    EXPECT_EQ(owner->events.back(), "timer closed");
    // Closing again finds no session.
    session->closeSession(false);
    EXPECT_EQ(owner->events.back(), "Session Closed");
}

TEST_F(SessionFixture, WritesWithoutASessionAreRefusedAndTheQueueKept)
{
    Calls calls;
    session->sendAppCommandPacket(AppCommandByte::LED, {0, 0}, calls.callback());
    EXPECT_FALSE(session->transmitPacket());
    EXPECT_EQ(session->txRxQueue().queue.size(), 1u);
    EXPECT_EQ(session->txRxQueue().dump(), "=====\nA2,4\n=====");
    rig.advance(std::chrono::seconds(3));
    ASSERT_EQ(calls.calls.size(), 1u);  // its time-out still ends it
    EXPECT_FALSE(calls.calls[0].first);
}

struct StreamRecorder : VoltshellStreamDelegate, LogDelegate {
    std::vector<std::string> events;
    void streamDidOpen(VoltshellStream &s) override { events.push_back("open " + s.name()); }
    void streamEndEncountered(VoltshellStream &) override { events.push_back("end"); }
    void streamHasError(VoltshellStream &) override { events.push_back("error"); }
    void streamHasBytesAvailable(VoltshellStream &) override { events.push_back("bytes"); }
    void streamHasSpace(VoltshellStream &) override { events.push_back("space"); }
    void didReceiveLog(const std::string &line) override { events.push_back(line.substr(line.find("[ERROR]"))); }
};

TEST(VoltshellStreamTests, EventsReachTheDelegateOnePerRequirement)
{
    using platform::accessory::StreamEvent;
    CaseRig rig;
    rig.plugIn();
    auto session = platform::accessory::Session::open(rig.accessory(), testing::kProtocol);
    ASSERT_TRUE(session);
    auto recorder = std::make_shared<StreamRecorder>();
    LogManager::shared().setDelegate(recorder);
    auto stream = VoltshellStream::make(*session, recorder, "input");
    stream->start();
    // Both streams open, there is space, and the case announces itself.
    ASSERT_TRUE(CaseRig::pumpUntil([&] { return recorder->events.size() >= 4; }));
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"open input", "open input", "space", "bytes"}));
    recorder->events.clear();
    stream->handle(StreamEvent(9));
    stream->handle(StreamEvent::endEncountered);
    platform::dispatch::MainQueue::drain();
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"end", "[ERROR]: Unknown stream event: 9"}));
    // Without a delegate every event is ignored, the unknown one too.
    recorder->events.clear();
    stream->delegate.reset();
    stream->handle(StreamEvent(9));
    stream->handle(StreamEvent::hasSpaceAvailable);
    platform::dispatch::MainQueue::drain();
    EXPECT_TRUE(recorder->events.empty());
    LogManager::shared().setDelegate(nullptr);
}

}  // namespace
}  // namespace voltshell
