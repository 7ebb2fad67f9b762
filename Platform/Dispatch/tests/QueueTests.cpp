/*
 * Exercises dispatch queues from the outside: order, exclusion, refused deadlocks, idle waits,
 * suspension, the main queue, barriers, work items, specifics, lifetime and asyncHereWhenIdle().
 * Blocks mostly record into locals captured by reference, so a test waits for them through
 * flush(), an item's wait(), a latch or a pump before it reads those locals or returns. Main-queue
 * blocks run when the main thread, on which the tests expect to run, drains or pumps. Latches
 * force the interleavings that matter, and probe queues or short sleeps give work that must stay
 * back a chance to show itself.
 */
#include <Platform/Dispatch/Dispatch.h>
#include <Platform/Dispatch/Idle.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <latch>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace platform::dispatch;

namespace {

// Waits for every block submitted so far to a serial queue.
void flush(const std::shared_ptr<Queue> &queue)
{
    // The barrier is queued behind the earlier blocks, so they have ended when it returns. A
    // failed ASSERT here leaves flush() only; the calling test goes on.
    ASSERT_TRUE(queue->syncBarrier([] {}).has_value());
}

// Six threads submit 2000 numbered blocks each. Blocks of different threads may interleave in any
// way, but the numbers of one thread must come out as 0, 1, 2 and so on.
TEST(SerialQueue, KeepsEachSubmittersOrderAndRunsOneBlockAtATime)
{
    auto queue = Queue::makeSerial("com.vantor.test.serial");
    EXPECT_EQ(queue->label(), "com.vantor.test.serial");
    EXPECT_EQ(queue->kind(), Queue::Kind::serial);
    constexpr int kThreads = 6;
    constexpr int kBlocks = 2000;
    std::vector<std::pair<int, int>> seen;  // touched only by blocks of the queue
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kBlocks; ++i) {
                queue->async([&, t, i] {
                    // fetch_add returns the count from before the addition, so anything but 0
                    // means that another block was still between its own fetch_add and fetch_sub.
                    if (inside.fetch_add(1) != 0)
                        overlapped = true;
                    seen.emplace_back(t, i);
                    inside.fetch_sub(1);
                });
            }
        });
    }
    for (auto &thread : threads)
        thread.join();
    // The joins end the submitting only. Blocks may still be queued, and `seen` is a plain vector,
    // so it must not be read before the flush.
    flush(queue);
    EXPECT_FALSE(overlapped);
    ASSERT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kBlocks));
    // next[t] is the number expected next from thread t. After (0,0), (1,0), (0,1) it holds 2 for
    // thread 0 and 1 for thread 1; a further (0,3) would fail, since 2 was skipped.
    std::vector<int> next(kThreads, 0);
    for (const auto &[t, i] : seen)
        ASSERT_EQ(i, next[t]++) << "thread " << t;
}

TEST(SerialQueue, SyncRunsAfterEarlierBlocksOnTheCallersThread)
{
    auto queue = Queue::makeSerial("com.vantor.test.sync");
    // Needs no lock although two threads or more write to it: the queue runs the async blocks and
    // the sync block strictly one after another.
    std::vector<int> order;
    for (int i = 0; i < 100; ++i)
        queue->async([&, i] { order.push_back(i); });
    std::thread::id ranOn;
    ASSERT_TRUE(queue->sync([&] {
        order.push_back(100);
        ranOn = std::this_thread::get_id();
        EXPECT_TRUE(queue->isCurrent());
        EXPECT_EQ(Queue::current(), queue);
    }).has_value());
    // Position equals value for all 101 entries, so the sync block, which ran on this thread,
    // overtook none of the 100 blocks queued before it.
    ASSERT_EQ(order.size(), 101u);
    for (int i = 0; i <= 100; ++i)
        EXPECT_EQ(order[i], i);
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    // The queue counts as current for the length of the block and no longer.
    EXPECT_FALSE(queue->isCurrent());
}

TEST(SerialQueue, SyncPropagatesTheBlocksException)
{
    auto queue = Queue::makeSerial("com.vantor.test.throw");
    // sync() has a waiting caller, so the exception comes out of the call itself and not on some
    // pool thread.
    EXPECT_THROW((void)queue->sync([] { throw std::runtime_error("boom"); }), std::runtime_error);
    // The queue was released: later work runs.
    int ran = 0;
    ASSERT_TRUE(queue->sync([&] { ++ran; }).has_value());
    EXPECT_EQ(ran, 1);
}

TEST(SerialQueue, AThrowingAsyncBlockDoesNotStopTheQueue)
{
    auto queue = Queue::makeSerial("com.vantor.test.throw-async");
    int ran = 0;
    // Nobody waits for this block, so its exception has to end with it. The block after it shows
    // that the queue went on.
    queue->async([] { throw std::runtime_error("boom"); });
    queue->async([&] { ++ran; });
    flush(queue);
    EXPECT_EQ(ran, 1);
}

// ---- deadlock detection ----

struct DeadlockCase {
    // Also becomes part of the test's name, so it has to be unique within the suite and made of
    // letters, digits or underscores.
    const char *name;
    // Runs inside a block of `a` and returns the result of the one sync that has to be refused.
    std::function<std::expected<void, DispatchError>(const std::shared_ptr<Queue> &a,
                                                       const std::shared_ptr<Queue> &b)>
        run;
};

// The case's name, not its bytes: the test's listed name must not change from run to run.
void PrintTo(const DeadlockCase &deadlockCase, std::ostream *out)
{
    *out << deadlockCase.name;
}

class SyncDeadlock : public ::testing::TestWithParam<DeadlockCase> {};

