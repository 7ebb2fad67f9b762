// Paints the pictures of the new-feature pages (our own artwork, no text in them) as
// JPEG files into the folder given: 720 × 640 pixels each, saved as "<name>@2x.jpg",
// so the card shows them 360 × 320 points, the width of its page on a 390-point
// screen. Every random draw is seeded, every canvas filled first and no image drawn
// scaled: the same program paints the same bytes.
// Run by hand when the pictures change: MakeNewFeatureImages <content folder>/images
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>
#include <cstdio>
#include <functional>
#include <numbers>
#include <random>

namespace {

// Each painter function builds one whole picture as an in-memory QImage from fixed pixel
// coordinates, and main runs them in turn and saves what they return. Painting order is depth: sky
// or backdrop first, then scenery, then devices, then rings and highlights over them. The helpers
// take the caller's QPainter, and many leave their own pen and brush set on it, so code that
// follows a helper sets the pen and brush it needs. Painters that need scatter make a generator
// with a fixed seed of their own, so they can run in any order without changing each other's
// pictures.
constexpr int kWidth = 720, kHeight = 640;
// The app's accent (the green theme), its record red and its dark panels.
const QColor kAccent(0xC7, 0xD7, 0x18), kRecord(0xE9, 0x29, 0x28), kPanel(28, 28, 30), kBody(46, 46, 50);

// RGB32 has no transparency, which suits JPEG, and a newly constructed QImage of a given size
// holds undefined pixels until it is filled. The black fill therefore has to come before any
// painting, or an area that a painter leaves uncovered would differ from run to run.
QImage canvas()
{
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    image.fill(Qt::black);
    return image;
}

// Positions in `stops` run from 0 at the top edge of `area` to 1 at its bottom edge, whatever its
// height, since the gradient's axis is the rectangle's own left side. With an area 330 high, a
// stop at 0.7 falls 231 pixels below its top.
void verticalGradient(QPainter &p, const QRectF &area, std::initializer_list<std::pair<double, QColor>> stops)
{
    QLinearGradient g(area.topLeft(), area.bottomLeft());
    for (const auto &[at, colour] : stops)
        g.setColorAt(at, colour);
    p.fillRect(area, g);
}

// The centre keeps the alpha of `colour`, so callers set the strength there: 30 gives a faint
// haze, 220 a bright sun. The light is blended over what is already painted, so the call belongs
// after the backdrop and before whatever should stand in front.
void glow(QPainter &p, QPointF centre, double radius, QColor colour)
{
    QRadialGradient g(centre, radius);
    g.setColorAt(0, colour);
    // The outer stop has the same colour with no opacity. The filled square's corners lie beyond
    // the radius, where the gradient repeats its last stop, so any alpha left here would show the
    // square's outline.
    colour.setAlpha(0);
    g.setColorAt(1, colour);
    p.fillRect(QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius), g);
}

// Scatters `count` dots between the top edge and `bottom`. The generator comes by reference and
// moves on with every draw, so a different count also changes whatever the caller draws from the
// same generator afterwards.
void stars(QPainter &p, std::mt19937 &random, int count, double bottom)
{
    std::uniform_real_distribution<double> x(0, kWidth), y(0, bottom), size(0.8, 2.2);
    std::uniform_int_distribution<int> alpha(90, 230);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < count; ++i) {
        p.setBrush(QColor(255, 255, 255, alpha(random)));
        const double s = size(random);
        p.drawEllipse(QPointF(x(random), y(random)), s, s);
    }
}

// Fills the width with buildings standing on `base`, from left to right. The first starts at -10,
// so the row doesn't visibly begin at the picture's edge, and the last may run past the right edge
// and is cut there. Heights go up to 150, so with a base of 330 no roof is above y = 180.
void skyline(QPainter &p, std::mt19937 &random, double base, QColor colour, bool windows)
{
    // `lit` gives 0 to 9 and serves as a ten-sided die. A window is lit on 0, 1 or 2, three times
    // in ten, and a second, separate throw picks warm light on 0 to 5 and cool light on the rest.
    // The smallest building, 34 by 30, gets one row of two window places.
    std::uniform_int_distribution<int> width(34, 80), height(30, 150), lit(0, 9);
    for (int left = -10; left < kWidth;) {
        const int w = width(random), h = height(random);
        const QRectF building(left, base - h, w, h);
        p.fillRect(building, colour);
        if (windows)
            for (double wy = building.top() + 8; wy < base - 8; wy += 14)
                for (double wx = building.left() + 6; wx < building.right() - 8; wx += 11)
                    if (lit(random) < 3)
                        p.fillRect(QRectF(wx, wy, 5, 7), lit(random) < 6 ? QColor(255, 204, 120) : QColor(180, 205, 255));
        // The 3 extra pixels leave a gap through which the sky shows, which keeps neighbours of
        // one colour apart.
        left += w + 3;
    }
}

// A long exposure's trail along `path`: a soft wide glow under a bright core.
void trail(QPainter &p, const QPainterPath &path, QColor colour, double width)
{
    // The strokes go from widest to narrowest, so the opaque core ends up on top. A width of 3
    // gives 15 pixels at alpha 30, 7.2 at alpha 70 and 3 at alpha 255. The alpha of `colour`
    // itself is replaced each time and has no effect.
    for (const auto &[w, alpha] : {std::pair{width * 5, 30}, {width * 2.4, 70}, {width, 255}}) {
        QColor c = colour;
        c.setAlpha(alpha);
        p.strokePath(path, QPen(c, w, Qt::SolidLine, Qt::RoundCap));
    }
}

