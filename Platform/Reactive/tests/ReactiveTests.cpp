#include <Platform/Reactive/Reactive.h>

#include <Platform/Dispatch/Dispatch.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <latch>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace platform::reactive;
using platform::dispatch::MainQueue;

namespace {

template<typename T>
struct Recorder {
    std::vector<T> values;
    int completions = 0;
    Disposable attach(const Stream<T> &s)
    {
        return s.start([this](const T &v) { values.push_back(v); }, [this] { ++completions; });
    }
};

TEST(ReactiveProperty, ProducerStartsWithTheCurrentValueAndDeliversEveryAssignment)
{
    MutableProperty<int> p(1);
    Recorder<int> withCurrent, changesOnly;
    auto d1 = withCurrent.attach(p.producer());
    auto d2 = changesOnly.attach(p.signal());
    p.set(2);
    p.set(2);  // repeats are delivered
    p.modify([](int &v) { v += 5; });
    EXPECT_EQ(withCurrent.values, (std::vector<int>{1, 2, 2, 7}));
    EXPECT_EQ(changesOnly.values, (std::vector<int>{2, 2, 7}));
    EXPECT_EQ(p.value(), 7);

    // A read-only view shares the storage: same value, same stream.
    Property<int> view = p.view();
    EXPECT_TRUE(view.sameStorage(p));
    Recorder<int> viewed;
    auto d3 = viewed.attach(view.producer());
    p.set(8);
    EXPECT_EQ(view.value(), 8);
    EXPECT_EQ(viewed.values, (std::vector<int>{7, 8}));

    // After dispose() nothing more arrives.
    d1.dispose();
    p.set(9);
    EXPECT_EQ(withCurrent.values.back(), 8);
    EXPECT_EQ(changesOnly.values.back(), 9);
}

TEST(ReactiveStream, OperatorsTransformAndEnd)
{
    auto [signal, input] = pipe<std::optional<int>>();
    auto [stop, stopInput] = pipe<Unit>();
    Recorder<std::string> r;
    auto d = r.attach(signal.skipNil()
                          .filter([](const int &v) { return v >= 0; })
                          .skipRepeats()
                          .map([](const int &v) { return std::to_string(v); })
                          .takeUntil(stop));
    for (std::optional<int> v : {std::optional<int>(1), std::optional<int>(), std::optional<int>(1),
                                 std::optional<int>(-4), std::optional<int>(2), std::optional<int>(1)})
        input.send(v);
    stopInput.send(Unit{});
    input.send(5);
    EXPECT_EQ(r.values, (std::vector<std::string>{"1", "2", "1"}));
    EXPECT_EQ(r.completions, 1);

    // A trigger that completes ends the stream as well.
    auto [s2, in2] = pipe<int>();
    auto [stop2, stopInput2] = pipe<Unit>();
    Recorder<int> r2;
    auto d2 = r2.attach(s2.takeUntil(stop2));
    in2.send(1);
    stopInput2.sendCompleted();
    in2.send(2);
    EXPECT_EQ(r2.values, (std::vector<int>{1}));
    EXPECT_EQ(r2.completions, 1);
}

TEST(ReactiveStream, PipeCompletionAndCombineLatest)
{
    auto [s, in] = pipe<int>();
    Recorder<int> early;
    auto d = early.attach(s);
    in.send(1);
    in.sendCompleted();
    in.send(2);
    Recorder<int> late;
    auto d2 = late.attach(s);
    EXPECT_EQ(early.values, (std::vector<int>{1}));
    EXPECT_EQ(early.completions, 1);
    EXPECT_TRUE(late.values.empty());
    EXPECT_EQ(late.completions, 1);

    MutableProperty<bool> a(false);
    MutableProperty<int> b(0);
    Recorder<std::pair<bool, int>> both;
    auto d3 = both.attach(combineLatest(a.producer(), b.producer()));
    a.set(true);
    b.set(3);
    EXPECT_EQ(both.values, (std::vector<std::pair<bool, int>>{{false, 0}, {true, 0}, {true, 3}}));
}

TEST(ReactiveProperty, BindingsAndDerivedPropertiesFollowTheirSourceUntilEnded)
{
    MutableProperty<int> source(1);
    MutableProperty<int> target(0);
    auto [until, untilInput] = pipe<Unit>();
    target.bind(source.producer(), std::optional(until));
    EXPECT_EQ(target.value(), 1);
    source.set(2);
    EXPECT_EQ(target.value(), 2);
    untilInput.send(Unit{});
    source.set(3);
    EXPECT_EQ(target.value(), 2);

    // A derived property keeps observing its source for as long as it lives, and a
    // destroyed property ends its bindings (nothing left behind in the source).
    std::optional<Property<bool>> derived(std::in_place, false, source.producer().map([](const int &v) { return v > 2; }));
    EXPECT_TRUE(derived->value());
    source.set(1);
    EXPECT_FALSE(derived->value());
    derived.reset();
    source.set(5);  // must not touch the destroyed property (ASan would see it)

    int runs = 0;
    MutableProperty<bool> enabled(false);
    Command command(enabled.view(), [&] { ++runs; });
    EXPECT_FALSE(command.execute());
    enabled.set(true);
    EXPECT_TRUE(command.execute());
    EXPECT_EQ(runs, 1);
}

TEST(ReactiveMain, ObserveOnMainDeliversOnTheMainThreadInOrder)
{
    MainQueue::drain();
    MutableProperty<int> p(0);
    std::vector<int> seen;
    std::vector<bool> onMain;
    auto d = p.signal().observeOnMain().start([&](const int &v) {
        seen.push_back(v);
        onMain.push_back(MainQueue::isMainThread());
    });
    p.set(1);  // on the main thread with nothing queued: at once
    EXPECT_EQ(seen, (std::vector<int>{1}));
    std::thread([&] {
        p.set(2);
        p.set(3);
    }).join();
    p.set(4);  // queued behind 2 and 3 so the order holds
    EXPECT_EQ(seen, (std::vector<int>{1}));
    MainQueue::drain();
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_TRUE(std::all_of(onMain.begin(), onMain.end(), [](bool b) { return b; }));

    // Disposed before the queue runs: the queued value is dropped.
    std::thread([&] { p.set(5); }).join();
    d.dispose();
    MainQueue::drain();
    EXPECT_EQ(seen.back(), 4);
}

// Writers set a property from several threads while others start observing it:
// each late observer must see the value current when it started, then exactly the
// values that followed, in the order a first observer saw them.
TEST(ReactiveThreads, EmitAndSubscribeFromManyThreadsLoseAndRepeatNothing)
{
    constexpr int kWriters = 3, kReaders = 3, kValues = 3000;
    MutableProperty<int> p(-1);
    std::vector<int> all;
    auto recorder = p.signal().start([&](const int &v) { all.push_back(v); });  // serialised by the property

    std::vector<std::vector<int>> seen(kReaders);
    std::vector<Disposable> subscriptions(kReaders);
    std::latch go(kWriters + kReaders);
    std::vector<std::thread> threads;
    for (int w = 0; w < kWriters; ++w)
        threads.emplace_back([&, w] {
            go.arrive_and_wait();
            for (int i = 0; i < kValues; ++i)
                p.set(w * kValues + i);
        });
    for (int r = 0; r < kReaders; ++r)
        threads.emplace_back([&, r] {
            go.arrive_and_wait();
            std::this_thread::yield();
            subscriptions[r] = p.producer().start([&, r](const int &v) { seen[r].push_back(v); });
        });
    for (auto &t : threads)
        t.join();
    ASSERT_EQ(all.size(), std::size_t(kWriters * kValues));
    for (int r = 0; r < kReaders; ++r) {
        ASSERT_FALSE(seen[r].empty());
        const int first = seen[r].front();
        const std::vector<int> rest(seen[r].begin() + 1, seen[r].end());
        // `first` is the current value at subscription: the one before `rest` began.
        std::size_t start = 0;
        if (first != -1)
            start = std::size_t(std::find(all.begin(), all.end(), first) - all.begin()) + 1;
        ASSERT_LE(start, all.size());
        EXPECT_EQ(rest, std::vector<int>(all.begin() + std::ptrdiff_t(start), all.end())) << "reader " << r;
    }
    // Values from one writer keep their order.
    std::vector<int> last(kWriters, -1);
    for (int v : all) {
        EXPECT_GT(v, last[std::size_t(v / kValues)]);
        last[std::size_t(v / kValues)] = v;
    }
}

TEST(ReactiveThreads, DisposingWhileAnotherThreadSendsIsSafe)
{
    auto [s, in] = pipe<int>();
    std::atomic<bool> stop{false};
    std::thread sender([&, in = in] {
        int i = 0;
        while (!stop)
            in.send(i++);
    });
    for (int round = 0; round < 200; ++round) {
        auto counter = std::make_shared<std::atomic<int>>(0);
        auto d = s.start([counter](const int &) { counter->fetch_add(1); });
        std::this_thread::yield();
        d.dispose();
        const int after = counter->load();
        // A delivery under way may finish; none starts later.
        std::this_thread::yield();
        EXPECT_LE(counter->load(), after + 1);
    }
    stop = true;
    sender.join();
}

}  // namespace
