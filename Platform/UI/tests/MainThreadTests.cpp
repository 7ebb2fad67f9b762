// Calls posted from other threads to the application's thread: they run there, in the
// order each thread posted them, with what the caller made before posting (a thread
// sanitizer build reports a race if the hand-over is not seen), and not at all once
// their object is gone.

#include <Platform/UI/MainThread.h>

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Arrival {
    int thread;
    int index;
    std::string text;
    bool onMainThread;
};

TEST(MainThread, CallsFromOtherThreadsRunThereInOrderWithWhatTheCallerMade)
{
    int argc = 1;
    char name[] = "PlatformUITests";
    char *argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    QObject target;
    QPointer<QObject> alive(&target);
    auto *gone = new QObject;
    QPointer<QObject> goneSoon(gone);
    delete gone;

    constexpr int kThreads = 3, kCalls = 50;
    std::vector<Arrival> arrivals;
    int ranForGone = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kCalls; ++i) {
                // Made here, on the heap, and read only where the call runs.
                auto text = std::make_unique<std::string>(std::to_string(t) + ":" + std::to_string(i));
                platform::ui::laterOnMainThread(alive, [&arrivals, t, i, text = std::move(text)](QObject &) {
                    arrivals.push_back({t, i, *text, QThread::currentThread() == QCoreApplication::instance()->thread()});
                });
                platform::ui::laterOnMainThread(goneSoon, [&ranForGone](QObject &) { ++ranForGone; });
            }
        });
    // The calls run while their threads still post (a join would order them for the
    // sanitizer on its own).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (arrivals.size() < std::size_t(kThreads * kCalls) && std::chrono::steady_clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    for (auto &thread : threads)
        thread.join();
    QCoreApplication::processEvents();

    ASSERT_EQ(arrivals.size(), std::size_t(kThreads * kCalls));
    EXPECT_EQ(ranForGone, 0);
    std::vector<int> next(kThreads, 0);
    for (const auto &arrival : arrivals) {
        EXPECT_TRUE(arrival.onMainThread);
        EXPECT_EQ(arrival.index, next[std::size_t(arrival.thread)]++) << "thread " << arrival.thread;
        EXPECT_EQ(arrival.text, std::to_string(arrival.thread) + ":" + std::to_string(arrival.index));
    }
}

}  // namespace