// Each case runs in a block of `a`, once with serial and once with concurrent queues. A broken
// detection shows up as a hang in wait(), or as the "ran" failure if the inner block is let
// through.
TEST_P(SyncDeadlock, IsRefusedInsteadOfHanging)
{
    const auto kinds = {Queue::Kind::serial, Queue::Kind::concurrent};
    for (const auto kind : kinds) {
        SCOPED_TRACE(kind == Queue::Kind::serial ? "serial" : "concurrent");
        auto make = [kind](std::string label) {
            return kind == Queue::Kind::serial ? Queue::makeSerial(std::move(label))
                                               : Queue::makeConcurrent(std::move(label));
        };
        auto a = make("com.vantor.test.a");
        auto b = make("com.vantor.test.b");
        // A default std::expected<void, E> holds success, so a case that failed to assign it would
        // be caught by the ASSERT_FALSE below.
        std::expected<void, DispatchError> inner;
        WorkItem item([&] { inner = GetParam().run(a, b); });
        // Shared because two sides need the item: the queue to run it and this test to wait for
        // it. `inner` may be read once wait() has returned.
        auto shared = std::make_shared<WorkItem>(std::move(item));
        a->async(shared);
        shared->wait();
        ASSERT_FALSE(inner.has_value());
        EXPECT_EQ(inner.error(), DispatchError::deadlock);
        EXPECT_STRNE(text(inner.error()), "");
        // Both queues still work afterwards.
        int ran = 0;
        // A refused sync must leave nothing behind. If a slot or a waiting edge were still on
        // record, one of these calls would be refused or hang.
        ASSERT_TRUE(a->sync([&] { ++ran; }).has_value());
        ASSERT_TRUE(b->sync([&] { ++ran; }).has_value());
        EXPECT_EQ(ran, 2);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SyncDeadlock,
    ::testing::Values(
        DeadlockCase{"syncOnOwnQueue", [](auto &a, auto &) { return a->sync([] { ADD_FAILURE() << "ran"; }); }},
        DeadlockCase{"syncBarrierOnOwnQueue",
                     [](auto &a, auto &) { return a->syncBarrier([] { ADD_FAILURE() << "ran"; }); }},
        DeadlockCase{"syncThroughAnotherQueue",
                     [](auto &a, auto &b) {
                         // The chain is a, b, then a again. The sync onto `b` is legitimate and
                         // succeeds; the one inside it closes the cycle, so that is the result
                         // handed back.
                         std::expected<void, DispatchError> inner;
                         EXPECT_TRUE(b->sync([&] { inner = a->sync([] { ADD_FAILURE() << "ran"; }); }).has_value());
                         return inner;
                     }}),
    [](const auto &info) { return std::string(info.param.name); });

// Two threads each hold one queue and want the other's. The sync that would close the cycle is
// refused, its block then ends and frees its queue, and the remaining sync can run. That makes one
// refusal and one run in every round.
TEST(SyncDeadlockAcrossThreads, OneOfTwoQueuesSyncingOntoEachOtherIsRefused)
{
    // Which side is refused depends on timing, so the race is repeated.
    for (int round = 0; round < 20; ++round) {
        auto a = Queue::makeSerial("com.vantor.test.cross-a");
        auto b = Queue::makeSerial("com.vantor.test.cross-b");
        // Makes both blocks hold their queues before either syncs. Without it one block could be
        // over before the other began, and both syncs would succeed.
        std::latch bothRunning(2);
        std::atomic<int> refused{0};
        std::atomic<int> ran{0};
        // Each block holds its queue and syncs onto the other one.
        auto syncOnto = [&](std::shared_ptr<Queue> other) {
            // `other` is copied, as the parameter is gone by the time the item runs. The captured
            // references stay valid because the round ends after both waits.
            return std::make_shared<WorkItem>([&, other] {
                bothRunning.arrive_and_wait();
                const auto result = other->sync([&] { ++ran; });
                if (!result) {
                    EXPECT_EQ(result.error(), DispatchError::deadlock);
                    ++refused;
                }
            });
        };
        auto onA = syncOnto(b);
        auto onB = syncOnto(a);
        a->async(onA);
        b->async(onB);
        onA->wait();
        onB->wait();
        EXPECT_EQ(refused.load(), 1);
        EXPECT_EQ(ran.load(), 1);
    }
}

// Here the main thread plays the part of one queue: it waits for `queue` while the block holding
// that queue waits for the main thread.
TEST(SyncDeadlockAcrossThreads, ThroughTheMainThreadIsRefused)
{
    for (int round = 0; round < 20; ++round) {
        auto queue = Queue::makeSerial("com.vantor.test.cross-main");
        std::latch bothRunning(2);
        std::atomic<bool> done{false};
        std::optional<std::expected<void, DispatchError>> fromQueue;
        queue->async([&] {
            bothRunning.arrive_and_wait();
            fromQueue = Queue::main()->sync([] {});
            done = true;
        });
        // Once this returns the block is known to be running, so the sync below meets a held
        // queue.
        bothRunning.arrive_and_wait();
        const auto fromMain = queue->sync([] {});
        // If the main thread's sync was the refused one, the block is still waiting for the main
        // queue and this pump is what frees it. `done` is set after fromQueue, so fromQueue may be
        // read afterwards.
        ASSERT_TRUE(MainQueue::runUntil([&] { return done.load(); }));
        ASSERT_TRUE(fromQueue.has_value());
        EXPECT_NE(fromMain.has_value(), fromQueue->has_value()) << "exactly one of the two is refused";
    }
}

TEST(MainQueueSync, FromTheMainThreadIsRefused)
{
    ASSERT_TRUE(MainQueue::isMainThread());
    // The main thread would have to run the block itself, so waiting for it here could not end.
    const auto result = Queue::main()->sync([] { ADD_FAILURE() << "ran"; });
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), DispatchError::deadlock);
}

