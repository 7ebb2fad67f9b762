#pragma once
// Calls from other threads reach a Qt object on the application's thread, posted to
// the application's thread and run there only if the object still lives. Never posted
// to the object itself: read from another thread, an object may be gone before the
// post reaches it (Qt objects are destroyed on their own thread, the application's,
// while the caller runs).
//
// A call travels as an event of its own, made whole before it is posted, to a receiver
// that lives as long as the program. Qt hands posted events to the receiving thread
// under its futex mutex, which the thread sanitizer does not see; in a sanitizer build
// the event says so itself (released when posted, taken where it runs or is deleted),
// so that what the caller did before posting is known to happen before the call, as
// Qt's mutex makes it, and a race of the call's own is still reported.

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QThread>

#include <utility>

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void *address);
extern "C" void __tsan_release(void *address);
#endif

namespace platform::ui {

namespace detail {

inline void handedOver([[maybe_unused]] void *address)
{
#if defined(__SANITIZE_THREAD__)
    __tsan_release(address);
#endif
}

inline void takenOver([[maybe_unused]] void *address)
{
#if defined(__SANITIZE_THREAD__)
    __tsan_acquire(address);
#endif
}

// A call made whole before it is posted; run on the application's thread.
class PostedCall : public QEvent {
public:
    PostedCall() : QEvent(kind()) {}
    PostedCall(const PostedCall &) = delete;
    PostedCall &operator=(const PostedCall &) = delete;

    static QEvent::Type kind()
    {
        static const auto type = QEvent::Type(QEvent::registerEventType());
        return type;
    }

    void run() { call(); }

private:
    virtual void call() = 0;
};

template<typename F>
class PostedCallOf final : public PostedCall {
public:
    explicit PostedCallOf(F f) : f_(std::move(f)) {}
    // Also when Qt drops the event unrun (its receiver's thread ends).
    ~PostedCallOf() override { takenOver(static_cast<QEvent *>(this)); }

private:
    void call() override { f_(); }

    F f_;
};

class PostedCallReceiver final : public QObject {
public:
    bool event(QEvent *event) override
    {
        // Qt's own events come here too; taking one over is harmless.
        takenOver(event);
        if (event->type() != PostedCall::kind())
            return QObject::event(event);
        static_cast<PostedCall *>(event)->run();
        return true;
    }
};

// Every event Qt delivers, before any event filter of the application sees it (the
// app's key and gesture filters read each event's type): taken over, so that a posted
// call read there by a filter is known to come after its making.
inline bool takenOverOnDelivery([[maybe_unused]] void **data)
{
    takenOver(data[1]);
    return false;  // delivered as usual
}

// The one receiver, on the application's thread (made by the first caller, on any thread).
inline QObject *postedCallReceiver(QCoreApplication *app)
{
    static QObject *const receiver = [app] {
#if defined(__SANITIZE_THREAD__)
        QInternal::registerCallback(QInternal::EventNotifyCallback, takenOverOnDelivery);
#endif
        auto *made = new PostedCallReceiver;
        made->moveToThread(app->thread());
        return made;
    }();
    return receiver;
}

template<typename F>
void post(QCoreApplication *app, F call)
{
    QEvent *event = new PostedCallOf<F>(std::move(call));
    handedOver(event);
    QCoreApplication::postEvent(postedCallReceiver(app), event);
}

}  // namespace detail

// Runs f(*object) on a later pass of the application's event loop (from any thread,
// the application's too), unless the object is gone by then.
template<typename T, typename F>
void laterOnMainThread(QPointer<T> object, F f)
{
    auto *app = QCoreApplication::instance();
    if (!app)
        return;
    detail::post(app, [object, f = std::move(f)]() mutable {
        if (object)
            f(*object);
    });
}

// Runs f() on a later pass of the application's event loop (from any thread), while
// the application lives: for work that belongs to no one object.
template<typename F>
void laterOnMainThread(F f)
{
    if (auto *app = QCoreApplication::instance())
        detail::post(app, std::move(f));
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
