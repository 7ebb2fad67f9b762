/*
 * Builds the theme's buttons, their style sheets and the icons drawn in code. assetImage picks a
 * draw function by name and runs it on a transparent pixmap; the draw functions share one
 * convention, in which the painter's brush carries the tint on entry and coordinates are fractions
 * of the icon's side s. Style sheets take the accent colour from AppThemeManager at the moment of
 * the call. For grouped choices, SelectionButton::didPress reports to its observerDelegate, and
 * ButtonObserver::didSelect sets the selected flag on its buttons and has them refresh their
 * derived colours.
 */
#include <App/Theme/Buttons.h>

#include <App/Theme/Fonts.h>
#include <App/Theme/Palette.h>
#include <App/Theme/ThemeManager.h>

#include <Platform/UI/FontSize.h>

#include <QPainter>
#include <QMouseEvent>
#include <QPainterPath>
#include <QRegion>

#include <algorithm>
#include <cmath>

namespace app {

CircularButton::CircularButton(QWidget *parent) : QPushButton(parent), background_(34, 34, 34, 128)
{
    setFont(appFont(15, FontWeight::semibold));
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
    // Without focus the button leaves the keyboard focus where it was when it is clicked.
    setFocusPolicy(Qt::NoFocus);
    QSizePolicy policy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void CircularButton::setImage(const QPixmap &image)
{
    image_ = image;
    update();
}

// The angle is in radians and is turned into degrees when painting, so M_PI / 2 gives 90. Positive
// values turn clockwise, because y grows downwards. The widget's geometry stays as it is.
void CircularButton::setContentRotation(double radians)
{
    rotation_ = radians;
    update();
}

// The disc is painted before the rotation is applied, so only the content turns. An image takes
// precedence over the text, which shows just when there is no image.
void CircularButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double r = cornerRadius();
    const QPointF centre(width() / 2.0, height() / 2.0);
    p.setPen(Qt::NoPen);
    p.setBrush(background_);
    p.drawEllipse(centre, r, r);
    if (rotation_ != 0) {
        // Moving the origin to the centre and back makes the content turn about the button's
        // middle; a bare rotate would swing it around the top left corner.
        p.translate(centre);
        p.rotate(rotation_ * 180.0 / M_PI);
        p.translate(-centre);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
    }
    if (!image_.isNull()) {
        // The pixmap's size is in device pixels while the painter works in points. A 60 pixel
        // image at ratio 2 is 30 points wide, so in a 50 point button it starts at 25 - 15 = 10.
        const QSizeF size = QSizeF(image_.size()) / image_.devicePixelRatio();
        p.drawPixmap(QPointF(centre.x() - size.width() / 2, centre.y() - size.height() / 2), image_);
    } else if (!text().isEmpty()) {
        p.setPen(Qt::white);
        p.drawText(rect().adjusted(5, 0, -5, 0), Qt::AlignCenter, text());
    }
}

BottomBarCircularButton::BottomBarCircularButton(QWidget *parent) : CircularButton(parent)
{
    // The base constructor has already set the half transparent grey, so the opaque one must be
    // assigned here in the body; a base class member cannot go in this initialiser list.
    background_ = QColor(34, 34, 34);
}

namespace {

void drawCamera(QPainter &p, double s)
{
    QPainterPath body;
    body.addRoundedRect(QRectF(0.08 * s, 0.28 * s, 0.84 * s, 0.56 * s), 0.08 * s, 0.08 * s);
    body.addRect(QRectF(0.34 * s, 0.18 * s, 0.32 * s, 0.12 * s));
    // The pen takes its colour from the brush, so it has to be set before the brush is cleared on
    // the next line. The other drawing helpers keep the same order.
    p.setPen(QPen(p.brush().color(), 0.07 * s));
    p.setBrush(Qt::NoBrush);
    // The hump reaches down to 0.30 and the body starts at 0.28, so the two overlap. simplified()
    // merges them into one outline; otherwise the stroke would also show the edges inside the
    // overlap.
    p.drawPath(body.simplified());
    p.drawEllipse(QPointF(0.5 * s, 0.56 * s), 0.16 * s, 0.16 * s);
}

void drawVideo(QPainter &p, double s)
{
    const QColor c = p.brush().color();
    p.setPen(QPen(c, 0.07 * s));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(0.06 * s, 0.28 * s, 0.6 * s, 0.44 * s), 0.08 * s, 0.08 * s);
    QPainterPath lens;
    lens.moveTo(0.7 * s, 0.45 * s);
    lens.lineTo(0.94 * s, 0.32 * s);
    lens.lineTo(0.94 * s, 0.68 * s);
    lens.lineTo(0.7 * s, 0.55 * s);
    lens.closeSubpath();
    // The brush comes back so that the lens wedge is filled, unlike the outlined body.
    p.setBrush(c);
    p.drawPath(lens);
}

void drawSlowShutter(QPainter &p, double s)
{
    const QColor c = p.brush().color();
    p.setPen(QPen(c, 0.07 * s));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(0.5 * s, 0.5 * s), 0.38 * s, 0.38 * s);
    // Six shutter blades.
    for (int i = 0; i < 6; ++i) {
        // Blades are 60 degrees apart. Each runs from the ring to a point on an inner circle a
        // quarter turn further on, which gives the swirl: for i = 0 the line goes from (0.88, 0.5)
        // to (0.5, 0.66), in units of s.
        const double a = i * M_PI / 3;
        const QPointF from(0.5 * s + 0.38 * s * std::cos(a), 0.5 * s + 0.38 * s * std::sin(a));
        const QPointF to(0.5 * s + 0.16 * s * std::cos(a + M_PI / 2), 0.5 * s + 0.16 * s * std::sin(a + M_PI / 2));
        p.drawLine(from, to);
    }
}