TEST(MainQueueSync, FromAWorkerRunsWhenTheMainThreadPumps)
{
    auto queue = Queue::makeSerial("com.vantor.test.to-main");
    std::atomic<bool> done{false};
    std::thread::id ranOn;
    queue->async([&] {
        // Unlike a sync onto a serial queue, the block does not run on the waiting worker: it is
        // handed to the main thread and runs inside runUntil() below.
        EXPECT_TRUE(Queue::main()->sync([&] { ranOn = std::this_thread::get_id(); }).has_value());
        done = true;
    });
    EXPECT_TRUE(MainQueue::runUntil([&] { return done.load(); }));
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

// ---- many queues syncing onto one: the pool must not starve ----

TEST(Pool, BlocksSyncingOntoABusyQueueDoNotStarveIt)
{
    auto shared = Queue::makeSerial("com.vantor.test.shared");
    // Many more blocking callers than a pool would normally have threads for. If each waiting
    // block used up a thread for good, none would be left for the async blocks of `shared`, and
    // the test would hang.
    constexpr int kQueues = 64;
    std::vector<std::shared_ptr<Queue>> queues;
    std::latch finished(kQueues);
    std::atomic<int> total{0};
    shared->suspend();  // every block below blocks in sync until the shared queue resumes
    for (int i = 0; i < kQueues; ++i) {
        queues.push_back(Queue::makeSerial("com.vantor.test.q" + std::to_string(i)));
        queues.back()->async([&] {
            // This one needs a pool thread, whereas the sync block after it can run on its waiting
            // caller. The sync has to wait for it, so a starved pool would get stuck here.
            shared->async([&] { total += 1; });
            EXPECT_TRUE(shared->sync([&] { total += 100; }).has_value());
            finished.count_down();
        });
    }
    shared->resume();
    finished.wait();
    // Each of the 64 blocks adds 1 and then 100, giving 6464. The latch falls after the sync, and
    // the sync comes after the async block, so the sum is complete by now.
    EXPECT_EQ(total.load(), kQueues * 101);
}

// The wait an exiting process makes: for blocks running or queued on the pool, for
// main-queue work they leave behind (pumped when the caller is the main thread), and
// not past its bound for a block that does not end.
TEST(Pool, WaitUntilIdleWaitsForRunningAndQueuedWork)
{
    auto queue = Queue::makeSerial("com.vantor.test.idle");
    std::atomic<int> steps{0};
    std::atomic<bool> mainRan{false};
    // The sleep keeps the first block running when the wait begins. It then queues a second block,
    // which posts to the main queue, so a wait that looked at the pool just once would return with
    // steps or mainRan unfinished.
    queue->async([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ++steps;
        queue->async([&] {
            ++steps;
            Queue::main()->async([&] { mainRan = true; });
        });
    });
    EXPECT_TRUE(waitUntilIdle(std::chrono::seconds(10)));
    EXPECT_EQ(steps.load(), 2);
    EXPECT_TRUE(mainRan.load()) << "the main thread pumps the main queue while it waits";

    std::latch release(1);
    // Keeps the queue busy for as long as the test likes, so that the next wait has to run into
    // its bound.
    queue->async([&] { release.wait(); });
    const auto began = std::chrono::steady_clock::now();
    EXPECT_FALSE(waitUntilIdle(std::chrono::milliseconds(100)));
    // Checks the time as well, since a wait that gave up at once would also have returned false.
    EXPECT_GE(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(100));
    // Off the main thread the pool alone is waited for.
    auto waiter = std::async(std::launch::async, [] { return waitUntilIdle(std::chrono::seconds(10)); });
    // Still no answer after 50 ms, because the block sits in release.wait(). The count_down()
    // below is what lets the waiter finish with true.
    EXPECT_EQ(waiter.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    release.count_down();
    EXPECT_TRUE(waiter.get());

    // Work on threads of another layer counts while its hold lives; a moved hold is
    // still one hold, released once.
    auto hold = std::make_unique<BusyHold>();
    BusyHold moved = std::move(*hold);
    // Destroys the hold that was moved from. It has nothing left to release, so the wait below
    // must still find the layer busy.
    hold.reset();
    EXPECT_FALSE(waitUntilIdle(std::chrono::milliseconds(20)));
    {
        // Takes the hold into this scope, whose end releases it. `moved` lives on until the end of
        // the test and must not release a second time.
        BusyHold released = std::move(moved);
    }
    EXPECT_TRUE(waitUntilIdle(std::chrono::seconds(10)));
}

// On the main thread too, the pool-only wait leaves the main queue alone: a block
// queued there stays queued, and a block of the pool that hands work to the main
// queue has ended once it has handed it over.
TEST(Pool, WaitUntilPoolIdleNeverRunsTheMainQueue)
{
    ASSERT_TRUE(MainQueue::isMainThread());
    // Clears out whatever earlier tests left behind, so that mainRan depends on this test's block
    // alone.
    MainQueue::drain();
    auto queue = Queue::makeSerial("com.vantor.test.pool-idle");
    std::atomic<bool> pooled{false}, mainRan{false};
    queue->async([&] {
        // Makes it likely that the wait starts while the block is still running and has yet to
        // post to the main queue.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        pooled = true;
        Queue::main()->async([&] { mainRan = true; });
    });
    EXPECT_TRUE(waitUntilPoolIdle(std::chrono::seconds(10)));
    EXPECT_TRUE(pooled.load());
    EXPECT_FALSE(mainRan.load()) << "the main queue is not pumped";
    // Shows that the block had merely been held back. It also has to run before the test returns,
    // since it refers to mainRan.
    MainQueue::drain();
    EXPECT_TRUE(mainRan.load());

    std::latch release(1);
    queue->async([&] { release.wait(); });
    EXPECT_FALSE(waitUntilPoolIdle(std::chrono::milliseconds(50)));
    release.count_down();
    // Waits for the block to leave the latch, which lives on this stack, before the test returns.
    EXPECT_TRUE(waitUntilPoolIdle(std::chrono::seconds(10)));
}

// A counted thread is busy from its start until it has run its work and destroyed
// what the work captured (here a capture whose destructor waits), also detached.
TEST(Idle, CountedThreadIsBusyUntilItHasLetGoOfItsWork)
{
    // `ran` says that the work was called, `destroying` that its capture's destructor has begun,
    // and `leave` lets that destructor finish.
    std::latch ran(1), destroying(1), leave(1);
    // Stands for a capture that is slow to destroy. It can be moved but not copied, so at any time
    // a single object carries the owner flag.
    struct Capture {
        std::latch *destroying, *leave;
        bool owner = true;
        Capture(std::latch *d, std::latch *l) : destroying(d), leave(l) {}
        // Hands the owner flag on. Without that, each shell left over from a move would block in
        // leave->wait() and count the latch of one down again.
        Capture(Capture &&other) noexcept
            : destroying(other.destroying), leave(other.leave), owner(std::exchange(other.owner, false))
        {
        }
        ~Capture()
        {
            if (!owner)
                return;
            destroying->count_down();
            leave->wait();
        }
    };
    // Detached, so there is no join to tell when the thread is finished; the idle count is the
    // only witness.
    startCountedThread([capture = Capture(&destroying, &leave), &ran] { ran.count_down(); }).detach();
    ran.wait();
    destroying.wait();
    EXPECT_FALSE(waitUntilIdle(std::chrono::milliseconds(20))) << "its capture is being destroyed";
    leave.count_down();
    // The destructor uses latches on this stack, so the test must not return before the thread has
    // let go of them.
    EXPECT_TRUE(waitUntilIdle(std::chrono::seconds(10)));
}

// ---- suspension ----

TEST(Suspension, HoldsWorkBackUntilResumedAsOftenAsSuspended)
{
    auto queue = Queue::makeSerial("com.vantor.test.suspend");
    // This queue is not suspended. When its flushes get through, the pool had threads to spare,
    // and the blocks of `queue` were held back by the suspension alone.
    auto probe = Queue::makeSerial("com.vantor.test.probe");
    std::atomic<int> ran{0};
    queue->suspend();
    queue->suspend();
    EXPECT_TRUE(queue->isSuspended());
    for (int i = 0; i < 10; ++i)
        queue->async([&] { ++ran; });
    // Give the pool a chance to (wrongly) run them.
    for (int i = 0; i < 50; ++i)
        flush(probe);
    EXPECT_EQ(ran.load(), 0);
    // Two suspends and one resume leave a count of one, so the queue must still hold its work
    // back.
    queue->resume();
    EXPECT_TRUE(queue->isSuspended());
    for (int i = 0; i < 50; ++i)
        flush(probe);
    EXPECT_EQ(ran.load(), 0);

    // A sync caller waits for the resumption too.
    std::atomic<bool> syncDone{false};
    std::thread caller([&] {
        // The ten blocks were queued before this thread was started, so the sync block must find
        // all ten done, whether the caller arrives before or after the resume.
        EXPECT_TRUE(queue->sync([&] { EXPECT_EQ(ran.load(), 10); }).has_value());
        syncDone = true;
    });
    queue->resume();
    caller.join();
    EXPECT_TRUE(syncDone);
    EXPECT_FALSE(queue->isSuspended());
    EXPECT_EQ(ran.load(), 10);
}

// Suspending does not interrupt what is running; it stops the queue from starting its next block.
TEST(Suspension, ARunningBlockFinishesAndTheNextWaits)
{
    auto queue = Queue::makeSerial("com.vantor.test.suspend-running");
    std::latch started(1);
    std::latch release(1);
    std::atomic<int> after{0};
    queue->async([&] {
        started.count_down();
        release.wait();
    });
    queue->async([&] { ++after; });
    // Makes sure the first block is already running. Otherwise the suspension could hold back both
    // blocks and show nothing about a running one.
    started.wait();
    queue->suspend();
    // The first block ends now, at a moment when the queue is suspended, so its end must not start
    // the block behind it.
    release.count_down();
    auto probe = Queue::makeSerial("com.vantor.test.probe2");
    for (int i = 0; i < 50; ++i)
        flush(probe);
    EXPECT_EQ(after.load(), 0);
    queue->resume();
    flush(queue);
    EXPECT_EQ(after.load(), 1);
}

TEST(Suspension, ExtraResumeIsIgnored)
{
    auto queue = Queue::makeSerial("com.vantor.test.resume");
    queue->resume();  // logged, no effect
    queue->suspend();
    std::atomic<int> ran{0};
    queue->async([&] { ++ran; });
    // Had the extra resume been saved up, the suspend would have cancelled out against it, and
    // this would be false.
    EXPECT_TRUE(queue->isSuspended());
    queue->resume();
    flush(queue);
    EXPECT_EQ(ran.load(), 1);
}

// ---- main queue ----

class MainQueueTest : public ::testing::Test {
protected:
    // There is one main queue for the whole process, so blocks left by an earlier test would spoil
    // the counts that drain() returns here.
    void SetUp() override { MainQueue::drain(); }
    void TearDown() override
    {
        // The handler goes first: the drain below may run blocks that post again, and a handler
        // that refers to locals of the finished test body must not be called then.
        MainQueue::setWakeHandler({});
        MainQueue::drain();
    }
};

TEST_F(MainQueueTest, RunsOnlyWhenPumped)
{
    std::atomic<int> wakes{0};
    MainQueue::setWakeHandler([&] { ++wakes; });
    std::vector<int> order;
    auto main = Queue::main();
    EXPECT_TRUE(main->isCurrent());  // the main thread counts as on the main queue
    EXPECT_EQ(Queue::current(), main);
    main->async([&] {
        order.push_back(1);
        main->async([&] { order.push_back(3); });  // enqueued while draining: runs in the same drain
    });
    main->async([&] { order.push_back(2); });
    // Both calls have already been made although nothing was drained, so posting itself triggers
    // the handler.
    EXPECT_EQ(wakes.load(), 2);
    // Posted from a worker thread.
    std::thread([&] { main->async([&] { order.push_back(4); }); }).join();
    // Neither posting nor waking runs a block, even when the post comes from the main thread.
    EXPECT_TRUE(order.empty());
    // Three blocks were posted from outside, and the one queued by the first of them is counted in
    // the same drain.
    EXPECT_EQ(MainQueue::drain(), 4u);
    // 3 was enqueued while draining, after 4.
    EXPECT_EQ(order, (std::vector<int>{1, 2, 4, 3}));
    EXPECT_EQ(MainQueue::drain(), 0u);
}

TEST_F(MainQueueTest, SuspendedMainQueueIsNotDrained)
{
    auto main = Queue::main();
    int ran = 0;
    main->suspend();
    main->async([&] { ++ran; });
    // The block is queued, but drain() returns 0 at once instead of waiting for the resumption.
    EXPECT_EQ(MainQueue::drain(), 0u);
    main->resume();
    EXPECT_EQ(MainQueue::drain(), 1u);
    EXPECT_EQ(ran, 1);
}

// Each hop goes from the main queue to a worker and back, so the main queue runs empty in between.
// runUntil() has to keep waiting through those gaps and must not stop at the first empty drain.
TEST_F(MainQueueTest, RunUntilPumpsUntilTheConditionHolds)
{
    auto worker = Queue::makeSerial("com.vantor.test.worker");
    int hops = 0;
    std::function<void()> hop = [&] {
        // The twentieth hop posts nothing further, so no block refers to `hop` any more once the
        // condition holds. `hops` can be a plain int because only the main thread touches it.
        if (++hops < 20)
            worker->async([&] { Queue::main()->async(hop); });
    };
    Queue::main()->async(hop);
    EXPECT_TRUE(MainQueue::runUntil([&] { return hops == 20; }));
    // With a condition that does not come true, the bound ends the wait and the result is false.
    EXPECT_FALSE(MainQueue::runUntil([] { return false; }, std::chrono::milliseconds(1)));
}

TEST_F(MainQueueTest, DrainOffTheMainThreadRunsNothing)
{
    int ran = 0;
    Queue::main()->async([&] { ++ran; });
    // Starts at a value that drain() could not return here, so the 0 checked below must come from
    // the call.
    std::size_t drained = 99;
    std::thread([&] {
        EXPECT_FALSE(MainQueue::isMainThread());
        drained = MainQueue::drain();
    }).join();
    EXPECT_EQ(drained, 0u);
    EXPECT_EQ(ran, 0);
    // The block was left in the queue by the other thread's attempt and is still there for the
    // main thread. Running it now also keeps it from outliving `ran`.
    EXPECT_EQ(MainQueue::drain(), 1u);
}

// ---- concurrent queues and barriers ----

TEST(ConcurrentQueue, BarrierRunsAloneBetweenTheReadersBeforeAndAfterIt)
{
    auto queue = Queue::makeConcurrent("com.vantor.test.concurrent");
    EXPECT_EQ(queue->kind(), Queue::Kind::concurrent);
    // Every round queues 50 readers and then one barrier that counts as a write. A reader of round
    // 3 must therefore see exactly 3 finished writes: fewer means it passed a barrier, more means
    // a barrier passed it.
    constexpr int kRounds = 20;
    constexpr int kReaders = 50;
    std::atomic<int> readersRunning{0};
    std::atomic<int> barriersRunning{0};
    std::atomic<int> finishedWrites{0};
    std::atomic<bool> violated{false};
    // Needed because readers of one round may run side by side.
    std::mutex seenMutex;
    std::vector<std::pair<int, int>> seen;  // (round, writes seen by a reader of that round)
    for (int round = 0; round < kRounds; ++round) {
        for (int r = 0; r < kReaders; ++r) {
            queue->async([&, round] {
                ++readersRunning;
                if (barriersRunning.load() != 0)
                    violated = true;
                const int writes = finishedWrites.load();
                {
                    std::lock_guard lock(seenMutex);
                    seen.emplace_back(round, writes);
                }
                --readersRunning;
            });
        }
        queue->asyncBarrier([&] {
            // Either condition breaks the barrier's promise: a count above 0 before the addition
            // means another barrier is running, and a reader still counted means one runs beside
            // it.
            if (barriersRunning.fetch_add(1) != 0 || readersRunning.load() != 0)
                violated = true;
            ++finishedWrites;
            --barriersRunning;
        });
    }
    // A last barrier behind everything else: when it returns, all readers and writes are over and
    // `seen` can be read without the mutex.
    ASSERT_TRUE(queue->syncBarrier([&] { EXPECT_EQ(readersRunning.load(), 0); }).has_value());
    EXPECT_FALSE(violated);
    EXPECT_EQ(finishedWrites.load(), kRounds);
    ASSERT_EQ(seen.size(), static_cast<std::size_t>(kRounds * kReaders));
    // Readers of round n ran after the n barriers before them and before the next one.
    for (const auto &[round, writes] : seen)
        EXPECT_EQ(writes, round);
}

TEST(ConcurrentQueue, RunsBlocksAtTheSameTime)
{
    // Each block waits until the other one has started. A queue that ran one block at
    // a time would leave the first waiting in vain: the waits are bounded, so such a
    // queue fails here with a message instead of hanging the test.
    struct Meeting {
        std::mutex mutex;
        std::condition_variable arrived;
        int count = 0;
        // One promise per block, because a future can be waited for with a bound.
        std::promise<bool> met[2];
    };
    // Shared with the blocks, so a block that comes late still has a Meeting to use after the test
    // has given up and returned.
    auto meeting = std::make_shared<Meeting>();
    // Taken before any block is submitted, while this thread is the only one to touch the
    // promises.
    std::future<bool> met[2] = {meeting->met[0].get_future(), meeting->met[1].get_future()};
    auto queue = Queue::makeConcurrent("com.vantor.test.parallel");
    for (int i = 0; i < 2; ++i) {
        queue->async([meeting, i] {
            std::unique_lock lock(meeting->mutex);
            ++meeting->count;
            meeting->arrived.notify_all();
            // The wait gives up the mutex, which is what lets the other block in to raise the
            // count to 2. The predicate covers the block that arrives second, finds the count at 2
            // and needs no further notification.
            const bool both = meeting->arrived.wait_for(lock, std::chrono::seconds(60), [&] { return meeting->count == 2; });
            meeting->met[i].set_value(both);
        });
    }
    for (int i = 0; i < 2; ++i) {
        // Twice the 60 s of the blocks' own wait, so a block that waited in vain gets to report
        // false before this limit strikes.
        ASSERT_EQ(met[i].wait_for(std::chrono::seconds(120)), std::future_status::ready)
            << "block " << i << " did not run within 120 s";
        EXPECT_TRUE(met[i].get()) << "block " << i << " waited 60 s for the other one to start: the queue ran them one at a time";
    }
}

TEST(ConcurrentQueue, GlobalQueuesAreOnePerClassAndConcurrent)
{
    const QualityOfService classes[] = {QualityOfService::background, QualityOfService::utility,
                                        QualityOfService::standard, QualityOfService::userInitiated,
                                        QualityOfService::userInteractive};
    std::vector<std::shared_ptr<Queue>> seen;
    for (const auto qos : classes) {
        auto queue = Queue::global(qos);
        EXPECT_EQ(queue, Queue::global(qos));
        EXPECT_EQ(queue->kind(), Queue::Kind::concurrent);
        // Asking twice for a class gives the same object, and it is not among the queues of the
        // earlier classes, so no two classes share one.
        EXPECT_EQ(std::count(seen.begin(), seen.end(), queue), 0);
        seen.push_back(queue);
    }
    // Leaving out the class means `standard`, although that queue's label ends in "default".
    EXPECT_EQ(Queue::global(), Queue::global(QualityOfService::standard));
    EXPECT_EQ(Queue::global()->label(), "com.vantor.global.default");
}

TEST(ConcurrentQueue, SyncReadWaitsForAnEarlierBarrier)
{
    auto queue = Queue::makeConcurrent("com.vantor.test.rw");
    int value = 0;
    // `value` is a plain int. The test relies on the barrier being over before the sync block
    // starts, which also orders this write before the read.
    queue->asyncBarrier([&] { value = 42; });
    int read = 0;
    ASSERT_TRUE(queue->sync([&] { read = value; }).has_value());
    EXPECT_EQ(read, 42);
}

// ---- work items ----

TEST(WorkItemTest, CancelledBeforeStartNeverRuns)
{
    auto queue = Queue::makeSerial("com.vantor.test.items");
    // Keeps the item from starting before cancel() is called.
    queue->suspend();
    int ran = 0;
    auto item = std::make_shared<WorkItem>([&] { ++ran; });
    queue->async(item);
    item->cancel();
    EXPECT_TRUE(item->isCancelled());
    item->wait();  // returns: cancelled before running
    queue->resume();
    // The resumed queue now reaches the cancelled item and has to pass over it without running the
    // block.
    flush(queue);
    EXPECT_EQ(ran, 0);
}

TEST(WorkItemTest, WaitReturnsAfterTheBlockRanAndItRunsOnce)
{
    auto queue = Queue::makeConcurrent("com.vantor.test.items2");
    std::atomic<int> ran{0};
    auto item = std::make_shared<WorkItem>([&] { ++ran; });
    queue->async(item);
    // The same item a second time, on a concurrent queue, so two threads may come upon it at once.
    // One of them runs the block and the other must leave it alone.
    queue->async(item);
    item->wait();
    EXPECT_GE(ran.load(), 1);
    // wait() returns after the first run, when the second submission may still be queued. The
    // barrier lets that one go by as well, so the count of 1 is final.
    ASSERT_TRUE(queue->syncBarrier([] {}).has_value());
    EXPECT_EQ(ran.load(), 1);
    item->cancel();  // too late: nothing changes but the flag
    EXPECT_TRUE(item->isCancelled());
    // An item that has already run does not block a waiter, even after the late cancel.
    item->wait();
}

// cancel() prevents a start but does not stop a block that is under way, and wait() must then hold
// out until that block has ended.
TEST(WorkItemTest, CancelWhileRunningLetsTheBlockFinish)
{
    auto queue = Queue::makeSerial("com.vantor.test.items3");
    std::latch started(1);
    std::latch release(1);
    std::atomic<bool> finished{false};
    auto item = std::make_shared<WorkItem>([&] {
        started.count_down();
        release.wait();
        finished = true;
    });
    queue->async(item);
    // Without this the cancel could come before the start, and the block would not run at all.
    started.wait();
    item->cancel();
    release.count_down();
    item->wait();
    EXPECT_TRUE(finished);
}

// ---- specifics and the current queue ----

TEST(Specifics, AreReadForTheQueueTheCallerRunsOn)
{
    // The address is the key, not the number stored there: two statics give two different keys
    // although both hold 0.
    static const int keyStorage = 0;
    const Queue::SpecificKey key = &keyStorage;
    static const int otherKeyStorage = 0;
    const Queue::SpecificKey otherKey = &otherKeyStorage;
    auto camera = Queue::makeSerial("com.vantor.test.camera");
    auto other = Queue::makeSerial("com.vantor.test.other");
    // 0 is a value like any other and must not be mistaken for a missing one, which reads as
    // nullopt.
    camera->setSpecific(key, 0);
    Queue::main()->setSpecific(key, 255);
    EXPECT_EQ(camera->specific(key), 0);
    EXPECT_EQ(camera->specific(otherKey), std::nullopt);

    // On the main thread, outside a drain and inside one.
    EXPECT_EQ(Queue::currentSpecific(key), 255);
    std::optional<std::intptr_t> inDrain;
    Queue::main()->async([&] { inDrain = Queue::currentSpecific(key); });
    MainQueue::drain();
    EXPECT_EQ(inDrain, 255);

    std::optional<std::intptr_t> onCamera, onOther, onOtherFromCamera, onCameraFromOther;
    ASSERT_TRUE(camera->sync([&] { onCamera = Queue::currentSpecific(key); }).has_value());
    ASSERT_TRUE(other->sync([&] { onOther = Queue::currentSpecific(key); }).has_value());
    // The innermost queue counts, as when a block of one queue syncs onto another.
    ASSERT_TRUE(camera->sync([&] {
        EXPECT_TRUE(other->sync([&] { onOtherFromCamera = Queue::currentSpecific(key); }).has_value());
    }).has_value());
    ASSERT_TRUE(other->sync([&] {
        EXPECT_TRUE(camera->sync([&] { onCameraFromOther = Queue::currentSpecific(key); }).has_value());
    }).has_value());
    EXPECT_EQ(onCamera, 0);
    EXPECT_EQ(onOther, std::nullopt);
    // `other` has no value for the key. The lookup stops at the innermost queue and does not go on
    // to `camera`, whose block surrounds it.
    EXPECT_EQ(onOtherFromCamera, std::nullopt);
    EXPECT_EQ(onCameraFromOther, 0);

    // On a thread that is neither the main thread nor a queue's.
    std::optional<std::intptr_t> onThread = 7;
    // Starts out as a real queue, so the nullptr expected below has to come from Queue::current().
    std::shared_ptr<Queue> currentOnThread = camera;
    std::thread([&] {
        onThread = Queue::currentSpecific(key);
        currentOnThread = Queue::current();
    }).join();
    EXPECT_EQ(onThread, std::nullopt);
    EXPECT_EQ(currentOnThread, nullptr);

    // Setting nullopt takes the value away again.
    camera->setSpecific(key, std::nullopt);
    EXPECT_EQ(camera->specific(key), std::nullopt);
    // The main queue lives on after this test, so its value is removed by hand; those of the two
    // local queues need no such care.
    Queue::main()->setSpecific(key, std::nullopt);
}

TEST(Lifetime, PendingWorkKeepsAQueueAlive)
{
    std::latch release(1);
    std::atomic<int> ran{0};
    // An empty item queued last. On a serial queue its turn comes after the ten counting blocks,
    // so waiting for it waits for them.
    auto done = std::make_shared<WorkItem>([] {});
    {
        // The test's only reference ends with this scope, while the first block still sits in
        // release.wait(). The blocks behind it have to run all the same.
        auto queue = Queue::makeSerial("com.vantor.test.dropped");
        queue->async([&] { release.wait(); });
        for (int i = 0; i < 10; ++i)
            queue->async([&] { ++ran; });
        queue->async(done);
    }
    release.count_down();
    done->wait();
    EXPECT_EQ(ran.load(), 10);
}

// The last reference to an object that tears down through its own queue can go with
// a block's captures. They die while the queue is still current, so its sync from the
// destructor is refused (or the destructor sees the queue as current and works inline)
// instead of waiting for the slot its own thread holds.
TEST(Lifetime, CapturesDieWhileTheirQueueIsCurrent)
{
    const auto kinds = {Queue::Kind::serial, Queue::Kind::concurrent};
    for (const auto kind : kinds) {
        SCOPED_TRACE(kind == Queue::Kind::serial ? "serial" : "concurrent");
        auto queue = kind == Queue::Kind::serial ? Queue::makeSerial("com.vantor.test.teardown")
                                                 : Queue::makeConcurrent("com.vantor.test.teardown");
        // What the destructor found, carried to the test's thread through the promise.
        struct Seen {
            bool current = false;
            std::optional<std::expected<void, DispatchError>> sync;
        };
        auto seen = std::make_shared<std::promise<Seen>>();
        struct TearsDownOnQueue {
            std::shared_ptr<Queue> queue;
            std::shared_ptr<std::promise<Seen>> seen;
            // Runs on whichever thread drops the last reference, here the one that ran the block.
            // Its sync must come back with an error; if it waited instead, the promise would stay
            // unset.
            ~TearsDownOnQueue()
            {
                Seen s;
                s.current = queue->isCurrent();
                s.sync = queue->sync([] {});
                seen->set_value(s);
            }
        };
        auto owner = std::make_shared<TearsDownOnQueue>();
        // Filled in through the pointer, so that there is no temporary object whose destructor
        // would answer the promise too early.
        owner->queue = queue;
        owner->seen = seen;
        auto answer = seen->get_future();
        // The reference is moved into the block, so the end of the block's captures destroys the
        // object. The body is empty because only that destruction matters.
        queue->async([owner = std::move(owner)] {});
        ASSERT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready)
            << "the destructor waits for the queue its own thread holds";
        const Seen s = answer.get();
        EXPECT_TRUE(s.current);
        // Two layers are checked: the optional says that the destructor made its call, the
        // expected inside it that the call was refused.
        ASSERT_TRUE(s.sync.has_value());
        ASSERT_FALSE(s.sync->has_value());
        EXPECT_EQ(s.sync->error(), DispatchError::deadlock);
        // The queue runs the next block as usual.
        int ran = 0;
        ASSERT_TRUE(queue->sync([&] { ++ran; }).has_value());
        EXPECT_EQ(ran, 1);
    }
}

// ---- a block run at once on the caller when its queue is idle ----

// Where the caller of asyncHereWhenIdle() runs: the main thread, a thread of its own,
// or a block of another queue.
struct CallerCase {
    // Serves as the ending of the test's name as well.
    const char *name;
    // Runs `call` once on the thread in question and returns when it is done, so the test may read
    // what it recorded without a lock.
    std::function<void(const std::function<void()> &call)> runAs;
};

void PrintTo(const CallerCase &callerCase, std::ostream *out)
{
    *out << callerCase.name;
}

class AsyncHereWhenIdleCaller : public ::testing::TestWithParam<CallerCase> {};

TEST_P(AsyncHereWhenIdleCaller, RunsTheBlockAtOnceOnTheCallerAsTheQueuesBlock)
{
    static const int keyStorage = 0;
    const Queue::SpecificKey key = &keyStorage;
    auto queue = Queue::makeSerial("com.vantor.test.here");
    queue->setSpecific(key, 42);
    bool ranHere = false;
    bool returned = false;
    std::thread::id caller, ranOn;
    std::shared_ptr<Queue> currentInside, currentAfter, currentBefore;
    // These flags start out as the opposite of what is expected, so a block or caller that did not
    // run cannot pass by accident.
    bool isCurrentInside = false, isCurrentAfter = true;
    std::optional<std::intptr_t> specificInside;
    GetParam().runAs([&] {
        caller = std::this_thread::get_id();
        currentBefore = Queue::current();
        returned = queue->asyncHereWhenIdle([&] {
            ranHere = true;
            ranOn = std::this_thread::get_id();
            currentInside = Queue::current();
            isCurrentInside = queue->isCurrent();
            specificInside = Queue::currentSpecific(key);
        });
        isCurrentAfter = queue->isCurrent();
        currentAfter = Queue::current();
    });
    EXPECT_TRUE(returned);
    EXPECT_TRUE(ranHere) << "the block had run when the call returned";
    EXPECT_EQ(ranOn, caller);
    EXPECT_EQ(currentInside, queue);
    EXPECT_TRUE(isCurrentInside);
    EXPECT_EQ(specificInside, 42);
    EXPECT_FALSE(isCurrentAfter);
    // That is the main queue on the main thread, nullptr on a plain thread and the surrounding
    // queue inside a block. Whatever it was has to be back once the call returns.
    EXPECT_EQ(currentAfter, currentBefore);
    // The slot was given back: the queue runs its next block as usual.
    int ran = 0;
    ASSERT_TRUE(queue->sync([&] { ++ran; }).has_value());
    EXPECT_EQ(ran, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Callers, AsyncHereWhenIdleCaller,
    ::testing::Values(CallerCase{"mainThread", [](const auto &call) { call(); }},
                      CallerCase{"threadOfItsOwn", [](const auto &call) { std::thread(call).join(); }},
                      CallerCase{"blockOfAnotherQueue",
                                 [](const auto &call) {
                                     auto other = Queue::makeSerial("com.vantor.test.here-caller");
                                     // sync() runs the call on this thread as a block of `other`,
                                     // so the tested queue is entered with another one already
                                     // current.
                                     ASSERT_TRUE(other->sync(call).has_value());
                                 }}),
    [](const auto &info) { return std::string(info.param.name); });

// Where the queue is not idle, or not serial: the block is queued as by async().
struct BusyCase {
    const char *name;
    // A function instead of a queue, so that the queue is made when the test runs and not when the
    // list of cases is built.
    std::function<std::shared_ptr<Queue>()> make;
    // Makes the queue busy; the returned function lets it go on.
    std::function<std::function<void()>(const std::shared_ptr<Queue> &)> hold;
};

void PrintTo(const BusyCase &busyCase, std::ostream *out)
{
    *out << busyCase.name;
}

class AsyncHereWhenIdleBusy : public ::testing::TestWithParam<BusyCase> {};

// Instead of running the block at once, the call has to return false and put the block behind
// block 1. On a serial queue this gives 1, 2; on a concurrent one the two may change places after
// the hold.
TEST_P(AsyncHereWhenIdleBusy, QueuesTheBlockBehindWhatCameBefore)
{
    auto queue = GetParam().make();
    std::mutex mutex;
    std::vector<int> order;  // guarded by mutex
    const auto record = [&](int n) {
        std::lock_guard lock(mutex);
        order.push_back(n);
    };
    const auto letGo = GetParam().hold(queue);
    queue->async([&] { record(1); });
    const auto caller = std::this_thread::get_id();
    std::atomic<bool> ranOnCaller{false};
    EXPECT_FALSE(queue->asyncHereWhenIdle([&] {
        ranOnCaller = std::this_thread::get_id() == caller;
        record(2);
    }));
    {
        std::lock_guard lock(mutex);
        EXPECT_TRUE(order.empty()) << "nothing ran past the queue's hold";
    }
    letGo();
    // Pumping suits all cases: blocks of the main queue need it in order to run, and those of
    // other queues finish on the pool meanwhile. The condition locks only while it looks, so
    // record() can get in between.
    ASSERT_TRUE(MainQueue::runUntil([&] {
        std::lock_guard lock(mutex);
        return order.size() == 2;
    }));
    std::lock_guard lock(mutex);
    if (queue->kind() == Queue::Kind::concurrent)
        std::sort(order.begin(), order.end());  // both may run at once after the hold
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    // Main-queue blocks run on this thread in any case, so the flag tells nothing there. Elsewhere
    // it is final by now, since the block sets it before recording 2.
    if (queue != Queue::main()) {
        EXPECT_FALSE(ranOnCaller);
    }
}

// A block that holds its queue until let go.
std::function<void()> holdWithABlock(const std::shared_ptr<Queue> &queue)
{
    // Shared pointers, because the block and the returned function both use the latches after this
    // function has returned.
    auto started = std::make_shared<std::latch>(1);
    auto release = std::make_shared<std::latch>(1);
    // A barrier also holds later blocks back on a concurrent queue, where a plain block would let
    // them run beside it. On a serial queue it makes no difference.
    queue->asyncBarrier([started, release] {
        started->count_down();
        release->wait();
    });
    // Returns once the block is running, so the caller gets a queue that is busy and not one that
    // is about to be.
    started->wait();
    return [release] { release->count_down(); };
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AsyncHereWhenIdleBusy,
    ::testing::Values(
        BusyCase{"blockRunning", [] { return Queue::makeSerial("com.vantor.test.busy"); }, holdWithABlock},
        BusyCase{"suspended", [] { return Queue::makeSerial("com.vantor.test.suspended"); },
                 [](const std::shared_ptr<Queue> &queue) -> std::function<void()> {
                     queue->suspend();
                     // Undoes the one suspend above and keeps the queue alive through its own
                     // reference until then.
                     return [queue] { queue->resume(); };
                 }},
        // On a concurrent queue every block may run beside the others: there is no slot
        // of one to take, and a barrier holds the later ones.
        BusyCase{"concurrentQueue", [] { return Queue::makeConcurrent("com.vantor.test.concurrent-here"); },
                 holdWithABlock},
        BusyCase{"mainQueue", [] { return Queue::main(); },
                 [](const std::shared_ptr<Queue> &) -> std::function<void()> { return [] {}; }}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(AsyncHereWhenIdle, BlocksSubmittedWhileItRunsWaitForItAndRunOnThePool)
{
    auto queue = Queue::makeSerial("com.vantor.test.during");
    std::mutex mutex;
    std::vector<std::string> order;  // guarded by mutex
    const auto record = [&](std::string what) {
        std::lock_guard lock(mutex);
        order.push_back(std::move(what));
    };
    const auto caller = std::this_thread::get_id();
    std::atomic<int> onCaller{0};
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    const auto later = [&](std::string what) {
        // `what` is copied, since the block runs after this call has returned. The other captures
        // refer to the test's locals, which outlast the flush.
        return [&, what] {
            if (inside.fetch_add(1) != 0)
                overlapped = true;
            if (std::this_thread::get_id() == caller)
                ++onCaller;
            record(what);
            inside.fetch_sub(1);
        };
    };
    std::vector<std::string> seenInside;
    // The block holds the queue from this thread while three more are submitted. They have to wait
    // until it ends, then run in the order of their arrival and not on this thread.
    ASSERT_TRUE(queue->asyncHereWhenIdle([&] {
        inside.fetch_add(1);
        record("here");
        queue->async(later("async from inside"));
        // The join makes sure this submission is in the queue before the next one is made, which
        // fixes the expected order.
        std::thread([&] { queue->async(later("async from another thread")); }).join();
        // The queue is busy with the block that makes this very call. Running the new one nested
        // would break the rule of one block at a time and let it pass the two already waiting.
        EXPECT_FALSE(queue->asyncHereWhenIdle(later("here again from inside")));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // a chance to run early
        {
            // The copy is taken while this block still holds the queue, so any label besides
            // "here" would show that a later block ran beside it.
            std::lock_guard lock(mutex);
            seenInside = order;
        }
        // Lowered before the block ends, so that the next block finds 0 and is not taken for an
        // overlap.
        inside.fetch_sub(1);
    }));
    queue->async(later("async after"));
    flush(queue);
    EXPECT_EQ(seenInside, (std::vector<std::string>{"here"}));
    EXPECT_EQ(order, (std::vector<std::string>{"here", "async from inside", "async from another thread",
                                               "here again from inside", "async after"}));
    EXPECT_FALSE(overlapped);
    EXPECT_EQ(onCaller.load(), 0) << "the caller's thread went back to its own work";
}

// Even numbers try to run at once and odd ones are queued. If thread t's block 7 is still waiting,
// its block 8 must be queued behind it, as running at once would break the thread's order.
TEST(AsyncHereWhenIdle, MixedWithAsyncFromManyThreadsRunsOneBlockAtATimeInEachSubmittersOrder)
{
    auto queue = Queue::makeSerial("com.vantor.test.mixed");
    constexpr int kThreads = 4;
    constexpr int kBlocks = 2000;
    std::vector<std::pair<int, int>> seen;  // touched only by blocks of the queue
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    std::atomic<int> ranHere{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kBlocks; ++i) {
                auto block = [&, t, i] {
                    if (inside.fetch_add(1) != 0)
                        overlapped = true;
                    // Needs no lock even though some blocks run on the submitting threads, because
                    // a block run there holds the queue like any other.
                    seen.emplace_back(t, i);
                    inside.fetch_sub(1);
                };
                if (i % 2 == 0) {
                    if (queue->asyncHereWhenIdle(block))
                        ++ranHere;
                } else {
                    queue->async(block);
                }
            }
        });
    }
    for (auto &thread : threads)
        thread.join();
    flush(queue);
    EXPECT_FALSE(overlapped);
    // How many blocks run at once depends on timing. The first submission to reach the queue is
    // some thread's number 0, which finds it idle, so at least one is expected.
    EXPECT_GT(ranHere.load(), 0);
    ASSERT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kBlocks));
    std::vector<int> next(kThreads, 0);
    for (const auto &[t, i] : seen)
        ASSERT_EQ(i, next[t]++) << "thread " << t;
}

