/*
 * Lets the mouse through an owner widget to whatever lies behind it, except at points that
 * pointInside_ claims. A filter on the owner picks the target at a press, then sends it the
 * following moves and releases, holding the choice in target_ until no button is down.
 */
#include <App/Theme/PassThrough.h>

#include <QCoreApplication>
#include <QMouseEvent>
#include <QWidget>

namespace app {

MousePassThrough::MousePassThrough(QWidget *owner, PointInside pointInside)
    : QObject(owner), owner_(owner), pointInside_(std::move(pointInside))
{
    owner_->installEventFilter(this);
}

QWidget *MousePassThrough::widgetBehind(QPointF local) const
{
    QWidget *window = owner_->window();
    const QPoint at = owner_->mapTo(window, local.toPoint());
    // childAt skips widgets that are transparent for the mouse, and with them their
    // children.
    const bool wasTransparent = owner_->testAttribute(Qt::WA_TransparentForMouseEvents);
    owner_->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    QWidget *behind = window->childAt(at);
    owner_->setAttribute(Qt::WA_TransparentForMouseEvents, wasTransparent);
    return behind ? behind : window;
}

bool MousePassThrough::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != owner_)
        return false;
    const auto type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick && type != QEvent::MouseMove &&
        type != QEvent::MouseButtonRelease)
        return false;
    auto *mouse = static_cast<QMouseEvent *>(event);
    const bool starts = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick;
    // Only the first press picks a target: a second button pressed meanwhile goes to the same
    // widget, even over a point the owner claims.
    if (starts && !target_) {
        if (pointInside_ && pointInside_(mouse->position()))
            return false;
        QWidget *behind = widgetBehind(mouse->position());
        // An owner that is itself the window comes back as its own background; sending the event
        // there would run this filter again without end.
        if (behind == owner_ || owner_->isAncestorOf(behind))
            return false;
        target_ = behind;
    }
    if (!target_)
        return false;
    QPointer<QWidget> target = target_;
    QWidget *window = owner_->window();
    // mapFrom expects an ancestor of the target, so the window takes the window point as it is.
    const QPointF local = target == window ? owner_->mapTo(window, mouse->position())
                                           : target->mapFrom(window, owner_->mapTo(window, mouse->position()));
    QMouseEvent forwarded(type, local, mouse->scenePosition(), mouse->globalPosition(), mouse->button(),
                          mouse->buttons(), mouse->modifiers(), mouse->pointingDevice());
    QCoreApplication::sendEvent(target.data(), &forwarded);
    // buttons() no longer holds the released button: with left and right down, letting go of left
    // keeps the target.
    if (type == QEvent::MouseButtonRelease && mouse->buttons() == Qt::NoButton)
        target_ = nullptr;
    return true;
}

}  // namespace app
