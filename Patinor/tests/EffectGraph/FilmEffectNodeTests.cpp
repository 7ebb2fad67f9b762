// Bloom's passes, chroma damage's round trip, the grain caches and replay, dust's
// sub-node steering and its validated speed, and renders that repeat for one seed.
#include "EffectNodeTestSupport.h"

#include <Patinor/EffectGraph/FilmEffectNodes.h>
#include <Patinor/EffectGraph/LookEffectNodes.h>

#include <Platform/GPU/PassLog.h>

#include <atomic>
#include <random>
#include <thread>

namespace patinor {
namespace {

using namespace testing_support;
namespace gpu = platform::gpu;




// The pass log is open only while renderChecked runs and closes before run, so the passes are
// recorded as they are encoded. One node renders twice here, which lets the second half check what
// an attribute change alters and what carries over.
TEST(BloomEffect, ThresholdThenBlurThenBloom)
{
    BloomEffectNode node;
    const std::size_t w = 40, h = 24;
    const auto src = makeBGRA(w, h, randomBGRA(w, h, 1)), dst = makeBGRA(w, h);
    auto config = makeConfig(w, h);
    gpu::PassLog log;
    {
        gpu::PassLogScope scope(log);
        ASSERT_TRUE(node.renderChecked(src, dst, config));
    }
    run(config);
    const auto names = kernelsOf(log);
    // Three is the least that gives a threshold, one blur and a bloom. The assertion also stops
    // the test before front() and back() are called on an empty list.
    ASSERT_GE(names.size(), 3u);
    EXPECT_EQ(names.front(), "thresholdKernel");
    EXPECT_EQ(names.back(), "bloomKernel");
    const auto blur = node.blurTexture();
    ASSERT_TRUE(blur);
    // Between them only the blur, in place on the scratch texture.
    for (std::size_t i = 1; i + 1 < names.size(); ++i) {
        EXPECT_NE(names[i], "thresholdKernel");
        EXPECT_NE(names[i], "bloomKernel");
    }
    const auto passes = log.passes();
    // The scratch texture links the passes: the threshold writes it in slot 1 and the bloom reads
    // it in slot 2, beside the untouched source in slot 0 and the destination in slot 1.
    EXPECT_EQ(passes.front().textures[1], blur);
    EXPECT_EQ(passes.back().textures[0], src);
    EXPECT_EQ(passes.back().textures[1], dst);
    EXPECT_EQ(passes.back().textures[2], blur);
    EXPECT_EQ(read<float>(passes.front().buffers[2]->bytes, 0), 0.5f);

    // The threshold attribute reaches the bloom kernel only.
    node.updateAttribute("bloom_threshold", AttributeValue::makeFloat(0.8f, 0, 1));
    auto again = makeConfig(w, h);
    // Without clearing, front() would still be the first render's threshold pass and the check on
    // its buffer would prove nothing about the update.
    log.clear();
    {
        gpu::PassLogScope scope(log);
        ASSERT_TRUE(node.renderChecked(src, dst, again));
    }
    run(again);
    const auto second = log.passes();
    EXPECT_EQ(read<float>(second.front().buffers[2]->bytes, 0), 0.5f);
    EXPECT_EQ(read<float>(second.back().buffers[2]->bytes, 8), 0.8f);
    // A second render of the same size keeps the same scratch texture instead of making another.
    EXPECT_EQ(node.blurTexture(), blur);
    // A bloom only adds light.
    const auto in = bytesOf(src), out = bytesOf(dst);
    for (std::size_t i = 0; i < in.size(); ++i)
        ASSERT_GE(out[i], in[i]) << i;
}

// The render overwrites its source, so everything is compared with the kept bytes and never with
// the source read back.
TEST(ChromaDamageEffect, RecombinesIntoTheDestinationAndUsesTheSourceAsScratch)
{
    const std::size_t w = 32, h = 16;
    const auto bytes = randomBGRA(w, h, 4);
    // Intensity 0 leaves the chroma where it was: the round trip through BT.709 luma and
    // colour differences (8-bit planes) is within two codes of the picture.
    ChromaDamageEffectNode still({{"chromaDamage_intensity", AttributeValue::makeFloat(0.0f, 0, 1)}});
    const auto src = makeBGRA(w, h, bytes), dst = makeBGRA(w, h);
    auto config = configAt(w, h, 1.0f);
    gpu::PassLog log;
    {
        gpu::PassLogScope scope(log);
        ASSERT_TRUE(still.renderChecked(src, dst, config));
    }
    run(config);
    EXPECT_EQ(kernelsOf(log), (std::vector<std::string>{"rgbToChromaLumaKernel", "chromaDamageKernel", "chromaLumaToRGBKernel"}));
    const auto out = bytesOf(dst);
    int worst = 0;
    // Every fourth byte is alpha, which is left out: only blue, green and red take part in the
    // colour round trip.
    for (std::size_t i = 0; i < out.size(); ++i)
        if (i % 4 != 3)
            worst = std::max(worst, std::abs(int(out[i]) - int(bytes[i])));
    EXPECT_LE(worst, 2);
    EXPECT_NE(bytesOf(src), bytes) << "the source holds the chroma now";

    // Damage moves the colour.
    ChromaDamageEffectNode damaged({{"chromaDamage_intensity", AttributeValue::makeFloat(1.0f, 0, 1)}});
    // Fresh textures are needed because the first render left chroma in its source; reusing it
    // would feed damaged input to the second node.
    const auto src2 = makeBGRA(w, h, bytes), dst2 = makeBGRA(w, h);
    auto config2 = configAt(w, h, 1.0f);
    ASSERT_TRUE(damaged.renderChecked(src2, dst2, config2));
    run(config2);
    // The comparison is with the undamaged render, not the original bytes, so the round trip's own
    // rounding cannot pass for damage.
    EXPECT_NE(bytesOf(dst2), out);
}

// One frame of grain over a picture of w × h.
void renderFrame(ParametricEffectNode &node, const TexturePtr &src, const TexturePtr &dst, float time,
                 gpu::PassLog *log = nullptr)
{
    // The size comes from the source, so a test changes the picture size just by passing larger
    // textures.
    auto config = configAt(src->width(), src->height(), time);
    if (log) {
        gpu::PassLogScope scope(*log);
        // A failed ASSERT returns from this helper only; the calling test carries on with its next
        // line.
        ASSERT_TRUE(node.renderChecked(src, dst, config));
    } else {
        ASSERT_TRUE(node.renderChecked(src, dst, config));
    }
    run(config);
}

std::size_t count(const gpu::PassLog &log, const std::string &kernel)
{
    const auto names = kernelsOf(log);
    // std::count returns a signed number; the cast lets callers compare it with unsigned literals
    // such as 1u.
    return static_cast<std::size_t>(std::count(names.begin(), names.end(), kernel));
}

TEST(GrainEffect, GeneratesFifteenTexturesThenReplaysThem)
{
    GrainEffectNode node;
    node.setRandomSource(std::make_shared<RandomSource>(5));
    const auto src = makeBGRA(24, 16, randomBGRA(24, 16, 2)), dst = makeBGRA(24, 16);
    gpu::PassLog log;
    for (int frame = 0; frame < 20; ++frame) {
        // Cleared for each frame so that the counts below are per frame: frames 0 to 14 generate
        // one texture each, frames 15 to 19 generate none.
        log.clear();
        renderFrame(node, src, dst, 0.0333f * frame, &log);
        EXPECT_EQ(count(log, "grainKernel"), frame < 15 ? 1u : 0u) << frame;
        EXPECT_EQ(count(log, "noiseMixKernel"), 1u);
    }
    EXPECT_EQ(node.noiseCache->count(), 15u);
    // The frame counter keeps going during replay, so it reads 20 while the cache stays at 15.
    EXPECT_EQ(node.frameCount(), 20u);
    // A new scale, or a picture of another size, generates anew.
    node.updateAttribute("grain_scale", AttributeValue::makeFloat(0.9f, 0, 1));
    log.clear();
    renderFrame(node, src, dst, 1.0f, &log);
    EXPECT_EQ(count(log, "grainKernel"), 1u);
    // These frames fill the cache again: the frame above made texture 1, fourteen of these make
    // the rest and the last one replays. The node is then replaying, so a grain pass after this
    // can only come from the new size.
    for (int frame = 0; frame < 15; ++frame)
        renderFrame(node, src, dst, 1.0f + 0.0333f * frame);
    const auto big = makeBGRA(30, 20), bigDst = makeBGRA(30, 20);
    log.clear();
    renderFrame(node, big, bigDst, 2.0f, &log);
    EXPECT_EQ(count(log, "grainKernel"), 1u);
    // A count of 1 shows the old textures were dropped; had the new one been appended, there would
    // be more than 15.
    EXPECT_EQ(node.noiseCache->count(), 1u);
}

TEST(GrainEffect, ACacheEmptiedDuringReplayGeneratesAnew)
{
    GrainEffectNode node;
    const auto src = makeBGRA(8, 8), dst = makeBGRA(8, 8);
    // Fifteen frames fill the cache and the sixteenth replays, so the clear below hits a node that
    // is already past generating.
    for (int frame = 0; frame < 16; ++frame)
        renderFrame(node, src, dst, 0.0333f * frame);
    node.noiseCache->clear();  // as the chain's cache clearing does, from anywhere
    gpu::PassLog log;
    renderFrame(node, src, dst, 1.0f, &log);
    EXPECT_EQ(count(log, "grainKernel"), 1u);
}

TEST(GrainEffect, RendersWhileAnotherThreadClearsItsCache)
{
    GrainEffectNode grain;
    Grain2EffectNode grain2;
    const auto src = makeBGRA(16, 16, randomBGRA(16, 16, 3)), dst = makeBGRA(16, 16);
    // Atomic because the test thread writes it while the clearer reads it. It and the nodes are
    // captured by reference, so they must outlive the join.
    std::atomic<bool> done{false};
    std::thread clearer([&] {
        while (!done.load()) {
            grain.noiseCache->clear();
            grain2.noiseCache->clear();
            std::this_thread::yield();
        }
    });
    for (int frame = 0; frame < 40; ++frame) {
        auto config = configAt(16, 16, 0.0333f * frame);
        // EXPECT, not ASSERT: an early return would destroy a thread that is still joinable, and
        // that ends the whole program.
        EXPECT_TRUE(grain.renderChecked(src, dst, config));
        EXPECT_TRUE(grain2.renderChecked(src, dst, config));
        run(config);
    }
    // Must be set before join, or the clearer never leaves its loop and join waits for ever.
    done = true;
    clearer.join();
}

// The blur value is 0.3 times the size: 0.5 gives 0.15 and 1.0 gives 0.3. It must follow both a
// size given to the constructor and a later update.
TEST(GrainEffect, SizeSteersTheBlur)
{
    GrainEffectNode fresh;
    EXPECT_EQ(fresh.blurNode().attribute("blur_value")->as<float>(), 0.0f);
    GrainEffectNode sized({{"grain_size", AttributeValue::makeFloat(0.5f, 0, 1)}});
    EXPECT_FLOAT_EQ(*sized.blurNode().attribute("blur_value")->as<float>(), 0.15f);
    sized.updateAttribute("grain_size", AttributeValue::makeFloat(1.0f, 0, 1));
    EXPECT_FLOAT_EQ(*sized.blurNode().attribute("blur_value")->as<float>(), 0.3f);
}

TEST(Grain2Effect, ReplaysItsTenTexturesInOrder)
{
    Grain2EffectNode node;
    const auto src = makeBGRA(16, 16), dst = makeBGRA(16, 16);
    for (int frame = 0; frame < 10; ++frame)
        renderFrame(node, src, dst, 0.0333f * frame);
    // Checked with ASSERT because the loop below dereferences cache entries 0 to 9.
    ASSERT_EQ(node.noiseCache->count(), 10u);
    // Twelve frames over ten textures make the index wrap: frames 10 and 11 must show textures 0
    // and 1 again. The time stays at 1.0, so the order cannot come from the clock.
    for (int frame = 0; frame < 12; ++frame) {
        gpu::PassLog log;
        renderFrame(node, src, dst, 1.0f, &log);
        ASSERT_EQ(log.count(), 1u) << "no grain kernel once the cache is full";
        EXPECT_EQ(log.passes()[0].functionName, "lumaMixKernel");
        EXPECT_EQ(log.passes()[0].textures[0], *node.noiseCache->at(std::size_t(frame) % 10)) << frame;
    }
}

TEST(FilmRollEffect, FramesJitterAndBordersAreBlack)
{
    FilmRollEffectNode node({{"filmRoll_jitter", AttributeValue::makeFloat(1.0f, 0, 1)}});
    const std::size_t w = 40, h = 80;
    const auto bytes = randomBGRA(w, h, 6);
    std::vector<std::uint8_t> first;
    bool moved = false;
    for (int frame = 0; frame < 8; ++frame) {
        // Same picture in new textures each time, so a difference between frames can only come
        // from the node and the time.
        const auto src = makeBGRA(w, h, bytes), dst = makeBGRA(w, h);
        auto config = configAt(w, h, frame / 24.0f);
        ASSERT_TRUE(node.renderChecked(src, dst, config));
        run(config);
        const auto out = bytesOf(dst);
        // Film size 0.5: black margins of 7.5 % of the width on each side.
        EXPECT_EQ(out[0], 0);
        // Green of the top row's last pixel, byte 39 × 4 + 1 = 157. At this width the margin is
        // 7.5 % of 40, or 3 pixels, so both corners lie inside it.
        EXPECT_EQ(out[(w - 1) * 4 + 1], 0);
        if (frame == 0)
            first = out;
        else
            moved = moved || out != first;
    }
    EXPECT_TRUE(moved) << "the strip jitters from frame to frame";
}

TEST(GrainMixes, AddSingleChannelGrainAroundItsMiddle)
{
    const std::size_t w = 37, h = 5;  // odd widths: every row's tail too
    const auto picture = randomBGRA(w, h, 12);
    // 97 is odd, so i × 97 mod 256 does not repeat within 256 steps: all 185 pixels get different
    // grain, both below and above the middle.
    std::vector<std::uint8_t> grain(w * h);
    for (std::size_t i = 0; i < grain.size(); ++i)
        grain[i] = static_cast<std::uint8_t>(i * 97 % 256);
    auto noise = *MetalCore::shared().device()->makeTexture(gpu::TextureDescriptor::texture2D(
        gpu::PixelFormat::r8Unorm, w, h, gpu::TextureUsage::shaderRead | gpu::TextureUsage::shaderWrite));
    // The last argument is the row stride: one byte per pixel, hence w.
    ASSERT_TRUE(noise->replaceRegion(gpu::Region{{0, 0, 0}, {w, h, 1}}, 0, grain.data(), w));
    NoiseMixNode noiseMix;
    LumaMixNode lumaMix;
    // The casts give the list a single element type, and the base pointer is compared with
    // &noiseMix below to choose the expected weight.
    for (MixNode *node : {static_cast<MixNode *>(&noiseMix), static_cast<MixNode *>(&lumaMix)}) {
        const auto src = makeBGRA(w, h, picture), dst = makeBGRA(w, h);
        auto config = makeConfig(w, h);
        // The order matters: grain first, picture second.
        node->render({noise, src}, dst, config);
        run(config);
        const auto out = bytesOf(dst);
        for (std::size_t i = 0; i < w * h; ++i) {
            const double r = picture[i * 4 + 2] / 255.0, g = picture[i * 4 + 1] / 255.0, b = picture[i * 4] / 255.0;
            // noise mix: fade ½; luma mix: 1 − ½ × the picture's luma
            const double weight =
                node == &noiseMix ? 0.5 : 1 - 0.5 * (0.2126 * r + 0.7152 * g + 0.0722 * b);
            // Grain in the middle adds nothing. Full grain at weight ½ adds 0.5 × 0.5 / 2 = 0.125,
            // about 32 codes; grain 0 takes away as much.
            const double add = (grain[i] / 255.0 - 0.5) * weight / 2;
            for (int ch = 0; ch < 3; ++ch) {
                const double want = std::clamp(picture[i * 4 + ch] / 255.0 + add, 0.0, 1.0) * 255;
                // Rounding to 8 bits is off by at most half a code; the extra 0.01 covers float
                // error.
                ASSERT_NEAR(out[i * 4 + ch], want, 0.51) << node->title() << " pixel " << i;
            }
            ASSERT_EQ(out[i * 4 + 3], picture[i * 4 + 3]);
        }
    }
}

// ---- dust -------------------------------------------------------------------------------

TEST(DustEffect, ItsAttributesSteerItsSubNodes)
{
    DustEffectNode fresh;
    EXPECT_FLOAT_EQ(*fresh.thresholdNode().attribute("threshold_value")->as<float>(), 0.9455f);
    EXPECT_EQ(fresh.noiseNode().attribute("noise_scale")->as<Float2>(), (Float2{13, 25}));
    EXPECT_EQ(fresh.frameInc(), 1u);
    EXPECT_TRUE(fresh.addsSpecks());
    EXPECT_TRUE(fresh.argumentBytes().empty() || fresh.orderedEncodingKeys().empty());

    struct Case {
        float speed;
        std::size_t frameInc;
    };
    // Speeds outside 0…1 (a stored 1.5, a negative one) are taken at the nearest end:
    // the frame step stays at least 1.
    for (const Case c : {Case{1.0f, 1}, Case{0.0f, 3}, Case{0.5f, 2}, Case{1.5f, 1}, Case{-4.0f, 3}}) {
        // The expected steps fit 3 − 2 × speed with the speed clamped first: 0 gives 3, 0.5 gives
        // 2, 1 gives 1. Unclamped, 1.5 would give 0.
        DustEffectNode node({{"dust_speed", AttributeValue::makeFloat(c.speed, 0, 1)}});
        EXPECT_EQ(node.frameInc(), c.frameInc) << c.speed;
        node.updateAttribute("dust_speed", AttributeValue::makeFloat(c.speed, 0, 1));
        EXPECT_EQ(node.frameInc(), c.frameInc) << c.speed;
    }
    DustEffectNode node;
    node.updateAttribute("dust_speed", AttributeValue::makeFloat(std::nanf(""), 0, 1));
    EXPECT_EQ(node.frameInc(), 1u) << "a value that is no number changes nothing";
    // The switch sits at 0.5: anything below subtracts specks, 0.5 itself adds them.
    node.updateAttribute("dust_color", AttributeValue::makeFloat(0.4f, 0, 1));
    EXPECT_FALSE(node.addsSpecks());
    node.updateAttribute("dust_color", AttributeValue::makeFloat(0.5f, 0, 1));
    EXPECT_TRUE(node.addsSpecks());
    // A name the node does not know is dropped, not stored.
    node.updateAttribute("other", AttributeValue::makeFloat(0.5f, 0, 1));
    EXPECT_FALSE(node.attribute("other"));
}

// Frames of a chain: dust (speed 1.5) → grain → vignette, each into the next, with a
// seeded source for every node that draws.
std::vector<std::vector<std::uint8_t>> renderChain(std::uint64_t seed, int frames)
{
    // Dust and grain draw from this one source, so their numbers interleave: changing the order of
    // the nodes, or how often one draws, changes the other's output too.
    auto random = std::make_shared<RandomSource>(seed);
    DustEffectNode dust({{"dust_speed", AttributeValue::makeFloat(1.5f, 0, 1)},
                         {"dust_intensity", AttributeValue::makeFloat(1.0f, 0, 1)},
                         {"dust_density", AttributeValue::makeFloat(1.0f, 0, 1)}},
                        random);
    GrainEffectNode grain;
    grain.setRandomSource(random);
    VignetteEffectNode vignette;
    const std::size_t w = 64, h = 48;
    const auto bytes = randomBGRA(w, h, 8);
    std::vector<std::vector<std::uint8_t>> out;
    for (int frame = 0; frame < frames; ++frame) {
        // Textures are new for every frame, but the nodes live through the loop and carry their
        // caches and counters from one frame to the next.
        const auto src = makeBGRA(w, h, bytes), a = makeBGRA(w, h), b = makeBGRA(w, h), c = makeBGRA(w, h);
        auto config = configAt(w, h, 0.0333f * frame);
        // EXPECT, because ASSERT cannot be used in a function that returns a value.
        EXPECT_TRUE(dust.renderChecked(src, a, config));
        EXPECT_TRUE(grain.renderChecked(a, b, config));
        EXPECT_TRUE(vignette.renderChecked(b, c, config));
        // All three effects are encoded into one config and run together, so the result can be
        // read only after this.
        run(config);
        out.push_back(bytesOf(c));
    }
    return out;
}

TEST(EffectChainFrames, TheSameSeedRendersTheSameBytes)
{
    // Eighteen frames go past the fifteen that generate grain, so the comparison covers replayed
    // frames as well.
    const auto first = renderChain(42, 18), second = renderChain(42, 18), other = renderChain(43, 18);
    EXPECT_EQ(first, second);
    EXPECT_NE(first, other);
    // The frames move.
    EXPECT_NE(first[0], first[1]);
}

TEST(DustEffect, SubtractsSpecksFromThePicture)
{
    const std::size_t w = 48, h = 32;
    // A flat 200 leaves room to move both ways, so any byte above it would show specks being added
    // instead of subtracted.
    const auto bytes = std::vector<std::uint8_t>(w * h * 4, 200);
    DustEffectNode dust({{"dust_color", AttributeValue::makeFloat(0.0f, 0, 1)},
                         {"dust_intensity", AttributeValue::makeFloat(1.0f, 0, 1)},
                         {"dust_density", AttributeValue::makeFloat(1.0f, 0, 1)}},
                        std::make_shared<RandomSource>(3));
    const auto src = makeBGRA(w, h, bytes), dst = makeBGRA(w, h);
    auto config = configAt(w, h, 0);
    ASSERT_TRUE(dust.renderChecked(src, dst, config));
    run(config);
    const auto out = bytesOf(dst);
    std::size_t darker = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        ASSERT_LE(out[i], 200) << i;
        darker += out[i] < 200;
    }
    EXPECT_GT(darker, 0u);
    EXPECT_EQ(out[3], 200) << "the picture keeps its alpha";
}

TEST(DustEffect, WorkingMemoryThatCannotBeMadeFailsTheRender)
{
    DustEffectNode dust;
    // Every request for a texture fails, whatever its name, size or format.
    dust.setTextureFactory([](const std::string &, std::size_t, std::size_t, gpu::PixelFormat) { return nullptr; });
    const auto src = makeBGRA(8, 8), dst = makeBGRA(8, 8, std::vector<std::uint8_t>(256, 7));
    auto config = makeConfig(8, 8);
    gpu::PassLog log;
    {
        gpu::PassLogScope scope(log);
        EXPECT_EQ(dust.renderChecked(src, dst, config).error(), EffectRenderError::outOfMemory);
    }
    // The failure is found before anything is encoded, so no half-finished chain of passes is left
    // in the config.
    EXPECT_EQ(log.count(), 0u);
}

}  // namespace
}  // namespace patinor
