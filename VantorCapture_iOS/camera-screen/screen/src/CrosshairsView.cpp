/*
 * Draws the focus, exposure or combined reticle as a small widget over its parent and turns mouse
 * input on it into drag, long-press and double-tap reports to delegate_. setCenter is the main way
 * in: it places and shows the view, starts the countdown to the fade unless keepOnScreen_ is set,
 * and reports the move. Timed changes run on the shared animation runner under keys belonging to
 * this instance; their steps write alpha_, tint_ and borderScale_, which paintEvent reads.
 * Callbacks hold a QPointer because they may come after the view is gone. The forwarder at the top
 * passes the same reports on to a presenter.
 */
#include <App/CameraScreen/CrosshairsView.h>

#include <App/Theme/ThemeManager.h>
#include <Platform/UI/Animation.h>

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include <cmath>
#include <cstdint>
#include <numbers>

namespace app {

namespace ui = platform::ui;

namespace {

constexpr double kBorderSide = 68;  // lifted to 1.2 it still fits the view
// Border scale while lifted and at the top of a pulse: 68 * 1.2 gives a side of 81.6.
constexpr double kLift = 1.2;

// Mixes each channel linearly, alpha included: from white to black at t = 0.25 every colour
// channel is 0.75.
QColor between(const QColor &a, const QColor &b, double t)
{
    const auto at = [t](float x, float y) { return x + (y - x) * float(t); };
    return QColor::fromRgbF(at(a.redF(), b.redF()), at(a.greenF(), b.greenF()), at(a.blueF(), b.blueF()),
                            at(a.alphaF(), b.alphaF()));
}

ui::AnimationOptions timed(double seconds, double delay = 0)
{
    ui::AnimationOptions o;
    o.duration = seconds;
    o.delay = delay;
    return o;
}

}  // namespace

// The presenter is asked for anew on each event, and an event that arrives while there is none is
// dropped. The other three methods do the same.
void PresenterCrosshairsForwarder::crosshairMoved(CrosshairType type, CrosshairPoint center)
{
    if (auto p = presenter_())
        p->crosshairMoved(type, center);
}

void PresenterCrosshairsForwarder::crosshairLongPressed(CrosshairType type, GestureState state)
{
    if (auto p = presenter_())
        p->crosshairLongPressed(type, state);
}

void PresenterCrosshairsForwarder::crosshairDoubleTapped(CrosshairType type)
{
    if (auto p = presenter_())
        p->crosshairDoubleTapped(type);
}

void PresenterCrosshairsForwarder::crosshairDragged(CrosshairType type, GestureState state, CrosshairPoint location)
{
    if (auto p = presenter_())
        p->crosshairDragged(type, state, location);
}

CrosshairsView::CrosshairsView(CrosshairType type, QWidget *parent)
    : QWidget(parent), type_(type), lockColor_(qColor(AppThemeManager::shared().colorTheme().accentColor))
{
    setObjectName(type == CrosshairType::focus      ? "focusCrosshair"
                  : type == CrosshairType::exposure ? "exposureCrosshair"
                                                    : "combinedCrosshair");
    setAttribute(Qt::WA_TranslucentBackground);
    resize(kSize, kSize);
    // The qualified call only hides the widget; the class's own hide() would also go to the
    // animation runner and set alpha_.
    QWidget::hide();
}

// These six names are all the keys used in this class. A new key has to be added here too, or its
// animation outlives the view in the shared runner.
CrosshairsView::~CrosshairsView()
{
    auto &runner = ui::AnimationRunner::shared();
    for (const char *name : {"hide", "alpha", "move", "border", "tint", "press"})
        runner.cancel(key(name));
}

// The address keeps the keys of living crosshairs apart. A later view may be created at the same
// address, which is one more reason for the destructor to cancel everything.
std::string CrosshairsView::key(const char *name) const
{
    return "crosshair:" + std::to_string(reinterpret_cast<std::uintptr_t>(this)) + ":" + name;
}

// Takes the centre in parent coordinates and moves the top left corner. Widgets sit on whole
// pixels, so the picture can be up to half a pixel off while centre_ keeps the exact value.
void CrosshairsView::place(QPointF c) { move(int(std::lround(c.x() - kSize / 2.0)), int(std::lround(c.y() - kSize / 2.0))); }

// MARK: centre, visibility

void CrosshairsView::followViewfinder(QSizeF from, QSizeF to)
{
    // An empty old size would mean a division by zero below, and an empty new one would collapse
    // the centre onto an edge.
    if (from.isEmpty() || to.isEmpty() || from == to)
        return;
    // A move under way ends where its target lies in the new view.
    ui::AnimationRunner::shared().cancel(key("move"));
    // Each axis scales on its own: a centre at (100, 200) in a 400 x 800 view goes to (200, 100)
    // in an 800 x 400 one. Unlike setCenter, this neither shows the crosshair nor tells the
    // delegate.
    centre_ = {centre_.x * to.width() / from.width(), centre_.y * to.height() / from.height()};
    place({centre_.x, centre_.y});
}

void CrosshairsView::setCenter(CrosshairPoint c)
{
    auto &runner = ui::AnimationRunner::shared();
    // A move still running would overwrite the new position at its next step.
    runner.cancel(key("move"));
    centre_ = c;
    // Stays set until the next ordinary release on this view; mouseDoubleClickEvent uses it to
    // tell whose double click it gets.
    placedSinceRelease_ = true;
    place({c.x, c.y});
    // show() cancels the pending hide, so the new countdown can only be started after it.
    show();
    if (!keepOnScreen_)
        scheduleHide();
    if (delegate_)
        delegate_->crosshairMoved(type_, c);
}

// QWidget's show() is not virtual, so this version runs only when called through a CrosshairsView.
// Showing the widget in another way would leave alpha_ as it was, possibly 0.
void CrosshairsView::show()
{
    cancelHide();
    ui::AnimationRunner::shared().cancel(key("alpha"));
    alpha_ = 1;
    QWidget::show();
    raise();
    update();
}

void CrosshairsView::hide()
{
    // The cancel comes before alpha_ is set, because the end handler of an interrupted fade puts
    // alpha_ back to 1.
    ui::AnimationRunner::shared().cancel(key("alpha"));
    alpha_ = 0;
    QWidget::hide();
}

void CrosshairsView::scheduleHide()
{
    QPointer<CrosshairsView> self = this;
    ui::AnimationRunner::shared().after(kHideDelay, [self] {
        if (self)
            self->userInteractionEnded();
    }, key("hide"));
}

void CrosshairsView::cancelHide() { ui::AnimationRunner::shared().cancel(key("hide")); }

// The runner's timer is the only record of a pending hide; there is no flag to keep in step with
// it.
bool CrosshairsView::hidePending() const { return ui::AnimationRunner::shared().isRunning(key("hide")); }

// Reached when the hide countdown runs out. A locked crosshair stays on screen, and no new
// countdown is started for it here.
void CrosshairsView::userInteractionEnded()
{
    if (locked_)
        return;
    fade(0);
}

// Fades a locked crosshair too, unlike userInteractionEnded.
void CrosshairsView::fadeOut() { fade(0); }

void CrosshairsView::fade(double delay)
{
    // Starts only from full opacity, so a second request in mid-fade does not begin the fade
    // again.
    if (alpha_ != 1 || isHidden())
        return;
    QPointer<CrosshairsView> self = this;
    ui::AnimationRunner::shared().start(
        timed(0.4, delay),
        [self](double v) {
            if (self) {
                self->alpha_ = 1 - v;
                self->update();
            }
        },
        [self](ui::AnimationEnd end) {
            if (!self)
                return;
            // An interrupted fade leaves the crosshair fully there.
            if (end == ui::AnimationEnd::finished) {
                self->alpha_ = 0;
                // The class's own hide() would cancel the "alpha" animation whose end handler is
                // running here.
                self->QWidget::hide();
            } else {
                self->alpha_ = 1;
                self->update();
            }
        },
        key("alpha"));
}

// Moves the picture over 0.4 s while the logical centre jumps to the target at once. A finished
// move reports three positions to the delegate: the start, the target, and the target again at the
// end. An interrupted one skips the last.
void CrosshairsView::animateMove(CrosshairPoint from, CrosshairPoint to, bool visible)
{
    cancelHide();
    setCenter(from);
    locked_ = false;
    // A pulse or lift under way is dropped together with what was to follow it, and the border
    // starts the move at its normal size.
    ui::AnimationRunner::shared().cancel(key("border"));
    borderScale_ = 1;
    setCenter(to);
    place({from.x, from.y});  // the picture travels; the centre is there already
    QPointer<CrosshairsView> self = this;
    // setCenter has just made the view opaque, so startAlpha is 1. With visible false the picture
    // fades as it travels and has alpha_ 0.5 halfway.
    const double startAlpha = alpha_, endAlpha = visible ? 1 : 0;
    ui::AnimationRunner::shared().start(
        timed(0.4),
        [self, from, to, startAlpha, endAlpha](double v) {
            if (!self)
                return;
            self->place({from.x + (to.x - from.x) * v, from.y + (to.y - from.y) * v});
            self->alpha_ = startAlpha + (endAlpha - startAlpha) * v;
            self->update();
        },
        [self, to, visible](ui::AnimationEnd end) {
            if (!self || end != ui::AnimationEnd::finished)
                return;
            // Settles on the exact target and starts the hide countdown afresh from the end of the
            // move. It also shows the view at full opacity, so the hide() for an invisible end has
            // to follow it.
            self->setCenter(to);
            if (!visible)
                self->hide();
        },
        key("move"));
}

// MARK: lock tint and border

void CrosshairsView::setLocked(bool locked)
{
    // The border's width follows locked_ at the next paint, while its colour takes 0.2 s to
    // change.
    locked_ = locked;
    animateTint(locked);
}

// The completion gets true if the tint reached its target and false if it was interrupted. It is
// not called when the tint is already right, as nothing is started then.
void CrosshairsView::animateTint(bool locked, std::function<void(bool)> completion)
{
    const QColor target = locked ? lockColor_ : QColor(Qt::white);
    if (tint_ == target)
        return;
    QPointer<CrosshairsView> self = this;
    const QColor from = tint_;
    ui::AnimationRunner::shared().start(
        timed(0.2),
        [self, from, target](double v) {
            if (self) {
                // The last step stores the target itself: a mixed colour can differ from it by
                // rounding and would then fail the equality test above.
                self->tint_ = v >= 1 ? target : between(from, target, v);
                self->update();
            }
        },
        [self, completion = std::move(completion)](ui::AnimationEnd end) {
            if (self && completion)
                completion(end == ui::AnimationEnd::finished);
        },
        key("tint"));
}

void CrosshairsView::animateBorder(double to, std::function<void()> finished)
{
    QPointer<CrosshairsView> self = this;
    // Starting from the present scale lets a new animation take over in mid-course without a jump.
    const double from = borderScale_;
    ui::AnimationRunner::shared().start(
        timed(0.2),
        [self, from, to](double v) {
            if (self) {
                self->borderScale_ = from + (to - from) * v;
                self->update();
            }
        },
        [self, finished = std::move(finished)](ui::AnimationEnd end) {
            // An interrupted border animation runs nothing after it.
            if (self && end == ui::AnimationEnd::finished && finished)
                finished();
        },
        key("border"));
}

// Grows the border for 0.2 s, shrinks it for 0.2 s, then brings the tint in line and calls
// followUp. If either half is interrupted, neither the tint change nor followUp happens.
void CrosshairsView::pulse(std::function<void()> followUp)
{
    QPointer<CrosshairsView> self = this;
    // The lambda is mutable so that followUp can be moved on into the second one instead of
    // copied.
    animateBorder(kLift, [self, followUp = std::move(followUp)]() mutable {
        if (!self)
            return;
        self->animateBorder(1, [self, followUp = std::move(followUp)] {
            if (!self)
                return;
            // locked_ is read when the pulse ends, so a lock set or released meanwhile decides the
            // colour.
            self->animateTint(self->locked_);
            if (followUp)
                followUp();
        });
    });
}

// Unlike a pulse, a lift holds the larger border until it is called with false.
void CrosshairsView::setLifted(bool lifted)
{
    if (lifted) {
        animateBorder(kLift, {});
        return;
    }
    QPointer<CrosshairsView> self = this;
    animateBorder(1, [self] {
        if (self)
            self->animateTint(self->locked_);
    });
}

// MARK: drawing

void CrosshairsView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(alpha_);
    const QPointF c(kSize / 2.0, kSize / 2.0);
    // A dark outline under every stroke keeps the reticle readable on bright scenes.
    const auto stroke = [&](const QPainterPath &path, const QColor &colour, double width) {
        p.setBrush(Qt::NoBrush);
        // The outline is 1.5 wider than the stroke, so 0.75 shows on each side: a line of 1.5 lies
        // on a dark one of 3.
        p.setPen(QPen(QColor(0, 0, 0, 90), width + 1.5, Qt::SolidLine, Qt::RoundCap));
        p.drawPath(path);
        p.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap));
        p.drawPath(path);
    };
    QPainterPath icon;
    if (type_ != CrosshairType::exposure) {
        // Focus: a ring with four ticks towards it.
        icon.addEllipse(c, 9, 9);
        for (int i = 0; i < 4; ++i) {
            const double a = i * std::numbers::pi / 2;
            // The ticks stand a quarter turn apart and run from radius 13 to 19, leaving a gap of
            // 4 to the ring of radius 9.
            icon.moveTo(c + QPointF(std::cos(a), std::sin(a)) * 13);
            icon.lineTo(c + QPointF(std::cos(a), std::sin(a)) * 19);
        }
    }
    if (type_ != CrosshairType::focus) {
        // Exposure: a sun, small in the middle of the combined crosshair.
        const double r = type_ == CrosshairType::exposure ? 7 : 3.5;
        icon.addEllipse(c, r, r);
        if (type_ == CrosshairType::exposure)
            for (int i = 0; i < 8; ++i) {
                const double a = i * std::numbers::pi / 4;
                icon.moveTo(c + QPointF(std::cos(a), std::sin(a)) * 11);
                icon.lineTo(c + QPointF(std::cos(a), std::sin(a)) * 15);
            }
    }
    stroke(icon, Qt::white, 1.5);
    const double side = kBorderSide * borderScale_;
    QPainterPath border;
    border.addRoundedRect(QRectF(c.x() - side / 2, c.y() - side / 2, side, side), 6, 6);
    stroke(border, tint_, locked_ ? 2.5 : 1.5);
}

