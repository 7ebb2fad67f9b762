// The Qt widget backend on the offscreen platform: it lays its view out and paints
// what the view presents, from the drawable's memory.

#include <Platform/GPUWidgets/RenderWidget.h>

#include <Platform/GPU/Commands.h>
#include <Platform/GPU/Device.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "PresentColour.h"
#include <Testing/ApplicationMain.h>

using namespace platform::gpu;
using widgettest::presentColour;

TEST(RenderWidget, LaysTheViewOutAndPaintsWhatItPresents)
{
    auto view = RenderView::make();
    widgets::RenderWidget widget(view);
    widget.resize(120, 80);
    widget.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
    EXPECT_EQ(view->frameSize(), (ViewSize{120, 80}));
    EXPECT_FALSE(view->isHidden());
    EXPECT_EQ(view->drawableSize(), (Size{std::size_t(120 * widget.devicePixelRatioF()),
                                          std::size_t(80 * widget.devicePixelRatioF()), 1}));

    presentColour(*view, {1, 0, 0, 1});
    ASSERT_TRUE(QTest::qWaitFor([&] { return widget.paintedFrames() == 1; }, 10000));
    const QImage grabbed = widget.grab().toImage();
    EXPECT_EQ(QColor(grabbed.pixel(60, 40)), QColor(255, 0, 0));
    EXPECT_EQ(widget.shownImage().pixelColor(0, 0), QColor(255, 0, 0));

    presentColour(*view, {0, 0, 1, 1});
    ASSERT_TRUE(QTest::qWaitFor([&] { return widget.paintedFrames() == 2; }, 10000));
    EXPECT_EQ(QColor(widget.grab().toImage().pixel(10, 10)), QColor(0, 0, 255));

    widget.hide();
    EXPECT_TRUE(view->isHidden());
}

TEST(RenderWidget, PresentsAfterTheWidgetIsGoneAreDropped)
{
    auto view = RenderView::make();
    {
        widgets::RenderWidget widget(view);
        widget.resize(16, 16);
        widget.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
    }
    presentColour(*view, {0, 1, 0, 1});  // no widget to tell: nothing happens
    QCoreApplication::processEvents();
    EXPECT_EQ(view->layer()->presentedCount(), 1u);
}

namespace {

// Smooth gradients (red along x, green along y) under a slow wave in blue, so that the
// widget's bilinear scaling and QImage's smooth scaling agree within a few codes, and
// an alpha along x where asked. Straight (not premultiplied) ARGB32.
QImage gradientPicture(int w, int h, bool withAlpha)
{
    QImage picture(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double u = double(x) / (w - 1), v = double(y) / (h - 1);
            const int b = int(std::lround(128 + 90 * std::sin(2 * M_PI * u) * std::cos(M_PI * v)));
            const int a = withAlpha ? int(std::lround(60 + 195 * u)) : 255;
            picture.setPixel(x, y, qRgba(int(std::lround(255 * u)), int(std::lround(255 * v)), b, a));
        }
    return picture;
}

// The picture in the drawable's pixel format, presented through a drawable of its size.
void presentPicture(RenderView &view, const QImage &picture, PixelFormat format)
{
    QImage bytes;
    switch (format) {
    case PixelFormat::bgra8Unorm: bytes = picture.convertToFormat(QImage::Format_ARGB32); break;
    case PixelFormat::rgba8Unorm: bytes = picture.convertToFormat(QImage::Format_RGBA8888); break;
    case PixelFormat::rgba16Float: bytes = picture.convertToFormat(QImage::Format_RGBA16FPx4); break;
    default: FAIL() << "no picture of that format";
    }
    view.setAutoResizeDrawable(false);
    view.setColorPixelFormat(format);
    ASSERT_TRUE(view.setDrawableSize({double(picture.width()), double(picture.height())}));
    auto drawable = view.currentDrawable();
    ASSERT_TRUE(drawable);
    ASSERT_TRUE(drawable->texture()
                    ->replaceRegion(makeRegion(std::size_t(picture.width()), std::size_t(picture.height())), 0,
                                    bytes.constBits(), std::size_t(bytes.bytesPerLine()))
                    .has_value());
    drawable->present();
    view.draw();
}

// What the widget should show, made apart with QImage: the picture turned (QTransform)
// and smooth-scaled to its place, laid over the background.
QImage expectedPicture(const QImage &picture, bool alphaShown, DisplayPlacement placement, QSize area, QColor under)
{
    QImage source = alphaShown ? picture.convertToFormat(QImage::Format_ARGB32_Premultiplied)
                               : picture.convertToFormat(QImage::Format_RGB32);
    if (placement.turnToArea && (source.width() > source.height()) != (area.width() > area.height()))
        source = source.transformed(QTransform().rotate(90));  // clockwise: the top edge to the right
    const QSize size = placement.scaling == DisplayPlacement::Scaling::fill
                           ? area
                           : source.size().scaled(area, Qt::KeepAspectRatio);
    const QImage scaled = source.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QImage expected(area, QImage::Format_RGB32);
    expected.fill(under);
    QPainter painter(&expected);
    painter.drawImage(QPoint((area.width() - size.width()) / 2, (area.height() - size.height()) / 2), scaled);
    return expected;
}

struct Difference {
    int largest = 0;
    double mean = 0;
};

Difference differenceOf(const QImage &a, const QImage &b)
{
    Difference d;
    long sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            for (const int c : {std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                std::abs(qBlue(p) - qBlue(q))}) {
                d.largest = std::max(d.largest, c);
                sum += c;
            }
        }
    d.mean = double(sum) / (3.0 * a.width() * a.height());
    return d;
}

}  // namespace