// Runs two queues' blocks one inside the other on a single thread and checks what each level sees.
TEST(AsyncHereWhenIdle, NestsOntoAnotherIdleQueue)
{
    static const int keyStorage = 0;
    const Queue::SpecificKey key = &keyStorage;
    auto outer = Queue::makeSerial("com.vantor.test.outer");
    auto inner = Queue::makeSerial("com.vantor.test.inner");
    outer->setSpecific(key, 1);
    inner->setSpecific(key, 2);
    std::vector<std::optional<std::intptr_t>> specifics;
    std::shared_ptr<Queue> currentInInner, currentAfterInner;
    bool outerCurrentInInner = false, innerCurrentAfter = true, nestedRanHere = false;
    ASSERT_TRUE(outer->asyncHereWhenIdle([&] {
        specifics.push_back(Queue::currentSpecific(key));
        nestedRanHere = inner->asyncHereWhenIdle([&] {
            specifics.push_back(Queue::currentSpecific(key));
            currentInInner = Queue::current();
            outerCurrentInInner = outer->isCurrent();
        });
        specifics.push_back(Queue::currentSpecific(key));
        currentAfterInner = Queue::current();
        innerCurrentAfter = inner->isCurrent();
    }));
    EXPECT_TRUE(nestedRanHere);
    // The outer value, the inner one, then the outer again: the innermost queue decides, and the
    // one around it is back when the nested block ends.
    EXPECT_EQ(specifics, (std::vector<std::optional<std::intptr_t>>{1, 2, 1}));
    EXPECT_EQ(currentInInner, inner);
    // isCurrent() is true for the outer queue as well, whose block is still on this thread's
    // stack, whereas current() names the innermost queue alone.
    EXPECT_TRUE(outerCurrentInInner);
    EXPECT_EQ(currentAfterInner, outer);
    EXPECT_FALSE(innerCurrentAfter);
}

