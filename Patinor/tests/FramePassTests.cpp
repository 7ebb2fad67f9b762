// The smaller passes around the frame engine: the camera render and compute passes
// with their kernels, the colour-profile shader against its formula, the two render
// filters (effect chain and image filters) and the viewfinder hand-off's edge cases.

#include <Patinor/ColorProfileFilter.h>
#include <Patinor/Converters.h>
#include <Patinor/RenderFilter.h>
#include <Patinor/TexturePool.h>
#include <Patinor/VideoRenderContext.h>
#include <Patinor/ViewfinderHandoff.h>

#include <Platform/GPU/Commands.h>
#include <Platform/GPU/Device.h>
#include <Platform/Image/Image.h>

#include "support/Frames.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace patinor;
namespace gpu = platform::gpu;
namespace image = platform::image;

namespace {

void fill(gpu::Texture &t, const std::vector<gpu::Float4> &values)
{
    ASSERT_EQ(values.size(), t.width() * t.height());
    ASSERT_TRUE(t.replaceRegion(gpu::makeRegion(t.width(), t.height()), 0, values.data(), t.width() * 16).has_value());
}

std::vector<std::uint8_t> readBytes(const gpu::Texture &t)
{
    std::vector<std::uint8_t> v(t.width() * t.height() * 4);
    EXPECT_TRUE(t.getBytes(v.data(), t.width() * 4, gpu::makeRegion(t.width(), t.height())).has_value());
    return v;
}

// A picture with every channel different: pixel i of w x h.
std::vector<gpu::Float4> picture(std::size_t w, std::size_t h)
{
    std::vector<gpu::Float4> v;
    for (std::size_t i = 0; i < w * h; ++i)
        v.push_back({float(i % 7) / 6.0f, float(i % 5) / 4.0f, float(i % 3) / 2.0f, float(i % 2 ? 1.0f : 0.5f)});
    return v;
}

gpu::RenderPassDescriptor loadStore(const std::shared_ptr<gpu::Texture> &target)
{
    gpu::RenderPassDescriptor d;
    d.colorAttachments[0] = {target, 0, gpu::LoadAction::load, gpu::StoreAction::store, {}};
    return d;
}

}  // namespace

// CameraRender draws the texture over the whole pass (the display functions, BGRA);
// the anamorphic video form draws nothing, the photo form what the default draws.
TEST(CameraRender, DrawsTheTextureAndNothingForAnamorphicVideo)
{
    CameraRender render;
    auto source = frames::sharedTexture(gpu::PixelFormat::bgra8Unorm, 9, 5);
    std::vector<std::uint8_t> pixels(9 * 5 * 4);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = std::uint8_t((i * 37) % 256);
    ASSERT_TRUE(source->replaceRegion(gpu::makeRegion(9, 5), 0, pixels.data(), 9 * 4).has_value());
    const std::vector<std::uint8_t> untouched(9 * 5 * 4, 7);

    struct Case {
        const char *name;
        MetalRenderFilterType::Kind kind;
        bool draws;
    };
    for (const Case c : {Case{"default", MetalRenderFilterType::Kind::Default, true},
                         Case{"anamorphic photo", MetalRenderFilterType::Kind::AnamorphicPhoto, true},
                         Case{"anamorphic video", MetalRenderFilterType::Kind::AnamorphicVideo, false}}) {
        SCOPED_TRACE(c.name);
        auto target = frames::sharedTexture(gpu::PixelFormat::bgra8Unorm, 9, 5);
        ASSERT_TRUE(target->replaceRegion(gpu::makeRegion(9, 5), 0, untouched.data(), 9 * 4).has_value());
        auto cb = frames::queue()->makeCommandBuffer();
        MetalRenderFilterType type;
        type.kind = c.kind;
        render.encode(type, *cb, loadStore(target), source);
        ASSERT_TRUE(frames::run(cb));
        EXPECT_EQ(readBytes(*target), c.draws ? pixels : untouched);
    }
}

