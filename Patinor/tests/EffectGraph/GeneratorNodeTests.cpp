// Generators and overlays: their attribute blocks byte by byte, the random ramp's
// stops, the ramp and rectangle drawn, the sprocket's jitter and layer, the frame
// cell, the image node and the rounded overlay's noise keys.
#include "EffectNodeTestSupport.h"

#include <Patinor/EffectGraph/GeneratorNodes.h>

#include <Platform/GPU/PassLog.h>

#include <fstream>

namespace patinor {
namespace {

using namespace testing_support;
namespace gpu = platform::gpu;

TEST(NoiseGeneratorNode, EncodesItsDefaultsAndAStartDrawnForEachNode)
{
    // A seeded source makes the drawn start repeatable, which the comparisons between seeds
    // further down depend on.
    NoiseGeneratorNode node(std::make_shared<RandomSource>(1));
    const auto b = node.argumentBytes();
    // float start @0, float2 scale @8, amplitude @16, offset @20, exponent @24, long3 @32, bool @64
    const float start = read<float>(b, 0);
    EXPECT_GE(start, 0.0f);
    EXPECT_LE(start, 2000.0f);
    // Float2 is aligned to 8 bytes, so bytes 4 to 7 after the start are padding. For the same
    // reason the three 64-bit integers begin at 32 and fill a slot of 32 bytes, which puts the
    // bool at 64. A changed field order or type moves these offsets.
    EXPECT_EQ(read<Float2>(b, 8), (Float2{5, 5}));
    EXPECT_EQ(read<float>(b, 16), 0.5f);
    EXPECT_EQ(read<float>(b, 20), 0.5f);
    EXPECT_EQ(read<float>(b, 24), 1.0f);
    EXPECT_EQ(read<std::int64_t>(b, 32), 0);
    EXPECT_EQ(read<std::int64_t>(b, 40), 0);
    EXPECT_EQ(read<std::int64_t>(b, 48), 1);
    EXPECT_EQ(read<std::uint8_t>(b, 64), 1);
    // The harmonics are not stored as an attribute, and the node lists no keys and no display
    // names, so it offers nothing to edit.
    EXPECT_FALSE(node.attribute("noise_harmonics"));
    EXPECT_TRUE(node.orderedAttributeKeys().empty());
    EXPECT_FALSE(node.getAttributeName("noise_scale"));
    // The same seed draws the same start; another seed another.
    EXPECT_EQ(read<float>(NoiseGeneratorNode(std::make_shared<RandomSource>(1)).argumentBytes(), 0), start);
    EXPECT_NE(read<float>(NoiseGeneratorNode(std::make_shared<RandomSource>(2)).argumentBytes(), 0), start);
    // Harmonics are accepted and ignored.
    NoiseGeneratorNode three(3, {2, 4}, 0.4f, 0.6f, 2, 3, {0, 1, 0}, false),
        seven(3, {2, 4}, 0.4f, 0.6f, 2, 7, {0, 1, 0}, false);
    // The two nodes differ in the harmonics argument alone, 3 against 7, so equal bytes show that
    // it does not reach the kernel.
    EXPECT_EQ(three.argumentBytes(), seven.argumentBytes());
}

TEST(NoiseGeneratorNode, DrawsTheSameFieldForTheSameStartAndTime)
{
    const auto draw = [](float start, float time) {
        NoiseGeneratorNode node(start, {8, 8}, 0.5f, 0.5f, 1.0f, {0, 0, 1}, true);
        const auto dst = makeBGRA(32, 32);
        auto config = makeConfig(32, 32);
        // Time enters through the first float of the global arguments, not through the node. With
        // {0, 0, 1} as the node's direction it moves the field along the third dimension.
        const float globals[2] = {time, 1};
        config.globalArgBuffer = *MetalCore::shared().device()->makeBuffer(globals, sizeof globals);
        // A non-fatal check, because a fatal GoogleTest assertion returns without a value and
        // cannot be used in a lambda that returns the bytes. The source is null since a generator
        // reads no picture.
        EXPECT_TRUE(node.renderChecked(nullptr, dst, config));
        run(config);
        return bytesOf(dst);
    };
    const auto a = draw(10, 0), b = draw(10, 0);
    EXPECT_EQ(a, b);
    // Moving the start while the time stays at 0 must also change the field, so nodes with
    // different starts do not show the same noise.
    EXPECT_NE(draw(11.5f, 0), a);
    EXPECT_NE(draw(10, 0.5f), a) << "the third dimension moves with time";
    // Monochrome: red = green = blue; opaque.
    for (std::size_t i = 0; i < a.size(); i += 4) {
        EXPECT_EQ(a[i], a[i + 1]);
        EXPECT_EQ(a[i + 1], a[i + 2]);
        EXPECT_EQ(a[i + 3], 255);
    }
}

TEST(RampGeneratorNode, DefaultsAndGivenStops)
{
    RampGeneratorNode ramp;
    ASSERT_EQ(ramp.rampColors().size(), 2u);
    EXPECT_EQ(ramp.rampColors()[0].position, 0.0f);
    EXPECT_EQ(ramp.rampColors()[0].color, (RGBAColor{1, 1, 1, 1}));
    EXPECT_EQ(ramp.rampColors()[1].color, (RGBAColor{0, 0, 0, 1}));
    const auto b = ramp.argumentBytes();
    // The first float is the style, 1 for this default ramp and 2 for the radial one below. The
    // second is the number of stops, and the Float2 at 8 is the offset.
    EXPECT_EQ(read<float>(b, 0), 1.0f);
    EXPECT_EQ(read<float>(b, 4), 2.0f);
    EXPECT_EQ(read<Float2>(b, 8), (Float2{0, 0}));
    EXPECT_EQ(ramp.getAttributeName("ramp_colors"), "Colors");
    EXPECT_EQ(ramp.orderedAttributeKeys(), (std::vector<std::string>{"ramp_numColors", "ramp_colorPositions", "ramp_colors"}));

    RampGeneratorNode radial({{0, {1, 0, 0, 0.5}}, {1, {0, 0, 1, 1}}}, RampStyle::radial, {0.1f, 0.2f});
    EXPECT_EQ(read<float>(radial.argumentBytes(), 0), 2.0f);
    EXPECT_EQ(read<Float2>(radial.argumentBytes(), 8), (Float2{0.1f, 0.2f}));
    // The colours reach buffer 4 premultiplied: (1, 0, 0) at alpha ½ is (½, 0, 0, ½).
    const auto dst = makeBGRA(8, 8);
    auto config = makeConfig(8, 8);
    gpu::PassLog log;
    {
        // Passes are recorded while they are encoded, so the scope can close before run(config)
        // and the log still holds the pass.
        gpu::PassLogScope scope(log);
        ASSERT_TRUE(radial.renderChecked(nullptr, dst, config));
    }
    run(config);
    ASSERT_EQ(log.count(), 1u);
    const auto colors = log.passes()[0].buffers[4]->bytes;
    EXPECT_EQ(read<Float4>(colors, 0), (Float4{0.5f, 0, 0, 0.5f}));
    // Buffer 3 holds the stop positions as packed floats, so byte 4 is the second stop's position,
    // 1.
    EXPECT_EQ(read<float>(log.passes()[0].buffers[3]->bytes, 4), 1.0f);
}

TEST(RampGeneratorNode, DrawsAVerticalGradient)
{
    RampGeneratorNode ramp;  // white at the top to black at the bottom
    const auto dst = makeBGRA(2, 5);
    auto config = makeConfig(2, 5);
    ASSERT_TRUE(ramp.renderChecked(nullptr, dst, config));
    run(config);
    // A row is 2 pixels × 4 bytes, so got[y * 8] is the blue byte of its first pixel. Row 0 has v
    // = 0.1 and expects 229.5, row 4 has v = 0.9 and expects 25.5; the tolerance of 0.6 leaves
    // room for rounding to a whole code.
    const auto got = bytesOf(dst);
    // Row y at v = (y + ½) / 5: 255 × (1 − v).
    for (int y = 0; y < 5; ++y)
        EXPECT_NEAR(got[y * 8], 255 * (1 - (y + 0.5) / 5), 0.6) << y;
}

TEST(RampGeneratorNode, RandomRampsFollowTheirRanges)
{
    auto random = std::make_shared<RandomSource>(9);
    // Twenty ramps share one random source, so the rules are checked against a run of different
    // draws and not a single one.
    for (int n = 0; n < 20; ++n) {
        RampGeneratorNode five({5, 5}, {0.2f, 0.3f}, {0, 1}, {1, 1}, {1, 0.5f}, random);
        const auto &stops = five.rampColors();
        ASSERT_EQ(stops.size(), 5u);
        EXPECT_EQ(stops.front().position, 0.0f);
        EXPECT_EQ(stops.back().position, 1.0f);
        // The first and last stops are pinned to 0 and 1, so just the inner ones are checked for
        // spacing. A stop lies at least 1/15 after the one before it or has been held at 1, where
        // the gap may be smaller; 1e-6 absorbs float error.
        for (std::size_t i = 1; i + 1 < stops.size(); ++i)
            EXPECT_TRUE(stops[i].position >= stops[i - 1].position + 1.0f / 15 - 1e-6f || stops[i].position == 1.0f)
                << i;
        for (const auto &s : stops) {
            EXPECT_GE(s.color.a, 0.5);  // the alpha range given high to low
            EXPECT_LE(s.color.a, 1.0);
        }
        EXPECT_EQ(read<float>(five.argumentBytes(), 4), 5.0f);
    }
    RampGeneratorNode one({1, 1}, {0, 1}, {0, 1}, {0, 1}, {0, 1}, random);
    // With a single stop, the rule that the first sits at 0 wins over the rule that the last sits
    // at 1.
    ASSERT_EQ(one.rampColors().size(), 1u);
    EXPECT_EQ(one.rampColors()[0].position, 0.0f);
    RampGeneratorNode none({0, 0}, {0, 1}, {0, 1}, {0, 1}, {0, 1}, random);
    EXPECT_TRUE(none.rampColors().empty());
    auto config = makeConfig(4, 4);
    // A ramp without stops can be built but not drawn: rendering reports invalidAttribute.
    EXPECT_EQ(none.renderChecked(nullptr, makeBGRA(4, 4), config).error(), EffectRenderError::invalidAttribute);
    // A negative count range is read from 0.
    RampGeneratorNode negative({-3, -1}, {0, 1}, {0, 1}, {0, 1}, {0, 1}, random);
    EXPECT_TRUE(negative.rampColors().empty());
}

TEST(RectangleShapeNode, EncodesAndDrawsItsRectangle)
{
    RectangleShapeNode node;
    const auto b = node.argumentBytes();
    EXPECT_EQ(read<Float2>(b, 0), (Float2{0.5f, 0.5f}));
    EXPECT_EQ(read<Float2>(b, 8), (Float2{0.5f, 0.5f}));
    EXPECT_EQ(read<Float4>(b, 16), (Float4{0, 0, 0, 1}));
    EXPECT_EQ(node.getAttributeName("rectangle_color"), "Color");
    // Changes the default opaque black to red, so the drawing below also shows that an updated
    // attribute reaches the kernel.
    node.updateAttribute(RectangleShapeNode::colorKey, AttributeValue::makeFloat4({1, 0, 0, 1}, {0, 0, 0, 0}, {1, 1, 1, 1}));
    const auto dst = makeBGRA(8, 8);
    auto config = makeConfig(8, 8);
    ASSERT_TRUE(node.renderChecked(nullptr, dst, config));
    run(config);
    const auto got = bytesOf(dst);
    // Columns and rows 2…5 inside (centres 0.3125 … 0.6875), the rest transparent.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            // The rectangle spans 0.25 to 0.75 and a pixel is judged by its centre, (x + ½) / 8.
            // Pixel 2 is at 0.3125 and inside, while pixel 1 at 0.1875 and pixel 6 at 0.8125 are
            // outside.
            const bool inside = x >= 2 && x <= 5 && y >= 2 && y <= 5;
            const std::size_t at = std::size_t(y * 8 + x) * 4;
            EXPECT_EQ(got[at + 2], inside ? 255 : 0) << x << "," << y;
            EXPECT_EQ(got[at + 3], inside ? 255 : 0);
        }
}

TEST(RectangularFrameNode, EncodesItsPlacementAndWritesTwoDestinations)
{
    RectangularFrameNode node({0.8f, 0.6f}, {0.5f, 0.4f});
    const auto b = node.argumentBytes();
    // float @0, four float2 @8 @16 @24 @32, float @40, three bools @44 @45 @46
    EXPECT_EQ(read<float>(b, 0), 0.5f);
    EXPECT_EQ(read<Float2>(b, 8), (Float2{0.8f, 0.6f}));
    EXPECT_EQ(read<Float2>(b, 16), (Float2{0.5f, 0.4f}));
    EXPECT_EQ(read<float>(b, 40), 1.03f);
    EXPECT_EQ(read<std::uint8_t>(b, 44), 0);
    EXPECT_EQ(read<std::uint8_t>(b, 45), 0);
    EXPECT_EQ(read<std::uint8_t>(b, 46), 0);
    EXPECT_EQ(node.defaultSize(), (Float2{0.8f, 0.6f}));

    const auto src = makeBGRA(20, 10, std::vector<std::uint8_t>(800, 90)), mask = makeBGRA(20, 10), picture = makeBGRA(20, 10);
    auto config = makeConfig(20, 10);
    gpu::PassLog log;
    {
        gpu::PassLogScope scope(log);
        ASSERT_TRUE(node.renderFrame({src}, {mask, picture}, config));
        // The frame needs both destinations, the mask and the picture. This call fails before
        // encoding anything, which is why the log below holds one pass although two calls were
        // made inside the scope.
        EXPECT_EQ(node.renderFrame({src}, {mask}, config).error(), EffectRenderError::missingTexture);
    }
    run(config);
    ASSERT_EQ(log.count(), 1u);
    // Kept in a local so that the reference taken on the next line stays valid even if passes()
    // returns a temporary.
    const auto passes = log.passes();
    const auto &pass = passes[0];
    // The mask is bound at both 1 and 2 and the picture at both 3 and 4, so the kernel's texture
    // indices depend on this order of destinations.
    EXPECT_EQ(pass.textures[1], mask);
    EXPECT_EQ(pass.textures[2], mask);
    EXPECT_EQ(pass.textures[3], picture);
    EXPECT_EQ(pass.textures[4], picture);
    EXPECT_EQ(pass.bufferIndices(), (std::vector<std::size_t>{0, 2}));
    // The middle of the cell is inside: white mask, picture there; a corner is outside.
    const auto m = bytesOf(mask), p = bytesOf(picture);
    // Pixel (10, 4) has its centre at (0.525, 0.45). The frame covers x 0.1 to 0.9 and y 0.1 to
    // 0.7, from its size (0.8, 0.6) around (0.5, 0.4), so this pixel is inside and the corner at
    // (0.025, 0.05) is not.
    const std::size_t middle = (4 * 20 + 10) * 4;
    EXPECT_EQ(m[middle], 255);
    EXPECT_EQ(p[middle], 90);
    EXPECT_EQ(m[0], 0);
    EXPECT_EQ(p[3], 0);
}

TEST(ImageNode, AFileThatIsNoImageDrawsNothing)
{
    const auto path = std::filesystem::temp_directory_path() / "not-an-image.jpg";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the node opens it.
    std::ofstream(path) << "text";
    ImageNode node(path);
    EXPECT_FALSE(node.imgTexture());
    ImageNode missing(std::filesystem::temp_directory_path() / "missing.jpg");
    EXPECT_FALSE(missing.imgTexture());
    const auto dst = makeBGRA(4, 4, std::vector<std::uint8_t>(64, 3));
    auto config = makeConfig(4, 4);
    gpu::PassLog log;
    {
        gpu::PassLogScope scope(log);
        // Without a loaded texture, render returns without encoding a pass, and the destination is
        // left as it was.
        node.render(dst, config);
    }
    EXPECT_EQ(log.count(), 0u);
}

TEST(ImageNode, DrawsALoadedPhotoOverTheDestination)
{
    // A JPEG of a flat colour, written by the image layer's encoder.
    const platform::image::Image flat(8, 8, std::vector<float>(8 * 8 * 4, 0.5f), platform::image::ColorSpace::sRGB);
    const auto jpeg = MetalCore::shared().ciContext()->jpegRepresentation(flat, platform::image::ColorSpace::sRGB, 0.95);
    ASSERT_TRUE(jpeg);
    const auto path = std::filesystem::temp_directory_path() / "flat.jpg";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(jpeg->data()), jpeg->size());
    ImageNode node(path);
    // Fatal, because the next line dereferences the texture.
    ASSERT_TRUE(node.imgTexture());
    EXPECT_EQ(node.imgTexture()->width(), 8u);
    const auto dst = makeBGRA(16, 4);
    auto config = makeConfig(16, 4);
    node.render(dst, config);
    run(config);
    // The loop covers all bytes of the 16 × 4 target, so the 8 × 8 photo must be stretched over
    // the whole of it. 0.5 × 255 is about 128, with 3 codes allowed for JPEG loss. Alpha is 255
    // although the image was built with 0.5, since JPEG stores no alpha.
    const auto got = bytesOf(dst);
    for (std::size_t i = 0; i < got.size(); ++i)
        EXPECT_NEAR(got[i], i % 4 == 3 ? 255 : 128, 3) << i;
}