TEST(AsyncHereWhenIdle, SyncOntoItsOwnQueueFromInsideIsRefused)
{
    auto queue = Queue::makeSerial("com.vantor.test.here-own");
    std::optional<std::expected<void, DispatchError>> plain, barrier;
    // A block run on the caller occupies the queue just as one on the pool does, so a sync from
    // within it would be waiting for itself.
    ASSERT_TRUE(queue->asyncHereWhenIdle([&] {
        plain = queue->sync([] { ADD_FAILURE() << "ran"; });
        barrier = queue->syncBarrier([] { ADD_FAILURE() << "ran"; });
    }));
    for (const auto &result : {plain, barrier}) {
        // An empty optional would mean that the block did not get as far as making the call.
        ASSERT_TRUE(result.has_value());
        ASSERT_FALSE(result->has_value());
        EXPECT_EQ(result->error(), DispatchError::deadlock);
    }
}

TEST(AsyncHereWhenIdle, SyncOntoTheMainQueueFromInside)
{
    // From the main thread the main queue cannot be waited for: refused, not a hang.
    auto queue = Queue::makeSerial("com.vantor.test.here-main");
    std::optional<std::expected<void, DispatchError>> fromMain;
    ASSERT_TRUE(MainQueue::isMainThread());
    // The block runs on the main thread, so its sync has the same standing as one made outside any
    // queue's block.
    ASSERT_TRUE(queue->asyncHereWhenIdle([&] { fromMain = Queue::main()->sync([] { ADD_FAILURE() << "ran"; }); }));
    ASSERT_TRUE(fromMain.has_value());
    ASSERT_FALSE(fromMain->has_value());
    EXPECT_EQ(fromMain->error(), DispatchError::deadlock);

    // From another thread it runs once the main thread pumps, and the queue stays held
    // meanwhile: the main thread's own sync onto it is refused instead of closing a cycle.
    std::atomic<bool> inlineRan{false}, done{false};
    std::thread::id mainRanOn;
    // Tells the main thread that the block is running on the other thread and holds the queue.
    std::latch waiting(1);
    std::thread caller([&] {
        inlineRan = queue->asyncHereWhenIdle([&] {
            waiting.count_down();
            // Blocks this thread until the pump below runs the inner block, which is why the main
            // thread must go on to runUntil() and not join first.
            EXPECT_TRUE(Queue::main()->sync([&] { mainRanOn = std::this_thread::get_id(); }).has_value());
        });
        done = true;
    });
    waiting.wait();
    // `done` is set after asyncHereWhenIdle() has returned, so the join that follows has next to
    // nothing left to wait for.
    ASSERT_TRUE(MainQueue::runUntil([&] { return done.load(); }));
    caller.join();
    EXPECT_TRUE(inlineRan);
    EXPECT_EQ(mainRanOn, std::this_thread::get_id());
}