// MARK: gestures

CrosshairPoint CrosshairsView::parentPoint(const QMouseEvent *event) const
{
    // Going through global coordinates gives a point in the same system as centre_, and one that
    // stays right while the view itself moves under the pointer.
    const QPointF at = parentWidget() ? parentWidget()->mapFromGlobal(event->globalPosition()) : event->position();
    return {at.x(), at.y()};
}

void CrosshairsView::mousePressEvent(QMouseEvent *event)
{
    // Another button pressed during a drag or long press ends that gesture as cancelled.
    if (event->button() != Qt::LeftButton) {
        cancelGestures();
        return;
    }
    gesture_ = Gesture::pressed;
    pressAt_ = event->globalPosition();
    QPointer<CrosshairsView> self = this;
    ui::AnimationRunner::shared().after(kLongPressSeconds, [self] {
        // The press may have become something else by the time the timer fires; only an unmoved,
        // still held press turns into a long press.
        if (!self || self->gesture_ != Gesture::pressed)
            return;
        self->gesture_ = Gesture::longPress;
        if (self->delegate_)
            self->delegate_->crosshairLongPressed(self->type_, GestureState::began);
    }, key("press"));
}

void CrosshairsView::mouseMoveEvent(QMouseEvent *event)
{
    switch (gesture_) {
    case Gesture::none: return;
    case Gesture::pressed: {
        const QPointF d = event->globalPosition() - pressAt_;
        // Small movements still count as holding still, so they do not stop the long-press timer.
        if (std::hypot(d.x(), d.y()) <= kSlop)
            return;
        ui::AnimationRunner::shared().cancel(key("press"));
        gesture_ = Gesture::drag;
        if (delegate_)
            delegate_->crosshairDragged(type_, GestureState::began, parentPoint(event));
        // The move that starts a drag is reported twice, as began and as changed, with the same
        // point.
        [[fallthrough]];
    }
    case Gesture::drag:
        if (delegate_)
            delegate_->crosshairDragged(type_, GestureState::changed, parentPoint(event));
        return;
    // Once a long press has begun, movement no longer turns it into a drag.
    case Gesture::longPress:
        if (delegate_)
            delegate_->crosshairLongPressed(type_, GestureState::changed);
        return;
    }
}