// The painted widget against the picture scaled apart by QImage: fitted (down and up,
// margins black), filling with the quarter turn to the widget's orientation and
// without it when the orientations agree, alpha laid over black in an opaque view or
// over what is under it in one that is not, 8-bit and half-float drawables.
TEST(RenderWidget, PaintsThePictureAsQImageScalesItToThePlacement)
{
    using Scaling = DisplayPlacement::Scaling;
    const struct Case {
        const char *name;
        PixelFormat format;
        bool opaque, withAlpha;
        QSize picture, widget;
        DisplayPlacement placement;
    } cases[] = {
        {"fit, smaller", PixelFormat::bgra8Unorm, true, false, {480, 270}, {160, 150}, {}},
        {"fill, turned", PixelFormat::bgra8Unorm, true, false, {256, 144}, {72, 128}, {Scaling::fill, true}},
        {"fill, not turned", PixelFormat::bgra8Unorm, true, false, {144, 256}, {72, 128}, {Scaling::fill, true}},
        {"fit, larger, over black", PixelFormat::rgba8Unorm, true, true, {40, 30}, {200, 120}, {}},
        {"fit, over what is under it", PixelFormat::bgra8Unorm, false, true, {64, 64}, {100, 60}, {}},
        {"fit, half float", PixelFormat::rgba16Float, true, false, {200, 100}, {100, 100}, {}},
    };
    const QColor under(90, 140, 200);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto view = RenderView::make();
        view->setOpaque(c.opaque);
        widgets::RenderWidget widget(view);
        widget.setPlacement(c.placement);
        widget.resize(c.widget);
        widget.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
        ASSERT_EQ(widget.devicePixelRatioF(), 1.0) << "the offscreen platform's pixels are points";

        const QImage picture = gradientPicture(c.picture.width(), c.picture.height(), c.withAlpha);
        presentPicture(*view, picture, c.format);
        ASSERT_TRUE(QTest::qWaitFor([&] { return widget.paintedFrames() == 1; }, 10000));
        // Painted over what lies under it (no background of its own): an opaque view
        // covers all of it.
        QImage shown(c.widget, QImage::Format_RGB32);
        shown.fill(under);
        widget.render(&shown, QPoint(), QRegion(), QWidget::RenderFlags());
        const QImage expected = expectedPicture(picture, c.withAlpha, c.placement, c.widget,
                                                c.opaque ? QColor(Qt::black) : under);
        const Difference d = differenceOf(shown, expected);
        EXPECT_LE(d.largest, 4);
        EXPECT_LT(d.mean, 0.6);
    }
}

// A widget resized after a present shows that picture at its new size.
TEST(RenderWidget, AResizeLaysTheShownPictureOutAgain)
{
    auto view = RenderView::make();
    widgets::RenderWidget widget(view);
    widget.resize(60, 60);
    widget.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
    const QImage picture = gradientPicture(120, 60, false);
    presentPicture(*view, picture, PixelFormat::bgra8Unorm);
    ASSERT_TRUE(QTest::qWaitFor([&] { return widget.paintedFrames() == 1; }, 10000));
    widget.resize(90, 55);
    QCoreApplication::processEvents();
    const QImage shown = widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(widget.paintedFrames(), 1u) << "no new present";
    const Difference d = differenceOf(shown, expectedPicture(picture, false, {}, {90, 55}, Qt::black));
    EXPECT_LE(d.largest, 4);
    EXPECT_LT(d.mean, 0.6);
}

int main(int argc, char **argv)
{
    return testing_support::runTestsWithApplication<QApplication>(argc, argv);
}