TEST(AsyncHereWhenIdle, AThrowingBlockIsLoggedAndGivesTheQueueBack)
{
    auto queue = Queue::makeSerial("com.vantor.test.here-throws");
    // The result is true because the block was run here, even though it ended by throwing. Unlike
    // with sync(), the exception does not reach the caller.
    EXPECT_TRUE(queue->asyncHereWhenIdle([] { throw std::runtime_error("refused"); }));
    bool ranHere = false;
    // Running at once requires an idle queue, so a true here shows that the throw left neither the
    // slot taken nor a block behind.
    EXPECT_TRUE(queue->asyncHereWhenIdle([&] { ranHere = true; }));
    EXPECT_TRUE(ranHere);
}

TEST(AsyncHereWhenIdle, TheQueueOutlivesItsLastReferenceDroppedInsideTheBlock)
{
    auto queue = Queue::makeSerial("com.vantor.test.here-dropped");
    // Taken beforehand because the shared pointer is moved into the block, which leaves nothing
    // else to make the call through.
    Queue *raw = queue.get();
    bool ran = false;
    EXPECT_TRUE(raw->asyncHereWhenIdle([&ran, queue = std::move(queue)]() mutable {
        // Drops the last reference the test has while the queue is in the middle of this block.
        // The queue must still exist when the call finishes up after the block.
        queue.reset();
        ran = true;
    }));
    EXPECT_TRUE(ran);
}

}  // namespace
