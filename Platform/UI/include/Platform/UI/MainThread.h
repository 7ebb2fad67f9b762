#pragma once
// Calls from other threads reach a Qt object on the application's thread, posted to
// the application and run there only if the object still lives. Never posted to the
// object itself: read from another thread, an object may be gone before the post
// reaches it (Qt objects are destroyed on their own thread, the application's, while
// the caller runs).

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThread>

#include <utility>

namespace platform::ui {

// Runs f(*object) on a later pass of the application's event loop (from any thread,
// the application's too), unless the object is gone by then.
template<typename T, typename F>
void laterOnMainThread(QPointer<T> object, F f)
{
    auto *app = QCoreApplication::instance();
    if (!app)
        return;
    QMetaObject::invokeMethod(
        app,
        [object, f = std::move(f)]() mutable {
            if (object)
                f(*object);
        },
        Qt::QueuedConnection);
}

// As laterOnMainThread, but at once when called on the application's thread.
template<typename T, typename F>
void onMainThread(QPointer<T> object, F f)
{
    auto *app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread()) {
        if (object)
            f(*object);
        return;
    }
    laterOnMainThread(std::move(object), std::move(f));
}

}  // namespace platform::ui
