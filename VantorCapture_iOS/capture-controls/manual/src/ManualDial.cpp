/*
 * Implements a turning tick wheel and the panel that hosts it, or in its place a button strip or a
 * bracketing scale. The wheel takes no input: the panel turns drags, flings, taps, wheel events
 * and the scroll demonstration into either a scroll offset or a tick step, and the wheel turns the
 * resulting rotation into a tick. Offset and rotation are two forms of the same position,
 * converted through the dial's width, and must be brought back in step whenever one changes alone.
 * Drags and flings pass through setOffset() and scrollViewDidScroll(), then end in a snap onto the
 * current tick. The panel's delegate hears of tick changes and of the start and end of an
 * interaction.
 */
#include <App/ManualControls/ManualDial.h>

#include <App/ManualControls/BracketingControl.h>
#include <App/Theme/Animator.h>

#include <App/Theme/Palette.h>
#include <App/Theme/ThemeManager.h>
#include <App/Theme/TurnedContent.h>

#include <Platform/UI/Animation.h>

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace app {

namespace {
constexpr double kPi = std::numbers::pi;
constexpr double kTurn = 0.13;       // a dial's turn onto a tick
constexpr double kFollow = 0.05;     // the turn that follows a scroll
constexpr double kDialDragThreshold = 3;
// A speed that keeps 0.99 of itself each millisecond falls as exp(-t / T), where T = -0.001 /
// ln(0.99), about 0.0995 seconds.
constexpr double kDecelerationTime = 0.0995;  // the platform's fast deceleration (0.99 a millisecond)
constexpr double kFlingStop = 20;             // points a second
std::string dialKey(const char *what, const void *object)
{
    // The object's address makes the key its own, so two dials on screen don't cancel each other's
    // animations.
    return std::string(what) + std::to_string(reinterpret_cast<std::uintptr_t>(object));
}
using K = AdjustmentControlType::Kind;
// Kinds without end icons give nullopt, which callers must check for.
std::optional<std::pair<std::string, std::string>> iconsFor(const AdjustmentControlType &type)
{
    switch (type.kind) {
    case K::shutterSpeed: return std::pair{"ico_shutter_small", "ico_shutter_big"};
    case K::exposure: return std::pair{"ico_ev_small", "ico_ev_big"};
    case K::temperature: return std::pair{"ico_tungsten", "ico_shade"};
    case K::iso:
    case K::focus:
    case K::distortion: return std::pair{"ico_minus", "ico_plus"};
    default: return std::nullopt;
    }
}
}  // namespace

// MARK: wheel

SlidingAdjustmentControl::SlidingAdjustmentControl(std::optional<AdjustmentControlType> type, int numTicks,
                                                   int curTick, QRect frame, QWidget *parent)
    : QWidget(parent),
      type_(std::move(type)),
      numTicks_(std::max(0, numTicks)),
      curTick_(0),
      firstMark_(5 * ((kTotalWheelTicks - std::clamp(numTicks_, 0, kTotalWheelTicks)) / 10)),
      maxAngle_((kTotalWheelTicks - firstMark_) * kDegForTick),
      arcAngle_(std::max(0, numTicks_ - 1) * kDegForTick),
      rotationAngle_(0),
      key_(dialKey("SlidingAdjustmentControl.turn", this))
{
    setObjectName("SlidingAdjustmentControl");
    setGeometry(frame);
    // Lets the mouse through to the panel beneath, which does the dragging.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // A starting tick out of range is dropped and the dial starts at tick 0.
    if (curTick >= 0 && curTick < numTicks_)
        curTick_ = curTick;
    rotationAngle_ = maxAngle_ - curTick_ * kDegForTick;
    // Drawn and target rotation start out equal, so the first turn has no distance to cover.
    shown_ = rotationAngle_;
    applyRotation(kFollow);
}

SlidingAdjustmentControl::~SlidingAdjustmentControl() { platform::ui::AnimationRunner::shared().cancel(key_); }

// Inverse of maxAngle_ - tick * kDegForTick. Below the range it gives 0, but above it gives
// numTicks_, one past the last tick, so callers must check the result before using it as a tick.
int SlidingAdjustmentControl::tickForRotation(double angle) const
{
    const double d = maxAngle_ - angle;
    if (d == 0)
        return 0;
    // Halves away from zero (a rotation made of whole and half ticks lands on its half).
    const double q = d / kDegForTick;
    // The tiny push in the sign's direction makes up for rounding error: a quotient of
    // 2.4999999999 that stands for 2.5 becomes 3, not 2.
    const double n = std::round(q + std::copysign(1e-9, q));
    if (n < 0)
        return 0;
    return n > numTicks_ ? numTicks_ : int(n);
}

void SlidingAdjustmentControl::turnTo(double duration, std::function<void()> done)
{
    // Starts from what is drawn, not from the last target, so a turn begun in the middle of
    // another doesn't jump. rotationAngle_ must be set before the call.
    const double from = shown_, to = rotationAngle_;
    QPointer<SlidingAdjustmentControl> self = this;
    platform::ui::AnimationOptions options;
    options.duration = duration;
    options.easing = platform::ui::Curve::linear;
    platform::ui::AnimationRunner::shared().start(
        options,
        [self, from, to](double v) {
            if (!self)
                return;
            self->shown_ = from + (to - from) * v;
            self->update();
        },
        [self, done = std::move(done)](platform::ui::AnimationEnd end) {
            // A cancelled turn never calls done, so onSettle is reported only for a turn that
            // reached its tick.
            if (self && end == platform::ui::AnimationEnd::finished && done)
                done();
        },
        key_);
}

// Turns the wheel to a rotationAngle_ set beforehand and takes the tick from the target, not from
// the lagging picture. A result of numTicks_ is returned but not stored, so curTick_ stays a valid
// index.
int SlidingAdjustmentControl::applyRotation(double duration)
{
    turnTo(duration, {});
    const int t = tickForRotation(rotationAngle_);
    if (t >= 0 && t < numTicks_)
        curTick_ = t;
    return t;
}

void SlidingAdjustmentControl::setCurTick(int tick)
{
    if (tick < 0 || tick >= numTicks_)
        return;
    // The tick and the target rotation change at once; only shown_ takes the 0.13 seconds. Code
    // that reads rotationAngle() right after this call therefore gets the final angle.
    curTick_ = tick;
    rotationAngle_ = maxAngle_ - tick * kDegForTick;
    QPointer<SlidingAdjustmentControl> self = this;
    turnTo(kTurn, [self, tick] {
        if (self && self->onSettle)
            self->onSettle(tick);
    });
}

// Turns a rotation left between two ticks back onto the tick already chosen.
void SlidingAdjustmentControl::snapToCurrentTick() { setCurTick(curTick_); }

void SlidingAdjustmentControl::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double w = width(), h = height();
    const double radius = w / 2.35;
    const double layerHeight = h * 0.5, top = h * 0.25;
    // The dial fades toward both ends.
    for (int j = 0; j < kTotalWheelTicks; ++j) {
        // Mark j sits j steps on from the wheel's rotation. For tick t, mark firstMark_ + t ends
        // up at kTotalWheelTicks * kDegForTick, the same angle for any t, which is why a chosen
        // tick comes to rest in one place.
        const double a = (shown_ + j * kDegForTick) * kPi / 180.0;
        if (std::cos(a) <= 0)
            continue;  // facing away
        // Projects the mark from a cylinder onto the flat view. At 60 degrees it lies 0.37 of the
        // width from the centre, and a 2 point mark is drawn 1 point wide.
        const double x = w / 2 + radius * std::sin(a);
        const double u = x / w;
        // Opacity is full across the middle half and falls in straight pieces outside it: at u =
        // 0.155 it is 0.25 + 0.095 / 0.19 * 0.75 = 0.625.
        const double fade = u < 0.06 ? u / 0.06 * 0.25 : u < 0.25 ? 0.25 + (u - 0.06) / 0.19 * 0.75
                           : u <= 0.75 ? 1.0 : u < 0.94 ? 1 - (u - 0.75) / 0.19 * 0.75 : (1 - u) / 0.06 * 0.25;
        // The marks outside the value range stay visible at a fifth of the opacity, so the wheel
        // looks complete.
        const bool selectable = j >= firstMark_ && j < firstMark_ + numTicks_;
        QColor c = Qt::white;
        c.setAlphaF(std::clamp(fade, 0.0, 1.0) * (selectable ? 1.0 : 0.2));
        const bool longMark = j % 5 == 0;
        const double mw = longMark ? 2 : 1;
        const double mh = longMark ? layerHeight : layerHeight / 1.5;
        // A mark turned away from the viewer shows narrower.
        const QRectF mark(x - mw * std::cos(a) / 2, top + (layerHeight - mh) / 2, std::max(0.5, mw * std::cos(a)), mh);
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawRoundedRect(mark, 1, 1);
    }
}

