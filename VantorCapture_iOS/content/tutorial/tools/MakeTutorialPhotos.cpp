// Paints the tutorial's four sample photos (our own artwork: a dusk mountain, a city
// at night, a meadow, a fjord) as JPEG files into the folder given, 720 × 1280 each.
// Run by hand when the pictures change: MakeTutorialPhotos <content folder>/images
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cstdio>
#include <random>

namespace {

// The scenes mix fractions of this size with plain pixel values (the sun's radius, the tree, the
// house), so a new size moves things without resizing them all.
constexpr int kWidth = 720, kHeight = 1280;

void sky(QPainter &p, QColor top, QColor bottom, double horizon)
{
    QLinearGradient g(0, 0, 0, kHeight * horizon);
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    p.fillRect(QRectF(0, 0, kWidth, kHeight * horizon), g);
}

// Draws a jagged hill filled down to the bottom edge, its outline varying by up to amplitude
// pixels around base. It takes points + 1 numbers from the caller's generator, so another point
// count also changes whatever is drawn from that generator afterwards.
void ridge(QPainter &p, std::mt19937 &random, double base, double amplitude, QColor colour, int points)
{
    std::uniform_real_distribution<double> jitter(-amplitude, amplitude);
    QPainterPath path(QPointF(0, kHeight));
    // Counting up to and including points puts the last vertex on the right edge; with 8 points
    // the vertices stand 90 px apart.
    for (int i = 0; i <= points; ++i)
        path.lineTo(kWidth * double(i) / points, kHeight * base + jitter(random));
    path.lineTo(kWidth, kHeight);
    path.closeSubpath();
    p.fillPath(path, colour);
}

QImage duskMountain()
{
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    sky(p, QColor(46, 28, 84), QColor(250, 150, 90), 0.62);
    QRadialGradient sun(QPointF(kWidth * 0.68, kHeight * 0.45), 90);
    sun.setColorAt(0, QColor(255, 236, 180));
    // The outer stop is fully transparent and the gradient carries it on past the 90 px radius, so
    // filling the whole image adds just the glow.
    sun.setColorAt(1, QColor(255, 190, 120, 0));
    p.fillRect(image.rect(), sun);
    QPainterPath mountain;
    // The foot runs past both sides and down to 0.64, below the waterline at 0.62. The water is
    // painted later and covers it, which gives a straight shore.
    mountain.moveTo(-40, kHeight * 0.64);
    mountain.lineTo(kWidth * 0.38, kHeight * 0.36);
    mountain.lineTo(kWidth * 0.46, kHeight * 0.35);
    mountain.lineTo(kWidth + 60, kHeight * 0.64);
    mountain.closeSubpath();
    p.fillPath(mountain, QColor(58, 44, 88));
    QPainterPath snow;
    snow.moveTo(kWidth * 0.31, kHeight * 0.40);
    // This point and the next repeat the mountain's two summit corners; move them together or the
    // snow leaves the peak.
    snow.lineTo(kWidth * 0.38, kHeight * 0.36);
    snow.lineTo(kWidth * 0.46, kHeight * 0.35);
    snow.lineTo(kWidth * 0.55, kHeight * 0.40);
    snow.lineTo(kWidth * 0.47, kHeight * 0.385);
    snow.lineTo(kWidth * 0.41, kHeight * 0.405);
    snow.closeSubpath();
    p.fillPath(snow, QColor(236, 226, 240));
    QLinearGradient water(0, kHeight * 0.62, 0, kHeight);
    water.setColorAt(0, QColor(200, 120, 110));
    water.setColorAt(1, QColor(30, 24, 60));
    p.fillRect(QRectF(0, kHeight * 0.62, kWidth, kHeight * 0.38), water);
    // A fixed seed gives the same picture on each run with the same standard library.
    std::mt19937 random(3);
    std::uniform_real_distribution<double> x(0, kWidth), y(kHeight * 0.63, kHeight);
    for (int i = 0; i < 160; ++i) {
        // The height is drawn first because the glint's length depends on it: about 38 px at 0.63
        // of the height, growing to 132 px at the bottom edge, which suggests depth.
        const double at = y(random);
        p.fillRect(QRectF(x(random), at, 30 + (at - kHeight * 0.6) * 0.2, 2), QColor(255, 210, 160, 70));
    }
    return image;
}

QImage cityAtNight()
{
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    QPainter p(&image);
    sky(p, QColor(6, 8, 22), QColor(30, 36, 70), 1.0);
    std::mt19937 random(11);
    std::uniform_int_distribution<int> width(70, 150), height(300, 900), lit(0, 9);
    // The back layer is painted first, lighter and 300 to 900 px tall. The front one is darker and
    // 200 px lower, so the towers behind show above it.
    for (int layer = 0; layer < 2; ++layer) {
        // Starting at -20 lets the left edge cut the first building; the step comes at the end of
        // the body, since it depends on the random width.
        for (int left = -20; left < kWidth;) {
            const int w = width(random), h = height(random) - layer * 200;
            const QRect building(left, kHeight - h, w, h);
            p.fillRect(building, layer == 0 ? QColor(20, 22, 36) : QColor(12, 12, 20));
            // Windows sit on a 20 by 26 px grid inside the walls. A draw from 0 to 9 lights four
            // in ten, and a second draw, made just for lit ones, picks warm or bluish light with
            // equal odds.
            for (int wy = building.top() + 16; wy < kHeight - 20; wy += 26)
                for (int wx = building.left() + 10; wx < building.right() - 12; wx += 20)
                    if (lit(random) < 4)
                        p.fillRect(QRect(wx, wy, 10, 14), lit(random) < 5 ? QColor(255, 206, 120) : QColor(170, 200, 255));
            left += w + 6;
        }
    }
    return image;
}

QImage meadow()
{
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    sky(p, QColor(70, 140, 230), QColor(190, 225, 250), 0.6);
    std::mt19937 random(5);
    // Without this, drawEllipse would outline the clouds, the tree crown and the flowers with the
    // default pen.
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 5; ++i) {  // clouds
        std::uniform_real_distribution<double> cx(0, kWidth), cy(80, 450);
        const QPointF c(cx(random), cy(random));
        p.setBrush(QColor(255, 255, 255, 210));
        // Four overlapping ellipses at x offsets -60, -22, 16 and 54, with the second and fourth
        // raised by 18 px, make one cloud.
        for (int k = 0; k < 4; ++k)
            p.drawEllipse(c + QPointF(k * 38 - 60, (k % 2) * -18), 58, 38);
    }
    ridge(p, random, 0.55, 18, QColor(86, 150, 70), 8);
    // The nearer hill has to follow the farther one, because each fills everything below its
    // outline.
    ridge(p, random, 0.63, 14, QColor(60, 128, 52), 10);
    p.fillRect(QRectF(kWidth * 0.62, kHeight * 0.40, 26, 220), QColor(92, 64, 40));
    p.setBrush(QColor(38, 98, 40));
    // Centred on the 26 px trunk and painted after it, so the crown hides the trunk's top.
    p.drawEllipse(QPointF(kWidth * 0.62 + 13, kHeight * 0.38), 120, 130);
    std::uniform_real_distribution<double> fx(0, kWidth), fy(kHeight * 0.68, kHeight);
    const QColor petals[] = {QColor(250, 220, 60), QColor(240, 90, 120), QColor(255, 255, 255)};
    for (int i = 0; i < 260; ++i) {
        p.setBrush(petals[i % 3]);
        // Flowers grow towards the viewer: the radius is 2 px at 0.68 of the height and about 10
        // px at the bottom.
        const double at = fy(random);
        p.drawEllipse(QPointF(fx(random), at), 2 + (at - kHeight * 0.68) * 0.02, 2 + (at - kHeight * 0.68) * 0.02);
    }
    return image;
}

