#include <Platform/GPUWidgets/RenderWidget.h>

#include <Platform/UI/MainThread.h>

#include <QPainter>
#include <QPointer>
#include <QResizeEvent>

#include <mutex>

namespace platform::gpu::widgets {

// What the present handler shares with the widget: the widget while it exists and
// the drawable presented last, not painted yet.
struct RenderWidget::Link {
    std::mutex mutex;
    RenderWidget *widget = nullptr;  // guarded by mutex
    QPointer<RenderWidget> target;   // made on the widget's thread, copied under mutex
    std::shared_ptr<Drawable> pending;  // guarded by mutex
};

RenderWidget::RenderWidget(std::shared_ptr<RenderView> view, QWidget *parent)
    : QWidget(parent), view_(std::move(view)), link_(std::make_shared<Link>())
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    link_->widget = this;
    link_->target = this;
    view_->layer()->setPresentHandler([link = link_](const std::shared_ptr<Drawable> &drawable) {
        std::lock_guard lock(link->mutex);
        if (!link->widget)
            return;
        const bool scheduled = link->pending != nullptr;
        link->pending = drawable;
        // One repaint per batch of presents, posted so that the hand-over from the
        // presenting thread is one the thread sanitizer sees.
        if (!scheduled)
            platform::ui::laterOnMainThread(link->target, [](RenderWidget &widget) { widget.update(); });
    });
    view_->setHidden(true);
    layOut();
}

RenderWidget::~RenderWidget()
{
    {
        std::lock_guard lock(link_->mutex);
        link_->widget = nullptr;
        link_->pending.reset();
    }
    view_->layer()->setPresentHandler(nullptr);
    view_->setHidden(true);
}

void RenderWidget::layOut()
{
    view_->setScreenScale(devicePixelRatioF());
    view_->setFrameSize({double(width()), double(height())});
}

void RenderWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layOut();
}

void RenderWidget::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    view_->setHidden(false);
    layOut();
}

void RenderWidget::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    view_->setHidden(true);
}

QImage RenderWidget::imageOf(const std::shared_ptr<Drawable> &drawable) const
{
    if (!drawable)
        return {};
    const auto &t = *drawable->texture();
    QImage::Format format = QImage::Format_Invalid;
    switch (t.pixelFormat()) {
    case PixelFormat::bgra8Unorm: format = view_->isOpaque() ? QImage::Format_RGB32 : QImage::Format_ARGB32; break;
    case PixelFormat::rgba8Unorm: format = QImage::Format_RGBA8888; break;
    case PixelFormat::rgba16Float: format = QImage::Format_RGBA16FPx4; break;
    case PixelFormat::rgba32Float: format = QImage::Format_RGBA32FPx4; break;
    default: return {};
    }
    // Over the drawable's memory: valid while `drawable` is held.
    return QImage(reinterpret_cast<const uchar *>(drawable->pixels()), int(t.width()), int(t.height()),
                  qsizetype(drawable->bytesPerRow()), format);
}

QImage RenderWidget::shownImage() const { return imageOf(shown_).copy(); }

void RenderWidget::paintEvent(QPaintEvent *)
{
    {
        std::lock_guard lock(link_->mutex);
        if (link_->pending) {
            shown_ = std::move(link_->pending);
            ++paintedFrames_;
        }
    }
    QPainter painter(this);
    // A view that is not opaque (an analysis picture with transparent parts) lets
    // what is behind it show.
    if (view_->isOpaque())
        painter.fillRect(rect(), Qt::black);
    const QImage image = imageOf(shown_);
    if (image.isNull())
        return;
    // Scaled to fit, keeping the aspect ratio, centred.
    QSizeF fitted = QSizeF(image.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
    const QRectF target(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, image);
}

}  // namespace platform::gpu::widgets