// The horizon is y = 330: sky and skyline end there and the river begins. Stars, skyline and
// streaks share one generator, so a change to the number of draws in one of them alters those
// painted after it.
QImage slowShutter()
{
    QImage image = canvas();
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    verticalGradient(p, QRectF(0, 0, kWidth, 330), {{0, QColor(8, 10, 30)}, {0.7, QColor(34, 36, 84)}, {1, QColor(92, 60, 96)}});
    std::mt19937 random(71);
    // Stars reach down to y = 220 while roofs can rise to y = 180, so the stars have to be painted
    // first for the buildings to hide the ones behind them.
    stars(p, random, 90, 220);
    skyline(p, random, 330, QColor(18, 18, 32), true);
    // The river: smoothed to a gradient by the long exposure, the city's lights
    // drawn out into long vertical streaks on it.
    verticalGradient(p, QRectF(0, 330, kWidth, 310), {{0, QColor(60, 50, 92)}, {0.5, QColor(26, 30, 62)}, {1, QColor(8, 10, 24)}});
    std::uniform_real_distribution<double> x(0, kWidth), length(60, 220);
    for (int i = 0; i < 40; ++i) {
        const double at = x(random);
        // The streak begins at 334, the lower edge of the bridge painted below, and fades out
        // after 60 to 220 pixels. The filled strip is 230 high, more than the longest fade, so no
        // streak ends in a hard edge; below the fade the last, transparent stop carries on.
        QLinearGradient streak(at, 334, at, 334 + length(random));
        // Every third streak, beginning with the first, is cool: 14 of the 40, against 26 warm
        // ones.
        streak.setColorAt(0, i % 3 ? QColor(255, 200, 120, 110) : QColor(170, 200, 255, 110));
        streak.setColorAt(1, QColor(255, 200, 120, 0));
        p.fillRect(QRectF(at, 334, 4, 230), streak);
    }
    // The bridge across and the cars' lights along it, and a road curving up to it.
    p.fillRect(QRectF(0, 318, kWidth, 16), QColor(14, 14, 22));
    for (double px = 40; px < kWidth; px += 130)
        p.fillRect(QRectF(px, 318, 10, 70), QColor(14, 14, 22));
    QPainterPath deck;
    // The line runs 20 pixels past both sides of the picture. Its widest stroke is 15 pixels with
    // round caps, so the caps reach 7.5 pixels further and stay out of sight.
    deck.moveTo(-20, 322);
    deck.lineTo(kWidth + 20, 322);
    trail(p, deck, QColor(255, 246, 220), 3);
    QPainterPath back;
    back.moveTo(-20, 329);
    back.lineTo(kWidth + 20, 329);
    trail(p, back, QColor(255, 60, 40), 3);
    QPainterPath road;
    road.moveTo(kWidth * 0.18, kHeight + 20);
    road.cubicTo(kWidth * 0.30, 520, kWidth * 0.60, 430, kWidth * 0.82, 322);
    // The stroker turns the curve into the outline of a band 84 pixels wide, which can then be
    // filled once with a translucent colour, so the river shows through evenly.
    QPainterPath surface = QPainterPathStroker(QPen(QColor(0, 0, 0), 84, Qt::SolidLine, Qt::FlatCap)).createStroke(road);
    p.fillPath(surface, QColor(24, 24, 34, 170));
    // `lane` is -1 for the left lane and 1 for the right. The offset from the road's middle
    // shrinks from 30 through 24 and 14 to 4, so the two trails lie 60 pixels apart at the bottom
    // and 8 at the bridge, which gives the perspective. The other coordinates repeat those of
    // `road`: move one curve and the other has to follow.
    for (int lane = -1; lane <= 1; lane += 2) {
        QPainterPath lanePath;
        lanePath.moveTo(kWidth * 0.18 + lane * 30, kHeight + 20);
        lanePath.cubicTo(kWidth * 0.30 + lane * 24, 520, kWidth * 0.60 + lane * 14, 430, kWidth * 0.82 + lane * 4, 322);
        trail(p, lanePath, lane < 0 ? QColor(255, 240, 210) : QColor(255, 50, 36), 4);
    }
    // Painted last, over the point where road, lanes and bridge meet, so their ends melt into one
    // light.
    glow(p, QPointF(kWidth * 0.82, 322), 60, QColor(255, 220, 170, 120));
    return image;
}

// A phone seen from behind, upright, its camera bump at the top left.
void phoneBack(QPainter &p, const QRectF &r)
{
    // Apart from the body's height, every measure is a share of the width, so the bump and lenses
    // keep their shape on a taller phone. At a width of 132 the bump is about 60.7 square and a
    // lens has a radius of about 10.3; the two left lenses are 24.3 apart and so don't touch. The
    // lens pen and brush stay set on the painter.
    QPainterPath body;
    body.addRoundedRect(r, r.width() * 0.14, r.width() * 0.14);
    p.fillPath(body, QColor(24, 24, 28));
    p.strokePath(body, QPen(QColor(90, 90, 96), 2));
    const QRectF bump(r.left() + r.width() * 0.08, r.top() + r.width() * 0.08, r.width() * 0.46, r.width() * 0.46);
    QPainterPath bumpPath;
    bumpPath.addRoundedRect(bump, bump.width() * 0.25, bump.width() * 0.25);
    p.fillPath(bumpPath, QColor(40, 40, 46));
    p.setPen(QPen(QColor(110, 110, 120), 1.5));
    p.setBrush(QColor(6, 6, 10));
    const double lens = bump.width() * 0.17;
    p.drawEllipse(QPointF(bump.left() + bump.width() * 0.3, bump.top() + bump.height() * 0.3), lens, lens);
    p.drawEllipse(QPointF(bump.left() + bump.width() * 0.3, bump.top() + bump.height() * 0.7), lens, lens);
    p.drawEllipse(QPointF(bump.left() + bump.width() * 0.7, bump.top() + bump.height() * 0.5), lens, lens);
}

// A phone seen from the front in landscape, its screen showing `screen` (or dark).
void phoneFront(QPainter &p, const QRectF &r, const std::function<void(QPainter &, const QRectF &)> &screen = {})
{
    // Bezel and corners are shares of the height, the short side in landscape. `screen` receives
    // the glass rectangle, which is smaller than `r` by 6 % of the height on each side.
    QPainterPath body;
    body.addRoundedRect(r, r.height() * 0.14, r.height() * 0.14);
    p.fillPath(body, QColor(16, 16, 18));
    p.strokePath(body, QPen(QColor(96, 96, 104), 2));
    const QRectF glass = r.adjusted(r.height() * 0.06, r.height() * 0.06, -r.height() * 0.06, -r.height() * 0.06);
    QPainterPath glassPath;
    glassPath.addRoundedRect(glass, r.height() * 0.09, r.height() * 0.09);
    // The saved state covers the clip and also whatever pen and brush the callback sets. gimbal
    // relies on this: it turns the pen off before the phone and draws the clamp's jaws after it,
    // and a pen left by the callback would outline them.
    p.save();
    p.setClipPath(glassPath);
    p.fillRect(glass, QColor(8, 8, 12));
    // An empty std::function tests as false, so without a callback the dark fill above stays as
    // the screen.
    if (screen)
        screen(p, glass);
    p.restore();
}

