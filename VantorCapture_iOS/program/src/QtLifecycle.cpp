#include <App/Lifecycle/ApplicationLifecycle.h>
#include <App/Lifecycle/BackgroundTasks.h>
#include <App/Logging/OSLogging.h>
#include <App/Program/QtLifecycle.h>

#include <Platform/Dispatch/Dispatch.h>
#include <Platform/UI/MainThread.h>

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QSocketNotifier>
#include <QWidget>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace app {

namespace {

ApplicationState fromQt(Qt::ApplicationState state)
{
    switch (state) {
    case Qt::ApplicationActive: return ApplicationState::active;
    case Qt::ApplicationInactive: return ApplicationState::inactive;
    case Qt::ApplicationHidden:
    case Qt::ApplicationSuspended: return ApplicationState::background;
    }
    return ApplicationState::inactive;
}

// A minimised window puts the app in the background; restoring it brings the app
// back to the state Qt reports.
class WindowStateFilter final : public QObject {
public:
    WindowStateFilter(LifecycleDriver &driver, QObject *parent) : QObject(parent), driver_(driver) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::WindowStateChange) {
            auto *widget = static_cast<QWidget *>(watched);
            if (widget->windowState() & Qt::WindowMinimized)
                driver_.setState(ApplicationState::background);
            else
                driver_.setState(fromQt(QGuiApplication::applicationState()));
        }
        return QObject::eventFilter(watched, event);
    }

private:
    LifecycleDriver &driver_;
};

int signalPipe[2] = {-1, -1};  // to the event loop: quit
int forcePipe[2] = {-1, -1};   // to the thread that ends the process at once
std::atomic<bool> quitting{false};  // a termination signal came, or the event loop ended
static_assert(std::atomic<bool>::is_always_lock_free);

// The first termination signal asks for an orderly quit; an interrupt once the app
// quits (a second Ctrl-C, or one after the window was closed, while the app finishes
// its recording and drains its queues) ends the process at once. A SIGTERM or SIGHUP
// then does not: a hang-up can come twice.
void onSignal(int signal)
{
    const bool again = quitting.exchange(true);
    const char byte = 1;
    [[maybe_unused]] const auto n = ::write(again && signal == SIGINT ? forcePipe[1] : signalPipe[1], &byte, 1);
}

// On a thread of its own, so that it acts whatever the main thread waits for; logs
// first (the log is flushed at this level), then dies of SIGINT as an interrupted
// program does.
void endAtOnceWhenInterruptedWhileQuitting()
{
    char byte = 0;
    ssize_t n = 0;
    do {
        n = ::read(forcePipe[0], &byte, 1);
    } while (n < 0 && errno == EINTR);
    if (n != 1)
        return;
    OSLogging::general().error("Interrupted while quitting: the app ends at once");
    std::signal(SIGINT, SIG_DFL);
    ::kill(::getpid(), SIGINT);
    std::_Exit(128 + SIGINT);
}

}  // namespace

void bindLifecycleToQt(LifecycleDriver &driver, QWidget *window)
{
    auto *app = qApp;
    QObject::connect(app, &QGuiApplication::applicationStateChanged, app,
                     [&driver](Qt::ApplicationState state) { driver.setState(fromQt(state)); });
    QObject::connect(app, &QCoreApplication::aboutToQuit, app, [&driver] {
        driver.quit();
        // Work still running in the background is told to wrap up now.
        BackgroundTaskRegistry::shared().expireAll();
    });
    if (window)
        window->installEventFilter(new WindowStateFilter(driver, window));
    driver.setState(fromQt(QGuiApplication::applicationState()));
}

void bindMainQueueToQt()
{
    using platform::dispatch::MainQueue;
    MainQueue::bindToCurrentThread();
    // Posted as a call of our own: what the waking thread queued is known to the thread
    // sanitizer to come before the drain, as Qt's posting makes it.
    MainQueue::setWakeHandler([] { platform::ui::laterOnMainThread([] { MainQueue::drain(); }); });
    // Work queued before the binding runs now.
    platform::ui::laterOnMainThread([] { MainQueue::drain(); });
}

void quitOnTerminationSignals()
{
    if (signalPipe[0] >= 0)
        return;
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    // The handler never blocks on a write; the thread blocks on its read.
    if (::pipe2(forcePipe, O_CLOEXEC) == 0) {
        ::fcntl(forcePipe[1], F_SETFL, O_NONBLOCK);
        std::thread(endAtOnceWhenInterruptedWhileQuitting).detach();
    }
    auto *app = QCoreApplication::instance();
    auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, app);
    QObject::connect(notifier, &QSocketNotifier::activated, app, [] {
        char buffer[16];
        while (::read(signalPipe[0], buffer, sizeof buffer) > 0) {
        }
        QCoreApplication::quit();
    });
    QObject::connect(app, &QCoreApplication::aboutToQuit, app, [] { quitting = true; });
    struct sigaction action{};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(sig, &action, nullptr);
}

}  // namespace app
