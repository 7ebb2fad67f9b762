#include <VantorAppKit/WatermarkElement.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include <QFontMetricsF>
#include <QPainter>
#include <QTransform>

namespace appkit {

namespace {

constexpr double kPixelsOf1080p = 1920.0 * 1080.0;

// The rectangle of a size at the origin.
QRectF box(Size size) { return QRectF(0, 0, size.width, size.height); }

std::shared_ptr<WatermarkView> turned(std::shared_ptr<WatermarkView> view, double radians)
{
    return std::make_shared<RotatedView>(std::move(view), radians);
}

QPainterPath polygon(std::initializer_list<QPointF> points, bool closed)
{
    QPainterPath path;
    auto it = points.begin();
    path.moveTo(*it);
    for (++it; it != points.end(); ++it)
        path.lineTo(*it);
    if (closed)
        path.closeSubpath();
    return path;
}

ShapeLayer filled(QPainterPath path, const QColor &color) { return ShapeLayer{std::move(path), color, std::nullopt, 1.0}; }
ShapeLayer stroked(QPainterPath path, const QColor &color, double width = 1.0)
{
    return ShapeLayer{std::move(path), std::nullopt, color, width};
}

// The film mark: a light frame with a dark perforation, drawn once.
QImage filmMarkImage()
{
    QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(240, 236, 220));
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(QRectF(4, 4, 56, 56), 6, 6);
    painter.setBrush(QColor(40, 40, 40));
    painter.drawRoundedRect(QRectF(22, 16, 20, 32), 4, 4);
    return image;
}

}  // namespace

void ShapeView::draw(QPainter &painter) const
{
    painter.setRenderHint(QPainter::Antialiasing);
    for (const ShapeLayer &layer : layers_) {
        if (layer.fill)
            painter.fillPath(layer.path, *layer.fill);
        if (layer.stroke)
            painter.strokePath(layer.path, QPen(*layer.stroke, layer.lineWidth));
    }
}

LabelView::LabelView(QString text, QFont font, double kerning, QColor color)
    : text_(std::move(text)), font_(std::move(font)), color_(std::move(color))
{
    font_.setLetterSpacing(QFont::AbsoluteSpacing, kerning);
    const QFontMetricsF metrics(font_);
    size_ = Size{std::ceil(metrics.horizontalAdvance(text_)), std::ceil(metrics.height())};
}

void LabelView::draw(QPainter &painter) const
{
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font_);
    painter.setPen(color_);
    painter.drawText(QPointF(0, QFontMetricsF(font_).ascent()), text_);
}

void ImageView::draw(QPainter &painter) const
{
    if (image_.isNull())
        return;
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF target = box(size_);
    if (!capInsets_) {
        painter.drawImage(target, image_);
        return;
    }
    // Nine parts: the corners keep their size, the edges stretch along, the middle both ways.
    const EdgeInsets &in = *capInsets_;
    const double iw = image_.width(), ih = image_.height();
    const double sx[4] = {0, in.left, iw - in.right, iw};
    const double sy[4] = {0, in.top, ih - in.bottom, ih};
    const double tx[4] = {0, in.left, size_.width - in.right, size_.width};
    const double ty[4] = {0, in.top, size_.height - in.bottom, size_.height};
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column) {
            const QRectF source(sx[column], sy[row], sx[column + 1] - sx[column], sy[row + 1] - sy[row]);
            const QRectF part(tx[column], ty[row], tx[column + 1] - tx[column], ty[row + 1] - ty[row]);
            if (source.width() > 0 && source.height() > 0 && part.width() > 0 && part.height() > 0)
                painter.drawImage(part, image_, source);
        }
}

RotatedView::RotatedView(std::shared_ptr<WatermarkView> content, double radians)
    : content_(std::move(content)), radians_(radians)
{
    const Size inner = content_ ? content_->size() : Size{};
    const QRectF around = QTransform().rotateRadians(radians_).mapRect(box(inner));
    size_ = Size{around.width(), around.height()};
}

