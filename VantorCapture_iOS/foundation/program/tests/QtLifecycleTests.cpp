#include <App/Program/QtLifecycle.h>

#include <Platform/Dispatch/Dispatch.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <atomic>
#include <thread>

namespace dispatch = platform::dispatch;

TEST(MainQueueOnQt, BlocksFromOtherThreadsRunOnTheEventLoop)
{
    static int argc = 1;
    static char name[] = "AppProgramTests";
    static char *argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        static QCoreApplication application(argc, argv);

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
