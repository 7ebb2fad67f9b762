/*
 * Runs the limiter with operations that report their start to a board and then wait at a gate, so
 * each test decides when a slot is taken and when it is freed. The tests wait for a reported start
 * before they check what other runs do, since the threads reach the limiter in no fixed order.
 * Futures give the values, and the board tells which operations really ran.
 */
#include <App/Utilities/TaskLimiter.h>
#include <Platform/Dispatch/Idle.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>

using namespace std::chrono_literals;

namespace {

// What the operations report, and gates that hold them until the test opens them.
class Board {
public:
    void started(const std::string &key)
    {
        std::lock_guard lock(mutex_);
        started_.insert(key);
        ++runs_[key];
        changed_.notify_all();
    }
    // Returns false on timeout. A short timeout serves to check that an operation does not start.
    bool waitStarted(const std::string &key, std::chrono::milliseconds timeout = 10s)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return started_.contains(key); });
    }
    bool hasStarted(const std::string &key)
    {
        std::lock_guard lock(mutex_);
        return started_.contains(key);
    }
    int runs(const std::string &key)
    {
        std::lock_guard lock(mutex_);
        return runs_[key];
    }
    // A gate stays open, so opening it before the operation arrives is not lost.
    void open(const std::string &key)
    {
        std::lock_guard lock(mutex_);
        open_.insert(key);
        changed_.notify_all();
    }
    // Bounded, so that a test whose check failed before it opened a gate ends (the
    // limiter's destructor waits for its operations) instead of hanging.
    void waitOpen(const std::string &key)
    {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, 30s, [&] { return open_.contains(key); });
    }

private:
    std::mutex mutex_;
    // Shared by starts and gates of all keys, so every change wakes all waiters and each checks
    // its own condition again.
    std::condition_variable changed_;
    std::set<std::string> started_, open_;
    std::map<std::string, int> runs_;
};

using Limiter = app::TaskLimiter<std::string, int>;

// The operation refers to the board, so the board must outlive it: tests declare it before the
// limiter, whose destructor waits for running operations. The stop token is ignored, so only the
// gate or its timeout ends the operation.
Limiter::Operation gated(Board &board, const std::string &key, int value)
{
    return [&board, key, value](std::stop_token) -> std::optional<int> {
        board.started(key);
        board.waitOpen(key);
        return value;
    };
}

}  // namespace

TEST(TaskLimiter, RunsAtMostTheLimitAtOnce)
{
    Board board;
    Limiter limiter(2);
    auto a = limiter.run("a", gated(board, "a", 1));
    auto b = limiter.run("b", gated(board, "b", 2));
    // Both slots must be taken before "c" is handed in, or "c" could get one of them first.
    ASSERT_TRUE(board.waitStarted("a"));
    ASSERT_TRUE(board.waitStarted("b"));
    auto c = limiter.run("c", gated(board, "c", 3));
    EXPECT_EQ(limiter.executingCount(), 2u);
    EXPECT_FALSE(board.waitStarted("c", 50ms));  // still waiting for a slot

    board.open("a");
    EXPECT_EQ(a.get(), 1);
    ASSERT_TRUE(board.waitStarted("c"));  // a's slot went to c
    // "a" gave up its slot before "c" could start, and "b" is still held at its gate, so the count
    // is 2 again.
    EXPECT_EQ(limiter.executingCount(), 2u);
    board.open("b");
    board.open("c");
    EXPECT_EQ(b.get(), 2);
    EXPECT_EQ(c.get(), 3);
}

TEST(TaskLimiter, SameKeySharesOneRun)
{
    Board board;
    Limiter limiter(2);
    auto first = limiter.run("k", gated(board, "k", 42));
    ASSERT_TRUE(board.waitStarted("k"));
    // The gate is still closed, so the key is still known: this call joins the first run, and its
    // own operation, which would give 7, is dropped.
    auto second = limiter.run("k", gated(board, "k", 7));
    board.open("k");
    EXPECT_EQ(first.get(), 42);
    EXPECT_EQ(second.get(), 42);
    EXPECT_EQ(board.runs("k"), 1);
    // The key leaves the executing set before the value is handed out, so the count is already 0
    // once get() returns.
    EXPECT_EQ(limiter.executingCount(), 0u);
}

TEST(TaskLimiter, CancelStopsOnlyWaitingRuns)
{
    Board board;
    Limiter limiter(1);
    auto running = limiter.run("running", gated(board, "running", 1));
    ASSERT_TRUE(board.waitStarted("running"));
    auto waiting = limiter.run("waiting", gated(board, "waiting", 2));

    limiter.cancel("waiting");
    // Returns while "running" still holds the only slot, so the cancelled run did not need one to
    // finish.
    EXPECT_EQ(waiting.get(), std::nullopt);
    EXPECT_FALSE(board.hasStarted("waiting"));

    limiter.cancel("running");  // not interrupted
    limiter.cancel("nobody");   // nothing to cancel
    board.open("running");
    EXPECT_EQ(running.get(), 1);
}

TEST(TaskLimiter, DestructionCancelsWaitingRuns)
{
    Board board;
    // Declared outside the block, because the future stays usable after the limiter is gone.
    Limiter::Result waiting;
    {
        Limiter limiter(1);
        auto running = limiter.run("running", [&](std::stop_token stop) -> std::optional<int> {
            board.started("running");
            // Runs until the limiter's destruction asks it to stop.
            while (!stop.stop_requested())
                std::this_thread::yield();
            return 1;
        });
        ASSERT_TRUE(board.waitStarted("running"));
        // When "running" ends, its slot becomes free, but a closing limiter starts no new
        // operation.
        waiting = limiter.run("waiting", gated(board, "waiting", 2));
    }
    EXPECT_EQ(waiting.get(), std::nullopt);
    EXPECT_FALSE(board.hasStarted("waiting"));
}

// A run's thread keeps a quitting app waiting (platform::dispatch::waitUntilIdle)
// while it waits for a slot or operates, until it has handed out its value.
TEST(TaskLimiter, AQuittingAppWaitsForItsRuns)
{
    using platform::dispatch::waitUntilIdle;
    Board board;
    Limiter limiter(1);
    auto running = limiter.run("running", gated(board, "running", 1));
    ASSERT_TRUE(board.waitStarted("running"));
    auto waiting = limiter.run("waiting", gated(board, "waiting", 2));
    EXPECT_FALSE(waitUntilIdle(20ms));
    board.open("running");
    EXPECT_EQ(running.get(), 1);
    ASSERT_TRUE(board.waitStarted("waiting"));
    EXPECT_FALSE(waitUntilIdle(20ms)) << "the second run operates";
    board.open("waiting");
    EXPECT_EQ(waiting.get(), 2);
    // The value is handed out shortly before the thread ends, so idleness gets some time instead
    // of being expected at once.
    EXPECT_TRUE(waitUntilIdle(10s));
}