QImage holdSteady()
{
    QImage image = canvas();
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // A waterfall over dark rocks, its water drawn out into smooth veils.
    verticalGradient(p, image.rect(), {{0, QColor(30, 46, 54)}, {1, QColor(12, 20, 24)}});
    // The outline goes down the left edge, across below the picture and back up the right edge.
    // Both ends lie 10 pixels outside the canvas, so neither the top nor the bottom of the water
    // shows as a line.
    QPainterPath fall;
    fall.moveTo(250, -10);
    fall.cubicTo(240, 200, 200, 420, 160, kHeight + 10);
    fall.lineTo(560, kHeight + 10);
    fall.cubicTo(520, 420, 480, 200, 470, -10);
    fall.closeSubpath();
    QLinearGradient water(0, 0, 0, kHeight);
    water.setColorAt(0, QColor(200, 226, 232));
    water.setColorAt(1, QColor(120, 160, 172));
    p.fillPath(fall, water);
    std::mt19937 random(72);
    std::uniform_real_distribution<double> offset(-0.5, 0.5), shade(0, 1);
    for (int i = 0; i < 26; ++i) {
        // `t` is the veil's place between the edges of the fall, 0 at the left and 1 at the right.
        // Each coordinate below is the left edge's value plus `t` times the fall's breadth at that
        // point: at the top 250 + 220t runs from 250 to 470. Taking the middle of each of 26 parts
        // keeps `t` between about 0.02 and 0.98, off the edges themselves. If `fall` changes,
        // these numbers must change with it.
        const double t = (i + 0.5) / 26;
        QPainterPath veil;
        veil.moveTo(250 + 220 * t, -10);
        veil.cubicTo(240 + 240 * t, 200, 200 + 320 * t + 20 * offset(random), 420, 160 + 400 * t, kHeight + 10);
        p.strokePath(veil, QPen(QColor(255, 255, 255, int(40 + 70 * shade(random))), 4 + 6 * shade(random)));
    }
    p.setPen(Qt::NoPen);
    // The rocks go over the veils, so their round outlines cut the water's sides. The lower pair
    // reaches x = 310 from the left and x = 410 from the right, which leaves about 100 pixels of
    // water between them.
    for (const auto &[centre, rx, ry] : {std::tuple{QPointF(90, 200), 170.0, 260.0}, {QPointF(650, 260), 160.0, 300.0},
                                         {QPointF(90, 600), 220.0, 120.0}, {QPointF(640, 610), 230.0, 110.0}}) {
        p.setBrush(QColor(20, 26, 28));
        p.drawEllipse(centre, rx, ry);
    }
    // The tripod in front: three legs from its head, the phone upright on top.
    const QPointF head(360, 330);
    const QColor leg(8, 8, 10);
    p.setPen(QPen(leg, 14, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(head, QPointF(200, 640));
    p.drawLine(head, QPointF(520, 640));
    p.setPen(QPen(leg, 11, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(head, QPointF(372, 630));
    p.setPen(QPen(leg, 18, Qt::SolidLine, Qt::FlatCap));
    p.drawLine(head, head + QPointF(0, -26));
    p.setPen(Qt::NoPen);
    p.setBrush(leg);
    // This plate's top is at y = 290 and the phone's lower edge at y = 292, so the phone, painted
    // afterwards, overlaps it by 2 pixels and no gap appears between them.
    p.drawRoundedRect(QRectF(head.x() - 44, head.y() - 40, 88, 18), 6, 6);
    p.drawRoundedRect(QRectF(head.x() - 60, head.y() - 4, 120, 12), 6, 6);
    phoneBack(p, QRectF(head.x() - 66, head.y() - 250, 132, 212));
    // The still parts stay sharp: an accent ring round the phone.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(kAccent, 4));
    // The ring keeps 18 pixels from the phone on all four sides: it starts 84 left of the head
    // against the phone's 66, and 268 above it against 250. It has to be resized together with the
    // phoneBack rectangle.
    p.drawRoundedRect(QRectF(head.x() - 84, head.y() - 268, 168, 248), 30, 30);
    return image;
}

QImage timelapse()
{
    QImage image = canvas();
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    verticalGradient(p, image.rect(), {{0, QColor(26, 40, 96)}, {0.45, QColor(82, 110, 180)}, {0.72, QColor(248, 170, 110)}, {1, QColor(250, 120, 80)}});
    // Clouds drawn out into streaks by the hours between frames.
    std::mt19937 random(73);
    std::uniform_real_distribution<double> y(60, 360), x(-200, kWidth), length(220, 520), thickness(6, 22);
    for (int i = 0; i < 34; ++i) {
        // The three draws are made from left to right, and the thickness follows in the fill, so
        // every cloud takes four numbers from the generator.
        const double at = y(random), left = x(random), l = length(random);
        // The gradient lies across the streak's own length and is clear at both ends, so a cloud
        // thins out instead of stopping. Overlapping streaks add up to denser cloud.
        QLinearGradient streak(left, 0, left + l, 0);
        streak.setColorAt(0, QColor(255, 236, 230, 0));
        streak.setColorAt(0.5, QColor(255, 236, 230, 70));
        streak.setColorAt(1, QColor(255, 236, 230, 0));
        p.fillRect(QRectF(left, at, l, thickness(random)), streak);
    }
    // The sun's arc: one sun for every few frames, its path dotted between them.
    const QPointF centre(kWidth / 2.0, 520);
    const double radius = 300;
    p.setPen(QPen(QColor(255, 250, 220, 150), 3, Qt::DotLine));
    p.setBrush(Qt::NoBrush);
    // drawArc counts in sixteenths of a degree, anticlockwise from three o'clock. This arc starts
    // at 10° and spans 160°, so it ends at 170° and passes a little beyond the first and last
    // suns.
    p.drawArc(QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius), 10 * 16, 160 * 16);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 7; ++i) {
        // The suns stand 25° apart from 15° to 165° on the same circle as the dotted arc. The sine
        // is subtracted because y grows downwards: i = 3 gives 90° and the point (360, 220), the
        // top of the arc, which gets the brightest disc.
        const double angle = (15 + i * 25) * std::numbers::pi / 180;
        const QPointF sun(centre.x() + radius * std::cos(angle), centre.y() - radius * std::sin(angle));
        glow(p, sun, 46, QColor(255, 230, 160, 150));
        p.setBrush(i == 3 ? QColor(255, 252, 236) : QColor(255, 236, 190));
        p.drawEllipse(sun, 16, 16);
    }
    // Hills in front, and the phone's shutter ring as a clock face counting frames.
    QPainterPath hills(QPointF(0, kHeight));
    for (int i = 0; i <= 12; ++i)
        hills.lineTo(kWidth * i / 12.0, 500 + 26 * std::sin(i * 1.3) + 14 * std::cos(i * 2.9));
    hills.lineTo(kWidth, kHeight);
    hills.closeSubpath();
    p.fillPath(hills, QColor(34, 26, 44));
    // The nearer ridge stays between y = 550 and y = 590, below the lowest point the far one can
    // reach, so a band of the far hills is visible along the whole width.
    QPainterPath near(QPointF(0, kHeight));
    for (int i = 0; i <= 8; ++i)
        near.lineTo(kWidth * i / 8.0, 570 + 20 * std::sin(i * 2.1 + 1));
    near.lineTo(kWidth, kHeight);
    near.closeSubpath();
    p.fillPath(near, QColor(18, 14, 24));
    const QPointF dial(600, 120);
    p.setPen(QPen(QColor(255, 255, 255, 200), 3));
    p.setBrush(QColor(0, 0, 0, 60));
    p.drawEllipse(dial, 44, 44);
    for (int tick = 0; tick < 12; ++tick) {
        // The angle is measured from twelve o'clock and runs clockwise, which is why x takes the
        // sine and y the negative cosine: tick 3 lies straight to the right. Ticks 0 to 7 are in
        // the accent, so the dial reads as two thirds done.
        const double a = tick * std::numbers::pi / 6;
        p.setPen(QPen(tick < 8 ? kAccent : QColor(255, 255, 255, 140), 4, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(dial + QPointF(30 * std::sin(a), -30 * std::cos(a)), dial + QPointF(38 * std::sin(a), -38 * std::cos(a)));
    }
    p.setPen(Qt::NoPen);
    p.setBrush(kRecord);
    p.drawEllipse(dial, 14, 14);
    return image;
}

// A lake below mountains at golden hour: the scene the looks are graded over.
QImage lakeScene(QSize size)
{
    // Shapes are placed as shares of the width and height, so one scene serves the tall frames,
    // the small square thumbnails and the wide phone screen without being scaled. The generator is
    // created inside, so calls with the same size give the same picture.
    QImage image(size, QImage::Format_RGB32);
    // The fill also shows in the sliver between the sky's end at 0.55 of the height and the
    // water's start at 0.56, rows 165 to 168 in a picture 300 high. It has the colour of the
    // water's first stop, so no seam appears where the near ridge thins out at the sides.
    image.fill(QColor(200, 170, 140));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const double w = size.width(), h = size.height();
    verticalGradient(p, QRectF(0, 0, w, h * 0.55), {{0, QColor(70, 120, 200)}, {1, QColor(236, 196, 150)}});
    glow(p, QPointF(w * 0.7, h * 0.42), h * 0.16, QColor(255, 240, 200, 220));
    QPainterPath far(QPointF(0, h * 0.55));
    far.lineTo(w * 0.2, h * 0.30);
    far.lineTo(w * 0.38, h * 0.42);
    far.lineTo(w * 0.58, h * 0.24);
    far.lineTo(w * 0.84, h * 0.44);
    far.lineTo(w, h * 0.36);
    far.lineTo(w, h * 0.55);
    far.closeSubpath();
    p.fillPath(far, QColor(92, 100, 130));
    QPainterPath nearRidge(QPointF(0, h * 0.56));
    nearRidge.lineTo(w * 0.12, h * 0.44);
    nearRidge.lineTo(w * 0.3, h * 0.52);
    nearRidge.lineTo(w * 0.7, h * 0.48);
    nearRidge.lineTo(w, h * 0.56);
    nearRidge.closeSubpath();
    p.fillPath(nearRidge, QColor(46, 80, 60));
    verticalGradient(p, QRectF(0, h * 0.56, w, h * 0.44), {{0, QColor(200, 170, 140)}, {0.4, QColor(70, 110, 150)}, {1, QColor(20, 40, 60)}});
    std::mt19937 random(74);
    std::uniform_real_distribution<double> x(0, w), y(h * 0.58, h);
    // The glints are 40 by 2 pixels at any scene size, unlike the rest. In a frame 150 wide they
    // are short dashes; in a thumbnail 56 wide one can cross most of the picture.
    for (int i = 0; i < 60; ++i)
        p.fillRect(QRectF(x(random), y(random), 40, 2), QColor(255, 236, 200, 60));
    QPainterPath shore(QPointF(0, h));
    shore.lineTo(0, h * 0.86);
    shore.cubicTo(w * 0.3, h * 0.80, w * 0.5, h * 0.92, w, h * 0.88);
    shore.lineTo(w, h);
    shore.closeSubpath();
    p.fillPath(shore, QColor(40, 52, 34));
    return image;
}

// The looks of the strip: each maps an 8-bit colour to the graded one.
struct Look {
    // `warmth` is added to red and taken from blue, `tint` is added to green, both on a scale
    // where 1 is full intensity. `saturation` multiplies the distance from grey, so 0 gives mono
    // and 1 leaves it; `contrast` multiplies the distance from mid-grey; `lift` raises the dark
    // end. {0, 0, 1, 1, 0} changes nothing. The looks are written as bare lists, so the order of
    // the fields matters.
    double warmth, tint, saturation, contrast, lift;
};

// Saturation and colour shifts come first, then contrast, then lift, and the order shows in the
// result because contrast also enlarges the shifts. Mid-grey (128, 128, 128) under {0.08, 0.01,
// 1.15, 1.1, 0} has red 0.502 + 0.08 = 0.582, which contrast moves to 0.590, or 150; green becomes
// 131 and blue 106.
QRgb graded(QRgb in, const Look &look)
{
    double r = qRed(in) / 255.0, g = qGreen(in) / 255.0, b = qBlue(in) / 255.0;
    // The weights add up to 1, so a grey has its own value as luma and saturation leaves it alone.
    const double luma = 0.2126 * r + 0.7152 * g + 0.0722 * b;
    r = luma + (r - luma) * look.saturation + look.warmth;
    g = luma + (g - luma) * look.saturation + look.tint;
    b = luma + (b - luma) * look.saturation - look.warmth;
    auto finish = [&](double v) {
        v = (v - 0.5) * look.contrast + 0.5;
        // Black moves up to `lift` while white stays at 1, which gives the faded look without
        // burning out the highlights.
        v = look.lift + v * (1 - look.lift);
        // Shifts and contrast can push a value outside 0 to 1: white under a contrast of 1.1
        // becomes 1.05. The clamp has to come before the conversion, as a channel over 255
        // wouldn't fit its 8 bits.
        return int(std::lround(std::clamp(v, 0.0, 1.0) * 255));
    };
    return qRgb(finish(r), finish(g), finish(b));
}

QImage presets()
{
    QImage image = canvas();
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    verticalGradient(p, image.rect(), {{0, kPanel}, {1, QColor(12, 12, 14)}});
    // One scene, four looks side by side (natural, warm, cool and faded, mono),
    // like frames on a strip; the kept one framed in the accent.
    const Look looks[] = {{0, 0, 1, 1, 0}, {0.08, 0.01, 1.15, 1.1, 0}, {-0.07, 0.02, 0.9, 1.05, 0.06}, {0, 0, 0, 1.2, 0.04}};
    const QSize frame(150, 300);
    const QImage scene = lakeScene(frame);
    // The four frames and three gaps take 654 of the 720 pixels, so `left` is 33 and the frames
    // start at 33, 201, 369 and 537. The 4 here, the loop's limit and the number of looks have to
    // agree.
    const double gap = 18, left = (kWidth - 4 * frame.width() - 3 * gap) / 2, top = 130;
    for (int k = 0; k < 4; ++k) {
        // Each look is graded on its own deep copy, so the next one starts again from the
        // untouched scene and looks don't pile up.
        QImage look = scene.copy();
        for (int y = 0; y < look.height(); ++y) {
            // RGB32 stores each pixel as one 32-bit QRgb, which makes the cast valid; another
            // image format in lakeScene would break it. The row pointer is fetched for each line,
            // so the code needs no assumption about the distance between rows.
            auto *row = reinterpret_cast<QRgb *>(look.scanLine(y));
            for (int x = 0; x < look.width(); ++x)
                row[x] = graded(row[x], looks[k]);
        }
        const QRectF at(left + k * (frame.width() + gap), top, frame.width(), frame.height());
        QPainterPath clip;
        clip.addRoundedRect(at, 10, 10);
        // The clip stays on the painter until it is restored. Without the save and restore, the
        // accent frame, the perforations and the sliders would be cut to a picture's rounded
        // shape.
        p.save();
        p.setClipPath(clip);
        p.drawImage(at.topLeft().toPoint(), look);
        p.restore();
        if (k == 1) {
            // The frame lies 7 pixels outside the picture and its 5-pixel pen reaches 2.5 further.
            // That uses 9.5 of the 18-pixel gap, so it stays clear of the neighbours.
            p.setPen(QPen(kAccent, 5));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(at.adjusted(-7, -7, 7, 7), 14, 14);
        }
    }
    // The strip's perforations above and below, and the settings a preset keeps:
    // three sliders under the frames.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 40));
    // Twenty holes per row, from x = 30 to x = 676. The rows at y = 90 and y = 456 lie outside the
    // frames, which span y = 130 to 430, with room for the accent frame around the kept one.
    for (double x = 30; x < kWidth - 20; x += 34) {
        p.drawRoundedRect(QRectF(x, 90, 16, 14), 3, 3);
        p.drawRoundedRect(QRectF(x, 456, 16, 14), 3, 3);
    }
    for (int s = 0; s < 3; ++s) {
        // The tracks run from x = 120 to x = 600 and the knobs sit at 220, 350 and 480. The accent
        // part ends under the knob, so it is 100, 230 or 360 pixels long.
        const double y = 510 + s * 36, knob = 220 + s * 130;
        p.setBrush(QColor(255, 255, 255, 70));
        p.drawRoundedRect(QRectF(120, y - 3, 480, 6), 3, 3);
        p.setBrush(kAccent);
        p.drawRoundedRect(QRectF(120, y - 3, knob - 120, 6), 3, 3);
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(knob, y), 11, 11);
    }
    return image;
}

QImage presetsApply()
{
    QImage image = canvas();
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    verticalGradient(p, image.rect(), {{0, QColor(36, 36, 40)}, {1, QColor(10, 10, 12)}});
    // A phone, upright, holding the list of presets; one row tapped.
    const QRectF phone(215, 40, 290, 620);
    QPainterPath body;
    body.addRoundedRect(phone, 44, 44);
    p.fillPath(body, QColor(12, 12, 14));
    p.strokePath(body, QPen(QColor(100, 100, 108), 3));
    const QRectF screen = phone.adjusted(14, 14, -14, 0);
    QPainterPath screenPath;
    screenPath.addRoundedRect(screen, 32, 32);
    p.save();
    p.setClipPath(screenPath);
    p.fillRect(screen, kPanel);
    const QImage scene = lakeScene(QSize(56, 56));
    // One look for each row, so the list and the row count of 5 go together. The first three
    // repeat values from the strip in presets(); to keep the two pictures in agreement, change
    // them in both places.
    const Look looks[] = {{0.08, 0.01, 1.15, 1.1, 0}, {-0.07, 0.02, 0.9, 1.05, 0.06}, {0, 0, 0, 1.2, 0.04},
                          {0.02, -0.03, 1.3, 1.15, 0}, {0.04, 0.04, 0.6, 0.9, 0.1}};
    for (int row = 0; row < 5; ++row) {
        // Rows start at y = 124 and follow every 92 pixels, 76 high with 16 between them, so the
        // fifth ends at y = 568. A thumbnail of 56 with 10 above and below fills the height
        // exactly.
        const QRectF r(screen.left() + 16, screen.top() + 70 + row * 92, screen.width() - 32, 76);
        const bool tapped = row == 1;
        QPainterPath rowPath;
        rowPath.addRoundedRect(r, 12, 12);
        p.fillPath(rowPath, tapped ? QColor(58, 60, 40) : QColor(44, 44, 48));
        if (tapped)
            p.strokePath(rowPath, QPen(kAccent, 3));
        QImage look = scene.copy();
        for (int y = 0; y < look.height(); ++y) {
            auto *line = reinterpret_cast<QRgb *>(look.scanLine(y));
            for (int x = 0; x < look.width(); ++x)
                line[x] = graded(line[x], looks[row]);
        }
        QPainterPath thumb;
        const QRectF t(r.left() + 10, r.top() + 10, 56, 56);
        thumb.addRoundedRect(t, 8, 8);
        // setClipPath replaces the current clip, here the phone screen's, so this inner save is
        // what brings the screen's clip back for the rest of the row.
        p.save();
        p.setClipPath(thumb);
        p.drawImage(t.topLeft().toPoint(), look);
        p.restore();
        // Text-free rows: a title bar and a shorter line of settings.
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, tapped ? 230 : 170));
        // The remainders vary the bar lengths so that the rows look like different names: 110,
        // 127, 144, then 110 and 127 again.
        p.drawRoundedRect(QRectF(t.right() + 14, r.top() + 20, 110 + 17 * (row % 3), 12), 6, 6);
        p.setBrush(QColor(255, 255, 255, 80));
        p.drawRoundedRect(QRectF(t.right() + 14, r.top() + 44, 70 + 11 * ((row + 1) % 3), 9), 4.5, 4.5);
        p.setBrush(tapped ? kAccent : QColor(255, 255, 255, 60));
        p.drawEllipse(QPointF(r.right() - 24, r.center().y()), 9, 9);
    }
    p.restore();
    // The fingertip's tap on the row, with its ripple.
    const QPointF tap(420, screen.top() + 70 + 92 + 38);
    p.setBrush(Qt::NoBrush);
    for (int ring = 0; ring < 3; ++ring) {
        // The rings fade as they widen: radii 26, 42 and 58 with alphas 160, 110 and 60.
        p.setPen(QPen(QColor(255, 255, 255, 160 - ring * 50), 3));
        p.drawEllipse(tap, 26.0 + ring * 16, 26.0 + ring * 16);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 200));
    p.drawEllipse(tap, 18, 18);
    return image;
}

