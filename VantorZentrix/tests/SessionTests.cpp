/*
 * Runs a SessionManager against a simulated case on a pseudo-terminal and checks how requests,
 * replies, retries and time-outs end. Requests go through the session's queue to the case, and
 * their outcome lands in a Calls object, while state changes and unsolicited packets land in the
 * owner's event list. Tests wait with pumpUntil for traffic to arrive and use rig.advance to let
 * time-outs and retry ticks pass. Settings must be filled in before the session is made, and the
 * opening events are cleared before a test looks at its own.
 */
#include "SecondCaseRig.h"

#include <VantorZentrix/SessionManager.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include <stdlib.h>

namespace zentrix {
namespace {

using namespace std::chrono_literals;
using testing::SecondCaseRig;

// Writes every callback as text into one list, so a test can compare the order of events of
// different kinds with a single equality check.
struct RecordingOwner : SessionManagerDelegate {
    std::vector<std::string> events;
    void connectionStateChanged(ConnectionState s) override { events.push_back(std::string(description(s))); }
    void shutterStateChanged(ShutterButtonState s) override { events.push_back("shutter " + std::string(description(s))); }
    void qiChargerDetected(bool d) override { events.push_back(d ? "qi on" : "qi off"); }
    void usbChargerDetected(bool d) override { events.push_back(d ? "usb on" : "usb off"); }
    void firmwareSlotChanged(std::uint8_t slot) override { events.push_back("slot " + std::to_string(slot)); }
};

// Keeps each completion, so a test can tell a request that ended twice from one that ended once.
// The callback holds a pointer to this object, which must therefore stay alive and in place until
// its requests have ended.
struct Calls {
    std::vector<std::pair<bool, std::optional<Bytes>>> calls;
    RxCallback callback()
    {
        return [this](bool ok, std::optional<Bytes> data) { calls.emplace_back(ok, std::move(data)); };
    }
};

struct SessionFixture : ::testing::Test {
    // Separate from open() so that a test can prepare the port or accessory itself. It hands over
    // the settings as they are at this moment.
    void make()
    {
        session = std::make_shared<SessionManager>(testing::kProtocol, settings);
        session->setDelegate(owner);
    }
    void open()
    {
        make();
        rig.plugIn();
        session->openSession(rig.accessory());
        // Four events make up a complete opening: the session state, the slot and the two
        // chargers. Waiting for all of them keeps late ones out of the test's own events.
        ASSERT_TRUE(session->hasSession());
        // The case reports its slot and chargers once the port is open.
        ASSERT_TRUE(SecondCaseRig::pumpUntil([&] { return owner->events.size() >= 4; }));
        owner->events.clear();
    }