TEST(SprocketNode, JitterStaysWithinItsRange)
{
    struct Case {
        float jitter;
        float lo, hi;
    };
    // The offset runs from 0 towards 0.05 × jitter on both axes, so a negative jitter moves the
    // other way and 0 gives no movement at all.
    for (const Case c : {Case{0, 0, 0}, Case{1, 0, 0.05f}, Case{-1, -0.05f, 0}}) {
        SprocketNode node;
        node.setRandomSource(std::make_shared<RandomSource>(4));
        node.updateAttribute("sprocket_jitter", AttributeValue::makeFloat(c.jitter, 0, 1));
        // encodeJitter draws a new offset on each call, so repeating it tests the range over many
        // draws.
        for (int i = 0; i < 50; ++i) {
            node.encodeJitter();
            // size @0, position @8, radius @16, colours @32 @48, jitter @64, lock @72
            const auto offset = read<Float2>(node.argumentBytes(), 64);
            ASSERT_GE(offset.x, c.lo);
            ASSERT_LE(offset.x, c.hi);
            ASSERT_GE(offset.y, c.lo);
            ASSERT_LE(offset.y, c.hi);
        }
    }
    SprocketNode fresh;
    const auto b = fresh.argumentBytes();
    EXPECT_EQ(read<Float2>(b, 0), (Float2{0.12f, 0.07f}));
    EXPECT_EQ(read<float>(b, 16), 0.1f);
    EXPECT_EQ(read<Float4>(b, 48), (Float4{0.83f, 0.43f, 0.17f, 1}));
    // No attributes at all: the offset stays as it was.
    SprocketNode empty(AttributeMap{});
    const auto before = empty.argumentBytes();
    empty.encodeJitter();
    EXPECT_EQ(empty.argumentBytes(), before);
}

