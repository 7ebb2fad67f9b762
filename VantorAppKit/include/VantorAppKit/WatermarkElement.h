#pragma once
// Watermark elements: what an export draws over every frame. An element is
// either a frame image stretched over the whole picture (its cap insets kept
// unstretched) or a small drawing placed against an edge or the centre of the
// picture with a margin. Sizes and margins are points of a container that is
// 1/f of the picture (scaleForWatermarks), drawn at scale f, so an element
// keeps its proportion to the picture at every resolution.
//
// Drawings are views of our own (WatermarkView): a size in points and a paint
// routine over QPainter with the origin at the view's top-left corner, y down.
// Factories that take an angle wrap their drawing in a RotatedView, whose size
// is the box around the turned drawing. Copies of an element share its view.
//
// Placement: left m puts the view's left edge m after the container's, right m
// its right edge m before the container's, center centres it; top, bottom and
// center likewise vertically. Margins are used as given (negative ones place
// the view partly outside). Later elements lie above earlier ones.
//
// Thread rules: elements are plain values over shared views; make and draw them
// on one thread at a time. Text needs a QGuiApplication (its fonts).

#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainterPath>
#include <QRectF>
#include <QString>

#include <VantorAppKit/Geometry.h>
#include <VantorAppKit/VideoComposition.h>

class QPainter;

namespace appkit {

class WatermarkView {
public:
    virtual ~WatermarkView() = default;
    // The view's frame size in points.
    virtual Size size() const = 0;
    // Draws the view into (0, 0, size) of the painter's current coordinates.
    virtual void draw(QPainter &painter) const = 0;
};

// One path, filled and/or stroked.
struct ShapeLayer {
    QPainterPath path;
    std::optional<QColor> fill;
    std::optional<QColor> stroke;
    double lineWidth = 1.0;
};

class ShapeView final : public WatermarkView {
public:
    ShapeView(Size size, std::vector<ShapeLayer> layers) : size_(size), layers_(std::move(layers)) {}
    Size size() const override { return size_; }
    void draw(QPainter &painter) const override;
    const std::vector<ShapeLayer> &layers() const { return layers_; }

private:
    Size size_;
    std::vector<ShapeLayer> layers_;
};

// A line of text sized to fit it.
class LabelView final : public WatermarkView {
public:
    LabelView(QString text, QFont font, double kerning, QColor color);
    Size size() const override { return size_; }
    void draw(QPainter &painter) const override;

private:
    QString text_;
    QFont font_;
    QColor color_;
    Size size_;
};

// An image stretched over its frame; with cap insets the corners and edges
// keep their size and only the middle stretches.
class ImageView final : public WatermarkView {
public:
    struct EdgeInsets {
        double top = 0, left = 0, bottom = 0, right = 0;
    };
    ImageView(QImage image, Size size, std::optional<EdgeInsets> capInsets = std::nullopt)
        : image_(std::move(image)), size_(size), capInsets_(capInsets)
    {
    }
    Size size() const override { return size_; }
    void setSize(Size size) { size_ = size; }
    void draw(QPainter &painter) const override;

private:
    QImage image_;
    Size size_;
    std::optional<EdgeInsets> capInsets_;
};

// A view turned by an angle (radians, clockwise on screen) about its centre.
class RotatedView final : public WatermarkView {
public:
    RotatedView(std::shared_ptr<WatermarkView> content, double radians);
    Size size() const override { return size_; }
    void draw(QPainter &painter) const override;
    const std::shared_ptr<WatermarkView> &content() const { return content_; }

private:
    std::shared_ptr<WatermarkView> content_;
    double radians_;
    Size size_;
};

class WatermarkElement {
public:
    using EdgeInsets = ImageView::EdgeInsets;
    struct Horizontal {
        enum class Kind : std::uint8_t { left, right, center } kind = Kind::center;
        double margin = 0;
        static Horizontal left(double margin) { return {Kind::left, margin}; }
        static Horizontal right(double margin) { return {Kind::right, margin}; }
        static Horizontal center() { return {Kind::center, 0}; }
    };
    struct Vertical {
        enum class Kind : std::uint8_t { top, bottom, center } kind = Kind::center;
        double margin = 0;
        static Vertical top(double margin) { return {Kind::top, margin}; }
        static Vertical bottom(double margin) { return {Kind::bottom, margin}; }
        static Vertical center() { return {Kind::center, 0}; }
    };
    struct Frame {
        QImage image;
        EdgeInsets insets;
    };
    struct View {
        std::shared_ptr<WatermarkView> view;
        Horizontal horizontal;
        Vertical vertical;
    };