void CrosshairsView::mouseReleaseEvent(QMouseEvent *event)
{
    // The release that belongs to a forwarded double click goes to the parent as well, and the
    // flag is used up by it.
    if (std::exchange(forwardRelease_, false) && parentWidget()) {
        forward(*event);
        return;
    }
    // A double click made wholly on the crosshair has a release between its two clicks. Clearing
    // the flag there is what makes the second click count as the crosshair's own.
    placedSinceRelease_ = false;
    ui::AnimationRunner::shared().cancel(key("press"));
    // gesture_ is reset before the delegate is called. If the delegate hides the view, hideEvent
    // then finds no gesture and does not report a cancellation after the end.
    const Gesture ended = std::exchange(gesture_, Gesture::none);
    if (!delegate_)
        return;
    if (ended == Gesture::drag)
        delegate_->crosshairDragged(type_, GestureState::ended, parentPoint(event));
    else if (ended == Gesture::longPress)
        delegate_->crosshairLongPressed(type_, GestureState::ended);
}

void CrosshairsView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // Qt delivers the second press as this event and not as a press, so it starts neither a long
    // press nor a drag.
    ui::AnimationRunner::shared().cancel(key("press"));
    gesture_ = Gesture::none;
    // The crosshair came under the pointer after its last click: the double click began
    // on the viewfinder, whose first click placed it here. It is the viewfinder's double
    // tap (and its release), not one on the crosshair.
    if (placedSinceRelease_ && parentWidget()) {
        forwardRelease_ = true;
        forward(*event);
        return;
    }
    if (delegate_)
        delegate_->crosshairDoubleTapped(type_);
}

