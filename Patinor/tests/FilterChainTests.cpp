// Filter protocols and chains, the filters' parameters and names, and the small
// value types around them.

#include <Patinor/ColorProfileFilter.h>
#include <Patinor/Converters.h>
#include <Patinor/FilterTypes.h>
#include <Patinor/LUTFilter.h>
#include <Patinor/RenderFilter.h>
#include <Patinor/SlowShutterFilter.h>
#include <Patinor/VideoRenderContext.h>

#include <Platform/GPU/Commands.h>
#include <Platform/GPU/Device.h>
#include <Platform/Log/Log.h>

#include "support/Frames.h"

#include <gtest/gtest.h>

using namespace patinor;
namespace gpu = platform::gpu;

namespace {

// A render filter that records its inputs and gives a texture of its own.
struct TaggedFilter : MetalRenderFilter {
    // `out` may be null for tests that only look at identifiers, since nothing reads it until
    // encode() runs.
    TaggedFilter(MetalFilterType id, TextureRef out, bool fails = false) : id(id), out(std::move(out)), fails(fails) {}
    MetalFilterType identifier() const override { return id; }
    std::expected<TextureRef, MetalError> encode(const MetalRenderContext &, gpu::CommandBuffer &,
                                                 const TextureRef &original, const TextureRef &previous) override
    {
        // Recorded ahead of the failure check, so a failing call still counts and leaves its
        // inputs to be inspected.
        seenOriginal = original;
        seenPrevious = previous;
        ++calls;
        if (fails)
            return std::unexpected(MetalError::noPipelineState);
        return out;
    }
    MetalFilterType id;
    TextureRef out, seenOriginal, seenPrevious;
    bool fails;
    int calls = 0;
};

std::vector<MetalFilterType> typesOf(const MetalRenderFilterChain &chain)
{
    std::vector<MetalFilterType> t;
    for (const auto &f : chain.filters())
        t.push_back(f->identifier());
    return t;
}

// Tests tell textures apart by reference, not by content, so nothing is drawn into them and 2 by 2
// pixels are enough.
TextureRef texture() { return frames::sharedTexture(gpu::PixelFormat::bgra8Unorm, 2, 2); }

}  // namespace

TEST(MetalRenderFilterChain, AddReplacesInPlacePrependMovesToTheFront)
{
    using T = MetalFilterType;
    MetalRenderFilterChain chain;
    // The chain is only edited here, never executed, so the filters need no output texture.
    auto lut = std::make_shared<TaggedFilter>(T::lut, nullptr);
    chain.addFilter(lut);
    chain.addFilter(std::make_shared<TaggedFilter>(T::rotation, nullptr));
    chain.addFilter(std::make_shared<TaggedFilter>(T::zebraStripe, nullptr));
    auto lut2 = std::make_shared<TaggedFilter>(T::lut, nullptr);
    // Same identifier as the first filter, so it takes over slot 0 and the chain stays at three
    // entries.
    chain.addFilter(lut2);
    EXPECT_EQ(typesOf(chain), (std::vector<T>{T::lut, T::rotation, T::zebraStripe}));
    // The list of types would look the same had the second lut been ignored; comparing the objects
    // shows that the new one took the slot.
    EXPECT_EQ(chain.filters()[0], lut2);

    // zebraStripe is already in the last slot; prepending drops that entry and puts the new one
    // first, so no identifier appears twice.
    chain.prependFilter(std::make_shared<TaggedFilter>(T::zebraStripe, nullptr));
    EXPECT_EQ(typesOf(chain), (std::vector<T>{T::zebraStripe, T::lut, T::rotation}));

    // Removal by another object of the same identifier.
    chain.removeFilter(std::make_shared<TaggedFilter>(T::lut, nullptr));
    EXPECT_EQ(typesOf(chain), (std::vector<T>{T::zebraStripe, T::rotation}));
    chain.removeFilter(T::focusPeaking);  // not there: nothing happens
    chain.removeAllFilters();
    EXPECT_TRUE(chain.filters().empty());
}

