// Watermark elements: their drawings, their placement and the picture they make.

#include <VantorAppKit/WatermarkElement.h>

#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "support/Application.h"

namespace appkit {
namespace {

using H = WatermarkElement::Horizontal;
using V = WatermarkElement::Vertical;

using testing::ensureApplication;

// Gives the element's own shared pointer by reference, so callers use it while the element is
// alive. std::get throws std::bad_variant_access when the element holds another alternative than
// View.
const std::shared_ptr<WatermarkView> &viewOf(const WatermarkElement &element)
{
    return std::get<WatermarkElement::View>(element.value()).view;
}

// The layers of an element's drawing (inside its rotated container, if any).
const std::vector<ShapeLayer> &layersOf(const WatermarkElement &element)
{
    // A copy rather than a reference, because the next step may replace it with the content of the
    // rotated container.
    std::shared_ptr<WatermarkView> view = viewOf(element);
    if (auto rotated = std::dynamic_pointer_cast<RotatedView>(view))
        view = rotated->content();
    // The element's drawing has to be a ShapeView, since the cast result is dereferenced directly.
    // The layers outlive the local pointer because the element still owns the view.
    return std::dynamic_pointer_cast<ShapeView>(view)->layers();
}

TEST(Watermarks, ScaleFollowsThePictureArea)
{
    struct Case {
        Size size;
        double scale;
    };
    // The first two cases have the same area and differ only in orientation. The fourth marks the
    // step closely: 1920 x 1080 is 2,073,600 pixels and gives 3.75, while 2000 x 1037 is
    // 2,074,000, only 400 more, and already gives 7.
    for (const Case &c : {Case{{1920, 1080}, 3.75}, Case{{1080, 1920}, 3.75}, Case{{3840, 2160}, 7},
                          Case{{2000, 1037}, 7}, Case{{1280, 720}, 3}}) {
        SCOPED_TRACE(::testing::Message() << c.size.width << " x " << c.size.height);
        EXPECT_EQ(scaleForWatermarks(c.size), c.scale);
    }
    // The view is measured in points, pixels divided by scale: 1920 / 3.75 = 512 and 1080 / 3.75 =
    // 288.
    EXPECT_EQ(view({}, Size{1920, 1080}, 3.75).size, (Size{512, 288}));
}

TEST(Watermarks, SymbolsDrawTheirShapes)
{
    const QColor white(255, 255, 255);
    struct Slits {
        double width, slit;
        std::vector<double> starts;
    };
    // Slits repeat every three slit widths and only whole ones are drawn. At width 20 and slit 2
    // they start at 0, 6, 12 and 18, the last ending exactly at 20; at width 7 a second one would
    // span 6 to 8 and is dropped. A zero, negative or NaN slit, or one wider than the element,
    // gives no layers.
    for (const Slits &c : {Slits{20, 2, {0, 6, 12, 18}}, Slits{7, 2, {0}}, Slits{2, 2, {0}}, Slits{20, 0, {}},
                           Slits{20, -1, {}}, Slits{1, 2, {}}, Slits{20, NAN, {}}}) {
        SCOPED_TRACE(::testing::Message() << c.width << " / " << c.slit);
        const auto element = WatermarkElement::slitsSymbol(Size{c.width, 10}, c.slit, 0, white, H::center(), V::center());
        const auto &layers = layersOf(element);
        // Stops the test on a mismatch, because the loop uses the layer index on c.starts as well.
        ASSERT_EQ(layers.size(), c.starts.size());
        for (std::size_t i = 0; i < layers.size(); ++i)
            EXPECT_EQ(layers[i].path.boundingRect(), QRectF(c.starts[i], 0, c.slit, 10));
    }
    // At 20 x 20 the bar covers 0 to 2 across, then comes a gap of 3, and the triangle fills 5 to
    // 20.
    const auto playPause = WatermarkElement::playPauseSymbol(Size{20, 20}, 0, white, H::center(), V::center());
    const auto &bar = layersOf(playPause);
    ASSERT_EQ(bar.size(), 2u);
    EXPECT_EQ(bar[0].path.boundingRect(), QRectF(0, 0, 2, 20));
    EXPECT_EQ(bar[1].path.boundingRect(), QRectF(5, 0, 15, 20));
    // The bounding box alone would also fit a rectangle. Near the right edge the middle height is
    // inside and a point close to the top is not, so the shape narrows to a tip on the right.
    EXPECT_TRUE(bar[1].path.contains(QPointF(19.5, 10)));
    EXPECT_FALSE(bar[1].path.contains(QPointF(19.5, 2)));

    // Only the shapes that take an angle sit in a rotated container.
    EXPECT_TRUE(std::dynamic_pointer_cast<ShapeView>(viewOf(WatermarkElement::filledRect({4, 4}, white, H::center(), V::center()))));
    EXPECT_TRUE(std::dynamic_pointer_cast<ShapeView>(viewOf(WatermarkElement::roundedRect({4, 4}, white, H::center(), V::center()))));
    EXPECT_TRUE(std::dynamic_pointer_cast<ShapeView>(viewOf(WatermarkElement::circleSymbol({4, 4}, white, H::center(), V::center()))));
    // The angle is 0 or left to its zero argument in these calls, and the container is still
    // there, so it depends on the kind of shape and not on the angle's value.
    for (const auto &element :
         {WatermarkElement::cornerLine({4, 4}, 0, white, H::center(), V::center()),
          WatermarkElement::triangleSymbol({4, 4}, white, 0, H::center(), V::center()), playPause,
          WatermarkElement::filmMarkSymbol1({4, 4}, 0, H::center(), V::center())})
        EXPECT_TRUE(std::dynamic_pointer_cast<RotatedView>(viewOf(element)));
}

TEST(Watermarks, TurnedTextTakesTheBoxAroundIt)
{
    // Qt needs a running application object before fonts can be measured.
    ensureApplication();
    QFont font;
    font.setPixelSize(12);
    const auto flat = WatermarkElement::text("VANTOR", font, 1.0, Qt::white, 0, H::center(), V::center());
    const auto upright = WatermarkElement::text("VANTOR", font, 1.0, Qt::white, std::numbers::pi / 2, H::center(), V::center());
    const Size label = std::dynamic_pointer_cast<RotatedView>(viewOf(flat))->content()->size();
    // With equal sides the swapped width and height below would match even if nothing had been
    // turned.
    ASSERT_GT(label.width, label.height);
    EXPECT_EQ(viewOf(flat)->size(), label);
    // A tolerance is needed because the cosine of pi / 2 is not exactly zero in double arithmetic.
    EXPECT_NEAR(viewOf(upright)->size().width, label.height, 1e-9);
    EXPECT_NEAR(viewOf(upright)->size().height, label.width, 1e-9);
}

TEST(Watermarks, ElementsArePlacedAgainstTheirEdges)
{
    QImage frameImage(30, 30, QImage::Format_ARGB32_Premultiplied);
    frameImage.fill(Qt::white);
    const auto v = WatermarkElement::filledRect(Size{20, 10}, Qt::red, H::right(8), V::bottom(8));
    WatermarkContainer container{Size{200, 100}, {}};
    const auto added = add({WatermarkElement::frame(frameImage, {4, 4, 4, 4}), v,
                            WatermarkElement::circleSymbol(Size{10, 10}, Qt::blue, H::center(), V::top(0)),
                            WatermarkElement::circleSymbol(Size{10, 10}, Qt::blue, H::left(-5), V::center())},
                           container);
    ASSERT_EQ(added.size(), 4u);
    EXPECT_TRUE(std::dynamic_pointer_cast<ImageView>(added[0].view));
    // The frame element takes the container's whole 200 x 100, whatever the size of its 30 x 30
    // image.
    EXPECT_EQ(added[0].frame, QRectF(0, 0, 200, 100));
    // The element's own view is placed, not a copy of it.
    EXPECT_EQ(added[1].view, viewOf(v));
    // Right and bottom offsets count inward from the far edges to the element's far sides, so the
    // origin is (172, 82).
    EXPECT_EQ(added[1].frame, QRectF(200 - 8 - 20, 100 - 8 - 10, 20, 10));
    // Centred across: (200 - 10) / 2 = 95.
    EXPECT_EQ(added[2].frame, QRectF(95, 0, 10, 10));
    // A negative offset is kept as it is and lets the element hang 5 points over the left edge.
    EXPECT_EQ(added[3].frame, QRectF(-5, 45, 10, 10));
    EXPECT_EQ(container.views.size(), 4u);
}

TEST(Watermarks, PictureHoldsTheElementsAtScale)
{
    // 10 x 5 points, 4 points inside the bottom-left corner of a 320 x 180 picture drawn at scale 2:
    // pixels 8-28 across and 180 - 8 - 10 = 162 down to 172.
    const auto image = renderWatermarks({WatermarkElement::filledRect(Size{10, 5}, QColor(0, 0, 255), H::left(4), V::bottom(4))},
                                        Size{320, 180}, 2);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width(), 320);
    EXPECT_EQ(image->height(), 180);
    // Reads one pixel from plane 0, four bytes each in the order blue, green, red, alpha.
    auto bgra = [&](int x, int y) {
        const std::uint8_t *p = image->row(0, y) + x * 4;
        return std::array<int, 4>{p[0], p[1], p[2], p[3]};
    };
    EXPECT_EQ(bgra(18, 167), (std::array<int, 4>{255, 0, 0, 255}));
    // The first and last covered pixels, (8, 162) and (27, 171), are fully blue, while their outer
    // neighbours at 7, 28, 161 and 172 stay transparent. The far edges are therefore exclusive and
    // nothing is smeared across the border.
    EXPECT_EQ(bgra(8, 162), (std::array<int, 4>{255, 0, 0, 255}));
    EXPECT_EQ(bgra(27, 171), (std::array<int, 4>{255, 0, 0, 255}));
    for (const auto &[x, y] : {std::pair{7, 167}, std::pair{28, 167}, std::pair{18, 161}, std::pair{18, 172}, std::pair{160, 90}})
        EXPECT_EQ(bgra(x, y)[3], 0) << x << ", " << y;
    EXPECT_FALSE(renderWatermarks({}, Size{0, 10}, 3));
}

}  // namespace
}  // namespace appkit