    static WatermarkElement frame(QImage image, EdgeInsets insets) { return WatermarkElement(Frame{std::move(image), insets}); }
    static WatermarkElement view(std::shared_ptr<WatermarkView> view, Horizontal horizontal, Vertical vertical)
    {
        return WatermarkElement(View{std::move(view), horizontal, vertical});
    }

    static WatermarkElement text(const QString &text, const QFont &font, double kerning, const QColor &color,
                                 double rotatedBy, Horizontal horizontal, Vertical vertical);
    static WatermarkElement filledRect(Size size, const QColor &color, Horizontal horizontal, Vertical vertical);
    static WatermarkElement roundedRect(Size size, const QColor &color, Horizontal horizontal, Vertical vertical);
    static WatermarkElement cornerLine(Size size, double rotatedBy, const QColor &color, Horizontal horizontal,
                                       Vertical vertical);
    static WatermarkElement triangleSymbol(Size size, const QColor &color, double rotatedBy, Horizontal horizontal,
                                           Vertical vertical);
    static WatermarkElement circleSymbol(Size size, const QColor &color, Horizontal horizontal, Vertical vertical);
    static WatermarkElement playPauseSymbol(Size size, double rotatedBy, const QColor &color, Horizontal horizontal,
                                            Vertical vertical);
    // n + 1 full-height slits of `slitWidth`, each followed by a gap of twice
    // its width, n = (width - slitWidth) / (3 slitWidth) cut towards zero; no
    // slit when the slit width is not positive or wider than the size.
    static WatermarkElement slitsSymbol(Size size, double slitWidth, double rotatedBy, const QColor &color,
                                        Horizontal horizontal, Vertical vertical);
    static WatermarkElement filmMarkSymbol1(Size size, double rotatedBy, Horizontal horizontal, Vertical vertical);

    const std::variant<Frame, View> &value() const { return value_; }

private:
    explicit WatermarkElement(std::variant<Frame, View> value) : value_(std::move(value)) {}
    std::variant<Frame, View> value_;
};

// A view laid out in a container: its frame in container points.
struct PlacedWatermark {
    std::shared_ptr<WatermarkView> view;
    QRectF frame;
};

// A container of placed views.
struct WatermarkContainer {
    Size size;
    std::vector<PlacedWatermark> views;
    void draw(QPainter &painter) const;
};

// Places the elements in the container, in order; returns the views added (a
// frame element's stretched image view, a view element's own view).
std::vector<PlacedWatermark> add(const std::vector<WatermarkElement> &watermarks, WatermarkContainer &container);
// 7 for pictures of more pixels than 1920 x 1080, 3 for fewer, 3.75 for as many.
double scaleForWatermarks(Size imageSize);
// A container of size / scale with the elements placed in it.
WatermarkContainer view(const std::vector<WatermarkElement> &watermarks, Size size, double scaleFactor);
// The elements drawn over a transparent picture of `size` pixels (container of
// size / scale drawn at scale): 'BGRA' with premultiplied alpha. Null when the
// picture cannot be made.
Image renderWatermarks(const std::vector<WatermarkElement> &watermarks, Size size, double scale);

}  // namespace appkit