// The handheld gimbal from the front: handle, pan motor, arm and clamp, holding
// a phone in landscape. Returns the handle's face where its buttons sit.
QRectF gimbal(QPainter &p, QPointF base, double scale, const std::function<void(QPainter &, const QRectF &)> &screen = {})
{
    // `base` is the middle of the handle's lower end, and the drawing is laid out in units around
    // it with negative y upwards; `scale` turns the units into pixels. A base below the canvas
    // lets the handle run out of the picture: at (250, 690) and 0.95 its last 50 pixels are cut
    // off.
    const auto at = [&](double x, double y) { return base + QPointF(x * scale, y * scale); };
    const auto size = [&](double v) { return v * scale; };
    // Handle.
    const QRectF handle(at(-50, -330), QSizeF(size(100), size(330)));
    QPainterPath handlePath;
    handlePath.addRoundedRect(handle, size(44), size(44));
    QLinearGradient shade(handle.topLeft(), handle.topRight());
    shade.setColorAt(0, QColor(70, 70, 76));
    shade.setColorAt(0.5, QColor(52, 52, 58));
    shade.setColorAt(1, QColor(30, 30, 34));
    p.fillPath(handlePath, shade);
    // Pan motor and the arm up to the roll motor and clamp.
    p.setPen(Qt::NoPen);
    p.setBrush(kBody);
    p.drawRoundedRect(QRectF(at(-38, -390), QSizeF(size(76), size(70))), size(18), size(18));
    // The arm is one closed outline 28 units thick: up from the pan motor, to the right, and up to
    // the roll motor, whose centre at x = 104 is the middle of the arm's upright from 90 to 118.
    QPainterPath arm;
    arm.moveTo(at(-14, -380));
    arm.lineTo(at(-14, -430));
    arm.lineTo(at(90, -430));
    arm.lineTo(at(90, -470));
    arm.lineTo(at(118, -470));
    arm.lineTo(at(118, -402));
    arm.lineTo(at(14, -402));
    arm.lineTo(at(14, -380));
    arm.closeSubpath();
    p.fillPath(arm, QColor(60, 60, 66));
    p.setBrush(QColor(40, 40, 44));
    p.drawEllipse(at(104, -470), size(30), size(30));
    p.setBrush(QColor(80, 80, 88));
    p.drawEllipse(at(104, -470), size(12), size(12));
    // The phone in the clamp, landscape.
    phoneFront(p, QRectF(at(-110, -560), QSizeF(size(430), size(200))), screen);
    // The clamp holds it from behind: only its jaws show over the edges.
    p.setBrush(QColor(34, 34, 38));
    // Each jaw is 26 units high and overlaps the phone's edge by 12, so 14 show beyond it. They
    // have to come after the phone to appear as gripping it.
    p.drawRoundedRect(QRectF(at(80, -574), QSizeF(size(48), size(26))), size(8), size(8));
    p.drawRoundedRect(QRectF(at(80, -372), QSizeF(size(48), size(26))), size(8), size(8));
    return handle;
}

