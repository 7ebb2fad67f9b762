// The zoom gesture recogniser on a manual dispatch clock: rocker states are fed
// through the main queue at given times and the reported presses are checked with
// the time at which they reached the delegate.

#include <VantorOsmo/ZoomEventHandler.h>

#include <Platform/Dispatch/Dispatch.h>

#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <vector>

namespace {

using namespace osmo;
using namespace std::chrono_literals;
namespace dispatch = platform::dispatch;
using dispatch::MainQueue;

constexpr auto N = ZoomButton::none, U = ZoomButton::up, D = ZoomButton::down;
constexpr auto S = ZoomGesture::single, W = ZoomGesture::double_;

struct Heard {
    std::int64_t ms;
    ZoomGesture gesture;
    ZoomButton button;
    bool operator==(const Heard &) const = default;
};

std::ostream &operator<<(std::ostream &os, const Heard &h)
{
    return os << description(h.gesture) << " " << description(h.button) << " at " << h.ms << " ms";
}

struct Recorder : ZoomEventDelegate {
    std::shared_ptr<dispatch::ManualClock> clock;
    std::vector<Heard> heard;
    void zoomEvent(ZoomEvent e) override
    {
        heard.push_back({std::chrono::duration_cast<std::chrono::milliseconds>(clock->now().time_since_epoch()).count(), e.gesture, e.button});
    }
};

class Recogniser : public ::testing::Test {
protected:
    void SetUp() override
    {
        dispatch::setClock(clock);
        recorder->clock = clock;
        handler->setDelegate(recorder);
    }
    void TearDown() override
    {
        handler.reset();
        MainQueue::drain();
        dispatch::setClock(nullptr);
    }
    std::int64_t nowMs() const { return std::chrono::duration_cast<std::chrono::milliseconds>(clock->now().time_since_epoch()).count(); }
    // Moves the clock to `ms` in 10 ms steps, running the main queue after each.
    void runTo(std::int64_t ms)
    {
        while (nowMs() < ms) {
            clock->advance(10ms);
            MainQueue::drain();
        }
    }
    // A value reaches the recogniser as the decoder hands it over: a main-queue block.
    void feed(ZoomButton b)
    {
        dispatch::Queue::main()->async([h = handler, b] { h->handleOsmoZoomButtonEvent(b); });
    }

