/*
 * Checks delayed blocks and timers mostly against a clock that moves only when a test advances it,
 * so deadlines are exact to the millisecond without sleeping. Work is scheduled relative to the
 * current clock, advancing that clock releases what has come due onto its queue, and an empty
 * block synced behind it shows that the work has run. That sync is also why plain counters can be
 * read from the test thread. The clock is shared by the whole process, so a test that installs one
 * must put the system clock back with setClock(nullptr).
 */
#include <Platform/Dispatch/Dispatch.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

using namespace platform::dispatch;
using std::chrono::milliseconds;

namespace {

class ManualTime : public ::testing::Test {
protected:
    void SetUp() override
    {
        clock_ = std::make_shared<ManualClock>(Clock::TimePoint(std::chrono::hours(1)));
        setClock(clock_);
        queue_ = Queue::makeSerial("com.vantor.test.time");
    }
    // Without this, later tests that wait on real time would be left with a clock nobody advances.
    void TearDown() override { setClock(nullptr); }

    // Moves the clock on and waits until what it fired has run on the queue.
    void advance(milliseconds by)
    {
        clock_->advance(by);
        // The queue is serial, so the empty block runs after everything already released. A failed
        // ASSERT leaves only this helper, not the calling test.
        ASSERT_TRUE(queue_->sync([] {}).has_value());
    }

    // A resumed timer on the test queue.
    std::shared_ptr<Timer> startTimer(std::function<void()> handler, milliseconds delay,
                                      milliseconds interval = milliseconds(0))
    {
        // The caller must keep the returned pointer: dropping it destroys the timer and stops its
        // firings.
        auto timer = Timer::make(queue_);
        timer->setEventHandler(std::move(handler));
        timer->schedule(delay, interval);
        timer->resume();
        return timer;
    }

    struct Step {
        // Counted from the previous step, not from the start of the test.
        int advanceMs;
        int fired;  // firings expected in total after the step
    };
    // Advances through the steps, checking the count after each.
    void expectSteps(const int &fired, std::initializer_list<Step> steps)
    {
        int elapsed = 0;
        for (const Step &step : steps) {
            advance(milliseconds(step.advanceMs));
            elapsed += step.advanceMs;
            EXPECT_EQ(fired, step.fired) << "after " << elapsed << " ms more";
        }
    }

    // Appends `name` to the log, on the queue.
    std::function<void()> record(std::string name)
    {
        // Holds the fixture by raw pointer, so the block must run or be dropped before the fixture
        // is destroyed.
        return [this, name = std::move(name)] { log_.push_back(name); };
    }

