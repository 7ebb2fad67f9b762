#include <App/Program/QtLifecycle.h>

#include <Platform/Dispatch/Dispatch.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace dispatch = platform::dispatch;

namespace {

void makeApplication()
{
    static int argc = 1;
    static char name[] = "AppProgramTests";
    static char *argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        static QCoreApplication application(argc, argv);
}

}  // namespace

TEST(MainQueueOnQt, BlocksFromOtherThreadsRunOnTheEventLoop)
{
    makeApplication();

    app::bindMainQueueToQt();
    std::atomic<bool> ranOnMain{false};
    std::atomic<int> count{0};
    std::thread worker([&] {
        dispatch::Queue::main()->async([&] {
            ranOnMain = dispatch::MainQueue::isMainThread();
            ++count;
        });
    });
    worker.join();
    const QDeadlineTimer deadline(10000);
    // Only the Qt event loop runs here: the queue is drained by the posted wake-up.
    while (count == 0 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    EXPECT_EQ(count, 1);
    EXPECT_TRUE(ranOnMain);
    dispatch::MainQueue::setWakeHandler({});
}

// In a child process: the first interrupt quits the event loop; a hang-up after it
// leaves the process running; a second interrupt ends it at once (logged), killed by
// SIGINT, wherever the main thread waits.
TEST(TerminationSignals, ASecondInterruptEndsTheQuitAtOnce)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            makeApplication();
            app::quitOnTerminationSignals();
            QTimer::singleShot(10000, [] { std::_Exit(3); });
            std::raise(SIGINT);
            QCoreApplication::exec();
            std::fprintf(stderr, "event loop left\n");
            std::raise(SIGHUP);
            std::fprintf(stderr, "still running\n");
            std::raise(SIGINT);
            std::this_thread::sleep_for(std::chrono::seconds(10));
            std::_Exit(4);
        },
        ::testing::KilledBySignal(SIGINT), "event loop left\nstill running\n.*Interrupted again while quitting");
}