void drawTimelapse(QPainter &p, double s)
{
    const QColor c = p.brush().color();
    p.setPen(QPen(c, 0.07 * s, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock. This one
    // starts at twelve and sweeps 300 degrees clockwise to ten o'clock, leaving a 60 degree gap.
    p.drawArc(QRectF(0.12 * s, 0.12 * s, 0.76 * s, 0.76 * s), 90 * 16, -300 * 16);
    p.drawLine(QPointF(0.5 * s, 0.5 * s), QPointF(0.5 * s, 0.28 * s));
    p.drawLine(QPointF(0.5 * s, 0.5 * s), QPointF(0.66 * s, 0.58 * s));
}

void drawSettings(QPainter &p, double s)
{
    const QColor c = p.brush().color();
    p.setPen(QPen(c, 0.08 * s, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    for (int i = 0; i < 3; ++i) {
        const double y = (0.25 + 0.25 * i) * s;
        p.drawLine(QPointF(0.14 * s, y), QPointF(0.86 * s, y));
        // The middle knob sits to the right and the outer two to the left, on lines at 0.25, 0.5
        // and 0.75 of the side.
        const double x = (i == 1 ? 0.66 : 0.34) * s;
        p.setBrush(c);
        p.drawEllipse(QPointF(x, y), 0.08 * s, 0.08 * s);
        p.setBrush(Qt::NoBrush);
    }
}

void drawPreset(QPainter &p, double s)
{
    const QColor c = p.brush().color();
    p.setPen(QPen(c, 0.07 * s));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(0.2 * s, 0.14 * s, 0.6 * s, 0.72 * s), 0.06 * s, 0.06 * s);
    p.setFont(QFont(p.font().family(), -1, QFont::Bold));
    QFont f = p.font();
    // The letter scales with the icon and is cut to whole pixels: a side of 24 gives int(8.64) =
    // 8.
    f.setPixelSize(int(0.36 * s));
    p.setFont(f);
    p.drawText(QRectF(0.2 * s, 0.14 * s, 0.6 * s, 0.72 * s), Qt::AlignCenter, "P");
}

void drawTools(QPainter &p, double s, bool hidden)
{
    const QColor c = p.brush().color();
    p.setPen(QPen(c, 0.08 * s, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawLine(QPointF(0.18 * s, 0.3 * s), QPointF(0.82 * s, 0.3 * s));
    QPainterPath chevron;
    // y grows downwards, so with hidden set the tip at 0.48 lies above the base at 0.78 and the
    // chevron points up. With hidden false the two values swap and it points down.
    const double tip = hidden ? 0.48 : 0.78, base = hidden ? 0.78 : 0.48;
    chevron.moveTo(0.28 * s, base * s);
    chevron.lineTo(0.5 * s, tip * s);
    chevron.lineTo(0.72 * s, base * s);
    p.drawPath(chevron);
}

void drawNoLens(QPainter &p, double s)
{
    const QColor c = p.brush().color();
    p.setPen(QPen(c, 0.07 * s));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(0.5 * s, 0.5 * s), 0.34 * s, 0.34 * s);
    // The slash ends about 0.34 from the centre (0.24 times the root of 2), which is the ring's
    // radius, so it spans the ring without sticking out.
    p.drawLine(QPointF(0.26 * s, 0.74 * s), QPointF(0.74 * s, 0.26 * s));
}

// A waste bin: lid with its handle, and a body with three ribs.
void drawTrash(QPainter &p, double s)
{
    const QColor c = p.brush().color();
    QPen pen(c, 0.07 * s);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawLine(QPointF(0.18 * s, 0.26 * s), QPointF(0.82 * s, 0.26 * s));
    // The handle is an open polyline whose two ends rest on the lid's line at 0.26, so the lid is
    // not stroked twice.
    p.drawPolyline(QPolygonF{QPointF(0.38 * s, 0.26 * s), QPointF(0.4 * s, 0.14 * s), QPointF(0.6 * s, 0.14 * s),
                             QPointF(0.62 * s, 0.26 * s)});
    p.drawPolygon(QPolygonF{QPointF(0.26 * s, 0.34 * s), QPointF(0.74 * s, 0.34 * s), QPointF(0.7 * s, 0.86 * s),
                            QPointF(0.3 * s, 0.86 * s)});
    for (const double x : {0.4, 0.5, 0.6})
        p.drawLine(QPointF(x * s, 0.44 * s), QPointF(x * s, 0.76 * s));
}

// The add-on lenses: a lens ring with its kind's mark inside.
void drawLensRing(QPainter &p, double s)
{
    // On return the pen holds the tint and the brush is empty. The lens marks drawn afterwards
    // rely on this pen for their lines and text.
    const QColor c = p.brush().color();
    p.setPen(QPen(c, 0.07 * s));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(0.5 * s, 0.5 * s), 0.38 * s, 0.38 * s);
}

void drawLensText(QPainter &p, double s, const QString &text, double size)
{
    QFont font = p.font();
    // Qt refuses a pixel size of zero or less, hence the floor of 1: size 0.2 at a side of 4 would
    // otherwise be cut to 0. The text takes the pen the caller left set.
    font.setPixelSize(std::max(1, int(size * s)));
    font.setBold(true);
    p.setFont(font);
    p.drawText(QRectF(0, 0, s, s), Qt::AlignCenter, text);
}

void drawWideLens(QPainter &p, double s)
{
    drawLensRing(p, s);
    // Two rays opening out.
    p.drawLine(QPointF(0.5 * s, 0.62 * s), QPointF(0.28 * s, 0.38 * s));
    p.drawLine(QPointF(0.5 * s, 0.62 * s), QPointF(0.72 * s, 0.38 * s));
}

void drawTeleLens(QPainter &p, double s)
{
    drawLensRing(p, s);
    // Two rays closing in.
    p.drawLine(QPointF(0.5 * s, 0.32 * s), QPointF(0.4 * s, 0.66 * s));
    p.drawLine(QPointF(0.5 * s, 0.32 * s), QPointF(0.6 * s, 0.66 * s));
}

// The colour is read from the pen here, because drawLensRing has already cleared the brush that
// carried the tint.
void drawMacroLens(QPainter &p, double s)
{
    drawLensRing(p, s);
    // A flower: a small disc on a stem.
    const QColor c = p.pen().color();
    p.drawLine(QPointF(0.5 * s, 0.5 * s), QPointF(0.5 * s, 0.72 * s));
    p.setBrush(c);
    p.drawEllipse(QPointF(0.5 * s, 0.4 * s), 0.09 * s, 0.09 * s);
    p.setBrush(Qt::NoBrush);
}

void drawFisheyeLens(QPainter &p, double s, const QString &millimetres)
{
    drawLensRing(p, s);
    // Starting at 200 degrees and sweeping 140 anticlockwise, the arc ends at 340, a bow centred
    // on the bottom of the ring.
    p.drawArc(QRectF(0.22 * s, 0.22 * s, 0.56 * s, 0.56 * s), 200 * 16, 140 * 16);
    drawLensText(p, s, millimetres, 0.24);
}

void drawAnamorphicLens(QPainter &p, double s, const QString &scale)
{
    const QColor c = p.brush().color();
    p.setPen(QPen(c, 0.07 * s));
    p.setBrush(Qt::NoBrush);
    // A wide oval: the squeezed frame.
    p.drawEllipse(QPointF(0.5 * s, 0.5 * s), 0.42 * s, 0.27 * s);
    drawLensText(p, s, scale, 0.2);
}

}  // namespace

namespace {
QString segmentStyle()
{
    // name() gives the colour as #rrggbb without its alpha, and arg() puts it in both places
    // marked %1. The sheet is a fixed string, so a button keeps the old accent after a theme
    // change until it is styled again.
    const QString accent = qColor(AppThemeManager::shared().colorTheme().accentColor).name();
    return QStringLiteral("QPushButton { background: rgb(34, 34, 34); color: white; border: 1px solid %1;"
                          " border-radius: 5px; padding: 6px 14px; }"
                          "QPushButton:checked, QPushButton:pressed { background: %1; color: black; }"
                          "QPushButton:disabled { color: rgb(120, 120, 120); border-color: rgb(72, 72, 74); }")
        .arg(accent);
}
}  // namespace

void styleTextButton(QPushButton &button)
{
    button.setFlat(true);
    button.setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; border: none; padding: 6px; }"
                                        "QPushButton:disabled { color: rgb(120, 120, 120); }")
                             .arg(qColor(AppThemeManager::shared().colorTheme().accentColor).name()));
}