TEST(MetalRenderFilterChain, ExecutePassesTheOriginalAndThePreviousResultAndStopsAtAnError)
{
    MetalRenderFilterChain chain;
    auto cb = frames::queue()->makeCommandBuffer();
    auto input = texture(), a = texture(), b = texture();
    EXPECT_EQ(*chain.execute({}, *cb, input), input);  // empty chain: the input

    auto first = std::make_shared<TaggedFilter>(MetalFilterType::lensCorrection, a);
    auto second = std::make_shared<TaggedFilter>(MetalFilterType::rotation, b);
    chain.addFilter(first);
    chain.addFilter(second);
    // The chain's result is the last filter's output: input goes to `first`, which gives a, and a
    // goes to `second`, which gives b.
    EXPECT_EQ(*chain.execute({}, *cb, input), b);
    // The original stays the chain's input for later filters too, while the previous texture
    // changes from step to step.
    EXPECT_EQ(second->seenOriginal, input);
    EXPECT_EQ(second->seenPrevious, a);

    // Shares its identifier with `first` and so replaces it in slot 0, ahead of `second`. That
    // position is what lets the last check show that execution stopped early.
    auto failing = std::make_shared<TaggedFilter>(MetalFilterType::lensCorrection, a, true);
    chain.addFilter(failing);
    const auto result = chain.execute({}, *cb, input);
    // Must be an ASSERT: error() may only be read when the result holds no value.
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), MetalError::noPipelineState);
    // The one call comes from the successful run above; the failing run must not add to it.
    EXPECT_EQ(second->calls, 1);  // not reached the second time
}

TEST(PreprocessEngine, ListsIdentifiersInChainOrder)
{
    PreprocessEngine engine;
    EXPECT_TRUE(engine.getFilterTypes().empty());
    engine.addFilter(std::make_shared<TaggedFilter>(MetalFilterType::lut, nullptr));
    engine.addFilter(std::make_shared<TaggedFilter>(MetalFilterType::rotation, nullptr));
    EXPECT_EQ(engine.getFilterTypes(), (std::vector<MetalFilterType>{MetalFilterType::lut, MetalFilterType::rotation}));
    engine.removeFilter(MetalFilterType::lut);
    EXPECT_EQ(engine.getFilterTypes(), (std::vector<MetalFilterType>{MetalFilterType::rotation}));
    engine.removeAllFilters();
    EXPECT_TRUE(engine.getFilterTypes().empty());
}

TEST(VideoRenderPointFilterChain, RemovalByTypeMatchesTheExactClass)
{
    VideoRenderPointFilterChain chain;
    chain.appendFilter(std::make_shared<MotionBlurFilter>());
    chain.appendFilter(std::make_shared<LightTrailsFilter>());
    chain.appendFilter(std::make_shared<MotionBlurFilter>());
    chain.removeFilter<SlowShutterFilter>();
    // Both MotionBlurFilters are kept, so this chain, unlike MetalRenderFilterChain, allows
    // several filters of one kind. Naming SlowShutterFilter takes out none of the three.
    EXPECT_EQ(chain.filters().size(), 3u);
    // One call removes every filter of that class, here the entries on either side of the light
    // trails, leaving one of three.
    chain.removeFilter<MotionBlurFilter>();
    ASSERT_EQ(chain.filters().size(), 1u);
    EXPECT_TRUE(dynamic_cast<LightTrailsFilter *>(chain.filters()[0].get()));
}

// An exposure removes the filter it added, never another of the same class.
TEST(VideoRenderPointFilterChain, RemovalByHandleTakesThatFilterAlone)
{
    VideoRenderPointFilterChain chain;
    auto first = std::make_shared<MotionBlurFilter>(), second = std::make_shared<MotionBlurFilter>();
    chain.appendFilter(first);
    chain.appendFilter(second);
    // Matching is by object: `second` has the same class and stays. The handle is converted to the
    // base pointer type explicitly.
    chain.removeFilter(std::shared_ptr<VideoRenderFilter>(first));
    ASSERT_EQ(chain.filters().size(), 1u);
    EXPECT_EQ(chain.filters()[0], second);
    chain.removeFilter(std::shared_ptr<VideoRenderFilter>(first));  // gone already: nothing
    EXPECT_EQ(chain.filters().size(), 1u);
}

