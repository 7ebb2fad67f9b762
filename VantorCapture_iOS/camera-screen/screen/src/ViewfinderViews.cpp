/*
 * Turns touch, mouse and wheel input on the viewfinder into calls on a single delegate, and paints
 * a black layer of adjustable strength. Pinches and wheel turns share one form: a state number
 * with a scale counted from the gesture's start. The mouse handlers share a flag that a double
 * click sets and the next release clears, so they rely on Qt's order of events. The other widgets
 * are an overlay that lets the mouse through and a GPU picture that fills its area.
 */
#include <App/CameraScreen/ViewfinderViews.h>


#include <QGestureEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTouchEvent>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <utility>

namespace app {

namespace gpu = platform::gpu;

ViewfinderView::ViewfinderView(QWidget *parent) : QWidget(parent)
{
    // Without these two calls Qt would deliver neither the touch events nor the pinch gestures
    // that event() handles.
    setAttribute(Qt::WA_AcceptTouchEvents);
    grabGesture(Qt::PinchGesture);
}

void ViewfinderView::setBlackness(double blackness)
{
    // Clamped before the comparison, so setting 1.5 and then 2 repaints once at most.
    blackness = std::clamp(blackness, 0.0, 1.0);
    if (blackness == blackness_)
        return;
    blackness_ = blackness;
    update();
}

void ViewfinderView::paintEvent(QPaintEvent *)
{
    if (blackness_ <= 0)
        return;
    QPainter painter(this);
    // Blackness becomes the alpha: 0.5 gives 127.5, rounded to 128.
    painter.fillRect(rect(), QColor(0, 0, 0, int(std::lround(blackness_ * 255))));
}

bool ViewfinderView::event(QEvent *event)
{
    if (event->type() == QEvent::Gesture) {
        auto *gesture = static_cast<QGestureEvent *>(event);
        if (auto *pinch = static_cast<QPinchGesture *>(gesture->gesture(Qt::PinchGesture))) {
            if (delegate_) {
                // 1 is started, 3 finished and 4 cancelled; 2 stands for the updates in between.
                int state = 2;
                if (pinch->state() == Qt::GestureStarted)
                    state = 1;
                else if (pinch->state() == Qt::GestureFinished)
                    state = 3;
                else if (pinch->state() == Qt::GestureCanceled)
                    state = 4;
                delegate_->viewfinderPinched(state, pinch->totalScaleFactor());
            }
            return true;
        }
    }
    if (event->type() == QEvent::TouchBegin) {
        auto *touch = static_cast<QTouchEvent *>(event);
        // Other touches go on to QWidget. Left unaccepted, a single finger can then arrive as the
        // mouse events handled below.
        if (touch->points().size() == 2 && delegate_) {
            delegate_->viewfinderTwoFingerTapped(touch->points()[0].position(), touch->points()[1].position());
            return true;
        }
    }
    return QWidget::event(event);
}

void ViewfinderView::mouseReleaseEvent(QMouseEvent *event)
{
    // The exchange stands first so that the flag is cleared at each release, even when another
    // condition ends the call. Qt sends press, release, double click, release: the first release
    // has already reported a tap, and the flag drops the second.
    if (std::exchange(swallowRelease_, false) || !delegate_ || !rect().contains(event->position().toPoint()))
        return;
    const bool twoFingers = event->button() == Qt::RightButton ||
                            (event->button() == Qt::LeftButton && (event->modifiers() & Qt::ControlModifier));
    if (twoFingers)
        delegate_->viewfinderTwoFingerTapped(event->position(), event->position());
    else if (event->button() == Qt::LeftButton)
        delegate_->viewfinderTapped(event->position());
}

void ViewfinderView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || (event->modifiers() & Qt::ControlModifier) || !delegate_)
        return;
    swallowRelease_ = true;
    delegate_->viewfinderDoubleTapped(event->position());
}

void ViewfinderView::wheelEvent(QWheelEvent *event)
{
    // A mouse wheel stands in for a pinch: one step each way.
    if (!delegate_)
        return;
    // One wheel notch is 120, so 240 gives 2 steps and a scale of 1.21, while -120 gives about
    // 0.91. A purely horizontal turn gives 0 and is ignored.
    const double steps = event->angleDelta().y() / 120.0;
    if (steps == 0)
        return;
    // Each wheel event is sent as a whole pinch, so the scale starts again from 1 each time.
    delegate_->viewfinderPinched(1, 1.0);
    wheelScale_ = std::pow(1.1, steps);
    delegate_->viewfinderPinched(2, wheelScale_);
    delegate_->viewfinderPinched(3, wheelScale_);
}

ViewfinderElementsContainerView::ViewfinderElementsContainerView(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

MetalViewfinderView::MetalViewfinderView(QWidget *parent) : RenderWidget(gpu::RenderView::make(), parent)
{
    // Filling the view; a landscape picture in a portrait view (or the reverse) turns a
    // quarter turn clockwise: the picture's top edge goes to the right.
    setPlacement({.scaling = gpu::DisplayPlacement::Scaling::fill, .turnToArea = true});
}

// Changes the width by one pixel and back, for instance 300 to 301 to 300, so the view goes
// through a size change yet ends as it was.
void MetalViewfinderView::relayoutForRenderer()
{
    const auto size = view()->frameSize();
    if (size.width <= 0 || size.height <= 0)
        return;  // the first real layout comes later and is seen
    view()->setFrameSize({size.width + 1, size.height});
    view()->setFrameSize(size);
}

}  // namespace app