// MARK: panel

CaptureAdjustmentView::CaptureAdjustmentView(QWidget *parent)
    : QWidget(parent), flingKey_(dialKey("CaptureAdjustmentView.fling", this))
{
    setObjectName("CaptureAdjustmentView");
    setAttribute(Qt::WA_AcceptTouchEvents, false);  // touches arrive as the mouse
}

CaptureAdjustmentView::~CaptureAdjustmentView()
{
    platform::ui::AnimationRunner::shared().cancel(flingKey_);
    cancelScrollDemo();
}

// The length of the dial's arc on a circle whose diameter is dialWidth(): 90 degrees at a width of
// 360 gives about 283 points. It is 0 with no dial or a single tick, which pins the offset to 0.
double CaptureAdjustmentView::maxOffset() const
{
    return dial_ ? dial_->arcAngle() * double(dialWidth()) * kPi / 360.0 : 0;
}

// Inverse of the rotation computed in scrollViewDidScroll(); the two formulas must change
// together.
double CaptureAdjustmentView::offsetForRotation(double rotation) const
{
    return dial_ ? (dial_->maxAngle() - rotation) * double(dialWidth()) * kPi / 360.0 : 0;
}

void CaptureAdjustmentView::removeCurrentControl()
{
    // Stopped first, because the fling's end handler reads dial_ and type_, which are cleared
    // below.
    platform::ui::AnimationRunner::shared().cancel(flingKey_);
    type_.reset();
    for (QWidget **view : {reinterpret_cast<QWidget **>(&strip_), reinterpret_cast<QWidget **>(&dial_),
                           reinterpret_cast<QWidget **>(&bracketing_)})
        if (*view) {
            (*view)->hide();
            (*view)->deleteLater();
            *view = nullptr;
        }
    offset_ = lastOffset_ = 0;
    dragging_ = decelerating_ = pressed_ = false;
    iconsShown_ = false;
    update();
}

