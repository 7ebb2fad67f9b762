/*
 * Draws two activity spinners and a count badge. One spinner is a ring whose arc follows a
 * progress value, with geometry computed on resize and read when painting; the other is a dark
 * disc with an endlessly turning arc. That turn is a repeating animation that writes rotation_ and
 * asks for a repaint, while showing and hiding go through app::setVisible. The badge keeps its
 * number as label text but paints itself, shrinking the font to the width it has.
 */
#include <App/Theme/ActivityViews.h>

#include <App/Theme/Animator.h>
#include <App/Theme/Palette.h>
#include <App/Theme/ThemeManager.h>

#include <Platform/UI/Animation.h>

#include <QConicalGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace app {

namespace {
using std::numbers::pi;

// A ring segment: the arc from `start` over `span` (radians, y down) stroked `width` wide.
QPainterPath ring(QPointF centre, double radius, double start, double span, double width)
{
    // Qt measures arc angles in degrees counter-clockwise, so the clockwise radians change sign: a
    // start of -pi and a span of pi/2 become 180 and -90, an arc from nine o'clock to twelve.
    QPainterPath arc;
    const QRectF box(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
    arc.arcMoveTo(box, -start * 180 / pi);
    arc.arcTo(box, -start * 180 / pi, -span * 180 / pi);
    // The stroker returns the outline of the stroked arc as a shape, so callers fill it with a
    // brush instead of drawing it with a wide pen.
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    stroker.setCapStyle(Qt::FlatCap);
    stroker.setJoinStyle(Qt::MiterJoin);
    stroker.setMiterLimit(10);
    return stroker.createStroke(arc);
}

}  // namespace

// ---- LoadingSpinner ------------------------------------------------------------------

LoadingSpinner::LoadingSpinner(QWidget *parent) : QWidget(parent), spinnerForegroundColor(currentAccent())
{
    setAttribute(Qt::WA_NoSystemBackground);
}

// paintEvent draws nothing while any of these three values is unset. A width of 60 gives a radius
// of 17.
void LoadingSpinner::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    startPoint = QRectF(rect()).center();
    radius = width() / 3.0 - 3;
    lineWidth = 1.5;
}