void RotatedView::draw(QPainter &painter) const
{
    if (!content_)
        return;
    const Size inner = content_->size();
    painter.save();
    painter.translate(size_.width / 2, size_.height / 2);
    painter.rotate(radians_ * 180.0 / std::numbers::pi);
    painter.translate(-inner.width / 2, -inner.height / 2);
    content_->draw(painter);
    painter.restore();
}

WatermarkElement WatermarkElement::text(const QString &text, const QFont &font, double kerning, const QColor &color,
                                        double rotatedBy, Horizontal horizontal, Vertical vertical)
{
    return view(turned(std::make_shared<LabelView>(text, font, kerning, color), rotatedBy), horizontal, vertical);
}

WatermarkElement WatermarkElement::filledRect(Size size, const QColor &color, Horizontal horizontal, Vertical vertical)
{
    const double w = size.width, h = size.height;
    auto shape = std::make_shared<ShapeView>(size, std::vector{filled(polygon({{0, 0}, {0, h}, {w, h}, {w, 0}}, true), color)});
    return view(shape, horizontal, vertical);
}

WatermarkElement WatermarkElement::roundedRect(Size size, const QColor &color, Horizontal horizontal, Vertical vertical)
{
    QPainterPath path;
    path.addRoundedRect(box(size), 3, 3);
    return view(std::make_shared<ShapeView>(size, std::vector{stroked(path, color)}), horizontal, vertical);
}

WatermarkElement WatermarkElement::cornerLine(Size size, double rotatedBy, const QColor &color, Horizontal horizontal,
                                              Vertical vertical)
{
    const double w = size.width, h = size.height;
    auto shape = std::make_shared<ShapeView>(size, std::vector{stroked(polygon({{w, 0}, {0, 0}, {0, h}}, false), color)});
    return view(turned(shape, rotatedBy), horizontal, vertical);
}

WatermarkElement WatermarkElement::triangleSymbol(Size size, const QColor &color, double rotatedBy,
                                                  Horizontal horizontal, Vertical vertical)
{
    const double w = size.width, h = size.height;
    auto shape = std::make_shared<ShapeView>(size, std::vector{filled(polygon({{w, h / 2}, {0, 0}, {0, h}}, true), color)});
    return view(turned(shape, rotatedBy), horizontal, vertical);
}

WatermarkElement WatermarkElement::circleSymbol(Size size, const QColor &color, Horizontal horizontal, Vertical vertical)
{
    QPainterPath path;
    path.addEllipse(box(size));
    return view(std::make_shared<ShapeView>(size, std::vector{filled(path, color)}), horizontal, vertical);
}

WatermarkElement WatermarkElement::playPauseSymbol(Size size, double rotatedBy, const QColor &color,
                                                   Horizontal horizontal, Vertical vertical)
{
    const double w = size.width, h = size.height;
    auto shape = std::make_shared<ShapeView>(
        size, std::vector{filled(polygon({{0, 0}, {0, h}, {0.1 * w, h}, {0.1 * w, 0}}, true), color),
                          filled(polygon({{w, h / 2}, {0.1 * w + 3, 0}, {0.1 * w + 3, h}}, true), color)});
    return view(turned(shape, rotatedBy), horizontal, vertical);
}

WatermarkElement WatermarkElement::slitsSymbol(Size size, double slitWidth, double rotatedBy, const QColor &color,
                                               Horizontal horizontal, Vertical vertical)
{
    const double w = size.width, h = size.height, s = slitWidth;
    std::vector<ShapeLayer> layers;
    // Nothing to draw for a slit that is not positive or does not fit (and no
    // count to form from a number that is not finite).
    if (s > 0 && std::isfinite(s) && std::isfinite(w) && w >= s) {
        const double count = std::trunc((w - s) / (3 * s));
        for (double i = 0; i <= count && i < 100000; ++i) {
            const double x = 3 * s * i;
            layers.push_back(filled(polygon({{x, 0}, {x, h}, {x + s, h}, {x + s, 0}}, true), color));
        }
    }
    return view(turned(std::make_shared<ShapeView>(size, std::move(layers)), rotatedBy), horizontal, vertical);
}