TEST(SprocketNode, DrawsItsLayerOverThePictureAndBlursOnlyWhenSoft)
{
    SprocketNode node;
    // Jitter is turned off so that the hole stays where the sampled pixels expect it.
    node.updateAttribute("sprocket_jitter", AttributeValue::makeFloat(0, 0, 1));
    node.updateAttribute("sprocket_size", AttributeValue::makeFloat2({0.5f, 0.5f}, {0, 0}, {1, 1}));
    const std::size_t w = 32, h = 32;
    const auto src = makeBGRA(w, h, std::vector<std::uint8_t>(w * h * 4, 255)), dst = makeBGRA(w, h);
    auto config = makeConfig(w, h);
    gpu::PassLog log;
    {
        gpu::PassLogScope scope(log);
        ASSERT_TRUE(node.renderChecked(src, dst, config));
    }
    run(config);
    EXPECT_EQ(log.count(), 2u) << "sprocket then over, no blur at softness 0";
    const auto got = bytesOf(dst);
    // The middle is the hole (black background), the corner the white picture.
    EXPECT_EQ(got[(16 * w + 16) * 4], 0);
    EXPECT_EQ(got[0], 255);
    node.updateAttribute("sprocket_blur", AttributeValue::makeFloat(0.3f, 0, 1));
    // Without this, the two passes of the first render would still be counted, and the check for
    // more than two could pass with no blur at all.
    log.clear();
    auto again = makeConfig(w, h);
    {
        gpu::PassLogScope scope(log);
        ASSERT_TRUE(node.renderChecked(src, dst, again));
    }
    run(again);
    EXPECT_GT(log.count(), 2u);
    // As a generator: the raw layer at texture 0.
    const auto layer = makeBGRA(w, h);
    log.clear();
    auto third = makeConfig(w, h);
    {
        gpu::PassLogScope scope(log);
        // Called without a source picture, the node draws its layer straight into the destination
        // in a single pass, leaving out the over step that the filter form adds.
        node.render(layer, third);
    }
    run(third);
    ASSERT_EQ(log.count(), 1u);
    EXPECT_EQ(log.passes()[0].textureIndices(), (std::vector<std::size_t>{0}));
    EXPECT_EQ(bytesOf(layer)[0 + 3], 0) << "transparent outside the hole";
}

