// The command throttle on a manual clock: only the newest block of a burst runs.

#include <Platform/Dispatch/Dispatch.h>
#include <VantorZentrix/CommandThrottler.h>

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>

using namespace std::chrono_literals;
namespace dispatch = platform::dispatch;

TEST(ZentrixCommandThrottler, RunsTheNewestBlockOfABurstHalfASecondAfterItCame)
{
    auto clock = std::make_shared<dispatch::ManualClock>();
    dispatch::setClock(clock);
    {
        zentrix::CommandThrottler throttler(0.5);
        std::mutex mutex;
        std::string ran;
        auto block = [&](char name) {
            return [&, name] {
                std::lock_guard lock(mutex);
                ran += name;
            };
        };
        auto ranSoFar = [&] {
            EXPECT_TRUE(throttler.queue()->sync([] {}));
            std::lock_guard lock(mutex);
            return ran;
        };

        throttler.throttle(block('A'));  // the first call: at once
        EXPECT_EQ(ranSoFar(), "A");
        clock->advance(100ms);
        throttler.throttle(block('B'));
        clock->advance(100ms);
        throttler.throttle(block('C'));
        clock->advance(100ms);
        throttler.throttle(block('D'));  // due at 0.8 s
        clock->advance(499ms);
        EXPECT_EQ(ranSoFar(), "A");
        clock->advance(1ms);
        EXPECT_EQ(ranSoFar(), "AD");
        clock->advance(600ms);  // well past the interval since D started
        throttler.throttle(block('E'));
        EXPECT_EQ(ranSoFar(), "ADE");
        clock->advance(2s);
        EXPECT_EQ(ranSoFar(), "ADE") << "B and C never run";
    }
    dispatch::setClock(nullptr);
}