void styleSegmentButton(QPushButton &button) { button.setStyleSheet(segmentStyle()); }

void styleDarkDialog(QWidget &dialog)
{
    // A style sheet passes down to child widgets, so push buttons inside the dialog get the
    // segment look unless a sheet of their own, such as the one from styleTextButton, overrides
    // it.
    dialog.setStyleSheet(QStringLiteral("QDialog { background: rgb(18, 18, 20); } QLabel { color: white; }") +
                         segmentStyle());
}

// Gives a null pixmap for an unknown name or an empty size, so callers can test the result with
// isNull(). The size is in points; the pixmap holds size times devicePixelRatio pixels.
QPixmap assetImage(std::string_view name, QSize size, const QColor &tint, double devicePixelRatio)
{
    using Draw = void (*)(QPainter &, double);
    // A plain function pointer is enough because the lambdas below capture nothing; they fix the
    // extra argument of a helper, such as the lens text, inside their own body.
    Draw draw = nullptr;
    if (name == "ico_camera")
        draw = drawCamera;
    else if (name == "ico_video")
        draw = drawVideo;
    else if (name == "ico_slow_shutter")
        draw = drawSlowShutter;
    else if (name == "ico_timelapse")
        draw = drawTimelapse;
    else if (name == "ico_settings")
        draw = drawSettings;
    else if (name == "preset-icon")
        draw = drawPreset;
    else if (name == "ico_video_showtools")
        draw = [](QPainter &p, double s) { drawTools(p, s, true); };
    else if (name == "ico_video_hidetools")
        draw = [](QPainter &p, double s) { drawTools(p, s, false); };
    else if (name == "ico_gallery_trash")
        draw = drawTrash;
    else if (name == "ico_vantor_nolens")
        draw = drawNoLens;
    else if (name == "ico_vantor_wide")
        draw = drawWideLens;
    else if (name == "ico_vantor_tele")
        draw = drawTeleLens;
    else if (name == "ico_vantor_macro")
        draw = drawMacroLens;
    else if (name == "ico_vantor_fisheye15")
        draw = [](QPainter &p, double s) { drawFisheyeLens(p, s, QStringLiteral("15")); };
    else if (name == "ico_vantor_fisheye14")
        draw = [](QPainter &p, double s) { drawFisheyeLens(p, s, QStringLiteral("14")); };
    else if (name == "ico_vantor_anamorphic")
        draw = [](QPainter &p, double s) { drawAnamorphicLens(p, s, QStringLiteral("1.33")); };
    else if (name == "ico_vantor_anamorphic_1_55x")
        draw = [](QPainter &p, double s) { drawAnamorphicLens(p, s, QStringLiteral("1.55")); };
    if (!draw || size.isEmpty())
        return {};
    QPixmap pixmap(size * devicePixelRatio);
    // The ratio has to be set before the painter opens, so that drawing happens in points: 24 by
    // 24 at ratio 2 gives 48 by 48 pixels, still addressed as 24 by 24.
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // This is how the tint reaches the draw function, which reads it back from the brush.
    p.setBrush(tint);
    // Icons are drawn in a square, centred along the longer side: a size of 40 by 24 gives side 24
    // and a shift of (40 - 24) / 2 = 8 to the right.
    const double side = std::min(size.width(), size.height());
    p.translate((size.width() - side) / 2, (size.height() - side) / 2);
    draw(p, side);
    return pixmap;
}