WatermarkElement WatermarkElement::filmMarkSymbol1(Size size, double rotatedBy, Horizontal horizontal,
                                                   Vertical vertical)
{
    static const QImage mark = filmMarkImage();
    return view(turned(std::make_shared<ImageView>(mark, size), rotatedBy), horizontal, vertical);
}

void WatermarkContainer::draw(QPainter &painter) const
{
    for (const PlacedWatermark &placed : views) {
        painter.save();
        painter.translate(placed.frame.topLeft());
        placed.view->draw(painter);
        painter.restore();
    }
}

std::vector<PlacedWatermark> add(const std::vector<WatermarkElement> &watermarks, WatermarkContainer &container)
{
    std::vector<PlacedWatermark> added;
    const double W = container.size.width, H = container.size.height;
    for (const WatermarkElement &element : watermarks) {
        if (const auto *frame = std::get_if<WatermarkElement::Frame>(&element.value())) {
            auto image = std::make_shared<ImageView>(frame->image, container.size, frame->insets);
            added.push_back(PlacedWatermark{image, box(container.size)});
        } else {
            const auto &placed = std::get<WatermarkElement::View>(element.value());
            if (!placed.view)
                continue;
            const Size s = placed.view->size();
            double x = (W - s.width) / 2, y = (H - s.height) / 2;
            switch (placed.horizontal.kind) {
            case WatermarkElement::Horizontal::Kind::left: x = placed.horizontal.margin; break;
            case WatermarkElement::Horizontal::Kind::right: x = W - placed.horizontal.margin - s.width; break;
            case WatermarkElement::Horizontal::Kind::center: break;
            }
            switch (placed.vertical.kind) {
            case WatermarkElement::Vertical::Kind::top: y = placed.vertical.margin; break;
            case WatermarkElement::Vertical::Kind::bottom: y = H - placed.vertical.margin - s.height; break;
            case WatermarkElement::Vertical::Kind::center: break;
            }
            added.push_back(PlacedWatermark{placed.view, QRectF(x, y, s.width, s.height)});
        }
    }
    container.views.insert(container.views.end(), added.begin(), added.end());
    return added;
}

double scaleForWatermarks(Size imageSize)
{
    const double pixels = imageSize.width * imageSize.height;
    if (pixels > kPixelsOf1080p)
        return 7;
    if (pixels < kPixelsOf1080p)
        return 3;
    return 3.75;
}

WatermarkContainer view(const std::vector<WatermarkElement> &watermarks, Size size, double scaleFactor)
{
    WatermarkContainer container{Size{size.width / scaleFactor, size.height / scaleFactor}, {}};
    add(watermarks, container);
    return container;
}

Image renderWatermarks(const std::vector<WatermarkElement> &watermarks, Size size, double scale)
{
    const int width = int(std::lround(size.width)), height = int(std::lround(size.height));
    if (width <= 0 || height <= 0 || !(scale > 0))
        return nullptr;
    QImage picture(width, height, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    {
        QPainter painter(&picture);
        painter.scale(scale, scale);
        view(watermarks, size, scale).draw(painter);
    }
    auto image = platform::media::PixelBuffer::make(width, height, platform::media::pixel_format::bgra32);
    if (!image)
        return nullptr;
    // ARGB32 in memory on a little-endian machine is B, G, R, A.
    for (int y = 0; y < height; ++y)
        std::memcpy(image->row(0, y), picture.constScanLine(y), std::size_t(width) * 4);
    return image;
}

}  // namespace appkit