void CaptureAdjustmentView::showAdjustmentControl(const AdjustmentControlType &type, int numTicks, int curTick)
{
    auto *dial = new SlidingAdjustmentControl(type, numTicks, curTick, QRect(0, 0, width(), height()), this);
    removeCurrentControl();
    if (const auto icons = iconsFor(type))
        icons_ = *icons;
    type_ = type;
    dial_ = dial;
    QPointer<CaptureAdjustmentView> self = this;
    dial_->onSettle = [self](int) {
        // The turn onto a tick moves the rotation without scrolling, so the offset is brought in
        // line once it has settled. Otherwise the next drag would start from a stale position.
        if (self && self->dial_)
            self->offset_ = self->lastOffset_ = self->offsetForRotation(self->dial_->rotationAngle());
    };
    dial_->show();
    dial_->setCurTick(dial_->curTick());
    // Already correct before the turn finishes, as setCurTick() sets the target rotation at once.
    offset_ = lastOffset_ = offsetForRotation(dial_->rotationAngle());
    scrollEnabled_ = true;
    shouldSnap_ = false;
    iconsShown_ = true;
    update();
}

void CaptureAdjustmentView::showAdjustmentToolbar(const AdjustmentControlType &type,
                                                  std::vector<AdjustmentToolbarButton *> items,
                                                  AdjustmentToolbarButton *selected)
{
    auto *strip = new ScrollableToolbarView(this);
    // Sized before the buttons go in, because placing and centring them reads the strip's size.
    strip->setGeometry(rect());
    strip->setDelegate(toolbarDelegate_);
    removeCurrentControl();
    strip_ = strip;
    type_ = type;
    // The buttons become children of the strip and are deleted with it when another control
    // replaces this one.
    strip_->setButtons(std::move(items), selected != nullptr, selected);
    if (selected)
        for (auto *b : strip_->allButtons())
            b->setSelected(b == selected);
    strip_->show();
    strip_->raise();
}

void CaptureAdjustmentView::showBracketingControl(const AdjustmentControlType &type, int stops,
                                                  std::optional<float> minEV, std::optional<float> maxEV)
{
    auto *control = new BracketingControlView(stops, minEV, maxEV, rect(), this);
    control->setDelegate(bracketingDelegate_);
    removeCurrentControl();
    type_ = type;
    bracketing_ = control;
    control->show();
}

