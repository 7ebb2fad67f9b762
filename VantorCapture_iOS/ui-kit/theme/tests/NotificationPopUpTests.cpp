// The pop-up bubble drawn by the widget and read back pixel by pixel: the body down
// to 4 points above the bottom, the pointer's tip on the bottom edge at the centre.
#include <App/Theme/NotificationPopUpView.h>

#include <QImage>
#include <QLabel>

#include <gtest/gtest.h>

namespace {

TEST(NotificationPopUpView, StartsInvisibleAndDrawsItsBodyAndPointer)
{
    app::NotificationPopUpView bubble("New! Edit Your Photos in Darkroom", QRect(0, 0, 230, 32));
    bubble.setUp("New! Edit Your Photos in Darkroom");
    EXPECT_EQ(bubble.alpha(), 0.0) << "the owner raises it";
    EXPECT_EQ(bubble.label()->text(), "New! Edit Your Photos in Darkroom");
    EXPECT_EQ(bubble.size(), QSize(230, 32)) << "the text does not widen the bubble";
    bubble.setAlpha(1);
    QImage image(230, 32, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    bubble.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    const QRgb fill = qRgb(0x2F, 0x98, 0xAA);
    const struct {
        int x, y;
        bool filled;
        const char *where;
    } pixels[] = {
        {115, 2, true, "body, top centre"},
        {10, 26, true, "body, just above the strip"},
        {115, 29, true, "pointer, above its tip"},
        {100, 30, false, "strip beside the pointer"},
        {0, 0, false, "rounded corner"},
        {229, 31, false, "bottom right"},
    };
    for (const auto &p : pixels) {
        const QRgb got = image.pixel(p.x, p.y);
        if (p.filled)
            EXPECT_EQ(got, fill) << p.where << ": " << std::hex << got;
        else
            EXPECT_LT(qAlpha(got), 32) << p.where << ": " << std::hex << got;  // an edge's antialiasing at most
    }
    const QRectF tip = bubble.pathTwo().boundingRect();
    EXPECT_DOUBLE_EQ(tip.bottom(), 32);
    EXPECT_DOUBLE_EQ(tip.center().x(), 115);
    EXPECT_DOUBLE_EQ(bubble.path().boundingRect().bottom(), 28);
}

}  // namespace