TEST(VideoRenderPointFilterChain, DisabledFiltersDoNotCount)
{
    VideoRenderPointFilterChain chain;
    EXPECT_FALSE(chain.doesAnything());
    auto profile = std::make_shared<ColorProfileRenderFilter>(ColorProfile::flat);
    chain.appendFilter(profile);
    EXPECT_TRUE(chain.doesAnything());
    EXPECT_FALSE(chain.hasCumulativeFilter());
    auto blur = std::make_shared<MotionBlurFilter>();
    // Switched off before it is appended, so the chain holds a cumulative filter that must not be
    // reported.
    blur->setEnabled(false);
    chain.appendFilter(blur);
    EXPECT_FALSE(chain.hasCumulativeFilter());
    // Toggled through the test's own pointer, without telling the chain, so the answer has to come
    // from the filters' present state and not from one stored at append time.
    blur->setEnabled(true);
    EXPECT_TRUE(chain.hasCumulativeFilter());
    profile->setEnabled(false);
    blur->setEnabled(false);
    // Both filters are still in the chain; being disabled is enough to make it count as idle.
    EXPECT_FALSE(chain.doesAnything());
}

TEST(VideoRenderPointFilterChain, StatesFollowTheChainsFormats)
{
    VideoRenderPointFilterChain chain;
    auto profile = std::make_shared<ColorProfileRenderFilter>(ColorProfile::vantorLog);
    chain.appendFilter(profile);  // before any format was prepared
    // Appending alone must give the filter both states. An ASSERT, because the lines below
    // dereference them.
    ASSERT_TRUE(profile->pipelineState() && profile->dualPipelineState());
    EXPECT_EQ(profile->pipelineState()->colorAttachmentPixelFormats()[0], gpu::PixelFormat::bgra8Unorm);
    // The dual state draws to two attachments: the single-channel one is at index 0 and the colour
    // one at index 1.
    EXPECT_EQ(profile->dualPipelineState()->colorAttachmentPixelFormats()[0], gpu::PixelFormat::r8Unorm);
    EXPECT_EQ(profile->dualPipelineState()->colorAttachmentPixelFormats()[1], gpu::PixelFormat::bgra8Unorm);
    // Changing the formats must also renew the states of filters already in the chain, which is
    // why `profile` is read again without being appended again.
    chain.updateRGBPipelineStates(gpu::PixelFormat::rgba16Float);
    chain.updateYRGBPipelineStates(gpu::PixelFormat::r16Unorm, gpu::PixelFormat::rgba16Float);
    EXPECT_EQ(profile->pipelineState()->colorAttachmentPixelFormats()[0], gpu::PixelFormat::rgba16Float);
    EXPECT_EQ(profile->dualPipelineState()->colorAttachmentPixelFormats()[0], gpu::PixelFormat::r16Unorm);
    auto later = std::make_shared<LightTrailsFilter>();
    chain.appendFilter(later);
    // A filter added after the change gets the chain's current formats, not the 8-bit ones it
    // began with.
    EXPECT_EQ(later->dualPipelineState()->colorAttachmentPixelFormats()[1], gpu::PixelFormat::rgba16Float);
}