void CaptureAdjustmentView::setBracketingDelegate(BracketingControlDelegate *delegate)
{
    // Kept as well as passed on, so that a scale created later gets it too. The panel doesn't own
    // the delegate.
    bracketingDelegate_ = delegate;
    if (bracketing_)
        bracketing_->setDelegate(delegate);
}

// For values that change from outside: it acts only when this type's dial is on show and, unlike
// step(), doesn't report the tick back to the delegate.
void CaptureAdjustmentView::setTick(int tick, const AdjustmentControlType &type)
{
    if (!type_ || *type_ != type || !dial_ || tick == dial_->curTick())
        return;
    dial_->setCurTick(tick);
}

void CaptureAdjustmentView::step(int n)
{
    if (!dial_)
        return;
    const int t = dial_->curTick() + n;
    // A step past either end is refused, not shortened: on tick 8 of 10, a step of 5 leaves the
    // dial on 8.
    if (t < 0 || t >= dial_->numTicks())
        return;
    dial_->setCurTick(t);
    if (delegate_ && type_)
        delegate_->adjustmentControlDidChangeTick(*type_, t, true);
}

void CaptureAdjustmentView::incrementTick(int n) { step(n); }
void CaptureAdjustmentView::decrementTick(int n) { step(-n); }

void CaptureAdjustmentView::setOffset(double x)
{
    offset_ = std::clamp(x, 0.0, maxOffset());
    scrollViewDidScroll();
}

void CaptureAdjustmentView::scrollTo(double x) { setOffset(x); }

void CaptureAdjustmentView::animateScrollDemo(int steps, std::function<void(bool)> completion, double duration,
                                              double delay)
{
    // Steps count 74 points each from the middle of the range: 2 steps with a maximum offset of
    // 400 aim at 148 + 200 = 348. setOffset() clamps a target beyond the ends.
    const double target = steps * 74.0 + maxOffset() * 0.5;
    const double start = offset_;
    cancelScrollDemo();
    if (duration <= 0 && delay <= 0) {
        // With no time to fill, the jump is made in this call. The flag is up only around
        // setOffset(), so the tick is reported as made by the user.
        isScrollingFromOnboarding_ = true;
        setOffset(target);
        isScrollingFromOnboarding_ = false;
        if (completion)
            completion(true);
        return;
    }
    scrollAnimator_ = Animator::make("adjustment scroller", 1.0 / 60.0);
    QPointer<CaptureAdjustmentView> self = this;
    scrollAnimator_->start(
        duration, delay,
        [self, start, target](const Animator::Update &update) {
            if (!self)
                return;
            self->isScrollingFromOnboarding_ = true;
            self->setOffset(start + (target - start) * double(update.smoothedProgress));
        },
        [self, completion = std::move(completion)](bool finished) {
            if (self)
                self->isScrollingFromOnboarding_ = false;
            // An interrupted demonstration drops its completion; it isn't called with false.
            if (finished && completion)
                completion(true);
        });
}

void CaptureAdjustmentView::cancelScrollDemo()
{
    // The member is emptied before stop(), so anything that stop() sets off already finds no
    // demonstration running.
    if (auto animator = std::exchange(scrollAnimator_, nullptr); animator && animator->isRunning())
        animator->stop(false);
    isScrollingFromOnboarding_ = false;
}

void CaptureAdjustmentView::snapDial()
{
    if (dial_)
        dial_->snapToCurrentTick();
}

// Runs after each change of the offset: it turns the dial to match, or snaps it once a fling has
// slowed down, and then reports the tick.
void CaptureAdjustmentView::scrollViewDidScroll()
{
    if (!dial_)
        return;
    const double x = offset_;
    // Before a snap ends the fling; the tutorial's demonstration counts as a finger.
    const bool userInitiated = dragging_ || decelerating_ || isScrollingFromOnboarding_;
    if (shouldSnap_) {
        snapDial();
        // Blocks dragging until the fling's end handler clears both flags again, so that handler
        // has to do its work for a cancelled fling too.
        scrollEnabled_ = false;
        platform::ui::AnimationRunner::shared().cancel(flingKey_);  // the fling stops here
    } else {
        dial_->setRotationAngle(dial_->maxAngle() - x * 360.0 / (kPi * double(dialWidth())));
        dial_->applyRotation(kFollow);
        // Both tests come down to less than one point of travel since the last scroll. The flag
        // set here takes effect on the next scroll, which snaps instead of turning.
        if (decelerating_ && float(x - lastOffset_) * 10.0f / 1000.0f < 0.01f && std::abs(x - lastOffset_) < 1)
            shouldSnap_ = true;
    }
    if (delegate_ && type_)
        delegate_->adjustmentControlDidChangeTick(*type_, dial_->curTick(), userInitiated);
    lastOffset_ = x;
}

