#include <Platform/GPUWidgets/RenderWidget.h>

#include <Platform/UI/MainThread.h>

#include <QPainter>
#include <QPointer>
#include <QResizeEvent>

#include <cstdint>
#include <mutex>

namespace platform::gpu::widgets {

using platform::gpu::DisplayPlacement;

namespace {

// Where the widget shows its picture: its size in device pixels and their ratio to
// points and the placement (`layout` counts their changes), and whether it shows.
struct Display {
    QSize pixels;
    qreal ratio = 1;
    DisplayPlacement placement;
    bool visible = false;
    std::uint64_t layout = 0;
};

}  // namespace

// What the present handler shares with the widget: the widget while it exists, where
// it shows, and the drawable presented last, not painted yet, with its picture.
struct RenderWidget::Link {
    std::mutex mutex;
    RenderWidget *widget = nullptr;  // guarded by mutex
    RenderView *view = nullptr;      // the widget's: read only while `widget` is set
    QPointer<RenderWidget> target;   // made on the widget's thread, copied under mutex
    Display display;                 // guarded by mutex
    std::shared_ptr<Drawable> pending;  // guarded by mutex, with the two below
    QImage pendingPicture;
    std::uint64_t pendingLayout = 0;
    QImage spare;  // a picture no longer shown, drawn into again (guarded by mutex)
};

namespace {

// The drawable laid into a picture of the display's pixels by the GPU layer (`spare`
// is reused when it fits); null for an empty display or a format the layer does not
// draw.
QImage drawPicture(const Drawable &drawable, bool opaque, const Display &display, QImage spare)
{
    if (display.pixels.isEmpty())
        return {};
    const QImage::Format format = opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied;
    QImage picture = spare.size() == display.pixels && spare.format() == format && spare.isDetached()
                         ? std::move(spare)
                         : QImage(display.pixels, format);
    if (picture.isNull())
        return {};
    const platform::gpu::DisplayArea area{reinterpret_cast<std::byte *>(picture.bits()), std::size_t(picture.width()),
                                          std::size_t(picture.height()), std::size_t(picture.bytesPerLine())};
    if (!platform::gpu::drawForDisplay(*drawable.texture(), opaque, display.placement, area))
        return {};
    picture.setDevicePixelRatio(display.ratio);
    return picture;
}

}  // namespace

RenderWidget::RenderWidget(std::shared_ptr<RenderView> view, QWidget *parent)
    : QWidget(parent), view_(std::move(view)), link_(std::make_shared<Link>())
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    link_->widget = this;
    link_->view = view_.get();
    link_->target = this;
    view_->layer()->setPresentHandler([link = link_](const std::shared_ptr<Drawable> &drawable) {
        Display display;
        QImage spare;
        bool opaque = true;
        {
            std::lock_guard lock(link->mutex);
            if (!link->widget)
                return;
            display = link->display;
            spare = std::move(link->spare);
            opaque = link->view->isOpaque();
        }
        // Drawn here, on the presenting thread, so that the paint only copies it.
        QImage picture = display.visible ? drawPicture(*drawable, opaque, display, std::move(spare)) : QImage();
        std::lock_guard lock(link->mutex);
        if (!link->widget)
            return;
        const bool scheduled = link->pending != nullptr;
        link->pending = drawable;
        link->pendingPicture = std::move(picture);
        link->pendingLayout = display.layout;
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
        link_->pendingPicture = QImage();
        link_->spare = QImage();
    }
    view_->layer()->setPresentHandler(nullptr);
    view_->setHidden(true);
}

void RenderWidget::layOut()
{
    const qreal ratio = devicePixelRatioF();
    view_->setScreenScale(ratio);
    view_->setFrameSize({double(width()), double(height())});
    const QSize pixels(qRound(width() * ratio), qRound(height() * ratio));
    std::lock_guard lock(link_->mutex);
    Display &d = link_->display;
    d.visible = isVisible();
    if (d.pixels != pixels || d.ratio != ratio) {
        d.pixels = pixels;
        d.ratio = ratio;
        ++d.layout;
    }
}

DisplayPlacement RenderWidget::placement() const
{
    std::lock_guard lock(link_->mutex);
    return link_->display.placement;
}

void RenderWidget::setPlacement(DisplayPlacement placement)
{
    {
        std::lock_guard lock(link_->mutex);
        if (link_->display.placement == placement)
            return;
        link_->display.placement = placement;
        ++link_->display.layout;
    }
    update();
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
    layOut();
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
    Display display;
    {
        std::lock_guard lock(link_->mutex);
        if (link_->pending) {
            shown_ = std::move(link_->pending);
            if (!shownPicture_.isNull())
                link_->spare = std::move(shownPicture_);
            shownPicture_ = std::move(link_->pendingPicture);
            shownLayout_ = link_->pendingLayout;
            ++paintedFrames_;
        }
        display = link_->display;
    }
    const bool opaque = view_->isOpaque();
    // A picture that is not opaque is laid over what lies behind the widget, painted
    // afresh each time (not over the widget's last picture).
    if (testAttribute(Qt::WA_OpaquePaintEvent) != opaque) {
        setAttribute(Qt::WA_OpaquePaintEvent, opaque);
        update();
    }
    // A picture presented before the last layout, or while the widget was hidden, is
    // drawn for the widget as it is now.
    if (shown_ && (shownPicture_.isNull() || shownLayout_ != display.layout ||
                   (shownPicture_.format() == QImage::Format_RGB32) != opaque)) {
        display.visible = true;
        shownPicture_ = drawPicture(*shown_, opaque, display, std::move(shownPicture_));
        shownLayout_ = display.layout;
    }
    QPainter painter(this);
    if (shownPicture_.isNull()) {
        if (opaque)
            painter.fillRect(rect(), Qt::black);
        return;
    }
    // Of the widget's pixels already: a copy. An opaque picture replaces what was
    // there; one that is not lets what is behind it show.
    if (opaque)
        painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(QPointF(0, 0), shownPicture_);
}

}  // namespace platform::gpu::widgets
