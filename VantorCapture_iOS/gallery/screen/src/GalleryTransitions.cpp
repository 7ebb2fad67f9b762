#include <App/Gallery/GalleryTransitions.h>

#include <Platform/UI/Animation.h>

#include <QPainter>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace app {

namespace ui = platform::ui;

namespace {

QRectF lerp(const QRectF &a, const QRectF &b, double t)
{
    return {a.x() + (b.x() - a.x()) * t, a.y() + (b.y() - a.y()) * t, a.width() + (b.width() - a.width()) * t,
            a.height() + (b.height() - a.height()) * t};
}

// The spring, then the short step after which the copy goes.
void run(ZoomingImageView *copy, double duration, std::function<void()> done)
{
    QPointer<ZoomingImageView> view = copy;
    ui::AnimationOptions spring;
    spring.duration = duration;
    spring.easing = ui::Spring{1.0, 0.5};
    ui::AnimationRunner::shared().start(
        spring, [view](double v) { if (view) view->setProgress(v); },
        [view, done = std::move(done)](ui::AnimationEnd) mutable {
            if (view)
                view->setProgress(1);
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
    setAttribute(Qt::WA_TransparentForMouseEvents);
    if (parent)
        setGeometry(parent->rect());
}

void ZoomingImageView::setFrames(QRectF from, bool fromFill, QRectF to, bool toFill)
{
    from_ = from;
    to_ = to;
    fromFill_ = fromFill;
    toFill_ = toFill;
    update();
}

void ZoomingImageView::setBackdrop(double from, double to)
{
    backdropFrom_ = std::clamp(from, 0.0, 1.0);
    backdropTo_ = std::clamp(to, 0.0, 1.0);
    update();
}

void ZoomingImageView::setProgress(double progress)
{
    progress_ = std::isfinite(progress) ? progress : 1.0;
    update();
}

QRectF ZoomingImageView::imageRect(QSizeF picture, QRectF frame, bool fill)
{
    if (picture.isEmpty() || frame.isEmpty())
        return frame;
    const QSizeF scaled = picture.scaled(frame.size(), fill ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio);
    return {frame.center() - QPointF(scaled.width() / 2, scaled.height() / 2), scaled};
}

QRectF ZoomingImageView::currentFrame() const { return lerp(from_, to_, progress_); }

QRectF ZoomingImageView::currentImageRect() const
{
    // The picture moves from its rectangle at the start to the one at the end; the
    // frame clips it (a filled cell crops, a fitted page shows it whole).
    const QSizeF size = image_.size();
    return lerp(imageRect(size, from_, fromFill_), imageRect(size, to_, toFill_), progress_);
}

double ZoomingImageView::backdropAlpha() const
{
    return std::clamp(backdropFrom_ + (backdropTo_ - backdropFrom_) * progress_, 0.0, 1.0);
}

void ZoomingImageView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, int(std::lround(backdropAlpha() * 255))));
    if (image_.isNull())
        return;
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setClipRect(currentFrame());
    painter.drawImage(currentImageRect(), image_);
}

ZoomingImageView *GridToImagePresentingAnimator::animateTransition(QWidget &screen, const QImage &picture,
                                                                            QRectF pageFrame, std::function<void()> done) const
{
    auto *copy = new ZoomingImageView(picture, &screen);
    copy->setFrames(originFrame, true, pageFrame, false);
    copy->setBackdrop(0, 1);
    copy->show();
    copy->raise();
    run(copy, kAnimationDuration, std::move(done));
    return copy;
}

ZoomingImageView *ImageToGridDismissingAnimator::animateTransition(QWidget &screen, const QImage &picture,
                                                                            QRectF shownFrame, double backdrop,
                                                                            std::function<void()> done) const
{
    auto *copy = new ZoomingImageView(picture, &screen);
    copy->setFrames(shownFrame, false, destinationFrame, true);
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
    if (!completed)
        shouldAnimateUsingAnimator = false;
    running_ = false;
    if (viewToHideWhenBeginningTransition)
        viewToHideWhenBeginningTransition(false);
}

}  // namespace app
