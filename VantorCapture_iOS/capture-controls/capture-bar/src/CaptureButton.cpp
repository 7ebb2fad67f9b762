/*
 * Draws the round capture button and turns mouse and force-touch input into callbacks. What
 * paintEvent shows comes from look_, flash_, ringOpacity_, busyAngle_ and a few flags; the setters
 * either write these at once or move them over time through the shared AnimationRunner. Runs are
 * named through key(), so a new run takes the place of an older one with the same name. With force
 * touch enabled the delegate gets the input; otherwise a left press ends in onTap or onLongPress.
 */
#include <App/CaptureBar/CaptureButton.h>

#include <QConicalGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include <cmath>
#include <cstdint>

namespace app {

namespace ui = platform::ui;

namespace {

// Used in place of a scale of zero. paintEvent skips the disc and the stop mark at scales up to
// 0.002, so a part parked at this value is not drawn.
constexpr double kMinScale = 0.001;

// Blends channel by channel, alpha included: t = 0 gives a and t = 1 gives b. From alpha 1 to
// alpha 0.2, t = 0.5 gives 0.6.
QColor mix(const QColor &a, const QColor &b, double t)
{
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t), float(a.greenF() + (b.greenF() - a.greenF()) * t),
                            float(a.blueF() + (b.blueF() - a.blueF()) * t),
                            float(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
}

// Has to name every field of Look that should animate. l starts from its defaults, so a field left
// out here would fall back to its default on the first tick of animateLook.
CaptureButton::Look mix(const CaptureButton::Look &a, const CaptureButton::Look &b, double t)
{
    CaptureButton::Look l;
    l.ring = mix(a.ring, b.ring, t);
    l.disc = mix(a.disc, b.disc, t);
    l.stopFill = mix(a.stopFill, b.stopFill, t);
    l.discOpacity = a.discOpacity + (b.discOpacity - a.discOpacity) * t;
    l.discScale = a.discScale + (b.discScale - a.discScale) * t;
    l.stopScale = a.stopScale + (b.stopScale - a.stopScale) * t;
    l.stopOpacity = a.stopOpacity + (b.stopOpacity - a.stopOpacity) * t;
    return l;
}

}  // namespace

CaptureButton::CaptureButton(QWidget *parent)
    : QWidget(parent),
      forceTouch_(new ForceTouchGestureRecognizer(this, [this](ForceTouchGestureRecognizer::State state, double force) {
          using S = ForceTouchGestureRecognizer::State;
          // A state other than began, changed or ended falls through to cancelled.
          onForceTouch(state == S::began     ? GestureRecognizerState::began
                       : state == S::changed ? GestureRecognizerState::changed
                       : state == S::ended   ? GestureRecognizerState::ended
                                             : GestureRecognizerState::cancelled,
                       force);
      }))
{
    setFixedSize(kSize, kSize);
    setAttribute(Qt::WA_TranslucentBackground);
    setCursor(Qt::PointingHandCursor);
    look_.ring = photoRing_;
    look_.disc = Qt::white;
    look_.stopFill = recordingColor_;
}

CaptureButton::~CaptureButton()
{
    auto &runner = ui::AnimationRunner::shared();
    // The runner is shared, so runs are ended here by name. A new name passed to key() for a run
    // belongs in this list too.
    for (const char *name : {"look", "opacity", "pulse", "rotate"})
        runner.cancel(key(name));
    if (longPressTimer_)
        runner.cancel(longPressTimer_);
}

// The object's address is part of the name, so two buttons on the same runner do not replace or
// cancel each other's runs.
std::string CaptureButton::key(const char *name) const
{
    return std::string("captureButton:") + std::to_string(reinterpret_cast<std::uintptr_t>(this)) + ":" + name;
}

void CaptureButton::setForceTouchEnabled(bool enabled)
{
    forceTouchEnabled_ = enabled;
    forceTouch_->setEnabled(enabled);
}

void CaptureButton::onForceTouch(GestureRecognizerState state, double force)
{
    if (!forceTouchEnabled_ || !delegate_)
        return;
    delegate_->captureButtonForceTouched(state, force);
}

// Moves look_ from its present value to target. The start is read when this is called, so a run
// that replaces another goes on from the look reached so far. Both ends are copies and a tick sets
// the whole of look_, so a field written directly during a run lasts until the next tick.
void CaptureButton::animateLook(const Look &target, double duration, double delay, ui::Spring spring,
                                std::function<void()> completion)
{
    const Look from = look_;
    QPointer<CaptureButton> self = this;
    ui::AnimationOptions options;
    // animateSpring passes 0.1 - leadIn, which turns negative for a longer lead-in: 0.15 would
    // give -0.05, and the run then gets 0.
    options.duration = std::max(0.0, duration);
    options.delay = delay;
    options.easing = spring;
    ui::AnimationRunner::shared().start(
        options,
        [self, from, target](double v) {
            if (!self)
                return;
            self->look_ = mix(from, target, v);
            self->update();
        },
        // Also when replaced: a lock taken for the run is given back either way.
        [self, completion = std::move(completion)](ui::AnimationEnd) {
            if (!self)
                return;
            if (completion)
                completion();
        },
        key("look"));
}

void CaptureButton::setVideoStyle(bool video, const QColor &timedShotTimerColor)
{
    timedShotTimerColor_ = timedShotTimerColor;
    Look target = look_;
    if (video) {
        // Written to look_ and not to target, because animateLook takes its start from look_: the
        // stop mark grows from almost nothing to full size.
        look_.stopScale = kMinScale;
        stopHidden_ = false;
        target.ring = videoRing_;
        target.disc = Qt::red;
        target.stopScale = 1;
    } else {
        // The flag hides the stop mark at once, without waiting for the half second of the colour
        // change.
        stopHidden_ = true;
        target.ring = photoRing_;
        target.disc = Qt::white;
    }
    animateLook(target, 0.5, 0, {1.0, 0.4});
}

// Changes the cursor and, through paintEvent, draws the whole button at a third of its opacity.
void CaptureButton::setAvailable(bool available)
{
    if (available_ == available)
        return;
    available_ = available;
    setCursor(available ? Qt::PointingHandCursor : Qt::ForbiddenCursor);
    update();
}

void CaptureButton::animateCaptureFlash()
{
    QPointer<CaptureButton> self = this;
    ui::AnimationOptions options;
    options.duration = 0.1;
    options.easing = ui::Spring{1.0, 0.3};
    options.autoreverses = true;
    options.repeatCount = 2;  // there and back
    ui::AnimationRunner::shared().start(
        options,
        [self](double v) {
            if (!self)
                return;
            // v goes from 0 to 1 and back, so the disc fades out and returns. flash_ is a separate
            // factor on the disc's opacity, which lets a "look" run go on at the same time.
            self->flash_ = 1 - v;
            self->update();
        },
        [self](ui::AnimationEnd) {
            if (!self)
                return;
            // A run that ends part-way must not leave the disc dimmed.
            self->flash_ = 1;
            self->update();
        },
        key("opacity"));
}

// Lets the caller describe the end state by calling plain setters: animations() changes look_, the
// result is kept as the target, and look_ is put back before the run starts. The lead-in comes out
// of a total of 0.1 seconds: 0.04 gives a delay of 0.04 and a run of 0.06.
void CaptureButton::animateSpring(double leadIn, std::function<void()> animations)
{
    // A count and not a flag, since runs can overlap. The completion passed to animateLook below
    // takes this one off again.
    ++interactionLocks_;
    const Look before = look_;
    if (animations)
        animations();
    const Look target = look_;
    // Without this the run would start at its own target and nothing would move.
    look_ = before;
    QPointer<CaptureButton> self = this;
    animateLook(target, 0.1 - leadIn, leadIn, {1.0, 0.3}, [self] {
        if (self && self->interactionLocks_ > 0)
            --self->interactionLocks_;
    });
}

void CaptureButton::setInnerCirclePressed(bool pressed)
{
    look_.discOpacity = 0;
    look_.discScale = pressed ? kMinScale : 1;
    update();
}

void CaptureButton::resetInnerCircle()
{
    look_.discOpacity = 1;
    look_.discScale = 1;
    update();
}

// Takes effect at once, or becomes part of the animated target when called from the function given
// to animateSpring.
void CaptureButton::setInnerCircleScale(double scale)
{
    look_.discScale = scale;
    look_.discOpacity = 1;
    update();
}

void CaptureButton::setPulseAnimating(bool on)
{
    auto &runner = ui::AnimationRunner::shared();
    QPointer<CaptureButton> self = this;
    if (!on) {
        // Cancelled before the resets below, so that the pulse no longer drives the opacity they
        // restore.
        runner.cancel(key("pulse"));
        ringOpacity_ = 1;
        look_.ring = photoRing_;
        update();
        return;
    }
    look_.ring = qColor(AppThemeManager::shared().colorTheme().accentColor);
    ui::AnimationOptions options;
    options.duration = 1.25;
    options.autoreverses = true;
    options.repeatCount = ui::kRepeatForever;
    options.easing = ui::Curve::easeInOut;
    runner.start(
        options,
        [self](double v) {
            if (!self)
                return;
            // Swings between full and half opacity. paintEvent multiplies this into the ring's
            // alpha, so look_.ring itself stays unchanged.
            self->ringOpacity_ = 1 - 0.5 * v;
            self->update();
        },
        [self](ui::AnimationEnd) {
            if (self)
                self->ringOpacity_ = 1;
        },
        key("pulse"));
}

// Swaps disc and stop mark: one shrinks and fades while the other grows, and the ring changes
// colour with them. Holds an interaction lock until the run ends or is replaced.
void CaptureButton::setRecordingStopVisible(bool visible)
{
    stopHidden_ = false;
    ++interactionLocks_;
    Look target = look_;
    if (visible) {
        target.ring = recordingColor_;
        target.discScale = kMinScale;
        target.discOpacity = 0;
        target.stopScale = 1;
        target.stopOpacity = 1;
    } else {
        target.ring = videoRing_;
        target.discScale = 1;
        target.discOpacity = 1;
        target.stopScale = kMinScale;
        target.stopOpacity = 0;
    }
    QPointer<CaptureButton> self = this;
    animateLook(target, 0.3, 0, {1.0, 0.3}, [self] {
        if (self && self->interactionLocks_ > 0)
            --self->interactionLocks_;
    });
}

void CaptureButton::setRecording(bool busy)
{
    auto &runner = ui::AnimationRunner::shared();
    busy_ = busy;
    QPointer<CaptureButton> self = this;
    if (busy) {
        look_.stopFill = videoRing_;
        ui::AnimationOptions options;
        options.duration = 2;
        options.easing = ui::Curve::linear;
        options.repeatCount = ui::kRepeatForever;
        runner.start(
            options,
            [self](double v) {
                if (!self)
                    return;
                // One full turn in two seconds at even speed: v = 0.25, after half a second, gives
                // 90 degrees.
                self->busyAngle_ = v * 360.0;
                self->update();
            },
            {}, key("rotate"));
    } else {
        look_.stopFill = Qt::red;
        runner.cancel(key("rotate"));
        busyAngle_ = 0;
    }
    update();
}

void CaptureButton::applyColorTheme(const ColorTheme &theme) { timedShotTimerColor_ = qColor(theme.accentColor); }

void CaptureButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!available_)
        p.setOpacity(1.0 / 3.0);
    const QPointF c(kSize / 2.0, kSize / 2.0);
    // While busy, the turning arc further down takes the place of this ring at the same radius.
    if (!busy_) {
        QColor ring = look_.ring;
        ring.setAlphaF(float(ring.alphaF() * ringOpacity_));
        p.setPen(QPen(ring, 4));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(c, 37, 37);
    }
    // Inner disc: diameter 66.
    if (look_.discOpacity * flash_ > 0.001 && look_.discScale > 0.002) {
        p.save();
        // Multiplied with the painter's opacity so that the dimming of an unavailable button is
        // kept: 1/3 with a disc at 0.5 gives 1/6.
        p.setOpacity(p.opacity() * std::clamp(look_.discOpacity * flash_, 0.0, 1.0));
        p.translate(c);
        p.scale(look_.discScale, look_.discScale);
        p.setPen(Qt::NoPen);
        p.setBrush(look_.disc);
        p.drawEllipse(QPointF(0, 0), 33, 33);
        p.restore();
    }
    // Stop mark: a 29-point square with corners of 5.
    if (!stopHidden_ && look_.stopScale > 0.002 && look_.stopOpacity > 0.001) {
        p.save();
        p.setOpacity(p.opacity() * std::clamp(look_.stopOpacity, 0.0, 1.0));
        p.translate(c);
        p.scale(look_.stopScale, look_.stopScale);
        p.setPen(Qt::NoPen);
        p.setBrush(look_.stopFill);
        p.drawRoundedRect(QRectF(-14.5, -14.5, 29, 29), 5, 5);
        p.restore();
    }
    if (busy_) {
        p.save();
        p.translate(c);
        p.rotate(busyAngle_);
        QConicalGradient gradient(QPointF(0, 0), 0);
        gradient.setColorAt(0, QColor(255, 0, 0));
        gradient.setColorAt(1, QColor(255, 0, 0, 51));
        QPen pen(QBrush(gradient), 4, Qt::SolidLine, Qt::RoundCap);
        // drawArc counts in sixteenths of a degree, with negative values going clockwise. The arc
        // starts 18 degrees past three o'clock and spans 324, which leaves a gap of 36.
        p.setPen(pen);
        // The ring from 5 % to 95 % of its length.
        p.drawArc(QRectF(-37, -37, 74, 74), int(-0.05 * 360 * 16), int(-0.9 * 360 * 16));
        p.restore();
    }
}