// The camera screen inside a landscape phone: a picture and the shutter button.
void liveScreen(QPainter &p, const QRectF &r)
{
    // The glass rectangle usually has fractional edges. toAlignedRect gives the smallest
    // whole-pixel rectangle that contains it, so the scene is made at its final size and leaves no
    // bare strip at the edges; the surplus is removed by the clip phoneFront has set.
    const QRect pixels = r.toAlignedRect();
    p.drawImage(pixels.topLeft(), lakeScene(pixels.size()));
    p.setPen(QPen(Qt::white, 3));
    p.setBrush(QColor(255, 255, 255, 200));
    p.drawEllipse(QPointF(r.right() - r.height() * 0.22, r.center().y()), r.height() * 0.13, r.height() * 0.13);
}

// Marks a control with a full ring and a faint one 7 pixels further out. Call it after
// gimbalButtons, or the controls would be painted over the rings. The radius is in picture pixels
// and doesn't follow the gimbal's scale.
void pressRing(QPainter &p, QPointF centre, double radius)
{
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(kAccent, 4));
    p.drawEllipse(centre, radius, radius);
    QColor faint = kAccent;
    faint.setAlpha(90);
    p.setPen(QPen(faint, 3));
    p.drawEllipse(centre, radius + 7, radius + 7);
}

