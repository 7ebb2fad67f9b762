/*
 * Plays four tutorial scenes over a sample photo, each a timed chain of finger, reticle and filter
 * animations that leads to a replay overlay. play() marks the scene as started and queues its
 * first steps; later ones are often launched by the completions of earlier ones. stop() marks a
 * started scene as cancelled, ends its runs and puts the photo back, and many delayed steps test
 * that mark before they go on. The last two scenes also drive the camera screen's toolbar and dial
 * through TutorialExternalViews, so their stop() has to undo what the demo did there.
 */
#include <App/Tutorial/TutorialScenes.h>

#include <App/Theme/Animator.h>
#include <App/Theme/Palette.h>
#include <App/Theme/ThemeManager.h>

#include <QPainter>

#include <cmath>
#include <utility>

namespace app {

namespace ui = platform::ui;

namespace {

using Kind = AdjustmentControlType::Kind;
constexpr double kFilterStep60 = 1.0 / 60.0, kFilterStep30 = 1.0 / 30.0;

QPointF lerp(QPointF a, QPointF b, double t) { return a + (b - a) * t; }

// A quadratic Bézier curve: t = 0 gives `from` and t = 1 gives `to`. At t = 0.5 the weights are
// 0.25, 0.5 and 0.25, so the path bends towards the control point without reaching it.
QPointF quadratic(QPointF from, QPointF control, QPointF to, double t)
{
    const double u = 1 - t;
    return from * (u * u) + control * (2 * u * t) + to * (t * t);
}

// The reticle drawn when the camera screen gave none: a square in the accent colour,
// with a sun for the exposure kinds.
class DrawnReticle final : public QWidget {
public:
    DrawnReticle(TutorialReticleKind kind, QWidget *parent) : QWidget(parent), kind_(kind)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        resize(85, 85);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor accent = qColor(AppThemeManager::shared().colorTheme().accentColor);
        p.setPen(QPen(accent, 1.5));
        // Each test leaves out one kind only, so the combined reticle gets both the square and the
        // circle.
        if (kind_ != TutorialReticleKind::exposure)
            p.drawRect(QRectF(rect()).adjusted(8, 8, -8, -8));
        if (kind_ != TutorialReticleKind::focus)
            p.drawEllipse(QRectF(rect()).center(), 9, 9);
    }

private:
    TutorialReticleKind kind_;
};

AdjustmentControlType control(Kind kind) { return adjustmentControl(kind); }

// The three exposure filters of a scene, one animator name each.
void makeExposureFilters(std::unique_ptr<AnimatedCIFilter> (&filters)[3], const char *const (&names)[3])
{
    // Each filter object holds a single animator, so a scene that queues several exposure runs at
    // once with different delays needs an object for each.
    for (int i = 0; i < 3; ++i)
        filters[i] = std::make_unique<AnimatedCIFilter>("CIExposureAdjust", "inputEV", names[i], kFilterStep60);
}

// A finger and a reticle, both transparent until the scene plays, the finger on top.
void hideTouchAndReticle(SimulatedTouchView *touch, TutorialReticle &reticle)
{
    reticle.setAlpha(0);
    touch->setAlpha(0);
    touch->raise();
}

}  // namespace

// ----- reticles

TutorialReticle::TutorialReticle(TutorialReticleKind kind, QWidget *parent)
{
    auto &external = TutorialExternalViews::shared();
    // The maker may be unset or may return null; in both cases the drawn reticle takes its place,
    // so view_ starts out non-null.
    QWidget *made = external.makeReticle ? external.makeReticle(kind, parent) : nullptr;
    view_ = made ? made : new DrawnReticle(kind, parent);
    view_->setParent(parent);
    view_->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Qt hides a widget that is moved to a new parent, and a child made after its parent was shown
    // starts hidden as well, hence the explicit show().
    view_->show();
}

QPointF TutorialReticle::center() const { return view_ ? QRectF(view_->geometry()).center() : QPointF(); }

void TutorialReticle::setCenter(QPointF center)
{
    // Widgets sit on whole pixels, so center() can differ by half a pixel from what was set: a
    // width of 85 centred on x = 100 needs a left edge of 57.5, is moved to 58 and reads back as
    // 100.5.
    if (view_)
        view_->move((center - QPointF(view_->width() / 2.0, view_->height() / 2.0)).toPoint());
}