void LoadingSpinner::paintEvent(QPaintEvent *)
{
    if (!startPoint || !radius || !lineWidth)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPainterPath track = ring(*startPoint, *radius, 0, 2 * pi, *lineWidth);
    // The pen outlines the filled segment in the same colour, so the ring looks half a pen width
    // thicker on each side than lineWidth.
    p.setPen(spinnerBackgroundColor);
    p.setBrush(spinnerBackgroundColor);
    p.drawPath(track);
    // The track again under a soft shadow.
    QColor shadow = spinnerShadowColor;
    shadow.setAlphaF(0.5f);
    p.setPen(QPen(shadow, 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(track);
    // progress is a fraction of a full turn: 0.5 reaches from nine o'clock over the top to three
    // o'clock, and 0 draws no arc.
    if (progress > 0) {
        const QPainterPath arc = ring(*startPoint, *radius, -pi, 2 * pi * progress, *lineWidth);
        p.setPen(spinnerForegroundColor);
        p.setBrush(spinnerForegroundColor);
        p.drawPath(arc);
    }
}

// ---- LoadingSpinnerView --------------------------------------------------------------

LoadingSpinnerView::LoadingSpinnerView(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_NoSystemBackground);
    // The same state a finished hide leaves behind: opacity 0 and hidden.
    setViewOpacity(this, 0);
    hide();
}

LoadingSpinnerView::~LoadingSpinnerView()
{
    // The turn repeats without end, so a view destroyed while it shows has to cancel it here.
    platform::ui::AnimationRunner::shared().cancel(key());
    platform::ui::AnimationRunner::shared().cancel(key() + ".fade");
}

std::string LoadingSpinnerView::key() const { return animationKey("LoadingSpinnerView", this); }

bool LoadingSpinnerView::isRotating() const { return platform::ui::AnimationRunner::shared().isRunning(key()); }

void LoadingSpinnerView::setSpinnerVisible(bool visible, bool animated)
{
    // Recorded before the fade starts, because the completion below checks it to see whether a
    // later call has changed the wish.
    visible_ = visible;
    if (visible) {
        // A fresh arc and the turn from the start.
        rotation_ = 0;
        platform::ui::AnimationOptions turn;
        turn.duration = kAnimationSpeed;
        turn.easing = platform::ui::Curve::linear;
        turn.repeatCount = std::numeric_limits<double>::infinity();
        QPointer<LoadingSpinnerView> self = this;
        platform::ui::AnimationRunner::shared().start(
            turn,
            [self](double v) {
                if (!self)
                    return;
                self->rotation_ = 2 * pi * v;
                self->update();
            },
            {}, key());
    }
    QPointer<LoadingSpinnerView> self = this;
    // The arc keeps turning while a hide fades out. If a show arrives before that completion runs,
    // visible_ is true again and the turn is left alone.
    app::setVisible(this, visible, animated, 0, [self, visible] {
        // Hidden: the turn stops.
        if (self && !visible && !self->visible_)
            platform::ui::AnimationRunner::shared().cancel(self->key());
    });
}

void LoadingSpinnerView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 102));
    p.drawEllipse(QRectF(rect()));
    const QPointF centre = QRectF(rect()).center();
    // Inset by half the line width, so the stroke's outer edge meets the edge of the disc.
    const double r = (width() - kLineWidth) / 2;
    p.translate(centre);
    p.rotate(rotation_ * 180 / pi);
    p.translate(-centre);
    // White fading to clear along the arc.
    QConicalGradient fade(centre, 0);
    // A conical gradient runs counter-clockwise from three o'clock but the arc is drawn clockwise,
    // so the arc begins clear and is brightest at its far end, which leads the turn.
    fade.setColorAt(0, QColor(255, 255, 255, 255));
    fade.setColorAt(0.95, QColor(255, 255, 255, 0));
    QPen pen(QBrush(fade), kLineWidth, Qt::SolidLine, Qt::RoundCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // Angles are in sixteenths of a degree, negative for clockwise: 1.9 * 180 is 342 degrees,
    // which leaves a gap of about 18.
    p.drawArc(QRectF(centre.x() - r, centre.y() - r, 2 * r, 2 * r), 0, -int(1.9 * 180 * 16));
}

// ---- NotificationBadgeView -----------------------------------------------------------

NotificationBadgeView::NotificationBadgeView(QWidget *parent) : QLabel(parent) { setAlignment(Qt::AlignCenter); }

// Zero is shown as "0"; the badge does not hide itself.
void NotificationBadgeView::setCount(int count)
{
    count_ = count;
    setText(QString::number(count));
    update();
}

// Measures the text at 10 pixels and scales down in proportion, never below 6. With 16 pixels
// available, text needing 20 gets size 8, and text needing 32 would get 5 and so stays at 6. The 4
// pixels taken off the width match the 2-pixel margins in paintEvent.
double NotificationBadgeView::fittedFontSize() const
{
    QFont font = this->font();
    font.setWeight(QFont::DemiBold);
    font.setPixelSize(10);
    const double available = std::max(0, width() - 4);
    const double needed = QFontMetricsF(font).horizontalAdvance(text());
    if (needed <= available || needed <= 0)
        return 10;
    return std::max(6.0, 10 * available / needed);
}

// QLabel's own painting is not called, so the stored text appears only through the drawText below.
void NotificationBadgeView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Rounded at all four corners as the corner mask rounds them (radii of a sixth
    // of the sides), in the owner's background colour.
    const QColor background = palette().color(QPalette::Window);
    p.setPen(Qt::NoPen);
    p.setBrush(background);
    p.drawRoundedRect(QRectF(rect()), height() / 6.0, width() / 6.0);
    QFont font = this->font();
    font.setWeight(QFont::DemiBold);
    font.setPixelSize(std::max(1, int(std::lround(fittedFontSize()))));
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRectF(rect()).adjusted(2, 0, -2, 0), Qt::AlignCenter, text());
}

}  // namespace app