TEST(Filters, NamesAndParameters)
{
    const auto lut33 = frames::lutTexture(frames::identityTable(33), 33, true);
    MetalLUTFilter half(LUTSpecification(lut33), 0.7f, PointFilterRenderPrecision::half);
    EXPECT_EQ(half.fragmentFunction(), "lutFragment_half");
    EXPECT_EQ(half.dualFragmentFunction(), "dualLUTFragment_half");
    // Scale (N - 1) / N and offset 0.5 / N map 0 … 1 onto the centres of the first and last
    // texels. For N = 33, 0 goes to 0.5 / 33 and 1 to 32.5 / 33, so lookups never fall in the
    // outer half texels.
    EXPECT_FLOAT_EQ(half.samplingUniforms().scale, 32.0f / 33.0f);
    EXPECT_FLOAT_EQ(half.samplingUniforms().offset, 0.5f / 33.0f);
    EXPECT_FLOAT_EQ(half.intensity(), 0.7f);
    EXPECT_EQ(half.identifier(), MetalFilterType::lut);
    MetalLUTFilter two(LUTSpecification(frames::lutTexture(frames::identityTable(2), 2, false)), -3.0f,
                       PointFilterRenderPrecision::float_);
    EXPECT_EQ(two.fragmentFunction(), "lutFragment_float");
    EXPECT_EQ(two.dualFragmentFunction(), "dualLUTFragment_float");
    // The same formula with N = 2: inputs 0 … 1 land on 0.25 … 0.75.
    EXPECT_FLOAT_EQ(two.samplingUniforms().scale, 0.5f);
    EXPECT_FLOAT_EQ(two.samplingUniforms().offset, 0.25f);
    EXPECT_FLOAT_EQ(two.intensity(), -3.0f);  // passed on unchanged

    EXPECT_EQ(ColorProfileRenderFilter(ColorProfile::vantorLog).colorProfile(),
              (ColorProfileBuffer{0.25f, 0.75f, 0.75f, 0.75f}));
    EXPECT_EQ(ColorProfileRenderFilter(ColorProfile::none).colorProfile(), (ColorProfileBuffer{0.0f, 1.0f, 1.0f, 1.0f}));
    EXPECT_FALSE(ColorProfileRenderFilter(ColorProfile::flat).isCumulative());
    EXPECT_TRUE(ColorProfileRenderFilter(ColorProfile::flat).isEnabled());
    EXPECT_TRUE(MotionBlurFilter().isCumulative());
    // The count starts at zero; a new filter has accumulated nothing yet.
    EXPECT_EQ(MotionBlurFilter().numFrames(), 0);
    // The two slow-shutter filters differ in the accumulator they name: light trails use the
    // lightening one, motion blur the averaging one.
    EXPECT_EQ(LightTrailsFilter().fragmentFunction(), "lightenAccumulatorFragment");
    EXPECT_EQ(MotionBlurFilter().dualFragmentFunction(), "averageAccumulatorDualFragment");

    YCbCrConverter f(PointFilterRenderPrecision::float_), h(PointFilterRenderPrecision::half);
    EXPECT_EQ(f.fragmentFunction(), "yCbCrToRGBFragment_float");
    EXPECT_EQ(f.dualFragmentFunction(), "yCbCrToRGBDualFragment_float");
    EXPECT_EQ(h.fragmentFunction(), "yCbCrToRGBFragment_half");
    EXPECT_EQ(h.dualFragmentFunction(), "yCbCrToRGBDualFragment_half");
}

TEST(Filters, WithoutStatesNothingIsDrawnAndConvertersSaySo)
{
    auto target = frames::sharedTexture(gpu::PixelFormat::bgra8Unorm, 4, 4);
    // The log store covers the whole process, so the start time keeps entries of earlier tests out
    // of the comparison below.
    const auto since = std::chrono::system_clock::now();
    auto cb = frames::queue()->makeCommandBuffer();
    gpu::RenderPassDescriptor d;
    d.colorAttachments[0] = {target, 0, gpu::LoadAction::load, gpu::StoreAction::store, {}};
    auto e = cb->makeRenderCommandEncoder(d);
    // None of the objects below is put in a chain or given formats, so they reach encode() without
    // a pipeline state.
    YCbCrConverter converter(PointFilterRenderPrecision::half);
    VideoRenderContext context{};
    converter.encode(**e, context);
    converter.encodeYRGB(**e, context);
    ColorProfileRenderFilter(ColorProfile::flat).encode(**e);
    MetalLUTFilter(LUTSpecification(frames::lutTexture(frames::identityTable(2), 2, false)), 1.0f,
                   PointFilterRenderPrecision::half)
        .encode(**e);
    // Kept in a variable, unlike the temporaries around it, because its frame count is read
    // afterwards: an encode that draws nothing must not count as a frame.
    MotionBlurFilter blur;
    blur.encode(**e);
    FastScaleRenderer().encode(**e, context);
    (*e)->endEncoding();
    EXPECT_TRUE(frames::run(cb));  // nothing drawn, nothing invalid
    EXPECT_EQ(blur.numFrames(), 0);
    std::vector<std::string> errors;
    // If the log can't be read, the empty fallback makes the comparison below fail instead of
    // passing unnoticed.
    for (const auto &entry : platform::log::LogStore::currentProcess().entries(since).value_or(
             std::vector<platform::log::Entry>{}))
        if (entry.level == platform::log::Level::error)
            errors.push_back(entry.message);
    // Exact list and order: one message for each converter call, and none from the filters or
    // FastScaleRenderer, which skip the draw silently.
    EXPECT_EQ(errors, (std::vector<std::string>{"Failed at encode(commandEncoder:context:)",
                                                "Failed at encodeYRGB(commandEncoder:context:)"}));
}