void TutorialReticle::setAlpha(double alpha)
{
    // Kept even when there is no view, because fadeReticles() starts from this value.
    alpha_ = std::clamp(alpha, 0.0, 1.0);
    if (view_)
        setViewOpacity(view_, alpha_);
}

// ----- base

TutorialSceneView::TutorialSceneView(int index, TutorialSceneViewDelegate *delegate, QWidget *parent)
    : QWidget(parent), delegate_(delegate), index_(index)
{
}

// The constructor above does not call this. Each scene calls its own setUp() at the end of its
// constructor, when the fingers and reticles it touches exist. play() and stop() use replayView_
// without a test, so it must have run before them.
void TutorialSceneView::setUp() { addReplayView(); }

void TutorialSceneView::addReplayView()
{
    replayView_ = new TutorialReplayView(rect(), this, this);
    replayView_->setAlpha(0);
    replayView_->hide();
}

void TutorialSceneView::resizeEvent(QResizeEvent *)
{
    // Once a viewfinder frame is set, the overlay no longer follows the size of the whole view.
    if (replayView_ && !viewfinderFrame_)
        replayView_->setGeometry(rect());
}

// Turns fractions of the viewfinder frame into a point of this view; without a frame the view's
// own rect is used. In a frame 400 wide and 600 high whose top is at y = 100, (0.18, 0.45) becomes
// (72, 370).
QPointF TutorialSceneView::framePoint(double a, double b) const
{
    const QRectF f = viewfinderFrame_.value_or(QRectF(rect()));
    return {a * f.width(), f.y() + b * f.height()};
}

void TutorialSceneView::startStep()
{
    // Only stop() clears hasStarted_; finish() leaves it set. A scene that has run to its end
    // therefore still counts as started until it is stopped.
    if (hasStarted_)
        return;
    isCancelled_ = false;
    replayView_->removeAnimations();
    replayView_->hide();
    hasStarted_ = true;
}

void TutorialSceneView::play(const TutorialPhoto &image, TutorialImageView *imageView)
{
    if (!image || !imageView)
        return;
    startStep();
}

void TutorialSceneView::stop()
{
    // The overlay goes even if the scene was not running: it may be showing, or still fading in,
    // after an earlier finish.
    replayView_->removeAnimations();
    replayView_->hide();
    // A scene that was not started is not marked cancelled.
    if (hasStarted_) {
        isCancelled_ = true;
        hasStarted_ = false;
    }
}

void TutorialSceneView::finish()
{
    // The delegate hears of the end before the overlay begins to fade in.
    if (delegate_)
        delegate_->sceneDidFinish();
    replayView_->fadeIn(0.3);
}

void TutorialSceneView::replayTapped()
{
    replayView_->removeAnimations();
    replayView_->hide();
    // The scene does not restart itself: the delegate gets the index and decides how to play it
    // again.
    if (delegate_)
        delegate_->replayScene(index_);
}

// Moves several points with one spring. `setters`, `from` and `to` run in parallel, so the two
// point lists need at least as many entries as there are setters. The start points are fixed at
// the call, not when the delay ends.
void TutorialSceneView::spring(double duration, double delay, double damping,
                               std::vector<std::function<void(QPointF)>> setters, std::vector<QPointF> from,
                               std::vector<QPointF> to, std::function<void(bool)> completion)
{
    timeline_.animate(
        tutorialTiming(duration, ui::Spring{damping, 0}, delay),
        [setters = std::move(setters), from = std::move(from), to = std::move(to)](double v) {
            // The value is not clamped: where the spring passes 1, the point passes its target and
            // comes back.
            for (std::size_t i = 0; i < setters.size(); ++i)
                setters[i](lerp(from[i], to[i], v));
        },
        std::move(completion));
}

void TutorialSceneView::fadeReticles(std::vector<TutorialReticle *> reticles, double to, double duration, double delay,
                                     ui::Easing easing, std::function<void(bool)> completion)
{
    // The starting alphas are read now, before the delay. If one is changed while the fade waits,
    // its first step jumps back to the value read here.
    std::vector<double> from;
    for (auto *r : reticles)
        from.push_back(r->alpha());
    timeline_.animate(
        tutorialTiming(duration, easing, delay),
        [reticles, from, to](double v) {
            // A spring timing may carry the value past 1; setAlpha() clamps the result to 0…1.
            for (std::size_t i = 0; i < reticles.size(); ++i)
                reticles[i]->setAlpha(from[i] + (to - from[i]) * v);
        },
        std::move(completion));
}

