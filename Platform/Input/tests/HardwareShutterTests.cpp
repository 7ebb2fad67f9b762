// The press/hold rules of the hardware shutter, case by case, on a manual clock:
// what the shutter does and when.
#include "ShutterRecorder.h"

#include <Platform/Input/HardwareShutter.h>
#include <Platform/Input/Keys.h>

#include <gtest/gtest.h>

#include <ostream>

namespace input = platform::input;
namespace dispatch = platform::dispatch;
using input::CaptureEventPhase;
using input::HardwareKey;
using input::KeyPhase;
using input::SystemVolumeButtonEvent;
using input_test::runUntil;
using input_test::ShutterRecorder;
using Calls = std::vector<std::string>;

namespace {

// Feeds volume presses, capture phases and simulated keys to the shutter classes and compares the
// calls that reach a recording delegate, text and timestamp together. This fixture installs the
// manual clock before each test body, and runUntil then moves time and drains the main queue in 1
// ms steps, so deferred work runs at an exact millisecond. Two tables drive the tracker and the
// capture handler through one parameterized body each; the plain tests cover lifetime, switching
// on and off, and start-up delay. A test sends its events in ascending time, because runUntil
// cannot move the clock back.
class ShutterClock : public ::testing::Test {
protected:
    void SetUp() override { dispatch::setClock(clock_); }
    void TearDown() override
    {
        // The queue is drained while the manual clock is still installed, so work that is ready
        // now does not run in a later test.
        dispatch::MainQueue::drain();
        dispatch::setClock(nullptr);
    }
    std::shared_ptr<dispatch::ManualClock> clock_ = std::make_shared<dispatch::ManualClock>();
    // Members are initialised in declaration order, so clock_ has to stay above recorder, which
    // copies it.
    std::shared_ptr<ShutterRecorder> recorder = std::make_shared<ShutterRecorder>(clock_);
};

// One row of the tracker table. Presses must not be empty, since the test body reads the last one,
// and their times count from the clock's start.
struct TrackerCase {
    const char *name;
    bool holdEnabled;  // for the up button
    bool canHold;
    // Only the recorder's starting state: its own holdBegan and holdEnded calls change the flag
    // afterwards.
    bool capturing;
    std::vector<std::pair<long, SystemVolumeButtonEvent>> presses;  // ms
    Calls expected;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// TrackerCase; without it a failure prints the raw bytes of the struct.
void PrintTo(const TrackerCase &c, std::ostream *os) { *os << c.name; }

// ShutterClock already derives from Test, so the parameter comes from WithParamInterface;
// TestWithParam would add a second Test base.
class VolumeTracker : public ShutterClock, public ::testing::WithParamInterface<TrackerCase> {};

constexpr auto up = SystemVolumeButtonEvent::up;
constexpr auto down = SystemVolumeButtonEvent::down;

// In RepeatsMakeAHold the press at 0 is deferred, the repeat at 100 turns it into a hold, so no
// press@350 follows, and the last repeat at 300 puts the end at 300 + 225 = 525. A second press
// 200 ms after the first is too late for that: it starts a new deferral, 200 + 350 = 550.
const TrackerCase trackerCases[] = {
    {"DuplicateReportsAreOnePress", false, true, false, {{0, up}, {3, up}}, {"press@0"}},
    {"RepeatsWithinTheLagAreSwallowed", false, true, false, {{0, up}, {200, up}}, {"press@0"}},
    {"PressesApartFireEach", false, true, false, {{0, up}, {400, up}}, {"press@0", "press@400"}},
    {"HoldButtonFiresLater", true, true, false, {{0, up}}, {"press@350"}},
    {"OtherButtonIsPlain", true, true, false, {{0, down}, {100, down}}, {"press@0"}},
    {"RepeatsMakeAHold", true, true, false, {{0, up}, {100, up}, {200, up}, {300, up}},
     {"holdBegan@100", "holdEnded@525"}},
    {"PressWhileCapturingEndsTheHold", true, true, true, {{0, up}}, {"holdEnded@0"}},
    {"NoHoldWhereTheModeCannot", true, false, false, {{0, up}, {100, up}, {200, up}}, {"press@0"}},
    // The second press replaces the first's deferred press: one press, 0.35 s after it.
    {"NewerDeferredPressWins", true, true, false, {{0, up}, {200, up}}, {"press@550"}},
    // The other button's press is plain (a key repeat here); the hold still ends
    // 0.225 s after the one repeat that began it.
    {"HoldOfOneRepeatEnds", true, true, false, {{0, up}, {100, up}, {150, down}},
     {"holdBegan@100", "holdEnded@325"}},
};

}  // namespace

// The row's name becomes part of the test name, so names must be unique within the table and made
// of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, VolumeTracker, ::testing::ValuesIn(trackerCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_P(VolumeTracker, ClassifiesPresses)
{
    const TrackerCase &c = GetParam();
    recorder->canHold = c.canHold;
    recorder->capturing = c.capturing;
    input::VolumeEventTracker tracker(recorder);
    tracker.setHoldEnabled(up, c.holdEnabled);
    for (const auto &[ms, button] : c.presses) {
        // Timers due up to this moment fire before the press is delivered, as they would in real
        // time.
        runUntil(*clock_, ms);
        tracker.handleVolumeEvent(button, clock_->now());
    }
    // The extra second outlasts the longest delay in the table, 350 ms, so a late or surplus call
    // shows up in the list too.
    runUntil(*clock_, c.presses.back().first + 1000);
    EXPECT_EQ(recorder->calls, c.expected);
}

TEST_F(ShutterClock, TrackerGoneBeforeItsDeferredPressDoesNothing)
{
    {
        // The inner scope destroys the tracker at time 0, while its press is still waiting for
        // 350.
        input::VolumeEventTracker tracker(recorder);
        tracker.setHoldEnabled(up, true);
        tracker.handleVolumeEvent(up, clock_->now());
        // Proves that a press really was deferred; otherwise the empty list below would show
        // nothing.
        EXPECT_TRUE(tracker.hasPendingAction());
    }
    runUntil(*clock_, 1000);
    EXPECT_TRUE(recorder->calls.empty());
}

namespace {

// One row of the phase table; holdEnabled applies to the down button here. As above, phases must
// not be empty and their times must ascend.
struct MachineCase {
    const char *name;
    bool holdEnabled;
    bool canHold;
    std::vector<std::pair<long, CaptureEventPhase>> phases;
    Calls expected;
};
void PrintTo(const MachineCase &c, std::ostream *os) { *os << c.name; }

class CaptureMachine : public ShutterClock, public ::testing::WithParamInterface<MachineCase> {};

constexpr auto began = CaptureEventPhase::began;
constexpr auto ended = CaptureEventPhase::ended;
constexpr auto cancelled = CaptureEventPhase::cancelled;

// Here the release is reported, so a hold ends with it and not after a quiet spell. A press held
// from 0 becomes a hold at 400: released at 300 it is a press@300, released at 500 it gives
// holdBegan@400 and holdEnded@500.
const MachineCase machineCases[] = {
    {"PlainButtonFiresOnRelease", false, true, {{0, began}, {100, ended}}, {"press@100"}},
    {"ShortPressOfHoldButtonFiresOnRelease", true, true, {{0, began}, {300, ended}}, {"press@300"}},
    {"HeldPressIsAHold", true, true, {{0, began}, {500, ended}}, {"holdBegan@400", "holdEnded@500"}},
    {"CancelWhileWaitingDoesNothing", true, true, {{0, began}, {200, cancelled}}, {}},
    {"CancelWhileHoldingEndsTheHold", true, true, {{0, began}, {450, cancelled}},
     {"holdBegan@400", "holdEnded@450"}},
    {"ModeWithoutHoldFiresOnRelease", true, false, {{0, began}, {500, ended}}, {"press@500"}},
    // The first press's timer expires at 400 while the second press waits: that press
    // is no hold before its own 0.4 s (700), and its release at 650 is a press.
    {"EarlierPressTimerMakesNoHold", true, true, {{0, began}, {100, ended}, {300, began}, {650, ended}},
     {"press@100", "press@650"}},
    {"SecondPressHeldLongEnoughHolds", true, true, {{0, began}, {100, ended}, {300, began}, {800, ended}},
     {"press@100", "holdBegan@700", "holdEnded@800"}},
};

}  // namespace

INSTANTIATE_TEST_SUITE_P(Cases, CaptureMachine, ::testing::ValuesIn(machineCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_P(CaptureMachine, TurnsPhasesIntoShutterActions)
{
    const MachineCase &c = GetParam();
    recorder->canHold = c.canHold;
    auto source = std::make_shared<input::SimulatedKeySource>();
    auto handler = input::CaptureEventHandler::make(source, recorder);
    handler->setHoldEnabled(down, c.holdEnabled);
    handler->setEnabled(true);
    for (const auto &[ms, phase] : c.phases) {
        runUntil(*clock_, ms);
        // Whatever is neither began nor ended is sent as cancelled, so a new phase in the table
        // would need its own branch.
        const KeyPhase keyPhase = phase == began ? KeyPhase::began
                                  : phase == ended ? KeyPhase::ended
                                                   : KeyPhase::cancelled;
        source->send(HardwareKey::volumeDown, keyPhase);
        dispatch::MainQueue::drain();  // the event loop's turn after the key
    }
    runUntil(*clock_, c.phases.back().first + 1000);
    EXPECT_EQ(recorder->calls, c.expected);
    // A machine stuck waiting or holding need not show in the calls, so its final state is checked
    // separately.
    EXPECT_EQ(handler->volumeDownStateMachine().state(), input::CaptureEventStateMachine::State::idle);
}

TEST_F(ShutterClock, CaptureHandlerKeysAndSwitch)
{
    auto source = std::make_shared<input::SimulatedKeySource>();
    auto handler = input::CaptureEventHandler::make(source, recorder);
    handler->setHoldEnabled(up, true);

    // Off: nothing is read.
    source->send(HardwareKey::volumeDown, KeyPhase::began);
    source->send(HardwareKey::volumeDown, KeyPhase::ended);
    runUntil(*clock_, 100);
    EXPECT_TRUE(recorder->calls.empty());

    handler->setEnabled(true);
    // Drains after each key, so queued work is recorded at the key's own time.
    auto send = [&](HardwareKey key, KeyPhase phase) {
        source->send(key, phase);
        dispatch::MainQueue::drain();
    };
    // The camera key and volume down are one button: one press for the pair.
    send(HardwareKey::volumeDown, KeyPhase::began);
    runUntil(*clock_, 150);
    send(HardwareKey::camera, KeyPhase::began);
    send(HardwareKey::volumeDown, KeyPhase::repeated);
    runUntil(*clock_, 200);
    // The camera key is still down, so this release at 200 fires nothing; the press comes with the
    // last release, at 300.
    send(HardwareKey::volumeDown, KeyPhase::ended);
    runUntil(*clock_, 300);
    send(HardwareKey::camera, KeyPhase::ended);
    runUntil(*clock_, 400);
    EXPECT_EQ(recorder->calls, (Calls{"press@300"}));

    // Switched off during a hold of volume up: the hold ends; the later release is
    // not a press.
    send(HardwareKey::volumeUp, KeyPhase::began);
    // The press began at 400, so the hold starts at 800 and is still running at 900.
    runUntil(*clock_, 900);
    handler->setEnabled(false);
    // runUntil steps the clock before it drains, so work queued by the switch would otherwise be
    // recorded at 901.
    dispatch::MainQueue::drain();
    runUntil(*clock_, 950);
    handler->setEnabled(true);
    send(HardwareKey::volumeUp, KeyPhase::ended);
    runUntil(*clock_, 1500);
    EXPECT_EQ(recorder->calls, (Calls{"press@300", "holdBegan@800", "holdEnded@900"}));
}

TEST_F(ShutterClock, VolumeObserverReadsKeysOneSecondAfterItIsOn)
{
    auto source = std::make_shared<input::SimulatedKeySource>(false);
    input::VolumeKeyObserver observer(source);
    observer.tracker().setDelegate(recorder);
    observer.setEnabled(true);
    source->send(HardwareKey::volumeUp, KeyPhase::began);  // too early
    // One millisecond short of the full second.
    runUntil(*clock_, 999);
    source->send(HardwareKey::volumeUp, KeyPhase::began);  // still too early
    runUntil(*clock_, 1500);
    EXPECT_TRUE(observer.isObserving());
    source->send(HardwareKey::camera, KeyPhase::began);  // not a volume key
    source->send(HardwareKey::volumeDown, KeyPhase::began);
    source->send(HardwareKey::volumeDown, KeyPhase::ended);
    runUntil(*clock_, 2000);
    // It comes 500 ms after the previous press, far enough apart to count as a new one.
    source->send(HardwareKey::volumeDown, KeyPhase::repeated);  // a repeat is a press too
    runUntil(*clock_, 2500);
    observer.setEnabled(false);
    source->send(HardwareKey::volumeDown, KeyPhase::began);
    // Off and on again before the second is up: still not reading.
    observer.setEnabled(true);
    // Switching on again at 2500 restarts the wait, which now lasts until 3500, so the key at 3000
    // is ignored.
    runUntil(*clock_, 3000);
    source->send(HardwareKey::volumeDown, KeyPhase::began);
    runUntil(*clock_, 4000);
    EXPECT_EQ(recorder->calls, (Calls{"press@1500", "press@2000"}));
}
