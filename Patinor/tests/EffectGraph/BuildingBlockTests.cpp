/*
 * Checks small effect nodes in two ways: by the argument bytes and buffer slots they encode, and
 * by the pixels they leave in the destination. Each render call encodes into the command buffer of
 * a frame config while a pass log listens, and the pixel checks wait until run(config) has been
 * called on that config. The later tests leave the nodes out and dispatch kernels by name, then
 * compare the bytes with a scalar reference fed the same inputs and parameters. Expected pixels
 * are written as RGBA and reordered by a helper, because the textures hold BGRA.
 */
#include "EffectGraphSupport.h"

#include <Patinor/EffectGraph/BuildingBlockNodes.h>

#include <Platform/GPU/EffectKernels.h>
#include <Platform/GPU/PassLog.h>

namespace patinor {
namespace {

using namespace testing_support;
namespace gpu = platform::gpu;

TEST(LevelNodeArguments, EncodesItsThreeFloatsAtBufferZero)
{
    LevelNode level(0.78f, 4.0f, 1.0f);
    // Three 4-byte floats lie back to back, hence the offsets 0, 4 and 8. The values are copied
    // and not computed, so exact comparison is right here.
    const auto bytes = level.argumentBytes();
    EXPECT_EQ(read<float>(bytes, 0), 0.78f);
    EXPECT_EQ(read<float>(bytes, 4), 4.0f);  // outside the descriptive range, kept
    EXPECT_EQ(read<float>(bytes, 8), 1.0f);
    EXPECT_EQ(level.getAttributeName(LevelNode::contrastKey), "Contrast");
    // An unknown key gives an empty result, not the key itself or an empty name.
    EXPECT_FALSE(level.getAttributeName("x"));

    const auto src = makeBGRA(2, 2), dst = makeBGRA(2, 2);
    auto config = makeConfig(2, 2);
    gpu::PassLog log;
    {
        // The inner braces end the scope before the log is read, so the count covers this one
        // render call.
        gpu::PassLogScope scope(log);
        level.render(src, dst, config);
    }
    ASSERT_EQ(log.count(), 1u);
    // The whole list of bound slots is compared, so an extra binding fails the test just as a
    // missing one does.
    EXPECT_EQ(log.passes()[0].bufferIndices(), (std::vector<std::size_t>{0}));
    EXPECT_EQ(read<float>(log.passes()[0].buffers[0]->bytes, 0), 0.78f);
    run(config);
}

TEST(ThresholdNodeArguments, DefaultHalfAtBufferTwo)
{
    ThresholdNode threshold;
    // A default-built node already has its value in the argument block; no updateAttribute call is
    // needed first.
    EXPECT_EQ(read<float>(threshold.argumentBytes(), 0), 0.5f);
    EXPECT_EQ(threshold.getAttributeName("threshold_value"), "Threshold Value");
    EXPECT_FALSE(threshold.getAttributeName("other"));
    const auto t = makeBGRA(2, 2);
    auto config = makeConfig(2, 2);
    gpu::PassLog log;
    {
        gpu::PassLogScope scope(log);
        // One texture serves as source and destination, which is fine here because the test looks
        // at the bindings and not at the pixels.
        threshold.render(t, t, config);
    }
    ASSERT_EQ(log.count(), 1u);
    EXPECT_EQ(log.passes()[0].bufferIndices(), (std::vector<std::size_t>{2}));
    run(config);
}

// Pixels given as (r, g, b, a) bytes; textures hold BGRA.
std::vector<std::uint8_t> bgra(std::initializer_list<std::array<int, 4>> rgba)
{
    std::vector<std::uint8_t> out;
    // Red and blue change places while green and alpha stay: {10, 20, 30, 255} becomes the bytes
    // 30, 20, 10, 255. Pixels follow one another without padding, and the casts expect values from
    // 0 to 255.
    for (const auto &p : rgba)
        out.insert(out.end(), {std::uint8_t(p[2]), std::uint8_t(p[1]), std::uint8_t(p[0]), std::uint8_t(p[3])});
    return out;
}

// One blend with its two input pixels and the pixel it must give, all in RGBA. `make` is a plain
// function pointer, so the node is built when its test runs and not when the table is set up.
struct BlendCase {
    const char *name;
    std::shared_ptr<ComputeNode> (*make)();
    std::array<int, 4> first, second, expected;
};
// GoogleTest finds this through argument-dependent lookup. Without it a failing case would be
// printed as the raw bytes of the struct.
void PrintTo(const BlendCase &c, std::ostream *os) { *os << c.name; }

// Every instantiation has the same signature, whatever node it builds, which lets BlendCase store
// it as a function pointer.
template<typename N>
std::shared_ptr<ComputeNode> makeNode() { return std::make_shared<N>(); }

class Blends : public testing::TestWithParam<BlendCase> {};

// Hand-computed: a = (0.4, 0.2, 1.0, 0.6) ≈ (102, 51, 255, 153), b = (0.6, 0.8, 0.2, 0.5) ≈ (153, 204, 51, 128).
TEST_P(Blends, GiveTheHandComputedPixel)
{
    const auto &c = GetParam();
    auto node = c.make();
    // The table hands out ComputeNode pointers, so render is reached through a dynamic cast. The
    // assertion stops the test before a node without this interface would be called through null.
    auto *renderable = dynamic_cast<MultiInputRenderable *>(node.get());
    ASSERT_NE(renderable, nullptr);
    const auto a = makeBGRA(1, 1, bgra({c.first})), b = makeBGRA(1, 1, bgra({c.second})), dst = makeBGRA(1, 1);
    auto config = makeConfig(1, 1);
    // Source order matters because some blends are not symmetric. Subtract takes the second from
    // the first: blue gives 255 − 51 = 204, while red, 102 − 153, clamps to 0.
    renderable->render({a, b}, dst, config);
    run(config);
    const auto got = bytesOf(dst);
    const auto want = bgra({c.expected});
    // Both sides are in BGRA order, so byte 0 is blue and byte 3 is alpha in a failure message.
    // The tolerance of one step covers rounding in the hand calculation.
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(got[i], want[i], 1) << "byte " << i;
}

// Alpha follows a different rule from blend to blend: addR and atop give the second's 128,
// subtract, multiply and screen keep the first's 153, and addRGBA adds both, 100 + 128 = 228. The
// lambda turns each name into part of a test name, so names must be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(
    Cases, Blends,
    testing::Values(
        // addR: the picture (second) with the first's red added to each colour channel: 153 + 102,
        // 204 + 102, 51 + 102, the picture's alpha
        BlendCase{"addR", makeNode<AddRNode>, {102, 51, 255, 153}, {153, 204, 51, 128}, {255, 255, 153, 128}},
        BlendCase{"addRGBA", makeNode<AddRGBANode>, {102, 51, 25, 100}, {100, 50, 51, 128}, {202, 101, 76, 228}},
        BlendCase{"subtract", makeNode<SubtractNode>, {102, 51, 255, 153}, {153, 20, 51, 128}, {0, 31, 204, 153}},
        // 0.4 × 0.6 = 0.24 → 61.2; 0.2 × 0.8 = 0.16 → 40.8; 1 × 0.2 → 51
        BlendCase{"multiply", makeNode<MultiplyNode>, {102, 51, 255, 153}, {153, 204, 51, 128}, {61, 41, 51, 153}},
        // 1 − 0.6 × 0.4 = 0.76 → 193.8; 1 − 0.8 × 0.2 = 0.84 → 214.2; 1
        BlendCase{"screen", makeNode<ScreenNode>, {102, 51, 255, 153}, {153, 204, 51, 128}, {194, 214, 255, 153}},
        // over: s + d (1 − 0.6): 0.4 + 0.6 × 0.4 = 0.64 → 163.2; 0.2 + 0.32 = 0.52 → 132.6;
        // 1 + 0.08 → 255; 0.6 + 0.5 × 0.4 = 0.8 → 204
        BlendCase{"over", makeNode<OverNode>, {102, 51, 255, 153}, {153, 204, 51, 128}, {163, 133, 255, 204}},
        // atop: s·αd + d(1 − αs): 0.4 × 0.502 + 0.24 = 0.4408 → 112.4; 0.1004 + 0.32 = 0.4204 → 107.2;
        // 0.502 + 0.08 = 0.582 → 148.4; αd 0.502 → 128
        BlendCase{"atop", makeNode<AtopNode>, {102, 51, 255, 153}, {153, 204, 51, 128}, {112, 107, 148, 128}},
        // soft light, b ≤ 0.5: a − (1 − 2b) a (1 − a); b > 0.5: a + (2b − 1)(D(a) − a)
        // r: a 0.4, b 0.6: D = sqrt(0.4) = 0.6325 → 0.4 + 0.2 × 0.2325 = 0.4465 → 113.9
        // g: a 0.2, b 0.8: D = ((3.2 − 12) 0.2 + 4) 0.2 = 0.448 → 0.2 + 0.6 × 0.248 = 0.3488 → 88.9
        // b: a 1, b 0.2: 1 − 0.6 × 0 = 1; α: a 0.6, b 0.502: 0.6 + 0.0039 × (0.7746 − 0.6) ≈ 0.6007 → 153.2
        BlendCase{"softLightRGBA", makeNode<SoftLightRGBANode>, {102, 51, 255, 153}, {153, 204, 51, 128},
                  {114, 89, 255, 153}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(BlendNodes, AWrongNumberOfSourcesEncodesNoPass)
{
    MultiplyNode node;
    // A blend without parameters has no attributes at all, which is not the same as an empty map.
    EXPECT_FALSE(node.attributes());
    const auto t = makeBGRA(2, 2);
    auto config = makeConfig(2, 2);
    gpu::PassLog log;
    {
        gpu::PassLogScope scope(log);
        // One source is too few for a two-input blend and three are too many. Both calls must
        // return without encoding, so the count over the two is zero.
        node.render({t}, t, config);
        node.render({t, t, t}, t, config);
    }
    EXPECT_EQ(log.count(), 0u);
}

TEST(MixNodes, PassTheirValueInlineAndSkipOtherKinds)
{
    LumaMixNode luma;
    NoiseMixNode noise;
    EXPECT_EQ(luma.getAttributeName("lumaMix_value"), "Mix Value");
    EXPECT_FALSE(luma.getAttributeName("noiseMix_fade"));
    EXPECT_EQ(noise.title(), "Noise Mix");
    // fade 0.5 halfway: (100 + 200) / 2 = 150
    const auto a = makeBGRA(1, 1, bgra({{100, 100, 100, 255}})), b = makeBGRA(1, 1, bgra({{200, 200, 200, 255}}));
    const auto dst = makeBGRA(1, 1);
    auto config = makeConfig(1, 1);
    gpu::PassLog log;
    {
        gpu::PassLogScope scope(log);
        noise.render({a, b}, dst, config);
        // A bool now sits under the key of a float. The luma mix has no number to pass to its
        // kernel, so the render after this encodes nothing.
        luma.updateAttribute(LumaMixNode::lumaMixValueKey, AttributeValue::makeBool(true));
        luma.render({a, b}, dst, config);
        noise.render({a}, dst, config);
    }
    // Three renders leave one pass: the luma mix holds the wrong kind of value and the last call
    // has one source. The 0.5 read below is the default fade of the noise mix, as nothing here
    // sets it.
    ASSERT_EQ(log.count(), 1u);
    EXPECT_EQ(log.passes()[0].bufferIndices(), (std::vector<std::size_t>{0}));
    EXPECT_EQ(read<float>(log.passes()[0].buffers[0]->bytes, 0), 0.5f);
    run(config);
    EXPECT_EQ(bytesOf(dst), bgra({{150, 150, 150, 255}}));
}

TEST(ColorGenerator, FillsWithItsColourFromBufferTwo)
{
    ColorGeneratorNode white(1, 1, 1, 1);
    const auto stored = white.attribute(ColorGeneratorNode::colorKey);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->as<Float4>(), (Float4{1, 1, 1, 1}));
    // The range comes back as a pair of variants, so the Float4 alternative must be picked out
    // before it can be compared.
    EXPECT_EQ(std::get<Float4>(stored->valueRange()->second), (Float4{1, 1, 1, 1}));

    ColorGeneratorNode node(1.0, 0.5, 0.0, 1.0);
    const auto dst = makeBGRA(3, 2);
    auto config = makeConfig(3, 2);
    gpu::PassLog log;
    {
        gpu::PassLogScope scope(log);
        node.render(dst, config);
    }
    EXPECT_EQ(log.passes().at(0).bufferIndices(), (std::vector<std::size_t>{0, 2}));  // no UV map in this frame
    run(config);
    std::vector<std::uint8_t> want;
    // Six pixels for the 3 × 2 texture. The colour (1.0, 0.5, 0.0, 1.0) is stored blue first, and
    // 0.5 × 255 = 127.5 rounds up to 128.
    for (int i = 0; i < 6; ++i)
        want.insert(want.end(), {0, 128, 255, 255});
    EXPECT_EQ(bytesOf(dst), want);
}

TEST(Displace, WritesWeightsAndMovesPixels)
{
    DisplaceNode zero(0, 0);
    EXPECT_EQ(read<float>(zero.argumentBytes(), 0), 0.0f);
    EXPECT_EQ(read<float>(zero.argumentBytes(), 4), 0.0f);

    // Offsets (1.0, 0.5) with weights (0.25, 1) on a 4-pixel row: dx = 0.5 × 0.25 × 4 = 0.5,
    // rounded away from zero to one pixel to the right.
    DisplaceNode node(0.25f, 1.0f);
    const auto picture = makeBGRA(4, 1, bgra({{10, 0, 0, 255}, {20, 0, 0, 255}, {30, 0, 0, 255}, {40, 0, 0, 255}}));
    const auto offsets = makeBGRA(4, 1, std::vector<std::uint8_t>(16, 0));
    {
        std::vector<std::uint8_t> o;
        // By the same formula the green offset moves nothing: 128 / 255 ≈ 0.502, and 0.002 × 1 × 1
        // rounds to zero.
        for (int i = 0; i < 4; ++i)
            o.insert(o.end(), {0, 128, 255, 255});  // r 1.0, g 0.502
        ASSERT_TRUE(offsets->replaceRegion(gpu::Region{{0, 0, 0}, {4, 1, 1}}, 0, o.data(), 16).has_value());
    }
    const auto dst = makeBGRA(4, 1);
    auto config = makeConfig(4, 1);
    gpu::PassLog log;
    {
        gpu::PassLogScope scope(log);
        node.render({picture, offsets}, dst, config);
        // Without the offsets texture there is nothing to displace by, so this call adds no pass
        // and the count stays at one.
        node.render({picture}, dst, config);
    }
    ASSERT_EQ(log.count(), 1u);
    EXPECT_EQ(log.passes()[0].bufferIndices(), (std::vector<std::size_t>{0}));
    run(config);
    // Each pixel takes the value of its right neighbour. The last one would read column 4, which
    // is clamped to column 3, so 40 appears twice.
    EXPECT_EQ(bytesOf(dst), bgra({{20, 0, 0, 255}, {30, 0, 0, 255}, {40, 0, 0, 255}, {40, 0, 0, 255}}));
}

// Kernel `name` over `textures` (bound at 0…) with the parameters at buffers 0 and 2, as
// the nodes dispatch it over a frame of w x h; and its scalar reference over copies.
void dispatchKernel(const std::string &name, const std::vector<TexturePtr> &textures, const float (&params)[4],
                    std::size_t w, std::size_t h)
{
    auto config = makeConfig(w, h);
    auto &core = MetalCore::shared();
    auto library = core.device()->makeDefaultLibrary(kShaderLibraryName);
    // `name` must be a function of this library, since both lookups are dereferenced on the spot.
    auto pipeline = core.device()->makeComputePipelineState(*(*library)->makeFunction(name));
    ASSERT_TRUE(pipeline.has_value());
    auto encoder = *config.commandBuffer->makeComputeCommandEncoder();
    encoder->setComputePipelineState(*pipeline);
    for (std::size_t i = 0; i < textures.size(); ++i)
        encoder->setTexture(textures[i], i);
    // Kernels differ in where they read their parameters: the level, noise mix and displace nodes
    // use slot 0, threshold and solid colour slot 2. Binding both lets one helper serve them all.
    encoder->setBytes(params, sizeof params, 0);
    encoder->setBytes(params, sizeof params, 2);
    // Whole groups are dispatched, so the grid can run past the frame. With groups of 32 × 32, a
    // 301 × 67 frame needs 10 × 3 groups, a grid of 320 × 96.
    encoder->dispatchThreadgroups(config.threadgroupSize.groupCount, config.threadgroupSize.threadCount);
    // Metal requires an encoder to be ended before its command buffer is committed.
    encoder->endEncoding();
    run(config);
}
void runReference(const std::string &name, const std::vector<gpu::TextureAccess> &views, const float (&params)[4],
                  std::size_t w, std::size_t h)
{
    gpu::BoundArguments args;
    for (std::size_t i = 0; i < views.size(); ++i)
        args.textures[i] = views[i];
    // `params` is a reference to an array, so sizeof gives 16 bytes. Declared as a pointer it
    // would give the size of the pointer.
    std::vector<std::byte> p(sizeof params);
    std::memcpy(p.data(), params, sizeof params);
    args.buffers[0] = p;
    args.buffers[2] = p;
    // The reference walks the exact frame while the dispatch covers whole groups. Equal results
    // therefore also mean that threads beyond the edge leave no mark.
    ASSERT_TRUE(gpu::runEffectKernelReference(name, args, gpu::Size{w, h, 1}));
}

// Every kernel, tiled over a frame larger than a tile, equals its scalar reference to
// the byte, in both channel orders of 8-bit textures.
class KernelsAgainstReference : public testing::TestWithParam<const char *> {};

TEST_P(KernelsAgainstReference, SameBytes)
{
    // Copied into a std::string so that the comparisons below look at the characters and not at
    // the pointer.
    const std::string name = GetParam();
    constexpr std::size_t w = 301, h = 67;  // not a multiple of the groups or tiles
    std::vector<std::uint8_t> pa(w * h * 4), pb(w * h * 4);
    // A linear congruential generator modulo 2^32 with a fixed seed, so every run sees the same
    // bytes. The top byte is used because the low bits of such a generator repeat after short
    // periods. The seed carries on into `pb`, which gives the two inputs different content.
    std::uint32_t seed = 12345;
    for (auto &v : pa)
        v = static_cast<std::uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24);
    for (auto &v : pb)
        v = static_cast<std::uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24);
    // For the solid colour kernel these are a colour whose green, 1.8, lies above 1, so both sides
    // must also agree on clamping.
    const float params[4] = {0.7f, 1.8f, 0.6f, 0.9f};
    // The same raw bytes are read in both orders, so red and blue trade places between the rounds.
    // A kernel that uses the red channel must follow the format and not the byte position.
    for (const auto format : {gpu::PixelFormat::bgra8Unorm, gpu::PixelFormat::rgba8Unorm}) {
        SCOPED_TRACE(gpu::pixelFormatInfo(format).name);
        const auto a = makeBGRA(w, h, pa, format), b = makeBGRA(w, h, pb, format), dst = makeBGRA(w, h, {}, format);
        // The output is bound after the inputs: at 0 for the generator, at 1 for one-input kernels
        // and at 2 for the rest.
        const bool generator = name == "solidColorKernel";
        const bool oneInput = name == "levelKernel" || name == "thresholdKernel";
        dispatchKernel(name, generator ? std::vector<TexturePtr>{dst} : oneInput ? std::vector<TexturePtr>{a, dst}
                                                                                 : std::vector<TexturePtr>{a, b, dst},
                       params, w, h);
        // The reference writes into `out` through a CPU copy of the inputs.
        std::vector<std::uint8_t> ca = pa, cb = pb, out(w * h * 4);
        // The view is built on a raw pointer, so the vectors must neither be resized nor go out of
        // scope before the reference has run. Its last two arguments are the bytes per row, 301 ×
        // 4 = 1204, and per image, 1204 × 67 = 80668.
        const auto view = [&](std::vector<std::uint8_t> &bytes) {
            return gpu::TextureAccess(reinterpret_cast<std::byte *>(bytes.data()), format, w, h, 1, w * 4, w * h * 4);
        };
        runReference(name, generator ? std::vector{view(out)} : oneInput ? std::vector{view(ca), view(out)}
                                                                         : std::vector{view(ca), view(cb), view(out)},
                     params, w, h);
        EXPECT_EQ(bytesOf(dst), out);
    }
}

// The blends with a single-channel 8-bit first input (the tape noise, dust and grain
// layers) over an 8-bit picture, tiled over a frame larger than a tile: the bytes of
// the scalar reference.
TEST(MixedFormatBlends, ASingleChannelLayerOverThePictureGivesTheReferenceBytes)
{
    constexpr std::size_t w = 301, h = 67;
    std::vector<std::uint8_t> layer(w * h), picture(w * h * 4);
    std::uint32_t seed = 777;
    // The seed is not reset between the two, so the layer and the picture hold unrelated bytes.
    for (auto *bytes : {&layer, &picture})
        for (auto &v : *bytes)
            v = static_cast<std::uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24);
    const float params[4] = {0.7f, 1.8f, 0.6f, 0.9f};
    for (const char *name : {"addRKernel", "addRGBAKernel", "subtractKernel", "multiplyKernel", "softLightRGBAKernel",
                             "screenKernel", "atopKernel", "overKernel", "softLightRKernel", "hardLightRKernel"}) {
        SCOPED_TRACE(name);
        // Metal reads an r8Unorm texel as (r, 0, 0, 1), so these blends see a first source that is
        // opaque and has no green or blue. The upload uses a stride of w bytes, one per pixel.
        auto made = MetalCore::shared().device()->makeTexture(gpu::TextureDescriptor::texture2D(
            gpu::PixelFormat::r8Unorm, w, h, gpu::TextureUsage::shaderRead | gpu::TextureUsage::shaderWrite));
        ASSERT_TRUE(made.has_value());
        const TexturePtr a = *made;
        ASSERT_TRUE(a->replaceRegion(gpu::Region{{0, 0, 0}, {w, h, 1}}, 0, layer.data(), w).has_value());
        const auto b = makeBGRA(w, h, picture), dst = makeBGRA(w, h);
        dispatchKernel(name, {a, b, dst}, params, w, h);
        std::vector<std::uint8_t> ca = layer, cb = picture, out(w * h * 4);
        // Format and stride go together in each view: w bytes a row for the layer, w * 4 for the
        // picture and the output. The order is that of the textures bound in the dispatch.
        runReference(name,
                     {gpu::TextureAccess(reinterpret_cast<std::byte *>(ca.data()), gpu::PixelFormat::r8Unorm, w, h, 1, w,
                                         w * h),
                      gpu::TextureAccess(reinterpret_cast<std::byte *>(cb.data()), gpu::PixelFormat::bgra8Unorm, w, h, 1,
                                         w * 4, w * h * 4),
                      gpu::TextureAccess(reinterpret_cast<std::byte *>(out.data()), gpu::PixelFormat::bgra8Unorm, w, h, 1,
                                         w * 4, w * h * 4)},
                     params, w, h);
        EXPECT_EQ(bytesOf(dst), out);
    }
}

// A kernel added here must also fit the split by input count in the test: any name other than the
// solid colour, level and threshold kernels is given two inputs.
INSTANTIATE_TEST_SUITE_P(All, KernelsAgainstReference,
                         testing::Values("levelKernel", "thresholdKernel", "addRKernel", "addRGBAKernel",
                                         "subtractKernel", "multiplyKernel", "softLightRGBAKernel", "screenKernel",
                                         "atopKernel", "overKernel", "softLightRKernel", "hardLightRKernel",
                                         "noiseMixKernel", "lumaMixKernel", "solidColorKernel", "displaceKernel"));

}  // namespace
}  // namespace patinor