// ----- page 0: focus and exposure

TutorialSceneFocusExposure::TutorialSceneFocusExposure(int index, TutorialSceneViewDelegate *delegate, QWidget *parent)
    : TutorialSceneView(index, delegate, parent), touchView_(new SimulatedTouchView(this)),
      crosshairs_(TutorialReticleKind::combined, this)
{
    makeExposureFilters(exposure_, {"focus1", "focus2", "focus3"});
    setUp();
}

void TutorialSceneFocusExposure::setUp()
{
    addReplayView();
    hideTouchAndReticle(touchView_, crosshairs_);
}

// The main steps are queued here at once by the clock, not chained: the finger springs up to the
// centre from 0 s, presses at 0.5 s, drags from 1.25 s to 4.75 s and is lifted from 4.5 s. A
// change to one of these times needs the matching delays below changed with it.
void TutorialSceneFocusExposure::play(const TutorialPhoto &image, TutorialImageView *imageView)
{
    if (!image || !imageView)
        return;
    startStep();
    const QPointF c = centre();
    crosshairs_.setCenter(c);
    crosshairs_.setAlpha(0);
    touchView_->setPosition(c + QPointF(0, 100));
    touchView_->show();
    spring(1.0, 0, 0.8, {[this](QPointF p) { touchView_->setPosition(p); }}, {touchView_->position()}, {c});
    timeline_.after(0.5, [this] {
        if (isCancelled())
            return;
        touchView_->press();
        fadeReticles({&crosshairs_}, 1, 0.5, 0, ui::Curve::easeInOut);
    });
    // The legs and their exposure runs belong to the frame: without one the scene rests after the
    // press, and finish() is not reached.
    if (!viewfinderFrame())
        return;
    // Three legs of a drag, each a quadratic curve eased in and out: to the left,
    // across to the right and back to the centre; reticle and finger together.
    struct Leg {
        double begin;
        QPointF to, control;
    };
    const Leg legs[3] = {{0, framePoint(0.18, 0.45), framePoint(0.18, 0.7)},
                         {1.25, framePoint(0.85, 0.75), framePoint(0.85, 0.3)},
                         {2.5, c, framePoint(0.5, 0.7)}};
    const double groupDuration = 3.5;
    // Linear on purpose: v × 3.5 has to be the seconds since the drag began, as each leg applies
    // its own easing.
    timeline_.animate(tutorialTiming(groupDuration, ui::Curve::linear, 1.25), [this, legs, c, groupDuration](double v) {
        const double t = v * groupDuration;
        QPointF from = c, at = c;
        // Walks through the legs already begun, each starting where the one before ended. At t =
        // 2.0 the first leg is complete, the second is at local time 0.75 and the third stops the
        // loop. Between legs, as at t = 1.1, local time is held at 1, so the finger rests at the
        // end of the leg.
        for (const Leg &leg : legs) {
            if (t < leg.begin)
                break;
            const double local = std::min(1.0, (t - leg.begin) / 1.0);
            at = quadratic(from, leg.control, leg.to, ui::ease(ui::Curve::easeInOut, local, 1.0));
            from = leg.to;
        }
        crosshairs_.setCenter(at);
        touchView_->setPosition(at);
    });
    // The delays are 1.25 s plus each leg's begin, so the light changes with the finger's
    // movement. Each run starts at the value where the last one ended (0 to 2, 2 to -1, -1 to 0),
    // which avoids a jump and ends on the photo's own exposure.
    exposure_[0]->animate(image, imageView, 1.0, 1.25, 0, 2);
    exposure_[1]->animate(image, imageView, 1.0, 2.5, 2, -1);
    exposure_[2]->animate(image, imageView, 1.0, 3.75, -1, 0);
    timeline_.after(4.5, [this] {
        if (isCancelled())
            return;
        // Lifting the finger and fading the reticle are chained by their completions; if either is
        // cut short, finish() is not called.
        touchView_->hide([this](bool finished) {
            if (!finished)
                return;
            fadeReticles({&crosshairs_}, 0, 0.3, 0, ui::Curve::easeInOut, [this](bool done) {
                if (done)
                    finish();
            });
        });
    });
}