TextualNavigationBarButton::TextualNavigationBarButton(const QString &title, QWidget *parent) : QPushButton(title, parent)
{
    setFlat(true);
    setFont(platform::ui::layoutFont(QFont(), 12));
}

ExtenderSymbolView::ExtenderSymbolView(const QRect &frame, const QColor &color, QWidget *parent)
    : QWidget(parent), color_(color)
{
    // Clicks go through the symbol to the widget beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setGeometry(frame);
}

// A V with its tip at the bottom edge, since y grows downwards; closedPath is the same shape
// upside down.
QPolygonF ExtenderSymbolView::openPath() const
{
    const double w = width(), h = height();
    return QPolygonF{QPointF(0, 0), QPointF(w * 0.5, h), QPointF(w, 0)};
}

QPolygonF ExtenderSymbolView::closedPath() const
{
    const double w = width(), h = height();
    return QPolygonF{QPointF(0, h), QPointF(w * 0.5, 0), QPointF(w, h)};
}

// Takes the widget's size now, not when painting, so a later resize changes the symbol only with
// the next call. Until the first call path_ is empty and paintEvent draws nothing.
void ExtenderSymbolView::setOpen(bool open)
{
    isOpen_ = open;
    path_ = open ? openPath() : closedPath();
    update();
}

