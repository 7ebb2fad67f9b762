// The overlay system's geometry (placement, snapping, rotation, constraints written back)
// and the compositing filter's pixels, with a content of fixed size whose picture is known.

#include <Patinor/CustomLooks/OverlaySystem.h>
#include <Patinor/CustomLooks/OverlaySystemFilter.h>
#include <Patinor/CustomLooks/TextOverlay.h>

#include <Testing/OffscreenApplication.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QGuiApplication>

#include <cstring>

namespace patinor {
namespace {

using C = Overlay::Constraint;
using platform::image::Image;

// A content of 200 × 100 reference units at scale 1, drawn as one opaque colour.
class Block final : public Overlayable {
public:
    std::string title() const override { return "Block"; }
    std::optional<Image> overlayImage() const override
    {
        // The picture is rounded to whole pixels while overlaySize() keeps the fraction: at scale
        // 0.333 the picture is 67 × 33 and the reported size 66.6 × 33.3. At scale 1 both are 200
        // × 100, which is why the pixel tests use pictures 1080 high when they need exact edges.
        int w = int(std::lround(200 * scale)), h = int(std::lround(100 * scale));
        std::vector<float> px;
        for (int i = 0; i < w * h; ++i)
            px.insert(px.end(), {1.0f, 0.0f, 0.0f, 1.0f});
        return Image(w, h, std::move(px), platform::image::ColorSpace::deviceRGB);
    }
    OverlaySize overlaySize() const override { return {200 * scale, 100 * scale}; }
    // The scale is absolute: adjust(2) followed by adjust(1) gives the 200 × 100 block again.
    // originalSize() stays the same whatever was set here.
    void adjust(double s) override { scale = s; }
    OverlaySize originalSize() const override { return {200, 100}; }
    void reset() override {}
    void resetTo(const Overlayable &) override {}
    std::expected<nlohmann::json, OverlayEncodingError> toJson() const override { return nlohmann::json::object(); }
    double scale = 1;
};

// The factory handed to Overlay::make captures one shared Block and returns that same object on
// every call, so a scale set through the overlay is seen by whoever asks for the content later.
Overlay::Ptr blockOverlay()
{
    auto block = std::make_shared<Block>();
    return Overlay::make([block] { return block; });
}

// Makes a system with a single overlay and gives it the picture size at once, since constraints
// are fractions of that size and mean nothing without it. The caller owns the system, and the
// overlay pointer it passed in remains the key for all later calls.
std::unique_ptr<OverlaySystem> systemWith(const Overlay::Ptr &overlay, C constraint, OverlaySize size)
{
    auto system = std::make_unique<OverlaySystem>(OverlayMap{{overlay, constraint}}, std::nullopt, std::nullopt, 30);
    system->setVideoSize(size);
    return system;
}

// The y axis points up and a location is the lower-left corner of the content, so a top constraint
// has to subtract the content's height as well as the margin.
TEST(OverlayPlacement, ConstraintsPlaceTheContentFromTheEdges)
{
    struct Row {
        C constraint;
        OverlaySize picture;
        OverlayPoint at;
    };
    // Row one: x = 0.05 · 1920 = 96 and y = 1080 − 0.1 · 1080 − 100 = 872. Row three: x = 1920 −
    // 96 − 200 = 1624 and y = 54. In the last row the shorter side is 2160, so the content doubles
    // to 400 × 200 and is centred at (3840 − 400) / 2 = 1720 and (2160 − 200) / 2 = 980.
    const Row rows[] = {
        {{C::Left{0.05}, C::Top{0.1}}, {1920, 1080}, {96, 872}},
        {{C::Center{}, C::Center{}}, {1920, 1080}, {860, 490}},
        {{C::Right{0.05}, C::Bottom{0.05}}, {1920, 1080}, {1624, 54}},
        {{C::Center{}, C::Center{}}, {3840, 2160}, {1720, 980}},
    };
    for (const auto &row : rows) {
        auto overlay = blockOverlay();
        auto owned = systemWith(overlay, row.constraint, row.picture);
        auto &system = *owned;
        // Asking for the items is what places them. It has to come before location(), which is
        // empty for an overlay not yet placed at the current picture size.
        auto items = system.overlayItems();
        ASSERT_EQ(items.size(), 1u);
        auto at = system.location(overlay);
        ASSERT_TRUE(at);
        EXPECT_NEAR(at->x, row.at.x, 1e-9);
        EXPECT_NEAR(at->y, row.at.y, 1e-9);
        auto box = boundingBox(items[0].transform, items[0].item->overlaySize());
        // The content's scale follows the shorter side of the picture against 1080, so a portrait
        // and a landscape picture of the same format draw it equally large.
        const double s = std::min(row.picture.width, row.picture.height) / 1080;
        EXPECT_NEAR(box.x, row.at.x, 1e-9);
        EXPECT_NEAR(box.width, 200 * s, 1e-9) << "drawn at the picture's scale";
    }
}

// Moves are kept as locations in the current picture. Setting the same size must leave them alone,
// or a repeated call would undo a drag; a different size drops them and the constraints are
// applied afresh.
TEST(OverlayPlacement, ANewPictureSizePlacesAgainTheSameSizeDoesNot)
{
    auto overlay = blockOverlay();
    auto owned = systemWith(overlay, {C::Left{0.05}, C::Top{0.1}}, {1920, 1080});
    auto &system = *owned;
    system.overlayItems();
    // Moves without snapping from 96 to 106, a place that the constraint alone would not give, so
    // the next check can tell a kept location from a recomputed one.
    system.translate({overlay}, 10, 0, false);
    system.setVideoSize({1920, 1080});
    EXPECT_EQ(system.location(overlay)->x, 106) << "the same size keeps the moved location";
    system.setVideoSize({1080, 1920});
    // The new size clears the location at once, but the new one is worked out only by the next
    // overlayItems(): 0.05 · 1080 = 54.
    EXPECT_FALSE(system.location(overlay));
    system.overlayItems();
    EXPECT_NEAR(system.location(overlay)->x, 54, 1e-9);
    // This overlay was just made and does not belong to the system, so there is no entry to look
    // up. The answer is the identity rather than a failure.
    EXPECT_EQ(system.transform(blockOverlay(), std::nullopt), AffineTransform{}) << "no location: identity";
}

TEST(OverlaySnapping, AnEdgeWithinReachLandsOnTheGuide)
{
    struct Row {
        double leftEdge;  // where the drag puts the left edge
        std::optional<double> snappedX;
    };
    // The guide lies at 0.05 · 1920 = 96 and catches an edge less than 10 away on either side.
    // 105.9 and 86.1 are 9.9 away and snap; 106 is exactly 10 away and stays where the drag put
    // it.
    const Row rows[] = {{100, 96}, {105.9, 96}, {106, std::nullopt}, {110, std::nullopt}, {86.1, 96}};
    for (const auto &row : rows) {
        auto overlay = blockOverlay();
        // The start is x = 576, well away from the guide under test. Vertically the block spans
        // 490 to 590, so its middle is at 540, half of the height, before any drag.
        auto owned = systemWith(overlay, {C::Left{0.3}, C::Center{}}, {1920, 1080});
        auto &system = *owned;
        system.overlayItems();
        const double start = system.location(overlay)->x;
        // translate() takes a distance, not a target, hence the subtraction: to put the edge at
        // 100 the drag is 100 − 576 = −476.
        system.translate({overlay}, row.leftEdge - start, 0, true);
        auto at = system.location(overlay);
        if (row.snappedX) {
            EXPECT_NEAR(at->x, *row.snappedX, 1e-9) << row.leftEdge;
            ASSERT_TRUE(system.currentHorizontalSnapPoint()) << row.leftEdge;
            // A snap point gives its place as a fraction of the picture, not in pixels, and its
            // alignment tells which part of the content met the guide, here the left edge.
            EXPECT_EQ(system.currentHorizontalSnapPoint()->location, 0.05);
            EXPECT_EQ(system.currentHorizontalSnapPoint()->alignment, HorizontalSnapPoint::SnapPointAlignment::leading);
        } else {
            EXPECT_NEAR(at->x, row.leftEdge, 1e-9) << row.leftEdge;
            EXPECT_FALSE(system.currentHorizontalSnapPoint()) << row.leftEdge;
        }
        // The centre across (860) is on the 0.5 guide already: the vertical lists report it.
        EXPECT_TRUE(system.currentVerticalSnapPoint());
    }
    auto overlay = blockOverlay();
    auto owned = systemWith(overlay, {C::Left{0.3}, C::Center{}}, {1920, 1080});
    auto &system = *owned;
    system.overlayItems();
    // 576 − 480 = 96, exactly on the guide, so there is a snap point for the following calls to
    // keep or clear.
    system.translate({overlay}, -480, 0, true);
    ASSERT_TRUE(system.currentHorizontalSnapPoint());
    system.translate({overlay}, 300, 0, false);
    EXPECT_TRUE(system.currentHorizontalSnapPoint()) << "a move without snapping leaves the snap points";
    // The end of the gesture is what clears the snap points. A caller that leaves it out keeps the
    // guide lines in the composite.
    system.endAdjustments();
    EXPECT_FALSE(system.currentHorizontalSnapPoint());
}

TEST(OverlayRotation, QuarterTurnsOfTheRemainderSnap)
{
    struct Row {
        float by, result;
    };
    // Whole turns are taken off first, then the remainder is compared with the quarter turns. 1.45
    // is 0.12 from π/2 and snaps, 1.3 is 0.27 away and does not. 6.4 leaves 0.117 and becomes 0,
    // not 2π. 6.2 stays although it is 0.083 short of a full turn, and −1.5 stays although −π/2 is
    // near.
    const Row rows[] = {{1.45f, 1.5707963f}, {1.3f, 1.3f}, {6.4f, 0}, {6.2f, 6.2f}, {-0.1f, 0}, {-1.5f, -1.5f}};
    for (const auto &row : rows) {
        auto overlay = blockOverlay();
        auto owned = systemWith(overlay, {C::Center{}, C::Center{}}, {1920, 1080});
        auto &system = *owned;
        // No placement is needed first: the angle is stored in the overlay itself, and that is
        // where the result is read.
        system.rotate(overlay, row.by, true);
        EXPECT_FLOAT_EQ(overlay->rotation(), row.result) << row.by;
    }
}

// While a gesture runs only the location changes. endAdjustments() turns it back into fractions of
// the picture, so that the overlay keeps its place when the size changes later.
TEST(OverlayGestures, EndingAGestureWritesTheConstraintsBack)
{
    auto left = blockOverlay(), centred = blockOverlay();
    OverlaySystem system(OverlayMap{{left, {C::Left{0.3}, C::Bottom{0.1}}}, {centred, {C::Center{}, C::Center{}}}},
                         std::nullopt, std::nullopt, 30);
    system.setVideoSize({1920, 1080});
    system.overlayItems();
    system.translate({left}, -300, 0, false);  // x = 276
    system.endAdjustments();
    const auto &constraints = system.overlays();
    // The new constraint keeps the edge it was measured from: 276 / 1920 = 0.14375 from the left,
    // still 0.1 from the bottom. std::get throws if another kind was written, so this also checks
    // the kind.
    auto l = std::get<C::Left>(constraints.at(left).horizontal);
    EXPECT_NEAR(l.value, 276.0 / 1920, 1e-12);
    EXPECT_NEAR(std::get<C::Bottom>(constraints.at(left).vertical).value, 0.1, 1e-12);
    // The overlay that was not moved must stay centred by kind. Numbers measured from an edge
    // would put it off centre in a picture of another shape.
    EXPECT_TRUE(std::holds_alternative<C::Center>(constraints.at(centred).horizontal));
    EXPECT_TRUE(std::holds_alternative<C::Center>(constraints.at(centred).vertical));

    system.scale(left, 2);
    // The scale is set from outside between two calls. The second call multiplies the value it
    // finds, 1.5 · 2 = 3, so the system must not work from a scale remembered from the first.
    left->setScale(1.5f);
    system.scale(left, 2);
    EXPECT_EQ(left->scale(), 3);
    system.remove(left);
    // Removing an overlay that is already gone does nothing, and the centred one is still drawn.
    system.remove(left);
    EXPECT_EQ(system.overlayItems().size(), 1u);
}

TEST(OverlayHits, BoxesUnderAPointAndJitterThatMovesThem)
{
    auto overlay = blockOverlay();
    auto owned = systemWith(overlay, {C::Left{0.05}, C::Top{0.1}}, {1920, 1080});
    auto &system = *owned;
    system.overlayItems();
    // The block covers x 96 to 296 and y 872 to 972 from the bottom, so (100, 900) is inside and
    // (10, 10) is not.
    EXPECT_EQ(system.overlaysUnder({100, 900}).size(), 1u);
    EXPECT_TRUE(system.overlaysUnder({10, 10}).empty());
    overlay->setJitter(2);
    system.setRandomSeed(7);
    // Each transform() draws new random offsets, so two calls in a row differ. With a jitter of 2
    // the shift across stays within 10 of the placed x of 96.
    auto first = system.transform(overlay, std::nullopt);
    auto second = system.transform(overlay, std::nullopt);
    EXPECT_NE(first, second);
    EXPECT_LE(std::abs(first.tx - 96), 10.0);
    system.setRandomSeed(7);
    EXPECT_EQ(system.transform(overlay, std::nullopt), first) << "a seed repeats the jitter";
    // Switching the offsets off overrides the jitter still set on the overlay, and the exact
    // placement comes back.
    system.setEnableOverlayOffsetting(false);
    EXPECT_EQ(system.transform(overlay, std::nullopt).tx, 96);
}

// ---- compositing ---------------------------------------------------------------------

Image greyPicture(int w, int h, float v = 0.25f)
{
    // Rows are equal, so their order does not matter here. The default 0.25 is exact in a float,
    // which lets the tests compare untouched pixels with EXPECT_EQ.
    std::vector<float> px;
    for (int i = 0; i < w * h; ++i)
        px.insert(px.end(), {v, v, v, 1.0f});
    return Image(w, h, std::move(px), platform::image::ColorSpace::deviceRGB);
}

// Column and row count from the top left of the stored plane, whatever its extent. With an extent
// that begins at (−96, −46) the caller must first shift picture coordinates. Both arguments must
// lie inside the image.
const float *pixelAt(const Image &image, int x, int yFromTop)
{
    return image.rgba().data() + (std::size_t(yFromTop) * std::size_t(image.width()) + std::size_t(x)) * 4;
}

// Without an input there is no output. With an input and no overlays the floats come back
// unchanged, not merely close.
TEST(OverlayCompositing, NothingToDrawGivesThePictureBack)
{
    auto system = std::make_shared<OverlaySystem>(std::nullopt, std::nullopt, std::nullopt, 30);
    OverlaySystemFilter filter(system);
    EXPECT_FALSE(filter.outputImage());
    auto picture = greyPicture(64, 36);
    filter.setInputImage(picture);
    auto out = filter.outputImage();
    ASSERT_TRUE(out);
    EXPECT_EQ(out->rgba(), picture.rgba());
}

TEST(OverlayCompositing, TheContentLandsOnItsPlacementWithItsFrameAndTheSnapLine)
{
    auto overlay = blockOverlay();
    auto system = std::make_shared<OverlaySystem>(OverlayMap{{overlay, {C::Left{0.3}, C::Top{0.1}}}}, std::nullopt,
                                                  OverlayColor{0, 0, 1, 1}, 30);
    OverlaySystemFilter filter(system);
    // The test sets no video size and asks for no items: the filter takes the size from its input
    // and places the overlays itself.
    filter.setInputImage(greyPicture(1920, 1080));
    auto out = filter.outputImage();
    ASSERT_TRUE(out);
    // (576, 872) lower-left, 200 × 100: rows from the top 108 … 207.
    EXPECT_EQ(pixelAt(*out, 576, 108)[0], 1.0f);
    // Column 775 is 576 + 199, the last one covered. Together with the four checks on the
    // neighbouring pixels this shows that an unrotated block at a whole position has hard edges
    // and no blending.
    EXPECT_EQ(pixelAt(*out, 775, 207)[0], 1.0f);
    EXPECT_EQ(pixelAt(*out, 575, 150)[0], 0.25f);
    EXPECT_EQ(pixelAt(*out, 776, 150)[0], 0.25f);
    EXPECT_EQ(pixelAt(*out, 600, 107)[0], 0.25f);
    EXPECT_EQ(pixelAt(*out, 600, 208)[0], 0.25f);

    // A drag onto the 0.05 guide: the dashed line in the strip x 96…100, then gone.
    system->translate({overlay}, 96 - 576 + 3, 0, true);
    out = filter.outputImage();
    int inked = 0;
    for (int y = 0; y < 1080; ++y)
        for (int x = 90; x < 106; ++x) {
            const float *p = pixelAt(*out, x, y);
            // Full green without red singles out the line: the block is pure red and the picture
            // is grey at 0.25. An undashed line two pixels wide would count 2160, a dashed one
            // about 1080.
            if (p[1] == 1.0f && p[0] == 0.0f) {
                EXPECT_GE(x, 96);
                EXPECT_LT(x, 100);
                ++inked;
            }
        }
    EXPECT_GT(inked, 900);   // about two pixels wide over half of the height: dashed
    EXPECT_LT(inked, 1300);
    system->endAdjustments();
    out = filter.outputImage();
    // Row 5 lies above the block, so only the line could have changed this pixel.
    EXPECT_EQ(pixelAt(*out, 97, 5)[1], 0.25f);

    // Highlighted: the frame shows behind the content only where the content does not
    // cover it, and a blurred content spreads past its box.
    system->highlight({overlay});
    out = filter.outputImage();
    EXPECT_EQ(pixelAt(*out, 97, 150)[0], 1.0f) << "the content covers its frame";
    overlay->setBlurRadius(10);
    out = filter.outputImage();
    // Column 196 is the middle of the block and row 103 is five above its top edge, where the
    // picture alone would give 0.25.
    EXPECT_GT(pixelAt(*out, 96 + 100, 108 - 5)[0], 0.35f) << "the blur spreads the content";
    // The picture brings 0.25 of blue and the red block none, so more than 0.35 can come only from
    // the blue highlight colour showing through the softened edge.
    EXPECT_GT(pixelAt(*out, 96, 150)[2], 0.35f) << "the frame shows behind the blurred edge";
}

// A content past the picture's edge grows the composite: the picture keeps its pixels
// at its place in the larger plane, the content shows whole, and the extent's origin
// says where the plane begins. A content placed far away grows it by at most one
// picture's size on each side.
TEST(OverlayCompositing, AContentPastTheEdgeGrowsTheComposite)
{
    struct Row {
        const char *name;
        C constraint;
        platform::image::Rect extent;
        int redX, redYFromTop;  // a pixel of the content in the output
    };
    // In the second row y is 1080 − 1026 − 100 = −46, so the plane is 1920 + 96 wide and 1080 + 46
    // high. Its sample pixel at column 10, row 1120 stands for x = −86, y = −41, which only the
    // grown part holds.
    const Row rows[] = {
        // (1824, 872) lower-left: 200 past the right edge's 1920 by 104.
        {"past the right", {C::Left{0.95}, C::Top{0.1}}, {0, 0, 2024, 1080}, 2000, 150},
        // (-96, -46) lower-left: 96 past the left edge, 46 below the bottom.
        {"past the left and below", {C::Left{-0.05}, C::Top{0.95}}, {-96, -46, 2016, 1126}, 10, 1120},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        auto overlay = blockOverlay();
        auto system = std::make_shared<OverlaySystem>(OverlayMap{{overlay, row.constraint}}, std::nullopt, std::nullopt, 30);
        OverlaySystemFilter filter(system);
        filter.setInputImage(greyPicture(1920, 1080));
        auto out = filter.outputImage();
        ASSERT_TRUE(out);
        const auto e = out->extent();
        EXPECT_EQ(e.x, row.extent.x);
        EXPECT_EQ(e.y, row.extent.y);
        // The sizes stop the test when wrong, because the pixel reads below index with them.
        ASSERT_EQ(e.width, row.extent.width);
        ASSERT_EQ(e.height, row.extent.height);
        EXPECT_EQ(pixelAt(*out, row.redX, row.redYFromTop)[0], 1.0f);
        // The picture's top-left and bottom-right pixels where the plane puts them.
        const int left = -e.x, top = e.y + e.height - 1080;
        EXPECT_EQ(pixelAt(*out, left, top)[0], 0.25f);
        EXPECT_EQ(pixelAt(*out, left + 1919, top + 1079)[0], 0.25f);
        // The picture's rectangle of it is the picture with the content over it.
        const auto picture = out->cropped({0, 0, 1920, 1080});
        EXPECT_EQ(picture.width(), 1920);
        EXPECT_EQ(picture.height(), 1080);
        // The same pixel is red when the content hangs over the right edge, where it covers
        // columns from 1824, and grey when it hangs over the left. redX tells the two rows apart.
        EXPECT_EQ(pixelAt(picture, 1900, 150)[0], 1.0f * (row.redX > 1000) + 0.25f * (row.redX < 1000));
        EXPECT_EQ(pixelAt(picture, 0, 0)[3], 1.0f);
    }
    // Beyond the plane's bound only the bound's part is kept.
    auto far = blockOverlay();
    // Left 400 puts the content at x = 25600 for a picture 64 wide. Without a bound the plane
    // would have to reach that far; with it, it is at most 192 × 108.
    auto system = std::make_shared<OverlaySystem>(OverlayMap{{far, {C::Left{400}, C::Top{-300}}}}, std::nullopt,
                                                  std::nullopt, 30);
    OverlaySystemFilter filter(system);
    filter.setInputImage(greyPicture(64, 36));
    auto out = filter.outputImage();
    ASSERT_TRUE(out);
    EXPECT_LE(out->width(), 3 * 64);
    EXPECT_LE(out->height(), 3 * 36);
}

// The filter draws where the picture's pixels are made, chunk by chunk (runs of 4096
// pixels that end inside rows here), fused with the stages pending on the picture: the
// same floats as drawing every item over the whole picture read first.
TEST(OverlayCompositing, DrawingInPlaceGivesTheWholePicturesDrawing)
{
    for (const int width : {1000, 333}) {
        SCOPED_TRACE(testing::Message() << width << " wide");
        auto rotated = blockOverlay(), framed = blockOverlay();
        rotated->setRotation(0.4f);
        rotated->setBlurRadius(3);
        auto system = std::make_shared<OverlaySystem>(
            OverlayMap{{rotated, {C::Left{0.3}, C::Top{0.1}}}, {framed, {C::Right{0.1}, C::Bottom{0.2}}}}, std::nullopt,
            OverlayColor{0, 0, 1, 1}, 30);
        OverlaySystemFilter filter(system);
        // A pending stage under the overlays: a tint that differs along every row.
        const Image picture = greyPicture(width, 300).applyingPointStage([](float *px, std::size_t count) {
            // The index counts from the start of the run the stage is handed, so the tint depends
            // on where runs begin. The two results agree only if both readings cut the pixels
            // alike.
            for (std::size_t i = 0; i < count; ++i)
                px[i * 4] = float(i % 97) / 97.0f;
        });
        filter.setInputImage(picture);
        system->setVideoSize({double(width), 300});
        system->highlight({framed});
        const auto place = system->transform(rotated, std::nullopt);
        // Aims 2 past the guides, at (52, 17) for the width of 1000, so that snap lines are part
        // of the comparison. The check below ensures that at least one guide caught.
        system->translate({rotated}, 0.05 * width - place.tx + 2, 0.05 * 300 - place.ty + 2, true);
        ASSERT_TRUE(system->currentHorizontalSnapPoint() || system->currentVerticalSnapPoint());
        auto out = filter.outputImage();
        ASSERT_TRUE(out);
        // Has to stay ahead of the picture.rgba() below, which reads the picture.
        EXPECT_EQ(picture.pendingStageCount(), 1u) << "the picture itself is not read before the drawing";

        overlay_drawing::Canvas whole{width, 300, picture.rgba()};
        for (const auto &item : system->overlayItems()) {
            auto image = item.item->overlayImage();
            overlay_drawing::Placed placed{*image, 0, 0};
            // Blur comes before the frame, and the frame gets the size of the unblurred image. In
            // the other order the frame would be blurred along with the content.
            if (item.blurRadius != 0)
                placed = overlay_drawing::blurred(placed, item.blurRadius);
            if (item.highlighted)
                placed = overlay_drawing::highlighted(placed, {double(image->width()), double(image->height())},
                                                      system->highlightColor());
            overlay_drawing::drawOver(whole, placed, item.transform);
        }
        std::vector<double> xs, ys;
        if (auto h = system->currentHorizontalSnapPoint())
            xs.push_back(h->location);
        if (auto v = system->currentVerticalSnapPoint())
            ys.push_back(v->location);
        // The lines go on after every item and so lie on top of them.
        overlay_drawing::drawSnapLines(whole, xs, ys, system->snapLineColor());
        // memcmp reads this many floats from both sides, so the sizes must agree first. It
        // compares bits, with no tolerance at all.
        ASSERT_EQ(out->rgba().size(), whole.rgba.size());
        EXPECT_EQ(std::memcmp(out->rgba().data(), whole.rgba.data(), whole.rgba.size() * sizeof(float)), 0);
        EXPECT_NE(whole.rgba, picture.rgba()) << "something was drawn";
    }
}

TEST(OverlayCompositing, ATextOverlayInksInsideItsPlacement)
{
    testing_support::ensureOffscreenApplication<QGuiApplication>("PatinorOverlayTests");
    auto text = TextOverlay::make("24 JUN", UIColor{1, 1, 1, 1});
    // Names the face, so the result does not depend on which font is the default.
    text->setFont(TextOverlay::fontForDecoding("DejaVuSans"));
    auto overlay = Overlay::make([text] { return text; });
    auto system = std::make_shared<OverlaySystem>(OverlayMap{{overlay, {C::Left{0.05}, C::Bottom{0.05}}}}, std::nullopt,
                                                  std::nullopt, 30);
    OverlaySystemFilter filter(system);
    filter.setInputImage(greyPicture(1920, 1080, 0));
    auto out = filter.outputImage();
    ASSERT_TRUE(out);
    auto size = text->overlaySize();
    // The placement: x from 96, y from 54 up (rows from the top: 1080 − 54 − h … 1080 − 54).
    int x0 = 1920, x1 = 0, y0 = 1080, y1 = 0;
    for (int y = 0; y < 1080; ++y)
        for (int x = 0; x < 1920; ++x)
            if (pixelAt(*out, x, y)[0] > 0.5f) {
                x0 = std::min(x0, x);
                x1 = std::max(x1, x + 1);
                y0 = std::min(y0, y);
                y1 = std::max(y1, y + 1);
            }
    EXPECT_GE(x0, 96);
    EXPECT_LE(x1, 96 + int(std::ceil(size.width)) + 1);
    EXPECT_GE(y0, 1080 - 54 - int(std::ceil(size.height)) - 1);
    EXPECT_LE(y1, 1080 - 54);
    // This also catches a blank picture: with no ink x0 stays 1920 and fails here, while the four
    // checks above would all pass.
    EXPECT_LT(x0, 96 + 20) << "the first glyph starts near the left edge of the box";
}

}  // namespace
}  // namespace patinor
