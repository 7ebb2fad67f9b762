/*
 * Keeps a fixed set of shape layers and paints those that have been added, in the order they were
 * first added. The public calls fill in a layer and, where something moves, start an animation
 * whose steps write the layer or `morph_` and then call `changed_` to ask for a repaint. `paint()`
 * only reads that state. Each animation has a key made from the bar's id, by which it can be
 * cancelled or replaced. The steps hold a bare `this`, so the destructor has to cancel them all.
 */
#include <App/AccessoryViews/UnderlineBar.h>

#include <App/Theme/Palette.h>
#include <App/Theme/ThemeManager.h>
#include <Platform/UI/Animation.h>

#include <QPainter>

#include <atomic>
#include <cmath>

namespace app {

namespace {

constexpr double kFade = 0.2, kMorph = 0.2, kLightPass = 0.4;

QColor srgb(double r, double g, double b) { return QColor::fromRgbF(float(r), float(g), float(b)); }

// The part of `path` from `start` to `end` (fractions of its length).
QPainterPath strokedPart(const QPainterPath &path, double start, double end)
{
    if (start <= 0 && end >= 1)
        return path;
    QPainterPath part;
    // Written so that a NaN bound also gives an empty path.
    if (!(end > start))
        return part;
    constexpr int kSteps = 24;
    for (int i = 0; i <= kSteps; ++i) {
        const double t = std::clamp(start + (end - start) * i / kSteps, 0.0, 1.0);
        // Going through `percentAtLength` keeps the points evenly spaced by length. For the
        // running light, whose line goes from x 30 to 46, the part 0.35 to 0.65 runs from 35.6 to
        // 40.4.
        const QPointF at = path.pointAtPercent(path.percentAtLength(path.length() * t));
        if (i == 0)
            part.moveTo(at);
        else
            part.lineTo(at);
    }
    return part;
}

// Gives every bar its own id, so that two bars on the shared runner never use the same animation
// keys.
std::atomic<std::uint64_t> nextId{1};

}  // namespace

QColor UnderlineBar::blue() { return srgb(0.18, 0.77, 0.87); }
QColor UnderlineBar::red() { return srgb(0.96, 0.26, 0.21); }
QColor UnderlineBar::yellow() { return srgb(0.96, 0.76, 0.14); }
QColor UnderlineBar::green() { return srgb(0.29, 0.85, 0.39); }
QColor UnderlineBar::gray() { return srgb(0.44, 0.44, 0.44); }

UnderlineBar::UnderlineBar(QRectF frame, std::function<void()> changed)
    : frame_(frame), y0_(frame.height() * 0.5 + 10), changed_(std::move(changed)), id_(nextId++)
{
}

UnderlineBar::~UnderlineBar()
{
    // Cleared before the cancels, because a cancelled morph may still run its completion, which
    // returns early when there is no callback. Otherwise a half-destroyed bar would call its
    // owner.
    changed_ = nullptr;
    auto &runner = platform::ui::AnimationRunner::shared();
    runner.cancel(key("morph"));
    runner.cancel(key("light"));
    for (std::size_t i = 0; i < kShapeCount; ++i)
        runner.cancel(key("opacity") + std::to_string(i));
}

std::string UnderlineBar::key(const char *what) const { return "underline " + std::to_string(id_) + " " + what; }

void UnderlineBar::changed() const
{
    if (changed_)
        changed_();
}

QPainterPath UnderlineBar::chevronPath() const
{
    QPainterPath path(QPointF(30, y0_));
    path.lineTo(38.5, y0_ + 3);
    path.lineTo(45.5, y0_);
    return path;
}

QPainterPath UnderlineBar::straightPath() const
{
    // The middle point adds nothing to the shape, but `paint()` pairs the points of both paths by
    // index, so this path needs as many as the chevron.
    QPainterPath path(QPointF(31.5, y0_));
    path.lineTo(38.5, y0_);
    path.lineTo(46, y0_);
    return path;
}

void UnderlineBar::add(Shape shape, const char *name)
{
    Layer &l = at(shape);
    // A shape enters the order once, so repeated calls neither draw it twice nor change what lies
    // on top of what.
    if (!l.added) {
        l.added = true;
        order_.push_back(shape);
    }
    l.name = name;
}

std::vector<std::string> UnderlineBar::names() const
{
    std::vector<std::string> names;
    for (const Shape shape : order_)
        names.push_back(layer(shape).name);
    return names;
}

void UnderlineBar::showBatteryLevel(float percent)
{
    // A charge that is not known is no charge to show as full.
    QColor low = green(), mid = green(), high = green();
    // Must come first: comparisons with NaN are false, so an unknown charge would otherwise fall
    // through to the green default. Infinity is treated as unknown too.
    if (!std::isfinite(percent) || percent < 0) {
        low = mid = high = gray();
    } else if (percent < 30) {
        low = red(), mid = gray(), high = gray();
    } else if (percent < 70) {
        low = yellow(), mid = yellow(), high = gray();
    }
    const struct {
        Shape shape;
        double x;
        QColor colour;
        const char *name;
    } dots[] = {
        {Shape::batteryLowCircle, 31.5, low, "Battery Low Circle"},
        {Shape::batteryMidCircle, 38.5, mid, "Battery Mid Circle"},
        {Shape::batteryHighCircle, 45.5, high, "Battery High Circle"},
    };
    for (const auto &dot : dots) {
        Layer &l = at(dot.shape);
        // A 3 x 3 shape centred on the origin: its oval lands 1.5 up and left of
        // the corner it names.
        QPainterPath oval;
        oval.addEllipse(QRectF(dot.x - 1.5, y0_ - 1.5, 3, 3));
        l.path = oval;
        l.fill = dot.colour;
        l.stroke.reset();
        add(dot.shape, dot.name);
    }
    changed();
}

// Both shapes are set up again on each call, and the accent colour is read here, so a theme change
// shows at the next call. The holder is added first and so lies under the light.
void UnderlineBar::animateConnecting()
{
    Layer &holder = at(Shape::connectionHolderBar);
    QPainterPath bar;
    bar.addRect(QRectF(30, y0_ - 1, 16, 2));
    holder.path = bar;
    holder.fill = QColor(128, 128, 128);
    add(Shape::connectionHolderBar, "Underline Connection Holder Bar");

    Layer &light = at(Shape::animatingConnectionBar);
    QPainterPath line(QPointF(30, y0_));
    line.lineTo(46, y0_);
    light.path = line;
    light.fill.reset();
    light.stroke = qColor(AppThemeManager::shared().colorTheme().accentColor);
    light.lineWidth = 2;
    light.strokeStart = 0;
    light.strokeEnd = 0.3;
    add(Shape::animatingConnectionBar, "Underline Animating Connection Bar");

    platform::ui::AnimationOptions options;
    options.duration = kLightPass;
    options.easing = platform::ui::Curve::linear;
    options.autoreverses = true;
    options.repeatCount = std::numeric_limits<double>::infinity();
    platform::ui::AnimationRunner::shared().start(
        options,
        [this](double v) {
            Layer &l = at(Shape::animatingConnectionBar);
            // The lit part keeps a length of 0.3 while it slides: 0 to 0.3 at v = 0, 0.35 to 0.65
            // at 0.5, and 0.7 to 1 at 1. Autoreverse brings it back the same way.
            l.strokeStart = 0.7 * v;
            l.strokeEnd = 0.3 + 0.7 * v;
            changed();
        },
        {}, key("light"));
    changed();
}

void UnderlineBar::stopConnecting() { platform::ui::AnimationRunner::shared().cancel(key("light")); }

void UnderlineBar::showFirmwareLine()
{
    Layer &l = at(Shape::firmwareLine);
    l.hidden = false;
    l.fill.reset();
    l.stroke = blue();
    l.lineWidth = 3;
    l.roundCaps = true;
    l.path = straightPath();
    add(Shape::firmwareLine, "Firmware Line");
    setVisible({Shape::firmwareLine}, true);
}

void UnderlineBar::runMorph(std::function<void()> completion)
{
    platform::ui::AnimationOptions options;
    options.duration = kMorph;
    options.easing = platform::ui::Curve::easeOut;
    // Both opening and closing start at the chevron, whatever the line showed before.
    morph_ = 0;
    platform::ui::AnimationRunner::shared().start(
        options,
        [this](double v) {
            morph_ = v;
            changed();
        },
        [this, completion = std::move(completion)](platform::ui::AnimationEnd) {
            // Ended or replaced, the line is drawn straight; a bar being destroyed
            // calls nobody.
            if (!changed_)
                return;
            // Set before the repaint request, so the line is drawn straight even when the run was
            // cut short; the caller's completion comes last.
            morph_ = 1;
            changed();
            if (completion)
                completion();
        },
        key("morph"));
}

void UnderlineBar::animateOpen()
{
    // The line has to be added first, since `paint()` visits only added shapes.
    showFirmwareLine();
    runMorph({});
}

// Adds no shape: if the firmware line was never shown, the completion still runs but no line is
// drawn.
void UnderlineBar::animateClose(std::function<void()> completion) { runMorph(std::move(completion)); }

// Each shape fades under its own key, so fading one does not disturb another, while a new fade of
// the same shape takes the place of the old. The start value is whatever the last step left: from
// 0.4 to 1, v = 0.5 gives 0.7.
void UnderlineBar::setVisible(const std::vector<Shape> &shapes, bool visible)
{
    const double target = visible ? 1 : 0;
    for (const Shape shape : shapes) {
        const double from = at(shape).opacity;
        at(shape).opacity = target;
        platform::ui::AnimationOptions options;
        options.duration = kFade;
        options.easing = platform::ui::Curve::easeOut;
        platform::ui::AnimationRunner::shared().start(
            options,
            [this, shape, from, target](double v) {
                at(shape).opacity = from + (target - from) * v;
                changed();
            },
            [this, shape, target](platform::ui::AnimationEnd end) {
                // A fade that was replaced must not write its target, or it would overwrite the
                // opacity that the newer fade is working on.
                if (end == platform::ui::AnimationEnd::finished)
                    at(shape).opacity = target;
            },
            key("opacity") + std::to_string(std::size_t(shape)));
    }
}

void UnderlineBar::paint(QPainter &painter) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    for (const Shape shape : order_) {
        const Layer &l = layer(shape);
        if (l.hidden || l.opacity <= 0)
            continue;
        // `setOpacity` replaces the painter's opacity rather than multiplying it; the caller's own
        // value comes back with `restore()`.
        painter.setOpacity(std::min(1.0, l.opacity));
        QPainterPath path = l.path;
        // The firmware line is built from `morph_` at each paint. At 0.25 its first point is at x
        // 30 + 1.5 x 0.25 = 30.375 and its middle point is 2.25 below y0, down from 3.
        if (shape == Shape::firmwareLine) {
            // Between the chevron and the straight line, point by point.
            const QPainterPath from = chevronPath(), to = straightPath();
            path = QPainterPath();
            for (int i = 0; i < from.elementCount(); ++i) {
                const QPointF a = from.elementAt(i), b = to.elementAt(i);
                const QPointF p = a + (b - a) * morph_;
                if (i == 0)
                    path.moveTo(p);
                else
                    path.lineTo(p);
            }
        }
        if (l.fill) {
            // Without this, the pen of the shape painted before would outline the fill.
            painter.setPen(Qt::NoPen);
            painter.setBrush(*l.fill);
            painter.drawPath(path);
        }
        if (l.stroke) {
            painter.setBrush(Qt::NoBrush);
            // Flat caps keep the running light to its exact length; round ones would reach half a
            // line width past each end.
            painter.setPen(QPen(*l.stroke, l.lineWidth, Qt::SolidLine, l.roundCaps ? Qt::RoundCap : Qt::FlatCap,
                                l.roundCaps ? Qt::RoundJoin : Qt::MiterJoin));
            painter.drawPath(strokedPart(path, l.strokeStart, l.strokeEnd));
        }
    }
    painter.restore();
}

}  // namespace app