TEST(FilterTypes, RawValuesAndAnamorphicStates)
{
    // The raw values run from 0 to 16 without gaps. The dereference relies on that, as an empty
    // optional must not be read.
    for (int raw = 0; raw <= 16; ++raw)
        EXPECT_EQ(int(*metalFilterTypeFromRawValue(raw)), raw);
    EXPECT_FALSE(metalFilterTypeFromRawValue(17));
    EXPECT_FALSE(metalFilterTypeFromRawValue(-1));
    // Pins one enumerator to its number. The round trip above would still pass if two enumerators
    // swapped values.
    EXPECT_EQ(metalFilterTypeFromRawValue(15), MetalFilterType::lut);

    EXPECT_EQ(MetalRenderFilterType::AnamorphicPhoto(1.33f), MetalRenderFilterType::AnamorphicPhoto(1.33f));
    // Equality takes in both the kind and the ratio: the same 1.33 differs between photo and
    // video, and two photo ratios differ from each other.
    EXPECT_FALSE(MetalRenderFilterType::AnamorphicPhoto(1.33f) == MetalRenderFilterType::AnamorphicVideo(1.33f));
    EXPECT_FALSE(MetalRenderFilterType::AnamorphicPhoto(1.33f) == MetalRenderFilterType::AnamorphicPhoto(1.55f));
    EXPECT_EQ(anamorphicState(MetalRenderFilterType::AnamorphicVideo(1.5f)), AnamorphicState::video(1.5f));
    EXPECT_EQ(anamorphicState(MetalRenderFilterType::AnamorphicPhoto(2.0f)), AnamorphicState::photo(2.0f));
    EXPECT_EQ(anamorphicState(MetalRenderFilterType::Default()), AnamorphicState::none());
}

TEST(SizeHelpers, AspectFitAndColourPacking)
{
    EXPECT_EQ(aspectFit({3840, 2160, 1}, {1920, 1080, 1}), (gpu::Size{1920, 1080, 1}));
    // The smaller of the two ratios wins: 1920 / 640 = 3 and 1080 / 480 = 2.25, so 640 x 2.25 =
    // 1440 and 480 x 2.25 = 1080.
    EXPECT_EQ(aspectFit({640, 480, 1}, {1920, 1080, 1}), (gpu::Size{1440, 1080, 1}));  // enlarged
    // The source's depth of 7 is not carried over or scaled; the result is one layer deep.
    EXPECT_EQ(aspectFit({1000, 3, 7}, {333, 333, 1}).depth, 1u);
    EXPECT_EQ(aspectFit({1000, 3, 7}, {333, 333, 1}).width, 333u);
    // Red is in the highest of the three bytes and blue in the lowest. Fractions are cut off, not
    // rounded: 0.5 x 255 = 127.5 becomes 127, or 0x7F.
    EXPECT_EQ(asUInt(1.0f, 0.5f, 0.0f), 0xFF7F00u);
    EXPECT_EQ(asUInt(0.0f, 0.0f, 1.0f), 0x0000FFu);
}