void ExtenderSymbolView::paintEvent(QPaintEvent *)
{
    if (path_.isEmpty())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color_, 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(path_);
}

// The outline runs clockwise from the top edge. A corner whose bit is set becomes a quarter
// ellipse, swept by -90 because Qt counts angles anticlockwise; a corner whose bit is clear stays
// square. The first point moves right to leave room for the top left arc, which closes the path.
QPainterPath cornerMaskPath(const QRectF &bounds, unsigned corners)
{
    const double rx = bounds.height() / 6, ry = bounds.width() / 6;
    const double l = bounds.left(), t = bounds.top(), r = bounds.right(), b = bounds.bottom();
    QPainterPath path;
    path.moveTo(l + ((corners & topLeftCorner) ? rx : 0), t);
    if (corners & topRightCorner) {
        path.lineTo(r - rx, t);
        path.arcTo(QRectF(r - 2 * rx, t, 2 * rx, 2 * ry), 90, -90);
    } else {
        path.lineTo(r, t);
    }
    if (corners & bottomRightCorner) {
        path.lineTo(r, b - ry);
        path.arcTo(QRectF(r - 2 * rx, b - 2 * ry, 2 * rx, 2 * ry), 0, -90);
    } else {
        path.lineTo(r, b);
    }
    if (corners & bottomLeftCorner) {
        path.lineTo(l + rx, b);
        path.arcTo(QRectF(l, b - 2 * ry, 2 * rx, 2 * ry), 270, -90);
    } else {
        path.lineTo(l, b);
    }
    if (corners & topLeftCorner) {
        path.lineTo(l, t + ry);
        path.arcTo(QRectF(l, t, 2 * rx, 2 * ry), 180, -90);
    } else {
        path.lineTo(l, t);
    }
    path.closeSubpath();
    return path;
}

