#pragma once
// The underline of the second case's "CASE" button: a group of shapes drawn under
// the title, which the button paints through `paint()`. It shows one of three
// things, as the button chooses: three battery dots coloured by the case's charge;
// a short grey bar with a light running back and forth while the case connects;
// a solid line while a firmware update is offered, which morphs between a chevron
// and a straight line when the case's drawer opens or closes.
//
// Geometry is in the coordinates of the rectangle given at creation; every shape
// sits on the line y0 = height / 2 + 10. Shapes once added stay; later calls
// recolour, re-path, animate or fade them. Animations run on the frame clock
// (platform::ui::AnimationRunner) and ask the owner to repaint through `changed`.
//
// Thread rules: the main thread only.

#include <QColor>
#include <QPainterPath>
#include <QRectF>

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QPainter;

namespace app {

class UnderlineBar {
public:
    enum class Shape : std::uint8_t {
        batteryLowCircle,
        batteryMidCircle,
        batteryHighCircle,
        connectionHolderBar,
        animatingConnectionBar,
        firmwareLine,
    };
    static constexpr std::size_t kShapeCount = 6;

    // What one shape draws now.
    struct Layer {
        std::string name;  // set when the shape is added
        QPainterPath path;
        std::optional<QColor> fill, stroke;
        double lineWidth = 0;
        bool roundCaps = false;
        double strokeStart = 0, strokeEnd = 1;  // the part of the path stroked
        double opacity = 1;
        bool hidden = false;
        bool added = false;  // drawn at all
    };

    // The bar's colours (sRGB).
    static QColor blue();
    static QColor red();
    static QColor yellow();
    static QColor green();
    static QColor gray();

    UnderlineBar(QRectF frame, std::function<void()> changed);
    ~UnderlineBar();
    UnderlineBar(const UnderlineBar &) = delete;
    UnderlineBar &operator=(const UnderlineBar &) = delete;

    // The dots for a charge in percent: below 30 one red, below 70 two yellow, else
    // three green; a charge that is not known (NaN, negative) three grey ones.
    void showBatteryLevel(float percent);
    // The grey bar and the running light (0.4 s each way, until hidden or ended).
    void animateConnecting();
    // Ends the running light (the shapes stay, at their opacity).
    void stopConnecting();
    // The firmware line, straight, faded in.
    void showFirmwareLine();
    // The firmware line shown and morphed from the chevron to the straight line in
    // 0.2 s (ease-out), as the drawer opens.
    void animateOpen();
    // The same morph as the drawer closes; `completion` runs once, when it ends.
    void animateClose(std::function<void()> completion);
    // Fades the shapes to opacity 1 or 0 in 0.2 s (ease-out), each from where it is.
    void setVisible(const std::vector<Shape> &shapes, bool visible);

    void paint(QPainter &painter) const;

    const Layer &layer(Shape shape) const { return layers_[std::size_t(shape)]; }
    // The names of the shapes added, in the order they were added.
    std::vector<std::string> names() const;
    QRectF frame() const { return frame_; }
    // The firmware line's two paths.
    QPainterPath chevronPath() const;
    QPainterPath straightPath() const;
    // How far the firmware line's morph is: 0 the chevron, 1 the straight line.
    double morph() const { return morph_; }

private:
    Layer &at(Shape shape) { return layers_[std::size_t(shape)]; }
    void add(Shape shape, const char *name);
    void runMorph(std::function<void()> completion);
    std::string key(const char *what) const;
    void changed() const;

    QRectF frame_;
    double y0_;
    std::function<void()> changed_;
    std::array<Layer, kShapeCount> layers_;
    std::vector<Shape> order_;
    double morph_ = 1;
    std::uint64_t id_;
};

}  // namespace app