// CameraComputer: each kernel over every texel of the source, by its formula; a grid
// that overruns the texture (odd sizes) writes nothing outside it.
TEST(CameraComputer, KernelsFollowTheirFormulas)
{
    CameraComputer computer;
    const std::size_t w = 37, h = 5;
    auto source = frames::sharedTexture(gpu::PixelFormat::rgba32Float, w, h);
    auto in = picture(w, h);
    in[3] = {1.5f, -0.25f, 0.5f, 1.0f};  // depth outside [0, 1]
    fill(*source, in);
    struct Case {
        const char *name;
        ComputeFunction function;
        gpu::Float4 (*want)(gpu::Float4);
    };
    const Case cases[] = {
        {"luminance", ComputeFunction::Luminance,
         [](gpu::Float4 v) {
             const float l = float(0.2126 * v.x + 0.7152 * v.y + 0.0722 * v.z);
             return gpu::Float4{l, l, l, 1.0f};
         }},
        {"depth to grey", ComputeFunction::DepthToGrayscale,
         [](gpu::Float4 v) {
             const float d = std::fmin(std::fmax(v.x, 0.0f), 1.0f);
             return gpu::Float4{d, d, d, 1.0f};
         }},
        {"inversion", ComputeFunction::ColorInversion,
         [](gpu::Float4 v) { return gpu::Float4{1.0f - v.x, 1.0f - v.y, 1.0f - v.z, v.w}; }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto destination = frames::sharedTexture(gpu::PixelFormat::rgba32Float, w, h);
        auto cb = frames::queue()->makeCommandBuffer();
        computer.encode(c.function, *cb, source, destination);
        ASSERT_TRUE(frames::run(cb));
        const auto out = frames::readFloats(*destination);
        for (std::size_t i = 0; i < out.size(); ++i) {
            const auto want = c.want(in[i]);
            EXPECT_NEAR(out[i].x, want.x, 1e-6) << i;
            EXPECT_NEAR(out[i].y, want.y, 1e-6) << i;
            EXPECT_NEAR(out[i].z, want.z, 1e-6) << i;
            EXPECT_NEAR(out[i].w, want.w, 1e-6) << i;
        }
    }

    // A destination smaller than the source: only its own texels are written.
    auto small = frames::sharedTexture(gpu::PixelFormat::rgba32Float, 4, 2);
    auto cb = frames::queue()->makeCommandBuffer();
    computer.encode(ComputeFunction::ColorInversion, *cb, source, small);
    ASSERT_TRUE(frames::run(cb));
    const auto out = frames::readFloats(*small);
    for (std::size_t y = 0; y < 2; ++y)
        for (std::size_t x = 0; x < 4; ++x)
            EXPECT_NEAR(out[y * 4 + x].x, 1.0f - in[y * w + x].x, 1e-6) << x << ',' << y;
}

// The colour-profile shader: saturation around the BT.709 luma, contrast around mid
// grey, then the range squeezed into [shadows, highlights]; alpha kept. Computed here
// in doubles from the profile's four parameters; both forms, on a float target.
TEST(ColorProfileShader, FollowsTheFormulaForEachProfile)
{
    const std::vector<gpu::Float4> colours = {
        {0, 0, 0, 1}, {1, 1, 1, 1}, {0.5f, 0.5f, 0.5f, 1}, {1, 0, 0, 1},
        {0.2f, 0.6f, 0.9f, 0.25f}, {0.9f, 0.1f, 0.4f, 1}, {0.05f, 0.95f, 0.3f, 1}, {0.33f, 0.33f, 0.8f, 1},
    };
    const auto formula = [](const ColorProfileBuffer &p, gpu::Float4 c) {
        const double luma = 0.2126 * c.x + 0.7152 * c.y + 0.0722 * c.z;
        const auto channel = [&](double v) {
            v = luma + (v - luma) * p.saturation;
            v = (v - 0.5) * p.contrast + 0.5;
            return p.shadows + v * (p.highlights - p.shadows);
        };
        return std::array<double, 4>{channel(c.x), channel(c.y), channel(c.z), c.w};
    };
    for (ColorProfile profile : kColorProfileAllOptions) {
        SCOPED_TRACE(std::string(rawValue(profile)));
        const ColorProfileBuffer p = colorProfileBuffer(profile);
        for (bool dual : {false, true}) {
            SCOPED_TRACE(dual ? "dual" : "single");
            ColorProfileRenderFilter filter(profile);
            auto rgb = frames::sharedTexture(gpu::PixelFormat::rgba32Float, colours.size(), 1);
            fill(*rgb, colours);
            auto luma = frames::sharedTexture(gpu::PixelFormat::r8Unorm, colours.size(), 1);
            auto cb = frames::queue()->makeCommandBuffer();
            gpu::RenderPassDescriptor d = loadStore(dual ? luma : rgb);
            if (dual) {
                filter.DualTargetPointFilter::updatePipelineState(gpu::PixelFormat::r8Unorm,
                                                                  gpu::PixelFormat::rgba32Float);
                d.colorAttachments[1] = {rgb, 0, gpu::LoadAction::load, gpu::StoreAction::store, {}};
            } else {
                filter.SingleTargetPointFilter::updatePipelineState(gpu::PixelFormat::rgba32Float);
            }
            auto e = cb->makeRenderCommandEncoder(d);
            ASSERT_TRUE(e.has_value());
            if (dual)
                filter.encodeYRGB(**e, VideoRenderContext{});
            else
                filter.encode(**e);
            (*e)->endEncoding();
            ASSERT_TRUE(frames::run(cb));
            const auto out = frames::readFloats(*rgb);
            for (std::size_t i = 0; i < colours.size(); ++i) {
                const auto want = formula(p, colours[i]);
                EXPECT_NEAR(out[i].x, want[0], 1e-5) << i;
                EXPECT_NEAR(out[i].y, want[1], 1e-5) << i;
                EXPECT_NEAR(out[i].z, want[2], 1e-5) << i;
                EXPECT_EQ(out[i].w, colours[i].w) << i;
            }
            // White lands on the highlights, black on the shadows (no saturation change for greys).
            EXPECT_NEAR(out[1].x, p.shadows + (0.5 + 0.5 * p.contrast) * (p.highlights - p.shadows), 1e-5);
            EXPECT_NEAR(out[0].x, p.shadows + (0.5 - 0.5 * p.contrast) * (p.highlights - p.shadows), 1e-5);
        }
    }
}

// The image-filter form: its filters run in order, each on the previous output (a
// filter without output or a null entry leaves the image as it is), and the result
// is written back into the input at once; a texture the CPU cannot read stays as it is.
TEST(CoreImageRenderFilter, RunsItsFiltersInOrderAndRendersIntoTheInput)
{
    const auto mapPixels = [](float (*f)(float)) {
        return [f](const image::FilterInputs &inputs) -> std::optional<image::Image> {
            const auto it = inputs.find(image::kInputImageKey);
            if (it == inputs.end() || !std::holds_alternative<image::Image>(it->second))
                return std::nullopt;
            const auto &in = std::get<image::Image>(it->second);
            auto rgba = in.rgba();
            for (std::size_t i = 0; i < rgba.size(); ++i)
                if (i % 4 != 3)
                    rgba[i] = f(rgba[i]);
            return image::Image(in.width(), in.height(), std::move(rgba), in.colorSpace());
        };
    };
    image::registerFilter("tests.halve", mapPixels([](float v) { return v * 0.5f; }));
    image::registerFilter("tests.addQuarter", mapPixels([](float v) { return v + 0.25f; }));
    image::registerFilter("tests.nothing", [](const image::FilterInputs &) { return std::optional<image::Image>{}; });

    const auto input = picture(5, 3);
    auto texture = frames::sharedTexture(gpu::PixelFormat::rgba32Float, 5, 3);
    fill(*texture, input);
    CoreImageRenderFilter filter({image::Filter::make("tests.halve"), nullptr, image::Filter::make("tests.nothing"),
                                  image::Filter::make("tests.addQuarter")});
    auto cb = frames::queue()->makeCommandBuffer();
    const auto result = filter.encode({}, *cb, texture, nullptr);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, texture);
    // Written before anything is committed.
    const auto out = frames::readFloats(*texture);
    for (std::size_t i = 0; i < out.size(); ++i) {
        EXPECT_NEAR(out[i].x, input[i].x * 0.5f + 0.25f, 1e-6) << i;  // halved first, then raised
        EXPECT_NEAR(out[i].z, input[i].z * 0.5f + 0.25f, 1e-6) << i;
    }

    // Private storage: the CPU cannot read it, so it is handed back as it was.
    auto device = gpu::Device::systemDefault();
    auto hidden = device->makeTexture(gpu::TextureDescriptor::texture2D(
        gpu::PixelFormat::rgba32Float, 5, 3, gpu::TextureUsage::shaderRead | gpu::TextureUsage::renderTarget,
        gpu::StorageMode::privateStorage));
    ASSERT_TRUE(hidden.has_value());
    auto cb2 = frames::queue()->makeCommandBuffer();
    const auto kept = filter.encode({}, *cb2, *hidden, nullptr);
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(*kept, *hidden);
}