QImage fjord()
{
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    sky(p, QColor(120, 140, 160), QColor(210, 216, 220), 0.57);
    // The two slopes meet the shore at 0.48 and 0.55 of the width, leaving a gap where the sky
    // shows through.
    QPainterPath left, right;
    left.moveTo(0, kHeight * 0.15);
    left.cubicTo(kWidth * 0.25, kHeight * 0.25, kWidth * 0.35, kHeight * 0.42, kWidth * 0.48, kHeight * 0.56);
    left.lineTo(0, kHeight * 0.56);
    left.closeSubpath();
    right.moveTo(kWidth, kHeight * 0.22);
    right.cubicTo(kWidth * 0.8, kHeight * 0.3, kWidth * 0.66, kHeight * 0.46, kWidth * 0.55, kHeight * 0.56);
    right.lineTo(kWidth, kHeight * 0.56);
    right.closeSubpath();
    p.fillPath(left, QColor(54, 66, 62));
    p.fillPath(right, QColor(70, 82, 76));
    QLinearGradient water(0, kHeight * 0.56, 0, kHeight);
    water.setColorAt(0, QColor(150, 170, 180));
    water.setColorAt(1, QColor(24, 48, 60));
    // The water begins at 0.56, slightly above the sky's end at 0.57, so the two overlap and no
    // unpainted strip remains.
    p.fillRect(QRectF(0, kHeight * 0.56, kWidth, kHeight * 0.44), water);
    p.fillRect(QRectF(kWidth * 0.2, kHeight * 0.53, 40, 26), QColor(170, 40, 36));
    QPainterPath roof;
    // The roof overhangs the 40 px wall by 6 px on each side, with its tip above the middle; these
    // offsets follow the wall's width.
    roof.moveTo(kWidth * 0.2 - 6, kHeight * 0.53);
    roof.lineTo(kWidth * 0.2 + 20, kHeight * 0.515);
    roof.lineTo(kWidth * 0.2 + 46, kHeight * 0.53);
    roof.closeSubpath();
    p.fillPath(roof, QColor(60, 40, 36));
    return image;
}

}  // namespace

int main(int argc, char **argv)
{
    // Qt removes the options it recognises from argc, so the count below sees just the program's
    // own arguments; "-platform offscreen" may be added.
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: MakeTutorialPhotos <folder>\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    // Creates missing parent folders too. If that fails, the first save reports it.
    QDir().mkpath(folder);
    // All four pictures are painted before the first is written; each name becomes the file name
    // without ".jpg".
    const std::pair<const char *, QImage> photos[] = {{"Japan-Ad-Photo", duskMountain()},
                                                      {"tele-faves-11-dark", cityAtNight()},
                                                      {"IMG_0803", meadow()},
                                                      {"Norway1", fjord()}};
    // Stops at the first failure, leaving the files already written in place; exit code 1 means a
    // write failed, 2 a wrong call.
    for (const auto &[name, image] : photos)
        if (!image.save(folder + "/" + QString::fromUtf8(name) + ".jpg", "JPEG", 85)) {
            std::fprintf(stderr, "cannot write %s\n", name);
            return 1;
        }
    return 0;
}
