/*
 * Qt touch and pen events reach eventFilter, which maps each event type to a gesture state and
 * passes the pressures to updateForce. That method normalises the force, stores it with the state
 * and runs the action. The enabled flag is checked only in the filter, so direct calls to
 * updateForce work while disabled.
 */
#include <App/Gestures/ForceTouchGestureRecognizer.h>

#include <QInputDevice>
#include <QPointingDevice>
#include <QTabletEvent>
#include <QTouchEvent>
#include <QWidget>

#include <algorithm>
#include <vector>

namespace app {

// The view must not be null; as parent it also owns the recogniser, which is deleted with it.
ForceTouchGestureRecognizer::ForceTouchGestureRecognizer(QWidget *view, Action action)
    : QObject(view), action_(std::move(action))
{
    view->setAttribute(Qt::WA_AcceptTouchEvents);
    view->installEventFilter(this);
}

void ForceTouchGestureRecognizer::setEnabled(bool enabled)
{
    if (enabled_ == enabled)
        return;
    enabled_ = enabled;
    // The action runs before the reset, so it still receives the last force, and only a gesture in
    // progress is reported as cancelled.
    if (!enabled && (state_ == State::began || state_ == State::changed)) {
        state_ = State::cancelled;
        if (action_)
            action_(state_, normForce_);
    }
    if (!enabled)
        reset();
}

void ForceTouchGestureRecognizer::updateForce(std::span<const Touch> touches, State state, bool forceAvailable)
{
    if (touches.empty() || !forceAvailable)
        return;
    // A move or an end with no gesture begun (the touch began while disabled)
    // starts nothing.
    if (state != State::began && state_ == State::possible)
        return;
    const Touch &touch = touches.front();
    // The maximum can only shrink here: from 4, a touch reporting 6 leaves 4 and a force of 5
    // gives 1.25, while one reporting 1 lowers it to 1.
    if (touch.maximumPossibleForce > 0)
        maxForce_ = std::min(maxForce_, touch.maximumPossibleForce);
    normForce_ = maxForce_ > 0 ? touch.force / maxForce_ : 0;
    state_ = state;
    if (action_)
        action_(state_, normForce_);
    if (state_ == State::ended || state_ == State::cancelled)
        reset();
}

void ForceTouchGestureRecognizer::reset()
{
    normForce_ = 0;
    state_ = State::possible;
}

bool ForceTouchGestureRecognizer::eventFilter(QObject *, QEvent *event)
{
    State state;
    switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TabletPress: state = State::began; break;
    case QEvent::TouchUpdate:
    case QEvent::TabletMove: state = State::changed; break;
    case QEvent::TouchEnd:
    case QEvent::TabletRelease: state = State::ended; break;
    case QEvent::TouchCancel: state = State::cancelled; break;
    default: return false;
    }
    if (!enabled_)
        return false;
    // The cast is valid because the switch has let through only touch and tablet events, which
    // both derive from QPointerEvent.
    auto *pointer = static_cast<QPointerEvent *>(event);
    const auto *device = pointer->pointingDevice();
    const bool forceAvailable = device && device->capabilities().testFlag(QInputDevice::Capability::Pressure);
    if (!forceAvailable)
        return false;  // the view's own handling (a tap, a long press) stays
    // A pen that hovers moves without pressing: no gesture of its own.
    if (event->type() == QEvent::TabletMove && state_ == State::possible)
        return false;
    std::vector<Touch> touches;
    for (const auto &point : pointer->points())
        touches.push_back({point.pressure(), 1.0});
    updateForce(touches, state, forceAvailable);
    // Accepting the event and returning true keeps it from the view's own handlers.
    event->accept();
    return true;
}

}  // namespace app