// Sends the parent a copy with the position in its own coordinates and the original timestamp.
// Needs a parent, which both callers check. sendEvent returns after delivery, so the event can
// live on the stack.
void CrosshairsView::forward(const QMouseEvent &event)
{
    QWidget *viewfinder = parentWidget();
    QMouseEvent forwarded(event.type(), viewfinder->mapFromGlobal(event.globalPosition()), event.globalPosition(),
                          event.button(), event.buttons(), event.modifiers(), event.pointingDevice());
    forwarded.setTimestamp(event.timestamp());
    QCoreApplication::sendEvent(viewfinder, &forwarded);
}

void CrosshairsView::cancelGestures()
{
    ui::AnimationRunner::shared().cancel(key("press"));
    const Gesture cancelled = std::exchange(gesture_, Gesture::none);
    if (!delegate_)
        return;
    // No mouse event is at hand here, so the crosshair's centre stands in for the pointer's
    // location.
    if (cancelled == Gesture::drag)
        delegate_->crosshairDragged(type_, GestureState::cancelled, centre_);
    else if (cancelled == Gesture::longPress)
        delegate_->crosshairLongPressed(type_, GestureState::cancelled);
}

void CrosshairsView::hideEvent(QHideEvent *event)
{
    // A view hidden in mid-gesture may not see the release, so the delegate gets its closing
    // report here. With no gesture under way nothing is sent.
    cancelGestures();
    QWidget::hideEvent(event);
}

}  // namespace app