// With force touch enabled the press is ignored here, so neither onTap nor onLongPress follows
// from it.
void CaptureButton::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !acceptsTouches() || forceTouchEnabled_) {
        event->ignore();
        return;
    }
    pressed_ = true;
    longPressBegan_ = false;
    QPointer<CaptureButton> self = this;
    longPressTimer_ = ui::AnimationRunner::shared().after(0.5, [self] {
        if (!self || !self->pressed_)
            return;
        // The timer has fired; zero tells the release and the destructor that there is nothing
        // left to cancel.
        self->longPressTimer_ = 0;
        self->longPressBegan_ = true;
        if (self->onLongPress)
            self->onLongPress(GestureRecognizerState::began);
    });
    event->accept();
}

void CaptureButton::mouseReleaseEvent(QMouseEvent *event)
{
    if (!pressed_) {
        event->ignore();
        return;
    }
    pressed_ = false;
    // Released before the half second was up: the pending long press must not begin afterwards.
    if (longPressTimer_) {
        ui::AnimationRunner::shared().cancel(longPressTimer_);
        longPressTimer_ = 0;
    }
    const bool inside = rect().contains(event->position().toPoint());
    // A press that became a long press ends as one and never counts as a tap. Letting go outside
    // the button cancels it, while a short press let go outside does nothing.
    if (longPressBegan_) {
        longPressBegan_ = false;
        if (onLongPress)
            onLongPress(inside ? GestureRecognizerState::ended : GestureRecognizerState::cancelled);
    } else if (inside && onTap) {
        onTap();
    }
    event->accept();
}

}  // namespace app