ButtonCornerMask::ButtonCornerMask(QWidget *parent) : QPushButton(parent) {}

void ButtonCornerMask::resizeEvent(QResizeEvent *event)
{
    QPushButton::resizeEvent(event);
    if (cornerMask_ || width() <= 0 || height() <= 0)
        return;
    cornerMask_ = cornerMaskPath(QRectF(rect()), roundedCorners());
    // A region is made of whole pixels, so the curves are flattened to a polygon and rounded. The
    // mask clips mouse input as well as painting.
    setMask(QRegion(cornerMask_->toFillPolygon().toPolygon()));
}

GroupedButton::GroupedButton(QWidget *parent) : QWidget(parent) {}

void GroupedButton::mouseReleaseEvent(QMouseEvent *event)
{
    // Letting go outside the widget cancels the press, and buttons other than the left one do
    // nothing.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        buttonPressed();
}

SelectionButton::SelectionButton(const QPixmap &icon, const QString &labelText, QWidget *parent)
    : GroupedButton(parent), selectedBorderColor(qColor(AppThemeManager::shared().colorTheme().accentColor)), icon_(icon),
      labelText_(labelText)
{
    updateAppearance();
}

// Derives the values paintEvent uses from the selected flag. Changing selected or one of the
// colour members has no visible effect until this runs, which is why ButtonObserver::didSelect
// calls it after setting the flag.
void SelectionButton::updateAppearance()
{
    border_ = selected ? selectedBorderColor : disabledBorderColor;
    labelColor_ = selected ? selectedIconTint : disabledIconTint;
    iconAlpha_ = selected ? 1.0 : 0.5;
    background_ = selected ? selectedBackgroundColor : QColor(Qt::transparent);
    update();
}

void SelectionButton::didPress()
{
    // The observer goes first, so when onPressed runs the observer has already handled the choice.
    // Either may be unset.
    if (observerDelegate)
        observerDelegate->didSelect(this);
    if (onPressed)
        onPressed(this);
}

void SelectionButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), background_);
    p.setPen(QPen(border_, 1));
    p.setBrush(Qt::NoBrush);
    // The half point inset puts the 1 point border on whole pixels inside the widget; on the bare
    // rectangle half of it would be cut off.
    p.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    const int labelHeight = 16;
    if (!icon_.isNull()) {
        p.setOpacity(iconAlpha_);
        // The icon gets what the label leaves: at height 80 it is 80 - 16 - 8 = 56 high from y =
        // 4, and the label follows at 80 - 16 - 4 = 60. The max keeps a very low button from
        // giving a negative height.
        const QRect iconArea(0, 4, width(), std::max(0, height() - labelHeight - 8));
        // Shrinks a large icon in proportion but does not enlarge a small one: in a 60 by 56 area,
        // 100 by 50 becomes 60 by 30, while 20 by 20 stays as it is.
        const QSize size = icon_.size().scaled(iconArea.size(), Qt::KeepAspectRatio).boundedTo(icon_.size());
        p.drawPixmap(QRect(iconArea.center() - QPoint(size.width() / 2, size.height() / 2), size), icon_);
        p.setOpacity(1);
    }
    p.setPen(labelColor_);
    p.drawText(QRect(0, height() - labelHeight - 4, width(), labelHeight), Qt::AlignCenter, labelText_);
}

void ButtonObserver::didSelect(SelectionButton *button)
{
    // Works like a radio group: the pressed button is selected and the rest are cleared. A button
    // that is not in the list leaves all of them cleared.
    for (SelectionButton *member : buttons) {
        member->selected = member == button;
        member->updateAppearance();
    }
}

}  // namespace app