void TutorialSceneFocusExposure::stop()
{
    // The base goes first so that a started scene already counts as cancelled for any callback
    // that runs during the cancels below.
    TutorialSceneView::stop();
    timeline_.cancelAll();
    touchView_->removeAnimations();
    // Set after the runs are cancelled, as a fade still running would write its own alpha over
    // these.
    crosshairs_.setAlpha(0);
    touchView_->setAlpha(0);
    for (auto &filter : exposure_)
        filter->reset();
}

// ----- page 1: separate focus and exposure

TutorialSceneDualReticule::TutorialSceneDualReticule(int index, TutorialSceneViewDelegate *delegate, QWidget *parent)
    : TutorialSceneView(index, delegate, parent), focusTouch_(new SimulatedTouchView(this)),
      exposureTouch_(new SimulatedTouchView(this)), focusCrosshair_(TutorialReticleKind::focus, this),
      exposureCrosshair_(TutorialReticleKind::exposure, this),
      exposureFilter_("CIExposureAdjust", "inputEV", "focus1", kFilterStep60),
      blurFilter_("CIBoxBlur", "inputRadius", "blur", kFilterStep30),
      blurFilter2_("CIBoxBlur", "inputRadius", "blur2", kFilterStep30)
{
    setUp();
}

void TutorialSceneDualReticule::setUp()
{
    addReplayView();
    focusTouch_->setAlpha(0);
    exposureTouch_->setAlpha(0);
    // Raised last, so that both fingers are drawn over the two reticles.
    focusTouch_->raise();
    exposureTouch_->raise();
}

// Unlike the first scene, this one is a chain: each completion starts the next step. Both fingers
// arrive and tap, the focus finger drags its reticle while the blur clears, then the exposure
// finger drags its own while the photo brightens, and at last the reticles fade. A false from one
// of the tested completions ends the chain there.
void TutorialSceneDualReticule::play(const TutorialPhoto &image, TutorialImageView *imageView)
{
    if (!image || !imageView)
        return;
    startStep();
    const QPointF c = centre();
    focusCrosshair_.setCenter(c - QPointF(50, 0));
    exposureCrosshair_.setCenter(c + QPointF(50, 0));
    focusCrosshair_.setAlpha(0);
    exposureCrosshair_.setAlpha(0);
    focusTouch_->setPosition(c + QPointF(-50, 100));
    exposureTouch_->setPosition(c + QPointF(50, 100));
    focusTouch_->show();
    exposureTouch_->show();
    // The photo is blurred at once, before the fingers move. blurFilter2_ later starts from the
    // same 20, so the picture does not jump when the sharpening begins.
    blurFilter_.apply(image, imageView, 20);
    auto moveFocus = [this](QPointF p) { focusTouch_->setPosition(p); };
    auto moveExposure = [this](QPointF p) { exposureTouch_->setPosition(p); };
    // The fingers start 100 below their reticles, 50 to either side of the centre. The targets are
    // read back from the reticles, so finger and reticle meet on the same point.
    spring(1.0, 0, 0.7, {moveFocus, moveExposure}, {focusTouch_->position(), exposureTouch_->position()},
           {focusCrosshair_.center(), exposureCrosshair_.center()}, [this, image, imageView](bool finished) {
               if (!finished)
                   return;
               exposureTouch_->tap();
               fadeReticles({&focusCrosshair_, &exposureCrosshair_}, 1, 0.5, 0.19, ui::Curve::easeInOut);
               // Both fingers tap together, but only the focus finger's tap carries the chain on.
               focusTouch_->tap({}, [this, image, imageView](bool tapped) {
                   if (!tapped)
                       return;
                   focusTouch_->press();
                   // The blur clears from 0.3 s to 1.1 s after this point and the drag lasts from
                   // 0.5 s to 1.5 s, so the photo is sharp before the finger stops.
                   blurFilter2_.animate(image, imageView, 0.8, 0.3, 20, 0);
                   // Without a frame the target is where the reticle already stands: nothing
                   // moves, but the spring still runs and its completion keeps the chain going.
                   const QPointF focusTo = viewfinderFrame() ? framePoint(0.45, 0.45) : focusCrosshair_.center();
                   spring(
                       1.0, 0.5, 0.8,
                       {[this](QPointF p) {
                            // One setter moves finger and reticle, so they stay together through
                            // the spring's overshoot.
                            focusTouch_->setPosition(p);
                            focusCrosshair_.setCenter(p);
                        }},
                       {focusCrosshair_.center()}, {focusTo}, [this, image, imageView](bool moved) {
                           if (!moved)
                               return;
                           focusTouch_->hide([this, image, imageView](bool hidden) {
                               if (!hidden)
                                   return;
                               exposureTouch_->press([this, image, imageView](bool pressed) {
                                   if (!pressed)
                                       return;
                                   // Timed like the drag below, 1 s after a delay of 0.5 s, so the
                                   // photo brightens as the finger moves. At 1.6 EV the light is
                                   // about three times as strong.
                                   exposureFilter_.animate(image, imageView, 1.0, 0.5, 0, 1.6);
                                   const QPointF exposureTo =
                                       viewfinderFrame() ? framePoint(0.75, 0.7) : exposureCrosshair_.center();
                                   spring(
                                       1.0, 0.5, 0.8,
                                       {[this](QPointF p) {
                                            exposureTouch_->setPosition(p);
                                            exposureCrosshair_.setCenter(p);
                                        }},
                                       {exposureCrosshair_.center()}, {exposureTo}, [this](bool done) {
                                           if (!done)
                                               return;
                                           // From here on the completions ignore whether their run
                                           // was finished, so the isCancelled() test in the last
                                           // timer is what keeps a stopped scene from calling
                                           // finish().
                                           exposureTouch_->hide([this](bool) {
                                               fadeReticles({&focusCrosshair_, &exposureCrosshair_}, 0, 0.5, 1.0,
                                                            ui::Spring{0.8, 0}, [this](bool) {
                                                                timeline_.after(0.5, [this] {
                                                                    if (!isCancelled())
                                                                        finish();
                                                                });
                                                            });
                                           });
                                       });
                               });
                           });
                       });
               });
           });
}