    std::shared_ptr<dispatch::ManualClock> clock = std::make_shared<dispatch::ManualClock>();
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    std::shared_ptr<ZoomEventHandler> handler = ZoomEventHandler::make();
};

struct Sequence {
    const char *name;
    std::vector<std::pair<std::int64_t, ZoomButton>> values;  // ms from the first value
    std::vector<Heard> expected;
};

TEST_F(Recogniser, Sequences)
{
    const Sequence sequences[] = {
        {"press_and_release", {{0, U}, {100, N}}, {{500, S, U}}},
        {"double", {{0, U}, {100, N}, {300, U}, {400, N}}, {{300, W, U}}},
        {"second_press_too_late", {{0, U}, {100, N}, {600, U}}, {{500, S, U}, {1100, S, U}}},
        {"three_quick_presses_two_doubles", {{0, U}, {100, N}, {300, U}, {400, N}, {700, U}}, {{300, W, U}, {700, W, U}}},
        {"other_side_drops_the_first", {{0, U}, {100, N}, {300, D}}, {{800, S, D}}},
        {"held_repeats", {{0, U}, {200, U}, {400, U}, {600, U}, {700, N}}, {{200, S, U}, {400, S, U}, {600, S, U}, {1100, S, U}}},
        {"press_then_late_release", {{0, U}, {1000, N}}, {{500, S, U}}},
        {"releases_alone", {{0, N}, {100, N}, {200, N}}, {}},
        {"double_needs_less_than_half_a_second", {{0, D}, {100, N}, {500, D}}, {{500, S, D}, {1000, S, D}}},
        {"just_inside_the_window", {{0, D}, {100, N}, {490, D}, {600, N}}, {{490, W, D}}},
    };
    for (const auto &seq : sequences) {
        SCOPED_TRACE(seq.name);
        handler = ZoomEventHandler::make();
        handler->setDelegate(recorder);
        recorder->heard.clear();
        const auto start = nowMs() + 10000;
        runTo(start);
        for (auto [ms, b] : seq.values) {
            runTo(start + ms);
            feed(b);
            MainQueue::drain();
        }
        runTo(start + 3000);
        std::vector<Heard> expected = seq.expected;
        for (auto &e : expected)
            e.ms += start;
        EXPECT_EQ(recorder->heard, expected);
    }
}

TEST_F(Recogniser, WithoutDelegateTheStateStillChanges)
{
    handler->setDelegate({});
    feed(U);
    runTo(100);
    feed(N);
    runTo(1000);  // the single-press timer fires with nobody to tell
    EXPECT_TRUE(recorder->heard.empty());

    // A press and release without a delegate still opens the window for a double.
    runTo(2000);
    feed(D);
    runTo(2100);
    feed(N);
    runTo(2200);
    handler->setDelegate(recorder);
    feed(D);
    MainQueue::drain();
    runTo(4000);
    EXPECT_EQ(recorder->heard, (std::vector<Heard>{{2200, W, D}}));
}

TEST_F(Recogniser, ValuesOfOneMainLoopTurn)
{
    // Up and down handed over in one turn: one single press of the side pressed last.
    feed(U);
    feed(D);
    MainQueue::drain();
    runTo(2000);
    EXPECT_EQ(recorder->heard, (std::vector<Heard>{{500, S, D}}));

    // Press, release and press in one turn: a double and no single after it.
    recorder->heard.clear();
    feed(U);
    feed(N);
    feed(U);
    MainQueue::drain();
    runTo(5000);
    EXPECT_EQ(recorder->heard, (std::vector<Heard>{{2000, W, U}}));
}

TEST_F(Recogniser, WindowIsStrictlyShorterThanHalfASecond)
{
    // The first press is handled at 0 and its timer is scheduled 5 ms later (the
    // main-queue hop), so a press at exactly 500 arrives before that timer fires.
    for (auto [second, expected] : {std::pair{std::int64_t(499), std::vector<Heard>{{499, W, D}}},
                                    std::pair{std::int64_t(500), std::vector<Heard>{{1000, S, D}}}}) {
        SCOPED_TRACE(second);
        handler = ZoomEventHandler::make();
        handler->setDelegate(recorder);
        recorder->heard.clear();
        const auto start = nowMs() + 10000;
        runTo(start);
        handler->handleOsmoZoomButtonEvent(D);
        clock->advance(5ms);
        MainQueue::drain();
        runTo(start + 100);
        handler->handleOsmoZoomButtonEvent(N);
        clock->advance(std::chrono::milliseconds(start + second - nowMs()));
        handler->handleOsmoZoomButtonEvent(D);
        MainQueue::drain();
        runTo(start + 3000);
        for (auto &e : expected)
            e.ms += start;
        EXPECT_EQ(recorder->heard, expected);
    }
}

TEST_F(Recogniser, ReportsAfterTheRecogniserIsGoneAreDropped)
{
    feed(U);
    MainQueue::drain();
    feed(N);
    runTo(200);
    feed(U);  // a double, reported by a main-queue block of its own
    auto weak = std::weak_ptr<ZoomEventHandler>(handler);
    dispatch::Queue::main()->async([this] { handler.reset(); });
    MainQueue::drain();
    runTo(2000);
    EXPECT_TRUE(weak.expired());
    // The double was submitted before the recogniser went away; the block that
    // delivers it finds it gone.
    EXPECT_TRUE(recorder->heard.empty());
}

}  // namespace