void CaptureAdjustmentView::endDragging(double velocity)
{
    dragging_ = false;
    // Too slow to fling. For faster releases the limit also keeps the logarithm in fling() from
    // going negative.
    if (velocity == 0 || std::abs(velocity) < kFlingStop) {
        snapDial();
        shouldSnap_ = false;
        scrollEnabled_ = true;
        if (delegate_) {
            delegate_->adjustmentScrollingChanged(false);
            delegate_->adjustmentInteraction(type_.value_or(adjustmentControl(K::unknown)), false);
        }
        return;
    }
    // The finger is up, so scrolling ends now, but the interaction lasts until the fling's end
    // handler reports it.
    if (delegate_)
        delegate_->adjustmentScrollingChanged(false);
    fling(velocity);
}

void CaptureAdjustmentView::fling(double velocity)
{
    decelerating_ = true;
    const double start = offset_;
    // The time for the speed to decay to kFlingStop. At 2000 points a second that is 0.0995 *
    // ln(100), about 0.46 seconds, in which the dial travels about 197 points.
    const double duration = kDecelerationTime * std::log(std::abs(velocity) / kFlingStop);
    QPointer<CaptureAdjustmentView> self = this;
    platform::ui::AnimationOptions options;
    options.duration = std::max(0.05, duration);
    // Linear, because the slowing is worked out from the time below; another curve would be added
    // on top of it.
    options.easing = platform::ui::Curve::linear;
    platform::ui::AnimationRunner::shared().start(
        options,
        [self, start, velocity, duration = options.duration](double v) {
            // A new drag clears decelerating_, so a late frame can't pull the dial from under the
            // finger.
            if (!self || !self->decelerating_)
                return;
            const double t = v * duration;
            if (t <= 0)
                return;  // the fling's first frame is where the finger left
            self->setOffset(start + velocity * kDecelerationTime * (1 - std::exp(-t / kDecelerationTime)));
        },
        [self](platform::ui::AnimationEnd) {
            if (!self || !self->decelerating_)
                return;
            // The fling has ended.
            self->decelerating_ = false;
            self->snapDial();
            self->shouldSnap_ = false;
            self->scrollEnabled_ = true;
            if (self->delegate_)
                self->delegate_->adjustmentInteraction(self->type_.value_or(adjustmentControl(K::unknown)), false);
        },
        flingKey_);
}

void CaptureAdjustmentView::mousePressEvent(QMouseEvent *event)
{
    // Without a dial the press goes on to the parent widget.
    if (!dial_) {
        event->ignore();
        return;
    }
    if (decelerating_) {  // a touch stops a fling
        platform::ui::AnimationRunner::shared().cancel(flingKey_);
    }
    pressed_ = true;
    moved_ = false;
    pressAt_ = event->position();
    pressOffset_ = offset_;
    lastX_ = event->position().x();
    lastT_ = double(event->timestamp()) / 1000.0;
    velocity_ = 0;
}

void CaptureAdjustmentView::mouseMoveEvent(QMouseEvent *event)
{
    if (!pressed_ || !dial_ || !scrollEnabled_)
        return;
    const double dx = event->position().x() - pressAt_.x();
    // Small movements still count as a tap. Once past the threshold the whole distance since the
    // press applies, including those first points.
    if (!moved_ && std::abs(dx) < kDialDragThreshold)
        return;
    if (!moved_) {
        moved_ = true;
        dragging_ = true;
        decelerating_ = false;
        if (delegate_) {
            delegate_->adjustmentScrollingChanged(true);
            delegate_->adjustmentInteraction(type_.value_or(adjustmentControl(K::unknown)), true);
        }
    }
    const double t = double(event->timestamp()) / 1000.0;
    // Two events with the same timestamp would divide by zero, so the previous velocity stands.
    // The minus sign gives it the direction of the offset, which grows as the finger moves left.
    if (t > lastT_)
        velocity_ = -(event->position().x() - lastX_) / (t - lastT_);
    lastX_ = event->position().x();
    lastT_ = t;
    setOffset(pressOffset_ - dx);
}