void TutorialSceneDualReticule::stop()
{
    TutorialSceneView::stop();
    timeline_.cancelAll();
    focusCrosshair_.setAlpha(0);
    exposureCrosshair_.setAlpha(0);
    for (auto *touch : {focusTouch_, exposureTouch_}) {
        // The finger's runs are ended before its alpha is set, or they could show it again.
        touch->removeAnimations();
        touch->setAlpha(0);
    }
    // The three filters write to the same image view, so each one has to be reset for the plain
    // photo to stay.
    exposureFilter_.reset();
    blurFilter_.reset();
    blurFilter2_.reset();
}

// ----- page 2: manual controls

TutorialSceneShutter::TutorialSceneShutter(int index, TutorialSceneViewDelegate *delegate, QWidget *parent)
    : TutorialSceneView(index, delegate, parent), focusTouch_(new SimulatedTouchView(this)),
      exposureFilter_("CIExposureAdjust", "inputEV", "focus1", kFilterStep60)
{
    setUp();
}

void TutorialSceneShutter::setUp()
{
    addReplayView();
    focusTouch_->setAlpha(0);
}

void TutorialSceneShutter::play(const TutorialPhoto &image, TutorialImageView *imageView)
{
    auto &external = TutorialExternalViews::shared();
    auto toolbar = external.bottomToolbar.lock();
    auto scroller = external.captureAdjustment.lock();
    // The scene needs the camera screen's toolbar and dial. If either is gone it returns before
    // startStep(), so it does not count as started.
    if (!image || !imageView || !toolbar || !scroller)
        return;
    startStep();
    // The callbacks hold the scroller weakly, so a waiting step does not keep it alive; each one
    // locks it again before use.
    std::weak_ptr<AnimatableCaptureAdjustment> weakScroller = scroller;
    timeline_.after(0.1, [weakScroller] {
        if (auto s = weakScroller.lock())
            s->animateScrollDemo(-2, {}, 0, 0);
    });
    // Each step waits for the scroller's run; a stopped scene cancels it, so the
    // chain ends there.
    QPointer<TutorialSceneShutter> self = this;
    // These callbacks are handed to the toolbar and the scroller, not to the scene's timeline, and
    // can be called after the scene is gone. `self` becomes null then, so it is tested before a
    // member is touched through `this`.
    toolbar->animateControl(
        control(Kind::shutterSpeed), 1, [self, this, image, imageView, weakScroller](bool finished) {
            auto s = weakScroller.lock();
            if (!self || !finished || !s || isCancelled())
                return;
            // The photo's exposure follows the dial: from -2 to -1 it darkens to -1.25 EV, to -3
            // it brightens to 1.25 EV, and back at -2 it returns to 0. Each run begins at the
            // value where the one before ended.
            exposureFilter_.animate(image, imageView, 1.0, 0, 0, -1.25);
            s->animateScrollDemo(
                -1,
                [self, this, image, imageView, weakScroller](bool) {
                    auto s2 = weakScroller.lock();
                    if (!self || !s2)
                        return;
                    exposureFilter_.animate(image, imageView, 1.0, 0.5, -1.25, 1.25);
                    s2->animateScrollDemo(
                        -3,
                        [self, this, image, imageView, weakScroller](bool) {
                            auto s3 = weakScroller.lock();
                            if (!self || !s3)
                                return;
                            exposureFilter_.animate(image, imageView, 1.0, 0.5, 1.25, 0);
                            s3->animateScrollDemo(
                                -2,
                                [self](bool done) {
                                    if (self && done)
                                        TutorialExternalViews::shared().requestControlReset(
                                            1.0, control(Kind::shutterSpeed), [self] {
                                                if (self)
                                                    self->finish();
                                            });
                                },
                                1.0, 0.75);
                        },
                        1.0, 0.75);
                },
                1.0, 0);
        });
}