    SecondCaseRig rig;
    SessionSettings settings;
    std::shared_ptr<RecordingOwner> owner = std::make_shared<RecordingOwner>();
    // Members are destroyed in reverse order, so the fixture lets go of the session before the
    // owner, the settings and the rig.
    std::shared_ptr<SessionManager> session;
};

TEST_F(SessionFixture, OpeningReportsTheSessionAndTheCaseStatusItems)
{
    make();
    rig.plugIn();
    session->openSession(rig.accessory());
    ASSERT_TRUE(SecondCaseRig::pumpUntil([&] { return owner->events.size() >= 4; }));
    EXPECT_EQ(owner->events, (std::vector<std::string>{"Session Open", "slot 0", "qi off", "usb off"}));
}

TEST_F(SessionFixture, ASessionThatCannotBeCreatedIsReportedAsNotOpen)
{
    // The case is reached through a link of its own, which then goes away under the
    // accessory. Closing the pseudo-terminal instead would free its number for the
    // next terminal any other program opens, and the session could open that one.
    std::string folder = (std::filesystem::temp_directory_path() / "zentrix-port.XXXXXX").string();
    // mkdtemp replaces the XXXXXX in the string itself, so it needs a writable buffer, and the
    // folder's real name is known only afterwards.
    ASSERT_NE(::mkdtemp(folder.data()), nullptr);
    const std::filesystem::path link = std::filesystem::path(folder) / "ttyACM0";
    std::filesystem::create_symlink(rig.simCase->devicePath(), link);
    make();
    auto port = rig.simCase->port(rig.vendorId, rig.productId);
    port.devicePath = link.string();
    rig.ports->add(port);
    // The accessory has to be fetched while the link still exists. Removing the folder after that
    // leaves it with a path that can't be opened.
    auto accessory = rig.accessory();
    std::filesystem::remove_all(folder);
    session->openSession(accessory);
    EXPECT_FALSE(session->hasSession());
    EXPECT_EQ(owner->events, (std::vector<std::string>{"Session Closed"}));
    // Nothing is written, and the request fails on its time-out instead of waiting.
    Calls calls;
    session->sendAppCommandPacket(AppCommandByte::RequestFirmareRev, {}, calls.callback());
    rig.advance(3s);
    ASSERT_EQ(calls.calls.size(), 1u);
    EXPECT_FALSE(calls.calls[0].first);
}

TEST_F(SessionFixture, UnsolicitedPacketsReachTheOwner)
{
    open();
    struct Case {
        Bytes packet;
        std::vector<std::string> events;
    };
    // Each item of a status packet becomes its own event, in packet order. A full press is
    // followed by the connection state being reported again.
    const std::vector<Case> cases = {
        {{0xC6, 0x02, 0x01, 0x01, 0x00, 0x03}, {"qi on", "slot 3"}},
        {{0xC6, 0x02, 0x05, 0x01, 0x01, 0x01}, {}},  // an unknown item ends the packet
        {{0xC6, 0x02, 0x02, 0x01, 0x07, 0x01}, {"usb on"}},
        {{0xC3, 0x03}, {"shutter Full Press", "Session Open"}},
        {{0xC3, 0x02}, {}},  // no shutter state
    };
    for (const auto &c : cases) {
        owner->events.clear();
        rig.simCase->sendRaw(c.packet);
        // Some packets cause no event, so there would be nothing to wait for. Once the marker's
        // "shutter Up" arrives, the packet before it has been handled, and everything from the
        // marker on is cut away before comparing.
        rig.simCase->pressShutter(0x00);  // a marker after each packet
        ASSERT_TRUE(SecondCaseRig::pumpUntil([&] { return std::ranges::count(owner->events, "shutter Up") == 1; }));
        auto events = owner->events;
        events.erase(std::ranges::find(events, "shutter Up"), events.end());
        EXPECT_EQ(events, c.events) << ::testing::PrintToString(c.packet);
    }
}

TEST_F(SessionFixture, FuelGaugeRepliesAreMatchedByTheirRegister)
{
    open();
    // The case swallows both requests, which leaves them waiting together and lets the test send
    // the reply by hand.
    rig.simCase->ignoreNext(13);
    rig.simCase->ignoreNext(13);
    Calls soc, remaining;
    session->sendAppCommandPacket(AppCommandByte::FuelGague, {0x06}, soc.callback());
    session->sendAppCommandPacket(AppCommandByte::FuelGague, {0x4A}, remaining.callback());
    ASSERT_TRUE(SecondCaseRig::pumpUntil([&] { return rig.commandsReceived(13) == 2; }));
    // The dump prints bytes in hex without leading zeros: command 13 is D and register 0x06 is 6.
    EXPECT_EQ(session->txRxQueue().dump(), "=====\nA2,D,6\nA2,D,4A\n=====");
    // The reply for the newer request answers it, not the older one.
    rig.simCase->sendRaw({0xC2, 0x00, 0x0D, 0x4A, 0x34, 0x12, 1, 2, 3, 4, 5});
    ASSERT_TRUE(SecondCaseRig::pumpUntil([&] { return !remaining.calls.empty(); }));
    EXPECT_TRUE(remaining.calls[0].first);
    EXPECT_EQ(remaining.calls[0].second, (Bytes{0x34, 0x12, 1, 2, 3, 4, 5}));
    EXPECT_TRUE(soc.calls.empty());
    // The late reply must not have touched the older request, which now ends by its own time-out.
    rig.advance(3s);  // the older one was never answered
    ASSERT_EQ(soc.calls.size(), 1u);
    EXPECT_FALSE(soc.calls[0].first);
    EXPECT_EQ(remaining.calls.size(), 1u);
}

TEST_F(SessionFixture, AnEqualRequestWaitsForTheSameReplyAndIsSentOnce)
{
    open();
    Calls first, second;
    session->sendAppCommandPacket(AppCommandByte::FuelGague, {0x06}, first.callback());
    session->sendAppCommandPacket(AppCommandByte::FuelGague, {0x06}, second.callback());
    ASSERT_TRUE(SecondCaseRig::pumpUntil([&] { return !first.calls.empty() && !second.calls.empty(); }));
    // One reply completes both callers with the same result, though only one request went over the
    // wire.
    EXPECT_EQ(first.calls, second.calls);
    EXPECT_TRUE(first.calls[0].first);
    EXPECT_EQ(rig.commandsReceived(13), 1u);
    // Goes past the time-out to show that neither caller is completed a second time by a leftover
    // entry.
    rig.advance(5s);
    EXPECT_EQ(first.calls.size(), 1u);
    EXPECT_EQ(second.calls.size(), 1u);
}

TEST_F(SessionFixture, TheRetryTimerStopsOnceTheWriteGoesOut)
{
    // The port takes nothing at the first try, then everything.
    int refusals = 1;
    // The counter is used up by the first write, so the request itself has to be the first thing
    // the session writes.
    settings.writeLimit = [&](std::size_t wanted) { return refusals-- > 0 ? 0 : wanted; };
    open();
    Calls calls;
    session->sendAppCommandPacket(AppCommandByte::RequestFirmareRev, {}, calls.callback());
    EXPECT_TRUE(session->retryTimerRunning());
    rig.advance(200ms);  // one tick writes the request
    EXPECT_FALSE(session->retryTimerRunning());
    // The count of retries starts again from zero after a successful write, so a later refusal
    // gets its full number of tries.
    EXPECT_EQ(session->timerRetries(), 0);
    ASSERT_TRUE(SecondCaseRig::pumpUntil([&] { return !calls.calls.empty(); }));
    EXPECT_TRUE(calls.calls[0].first);
    EXPECT_EQ(calls.calls[0].second, (Bytes{1, 0, 8}));
    rig.advance(2s);  // no tick drops anything afterwards
    EXPECT_EQ(calls.calls.size(), 1u);
    EXPECT_EQ(rig.commandsReceived(12), 1u);
}

TEST_F(SessionFixture, RequestsThePortNeverTakesFailAfterTheirRetriesFirmwareCommandsToo)
{
    settings.writeLimit = [](std::size_t) { return std::size_t(0); };
    open();
    for (auto command : {AppCommandByte::ChargePhone, AppCommandByte::StartFWUpdate, AppCommandByte::EndFWUpdate}) {
        SCOPED_TRACE(int(command));
        Calls calls;
        session->sendAppCommandPacket(command, {0x01}, calls.callback());
        // Five ticks of 200 ms make one second without a result. The sixth, at 1.2 s, fails the
        // request, well before the 3 s a written request waits for its reply.
        for (int tick = 0; tick < 5; ++tick)
            rig.advance(200ms);
        EXPECT_TRUE(calls.calls.empty());
        rig.advance(200ms);  // the sixth tick gives up
        ASSERT_EQ(calls.calls.size(), 1u);
        EXPECT_FALSE(calls.calls[0].first);
        // With the queue empty and the timer stopped, the next command in the loop starts from the
        // same state as the first.
        EXPECT_TRUE(session->txRxQueue().queue.empty());
        EXPECT_FALSE(session->retryTimerRunning());
        rig.advance(5s);
        EXPECT_EQ(calls.calls.size(), 1u);
    }
}

TEST_F(SessionFixture, UnansweredFirmwareCommandsTimeOutWithAFailure)
{
    open();
    for (std::uint8_t command : {8, 9, 10}) {
        SCOPED_TRACE(int(command));
        rig.simCase->ignoreNext(command);
        Calls calls;
        // A record with one data byte: its length 1 + 10 = 11, the address 0x08000000 low byte
        // first, four zero bytes, the data count 1 and the data 0xAA.
        const Bytes record{11, 0x00, 0x00, 0x00, 0x08, 0, 0, 0, 0, 1, 0xAA};
        if (command == 8)
            session->sendFirmwareUpdateStart({1, 2, 3, 4, 5, 6, 7, 8}, calls.callback());
        else if (command == 9)
            session->sendFirmwareChunk(record, calls.callback());
        else
            session->sendFirmwareUpdateEnd(calls.callback());
        // The command must have reached the case before time moves on; otherwise the failure could
        // come from the write retries and not from the missing reply.
        ASSERT_TRUE(SecondCaseRig::pumpUntil([&] { return rig.commandsReceived(command) == 1; }));
        // 2900 ms is still within the 3 s time-out, and the next 100 ms reach it exactly.
        rig.advance(2900ms);
        EXPECT_TRUE(calls.calls.empty());
        rig.advance(100ms);
        ASSERT_EQ(calls.calls.size(), 1u);
        EXPECT_FALSE(calls.calls[0].first);
    }
}

TEST_F(SessionFixture, FirmwareTransfersAndClosingFailWhatWaitsOnce)
{
    open();
    rig.simCase->ignoreNext(6);
    rig.simCase->ignoreNext(13);
    Calls charge, gauge, start, chunk;
    session->sendAppCommandPacket(AppCommandByte::ChargePhone, {0x01}, charge.callback());
    session->sendAppCommandPacket(AppCommandByte::FuelGague, {0x06}, gauge.callback());
    // The chunk must stay unanswered too, so that it is still waiting when the session closes.
    rig.simCase->ignoreNext(9);
    session->sendFirmwareChunk({11, 0, 0, 0, 8, 0, 0, 0, 0, 1, 0xAA}, chunk.callback());
    // No pumping in between: the waiting requests are failed inside the call that sends the chunk.
    ASSERT_EQ(charge.calls.size(), 1u);
    ASSERT_EQ(gauge.calls.size(), 1u);
    EXPECT_FALSE(charge.calls[0].first);
    EXPECT_FALSE(gauge.calls[0].first);
    // Only the chunk is left in the queue. B is 11, the first byte of its record; the dump does
    // not show the rest.
    EXPECT_EQ(session->txRxQueue().dump(), "=====\nA2,9,B\n=====");
    session->closeSession();
    ASSERT_EQ(chunk.calls.size(), 1u);
    EXPECT_FALSE(chunk.calls[0].first);
    EXPECT_EQ(owner->events.back(), "Disconnected");
    rig.advance(5s);
    // Three requests and three completions: neither the transfer, the closing nor the time-out
    // reports one of them again.
    EXPECT_EQ(charge.calls.size() + gauge.calls.size() + chunk.calls.size(), 3u);
}

TEST_F(SessionFixture, RepliesHandOnTheirDataAndReportTheState)
{
    open();
    Calls revision, start, end;
    session->sendAppCommandPacket(AppCommandByte::RequestFirmareRev, {}, revision.callback());
    ASSERT_TRUE(SecondCaseRig::pumpUntil([&] { return !revision.calls.empty(); }));
    EXPECT_EQ(revision.calls[0], std::make_pair(true, std::optional<Bytes>(Bytes{1, 0, 8})));
    owner->events.clear();
    session->sendFirmwareUpdateStart({1, 2, 3, 4, 5, 6, 7, 8}, start.callback());
    ASSERT_TRUE(SecondCaseRig::pumpUntil([&] { return !start.calls.empty(); }));
    EXPECT_TRUE(start.calls[0].first);
    EXPECT_EQ(start.calls[0].second->size(), 8u);
    // A successful start moves the connection state to Bootloader, and the end of the update
    // brings it back to Session Open.
    EXPECT_EQ(owner->events, (std::vector<std::string>{"Bootloader"}));
    session->sendFirmwareUpdateEnd(end.callback());
    ASSERT_TRUE(SecondCaseRig::pumpUntil([&] { return !end.calls.empty(); }));
    // An end reply gives success with no data at all, which is not the same as an empty byte list.
    EXPECT_EQ(end.calls[0], std::make_pair(true, std::optional<Bytes>()));
    EXPECT_EQ(owner->events.back(), "Session Open");
    EXPECT_EQ(rig.simCase->firmwareStartPayload(), (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(rig.simCase->firmwareEnds(), 1);
}

}  // namespace
}  // namespace zentrix
