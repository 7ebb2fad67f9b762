/*
 * Drives the throttler with a manual clock, so delays pass only when a test advances the time, and
 * a real serial queue runs the blocks. Each block notes its name in a list, which ran() reads
 * after letting the queue catch up.
 */
#include <App/Utilities/Throttler.h>

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

using namespace std::chrono_literals;
namespace dispatch = platform::dispatch;

namespace {

class ThrottlerTest : public ::testing::Test {
protected:
    void SetUp() override { dispatch::setClock(clock_); }
    void TearDown() override { dispatch::setClock(nullptr); }

    std::vector<std::string> ran()
    {
        // On a serial queue the empty block runs after those already queued, so sync() returns
        // once they are done.
        EXPECT_TRUE(queue_->sync([] {}).has_value());
        std::lock_guard lock(mutex_);
        return ran_;
    }
    std::function<void()> note(std::string name)
    {
        return [this, name] {
            // Blocks run on the queue while the test reads the list from its own thread, hence the
            // lock.
            std::lock_guard lock(mutex_);
            ran_.push_back(name);
        };
    }

    std::shared_ptr<dispatch::ManualClock> clock_ = std::make_shared<dispatch::ManualClock>();
    std::shared_ptr<dispatch::Queue> queue_ = dispatch::Queue::makeSerial("com.vantor.capture.test.throttler");
    std::mutex mutex_;
    std::vector<std::string> ran_;
};

}  // namespace

TEST_F(ThrottlerTest, BlocksRunNoSoonerThanTheDelayAfterThePreviousRun)
{
    app::Throttler throttler(0.25, queue_);
    EXPECT_EQ(throttler.minimumDelay(), 0.25);
    EXPECT_FALSE(throttler.previousRun().has_value());

    throttler.throttle(note("first"));  // nothing ran before: at once
    EXPECT_EQ(ran(), (std::vector<std::string>{"first"}));
    const auto firstRun = throttler.previousRun();
    ASSERT_TRUE(firstRun.has_value());

    clock_->advance(100ms);
    throttler.throttle(note("second"));
    throttler.throttle(note("third"));
    // Both wait for the same flush, due 150 ms from now.
    EXPECT_EQ(throttler.queuedCount(), 2u);
    clock_->advance(149ms);
    // 100 + 149 ms leave the flush 1 ms short.
    EXPECT_EQ(ran().size(), 1u);  // 249 ms after the first run
    clock_->advance(1ms);
    EXPECT_EQ(ran(), (std::vector<std::string>{"first", "second", "third"}));
    EXPECT_EQ(throttler.queuedCount(), 0u);
    EXPECT_EQ(*throttler.previousRun() - *firstRun, 250ms);

    clock_->advance(1s);
    throttler.throttle(note("later"));  // long after: at once
    EXPECT_EQ(ran().back(), "later");
}

TEST_F(ThrottlerTest, QueuedBlocksOutliveTheThrottler)
{
    {
        app::Throttler throttler(0.25, queue_);
        throttler.throttle(note("a"));
        EXPECT_EQ(ran().size(), 1u);
        // "a" has just run, so "b" is still waiting when the throttler is destroyed.
        throttler.throttle(note("b"));
    }
    clock_->advance(250ms);
    EXPECT_EQ(ran(), (std::vector<std::string>{"a", "b"}));
}