void TutorialSceneShutter::stop()
{
    TutorialSceneView::stop();
    timeline_.cancelAll();
    exposureFilter_.reset();
    auto &external = TutorialExternalViews::shared();
    auto toolbar = external.bottomToolbar.lock();
    auto scroller = external.captureAdjustment.lock();
    // Without the camera views there is nothing to put back there; the scene's own runs have been
    // ended above.
    if (!toolbar || !scroller)
        return;
    // Drops the reset that play() may have left waiting, together with its finish(). The new
    // request below has no action, so it returns the shutter speed without bringing up the
    // overlay.
    external.cancelControlReset();
    toolbar->removeAnimations();
    external.requestControlReset(0, control(Kind::shutterSpeed), {});
    scroller->cancelScrollDemo();
}

// ----- page 3: reset to auto

TutorialSceneResetAuto::TutorialSceneResetAuto(int index, TutorialSceneViewDelegate *delegate, QWidget *parent)
    : TutorialSceneView(index, delegate, parent), touch_(new SimulatedTouchView(this)),
      crosshairs_(TutorialReticleKind::combined, this)
{
    makeExposureFilters(exposure_, {"EV1", "EV2", "EV3"});
    setUp();
}

void TutorialSceneResetAuto::setUp()
{
    addReplayView();
    hideTouchAndReticle(touch_, crosshairs_);
}