TEST(RoundedOverlayEffectNode, PassesTheNoiseKeysToItsOverlayNoise)
{
    // Of the three keys, the corner radius stays with the overlay itself, the noise pulse is
    // handed on to the inner noise node and the unknown one is dropped. The intensity, which is
    // not given here, takes the default of 0.5.
    RoundedOverlayEffectNode node({{"roundedOverlay_cornerRadius", AttributeValue::makeFloat(0.2f, 0, 1)},
                                   {"roundedOverlay_noisePulse", AttributeValue::makeFloat(0.9f, 0, 1)},
                                   {"unknown", AttributeValue::makeFloat(0.1f, 0, 1)}});
    EXPECT_EQ(read<float>(node.argumentBytes(), 0), 0.2f);
    EXPECT_EQ(node.overlayNoiseNode().attribute("roundedOverlay_noisePulse")->as<float>(), 0.9f);
    EXPECT_EQ(node.overlayNoiseNode().attribute("roundedOverlay_noiseIntensity")->as<float>(), 0.5f);
    EXPECT_FALSE(node.overlayNoiseNode().attribute("unknown"));
    EXPECT_EQ(node.overlayNoiseNode().getAttributeName("roundedOverlay_noiseSizeKey"), "Border Texture");
    const auto src = makeBGRA(16, 16, std::vector<std::uint8_t>(1024, 180)), dst = makeBGRA(16, 16);
    auto config = makeConfig(16, 16);
    gpu::PassLog log;
    {
        gpu::PassLogScope scope(log);
        ASSERT_TRUE(node.renderChecked(src, dst, config));
    }
    run(config);
    // The noise pass must follow the overlay pass, as it works on the border that the overlay has
    // drawn.
    EXPECT_EQ(kernelsOf(log), (std::vector<std::string>{"roundedOverlayKernel", "overlayNoiseKernel"}));
    const auto got = bytesOf(dst);
    EXPECT_EQ(got[0], 0) << "the corner is outside the window";
    // The centre keeps the source value exactly, so neither the overlay nor its noise changes the
    // picture in the middle of the window.
    EXPECT_EQ(got[(8 * 16 + 8) * 4], 180);
}

}  // namespace
}  // namespace patinor
