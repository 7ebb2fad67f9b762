#pragma once
// Calls from the presenter reach a widget on its own thread: at once when they come
// on it, else posted to it; nothing once the widget is gone.

#include <QMetaObject>
#include <QPointer>
#include <QThread>

namespace app {

template<typename W, typename F>
void onWidgetThread(const QPointer<W> &widget, F f)
{
    if (!widget)
        return;
    if (QThread::currentThread() == widget->thread()) {
        f(*widget);
        return;
    }
    QPointer<W> target = widget;
    QMetaObject::invokeMethod(
        widget.data(),
        [target, f] {
            if (target)
                f(*target);
        },
        Qt::QueuedConnection);
}

}  // namespace app
