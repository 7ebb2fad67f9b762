/*
 * Animates a copy of a picture between its grid cell and the full page while a black backdrop
 * fades in or out, and tracks the state of an interactive dismissal. Each animator places an
 * overlay on the screen, sets its frames and backdrop, and lets run() drive the progress. Picture
 * and backdrop both derive from that one progress value, which keeps them in step.
 */
#include <App/Gallery/GalleryTransitions.h>

#include <Platform/UI/Animation.h>

#include <QPainter>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace app {

namespace ui = platform::ui;

namespace {

// The spring, then the short step after which the copy goes.
void run(ZoomingImageView *copy, double duration, std::function<void()> done)
{
    // The copy is a child of the screen and may be destroyed during the animation. Each callback
    // therefore checks the pointer, and done() does not depend on the copy still existing.
    QPointer<ZoomingImageView> view = copy;
    ui::AnimationOptions spring;
    spring.duration = duration;
    spring.easing = ui::Spring{1.0, 0.5};
    ui::AnimationRunner::shared().start(
        spring, [view](double v) { if (view) view->setProgress(v); },
        [view, done = std::move(done)](ui::AnimationEnd) mutable {
            if (view)
                view->setProgress(1);
            // deleteLater() waits for the event loop, so done() still runs before the copy
            // disappears.
            ui::AnimationRunner::shared().after(0.15, [view, done = std::move(done)] {
                if (view)
                    view->deleteLater();
                if (done)
                    done();
            });
        });
}

}  // namespace

ZoomingImageView::ZoomingImageView(QImage image, QWidget *parent) : QWidget(parent), image_(std::move(image))
{
    setObjectName("ZoomingImageView");
    // The overlay covers its parent, so mouse events must pass through to the widgets below.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    if (parent)
        setGeometry(parent->rect());
}

void ZoomingImageView::setFrames(QRectF from, QRectF to, bool aspectFill)
{
    delete content_;
    content_ = new AnimatingContentImageView(from, this);
    content_->setAttribute(Qt::WA_TransparentForMouseEvents);
    content_->setImage(image_);
    content_->setDestinationFrame(to, aspectFill);
    // A replaced content view takes up the current progress and does not jump back to the start.
    content_->layoutTransitionImage(progress_);
    content_->show();
}

void ZoomingImageView::setBackdrop(double from, double to)
{
    backdropFrom_ = std::clamp(from, 0.0, 1.0);
    backdropTo_ = std::clamp(to, 0.0, 1.0);
    update();
}

void ZoomingImageView::setProgress(double progress)
{
    // A non-finite value counts as the end state. Finite values are not clamped, so a spring may
    // carry the frame past its destination.
    progress_ = std::isfinite(progress) ? progress : 1.0;
    if (content_)
        content_->layoutTransitionImage(progress_);
    update();
}

QRectF ZoomingImageView::currentFrame() const { return content_ ? content_->currentFrame() : QRectF(); }

QRectF ZoomingImageView::currentImageRect() const
{
    // The image frame moves from its start to its destination inside the moving frame,
    // which clips it (a filled cell crops, a fitted page shows it whole).
    if (!content_)
        return {};
    // shownImageRect() is relative to the moving frame. With the frame at (100, 200), an image at
    // (-10, 0) is reported at (90, 200).
    return content_->shownImageRect().translated(content_->currentFrame().topLeft());
}

double ZoomingImageView::backdropAlpha() const
{
    // Clamped because progress may leave 0 to 1. Fading from 0.8 to 0, progress 0.5 gives 0.4,
    // painted as alpha 102.
    return std::clamp(backdropFrom_ + (backdropTo_ - backdropFrom_) * progress_, 0.0, 1.0);
}

void ZoomingImageView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, int(std::lround(backdropAlpha() * 255))));
}

ZoomingImageView *GridToImagePresentingAnimator::animateTransition(QWidget &screen, const QImage &picture,
                                                                            QRectF pageFrame, std::function<void()> done) const
{
    auto *copy = new ZoomingImageView(picture, &screen);
    copy->setFrames(originFrame, pageFrame, false);
    copy->setBackdrop(0, 1);
    copy->show();
    copy->raise();
    run(copy, kAnimationDuration, std::move(done));
    // The screen owns the copy and run() deletes it, so a caller must not delete it or keep a bare
    // pointer past the animation.
    return copy;
}

ZoomingImageView *ImageToGridDismissingAnimator::animateTransition(QWidget &screen, const QImage &picture,
                                                                            QRectF shownFrame, double backdrop,
                                                                            std::function<void()> done) const
{
    auto *copy = new ZoomingImageView(picture, &screen);
    copy->setFrames(shownFrame, destinationFrame, true);
    // Starts at the opacity passed in, so a backdrop that is already partly faded continues
    // without a jump.
    copy->setBackdrop(backdrop, 0);
    copy->show();
    copy->raise();
    run(copy, kAnimationDuration, std::move(done));
    return copy;
}

void ImageInteractiveDismiss::startInteractiveTransition()
{
    running_ = true;
    if (viewToHideWhenBeginningTransition)
        viewToHideWhenBeginningTransition(true);
}

void ImageInteractiveDismiss::endTransition(bool completed)
{
    // Only a cancelled transition resets this flag; the hidden view is shown again in both cases.
    if (!completed)
        shouldAnimateUsingAnimator = false;
    running_ = false;
    if (viewToHideWhenBeginningTransition)
        viewToHideWhenBeginningTransition(false);
}

}  // namespace app