    std::shared_ptr<ManualClock> clock_;
    std::shared_ptr<Queue> queue_;
    std::vector<std::string> log_;  // touched only on queue_
};

TEST_F(ManualTime, ClockIsInjected)
{
    EXPECT_EQ(platform::dispatch::clock().get(), clock_.get());
    const auto before = clock_->now();
    clock_->advance(milliseconds(5));
    EXPECT_EQ(clock_->now() - before, milliseconds(5));
}

TEST_F(ManualTime, DelayedBlocksFireInDeadlineOrderOnlyOnceDue)
{
    queue_->asyncAfter(milliseconds(30), record("30"));
    queue_->asyncAfter(milliseconds(10), record("10"));
    queue_->asyncAfter(milliseconds(20), record("20a"));
    // Shares its deadline with 20a, so submission order decides between the two.
    queue_->asyncAfter(milliseconds(20), record("20b"));
    queue_->asyncAfter(milliseconds(0), record("now"));
    // A zero delay is due without the clock moving; this call only syncs.
    advance(milliseconds(0));
    EXPECT_EQ(log_, (std::vector<std::string>{"now"}));
    advance(milliseconds(9));
    EXPECT_EQ(log_, (std::vector<std::string>{"now"}));
    // 9 + 1 reaches exactly 10, and a deadline equal to the current time counts as due.
    advance(milliseconds(1));
    EXPECT_EQ(log_, (std::vector<std::string>{"now", "10"}));
    advance(milliseconds(100));
    EXPECT_EQ(log_, (std::vector<std::string>{"now", "10", "20a", "20b", "30"}));
}

TEST_F(ManualTime, CancelledDelayedItemNeverRuns)
{
    int ran = 0;
    auto item = std::make_shared<WorkItem>([&] { ++ran; });
    queue_->asyncAfter(milliseconds(10), item);
    item->cancel();
    advance(milliseconds(10));
    EXPECT_EQ(ran, 0);
    // Must return although the block was skipped; otherwise the test hangs here.
    item->wait();
}

TEST_F(ManualTime, DelayedWorkForTheMainQueueWaitsForThePump)
{
    int ran = 0;
    Queue::main()->asyncAfter(milliseconds(10), [&] { ++ran; });
    clock_->advance(milliseconds(9));
    EXPECT_EQ(MainQueue::drain(), 0u);
    clock_->advance(milliseconds(1));
    // Coming due only places the block on the main queue; it runs inside drain(), which returns
    // how many blocks it ran.
    EXPECT_EQ(ran, 0);
    EXPECT_EQ(MainQueue::drain(), 1u);
    EXPECT_EQ(ran, 1);
}

TEST_F(ManualTime, DelayedBlockKeepsItsQueueAlive)
{
    std::atomic<int> ran{0};
    auto done = std::make_shared<WorkItem>([] {});
    {
        // The only named reference ends with this scope, so the pending blocks must keep the queue
        // alive themselves.
        auto queue = Queue::makeSerial("com.vantor.test.gone");
        queue->asyncAfter(milliseconds(5), [&] { ++ran; });
        // Queued second with the same deadline on a serial queue, so once done has finished, the
        // counter has been incremented.
        queue->asyncAfter(milliseconds(5), done);
    }
    clock_->advance(milliseconds(5));
    done->wait();
    EXPECT_EQ(ran.load(), 1);
}

TEST_F(ManualTime, RepeatingTimerFiresEachPeriodOnItsQueue)
{
    auto timer = Timer::make(queue_);
    int fired = 0;
    timer->setEventHandler([&] {
        EXPECT_TRUE(queue_->isCurrent());
        ++fired;
    });
    timer->schedule(milliseconds(10), milliseconds(5));
    advance(milliseconds(20));
    EXPECT_EQ(fired, 0) << "a timer is made suspended";
    timer->resume();  // the first deadline passed while suspended: fires at once
    advance(milliseconds(0));
    EXPECT_EQ(fired, 1);

    // The next deadline is the first period boundary after now (t = 25); missed periods
    // fold into one firing (t = 47 covers 40 and 45), and the next is at 50.
    expectSteps(fired, {{4, 1}, {1, 2}, {5, 3}, {17, 4}, {3, 5}});

    // Suspensions are counted: two calls need two resumes, so the first resume below fires
    // nothing.
    timer->suspend();
    timer->suspend();
    advance(milliseconds(50));
    EXPECT_EQ(fired, 5);
    timer->resume();
    advance(milliseconds(0));
    EXPECT_EQ(fired, 5);
    // The balancing resume comes at t = 100, and the boundaries missed from 55 on fold into one
    // firing.
    timer->resume();
    advance(milliseconds(0));
    EXPECT_EQ(fired, 6);

    timer->cancel();
    EXPECT_TRUE(timer->isCancelled());
    advance(milliseconds(100));
    EXPECT_EQ(fired, 6);
}

TEST_F(ManualTime, OneShotTimerFiresOnce)
{
    int fired = 0;
    auto timer = startTimer([&] { ++fired; }, milliseconds(10));
    expectSteps(fired, {{9, 0}, {1, 1}, {100, 1}});
    // Scheduling again re-arms it.
    timer->schedule(milliseconds(10));
    // The new delay counts from t = 110, so the firing is due at 120; the timer is still resumed.
    advance(milliseconds(10));
    EXPECT_EQ(fired, 2);
}

TEST_F(ManualTime, TimersAndDelayedBlocksFireInDeadlineOrder)
{
    auto late = startTimer(record("timer30"), milliseconds(30));
    // Its second deadline would be 110, beyond the 60 ms advanced, so it logs once.
    auto early = startTimer(record("timer10"), milliseconds(10), milliseconds(100));
    queue_->asyncAfter(milliseconds(20), record("after20"));
    advance(milliseconds(60));
    EXPECT_EQ(log_, (std::vector<std::string>{"timer10", "after20", "timer30"}));
}

TEST_F(ManualTime, RescheduleMovesTheDeadline)
{
    int fired = 0;
    auto timer = startTimer([&] { ++fired; }, milliseconds(10));
    advance(milliseconds(5));
    timer->schedule(milliseconds(10));  // now due at 15
    advance(milliseconds(5));
    // t = 10, the original deadline, passes without a firing because schedule() replaced it.
    EXPECT_EQ(fired, 0);
    advance(milliseconds(5));
    EXPECT_EQ(fired, 1);
}

TEST_F(ManualTime, DestroyedOrCancelledTimerStopsPendingFirings)
{
    int fired = 0;
    startTimer([&] { ++fired; }, milliseconds(10), milliseconds(10));  // destroyed at once
    advance(milliseconds(50));
    EXPECT_EQ(fired, 0);

    // A firing already queued behind a suspended queue does not run after cancel.
    auto timer = startTimer([&] { ++fired; }, milliseconds(10));
    queue_->suspend();
    // The clock is moved directly because advance() would also sync on the queue, which is
    // suspended here.
    clock_->advance(milliseconds(10));
    timer->cancel();
    queue_->resume();
    advance(milliseconds(0));
    EXPECT_EQ(fired, 0);
}

TEST(SystemTime, DelayedBlockRunsAfterRealDelay)
{
    auto queue = Queue::makeSerial("com.vantor.test.real");
    const auto start = platform::dispatch::clock()->now();
    Clock::TimePoint ranAt{};
    auto item = std::make_shared<WorkItem>([&] { ranAt = platform::dispatch::clock()->now(); });
    queue->asyncAfter(milliseconds(20), item);
    item->wait();
    // Only a lower bound is checked, since a loaded machine may run the block much later.
    EXPECT_GE(ranAt - start, milliseconds(20));
}

TEST(SystemTime, RepeatingTimerOnRealTime)
{
    auto queue = Queue::makeSerial("com.vantor.test.real-timer");
    std::atomic<int> fired{0};
    auto third = std::make_shared<WorkItem>([] {});
    auto timer = Timer::make(queue);
    timer->setEventHandler([&] {
        // Equality queues the item once, even if the timer fires again before cancel(); for the
        // same reason the final check allows more than 3.
        if (++fired == 3)
            queue->async(third);
    });
    timer->schedule(milliseconds(1), milliseconds(2));
    timer->resume();
    third->wait();
    timer->cancel();
    EXPECT_GE(fired.load(), 3);
}

}  // namespace

