/*
 * Calls a callback once when the X server reports that a widget's window no longer exists. Expose
 * and Hide events prompt a check; while the window is unexposed but still there, a one-second
 * timer repeats it, and exposure stops the timer. On platforms other than X11 nothing is watched.
 */
#include <App/Program/WindowLoss.h>

#include <App/Logging/OSLogging.h>

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace app {

namespace {

// Whether the X window is gone: the server answers a request about it with BadWindow.
bool xWindowGone(xcb_connection_t *connection, xcb_window_t window)
{
    xcb_generic_error_t *error = nullptr;
    auto *reply = xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), &error);
    std::free(reply);
    // A failed request that leaves no error, such as on a broken connection, counts as not gone.
    const bool gone = error && error->error_code == XCB_WINDOW;
    std::free(error);
    return gone;
}

class WindowLossFilter final : public QObject {
public:
    WindowLossFilter(QWidget *window, xcb_connection_t *connection, std::function<void()> lost)
        : QObject(window), window_(window), connection_(connection), lost_(std::move(lost))
    {
        timer_.setInterval(1000);
        connect(&timer_, &QTimer::timeout, this, [this] { check(); });
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The zero timer runs the check after this event has been handled, so isExposed() reflects
        // the new state.
        if (event->type() == QEvent::Expose || event->type() == QEvent::Hide)
            QTimer::singleShot(0, this, [this] { check(); });
        return QObject::eventFilter(watched, event);
    }

private:
    void check()
    {
        if (done_ || !window_)
            return;
        QWindow *handle = window_->windowHandle();
        if (handle && handle->isExposed()) {
            timer_.stop();
            return;
        }
        if (!handle || !xWindowGone(connection_, xcb_window_t(handle->winId()))) {
            if (!timer_.isActive())
                timer_.start();
            return;
        }
        // Set before the callback, so a check already queued by an event cannot report the loss
        // twice.
        done_ = true;
        timer_.stop();
        OSLogging::general().notice("The window was destroyed from outside: quitting");
        if (lost_)
            lost_();
    }

    QPointer<QWidget> window_;
    xcb_connection_t *connection_;
    std::function<void()> lost_;
    QTimer timer_;
    bool done_ = false;
};

}  // namespace

void watchForWindowLoss(QWidget *window, std::function<void()> lost)
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!window || !x11 || !x11->connection())
        return;
    window->winId();  // the X window exists from here on
    // The filter is a child of the window and is deleted with it, so nothing else has to own it.
    auto *filter = new WindowLossFilter(window, x11->connection(), std::move(lost));
    window->installEventFilter(filter);
    // Expose events go to the QWindow, not to the widget, so the filter is installed on both.
    if (QWindow *handle = window->windowHandle())
        handle->installEventFilter(filter);
}

}  // namespace app
