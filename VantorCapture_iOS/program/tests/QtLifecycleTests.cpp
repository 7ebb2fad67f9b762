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

// In a child process: the app quits, by a first interrupt (a hang-up after it leaves
// the process running) or on its own (the window closed); an interrupt then ends it
// at once (logged), killed by SIGINT, wherever the main thread waits.
TEST(TerminationSignals, AnInterruptWhileQuittingEndsTheAppAtOnce)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const bool byInterrupt : {true, false}) {
        SCOPED_TRACE(byInterrupt ? "quit by a first interrupt" : "quit by the app");
        EXPECT_EXIT(
            {
                makeApplication();
                app::quitOnTerminationSignals();
                QTimer::singleShot(10000, [] { std::_Exit(3); });
                if (byInterrupt)
                    std::raise(SIGINT);
                else
                    QTimer::singleShot(0, [] { QCoreApplication::quit(); });
                QCoreApplication::exec();
                std::fprintf(stderr, "event loop left\n");
                if (byInterrupt)
                    std::raise(SIGHUP);
                std::fprintf(stderr, "still running\n");
                std::raise(SIGINT);
                std::this_thread::sleep_for(std::chrono::seconds(10));
                std::_Exit(4);
            },
            ::testing::KilledBySignal(SIGINT), "event loop left\nstill running\n.*Interrupted while quitting");
    }
}