namespace {

TEST(ClockSwitch, WorkWaitsForItsOwnClockAndDiesWithIt)
{
    auto manual = std::make_shared<ManualClock>();
    setClock(manual);
    auto queue = Queue::makeSerial("com.vantor.test.switch");
    std::atomic<int> ran{0};
    queue->asyncAfter(milliseconds(10), [&] { ++ran; });

    // The system clock reads far beyond the manual deadline: the block must still wait.
    setClock(nullptr);
    auto onSystem = std::make_shared<WorkItem>([] {});
    queue->asyncAfter(milliseconds(1), onSystem);
    onSystem->wait();
    ASSERT_TRUE(queue->sync([] {}).has_value());
    EXPECT_EQ(ran.load(), 0);

    // The block stayed with this clock, and the real time spent above did not count towards its 10
    // ms.
    setClock(manual);
    manual->advance(milliseconds(10));
    ASSERT_TRUE(queue->sync([] {}).has_value());
    EXPECT_EQ(ran.load(), 1);

    // Work left on a clock that goes away is dropped with it, captures and all.
    auto token = std::make_shared<int>(0);
    const std::weak_ptr<int> alive = token;
    queue->asyncAfter(milliseconds(10), [token] { ADD_FAILURE() << "dropped work ran"; });
    // Leaves the pending block as the sole owner of the token, so the weak pointer shows when that
    // block is destroyed.
    token.reset();
    setClock(nullptr);
    manual.reset();
    EXPECT_FALSE(alive.expired());  // until the scheduler next looks
    // Scheduling makes the scheduler look and discard the dead clock's work before the call
    // returns, so the next check needs no wait.
    queue->asyncAfter(milliseconds(1), onSystem);
    EXPECT_TRUE(alive.expired());
}

TEST(ClockSwitch, HugeDelaysDoNotOverflow)
{
    auto manual = std::make_shared<ManualClock>(Clock::TimePoint(std::chrono::hours(1)));
    setClock(manual);
    auto queue = Queue::makeSerial("com.vantor.test.huge");
    std::atomic<int> ran{0};
    // The clock starts at one hour, so a plain sum of now and the maximum would overflow; a
    // wrapped deadline would lie in the past and fire.
    queue->asyncAfter(Duration::max(), [&] { ++ran; });
    auto timer = Timer::make(queue);
    timer->setEventHandler([&] { ++ran; });
    // Puts both the first deadline and the period at the limit.
    timer->schedule(Duration::max(), Duration::max());
    timer->resume();
    manual->advance(std::chrono::hours(24 * 365));
    ASSERT_TRUE(queue->sync([] {}).has_value());
    EXPECT_EQ(ran.load(), 0);
    setClock(nullptr);
}

}  // namespace
