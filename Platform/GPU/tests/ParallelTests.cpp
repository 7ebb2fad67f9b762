// The layer's parallelFor: every index once whatever the count and the thread limit,
// a body's exception rethrown once all have stopped, calls made from a body, and
// threads that wait (a caller for the shares still running, workers for the next call)
// without taking a processor.

#include <Platform/GPU/Device.h>
#include <Platform/GPU/Parallel.h>

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using platform::gpu::parallelFor;
using platform::gpu::setMaxThreads;

// The CPUs this process may run on.
std::size_t allowedCpus()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) != 0)
        return std::max(1u, std::thread::hardware_concurrency());
    return std::size_t(CPU_COUNT(&set));
}

double threadCpuSeconds()
{
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

double processCpuSeconds()
{
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// What one call saw: how often each index ran, the threads that ran them, and the most
// bodies that ran at once.
struct Record {
    explicit Record(std::size_t count) : runs(count) {}
    std::vector<std::atomic<int>> runs;
    std::atomic<int> inFlight{0}, mostInFlight{0};
    std::mutex mutex;
    std::set<std::thread::id> threads;

    void enter(std::size_t i)
    {
        ++runs[i];
        const int now = ++inFlight;
        for (int most = mostInFlight.load(); now > most && !mostInFlight.compare_exchange_weak(most, now);) {
        }
        std::lock_guard lock(mutex);
        threads.insert(std::this_thread::get_id());
    }
    void leave() { --inFlight; }
};

class Parallel : public ::testing::Test {
protected:
    void TearDown() override { setMaxThreads(0); }
};

// Counts 0, 1, fewer than the threads and many, under the limits 1, 2, 3, all (0) and
// more than the CPUs: each index once, never more bodies at once nor more threads in
// the call than the limit allows, and under the limit 1 only the calling thread.
TEST_F(Parallel, RunsEveryIndexOnceWithinTheThreadLimit)
{
    struct Case {
        std::size_t count;
        std::size_t limit;  // 0: the CPUs the process may use
        bool sleepy;        // bodies that take a while, so that several overlap
    };
    const std::size_t cpus = allowedCpus();
    const Case cases[] = {
        {0, 0, false},   {1, 0, false},     {2, 0, true},      {3, 4, true},        {5, 0, true},
        {64, 1, true},   {64, 2, true},     {64, 3, true},     {64, 0, true},       {10000, 0, false},
        {10000, 1, false}, {10000, 2, false}, {100, cpus + 3, true}, {7, cpus + 3, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("count " + std::to_string(c.count) + ", limit " + std::to_string(c.limit));
        setMaxThreads(c.limit);
        const std::size_t limit = c.limit ? c.limit : cpus;
        Record record(c.count);
        parallelFor(c.count, [&](std::size_t i) {
            ASSERT_LT(i, c.count);
            record.enter(i);
            if (c.sleepy)
                std::this_thread::sleep_for(std::chrono::microseconds(300));
            record.leave();
        });
        std::size_t once = 0;
        for (const auto &n : record.runs)
            once += n.load() == 1;
        EXPECT_EQ(once, c.count) << "an index ran twice or never";
        EXPECT_LE(std::size_t(record.mostInFlight.load()), std::min(limit, std::max<std::size_t>(c.count, 1)));
        EXPECT_LE(record.threads.size(), limit);
        if (limit == 1 && c.count > 0) {
            ASSERT_EQ(record.threads.size(), 1u);
            EXPECT_EQ(*record.threads.begin(), std::this_thread::get_id());
        }
    }
}

// More than one thread takes part when the limit allows it and the work is worth it:
// the first index (the caller's, alone) takes 3 ms, which makes the rest worth every
// thread; the second waits for another thread to run one (the call returns once it
// has, or after 30 s without).
TEST_F(Parallel, WorkersJoinTheCaller)
{
    if (allowedCpus() < 2)
        GTEST_SKIP() << "one CPU";
    for (const std::size_t limit : {std::size_t(2), std::size_t(0)}) {
        setMaxThreads(limit);
        std::mutex mutex;
        std::condition_variable joined;
        std::set<std::thread::id> threads;
        parallelFor(32, [&](std::size_t i) {
            if (i == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(3));
            std::unique_lock lock(mutex);
            threads.insert(std::this_thread::get_id());
            joined.notify_all();
            if (i == 1)
                joined.wait_for(lock, std::chrono::seconds(30), [&] { return threads.size() > 1; });
        });
        EXPECT_GT(threads.size(), 1u) << "limit " << limit;
    }
}

// A call is split only as far as it pays: the first index runs on the caller alone,
// and the rest goes to as many threads as get a millisecond or more of it each at that
// index's pace. Calls of a few microseconds stay on the caller (allowing for a caller
// taken off its CPU during its first index now and then), one of a few milliseconds
// takes a second thread and no more than the limit, one of much more takes the limit.
TEST_F(Parallel, SplitsACallOnlyAsFarAsItPays)
{
    if (allowedCpus() < 3)
        GTEST_SKIP() << "fewer than three CPUs";
    const auto caller = std::this_thread::get_id();
    struct Case {
        const char *what;
        std::size_t count, limit;
        std::chrono::microseconds each;  // every index's time
        std::size_t leastThreads, mostThreads;
    };
    const Case cases[] = {
        {"a few µs", 3, 0, std::chrono::microseconds(0), 1, 1},
        {"about 3 ms", 4, 0, std::chrono::microseconds(1000), 2, 3},
        {"much, limit 3", 32, 3, std::chrono::microseconds(1000), 2, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        setMaxThreads(c.limit);
        int callerAlone = 0, split = 0;
        constexpr int kCalls = 20;
        for (int call = 0; call < kCalls; ++call) {
            Record record(c.count);
            parallelFor(c.count, [&](std::size_t i) {
                record.enter(i);
                if (i == 0) {
                    EXPECT_EQ(std::this_thread::get_id(), caller) << "the first index is the caller's";
                }
                if (c.each.count() > 0)
                    std::this_thread::sleep_for(c.each);
                record.leave();
            });
            EXPECT_LE(record.threads.size(), c.mostThreads);
            callerAlone += record.threads.size() == 1;
            split += record.threads.size() >= c.leastThreads;
        }
        if (c.leastThreads == 1)
            EXPECT_GE(callerAlone, kCalls * 9 / 10) << "calls of little work split";
        else
            EXPECT_GE(split, kCalls / 2) << "calls worth more threads ran on fewer than " << c.leastThreads;
    }
}

struct BodyFailure : std::runtime_error {
    explicit BodyFailure(std::size_t i) : std::runtime_error("body " + std::to_string(i)), index(i) {}
    std::size_t index;
};

// A body's exception reaches the caller, after every body still running has returned;
// the pool runs the next call in full.
TEST_F(Parallel, RethrowsABodysExceptionOnceTheOthersHaveStopped)
{
    struct Case {
        std::size_t count, throwing, limit;
    };
    const Case cases[] = {{2, 0, 0}, {2, 1, 0}, {64, 0, 0}, {64, 63, 0}, {64, 17, 2},
                          {64, 17, 1}, {1, 0, 0},  {1000, 500, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE("count " + std::to_string(c.count) + ", throwing " + std::to_string(c.throwing) + ", limit " +
                     std::to_string(c.limit));
        setMaxThreads(c.limit);
        std::atomic<int> inFlight{0};
        std::atomic<bool> stillRunningAtReturn{false};
        bool caught = false;
        try {
            parallelFor(c.count, [&](std::size_t i) {
                ++inFlight;
                if (i == c.throwing) {
                    --inFlight;
                    throw BodyFailure(i);
                }
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                --inFlight;
            });
        } catch (const BodyFailure &failure) {
            caught = true;
            EXPECT_EQ(failure.index, c.throwing);
            stillRunningAtReturn = inFlight.load() != 0;
        }
        EXPECT_TRUE(caught);
        EXPECT_FALSE(stillRunningAtReturn.load()) << "the call returned while bodies still ran";

        Record after(100);
        parallelFor(100, [&](std::size_t i) {
            after.enter(i);
            after.leave();
        });
        for (std::size_t i = 0; i < 100; ++i)
            ASSERT_EQ(after.runs[i].load(), 1) << "index " << i << " of the next call";
    }
}

// Calls from bodies, two deep, with more outer indices than threads (every thread waits
// in a call of its own at some point): each pair of indices once, under any limit.
TEST_F(Parallel, CallsFromBodiesRunInFull)
{
    const std::size_t cpus = allowedCpus();
    for (const std::size_t limit : {std::size_t(0), std::size_t(1), std::size_t(2), cpus + 2}) {
        SCOPED_TRACE("limit " + std::to_string(limit));
        setMaxThreads(limit);
        const std::size_t outer = 2 * std::max<std::size_t>(cpus, 2) + 1, middle = 5, inner = 33;
        std::vector<std::atomic<int>> runs(outer * middle * inner);
        parallelFor(outer, [&](std::size_t a) {
            parallelFor(middle, [&](std::size_t b) {
                parallelFor(inner, [&](std::size_t c) {
                    if (c % 8 == 0)
                        std::this_thread::sleep_for(std::chrono::microseconds(100));
                    ++runs[(a * middle + b) * inner + c];
                });
            });
        });
        std::size_t once = 0;
        for (const auto &n : runs)
            once += n.load() == 1;
        EXPECT_EQ(once, runs.size());
    }
}

// Program threads that call at once (the viewfinder's queue and the recording's do),
// while the limit changes under them: every call runs each of its indices once and
// returns.
TEST_F(Parallel, CallsFromSeveralThreadsAtOnceWhileTheLimitChanges)
{
    constexpr int kCallers = 4, kCalls = 150;
    constexpr std::size_t kCount = 37;
    std::atomic<int> wrong{0}, finished{0};
    std::vector<std::thread> callers;
    for (int t = 0; t < kCallers; ++t)
        callers.emplace_back([&] {
            for (int call = 0; call < kCalls; ++call) {
                std::vector<std::atomic<int>> runs(kCount);
                parallelFor(kCount, [&](std::size_t i) { ++runs[i]; });
                for (const auto &n : runs)
                    wrong += n.load() != 1;
            }
            ++finished;
        });
    const std::size_t limits[] = {0, 2, 3, 1, allowedCpus() + 2};
    for (std::size_t i = 0; finished.load() < kCallers; ++i) {
        setMaxThreads(limits[i % std::size(limits)]);
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    for (auto &t : callers)
        t.join();
    EXPECT_EQ(wrong.load(), 0) << "an index ran twice or never";
}

// An exception from a call made in a body passes through the outer call.
TEST_F(Parallel, AnExceptionFromACallInABodyReachesTheOuterCaller)
{
    std::atomic<int> ran{0};
    EXPECT_THROW(parallelFor(8,
                             [&](std::size_t a) {
                                 parallelFor(16, [&](std::size_t b) {
                                     ++ran;
                                     if (a == 3 && b == 9)
                                         throw BodyFailure(a * 16 + b);
                                 });
                             }),
                 BodyFailure);
    EXPECT_GE(ran.load(), 1);
}

// Waiting takes next to no processor, over 200 short waits (2 ms): the caller's, whose
// own index is done while a worker's share sleeps, and the workers', idle between
// calls. A thread may watch for work for a moment before it sleeps (100 µs); a waiter
// that spins or yields until its wait ends uses most of it (oneTBB's caller used half
// of its wait, 1.1 ms of each 2).
TEST_F(Parallel, WaitingThreadsTakeNoProcessor)
{
    if (allowedCpus() < 2)
        GTEST_SKIP() << "one CPU: no worker joins";
    setMaxThreads(2);
    constexpr int kRounds = 200;
    constexpr auto kWait = std::chrono::milliseconds(2);
    const auto caller = std::this_thread::get_id();
    double callerCpu = 0, callerWait = 0;
    for (int round = 0; round < kRounds; ++round) {
        // The caller's index waits for the worker's to start, then the call waits for it.
        std::mutex mutex;
        std::condition_variable enteredChanged;
        bool entered = false;
        double cpuFrom = 0;
        std::chrono::steady_clock::time_point from;
        parallelFor(3, [&](std::size_t i) {
            if (i == 0) {
                std::this_thread::sleep_for(kWait);  // the caller's alone: makes the rest worth a worker
            } else if (std::this_thread::get_id() != caller) {
                {
                    std::lock_guard lock(mutex);
                    entered = true;
                }
                enteredChanged.notify_all();
                std::this_thread::sleep_for(kWait);
            } else {
                std::unique_lock lock(mutex);
                enteredChanged.wait_for(lock, std::chrono::seconds(10), [&] { return entered; });
                cpuFrom = threadCpuSeconds();
                from = std::chrono::steady_clock::now();
            }
        });
        ASSERT_TRUE(entered) << "round " << round << ": no worker joined the call";
        if (cpuFrom == 0)
            continue;  // the worker took both indices: this round has no wait of the caller's
        callerCpu += threadCpuSeconds() - cpuFrom;
        callerWait += std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
    }
    EXPECT_LT(callerCpu, 0.1 * callerWait) << "the caller used " << callerCpu * 1e3 << " ms of processor waiting "
                                           << callerWait * 1e3 << " ms";

    double workersCpu = 0, gaps = 0;
    for (int round = 0; round < kRounds; ++round) {
        parallelFor(8, [](std::size_t) { std::this_thread::sleep_for(std::chrono::microseconds(400)); });
        const double processFrom = processCpuSeconds(), callerFrom = threadCpuSeconds();
        const auto from = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(kWait);
        workersCpu += (processCpuSeconds() - processFrom) - (threadCpuSeconds() - callerFrom);
        gaps += std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
    }
    EXPECT_LT(workersCpu, kRounds * 250e-6) << "the idle workers used " << workersCpu * 1e3 << " ms of processor in "
                                      << gaps * 1e3 << " ms";
}

}  // namespace