void CaptureAdjustmentView::mouseReleaseEvent(QMouseEvent *event)
{
    if (!pressed_)
        return;
    pressed_ = false;
    if (moved_) {
        // A finger that rested before lifting has no fling.
        const double t = double(event->timestamp()) / 1000.0;
        endDragging(t - lastT_ > 0.1 ? 0 : velocity_);
        return;
    }
    // A tap: right of the centre one tick up, left of it one down.
    if (event->position().x() >= width() / 2.0)
        incrementTick(1);
    else
        decrementTick(1);
}

void CaptureAdjustmentView::wheelEvent(QWheelEvent *event)
{
    if (!dial_) {
        event->ignore();
        return;
    }
    const QPoint delta = event->angleDelta();
    // The axis with the larger movement decides, vertical on a tie. Each event moves one tick
    // whatever its size, and a zero delta moves none.
    const int units = std::abs(delta.x()) > std::abs(delta.y()) ? delta.x() : delta.y();
    if (units > 0)
        incrementTick(1);
    else if (units < 0)
        decrementTick(1);
    event->accept();
}

void CaptureAdjustmentView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (dial_) {
        dial_->setGeometry(0, 0, width(), height());
        // The rotation survives a resize but the offset doesn't, since it scales with the dial's
        // width.
        offset_ = lastOffset_ = offsetForRotation(dial_->rotationAngle());
    }
    for (QWidget *view : {static_cast<QWidget *>(strip_), static_cast<QWidget *>(bracketing_)})
        if (view)
            view->setGeometry(rect());
}

void CaptureAdjustmentView::setIconTurn(double radians)
{
    if (iconTurn_ == radians)
        return;
    iconTurn_ = radians;
    update();
}

void CaptureAdjustmentView::setBackgroundAlpha(bool clear)
{
    if (!backgroundFade_)
        backgroundFade_ = Animator::make("adjustment background", 1.0 / 60);
    backgroundFade_->stop(false);
    // Starts from the present alpha, so reversing a fade halfway doesn't flash.
    const double from = backgroundAlpha_, to = clear ? 0 : 1;
    QPointer<CaptureAdjustmentView> self = this;
    backgroundFade_->start(
        0.2, 0,
        [self, from, to](const Animator::Update &u) {
            if (!self)
                return;
            self->backgroundAlpha_ = from + (to - from) * u.smoothedProgress;
            self->update();
        },
        [self, to](bool finished) {
            if (!self || !finished)
                return;
            // Lands on the exact end value. An interrupted fade keeps the alpha it had reached,
            // and the next one goes on from there.
            self->backgroundAlpha_ = to;
            self->update();
        });
}

void CaptureAdjustmentView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!clearBackground && backgroundAlpha_ > 0)
        p.fillRect(rect(), QColor(34, 34, 34, int(std::lround(128 * backgroundAlpha_))));
    if (!iconsShown_ || !dial_)
        return;
    // The centre line in the accent colour, and the two end icons.
    QPen pen(qColor(AppThemeManager::shared().colorTheme().accentColor), 4, Qt::SolidLine, Qt::RoundCap);
    p.setPen(pen);
    p.drawLine(QPointF(width() * 0.5, 10), QPointF(width() * 0.5, height() - 10));
    p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap));
    const double cy = height() / 2.0;
    const auto glyph = [&](double cx, const std::string &name) {
        // The icon name only decides between two drawn shapes: names with "plus", "big" or "shade"
        // get a plus, the others a minus.
        const bool plus = name.find("plus") != std::string::npos || name.find("big") != std::string::npos ||
                          name.find("shade") != std::string::npos;
        // Saving and restoring keeps the shift and turn of the first icon from carrying over to
        // the second.
        p.save();
        p.translate(cx - 5, cy - 5);
        turnAboutCentre(p, QSizeF(10, 10), iconTurn_);
        p.drawLine(QPointF(0, 5), QPointF(10, 5));
        if (plus)
            p.drawLine(QPointF(5, 0), QPointF(5, 10));
        p.restore();
    };
    glyph(8 + 8, icons_.first);
    glyph(width() - 8 - 8, icons_.second);
}

}  // namespace app
