// The SDK manager on the simulated SDK: connect retries, key listeners, the rocker's
// repeats, the motion time-lapse and the made identifiers.

#include "GimbalFixture.h"

#include <App/Gimbal/OsmoSDKManager.h>

namespace gimbaltest {
namespace {

using app::gimbalsdk::GimbalKey;
using app::gimbalsdk::TimelapseProgress;

// The simulated SDK is given products and scripted answers, the SDK manager acts on them, and the
// tests read the result from the calls the SDK counted and from the observer `seen`. Button and
// rocker input needs a connected product, because the key listeners exist only during a
// connection. settleAll lets queued work finish, while step moves the clock for whatever depends
// on time, such as retries and the rocker's repeats. A table covers the connect retries; the other
// tests follow one scenario each.
struct RetryRow {
    const char *name;
    std::vector<int> answers;
    int connectCalls;   // the first attempt and its retries
    int failures;       // failed attempts reported
    bool connected;
    std::int64_t lastCallMs;
};
void PrintTo(const RetryRow &row, std::ostream *os) { *os << row.name; }

class SDKRetries : public GimbalWorld, public ::testing::WithParamInterface<RetryRow> {};

TEST_P(SDKRetries, ConnectAnswersEndAsTheyShould)
{
    const auto &row = GetParam();
    sdk->setProducts({osmo3Product(false)});
    sdk->queueConnectAnswers(row.answers);
    const auto start = nowMs();
    connectSDKProduct();
    std::int64_t lastCall = -1;
    std::size_t calls = 0;
    // Six retries 5 s apart end at 30 s; watching for 40 s would also reveal a seventh. Polling
    // every 10 ms finds the time of a call to about one step, which the tolerance of 20 ms below
    // allows for.
    for (int i = 0; i < 40 * 100; ++i) {  // 40 s in 10 ms steps
        step(10ms);
        if (sdk->connectCalls().size() != calls) {
            calls = sdk->connectCalls().size();
            lastCall = nowMs() - start;
        }
    }
    EXPECT_EQ(int(sdk->connectCalls().size()), row.connectCalls);
    EXPECT_EQ(seen->attemptsFailed, row.failures);
    // A retry is announced as a new attempt, so the starts match the connect calls, while a row
    // that fails reports one failure however many calls it took.
    EXPECT_EQ(seen->attemptsStarted, row.connectCalls);
    // Back to zero after success and failure alike, so the next attempt has its full number of
    // retries.
    EXPECT_EQ(devices->djiManager()->connectionRetryCount(), 0);
    const auto &p = devices->djiManager()->connectedPeripheral();
    EXPECT_EQ(p && p->connected, row.connected);
    // A row with -1 leaves the time unchecked.
    if (row.lastCallMs >= 0) {
        EXPECT_NEAR(double(lastCall), double(row.lastCallMs), 20.0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, SDKRetries,
    ::testing::Values(
        // -11 every time: six retries 5 s apart, then one failure.
        RetryRow{"AlwaysNotReady", {-11, -11, -11, -11, -11, -11, -11}, 7, 1, false, 30000},
        RetryRow{"ReadyOnTheThirdTry", {-11, -11, 0}, 3, 0, true, 10000},
        // Another failure ends the attempt at once, reported (no screen keeps waiting).
        RetryRow{"OtherFailure", {-3}, 1, 1, false, -1}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(GimbalWorld, AReconnectionKeepsOneListenerPerKey)
{
    sdk->setProducts({osmo3Product()});
    auto p = connectSDKProduct();
    ASSERT_TRUE(p);
    sdk->dropConnection();
    settleAll();
    // The listeners must go with the connection; if they stayed, the reconnection would add a
    // second one and a press would fire the shutter twice.
    EXPECT_EQ(sdk->activeListeners(GimbalKey::zoomActionState), 0);
    devices->connect(p);
    settleAll();
    EXPECT_EQ(sdk->activeListeners(GimbalKey::zoomActionState), 1);
    EXPECT_EQ(sdk->activeListeners(GimbalKey::actionButtonExecution), 1);
    sdk->pressActionButton(0);
    settleAll();
    EXPECT_EQ(seen->shutters, 1) << "one press, one shutter";
}

TEST_F(GimbalWorld, ButtonValuesActAsTheirTablesSay)
{
    sdk->setProducts({osmo3Product()});
    ASSERT_TRUE(connectSDKProduct());
    // Four values but two shutters: 0 and 1 fire, as they do alone in other tests, while 2 and
    // 65535 do nothing.
    for (int type : {0, 1, 2, 65535})
        sdk->pressActionButton(type);
    // Of these, 0 alone is reported, and as false.
    for (int value : {0, 1, 4, 65535})
        sdk->pressFunctionButton(value);
    // A bool where the listener expects a number must be dropped; otherwise the count of shutters
    // below would be 3.
    sdk->sendKeyValue(GimbalKey::actionButtonExecution, true);  // a value of another kind
    sdk->setZoomState(3);
    settleAll();
    step(500ms);
    EXPECT_EQ(seen->shutters, 2);
    EXPECT_EQ(seen->functions, std::vector<bool>{false});
    EXPECT_TRUE(seen->zooms.empty()) << "a rocker state above 2 is ignored";
}

TEST_F(GimbalWorld, AHeldRockerRepeatsEvery200msUntilReleased)
{
    sdk->setProducts({osmo3Product()});
    ASSERT_TRUE(connectSDKProduct());
    const auto start = nowMs();
    sdk->setZoomState(1);
    settleAll();
    // 1000 ms at one event per 200 ms gives the five expected below. The first comes after 200 ms
    // and not at the press, and the second after the release adds none.
    step(1000ms);
    sdk->setZoomState(0);
    settleAll();
    step(1000ms);
    ASSERT_EQ(seen->zooms.size(), 5u);
    for (auto &z : seen->zooms)
        EXPECT_EQ(z, osmo::ZoomEvent(osmo::ZoomGesture::single, osmo::ZoomButton::up));
    (void)start;

    // A quick press (released within 0.2 s) gives none.
    seen->zooms.clear();
    sdk->setZoomState(2);
    settleAll();
    step(100ms);
    sdk->setZoomState(0);
    settleAll();
    step(500ms);
    EXPECT_TRUE(seen->zooms.empty());
}

TEST_F(GimbalWorld, ADisconnectionStopsTheRepeats)
{
    sdk->setProducts({osmo3Product()});
    ASSERT_TRUE(connectSDKProduct());
    sdk->setZoomState(1);
    settleAll();
    // Events fall at 200 and 400 ms, so two have come; the connection drops before the one due at
    // 600 ms.
    step(450ms);
    EXPECT_EQ(seen->zooms.size(), 2u);
    sdk->dropConnection();
    settleAll();
    step(1000ms);
    EXPECT_EQ(seen->zooms.size(), 2u);
    EXPECT_FALSE(sdkZoom.isRepeating());
}

TEST_F(GimbalWorld, AMotionTimelapseSendsItsPathAndDurationAndReportsProgress)
{
    sdk->setProducts({osmo3Product()});
    ASSERT_TRUE(connectSDKProduct());
    auto &dji = *devices->djiManager();
    // The second bool of both callbacks marks a failure. The first tells whether preparation is
    // still going on; the int is the progress in percent.
    std::vector<std::pair<bool, bool>> prepares;
    std::vector<std::pair<int, bool>> progress;
    auto prepare = [&](bool p, bool f) { prepares.emplace_back(p, f); };
    auto report = [&](int p, bool f) { progress.emplace_back(p, f); };

    dji.pathPositions = {{1, 2, 3}};
    dji.startMotionTimelapse(30, prepare, report);
    settleAll();
    EXPECT_TRUE(sdk->timelapseStarts().empty()) << "one position is no path";
    EXPECT_FALSE(dji.timelapseRunning());

    dji.pathPositions.push_back({4, 5, 6});
    dji.startMotionTimelapse(30, prepare, report);
    // The flag rises within the call, before the queue has run, and falls when the run ends.
    EXPECT_TRUE(dji.timelapseRunning());
    settleAll();
    ASSERT_EQ(sdk->timelapseStarts().size(), 1u);
    EXPECT_EQ(sdk->timelapseStarts()[0].durationMilliseconds, 30000);
    EXPECT_EQ(sdk->timelapseStarts()[0].positions, dji.pathPositions);
    // Nothing was cleared since the call with a single position, so these exact lists also show
    // that it reported nothing to either callback.
    EXPECT_EQ(prepares, (std::vector<std::pair<bool, bool>>{{true, false}, {false, false}}));
    EXPECT_EQ(progress, (std::vector<std::pair<int, bool>>{{0, false}, {50, false}, {100, false}}));
    EXPECT_FALSE(dji.timelapseRunning()) << "state 3 ends the run";
}

TEST_F(GimbalWorld, AFailedMotionTimelapseClearsTheRunningFlag)
{
    sdk->setProducts({osmo3Product()});
    ASSERT_TRUE(connectSDKProduct());
    auto &dji = *devices->djiManager();
    dji.pathPositions = {{1, 2, 3}, {4, 5, 6}};
    std::vector<std::pair<bool, bool>> prepares;
    std::vector<std::pair<int, bool>> progress;

    sdk->setTimelapseStartFails(true);
    dji.startMotionTimelapse(10, [&](bool p, bool f) { prepares.emplace_back(p, f); }, nullptr);
    settleAll();
    // A refused start gives one report, without the "preparing" one that a good start sends first.
    EXPECT_EQ(prepares, (std::vector<std::pair<bool, bool>>{{false, true}}));
    EXPECT_FALSE(dji.timelapseRunning());

    sdk->setTimelapseStartFails(false);
    // The run starts and then ends with a 4 instead of a 3: the failure reaches the progress
    // callback, and the flag must fall here too.
    sdk->setTimelapseProgressScript({{1, 0}, {4, 0}});
    dji.startMotionTimelapse(10, nullptr, [&](int p, bool f) { progress.emplace_back(p, f); });
    settleAll();
    EXPECT_EQ(progress, (std::vector<std::pair<int, bool>>{{0, true}}));
    EXPECT_FALSE(dji.timelapseRunning());

    // Milliseconds beyond 32 bits never reach the SDK.
    prepares.clear();
    // 3,000,000 s are 3,000,000,000 ms, more than the 2,147,483,647 that a signed 32-bit integer
    // holds. The request fails through the prepare callback; the two starts counted below are the
    // earlier ones, the refused one included.
    dji.startMotionTimelapse(3'000'000, [&](bool p, bool f) { prepares.emplace_back(p, f); }, nullptr);
    settleAll();
    EXPECT_EQ(sdk->timelapseStarts().size(), 2u);
    EXPECT_EQ(prepares, (std::vector<std::pair<bool, bool>>{{false, true}}));
}

TEST_F(GimbalWorld, AttitudeReadsAddPathPositions)
{
    auto &dji = *devices->djiManager();
    EXPECT_FALSE(dji.readAttitude(nullptr)) << "no product: the key cannot be made";
    sdk->setProducts({osmo3Product()});
    ASSERT_TRUE(connectSDKProduct());
    std::vector<bool> answers;
    sdk->setAttitude(app::gimbalsdk::KeyValue{app::gimbalsdk::Attitude{10, 0, -30}});
    EXPECT_TRUE(dji.readAttitude([&](bool ok) { answers.push_back(ok); }));
    settleAll();
    // A number in place of an attitude: the read still begins and returns true, but its callback
    // gets false and no position is added. The return value tells whether the read began, the
    // callback whether it gave a position.
    sdk->setAttitude(app::gimbalsdk::KeyValue{7});
    EXPECT_TRUE(dji.readAttitude([&](bool ok) { answers.push_back(ok); }));
    settleAll();
    EXPECT_EQ(answers, (std::vector<bool>{true, false}));
    ASSERT_EQ(dji.pathPositions.size(), 1u);
    EXPECT_EQ(dji.pathPositions[0], (app::gimbalsdk::Attitude{10, 0, -30}));
}

TEST_F(GimbalWorld, AProductWithoutAUsableIdentifierKeepsOneMadeFromNameAndType)
{
    using app::DJIPeripheral;
    const ProductRecord none{"OM3-A", std::nullopt, 65, false};
    const ProductRecord bad{"OM3-A", std::string("not-a-uuid"), 65, false};
    const ProductRecord other{"OM3-B", std::nullopt, 65, false};
    // The objects are temporary, so an equal identifier on the next line can only come from the
    // name and type or from `defaults`, never from the object itself.
    const auto a = DJIPeripheral(none, defaults).uuid();
    EXPECT_EQ(DJIPeripheral(none, defaults).uuid(), a);
    EXPECT_EQ(DJIPeripheral(bad, defaults).uuid(), a) << "an unparsable text counts as none";
    EXPECT_NE(DJIPeripheral(other, defaults).uuid(), a);
    const auto stored = defaults->object(app::madeIdentifierKey(none));
    ASSERT_TRUE(stored && stored->string());
    EXPECT_EQ(*stored->string(), a.uuidString());
    // A product whose identifier parses keeps it unchanged.
    EXPECT_EQ(DJIPeripheral(osmo3Product(), defaults).uuid().uuidString(), kOsmo3Id);
}

}  // namespace
}  // namespace gimbaltest