// The gimbal's face: the joystick, the 'M' button, the record button and the
// zoom rocker, at the handle's face `face`.
struct GimbalButtons {
    // Centres in picture coordinates, not relative to the face, so a caller can hand them directly
    // to pressRing.
    QPointF joystick, mode, record, zoomIn, zoomOut, trigger;
};

GimbalButtons gimbalButtons(QPainter &p, const QRectF &face)
{
    // Gives back the scale that gimbal used: a face 115 pixels wide makes `s` 1.15, and the record
    // button then lies 161 pixels below the top of the face.
    const double s = face.width() / 100;
    GimbalButtons b{};
    b.joystick = QPointF(face.center().x(), face.top() + 70 * s);
    b.record = QPointF(face.center().x(), face.top() + 140 * s);
    b.mode = QPointF(face.center().x(), face.top() + 196 * s);
    // The two zoom points are 40 units apart on the one rocker, and the height halfway between
    // them, 100, is the rocker's middle.
    b.zoomIn = QPointF(face.left() + 6 * s, face.top() + 80 * s);
    b.zoomOut = QPointF(face.left() + 6 * s, face.top() + 120 * s);
    b.trigger = QPointF(face.right() - 4 * s, face.top() + 110 * s);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(22, 22, 24));
    p.drawEllipse(b.joystick, 26 * s, 26 * s);
    p.setBrush(QColor(70, 70, 76));
    p.drawEllipse(b.joystick, 14 * s, 14 * s);
    p.setBrush(QColor(22, 22, 24));
    p.drawEllipse(b.record, 17 * s, 17 * s);
    p.setBrush(kRecord);
    p.drawEllipse(b.record, 10 * s, 10 * s);
    p.setBrush(QColor(22, 22, 24));
    p.drawEllipse(b.mode, 17 * s, 17 * s);
    // The 'M', drawn as strokes (no font: the same picture on every machine).
    QPainterPath m;
    m.moveTo(b.mode + QPointF(-8 * s, 7 * s));
    m.lineTo(b.mode + QPointF(-8 * s, -7 * s));
    m.lineTo(b.mode + QPointF(0, 3 * s));
    m.lineTo(b.mode + QPointF(8 * s, -7 * s));
    m.lineTo(b.mode + QPointF(8 * s, 7 * s));
    p.strokePath(m, QPen(QColor(235, 235, 235), 2.6 * s, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // The zoom rocker on the left side and the trigger on the right.
    p.setBrush(QColor(86, 86, 94));
    p.drawRoundedRect(QRectF(face.left() - 4 * s, face.top() + 66 * s, 12 * s, 68 * s), 6 * s, 6 * s);
    p.setBrush(QColor(96, 96, 104));
    p.drawRoundedRect(QRectF(face.right() - 10 * s, face.top() + 86 * s, 16 * s, 50 * s), 8 * s, 8 * s);
    return b;
}

// Bluetooth's rune as strokes.
void bluetoothRune(QPainter &p, QPointF c, double h, QColor colour)
{
    // The rune is one unbroken line: across to the lower right, to the foot, up the spine to the
    // top, then down and across to the lower left. Stroking it as a single path keeps a
    // translucent colour even where the lines cross. `h` is the spine's length, and the pen's
    // thickness comes on top of it.
    QPainterPath rune;
    rune.moveTo(c + QPointF(-0.28 * h, -0.22 * h));
    rune.lineTo(c + QPointF(0.26 * h, 0.24 * h));
    rune.lineTo(c + QPointF(0, 0.5 * h));
    rune.lineTo(c + QPointF(0, -0.5 * h));
    rune.lineTo(c + QPointF(0.26 * h, -0.24 * h));
    rune.lineTo(c + QPointF(-0.28 * h, 0.22 * h));
    p.strokePath(rune, QPen(colour, h * 0.09, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
}

QImage osmoConnect()
{
    QImage image = canvas();
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    verticalGradient(p, image.rect(), {{0, QColor(40, 42, 50)}, {1, QColor(10, 10, 14)}});
    glow(p, QPointF(300, 320), 300, QColor(80, 100, 130, 90));
    // No screen is passed, so the phone held by this gimbal stays dark and the lit list on the
    // second phone stands out.
    const QRectF face = gimbal(p, QPointF(250, 690), 0.95);
    gimbalButtons(p, face);
    // The link: waves from the gimbal to a second phone listing it, the found
    // device's row in the accent.
    p.setBrush(Qt::NoBrush);
    for (int wave = 0; wave < 3; ++wave) {
        p.setPen(QPen(QColor(255, 255, 255, 200 - wave * 50), 5, Qt::SolidLine, Qt::RoundCap));
        const double r = 34 + wave * 26;
        // Each arc begins at -40° and spans 80°, so it opens to the right, towards the second
        // phone. The radii are 34, 60 and 86 round one centre, and the alpha falls from 200 to
        // 100.
        p.drawArc(QRectF(QPointF(330, 470) - QPointF(r, r), QSizeF(2 * r, 2 * r)), -40 * 16, 80 * 16);
    }
    const QRectF list(500, 300, 180, 320);
    QPainterPath body;
    body.addRoundedRect(list, 28, 28);
    p.fillPath(body, QColor(12, 12, 14));
    p.strokePath(body, QPen(QColor(100, 100, 108), 3));
    const QRectF screen = list.adjusted(10, 10, -10, -10);
    p.fillRect(screen.adjusted(8, 8, -8, -8), kPanel);
    bluetoothRune(p, QPointF(screen.center().x(), screen.top() + 50), 50, QColor(90, 150, 255));
    for (int row = 0; row < 3; ++row) {
        const QRectF r(screen.left() + 14, screen.top() + 100 + row * 56, screen.width() - 28, 42);
        // The pen from the last wave is still set when the loop starts and would outline the rows.
        p.setPen(Qt::NoPen);
        p.setBrush(row == 0 ? QColor(60, 62, 40) : QColor(44, 44, 48));
        p.drawRoundedRect(r, 8, 8);
        p.setBrush(row == 0 ? kAccent : QColor(255, 255, 255, 110));
        p.drawRoundedRect(QRectF(r.left() + 12, r.center().y() - 5, 70 - 14 * row, 10), 5, 5);
    }
    return image;
}

QImage osmoZoom()
{
    QImage image = canvas();
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    verticalGradient(p, image.rect(), {{0, QColor(46, 48, 56)}, {1, QColor(12, 12, 16)}});
    glow(p, QPointF(360, 300), 320, QColor(200, 215, 24, 40));
    // Closer in: the phone on the gimbal shows the live picture; the zoom rocker and
    // the trigger are ringed, the lens choice shown as three dots on the screen.
    const QRectF face = gimbal(p, QPointF(250, 674), 1.15, [](QPainter &q, const QRectF &r) {
        liveScreen(q, r);
        for (int lens = 0; lens < 3; ++lens) {
            // The dots are 50 pixels apart, the middle one centred. The third is the chosen one,
            // larger at radius 13 against 8 and in the accent.
            const QPointF c(r.center().x() - 50 + lens * 50, r.bottom() - 34);
            q.setPen(Qt::NoPen);
            q.setBrush(QColor(0, 0, 0, 140));
            q.drawEllipse(c, 19, 19);
            q.setBrush(lens == 2 ? kAccent : QColor(255, 255, 255, 200));
            q.drawEllipse(c, lens == 2 ? 13 : 8, lens == 2 ? 13 : 8);
        }
    });
    const GimbalButtons b = gimbalButtons(p, face);
    // The ring is centred between the two zoom points. At a scale of 1.15 the rocker reaches 39.1
    // pixels above and below that height, so a radius of 46 goes round it; a larger scale would
    // need a larger ring.
    pressRing(p, (b.zoomIn + b.zoomOut) / 2, 46);
    pressRing(p, b.trigger, 36);
    return image;
}

QImage osmoTroubleshooting()
{
    QImage image = canvas();
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    verticalGradient(p, image.rect(), {{0, QColor(44, 40, 40)}, {1, QColor(12, 10, 12)}});
    // The handle large, its three buttons to hold ringed: 'M', record and the
    // trigger; the phone above it looking for the gimbal (a dim rune).
    const QRectF face = gimbal(p, QPointF(220, 760), 1.3, [](QPainter &q, const QRectF &r) {
        q.fillRect(r, kPanel);
        bluetoothRune(q, QPointF(r.center().x(), r.center().y()), r.height() * 0.5, QColor(90, 150, 255, 120));
    });
    const GimbalButtons b = gimbalButtons(p, face);
    // The centres of 'M' and record are 56 units apart, 72.8 pixels here. Two accent rings of
    // radius 31 with a 4-pixel pen take 66 of that and stay separate.
    pressRing(p, b.mode, 31);
    pressRing(p, b.record, 31);
    pressRing(p, b.trigger, 42);
    return image;
}

// A studio microphone on its stand beside the level meter the camera screen shows.
QImage audioMicrophone()
{
    QImage image = canvas();
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    verticalGradient(p, image.rect(), {{0, QColor(34, 34, 40)}, {1, QColor(8, 8, 10)}});
    glow(p, QPointF(260, 260), 260, QColor(255, 255, 255, 30));
    // Capsule with its grille.
    const QRectF capsule(180, 90, 160, 290);
    QPainterPath shell;
    // The corner radius is half the capsule's width, which makes both ends full half circles.
    shell.addRoundedRect(capsule, 80, 80);
    QLinearGradient metal(capsule.topLeft(), capsule.topRight());
    metal.setColorAt(0, QColor(120, 122, 130));
    metal.setColorAt(0.45, QColor(200, 202, 210));
    metal.setColorAt(1, QColor(70, 72, 80));
    p.fillPath(shell, metal);
    p.save();
    // The grille's lines are drawn straight across the capsule's rectangle, and this clip cuts
    // them to its round shape. It has to be lifted before the yoke, which lies outside the
    // capsule.
    p.setClipPath(shell);
    p.setPen(QPen(QColor(40, 40, 46, 150), 2));
    for (double y = capsule.top() + 12; y < capsule.top() + 190; y += 10)
        p.drawLine(QPointF(capsule.left(), y), QPointF(capsule.right(), y));
    for (double x = capsule.left() + 8; x < capsule.right(); x += 10)
        p.drawLine(QPointF(x, capsule.top()), QPointF(x, capsule.top() + 190));
    p.fillRect(QRectF(capsule.left(), capsule.top() + 196, capsule.width(), 10), QColor(40, 40, 46));
    p.restore();
    // The yoke and stand.
    p.setPen(QPen(QColor(60, 60, 66), 12, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    // Starting at 180° and going anticlockwise for 180° gives the lower half of the ellipse. Its
    // lowest point is (260, 450), where the stand begins, right under the capsule's middle.
    p.drawArc(QRectF(150, 200, 220, 250), 180 * 16, 180 * 16);
    p.drawLine(QPointF(260, 450), QPointF(260, 560));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(50, 50, 56));
    p.drawRoundedRect(QRectF(170, 560, 180, 26), 13, 13);
    // The level meter: two channels of segments, green through the accent to red,
    // lit to the current level with the peak held.
    const int segments = 16;
    // `level` is a number of lit segments while `peak` is the index of a single one, counted from
    // 0. The first channel lights segments 0 to 10 and, apart from them, segment 13.
    const int level[2] = {11, 9};
    const int peak[2] = {13, 12};
    for (int channel = 0; channel < 2; ++channel) {
        const double x = 470 + channel * 70;
        for (int s = 0; s < segments; ++s) {
            // Segment 0 is at the bottom and each next one 28 pixels higher, 20 of it bar and 8
            // gap, so segment 15 is at y = 120. Green covers 0 to 9, the accent 10 to 12 and red
            // 13 to 15.
            const double y = 540 - s * 28;
            const QColor colour = s >= 13 ? kRecord : s >= 10 ? kAccent : QColor(60, 200, 90);
            QColor shown = colour;
            if (s >= level[channel] && s != peak[channel])
                shown.setAlpha(45);
            p.setBrush(shown);
            p.drawRoundedRect(QRectF(x, y, 48, 20), 4, 4);
        }
    }
    return image;
}

// A stereo waveform, one channel over the other, with a stretch of it magnified to
// show the samples and their steps.
QImage audioQuality()
{
    QImage image = canvas();
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    verticalGradient(p, image.rect(), {{0, QColor(30, 32, 38)}, {1, QColor(8, 8, 10)}});
    // `t` is the position as a share of the picture's width. The three parts can add up to at most
    // 0.87, and the slow one swells around 0.45 in the first channel and 0.55 in the second. The
    // magnified view calls the same function, so its samples belong to the curve above.
    auto signal = [](int channel, double t) {
        return 0.55 * std::sin(t * 9.1 + channel) * std::exp(-std::pow((t - 0.45 - 0.1 * channel) * 2.4, 2)) +
               0.22 * std::sin(t * 41 + 2 * channel) + 0.1 * std::sin(t * 97);
    };
    for (int channel = 0; channel < 2; ++channel) {
        // With the signal below 0.87, a wave swings at most about 52 pixels from its middle line.
        // The lines are 150 apart, so the channels can't overlap.
        const double mid = 110 + channel * 150, amplitude = 60;
        QPainterPath wave;
        for (int x = 20; x <= kWidth - 20; ++x) {
            const double y = mid - amplitude * signal(channel, double(x) / kWidth);
            // The first point needs moveTo, as a new path would otherwise draw a line from (0, 0).
            if (x == 20)
                wave.moveTo(x, y);
            else
                wave.lineTo(x, y);
        }
        p.setPen(QPen(QColor(255, 255, 255, 40), 1));
        p.drawLine(QPointF(20, mid), QPointF(kWidth - 20, mid));
        p.strokePath(wave, QPen(channel == 0 ? kAccent : QColor(46, 196, 221), 3));
    }
    // The magnified stretch: a box on the first channel and, below, its samples as
    // stems on a grid of levels.
    const double from = 0.40, to = 0.47;
    p.setPen(QPen(QColor(255, 255, 255, 170), 2, Qt::DashLine));
    p.setBrush(Qt::NoBrush);
    // The box spans x = 288 to about 338 and y = 40 to 180, which holds the first channel's full
    // swing around y = 110.
    const QRectF box(from * kWidth, 40, (to - from) * kWidth, 140);
    p.drawRect(box);
    const QRectF zoom(40, 370, kWidth - 80, 240);
    p.drawLine(box.bottomLeft(), zoom.topLeft());
    p.drawLine(box.bottomRight(), zoom.topRight());
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 14));
    p.drawRoundedRect(zoom, 12, 12);
    const int levels = 12;
    p.setPen(QPen(QColor(255, 255, 255, 30), 1));
    for (int l = 0; l <= levels; ++l) {
        const double y = zoom.top() + 10 + l * (zoom.height() - 20) / levels;
        p.drawLine(QPointF(zoom.left() + 10, y), QPointF(zoom.right() - 10, y));
    }
    const int samples = 28;
    const double mid = zoom.center().y(), half = (zoom.height() - 20) / 2;
    QPainterPath steps;
    for (int s = 0; s < samples; ++s) {
        const double t = from + (to - from) * (s + 0.5) / samples;
        // Dividing by 0.9, just over the signal's maximum of 0.87, keeps the result within -1 to
        // 1. Rounding takes it to one of six steps on either side of zero, so each dot lands on a
        // grid line: a signal of 0.5 becomes 3.33, rounds to 3 and gives 0.5, which is y = 435,
        // the fourth line from the top.
        const double v = std::round(signal(0, t) / 0.9 * levels / 2) / (levels / 2.0);
        // Dividing by `samples - 1` puts the first and last samples exactly 24 pixels inside the
        // panel's sides, at x = 64 and x = 656.
        const double x = zoom.left() + 24 + s * (zoom.width() - 48) / (samples - 1);
        const double y = mid - v * half;
        if (s == 0)
            steps.moveTo(x, y);
        else
            steps.lineTo(x, y);
        // This is kAccent written out with an alpha of 120, so a new accent has to be entered here
        // too.
        p.setPen(QPen(QColor(199, 215, 24, 120), 2));
        p.drawLine(QPointF(x, mid), QPointF(x, y));
        p.setPen(Qt::NoPen);
        p.setBrush(kAccent);
        p.drawEllipse(QPointF(x, y), 5, 5);
    }
    p.strokePath(steps, QPen(QColor(255, 255, 255, 120), 1.5));
    return image;
}

}  // namespace

int main(int argc, char **argv)
{
    // QGuiApplication takes the options it knows out of argc and argv, so the count is checked
    // only afterwards: `-platform offscreen out` leaves just the folder and passes.
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: MakeNewFeatureImages <folder>\n");
        return 2;
    }
    // Command-line arguments arrive in the system's local encoding, so a folder name with accented
    // letters needs this conversion.
    const QString folder = QString::fromLocal8Bit(argv[1]);
    // Creates missing parent folders as well and accepts a folder that already exists. If it
    // fails, that shows when the first picture can't be saved.
    QDir().mkpath(folder);
    const std::pair<const char *, std::function<QImage()>> pictures[] = {
        {"slow-shutter", slowShutter},       {"slow-shutter-steady", holdSteady},
        {"timelapse", timelapse},            {"presets-save", presets},
        {"presets-apply", presetsApply},     {"osmo-connect", osmoConnect},
        {"osmo-zoom", osmoZoom},             {"osmo-troubleshooting", osmoTroubleshooting},
        {"audio-microphone", audioMicrophone}, {"audio-quality", audioQuality}};
    // Pictures are painted and saved one at a time, and the first failure ends the run with exit
    // code 1. Those saved before it stay in the folder, so it may then hold a mix of new and old
    // pictures.
    for (const auto &[name, paint] : pictures)
        if (!paint().save(folder + "/" + QString::fromUtf8(name) + "@2x.jpg", "JPEG", 82)) {
            std::fprintf(stderr, "cannot write %s\n", name);
            return 1;
        }
    return 0;
}