namespace {

std::shared_ptr<MetalTexturePool> handoffPool(std::size_t count = 3)
{
    return MetalTexturePool::make({2, 2, 1}, gpu::TextureUsage::shaderRead | gpu::TextureUsage::renderTarget,
                                  gpu::PixelFormat::bgra8Unorm, gpu::StorageMode::shared, count);
}

struct CountingObserver final : ViewfinderTextureBufferObserver {
    int received = 0;
    void receivedTexture() override { ++received; }
};

}  // namespace

// The hand-off buffer: nothing to pull before the first push; a pull that asks for a
// new texture gets each texture once; a replaced texture's slot returns at once when
// no draw holds it and only when the last holder lets go otherwise; the observer
// hears every accepted push and may be gone.
TEST(ViewfinderHandoff, SlotsReturnOnceAndNewTexturesArePulledOnce)
{
    auto pool = handoffPool();
    ViewfinderTextureBuffer buffer;
    EXPECT_EQ(buffer.pullCurrentTexture(false), nullptr);
    EXPECT_EQ(buffer.pullCurrentTexture(true), nullptr);

    auto observer = std::make_shared<CountingObserver>();
    buffer.setObserver(observer);
    buffer.pushUpdatedTexture(*pool->getUnusedTexture());
    EXPECT_EQ(observer->received, 1);
    EXPECT_EQ(pool->freeCount(), 2u);

    auto held = buffer.pullCurrentTexture(true);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(buffer.pullCurrentTexture(true), nullptr) << "the same texture is new only once";
    EXPECT_EQ(buffer.pullCurrentTexture(false), held) << "without asking for a new one it is there again";

    // Replaced while a draw holds it: its slot waits for the draw.
    buffer.pushUpdatedTexture(*pool->getUnusedTexture());
    EXPECT_EQ(pool->freeCount(), 1u);
    held.reset();
    EXPECT_EQ(pool->freeCount(), 2u);

    // Replaced with nobody holding it: its slot returns at the replacement.
    buffer.pushUpdatedTexture(*pool->getUnusedTexture());
    EXPECT_EQ(pool->freeCount(), 2u);
    EXPECT_EQ(observer->received, 3);

    // The observer may go away; pushes go on and nothing is told.
    observer.reset();
    buffer.pushUpdatedTexture(*pool->getUnusedTexture());
    EXPECT_EQ(pool->freeCount(), 2u);

    // The full-size texture is kept apart from the slots.
    auto full = frames::sharedTexture(gpu::PixelFormat::bgra8Unorm, 4, 4);
    buffer.setFullRGBTexture(full);
    EXPECT_EQ(buffer.fullRGBTexture(), full);
}

// Tearing the buffer down gives back the slot of its current texture; a frame a draw
// still holds gives its slot back when that draw lets go, after the buffer is gone.
TEST(ViewfinderHandoff, TeardownReturnsEverySlotExactlyOnce)
{
    auto pool = handoffPool();
    std::shared_ptr<ViewfinderFrame> held;
    {
        ViewfinderTextureBuffer buffer;
        buffer.pushUpdatedTexture(*pool->getUnusedTexture());
        held = buffer.pullCurrentTexture(false);
        buffer.pushUpdatedTexture(*pool->getUnusedTexture());
        EXPECT_EQ(pool->freeCount(), 1u);
    }
    EXPECT_EQ(pool->freeCount(), 2u);
    ASSERT_NE(held, nullptr);
    const auto semaphore = held->managedTexture().semaphore;
    held.reset();
    EXPECT_EQ(pool->freeCount(), 3u);
    // A late second signal of the same loan changes nothing.
    if (semaphore)
        semaphore->signal();
    EXPECT_EQ(pool->freeCount(), 3u);
}