// Shows how a double tap gives a control back: the dial is turned and the photo darkens, then the
// finger taps twice beside the reticle and the exposure returns. The reticle is visible from the
// start here, since the scene begins with a point already chosen.
void TutorialSceneResetAuto::play(const TutorialPhoto &image, TutorialImageView *imageView)
{
    auto &external = TutorialExternalViews::shared();
    auto toolbar = external.bottomToolbar.lock();
    auto scroller = external.captureAdjustment.lock();
    if (!image || !imageView || !toolbar || !scroller)
        return;
    startStep();
    const QPointF c = centre();
    crosshairs_.setCenter(c);
    crosshairs_.setAlpha(1);
    // 95 to the right of the centre lies clear of the drawn reticle: its half width is 42.5 and
    // the finger's ring reaches 30, which leaves a gap of 22.5.
    touch_->setPosition(c + QPointF(95, 0));
    // Set before the dial first moves, so a stop() at any later moment of the turn knows that the
    // control has to be given back.
    shutterSpeedTurned_ = true;
    std::weak_ptr<AnimatableCaptureAdjustment> weakScroller = scroller;
    timeline_.after(0.1, [this, weakScroller] {
        if (isCancelled())
            return;
        if (auto s = weakScroller.lock())
            s->animateScrollDemo(-2, {}, 0, 0);
    });
    QPointer<TutorialSceneResetAuto> self = this;
    toolbar->animateControl(control(Kind::shutterSpeed), 1, [self, this, image, imageView, weakScroller](bool finished) {
        auto s = weakScroller.lock();
        if (!self || !finished || !s || isCancelled())
            return;
        // Going to -1 EV halves the light.
        exposure_[0]->animate(image, imageView, 1.0, 1.0, 0, -1);
        s->animateScrollDemo(
            -1,
            [self, this, image, imageView](bool done) {
                // An interrupted dial run ends the chain here, before the finger appears.
                if (!self || !done)
                    return;
                timeline_.after(0.5, [this, image, imageView] {
                    if (isCancelled())
                        return;
                    touch_->show();
                    // These timers nest on the scene's own timeline, where stop() cancels them;
                    // each also tests isCancelled() before it goes on.
                    timeline_.after(1.0, [this, image, imageView] {
                        if (isCancelled())
                            return;
                        touch_->tap({}, [this, image, imageView](bool) {
                            timeline_.after(0.1, [this, image, imageView] {
                                if (isCancelled())
                                    return;
                                // The second tap takes two callbacks: the first runs as the finger
                                // touches, so the photo brightens at that moment, the other after
                                // the tap, to take the finger away.
                                touch_->tap(
                                    [this, image, imageView] {
                                        // The same filter object that darkened the photo takes it
                                        // back from -1 to 0, and in 0.2 s instead of 1 s, so the
                                        // reset looks immediate.
                                        exposure_[0]->animate(image, imageView, 0.2, 0, -1, 0);
                                        shutterSpeedTurned_ = false;
                                        TutorialExternalViews::shared().requestControlReset(
                                            0, control(Kind::shutterSpeed), {});
                                    },
                                    [this](bool) {
                                        touch_->hide([this](bool) {
                                            fadeReticles({&crosshairs_}, 0, 0.3, 0, ui::Curve::easeInOut, [this](bool) {
                                                // The plain photo stays in view for one second after
                                                // the reticle has faded, and then the overlay comes.
                                                timeline_.after(1.0, [this] {
                                                    if (!isCancelled())
                                                        finish();
                                                });
                                            });
                                        });
                                    });
                            });
                        });
                    });
                });
            },
            1.0, 1.0);
    });
}

void TutorialSceneResetAuto::stop()
{
    TutorialSceneView::stop();
    timeline_.cancelAll();
    touch_->removeAnimations();
    // The reticle is put back in the middle of the current frame, so it does not keep a place from
    // an earlier layout.
    crosshairs_.setCenter(centre());
    crosshairs_.setAlpha(0);
    touch_->setAlpha(0);
    for (auto &filter : exposure_)
        filter->reset();
    auto &external = TutorialExternalViews::shared();
    auto toolbar = external.bottomToolbar.lock();
    auto scroller = external.captureAdjustment.lock();
    if (!toolbar || !scroller)
        return;
    // The waiting reset goes first, and the toolbar's run before the dial's, so that no earlier
    // step of the demo acts between the calls that restore the controls.
    external.cancelControlReset();
    toolbar->removeAnimations();
    // The dial back to its middle first: it moves as a finger does, so it sets the value
    // of the control it shows (the shutter speed, manual again after a reset that came
    // before it: the camera was left at 1/637 s and a manual ISO).
    scroller->cancelScrollDemo();
    scroller->animateScrollDemo(0, {}, 0, 0);
    // The demo turned the shutter speed by hand: a scene left before its double tap
    // returns it to automatic as well, so the camera is not left in manual.
    if (std::exchange(shutterSpeedTurned_, false))
        toolbar->requestManualReset(control(Kind::shutterSpeed));
    // Only one delayed reset can wait at a time: a request for the shutter speed made the same way
    // just before would be replaced by this one. That is why the shutter speed is reset directly
    // on the toolbar above and only the exposure goes through the timer.
    external.requestControlReset(0, control(Kind::exposure), {});
}

}  // namespace app
